#pragma once

#include <QWidget>

#include <functional>

class QListWidget;
class QPushButton;
class TermCtl;
class UiServices;

/// The quick viewer of the terminal's general log: lists its records as text
/// lines ("Lihat Data") and empties it ("Hapus Log"). It works on the machine
/// number chosen in the main window at the moment of each click. Each click is
/// one terminal conversation (TerminalConversation.h) and does nothing while
/// another runs.
class FrmLog2 final : public QWidget
{
    Q_OBJECT
public:
    /// Lines listed at most per click.
    static constexpr int kMaxLines = 30000;

    /// The main window's machine number, asked at each click.
    using MachineNumberSource = std::function<qint32()>;

    FrmLog2(TermCtl& terminal, UiServices& ui, MachineNumberSource machineNumber, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Command1_Click();
    void Command2_Click();

    TermCtl& m_terminal;
    UiServices& m_ui;
    MachineNumberSource m_machineNumber;

    QPushButton* Command1;
    QPushButton* Command2;
    QListWidget* List1;
};
