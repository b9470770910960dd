#pragma once

#include "HolidayTable.h"
#include "TerminalWindow.h"

class QDateEdit;
class QLineEdit;
class QListWidget;

/// "Holiday": the terminal's 256 holidays, each a day of the year and a
/// period in days, edited one listed entry at a time and read or written whole.
class frmHoliday final : public TerminalWindow
{
    Q_OBJECT
public:
    frmHoliday(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);

private:
    void ListHolidays(int select = -1);
    void lstHoliday_Click(int row);
    void cmdUpdate_Click();
    void cmdRead_Click();
    void cmdWrite_Click();

    HolidayTable m_table;
    QDateEdit* dtpHoliday;
    QLabel* LabelDays;
    QLineEdit* txtDays;
    QPushButton* cmdUpdate;
    QListWidget* lstHoliday;
};
