#pragma once

#include "PullMode.h"
#include "Result.h"

#include <QDate>
#include <QString>

/// The fixed texts and rules of a pull that need neither a terminal nor a
/// database: the date filter, the progress text and the failure messages.
namespace PullRules {

/// Most records one pull takes. A longer log is taken from its end: the
/// oldest records are skipped so that the newest ones are always reached.
inline constexpr qint32 kMaxRecords = 150000;
/// The status line and the event loop are served every this many records,
/// and the merge's statements of those records are committed together.
inline constexpr qint32 kProgressEvery = 25;
/// How many times a batch of merges, a re-derivation, the roster statement or
/// a statement of the punch ledger is run again after the server rolled it
/// back on a conflict (isConflict), before its records count as failed.
inline constexpr qint32 kConflictRetries = 5;

inline const QString kGetting = QStringLiteral("Getting...");
inline const QString kConnectionLost =
    QStringLiteral("Koneksi MySQL Terputus. Menunggu interval berikutnya untuk mencoba lagi.");

/// True when a record dated year/month/day belongs to the pull of `mode` run
/// on `today`: mode 1 always; mode 2 this month, plus days 25 and later of the
/// previous month (also across the turn of the year) during days 1 to 5;
/// mode 3 today and yesterday (a punch made after the last pull of a day is
/// merged by the first pull of the next one).
bool passesDateFilter(PullMode mode, const QDate& today, qint32 year, qint32 month, qint32 day);

/// How far back of a terminal's clock, at the read, a later today-pull still
/// takes yesterday's records: a clock set back after that read (by hand, or
/// for daylight saving) stamps the next punches before it.
inline constexpr qint64 kRemergeMarginSeconds = 3600;

/// How far a pull dated `today` that merged every record it took read a
/// terminal's log: every record stamped before the returned time was in it
/// and went through the merge. The earlier of the terminal's clock at the
/// read (`readAt`) less the margin, the newest record's time (`newest`:
/// records that reach a terminal late, a day's worth at once, come after it)
/// and the end of `today` (later records were not merged).
QDateTime mergedUntil(const QDateTime& readAt, const QDateTime& newest, const QDate& today);

/// The first time of yesterday's records that a today-pull on `today` takes
/// from a terminal: `until` (mergedUntil() of the last pull dated `day` that
/// merged without a failure), when it still holds. Invalid, for all of
/// yesterday, when anything is unknown, when that pull was dated after
/// `today` (its date filter may have left yesterday out), or when the
/// terminal's clock (`readAt`, as this pull found it) is now before `until`
/// (it was set back further than the margin).
QDateTime yesterdayFrom(const QDateTime& until, const QDate& day, const QDate& today,
                        const QDateTime& readAt);

/// True when year/month/day lies after `today`: a record of a terminal whose
/// clock ran ahead, never merged by any mode. Compared field by field, so a
/// date that does not exist is still placed by its numbers.
bool isAfter(const QDate& today, qint32 year, qint32 month, qint32 day);

/// What one pull did with the records it met.
struct PullTally
{
    qint32 fetched = 0;          ///< records taken from the log (at most kMaxRecords)
    qint32 failed = 0;           ///< records whose merge failed
    qint32 skippedOld = 0;       ///< oldest records of a longer log, never taken
    qint32 future = 0;           ///< records dated after the pull's day, not merged
    qint32 derivedEmployees = 0; ///< employees whose days were derived from their kept punches
    qint64 writtenRows = 0;      ///< day rows those derivations changed
    /// records of the pull whose enrollment number no active employee of the
    /// work units holds, or more than one does (then it is not merged)
    qint32 unplaced = 0;
    qint32 retries = 0; ///< batches and statements run again after a conflict
};

/// The progress text written at every 25th record: the record counter, the
/// enrollment number and a 20-cell bar of the share of the 150 000 limit.
QString progressText(qint32 counter, qint32 enrollNo);

/// "Proses Transfer SELESAI (n data ditarik)", with ", m gagal" before the
/// closing parenthesis when records failed and ", k data tanpa pegawai" when
/// records had no single employee, and one more line each for the
/// skipped old records and the records dated in the future when there were any.
QString summaryText(const PullTally& tally);
/// The summary of a pull that fetched `fetched` records and met nothing else.
inline QString summaryText(qint32 fetched)
{
    return summaryText(PullTally{fetched});
}

/// The status line of a record whose merge failed at `where` (the step
/// marker and the row, "step(id:row)"): the connection's loss, a duplicate,
/// or the failure's description and number.
QString mergeFailureText(const Error& failure, const QString& where);
/// The status line when the connection was lost while records were merged.
QString connectionLostInMergeText(const QString& where);

/// True when a failure means the database connection is gone: its description
/// holds "gone away" or "lost connection" in any letter case, or its number is
/// -2147467259.
bool isConnectionLoss(const Error& error);

/// True when the server rolled a statement or its transaction back on a
/// conflict with another transaction and asks for it to be run again: a
/// deadlock or a cluster's certification conflict (1213), or a lock wait that
/// timed out (1205).
bool isConflict(const Error& error);

/// Waits before the conflict retry `retry` (1 for the first): a pause that
/// doubles at each retry, from 50 ms, with up to as much again at random so
/// that two gateways that met do not meet again in step.
void pauseBeforeRetry(qint32 retry);

/// The status text telling the operator that the work-unit list is refused.
QString invalidWorkUnitsText(const QString& workUnits);

} // namespace PullRules
