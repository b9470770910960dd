/*
 * Moves a daylight-saving period between picker values, four-word buffers and the terminal. Both
 * read and write go begin, end, offset, and each step runs only if the one before succeeded. A
 * write that fails midway does not undo the parts already sent. Words read from the terminal are
 * stored unchecked; they are fitted to real dates and times only when a point is put onto the
 * pickers.
 */
#include "DaylightSaving.h"

#include "TermCtl.h"
#include "mdlPublic.h"

namespace DaylightSaving {

namespace {

std::optional<Point> readPoint(TermCtl& terminal, qint32 machineNumber, qint32 kind)
{
    std::array<qint32, 4> buffer{};
    if (!terminal.ReadDeviceTable(machineNumber, kind, buffer))
        return std::nullopt;
    // The word order must match Point::words(), which fills the same buffer for a write.
    return Point{buffer[0], buffer[1], buffer[2], buffer[3]};
}

bool writePoint(TermCtl& terminal, qint32 machineNumber, qint32 kind, const Point& point)
{
    const std::array<qint32, 4> buffer = point.words();
    return terminal.WriteDeviceTable(machineNumber, kind, buffer);
}

} // namespace

Point Point::fromPickers(QDate date, QTime time)
{
    // An invalid QDate gives month and day 0, and an invalid QTime gives hour and minute -1; both
    // pass into the point unchanged.
    return {date.month(), date.day(), time.hour(), time.minute()};
}

Point::Placed Point::onto(QDate date, QTime time) const
{
    const CalendarParts::Placed<QDate> onDate = CalendarParts::placeMonthDay(date, month, day);
    const CalendarParts::Placed<QTime> onClock = CalendarParts::placeTime(time, hour, minute);
    return {onDate.value, onClock.value, onDate.skipped + onClock.skipped};
}

Reading read(TermCtl& terminal, qint32 machineNumber)
{
    Reading reading;
    reading.begin = readPoint(terminal, machineNumber, kBeginKind);
    if (!reading.begin)
        return reading;
    reading.end = readPoint(terminal, machineNumber, kEndKind);
    if (!reading.end)
        return reading;
    qint32 offset = 0;
    // On failure the optional stays empty, which keeps a failed read distinct from a real offset
    // of 0.
    if (terminal.GetDeviceInfo(machineNumber, kOffsetParameter, offset))
        reading.offset = offset;
    return reading;
}

bool write(TermCtl& terminal, qint32 machineNumber, const Point& begin, const Point& end, qint32 offset)
{
    return writePoint(terminal, machineNumber, kBeginKind, begin) &&
           writePoint(terminal, machineNumber, kEndKind, end) &&
           terminal.SetDeviceInfo(machineNumber, kOffsetParameter, offset);
}

Result<qint32> offsetFromText(const QString& text)
{
    // Checked on the number as typed, so 3.4 is refused rather than sent as 3.
    const double typed = mdlPublic::Val(text);
    // The negated form would also refuse a NaN, for which both comparisons are false. A typed 2.5
    // passes and is sent as 2.
    if (!(typed >= 0 && typed <= kLongestOffset))
        return Error{0, QStringLiteral("offset must be from 0 to 3 hours !")};
    return mdlPublic::RoundToInt32(typed);
}

} // namespace DaylightSaving
