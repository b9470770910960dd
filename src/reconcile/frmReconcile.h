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
class QLineEdit;
class QPushButton;
class frmExplain;
class QTableWidget;

/// "Rekonsiliasi": compares the terminal's general log over a range of days
/// with the attendance table (Reconciliation) and lists what a person has to
/// look at, one table per kind of finding; the findings can be saved as CSV.
/// Reads only: nothing is merged and no read mark moves.
///
/// "Periksa" is one terminal conversation (TerminalWindow::run): while
/// another runs anywhere in the program it does nothing.
///
/// A line of any list, opened (a double click, Enter) or selected and then
/// "Explain...", shows why that day row holds what it holds (frmExplain):
/// selecting a line puts its enrollment number and day into the boxes above
/// the lists, where any other day row can be looked up as well.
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
    void cmdExplain_Click();
    /// Puts the enrollment number and day of line `row` of list `list`
    /// into the boxes.
    void lookUp(std::size_t list, int row);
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
    QLabel* lblEnrollNo;
    QLineEdit* txtEnrollNo;
    QLabel* lblDay;
    QDateEdit* dtpDay;
    QPushButton* cmdExplain;
    /// Made at the first explanation; shows the last one.
    frmExplain* m_explanation = nullptr;
    /// Caption and table of each kind, in Reconciliation::Kind order.
    std::array<QLabel*, Reconciliation::kKinds> m_captions{};
    std::array<QTableWidget*, Reconciliation::kKinds> m_tables{};
};
