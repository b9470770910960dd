#include "AttendanceTransfer.h"

#include "ActiveEmployees.h"
#include "AttendanceMerge.h"
#include "Clock.h"
#include "DailyRoster.h"
#include "PullRules.h"
#include "PullStatus.h"
#include "PunchLedger.h"
#include "SqlText.h"
#include "TermCtl.h"
#include "TerminalClock.h"
#include "TerminalWork.h"
#include "TransferHost.h"

#include <QDate>
#include <QScopedValueRollback>

#include <algorithm>
#include <set>

namespace {

// The terminal's status counter holding the number of general log records.
constexpr qint32 kGeneralLogCount = 6;

} // namespace

AttendanceTransfer::AttendanceTransfer(const Clock& clock, Fungsi& db, TermCtl& terminal, TransferHost& host)
    : m_clock(clock), m_db(db), m_terminal(terminal), m_host(host),
      m_roster(std::make_unique<DailyRoster>(clock, db, host)),
      m_merge(std::make_unique<AttendanceMerge>(db, host)), m_ledger(std::make_unique<PunchLedger>(db)),
      m_clockDriftLimit(TerminalClock::kDefaultLimitSeconds)
{}

AttendanceTransfer::~AttendanceTransfer() = default;

void AttendanceTransfer::setMergeFunction(MergeFunction merge)
{
    m_mergeFunction = std::move(merge);
}

void AttendanceTransfer::setSources(std::vector<Source> sources)
{
    m_sources = std::move(sources);
}

std::vector<AttendanceTransfer::Source> AttendanceTransfer::currentSources() const
{
    if (!m_sources.empty())
        return m_sources;
    return {Source{m_host.terminalName(), &m_terminal, m_host.machineNumber(), m_host.location(),
                   m_host.connected()}};
}

void AttendanceTransfer::setStatusFile(QString path, std::function<QDateTime()> wallClock)
{
    m_statusPath = std::move(path);
    m_wallClock = std::move(wallClock);
}

void AttendanceTransfer::PullAttendanceLog(PullMode mode)
{
    if (m_pulling)
        return;
    const QScopedValueRollback<bool> running(m_pulling, true);
    const QDateTime started = wallNow();
    const qint32 retriesBefore = dbRetries();
    runPull(mode);
    m_tally.retries += dbRetries() - retriesBefore;
    if (!m_statusPath.isEmpty())
        recordStatus(mode, started);
    if (m_pullEnded)
        m_pullEnded();
}

namespace {

QString outcomeName(AttendanceTransfer::Outcome outcome)
{
    using O = AttendanceTransfer::Outcome;
    switch (outcome) {
    case O::Completed:
        return QStringLiteral("completed");
    case O::InvalidWorkUnits:
        return QStringLiteral("invalid-work-units");
    case O::NotConnected:
        return QStringLiteral("not-connected");
    case O::NoDevice:
        return QStringLiteral("no-device");
    case O::ReadRefused:
        return QStringLiteral("read-refused");
    case O::Stopped:
        return QStringLiteral("stopped");
    case O::Failed:
        return QStringLiteral("failed");
    case O::None:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

// The counts and the outcome of the pull that just ended, with the run of
// failures and the last success carried over from the file.
void AttendanceTransfer::recordStatus(PullMode mode, const QDateTime& started)
{
    const Result<PullStatus> previous = PullStatus::load(m_statusPath);
    PullStatus s;
    if (previous) {
        s.consecutiveFailures = previous->consecutiveFailures;
        s.lastSuccess = previous->lastSuccess;
    }
    s.started = started;
    s.ended = wallNow();
    s.mode = PullStatus::modeName(mode);
    s.pulled = m_tally.fetched;
    s.skippedOld = m_tally.skippedOld;
    s.future = m_tally.future;
    s.failed = m_tally.failed;
    s.unplaced = m_tally.unplaced;
    s.clockLimitSeconds = m_clockDriftLimit;
    for (const SourceOutcome& source : m_sourceOutcomes) {
        if (source.clockDrift)
            s.clocks.push_back(PullStatus::Clock{source.name, *source.clockDrift});
    }
    for (const auto& [terminal, merged] : m_mergedLogs)
        s.merged.push_back(merged);
    s.outcome = outcomeName(m_outcome);
    s.error = m_errorText;
    if (m_outcome == Outcome::Completed) {
        s.consecutiveFailures = 0;
        s.lastSuccess = s.ended;
    } else if (m_outcome != Outcome::Stopped) {
        ++s.consecutiveFailures;
    }
    const Result<void> saved = s.save(m_statusPath);
    m_statusError = saved ? QString() : saved.error().message;
}

void AttendanceTransfer::runPull(PullMode mode)
{
    m_stopRequested = false;
    m_errorText.clear();
    m_tally = {};
    m_sourceOutcomes.clear();
    m_outcome = Outcome::None;
    m_batch = {};
    m_unmerged.clear();
    m_ledgerReady = false;
    loadMergedLogs();

    // The list is spliced into every statement of the pull, so nothing is sent
    // unless it has one of the forms that cannot change a statement.
    const QString workUnits = m_host.workUnits();
    if (!SqlText::isValidWorkUnitList(workUnits)) {
        m_host.setMessage(PullRules::invalidWorkUnitsText(workUnits));
        m_outcome = Outcome::InvalidWorkUnits;
        return;
    }
    // The roster has reported its own failure; the pull goes on.
    if (const Result<void> roster = m_roster->PrepareDailyRoster(); !roster)
        m_errorText = roster.error().message;
    const std::vector<Source> sources = currentSources();
    const QDate today = m_clock.now().date();

    // Each terminal is read whole before anything is merged, so that the
    // records of all of them can be merged in time order. A terminal that
    // cannot be read does not keep the others' records back.
    std::vector<PulledPunch> records;
    bool anyRead = false;
    bool anyTried = false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SourceOutcome& report = m_sourceOutcomes.emplace_back();
        report.name = sources[i].name;
        if (!sources[i].connected || !sources[i].terminal) {
            report.outcome = m_outcome = Outcome::NotConnected;
            continue;
        }
        anyTried = true;
        report.outcome = readTerminal(sources[i], qint32(i), mode, today, records, report);
        if (report.outcome == Outcome::Completed)
            anyRead = true;
        else if (report.outcome != Outcome::NotConnected)
            m_outcome = report.outcome;
        if (report.outcome == Outcome::Failed)
            return;
    }
    if (!anyRead) {
        if (!anyTried)
            m_host.setBusy(false);
        return;
    }
    mergeRecords(sources, records, today, workUnits);
    noteMergedLogs(today);
}

// What earlier pulls merged of each terminal's log: the status file's word
// when it can be read (a pull of another process may have written it since),
// else what this object's own pulls noted.
void AttendanceTransfer::loadMergedLogs()
{
    if (m_statusPath.isEmpty())
        return;
    const Result<PullStatus> status = PullStatus::load(m_statusPath);
    if (!status)
        return;
    m_mergedLogs.clear();
    for (const PullStatus::Merged& merged : status->merged)
        m_mergedLogs[merged.terminal] = merged;
}

QDateTime AttendanceTransfer::yesterdayFrom(const QString& terminal, const QDate& today,
                                            const QDateTime& readAt) const
{
    const auto known = m_mergedLogs.find(terminal);
    if (known == m_mergedLogs.end())
        return {};
    return PullRules::yesterdayFrom(known->second.until, known->second.day, today, readAt);
}

// After a pull that merged every record it took, each terminal it read is
// merged as far as it was read.
void AttendanceTransfer::noteMergedLogs(const QDate& today)
{
    if (m_outcome != Outcome::Completed || m_tally.failed > 0 || !m_unmerged.empty())
        return;
    for (const SourceOutcome& source : m_sourceOutcomes) {
        if (source.outcome == Outcome::Completed && source.readUntil.isValid())
            m_mergedLogs[source.name] = PullStatus::Merged{source.name, source.readUntil, today};
    }
}

AttendanceTransfer::Outcome AttendanceTransfer::readTerminal(const Source& source, qint32 index,
                                                             PullMode mode, const QDate& today,
                                                             std::vector<PulledPunch>& records,
                                                             SourceOutcome& report)
{
    TermCtl& terminal = *source.terminal;
    const qint32 machine = source.machine;
    m_host.setBusy(true);
    if (!terminal.EnableDevice(machine, true)) {
        m_host.setMessage(kNoDevice);
        m_host.setBusy(false);
        report.error = kNoDevice;
        return Outcome::NoDevice;
    }
    // Against the PC's own clock, not the day the pull works for.
    const QDateTime pcNow = wallNow();
    report.clockDrift = TerminalClock::drift(terminal, machine, pcNow);
    // The terminal's clock now, from the earlier of the PC's clock and the
    // pull's own (one that works for another day): every record stamped
    // before it is in the log read below.
    const QDateTime readAt =
        report.clockDrift ? std::min(pcNow, m_clock.now()).addSecs(*report.clockDrift) : QDateTime();
    const QDateTime yesterdayFrom =
        mode == PullMode::Today ? this->yesterdayFrom(source.name, today, readAt) : QDateTime();
    // The count is asked after the log is loaded, so it holds at least the
    // loaded records: the newest loaded record is always reached.
    qint32 logSize = 0;
    if (!terminal.ReadAllGLogData(machine) || !terminal.GetDeviceStatus(machine, kGeneralLogCount, logSize))
        return showRefusal(source, report);

    m_host.setMessage(PullRules::kGetting);
    m_host.processEvents();
    skipOldRecords(source, logSize);
    // Compared by its fields: a date and time per record would cost more
    // than the rest of the walk.
    std::optional<PulledPunch> newest;
    for (qint32 i = 1; i <= PullRules::kMaxRecords; ++i) {
        PulledPunch p;
        qint32 photoNo = 0, eMachineNo = 0;
        if (!terminal.GetAllGLogData(machine, photoNo, p.enrollNo, eMachineNo, p.verifyMode, p.year, p.month,
                                     p.day, p.hour, p.minute, p.second))
            break;
        ++m_tally.fetched;
        ++report.fetched;
        const bool realTime =
            QDate::isValid(p.year, p.month, p.day) && QTime::isValid(p.hour, p.minute, p.second);
        if (realTime && (!newest || newest->before(p)))
            newest = p;
        const bool progress = i % PullRules::kProgressEvery == 0;
        if (progress) {
            m_host.setMessage(PullRules::progressText(i, p.enrollNo));
            m_host.processEvents();
        }
        if (PullRules::isAfter(today, p.year, p.month, p.day)) {
            ++m_tally.future;
        } else if (!PullRules::passesDateFilter(mode, today, p.year, p.month, p.day)) {
            continue; // not this pull's: neither kept nor merged
        } else if (yesterdayFrom.isValid()) {
            const QDateTime time = p.time();
            if (time.isValid() && time.date() < today && time < yesterdayFrom)
                continue; // yesterday's, merged by an earlier pull
        }
        p.source = index;
        records.push_back(p);
    }
    if (newest)
        report.readUntil = PullRules::mergedUntil(readAt, newest->time(), today);
    return Outcome::Completed;
}

AttendanceTransfer::Outcome AttendanceTransfer::showRefusal(const Source& source, SourceOutcome& report)
{
    qint32 code = 0;
    if (!source.terminal->GetLastError(code)) {
        failPull(Error{code, QStringLiteral("GetLastError failed after reading the general log")});
        report.error = m_errorText;
        return Outcome::Failed;
    }
    const QString name = ErrorName(code);
    report.error = name.isEmpty() ? QString::number(code) : name;
    m_host.setMessage(report.error);
    m_host.setBusy(false);
    return Outcome::ReadRefused;
}

// A log longer than one pull takes is taken from its end: today's and this
// month's punches are the newest records and must always be reached.
void AttendanceTransfer::skipOldRecords(const Source& source, qint32 logSize)
{
    const qint32 toSkip = logSize - PullRules::kMaxRecords;
    for (qint32 n = 0; n < toSkip; ++n) {
        qint32 photoNo = 0, enrollNo = 0, eMachineNo = 0, verifyMode = 0, year = 0, month = 0, day = 0,
               hour = 0, minute = 0, second = 0;
        if (!source.terminal->GetAllGLogData(source.machine, photoNo, enrollNo, eMachineNo, verifyMode, year,
                                             month, day, hour, minute, second))
            break;
        ++m_tally.skippedOld;
    }
}

// The pull's records in time order (a terminal's own order where times are
// equal), each kept, then merged; then the days of employees whose punches
// arrived late are derived again.
void AttendanceTransfer::mergeRecords(const std::vector<Source>& sources, std::vector<PulledPunch>& records,
                                      const QDate& today, const QString& workUnits)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const PulledPunch& a, const PulledPunch& b) { return a.before(b); });

    // A punch goes to its employee's day only when exactly one active
    // employee of the units holds its number. Two holders: the merge could
    // not tell whose day it is, so it is left out; none: the merge finds no
    // employee (as it always has). Both are counted for the operator.
    std::set<qint32> numbers;
    for (const PulledPunch& p : records) {
        if (!PullRules::isAfter(today, p.year, p.month, p.day))
            numbers.insert(p.enrollNo);
    }
    Result<std::map<qint32, int>> held = ActiveEmployees::holders(m_db, workUnits, numbers);
    if (!held) {
        if (PullRules::isConnectionLoss(held.error())) {
            failPull(held.error());
            return;
        }
        m_errorText = held.error().message;
    }
    const auto holdersOf = [&held](qint32 enrollNo) {
        if (!held)
            return 1; // unknown: merged as it always was
        const auto found = held->find(enrollNo);
        return found == held->end() ? 0 : found->second;
    };

    // Without its ledger the pull still merges in time order; it only cannot
    // put late punches in their place until the ledger works again.
    std::vector<PunchLedger::Source> places;
    for (const Source& source : sources)
        places.push_back(PunchLedger::Source{source.name, source.location});
    Result<PunchLedger::PullPlan> planned = m_ledger->recordPull(records, places, workUnits, today);
    if (!planned && PullRules::isConnectionLoss(planned.error())) {
        failPull(planned.error());
        return;
    }
    const bool ledgerReady = planned.ok();
    m_ledgerReady = ledgerReady;
    PunchLedger::PullPlan plan;
    if (ledgerReady)
        plan = std::move(planned).value();
    else
        m_errorText = QStringLiteral("Punch ledger: ") + planned.error().message;
    const std::map<QString, QDate>& waiting = plan.waiting;

    qint32 i = 0;
    for (const PulledPunch& p : records) {
        const bool skipped = ledgerReady && plan.skip[std::size_t(i)];
        ++i;
        const QString enrollNo = QString::number(p.enrollNo);
        const auto rederived = waiting.find(enrollNo);
        const bool replayedLater = rederived != waiting.end() && p.time().date() >= rederived->second;
        const bool future = PullRules::isAfter(today, p.year, p.month, p.day);
        const int holders = future ? 1 : holdersOf(p.enrollNo);
        if (holders != 1)
            ++m_tally.unplaced;
        if (!future && holders <= 1 && !replayedLater && !skipped) {
            if (!mergeInBatch(MergeCall{enrollNo, QString::number(p.verifyMode), p.year, p.month, p.day,
                                        p.hour, p.minute, workUnits, sources[std::size_t(p.source)].location},
                              p)) {
                // The status line keeps the merge's report of where the
                // connection was lost; the next pull merges the log again.
                endOnLostConnection();
                return;
            }
        }
        // Events run between batches, never inside one.
        if (i % PullRules::kProgressEvery == 0) {
            if (!commitBatch())
                return;
            m_host.processEvents();
        }
        if (m_stopRequested) {
            if (!commitBatch())
                return;
            m_host.setMessage(QStringLiteral("Proses Transfer dihentikan (") + QString::number(i) +
                              QStringLiteral(" data ditarik)"));
            m_host.setBusy(false);
            m_outcome = Outcome::Stopped;
            return;
        }
    }
    // The ledger notes the punches merged only once they are committed; a
    // batch given up after its retries stays to be merged by the next pull.
    if (!commitBatch())
        return;
    if (ledgerReady) {
        Result<void> noted = m_ledger->leaveUnmerged(m_unmerged, places);
        if (noted)
            noted = m_ledger->markMerged(workUnits);
        // Another gateway's punches merged meanwhile may have left more to
        // derive again.
        if (noted) {
            Result<std::map<QString, QDate>> now = m_ledger->pending(workUnits);
            if (now)
                plan.waiting = std::move(now).value();
            else
                noted = now.error();
        }
        if (!noted) {
            if (PullRules::isConnectionLoss(noted.error())) {
                failPull(noted.error());
                return;
            }
            m_errorText = QStringLiteral("Punch ledger: ") + noted.error().message;
        }
        for (const auto& [enrollNo, from] : waiting) {
            if (!rederive(enrollNo, from, workUnits))
                return;
            if (m_stopRequested) {
                m_host.setBusy(false);
                m_outcome = Outcome::Stopped;
                return;
            }
        }
    }
    m_host.setMessage(PullRules::summaryText(m_tally) + clockWarnings());
    m_host.setBusy(false);
    m_outcome = Outcome::Completed;
}

// One employee's days from `from` on, derived again from the kept punches in
// one transaction: a pull that ends half way leaves the old days and the
// employee waiting. A transaction the server rolled back on a conflict is run
// again. False when the pull must end.
bool AttendanceTransfer::rederive(const QString& enrollNo, const QDate& from, const QString& workUnits)
{
    const qint32 failedBefore = m_tally.failed;
    for (qint32 retry = 1;; ++retry) {
        const Step step = rederiveOnce(enrollNo, from, workUnits);
        if (step != Step::Conflict)
            return step == Step::Next;
        m_ledger->rollback();
        m_tally.failed = failedBefore;
        if (retry > PullRules::kConflictRetries) {
            ++m_tally.failed;
            m_errorText = m_lastConflict.message;
            return true;
        }
        ++m_tally.retries;
        PullRules::pauseBeforeRetry(retry);
    }
}

AttendanceTransfer::Step AttendanceTransfer::rederiveOnce(const QString& enrollNo, const QDate& from,
                                                          const QString& workUnits)
{
    const auto abandon = [&](const Error& failure) {
        if (PullRules::isConflict(failure)) {
            m_lastConflict = failure;
            return Step::Conflict;
        }
        m_ledger->rollback();
        if (PullRules::isConnectionLoss(failure)) {
            failPull(failure);
            return Step::Lost;
        }
        ++m_tally.failed;
        m_errorText = failure.message;
        return Step::Next;
    };
    if (const Result<void> begun = m_ledger->begin(); !begun)
        return abandon(begun.error());
    if (const Result<void> kept = m_ledger->keepDays(enrollNo, from, workUnits, false); !kept)
        return abandon(kept.error());
    const Result<qint64> reset = m_ledger->resetDays(enrollNo, from, workUnits);
    if (!reset)
        return abandon(reset.error());
    const Result<std::vector<PunchLedger::StoredPunch>> punches = m_ledger->punchesFrom(enrollNo, from);
    if (!punches)
        return abandon(punches.error());
    qint32 n = 0;
    for (const PunchLedger::StoredPunch& p : *punches) {
        const QDate day = p.time.date();
        const QTime time = p.time.time();
        const Step step = merge(MergeCall{enrollNo, p.verifyMode, day.year(), day.month(), day.day(),
                                          time.hour(), time.minute(), workUnits, p.location});
        if (step == Step::Conflict)
            return step;
        if (step == Step::Lost) {
            m_ledger->rollback();
            endOnLostConnection();
            return step;
        }
        if (++n % PullRules::kProgressEvery == 0)
            m_host.processEvents();
    }
    if (const Result<void> kept = m_ledger->keepDays(enrollNo, from, workUnits, true); !kept)
        return abandon(kept.error());
    if (const Result<void> done = m_ledger->done(enrollNo, from, workUnits); !done)
        return abandon(done.error());
    if (const Result<void> committed = m_ledger->commit(); !committed)
        return abandon(committed.error());
    ++m_tally.rederivedEmployees;
    m_tally.rederivedRows += *reset;
    return Step::Next;
}

// One accepted record. A failed record is counted and the pull goes on, but
// after a lost connection every further record would fail the same way. A
// conflict is no failure yet: the caller runs the transaction again.
AttendanceTransfer::Step AttendanceTransfer::merge(const MergeCall& call)
{
    const Result<void> merged =
        m_mergeFunction ? m_mergeFunction(call) : m_merge->MergeAttendanceRecord(call);
    if (merged)
        return Step::Next;
    if (PullRules::isConflict(merged.error())) {
        m_lastConflict = merged.error();
        return Step::Conflict;
    }
    ++m_tally.failed;
    m_errorText = merged.error().message;
    return PullRules::isConnectionLoss(merged.error()) ? Step::Lost : Step::Next;
}

qint32 AttendanceTransfer::dbRetries() const
{
    return m_roster->retries() + m_ledger->retries();
}

QDateTime AttendanceTransfer::wallNow() const
{
    return m_wallClock ? m_wallClock() : QDateTime::currentDateTime();
}

// A line for each terminal whose clock is off, each after a line break.
QString AttendanceTransfer::clockWarnings() const
{
    QString lines;
    const bool several = m_sourceOutcomes.size() > 1;
    for (const SourceOutcome& source : m_sourceOutcomes) {
        if (source.clockDrift && TerminalClock::isOff(*source.clockDrift, m_clockDriftLimit))
            lines +=
                QStringLiteral("\r\n") + TerminalClock::warningText(several ? source.name : QString(),
                                                                    *source.clockDrift, m_clockDriftLimit);
    }
    return lines;
}

void AttendanceTransfer::endOnLostConnection()
{
    m_outcome = Outcome::Failed;
    m_host.setTimerEnabled(true);
    m_host.setBusy(false);
}

void AttendanceTransfer::failPull(const Error& failure)
{
    m_outcome = Outcome::Failed;
    m_errorText = failure.message;
    m_host.setTimerEnabled(true);
    m_host.setBusy(false);
    if (m_errorText.isEmpty())
        return;
    m_host.setMessage(PullRules::isConnectionLoss(failure) ? PullRules::kConnectionLost : failure.message);
}
