#pragma once

#include "Result.h"

#include <QString>

#include <optional>

/// The time-of-day arithmetic of the attendance merge: reading "HH:mm" texts,
/// choosing the later of two punches, and the SQL expressions with which the
/// server works out minutes late and minutes of early leave.
namespace MergeTimes {

/// Code of a time text that does not read as hour and minute.
inline constexpr qint64 kTypeMismatch = 13;

/// The day's schedule as the minute expressions need it.
struct Schedule
{
    QString start;          ///< scheduled start, "HH:mm"
    QString end;            ///< scheduled end, "HH:mm"
    bool overnight = false; ///< the shift ends on the next calendar day
};

/// "HH:mm" of a punch: an hour or minute with a one-character decimal text
/// gets a leading "0".
QString punchTime(qint32 hour, qint32 minute);

/// The number in the first two characters of an "HH:mm" text (the hour).
/// Fails unless both characters are decimal digits.
Result<qint32> hourOf(const QString& text);
/// The number in the last two characters of an "HH:mm" text (the minute).
/// Fails unless both characters are decimal digits.
Result<qint32> minuteOf(const QString& text);

/// True when text is exactly two digits, a colon and two digits: the only
/// form the server's TIME_TO_SEC reads as hours and minutes ("07.30" reads
/// as seconds).
bool isClockText(const QString& text);

/// The minutes since midnight of an "HH:mm" text. Fails as hourOf does.
Result<qint32> minutesOfDay(const QString& text);

/// The later of two "HH:mm" texts; b when they are equal, the non-empty one
/// when only one is set, a when both are empty. Fails when a set text does not
/// read as hour and minute.
Result<QString> LaterTime(const QString& a, const QString& b);

/// SQL expression for the whole minutes from the scheduled start to p, never
/// negative. Values are escaped as string literals.
QString LateExpression(const QString& p, const Schedule& schedule);
/// SQL expression for the whole minutes from p to the scheduled end, never
/// negative. Values are escaped as string literals.
QString EarlyExpression(const QString& p, const Schedule& schedule);

/// SQL expression for the minutes of early leave that the previous night's
/// check-out at p gives against the previous day's scheduled end: the one
/// expression that divides with "/" (a fraction of a minute is possible in
/// it, never with whole-minute texts).
QString PreviousNightEarlyExpression(const QString& p, const QString& end);

// The same numbers worked out here, as the server gives them for texts in
// the form isClockText() accepts: std::nullopt is NULL (a minute past 59
// reads as no time at all).

/// TIME_TO_SEC of a text in the form isClockText() accepts.
std::optional<qint64> secondsOfDay(const QString& clockText);
std::optional<qint64> lateMinutes(const QString& p, const Schedule& schedule);
std::optional<qint64> earlyMinutes(const QString& p, const Schedule& schedule);
std::optional<qint64> previousNightEarlyMinutes(const QString& p, const QString& end);

/// True for the day statuses that carry no minutes late or early (exact,
/// letter case included).
bool isExemptStatus(const QString& status);

} // namespace MergeTimes
