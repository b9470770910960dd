#pragma once

#include "MergeCall.h"
#include "PulledPunch.h"
#include "Result.h"

#include <QDate>
#include <QString>

#include <map>
#include <set>
#include <vector>

class Fungsi;

/// The gateway's own record of every punch it merged, kept in the attendance
/// database beside the installation's tables, and what it needs to derive a
/// day row again when a punch arrives after later ones of the same day were
/// merged (a second terminal pulled late, a terminal offline for a day, a
/// clock set back):
///
/// - ravelin_punch: each punch once (terminal, enrollment number, time), with
///   its verify mode, the pull's work units and location, and its state: 'M'
///   merged, 'N' to be merged (a pull stored it and has not finished), 'U' no
///   single active employee of the units has its number (none, or two), 'F' dated after the pull's
///   day.
/// - ravelin_day_base: for each day row the merge touched, the merge's
///   columns as they were before its first punch, or that the merge made the
///   row itself.
/// - ravelin_rederive: employees whose days from a given day on are to be
///   derived again. A row stays until its employee's days were derived again
///   and committed, so a pull that ends half way leaves the work to the next.
///
/// The tables are created when missing. Nothing here writes tbRwKehadiran
/// except resetDays().
class PunchLedger
{
public:
    explicit PunchLedger(Fungsi& db);

    /// Where one of the pull's terminals is: its name and its location.
    struct Source
    {
        QString terminal;
        QString location;
    };

    /// A stored punch, as the re-derivation merges it again.
    struct StoredPunch
    {
        QDateTime time;
        QString verifyMode;
        QString location;
    };

    /// What a pull merges, decided before it merges anything.
    struct PullPlan
    {
        /// Employees whose days are derived again after the pull's merges,
        /// by enrollment number, with the first day to derive (this pull's
        /// late punches, and what an earlier pull left waiting).
        std::map<QString, QDate> waiting;
        /// Places (in the pull's records) of punches merged before that are
        /// not merged again: a later punch of the same days, taken from
        /// another terminal and not part of this pull, was merged after
        /// them, and merging them again now would put them after it.
        std::vector<bool> skip;
    };

    /// Before the pull's merges (the records in time order): notes the
    /// employees whose new punches come before punches already merged on the
    /// same or the next day, keeps the state of the day rows the new punches
    /// are about to touch, and stores every punch once ('N' until
    /// markMerged(); a repeat only moves its state on). Punches dated after
    /// `today` are stored as 'F'. Punches whose fields name no real time are
    /// left out (the merge reports them).
    Result<PullPlan> recordPull(const std::vector<PulledPunch>& punches, const std::vector<Source>& sources,
                                const QString& workUnits, const QDate& today);
    /// After the pull's merges ran to their end: the pull's punches count as
    /// merged, and the rows the merge made for them are marked so. Employees
    /// whose punches another pull (a second gateway) stored while this one
    /// merged are noted to be derived again (pending()): the two pulls'
    /// merges may have met out of time order.
    Result<void> markMerged(const QString& workUnits);
    /// In a batch of merges, before it is committed: the day rows of its
    /// punches' days that have no kept state yet were made by the merge, and
    /// are marked so with the rows themselves, so that another gateway's
    /// pull never keeps them as the merge left them. Runs in the caller's
    /// transaction: a conflict is returned, not run again.
    Result<void> keepMadeRows(const std::vector<MergeCall>& calls);
    /// Before markMerged(): these punches of the pull (a batch whose merges
    /// were rolled back) stay to be merged by the next pull.
    Result<void> leaveUnmerged(const std::vector<PulledPunch>& punches, const std::vector<Source>& sources);

    /// The employees waiting to be derived again for these work units, by
    /// enrollment number, with the first day to derive.
    Result<std::map<QString, QDate>> pending(const QString& workUnits);

    /// A transaction around a re-derivation. Outside one, a statement the
    /// server rolls back on a conflict (PullRules::isConflict) is run again,
    /// up to PullRules::kConflictRetries times; inside one, the failure is
    /// returned at once.
    Result<void> begin();
    Result<void> commit();
    void rollback();
    /// How many times a statement was run again, over every pull.
    qint32 retries() const { return m_retries; }

    /// Puts the merge's columns of the employee's day rows from `from` on
    /// back as they were before the merge's first punch. Rows the merge
    /// never touched are left alone; a status other than empty or "TK" (HR's
    /// leave) is kept. Returns the number of rows reset.
    Result<qint64> resetDays(const QString& enrollNo, const QDate& from, const QString& workUnits);
    /// The employee's merged punches from `from` on, in time order.
    Result<std::vector<StoredPunch>> punchesFrom(const QString& enrollNo, const QDate& from);
    /// Keeps the rows of the employee's days from `from` on that the merge
    /// touches during a re-derivation (rows it made there included).
    Result<void> keepDays(const QString& enrollNo, const QDate& from, const QString& workUnits,
                          bool madeByMerge);
    /// The employee's days are derived again: the waiting row goes, unless a
    /// pull in the meantime asked for an earlier day.
    Result<void> done(const QString& enrollNo, const QDate& from, const QString& workUnits);

private:
    /// Stored merged punches from `from` on, as "terminal|enroll|time" keys
    /// by enrollment number, times as "yyyy-MM-dd HH:mm:ss".
    struct Merged
    {
        QString terminal;
        QString time;
    };
    Result<std::map<qint32, std::vector<Merged>>> mergedSince(const QDate& from);
    Result<void> noteInterleaved(const QString& workUnits);

    /// What recordPull() saw, by "enroll|terminal|time" keys: the pull's
    /// punches, and its employees' punches merged when it planned.
    struct Planned
    {
        std::set<QString> pulled;
        std::set<QString> merged;
        std::map<qint32, QDate> firstDay; ///< each employee's first day in the pull
    };
    Planned m_planned;
    Result<void> ensureTables();
    Result<void> exec(const QString& sql);

    Fungsi& m_db;
    bool m_tablesReady = false;
    bool m_inTransaction = false;
    qint32 m_retries = 0;
};
