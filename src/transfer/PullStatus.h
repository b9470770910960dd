#pragma once

#include "PullMode.h"
#include "Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <vector>

/// How the last pull ended, for monitoring: kept in a small JSON file in the
/// user's state folder, rewritten whole (atomically) after every pull, read
/// by `ravelin status`.
struct PullStatus
{
    QDateTime started; ///< wall-clock, whatever date the pull worked for
    QDateTime ended;
    QString mode;          ///< "all", "month" or "today"
    qint32 pulled = 0;     ///< records taken from the terminals
    qint32 skippedOld = 0; ///< oldest records past the pull's bound
    qint32 future = 0;     ///< records dated after the pull's day, not merged
    qint32 failed = 0;     ///< records whose merge failed
    qint32 unplaced = 0;   ///< records whose number no single active employee holds
    /// completed, failed, no-device, read-refused, not-connected, stopped,
    /// invalid-work-units, database-unreachable
    QString outcome;
    QString error;                  ///< the pull's error text; empty when it met none
    qint32 consecutiveFailures = 0; ///< pulls in a row that did not complete
    QDateTime lastSuccess;          ///< end of the last completed pull; invalid: none yet

    /// A terminal's clock as the pull found it: its clock minus the PC's.
    struct Clock
    {
        QString terminal;
        qint64 driftSeconds = 0;
        bool operator==(const Clock&) const = default;
    };
    std::vector<Clock> clocks;    ///< the terminals whose clock the pull read
    qint64 clockLimitSeconds = 0; ///< the drift the gateway tolerates

    /// How far a pull that merged without a failure read a terminal's log:
    /// every record stamped before `until` (the terminal's clock, at most the
    /// end of `day`) went through the merge of that pull, dated `day`. Kept
    /// from pull to pull; a later such pull replaces it.
    struct Merged
    {
        QString terminal;
        QDateTime until;
        QDate day;
        bool operator==(const Merged&) const = default;
    };
    std::vector<Merged> merged;

    /// A terminal of `ravelin serve` that keeps failing to connect, tried
    /// again less often until it answers.
    struct Retry
    {
        QString terminal;
        qint32 failures = 0;    ///< connects failed in a row
        qint64 waitMinutes = 0; ///< between its tries now
        QDateTime nextTry;
        bool operator==(const Retry&) const = default;
    };
    /// Written by the service whenever it changes, not by a pull.
    std::vector<Retry> retrying;

    /// True when a terminal's clock was further off than the limit.
    bool clockOff() const;

    QJsonObject toJson() const;
    /// The status a file holds; fields it lacks keep their defaults, fields
    /// of the wrong type are an error.
    static Result<PullStatus> fromJson(const QJsonObject& object);

    static QString modeName(PullMode mode);

    /// The file of this user: $RAVELIN_STATE_DIR/status.json when that is
    /// set, else $XDG_STATE_HOME/ravelin/status.json, else
    /// ~/.local/state/ravelin/status.json.
    static QString defaultPath();
    /// Reads a status file.
    static Result<PullStatus> load(const QString& path);
    /// Writes the file whole or not at all (a new file renamed over the old),
    /// making its folder when missing.
    Result<void> save(const QString& path) const;

    /// The outcome of a pull that could not open the database, so read no
    /// terminal and merged nothing.
    static QString databaseUnreachable() { return QStringLiteral("database-unreachable"); }
    /// Records at `path` a pull that ended before it began because the
    /// database could not be opened, as any failed pull is recorded: its
    /// times and mode, outcome databaseUnreachable(), "database unreachable:
    /// " and `why` as its error, one more failure in a row. The last
    /// completed pull and what earlier pulls merged stay as the file had them.
    static Result<void> recordUnreachable(const QString& path, const QString& mode, const QDateTime& started,
                                          const QDateTime& ended, const QString& why);
    /// The pull last recorded at `path` ran although the database could not
    /// be opened: it failed for that reason, whatever else it met. Its
    /// outcome and error become those of recordUnreachable(); its failure is
    /// already counted.
    static Result<void> markUnreachable(const QString& path, const QString& why);
    /// The terminals `ravelin serve` now tries less often, at `path`; the
    /// rest stays as the file has it (a file not yet there holds nothing
    /// else).
    static Result<void> recordRetrying(const QString& path, const std::vector<Retry>& retrying);
};
