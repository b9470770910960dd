#pragma once

#include <QDateTime>
#include <QString>

#include <tuple>

/// One general-log record as a pull read it from one of its terminals.
struct PulledPunch
{
    qint32 enrollNo = 0;
    qint32 verifyMode = 0;
    qint32 year = 0;
    qint32 month = 0;
    qint32 day = 0;
    qint32 hour = 0;
    qint32 minute = 0;
    qint32 second = 0;
    /// The terminal's place among the pull's terminals.
    qint32 source = 0;

    /// The punch's time; invalid when the fields name no time of a real day.
    QDateTime time() const { return QDateTime(QDate(year, month, day), QTime(hour, minute, second)); }

    /// Time order by the fields themselves, so a record whose fields name no
    /// real day still has its place.
    bool before(const PulledPunch& other) const
    {
        return std::tie(year, month, day, hour, minute, second) <
               std::tie(other.year, other.month, other.day, other.hour, other.minute, other.second);
    }
};
