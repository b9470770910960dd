#pragma once

#include "MergeCall.h"
#include "PullMode.h"
#include "PullRules.h"
#include "PullStatus.h"
#include "PulledPunch.h"
#include "Result.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AttendanceMerge;
class Clock;
class DailyRoster;
class Fungsi;
class PunchLedger;
class TermCtl;
class TransferHost;

/// One pull: prepares today's roster, reads the general log of each terminal
/// (its newest records, up to the limit), and merges every record that passes
/// the mode's date filter and is not dated after today, all terminals'
/// records together in time order.
///
/// Every merged punch is also kept (PunchLedger). A punch that arrives after
/// later punches of its employee's day were merged (another terminal pulled
/// late, a clock set back) has the employee's days from the day before it
/// derived again: their rows go back to their state before the merge's first
/// punch and the kept punches are merged again in time order, in one
/// transaction per employee.
class AttendanceTransfer
{
public:
    /// One terminal of a pull.
    struct Source
    {
        QString name; ///< the name its punches are kept under
        TermCtl* terminal = nullptr;
        qint32 machine = 1;
        QString location; ///< the location its punches are merged with
        bool connected = false;
    };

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

    /// After every pull, writes how it ended to the status file at `path`
    /// (see PullStatus), times from `wallClock` (the real clock when empty).
    /// An empty path writes none.
    void setStatusFile(QString path, std::function<QDateTime()> wallClock = {});
    /// Called after every pull, once its status is written.
    void setPullEnded(std::function<void()> ended) { m_pullEnded = std::move(ended); }
    /// Why the last status file could not be written; empty when it was.
    const QString& statusError() const { return m_statusError; }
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

    /// How each terminal of the last pull ended: Completed when its log was
    /// read (the merge's outcome is lastOutcome()), otherwise why it was not.
    struct SourceOutcome
    {
        QString name;
        Outcome outcome = Outcome::None;
        qint32 fetched = 0;
        QString error; ///< the status text of its failure
        /// Its clock minus the PC's, in seconds, when the pull read it.
        std::optional<qint64> clockDrift;
        /// Every record stamped before this was in the log the pull read
        /// (PullRules::mergedUntil()); invalid when unknown.
        QDateTime readUntil;
    };
    const std::vector<SourceOutcome>& lastSourceOutcomes() const { return m_sourceOutcomes; }

    /// Pulls these terminals instead of the host's one (a gateway of several
    /// terminals); an empty list restores the host's terminal.
    void setSources(std::vector<Source> sources);

    /// How far a terminal's clock may be from the PC's before the pull warns
    /// about it (in the status line and the status file).
    void setClockDriftLimit(qint64 seconds) { m_clockDriftLimit = seconds; }
    qint64 clockDriftLimit() const { return m_clockDriftLimit; }

    /// Sends accepted records to `merge` instead of the attendance merge
    /// (tests); an empty function restores the attendance merge.
    void setMergeFunction(MergeFunction merge);

    /// Whether the merges between two yields of the pull (every
    /// PullRules::kProgressEvery records, and the last ones) are committed
    /// together, as they are by default, or every statement on its own
    /// (tests and benchmarks compare the two).
    void setBatchedCommits(bool batched) { m_batched = batched; }

private:
    void runPull(PullMode mode);
    void recordStatus(PullMode mode, const QDateTime& started);
    std::vector<Source> currentSources() const;
    Outcome readTerminal(const Source& source, qint32 index, PullMode mode, const QDate& today,
                         std::vector<PulledPunch>& records, SourceOutcome& report);
    Outcome showRefusal(const Source& source, SourceOutcome& report);
    void skipOldRecords(const Source& source, qint32 logSize);
    void loadMergedLogs();
    QDateTime yesterdayFrom(const QString& terminal, const QDate& today, const QDateTime& readAt) const;
    void noteMergedLogs(const QDate& today);
    void mergeRecords(const std::vector<Source>& sources, std::vector<PulledPunch>& records,
                      const QDate& today, const QString& workUnits);
    bool rederive(const QString& enrollNo, const QDate& from, const QString& workUnits);

    /// What a merge (or a batch, or a re-derivation) left the pull to do.
    enum class Step
    {
        Next,     ///< go on (a failed record was counted)
        Conflict, ///< the server rolled the transaction back: run it again
        Lost,     ///< the connection is gone: the pull ends
    };
    Step merge(const MergeCall& call);
    Step rederiveOnce(const QString& enrollNo, const QDate& from, const QString& workUnits);

    // Batches of merges (AttendanceTransferBatch.cpp). The records merged
    // since the last commit are kept, to be merged again when the server
    // rolls their transaction back on a conflict.
    struct Batch
    {
        std::vector<MergeCall> calls;
        std::vector<PulledPunch> punches; ///< the pulled records of `calls`
        qint32 failedBefore = 0;          ///< the tally's failures before the batch
        qint32 retries = 0;
        bool open = false; ///< its transaction is open
    };
    bool mergeInBatch(const MergeCall& call, const PulledPunch& punch);
    bool commitBatch();
    Step runInBatch(const MergeCall& call);
    Step commitOnce();
    Step commitFailed(const Error& failure);
    bool runBatchAgain(bool commit);
    void giveUpBatch();
    qint32 dbRetries() const;

    void failPull(const Error& failure);
    QDateTime wallNow() const;
    QString clockWarnings() const;
    void endOnLostConnection();

    const Clock& m_clock;
    Fungsi& m_db;
    TermCtl& m_terminal;
    TransferHost& m_host;
    QString m_errorText;
    std::unique_ptr<DailyRoster> m_roster;
    std::unique_ptr<AttendanceMerge> m_merge;
    std::unique_ptr<PunchLedger> m_ledger;
    MergeFunction m_mergeFunction;
    std::vector<Source> m_sources;
    std::vector<SourceOutcome> m_sourceOutcomes;
    QString m_statusPath;
    std::function<QDateTime()> m_wallClock;
    QString m_statusError;
    std::function<void()> m_pullEnded;
    PullRules::PullTally m_tally;
    /// How far pulls that merged without a failure read each terminal's
    /// log, by terminal name: a today-pull takes only yesterday's records
    /// they may not have merged. Kept in the status file when there is one.
    std::map<QString, PullStatus::Merged> m_mergedLogs;
    qint64 m_clockDriftLimit;
    Batch m_batch;
    /// Records of batches given up after their retries: not claimed merged.
    std::vector<PulledPunch> m_unmerged;
    Error m_lastConflict;
    Outcome m_outcome = Outcome::None;
    bool m_pulling = false;
    bool m_stopRequested = false;
    bool m_batched = true;
    /// The punch ledger works in this pull (its tables are there).
    bool m_ledgerReady = false;
};
