#pragma once

#include "MergeCall.h"
#include "MergeRules.h"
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
#include <set>
#include <vector>

class Clock;
class DailyRoster;
class Fungsi;
class PunchLedger;
class TermCtl;
class TransferHost;
namespace TerminalReader {
struct Read;
struct Request;
} // namespace TerminalReader

/// One pull: prepares today's roster, reads the general log of each terminal
/// (its newest records, up to the limit), keeps every record that passes the
/// mode's date filter (PunchLedger), and derives the day rows of every
/// employee whose kept punches changed (DayDeriver): each row is what the
/// merge's rules give for its day's punches in time order, whatever order
/// the terminals were read in and however often.
class AttendanceTransfer
{
public:
    /// One terminal of a pull.
    struct Source
    {
        /// The name operators read; its punches are kept under its serial
        /// number, or this name when it gives none.
        QString name;
        TermCtl* terminal = nullptr;
        qint32 machine = 1;
        QString location; ///< the location its punches are merged with
        bool connected = false;
    };

    /// Sees each record the pull keeps (it passed the date filter and is not
    /// dated after the pull's day), as the merge's call.
    using RecordObserver = std::function<void(const MergeCall&)>;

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
        /// The key its punches are kept under (its serial number).
        QString key;
    };
    const std::vector<SourceOutcome>& lastSourceOutcomes() const { return m_sourceOutcomes; }

    /// Pulls these terminals instead of the host's one (a gateway of several
    /// terminals); an empty list restores the host's terminal.
    void setSources(std::vector<Source> sources);

    /// How many terminals a pull reads at once unless told otherwise.
    static constexpr int kParallelReads = 8;
    /// How many terminals a pull reads at once, each on a thread of its own
    /// (TerminalLanes: their controls must have no parent); 1 reads them one
    /// after another on the pull's thread. Whichever, the merge takes the same
    /// records in the same order and the host is shown the same texts.
    void setParallelReads(int terminals) { m_parallelReads = terminals; }
    int parallelReads() const { return m_parallelReads; }

    /// Reads one terminal for the next pull, ahead of it: the source as the
    /// pull will list it and its place in that list.
    using ReadAhead = std::function<void(std::size_t index, const Source& source)>;
    /// Lets the next PullAttendanceLog(mode) begin its reads before it
    /// starts, so that a gateway opening its terminals' links side by side
    /// reads each terminal as soon as its link is up, while the links of
    /// silent terminals still wait for their time limit. Call the function
    /// on the thread the source's control lives on, from as many threads at
    /// once as there are links; at most parallelReads() of them read at a
    /// time, the others wait for their turn. The next pull takes a read made
    /// ahead for the source at the same index, over the same control and
    /// link, for the same day and with the same record of merged logs, as if
    /// it had read that terminal itself (its status texts shown when it comes
    /// to it), and reads the others; what it does not take is dropped. The
    /// function must not outlive the transfer.
    ReadAhead readAhead(PullMode mode);

    /// How far a terminal's clock may be from the PC's before the pull warns
    /// about it (in the status line and the status file).
    void setClockDriftLimit(qint64 seconds) { m_clockDriftLimit = seconds; }
    qint64 clockDriftLimit() const { return m_clockDriftLimit; }

    /// Shows each kept record to `observer` (tests, benchmarks); an empty
    /// function shows none.
    void setRecordObserver(RecordObserver observer) { m_observer = std::move(observer); }
    /// Runs before each batch of derived rows is written (tests: a server
    /// that goes away half way).
    void setBeforeBatch(std::function<void()> hook) { m_beforeBatch = std::move(hook); }
    /// How many employees' days are derived and written in one transaction
    /// (DayDeriver::kBatchNumbers unless told otherwise).
    void setDerivationBatch(std::size_t numbers) { m_batchNumbers = numbers; }

private:
    struct Ahead;
    using Serials = std::map<const TermCtl*, std::pair<quint64, QString>>;

    void runPull(PullMode mode);
    void recordStatus(PullMode mode, const QDateTime& started);
    std::vector<Source> currentSources() const;
    bool readTerminals(const std::vector<Source>& sources, PullMode mode, const QDate& today, Ahead* ahead,
                       std::vector<PulledPunch>& records, bool& anyRead, bool& anyTried);
    /// What every read of a pull is told, whichever terminal it reads.
    TerminalReader::Request baseRequest(PullMode mode, const QDate& today) const;
    static TerminalReader::Request requestFor(TerminalReader::Request base, const Source& source,
                                              std::size_t index, const Serials& serials);
    Outcome takeRead(const Source& source, TerminalReader::Read& read, const QDate& today,
                     std::vector<PulledPunch>& records, SourceOutcome& report);
    void keepYesterdayBeforeCut(const QString& key, const QDate& today, const QDateTime& cut,
                                std::vector<PulledPunch>& beforeCut, std::vector<PulledPunch>& records);
    void loadMergedLogs();
    void noteMergedLogs(const QDate& today);
    void mergeRecords(const std::vector<Source>& sources, std::vector<PulledPunch>& records, PullMode mode,
                      const QDate& today, const QString& workUnits);
    void countUnplaced(const std::vector<PulledPunch>& records, const QDate& today, const QString& workUnits);
    void reportFailedPunch(const QString& enrollNo, const MergeRules::Applied& failed);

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
    std::unique_ptr<PunchLedger> m_ledger;
    RecordObserver m_observer;
    std::function<void()> m_beforeBatch;
    std::vector<Source> m_sources;
    std::vector<SourceOutcome> m_sourceOutcomes;
    QString m_statusPath;
    std::function<QDateTime()> m_wallClock;
    QString m_statusError;
    std::function<void()> m_pullEnded;
    PullRules::PullTally m_tally;
    /// How far pulls that merged without a failure read each terminal's
    /// log, by its key: a today-pull takes yesterday's records before that
    /// only when the ledger keeps as many of them as the log holds. Kept in
    /// the status file when there is one.
    std::map<QString, PullStatus::Merged> m_mergedLogs;
    /// Serial numbers by control, with the link they were read over.
    Serials m_serials;
    /// The reads made ahead of the next pull (readAhead()).
    std::shared_ptr<Ahead> m_ahead;
    /// Terminals that gave no serial number, said once.
    std::set<QString> m_withoutSerial;
    QString m_serialNotes;
    qint64 m_clockDriftLimit;
    std::size_t m_batchNumbers;
    int m_parallelReads = kParallelReads;
    Outcome m_outcome = Outcome::None;
    bool m_pulling = false;
    bool m_stopRequested = false;
};
