#pragma once

#include "MergeCall.h"
#include "MergeTimes.h"
#include "RecordSet.h"

#include <QString>

/// Codes of the merge's own failures, beside the server's numbers.
inline constexpr qint64 kInvalidArgument = 5;
inline constexpr qint64 kInvalidUseOfNull = 94;
/// The server's number for a row refused by a unique key.
inline constexpr qint64 kDuplicateEntry = 1062;

/// The inputs (the pull's call record) and working values of one merge,
/// shared by the row lookup and the check-in and check-out rules. Lives only
/// while one record is merged.
struct MergeContext : MergeCall
{
    explicit MergeContext(const MergeCall& call) : MergeCall(call) {}

    // Working values.
    QString punchTime;    ///< T, "HH:mm"
    QString verification; ///< "Kartu" or "Jari"
    qint32 weekday = 0;   ///< 1 (Monday) to 7 (Sunday)
    QString employeeId;   ///< empty when no employee was found
    QString rowId;        ///< empty until the lookup, "0" while no row is known
    MergeTimes::Schedule schedule;
    qint32 startHour = -1;
    qint32 endHour = -1;
    qint32 endMinute = -1;
    QString dayStatus;
    qint32 overtime = 0;
    QString step; ///< the step marker reported by the failure path
    RecordSet dayRow;
    /// Step 6's insert when the day's key refused it (another gateway made
    /// the row meanwhile), with the refusal.
    QString refusedInsert;
    Error refusedInsertError;

    /// E escaped as a string literal's content, for use between quotes
    /// (the quotes themselves are not included).
    QString escapedEnrollNo() const;
    /// Y-M-D of the punch, no leading zeros.
    QString dateText() const;
    /// row id as written without quotes.
    QString rowIdSql() const;
    /// The day row's check-in and check-out (empty when NULL).
    QString rowMasuk() const;
    QString rowKeluar() const;
    /// True when the day row's check-out was written by the previous-night
    /// rule of the next morning: a row with a schedule whose keluar is set
    /// without lokasi_keluar (every same-day check-out writes a location,
    /// possibly the empty text). Valid from the schedule's hours on.
    bool rowClosedByNextMorning() const;
    /// The failure of a schedule text the server would read differently
    /// from hours and minutes, naming the employee and the text.
    Error badScheduleText(const QString& text) const;
};
