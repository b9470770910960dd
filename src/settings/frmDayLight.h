#pragma once

#include "TerminalWindow.h"

#include <array>

class QDateEdit;
class QLineEdit;
class QTimeEdit;

/// "DayLight": the terminal's daylight-saving period, its begin and end
/// (month, day, hour and minute), and the daylight offset in hours.
class frmDayLight final : public TerminalWindow
{
    Q_OBJECT
public:
    frmDayLight(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);

private:
    void cmdRead_Click();
    void cmdWrite_Click();

    /// The control array `lbls`: elements 0, 2 and 3 (there is no element 1).
    std::array<QLabel*, 4> lbls{};
    std::array<QDateEdit*, 2> dtpDate{};
    std::array<QTimeEdit*, 2> dtpTime{};
    QLineEdit* txtOffset;
};
