#pragma once

#include "Result.h"

#include <QString>

#include <optional>

class Fungsi;
class RecordSet;
class TransferHost;
struct MergeCall;
struct MergeContext;

/// Folds one terminal punch into the employee's attendance row of the punch's
/// day in tbRwKehadiran: finds or creates the day row, then applies the
/// check-in rules (row without check-in) or the check-out rules. All work is
/// SQL text on the shared connection; every changing statement runs through
/// DbExecute with its report box.
class AttendanceMerge
{
public:
    AttendanceMerge(Fungsi& db, TransferHost& host);

    /// Merges one punch. A punch of no active employee of the work units
    /// merges nothing and succeeds.
    ///
    /// A failed query ends this record's merge: it is reported in the host's
    /// status line, the pull timer is switched on, and the error carries the
    /// failure's number and the description followed by "insert to database
    /// error". A refused statement has shown its report box; the merge goes on
    /// with its next step and then returns the statement's failure. Either way
    /// only this record failed, unless the error is a connection loss
    /// (PullRules::isConnectionLoss), which the status line has then shown
    /// with its step marker.
    ///
    /// A conflict (PullRules::isConflict) ends the merge's writes at once and
    /// is returned without a report box or status line: the server rolled the
    /// transaction back, and the caller runs it again.
    Result<void> MergeAttendanceRecord(const MergeCall& call);

    /// The step marker in force when the last merge ended.
    const QString& lastStep() const { return m_lastStep; }

private:
    /// What the check-in rules know of the previous day's row.
    struct PreviousDay
    {
        QString id;
        QString start, end, masuk, keluar, status;
        qint32 startHour = -1;
        qint32 endHour = -1;
        /// The punch fits the previous night's check-out (schedule complete).
        bool candidate = false;
        /// Minutes since midnight of the check-out that the previous-night
        /// rule wrote on that row (a candidate time, no lokasi_keluar);
        /// -1 when the row was not closed that way.
        qint32 closedAtMinute = -1;

        /// True when the punch at t (minutes since midnight t) is the
        /// candidate that closed the row, or a later candidate of that
        /// same morning.
        bool closedBy(const QString& t, qint32 minuteOfDay) const;
    };

    Result<void> lookUpDayRow(MergeContext& m);
    Result<void> readEmployeeAndWeekday(MergeContext& m);
    Result<void> findDayRow(MergeContext& m);
    Result<void> createDayRow(MergeContext& m);
    Result<void> completeRow(MergeContext& m);
    Result<void> completeSchedule(MergeContext& m);
    Result<void> checkIn(MergeContext& m);
    Result<void> checkOut(MergeContext& m);
    Result<bool> handledAsRepeat(MergeContext& m, const QString& c, const QString& k);
    Result<bool> moveCheckInIfEarlier(const MergeContext& m, const QString& c);
    Result<PreviousDay> previousDay(const MergeContext& m);
    Result<RecordSet> query(const QString& sql);
    /// Runs a changing statement; a refusal is reported and noted for the
    /// merge's result, unless its number is `leftToCaller`. False when refused.
    bool execute(const QString& statement, qint64 leftToCaller = 0);
    void refuse(const QString& statement, const Error& refused);
    Error fail(const MergeContext& m, const Error& error);

    Fungsi& m_db;
    TransferHost& m_host;
    QString m_lastStep;
    /// The first statement of the running merge that the server refused.
    std::optional<Error> m_refused;
};
