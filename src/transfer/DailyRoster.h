#pragma once

#include "Result.h"

#include <QString>

class Clock;
class Fungsi;
class TransferHost;

/// Gives every active employee of the work units who has no row for today an
/// absent row, before any punch of the pull is merged.
class DailyRoster
{
public:
    DailyRoster(const Clock& clock, Fungsi& db, TransferHost& host);

    /// Asks which active employees of the work units have no row of today
    /// and, when there are any, gives them their absent rows in one statement,
    /// so that rows written by others (a leave entered by HR, a second
    /// gateway) never keep the rest of the units without one.
    ///
    /// A failed query is reported here (the status line, or an errLog row on
    /// a lost connection) and returned; a refused statement shows its report
    /// box. Either way the pull goes on. The statement is run again when the
    /// server rolled it back on a conflict (PullRules::isConflict), up to
    /// PullRules::kConflictRetries times.
    Result<void> PrepareDailyRoster();
    /// How many times the roster statement was run again, over every run.
    qint32 retries() const { return m_retries; }

    /// The query counting the active employees of `workUnits` without a row
    /// on `today` ("yyyy-MM-dd"); also the step marker of its failure.
    static QString missingEmployeesQuery(const QString& today, const QString& workUnits);
    /// The one statement that gives those employees their rows, with the
    /// schedule of `weekday` (1 Monday ... 7 Sunday).
    static QString insertStatement(const QString& today, int weekday, const QString& workUnits,
                                   const QString& location);

private:
    void reportQueryFailure(const Error& failure, const QString& query);

    const Clock& m_clock;
    Fungsi& m_db;
    TransferHost& m_host;
    qint32 m_retries = 0;
};
