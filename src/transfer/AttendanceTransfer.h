#pragma once

#include "Result.h"

#include <QString>

#include <functional>
#include <memory>

class AttendanceMerge;
class Clock;
class DailyRoster;
class Fungsi;
class QDate;
class TermCtl;
class TransferHost;

/// Which records a pull hands to the merge.
enum class PullMode : qint16
{
    All = 1,
    ThisMonth = 2,
    Today = 3
};

/// One accepted record, as the pull hands it to the merge.
struct MergeCall
{
    QString enrollNo;   ///< EnrollNo in decimal
    QString verifyMode; ///< the packed verify-mode word in decimal
    qint32 year = 0;
    qint32 month = 0;
    qint32 day = 0;
    qint32 hour = 0;
    qint32 minute = 0;
    QString workUnits;
    QString location;

    friend bool operator==(const MergeCall&, const MergeCall&) = default;
};

/// One pull: prepares today's roster, reads the terminal's whole general log
/// and merges every record that passes the mode's date filter.
class AttendanceTransfer
{
public:
    /// Where accepted records go. A returned error ends the pull through its
    /// failure path; the attendance merge reports its own failures and never
    /// returns one.
    using MergeFunction = std::function<Result<void>(const MergeCall&)>;

    AttendanceTransfer(const Clock& clock, Fungsi& db, TermCtl& terminal, TransferHost& host);
    ~AttendanceTransfer();
    AttendanceTransfer(const AttendanceTransfer&) = delete;
    AttendanceTransfer& operator=(const AttendanceTransfer&) = delete;

    /// Runs one pull; returns at once when a pull is already running.
    void PullAttendanceLog(PullMode mode);
    bool isPulling() const { return m_pulling; }

    /// Asks a running pull to end after the record it is merging (a service
    /// being stopped). The pull then ends without its summary; the records
    /// not yet merged are merged again by the next pull.
    void requestStop() { m_stopRequested = true; }

    /// Description of the last failure caught by the transfer.
    const QString& gstrErrorText() const { return m_errorText; }

    /// Sends accepted records to `merge` instead of the attendance merge
    /// (tests); an empty function restores the attendance merge.
    void setMergeFunction(MergeFunction merge);

private:
    Result<void> readTerminal(PullMode mode, qint32 machine, const QDate& today, const QString& workUnits,
                              const QString& location);
    void failPull(const Error& failure);

    const Clock& m_clock;
    Fungsi& m_db;
    TermCtl& m_terminal;
    TransferHost& m_host;
    QString m_errorText;
    std::unique_ptr<DailyRoster> m_roster;
    std::unique_ptr<AttendanceMerge> m_merge;
    MergeFunction m_mergeFunction;
    bool m_pulling = false;
    bool m_stopRequested = false;
};
