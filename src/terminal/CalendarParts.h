#pragma once

#include <QDate>
#include <QStringList>
#include <QTime>
#include <QtGlobal>

/// Putting the month, day, hour and minute words of a terminal table onto the
/// date and time a picker shows. A picker holds only real dates and times, so
/// a part that does not fit (month 0, hour 24, 31 April, 29 February in a
/// common year) is not loaded: the picker keeps its own part, and the skipped
/// parts are named for a note.
namespace CalendarParts {

template <typename T>
struct Placed
{
    T value;
    /// The parts not loaded, as "month 0" or "day 31".
    QStringList skipped;
};

/// `shown` with its month and day replaced by those that fit its year. When
/// the day shown does not fit the new month (31 January to February), it
/// becomes the month's last day.
Placed<QDate> placeMonthDay(QDate shown, qint32 month, qint32 day);

/// `shown` with its hour (0..23) and minute (0..59) replaced by those that fit.
Placed<QTime> placeTime(QTime shown, qint32 hour, qint32 minute);

} // namespace CalendarParts
