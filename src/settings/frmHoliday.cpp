/*
 * Edits a table of holidays held in memory and reads or writes that table as a whole. A click on a
 * listed entry copies its day and period into the picker and the text box; Update checks the
 * period, stores both in m_table and relists. The terminal is reached only through Read and Write,
 * so an edit that has not gone through Update is not part of what Write sends.
 */
#include "frmHoliday.h"

#include "CalendarParts.h"
#include "UiServices.h"
#include "WindowControls.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace WindowControls;

namespace {

/// The picker counts in a leap year, so that 29 February can be a holiday.
constexpr int kPickerYear = 2000;

} // namespace

frmHoliday::frmHoliday(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : TerminalWindow(terminal, ui, machineNumber, "frmHoliday", QStringLiteral("Holiday"), parent)
{
    const QDate today = QDate::currentDate();
    // Today's month and day are moved into the leap year 2000, so the date is valid even when
    // today is 29 February.
    dtpHoliday = named(new QDateEdit(QDate(kPickerYear, today.month(), today.day()), this), "dtpHoliday");
    dtpHoliday->setDisplayFormat(QStringLiteral("dd/MM"));
    // The range keeps the picker within that one year, which the display format does not show.
    dtpHoliday->setDateRange(QDate(kPickerYear, 1, 1), QDate(kPickerYear, 12, 31));
    dtpHoliday->setAccessibleName(QStringLiteral("Holiday date"));
    txtDays = textBox(this, "txtDays", QStringLiteral("0"));
    LabelDays = caption(this, "LabelDays", QStringLiteral("Period"), txtDays);
    cmdUpdate = button(this, "cmdUpdate", QStringLiteral("Update"));
    lstHoliday =
        entryList(this, "lstHoliday", QStringLiteral("Holidays"), [this](int row) { lstHoliday_Click(row); });
    makeReadWriteButtons([this] { cmdRead_Click(); }, [this] { cmdWrite_Click(); });

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblMessage, 0, 0, 1, 4);
    grid->addWidget(dtpHoliday, 1, 0);
    grid->addWidget(LabelDays, 1, 1);
    grid->addWidget(txtDays, 1, 2);
    grid->addWidget(cmdUpdate, 1, 3);
    grid->addWidget(lstHoliday, 2, 0, 1, 4);
    grid->addWidget(cmdRead, 3, 0);
    grid->addWidget(cmdWrite, 3, 1);
    grid->addWidget(cmdExit, 3, 3);
    fixBorder();

    connect(cmdUpdate, &QPushButton::clicked, this, [this] { cmdUpdate_Click(); });
    ListHolidays();
    adjustSize();
    centreOnScreen();
}

// Rebuilds every line from m_table. The selection is lost on the way and is set again only if
// `select` is a valid entry.
void frmHoliday::ListHolidays(int select)
{
    lstHoliday->clear();
    lstHoliday->addItems(m_table.listLines());
    if (HolidayTable::isEntry(select))
        lstHoliday->setCurrentRow(select);
}

void frmHoliday::lstHoliday_Click(int row)
{
    if (!HolidayTable::isEntry(row))
        return;
    // A month or day the picker cannot show (month 0, 30 February) leaves
    // the picker's own; the line shows the entry as it is.
    const HolidayTable::Entry entry = m_table.entry(row);
    // The picker's present date is the starting point, so a part that cannot be placed keeps the
    // value shown before the click.
    dtpHoliday->setDate(CalendarParts::placeMonthDay(dtpHoliday->date(), entry.month, entry.day).value);
    txtDays->setText(QString::number(entry.period));
}

void frmHoliday::cmdUpdate_Click()
{
    // With no entry selected, Update does nothing and shows no message.
    const int row = selectedRow(lstHoliday);
    if (!HolidayTable::isEntry(row))
        return;
    // The period is checked before anything is stored: a refused period
    // leaves the entry as it was, its day included.
    const Result<qint32> period = HolidayTable::periodFromText(txtDays->text());
    if (!period)
        return ui().messageBox(period.error().message);
    const QDate day = dtpHoliday->date();
    // Only the month and the day are stored; the picker's year is dropped.
    m_table.setEntry(row, {day.month(), day.day(), *period});
    ListHolidays(row);
}

void frmHoliday::cmdRead_Click()
{
    readTable(
        m_table, [&] { return HolidayTable::read(terminal(), machineNumber()); }, [&] { ListHolidays(); });
}

void frmHoliday::cmdWrite_Click()
{
    writeTable(m_table);
}
