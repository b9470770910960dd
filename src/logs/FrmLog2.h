#pragma once

#include "TerminalWindow.h"

class QListWidget;
class QPushButton;

/// "Log", the quick viewer of the terminal's general log: lists its records
/// as text lines ("Lihat Data") and empties it ("Hapus Log"). It has no
/// result line: it works on the machine number chosen in the main window at
/// the moment of each click, shows results in message boxes and ends
/// silently when the terminal cannot be disabled. Each click is one terminal
/// command (TerminalWindow::run) and does nothing while another runs.
class FrmLog2 final : public TerminalWindow
{
    Q_OBJECT
public:
    /// Lines listed at most per click.
    static constexpr int kMaxLines = 30000;

    FrmLog2(TermCtl& terminal, UiServices& ui, MachineNumberSource machineNumber, QWidget* parent = nullptr);

private:
    void Command1_Click();
    void Command2_Click();

    QPushButton* Command1;
    QPushButton* Command2;
    QListWidget* List1;
};
