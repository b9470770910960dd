#pragma once

#include "Result.h"

#include <QString>

#include <memory>

class Fungsi;
class PunchLedger;
class TransferHost;
struct MergeCall;

/// Folds one terminal punch into the employee's day rows, as a pull does with
/// each record it takes: the punch is kept (PunchLedger) and the employee's
/// days from the punch's on are derived from the kept punches (DayDeriver).
/// A punch kept already changes nothing.
class AttendanceMerge
{
public:
    AttendanceMerge(Fungsi& db, TransferHost& host);
    ~AttendanceMerge();
    AttendanceMerge(const AttendanceMerge&) = delete;
    AttendanceMerge& operator=(const AttendanceMerge&) = delete;

    /// The key the punches are kept under (a terminal's serial number).
    void setTerminal(QString key) { m_terminal = std::move(key); }

    /// Merges one punch. A punch of no active employee of the work units
    /// merges nothing and succeeds.
    ///
    /// A punch that cannot be merged is reported in the host's status line
    /// with its step marker and row, the pull timer is switched on, and the
    /// error carries the failure's number and the description followed by
    /// "insert to database error". A row the table refuses has shown its
    /// report box, and its failure is returned. A connection loss
    /// (PullRules::isConnectionLoss) is shown with the step marker of the
    /// punch.
    Result<void> MergeAttendanceRecord(const MergeCall& call);

    /// The step marker in force when the last merge ended.
    const QString& lastStep() const { return m_lastStep; }

private:
    Error fail(const Error& error, const QString& step, const QString& rowId);

    Fungsi& m_db;
    TransferHost& m_host;
    std::unique_ptr<PunchLedger> m_ledger;
    QString m_terminal;
    QString m_lastStep;
};
