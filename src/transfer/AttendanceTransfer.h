#pragma once

#include "MergeCall.h"
#include "PullMode.h"
#include "PullRules.h"
#include "Result.h"

#include <QString>

#include <functional>
#include <memory>

class AttendanceMerge;
class Clock;
class DailyRoster;
class Fungsi;
class TermCtl;
class TransferHost;

/// One pull: prepares today's roster, reads the terminal's general log (its
/// newest records, up to the limit) and merges every record that passes the
/// mode's date filter and is not dated after today.
class AttendanceTransfer
{
public:
    /// Where accepted records go, with the attendance merge's contract: an
    /// error is a record whose merge failed (already reported) and is
    /// counted; a connection loss also ends the pull at once.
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

    /// How a pull ended.
    enum class Outcome
    {
        None,             ///< no pull has ended yet
        Completed,        ///< the log was read to its end or to the record limit; the summary was shown
        InvalidWorkUnits, ///< the work-unit list was refused; nothing was sent
        NotConnected,     ///< no terminal connection; only the roster was prepared
        NoDevice,         ///< the terminal refused to be enabled ("No Device")
        ReadRefused,      ///< the terminal refused to hand over its log (its error name was shown)
        Stopped,          ///< requestStop() ended the pull after a record
        Failed,           ///< the pull ended on its failure path (also a connection lost in a merge)
    };

    /// How the last pull ended. A pull refused because another one was
    /// running changes nothing.
    Outcome lastOutcome() const { return m_outcome; }

    /// What the last pull did with the records it met, failed merges included.
    const PullRules::PullTally& lastTally() const { return m_tally; }

    /// Description of the last failure caught during the last pull; empty
    /// when it met none.
    const QString& gstrErrorText() const { return m_errorText; }

    /// Sends accepted records to `merge` instead of the attendance merge
    /// (tests); an empty function restores the attendance merge.
    void setMergeFunction(MergeFunction merge);

private:
    Result<void> readTerminal(PullMode mode, qint32 machine, const QDate& today, const QString& workUnits,
                              const QString& location);
    Result<void> showRefusal();
    void skipOldRecords(qint32 machine, qint32 logSize);
    bool merge(const MergeCall& call);
    void failPull(const Error& failure);

    const Clock& m_clock;
    Fungsi& m_db;
    TermCtl& m_terminal;
    TransferHost& m_host;
    QString m_errorText;
    std::unique_ptr<DailyRoster> m_roster;
    std::unique_ptr<AttendanceMerge> m_merge;
    MergeFunction m_mergeFunction;
    PullRules::PullTally m_tally;
    Outcome m_outcome = Outcome::None;
    bool m_pulling = false;
    bool m_stopRequested = false;
};
