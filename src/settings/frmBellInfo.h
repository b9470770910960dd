/*
 * Declares the bell window, whose boxes are filled from a schedule and read back into one.
 */
#pragma once

#include "BellSchedule.h"
#include "TerminalWindow.h"

#include <array>

class QCheckBox;
class QLineEdit;

/// "Setting Bell Time": the terminal's 24 bell points and bell count.
class frmBellInfo final : public TerminalWindow
{
    Q_OBJECT
public:
    frmBellInfo(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);

private:
    void FillBellControls(const BellSchedule& schedule);
    // Changes no box; the result carries an error instead of a schedule when a text is refused.
    Result<BellSchedule> ReadBellControls() const;
    void cmdRead_Click();
    void cmdWrite_Click();

    // Plain pointers: the window is the boxes' parent and deletes them.
    std::array<QCheckBox*, BellSchedule::kPoints> chkValid{};
    std::array<QLineEdit*, BellSchedule::kPoints> txtHour{};
    std::array<QLineEdit*, BellSchedule::kPoints> txtMinute{};
    QLineEdit* txtBellCount;
    QLabel* lblBellCount;
};
