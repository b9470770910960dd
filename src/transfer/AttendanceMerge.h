#pragma once

#include "Result.h"

#include <QString>

class Fungsi;
class RecordSet;
class TransferHost;
struct MergeContext;

/// Folds one terminal punch into the employee's attendance row of the punch's
/// day in tbRwKehadiran: finds or creates the day row, then applies the
/// check-in rules (row without check-in) or the check-out rules. All work is
/// SQL text on the shared connection; every changing statement runs through
/// DbExecute with its report box.
class AttendanceMerge
{
public:
    /// errorText is the transfer's gstrErrorText, written on failure.
    AttendanceMerge(Fungsi& db, TransferHost& host, QString& errorText);

    /// Merges one punch. A failure ends this record's merge only: it is
    /// reported in the host's status line, the pull timer is switched on and
    /// the caller goes on with its next record.
    void MergeAttendanceRecord(const QString& enrollNo, const QString& verifyMode, qint32 year, qint32 month,
                               qint32 day, qint32 hour, qint32 minute, const QString& workUnits,
                               const QString& location);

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
    void execute(const QString& statement);
    void fail(const MergeContext& m, const Error& error);

    Fungsi& m_db;
    TransferHost& m_host;
    QString& m_errorText;
    QString m_lastStep;
};
