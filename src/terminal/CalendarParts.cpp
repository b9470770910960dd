/*
 * Starts from the date or time the picker shows and overwrites only the parts that pass a range
 * check, so a valid input gives a valid result. Numbers that fail are collected as text beside the
 * value. An invalid input comes back unchanged, with no parts named.
 */
#include "CalendarParts.h"

#include <algorithm>

namespace CalendarParts {

Placed<QDate> placeMonthDay(QDate shown, qint32 month, qint32 day)
{
    Placed<QDate> placed{shown, {}};
    if (!shown.isValid())
        return placed;
    const int year = shown.year();
    int newMonth = shown.month();
    if (month >= 1 && month <= 12)
        newMonth = int(month);
    else
        placed.skipped << QStringLiteral("month %1").arg(month);
    // The limit depends on the month chosen above, so the month must be settled first: in 2023,
    // month 2 gives 28, and day 29 is then skipped.
    const int lastDay = QDate(year, newMonth, 1).daysInMonth();
    int newDay = std::min(shown.day(), lastDay);
    if (day >= 1 && day <= lastDay)
        newDay = int(day);
    else
        placed.skipped << QStringLiteral("day %1").arg(day);
    placed.value = QDate(year, newMonth, newDay);
    return placed;
}

Placed<QTime> placeTime(QTime shown, qint32 hour, qint32 minute)
{
    Placed<QTime> placed{shown, {}};
    if (!shown.isValid())
        return placed;
    int newHour = shown.hour();
    int newMinute = shown.minute();
    if (hour >= 0 && hour <= 23)
        newHour = int(hour);
    else
        placed.skipped << QStringLiteral("hour %1").arg(hour);
    if (minute >= 0 && minute <= 59)
        newMinute = int(minute);
    else
        placed.skipped << QStringLiteral("minute %1").arg(minute);
    // Built from hour and minute alone, so seconds in the shown time become zero.
    placed.value = QTime(newHour, newMinute);
    return placed;
}

} // namespace CalendarParts
