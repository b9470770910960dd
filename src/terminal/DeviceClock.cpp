/*
 * Fetches the terminal's clock in a single call and formats it as text, keeping the numbers as
 * received without a range check.
 */
#include "DeviceClock.h"

#include "TermCtl.h"

std::optional<DeviceClock> DeviceClock::read(TermCtl& terminal, qint32 machineNumber)
{
    DeviceClock c;
    if (!terminal.GetDeviceTime(machineNumber, c.year, c.month, c.day, c.hour, c.minute, c.second, c.weekday))
        return std::nullopt;
    return c;
}

QString DeviceClock::weekdayName(qint32 weekday)
{
    static const char* const names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    // Folding 0 into 7 before the range test keeps the index below within 0 to 6, so 0 and 7 both
    // pick names[6].
    if (weekday == 0)
        weekday = 7;
    if (weekday < 1 || weekday > 7)
        return {};
    return QString::fromLatin1(names[weekday - 1]);
}

QString DeviceClock::text() const
{
    // Seconds are left out, and a weekday outside 0 to 7 leaves nothing between the commas.
    return QStringLiteral("Date = %1/%2/%3 , %4 , Time = %5:%6")
        .arg(year)
        .arg(month)
        .arg(day)
        .arg(weekdayName(weekday))
        .arg(hour)
        .arg(minute, 2, 10, QLatin1Char('0'));
}
