#pragma once

#include "Result.h"

#include <QString>
#include <QStringList>

#include <functional>

class AttendanceTransfer;
class Fungsi;
class TermCtl;

/// Empties a terminal's general log only when nothing in it can be lost:
///
/// 1. a whole-log pull completes with no failed record, nothing past the
///    pull's record limit and nothing dated after today;
/// 2. the log, read again, holds only punches the gateway kept as merged
///    (or as without a single employee, when those are accepted);
/// 3. every day of those punches has its check-in in the attendance table
///    (or gave its punch to the night before);
/// 4. with the terminal disabled, its record count is still the number of
///    punches read; then the log is emptied and the terminal enabled.
///
/// Any failure, or any record that does not pass, refuses the purge and
/// leaves the log as it is.
class LogPurge
{
public:
    /// The terminal to empty; the transfer must pull exactly this one.
    struct Terminal
    {
        QString name; ///< the name its punches are kept under
        TermCtl* control = nullptr;
        qint32 machine = 1;
    };

    /// How it ended, as the command's exit code tells it.
    enum class Outcome
    {
        Emptied,        ///< every check passed and the log was emptied
        Refused,        ///< a check found something; nothing was emptied
        PullFailed,     ///< the pull did not complete or a record failed
        TerminalFailed, ///< the terminal refused or went away
        DatabaseFailed, ///< a query failed
    };

    struct Report
    {
        Outcome outcome = Outcome::Refused;
        QStringList lines; ///< what was verified, then why it stopped
    };

    LogPurge(AttendanceTransfer& transfer, Fungsi& db, QString workUnits);

    /// Runs the checks and empties the log when they pass. With
    /// `acceptUnknown`, punches whose number no single active employee holds
    /// are listed and do not refuse the purge.
    Report run(const Terminal& terminal, bool acceptUnknown);

    /// Called after the checks, just before the terminal is disabled for the
    /// final count and the empty (tests: a punch arriving in between).
    void setBeforeFinalCount(std::function<void()> hook) { m_beforeFinalCount = std::move(hook); }

private:
    AttendanceTransfer& m_transfer;
    Fungsi& m_db;
    QString m_workUnits;
    std::function<void()> m_beforeFinalCount;
};
