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
        Failed,           ///< the pull ended on its failure path
    };

    /// How the last pull ended. A pull refused because another one was
    /// running changes nothing.
    Outcome lastOutcome() const { return m_outcome; }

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
    Outcome m_outcome = Outcome::None;
    bool m_pulling = false;
    bool m_stopRequested = false;
};
