#pragma once

#include "CalendarParts.h"
#include "Result.h"

#include <QDate>
#include <QTime>
#include <QtGlobal>

#include <array>
#include <optional>

class TermCtl;

/// The terminal's daylight-saving period: its begin (device table kind 1) and
/// its end (kind 2), each a buffer of four words, month, day, hour and minute;
/// and the daylight offset in hours, device information parameter 19.
namespace DaylightSaving {

constexpr qint32 kBeginKind = 1;
constexpr qint32 kEndKind = 2;
constexpr qint32 kOffsetParameter = 19;
constexpr qint32 kLongestOffset = 3;

/// One end of the period, as its buffer holds it.
struct Point
{
    qint32 month = 0;
    qint32 day = 0;
    qint32 hour = 0;
    qint32 minute = 0;

    bool operator==(const Point&) const = default;

    /// The point as the pickers show it: month and day of `date`, hour and minute of `time`.
    static Point fromPickers(QDate date, QTime time);
    /// The point put onto the pickers as they show `date` and `time`: a part
    /// that does not fit (month 0, 29 February in a common year, hour 24) is
    /// not loaded and is named in `skipped`.
    struct Placed
    {
        QDate date;
        QTime time;
        QStringList skipped;
    };
    Placed onto(QDate date, QTime time) const;

    std::array<qint32, 4> words() const { return {month, day, hour, minute}; }
};

/// What a read brought: the parts read before the first failure.
struct Reading
{
    std::optional<Point> begin;
    std::optional<Point> end;
    std::optional<qint32> offset;

    bool complete() const { return begin && end && offset; }
};

/// Reads the begin, the end and the offset in turn and stops at the first
/// failure (the control's last error names it); what was read before stays.
Reading read(TermCtl& terminal, qint32 machineNumber);

/// Writes the begin, the end and the offset in turn and stops at the first
/// failure. True when all three were taken.
bool write(TermCtl& terminal, qint32 machineNumber, const Point& begin, const Point& end, qint32 offset);

/// The offset typed into the window's box: its leading number, which must lie
/// from 0 to 3 before it is rounded (halves to the even neighbour); the
/// rounded number is the one sent. Otherwise "offset must be from 0 to 3 hours !".
Result<qint32> offsetFromText(const QString& text);

} // namespace DaylightSaving
