#pragma once

#include "Reconciliation.h"
#include "TerminalWindow.h"

#include <QDate>
#include <QString>

#include <array>
#include <optional>

class Fungsi;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

/// "Rekonsiliasi": compares the terminal's general log over a range of days
/// with the attendance table (Reconciliation) and lists what a person has to
/// look at, one table per kind of finding; the findings can be saved as CSV.
/// Reads only: nothing is merged and no read mark moves.
///
/// "Periksa" is one terminal conversation (TerminalWindow::run): while
/// another runs anywhere in the program it does nothing.
class frmReconcile final : public TerminalWindow
{
    Q_OBJECT
public:
    /// `db`: the main window's database connection; `workUnits`: its
    /// work-unit list as it stood when the window opened; `today`: the last
    /// day of the range at first (which starts on the first of its month).
    frmReconcile(TermCtl& terminal, UiServices& ui, qint32 machineNumber, Fungsi& db,
                 const QString& workUnits, const QDate& today, QWidget* parent = nullptr);
    ~frmReconcile() override;

private:
    void buildControls();
    void cmdRun_Click();
    void cmdExport_Click();
    /// Fills the tables and their captions from m_report.
    void showReport();

    Fungsi& m_db;
    const QString m_workUnits;
    std::optional<Reconciliation::Report> m_report;

    QLabel* lblFrom;
    QDateEdit* dtpFrom;
    QLabel* lblTo;
    QDateEdit* dtpTo;
    QPushButton* cmdRun;
    QPushButton* cmdExport;
    /// Caption and table of each kind, in Reconciliation::Kind order.
    std::array<QLabel*, Reconciliation::kKinds> m_captions{};
    std::array<QTableWidget*, Reconciliation::kKinds> m_tables{};
};
