/*
 * Builds the window for the begin, the end and the offset of the daylight-saving period and moves
 * them between its boxes and the terminal. A read goes through DaylightSaving::read and fills in
 * the parts that came back. A write turns the offset text into a number first, then sends both
 * ends and that number in one DaylightSaving::write. Date picker, time picker and caption of one
 * end share an index, 0 for the begin and 1 for the end. The class keeps no copy of the values
 * besides what the boxes show.
 */
#include "frmDayLight.h"

#include "DaylightSaving.h"
#include "WindowControls.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

using namespace WindowControls;

namespace {

/// The captions of the begin (element 0) and the end (element 1).
const char* const kEndCaptions[] = {"Begin of Time :", "End of Time :"};
/// The `lbls` element that captions each end.
constexpr int kEndLabels[] = {0, 2};
// With kEndLabels this leaves element 1 of `lbls` unassigned: it stays null, so a loop over the
// whole array must skip it.
constexpr int kOffsetLabel = 3;

} // namespace

frmDayLight::frmDayLight(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : TerminalWindow(terminal, ui, machineNumber, "frmDayLight", QStringLiteral("DayLight"), parent)
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(lblMessage, 0, 0, 1, 3);
    // The pickers show the current year's days.
    const QDate today = QDate::currentDate();
    // Index 0 fills grid row 1 with label element 0; index 1 fills row 2 with label element 2.
    for (int end = 0; end < 2; ++end) {
        QDateEdit* date = named(new QDateEdit(today, this), elementName("dtpDate", end));
        date->setDisplayFormat(QStringLiteral("MM-dd"));
        // The range pins the year, which the display format hides. 29 February can therefore be
        // picked only when the current year is a leap year.
        date->setDateRange(QDate(today.year(), 1, 1), QDate(today.year(), 12, 31));
        QTimeEdit* time = named(new QTimeEdit(QTime(0, 0), this), elementName("dtpTime", end));
        time->setDisplayFormat(QStringLiteral("HH:mm"));
        const QString text = QLatin1String(kEndCaptions[end]);
        QLabel* label = caption(this, elementName("lbls", kEndLabels[end]), text, date);
        // The label is tied to the date picker, so the time picker needs an accessible name of its
        // own.
        time->setAccessibleName(accessibleNameOf(text) + QStringLiteral(", hour and minute"));
        dtpDate[size_t(end)] = date;
        dtpTime[size_t(end)] = time;
        lbls[size_t(kEndLabels[end])] = label;
        grid->addWidget(label, end + 1, 0);
        grid->addWidget(date, end + 1, 1);
        grid->addWidget(time, end + 1, 2);
    }
    txtOffset = textBox(this, "txtOffset", QStringLiteral("0"));
    lbls[kOffsetLabel] =
        caption(this, elementName("lbls", kOffsetLabel), QStringLiteral("Offset :"), txtOffset);
    // The buttons must exist before the grid takes them below.
    makeReadWriteButtons([this] { cmdRead_Click(); }, [this] { cmdWrite_Click(); });
    grid->addWidget(lbls[kOffsetLabel], 3, 0);
    grid->addWidget(txtOffset, 3, 1);
    grid->addWidget(cmdRead, 4, 0);
    grid->addWidget(cmdWrite, 4, 1);
    grid->addWidget(cmdExit, 4, 2);
    fixBorder();

    adjustSize();
    centreOnScreen();
}

void frmDayLight::cmdRead_Click()
{
    run(
        [&]() -> std::optional<QString> {
            // The chain stops at the first failure; what was read before it
            // stays in the pickers.
            const DaylightSaving::Reading reading = DaylightSaving::read(terminal(), machineNumber());
            QStringList notLoaded;
            const std::optional<DaylightSaving::Point> ends[] = {reading.begin, reading.end};
            for (int end = 0; end < 2; ++end) {
                // An end that was not read leaves its two pickers untouched.
                if (!ends[end])
                    continue;
                // A part the pickers cannot show (month 0, 29 February in a
                // common year, hour 24) is not loaded, and the note says so.
                const DaylightSaving::Point::Placed placed =
                    ends[end]->onto(dtpDate[size_t(end)]->date(), dtpTime[size_t(end)]->time());
                dtpDate[size_t(end)]->setDate(placed.date);
                dtpTime[size_t(end)]->setTime(placed.time);
                if (!placed.skipped.isEmpty())
                    notLoaded << accessibleNameOf(QLatin1String(kEndCaptions[end])) + QStringLiteral(": ") +
                                     placed.skipped.join(QStringLiteral(" and "));
            }
            // The test is for presence, not value: an offset of 0 that was read is shown as "0".
            if (reading.offset)
                txtOffset->setText(QString::number(*reading.offset));
            const QString note = notLoaded.isEmpty()
                                     ? QString()
                                     : notLoaded.join(QStringLiteral(", ")) + QStringLiteral(" not loaded");
            // Skipped parts do not make the read a failure; they only add the note to whichever
            // result is shown.
            return withNote(reading.complete() ? QStringLiteral("Success!") : lastErrorName(terminal()),
                            note);
        },
        kWaiting);
}

void frmDayLight::cmdWrite_Click()
{
    // The text is parsed once, here. The job below dereferences this result, so it must not run
    // when the check has failed.
    const Result<qint32> offset = DaylightSaving::offsetFromText(txtOffset->text());
    runChecked(
        {BoxCheck::inMessageBox(offset)},
        [&]() -> std::optional<QString> {
            // Stops at the first failure; the offset sent is the number checked.
            const auto begin = DaylightSaving::Point::fromPickers(dtpDate[0]->date(), dtpTime[0]->time());
            const auto end = DaylightSaving::Point::fromPickers(dtpDate[1]->date(), dtpTime[1]->time());
            if (!DaylightSaving::write(terminal(), machineNumber(), begin, end, *offset))
                return std::nullopt;
            return QStringLiteral("Success!");
        },
        kWaiting);
}
