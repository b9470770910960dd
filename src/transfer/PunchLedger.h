#pragma once

#include "PulledPunch.h"
#include "Result.h"

#include <QDate>
#include <QString>

#include <map>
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
///   merged, 'U' no active employee of the units has its number, 'F' dated
///   after the pull's day.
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

    /// Before the pull's merges: notes the employees whose new punches come
    /// before punches already merged on the same or the next day, keeps the
    /// state of the day rows the new punches are about to touch, and stores
    /// every punch (once; a repeat only updates its state). Punches dated
    /// after `today` are stored as 'F'. Punches whose fields name no real time
    /// are left out (the merge reports them).
    Result<void> recordPull(const std::vector<PulledPunch>& punches, const std::vector<Source>& sources,
                            const QString& workUnits, const QDate& today);
    /// After the pull's merges: marks the rows the merge made for the pull's
    /// punches as made by the merge.
    Result<void> noteMadeRows(const QString& workUnits);

    /// The employees waiting to be derived again for these work units, by
    /// enrollment number, with the first day to derive.
    Result<std::map<QString, QDate>> pending(const QString& workUnits);

    Result<void> begin();
    Result<void> commit();
    void rollback();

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
    Result<void> ensureTables();
    Result<void> exec(const QString& sql);

    Fungsi& m_db;
    bool m_tablesReady = false;
};
