#include "AttendanceTransfer.h"

#include "ActiveEmployees.h"
#include "Clock.h"
#include "DailyRoster.h"
#include "DayDeriver.h"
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
      m_roster(std::make_unique<DailyRoster>(clock, db, host)), m_ledger(std::make_unique<PunchLedger>(db)),
      m_clockDriftLimit(TerminalClock::kDefaultLimitSeconds)
{}

AttendanceTransfer::~AttendanceTransfer() = default;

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
    const qint32 retriesBefore = m_roster->retries() + m_ledger->retries();
    runPull(mode);
    m_tally.retries += m_roster->retries() + m_ledger->retries() - retriesBefore;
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
    m_serialNotes.clear();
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

    // Each terminal is read whole before anything is merged. A terminal that
    // cannot be read does not keep the others' records back.
    std::vector<PulledPunch> records;
    bool anyRead = false;
    bool anyTried = false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SourceOutcome& report = m_sourceOutcomes.emplace_back();
        report.name = sources[i].name;
        report.key = sources[i].name;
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
    mergeRecords(sources, records, mode, today, workUnits);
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
    if (m_outcome != Outcome::Completed || m_tally.failed > 0)
        return;
    for (const SourceOutcome& source : m_sourceOutcomes) {
        if (source.outcome == Outcome::Completed && source.readUntil.isValid())
            m_mergedLogs[source.key] = PullStatus::Merged{source.key, source.readUntil, today};
    }
}

// The terminal's serial number, asked once per link; its name when it gives
// none (said once).
QString AttendanceTransfer::terminalKey(const Source& source)
{
    const quint64 link = source.terminal->linkGeneration();
    auto known = m_serials.find(source.terminal);
    if (known == m_serials.end() || known->second.first != link) {
        QString serial;
        if (!source.terminal->GetSerialNumber(source.machine, serial))
            serial.clear();
        known = m_serials.insert_or_assign(source.terminal, std::make_pair(link, serial.trimmed())).first;
    }
    if (!known->second.second.isEmpty())
        return known->second.second;
    if (m_withoutSerial.insert(source.name).second)
        m_serialNotes +=
            QStringLiteral("\r\nMesin %1 tidak memberi nomor seri: punch disimpan dengan nama itu")
                .arg(source.name);
    return source.name;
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
    report.key = terminalKey(source);
    // Against the PC's own clock, not the day the pull works for.
    const QDateTime pcNow = wallNow();
    report.clockDrift = TerminalClock::drift(terminal, machine, pcNow);
    // The terminal's clock now, from the earlier of the PC's clock and the
    // pull's own (one that works for another day): every record stamped
    // before it is in the log read below.
    const QDateTime readAt =
        report.clockDrift ? std::min(pcNow, m_clock.now()).addSecs(*report.clockDrift) : QDateTime();
    const QDateTime yesterdayFrom =
        mode == PullMode::Today ? this->yesterdayFrom(report.key, today, readAt) : QDateTime();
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
    std::vector<PulledPunch> beforeCut;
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
        if (i % PullRules::kProgressEvery == 0) {
            m_host.setMessage(PullRules::progressText(i, p.enrollNo));
            m_host.processEvents();
        }
        p.source = index;
        if (PullRules::isAfter(today, p.year, p.month, p.day)) {
            ++m_tally.future;
        } else if (!PullRules::passesDateFilter(mode, today, p.year, p.month, p.day)) {
            continue; // not this pull's: neither kept nor merged
        } else if (yesterdayFrom.isValid() && realTime) {
            const QDateTime time = p.time();
            if (time.date() < today && time < yesterdayFrom) {
                beforeCut.push_back(p);
                continue;
            }
        }
        records.push_back(p);
    }
    if (!beforeCut.empty())
        keepYesterdayBeforeCut(report.key, today, yesterdayFrom, beforeCut, records);
    if (newest)
        report.readUntil = PullRules::mergedUntil(readAt, newest->time(), today);
    return Outcome::Completed;
}

// Yesterday's records before the cut were merged by an earlier pull only if
// the ledger keeps as many of them as the log holds now: a record that
// reached the terminal after that pull (a clock corrected, a late sync) is
// taken with the rest of yesterday. The ledger takes repeats as repeats.
void AttendanceTransfer::keepYesterdayBeforeCut(const QString& key, const QDate& today, const QDateTime& cut,
                                                std::vector<PulledPunch>& beforeCut,
                                                std::vector<PulledPunch>& records)
{
    const QDateTime dayStart(today.addDays(-1), QTime(0, 0));
    const Result<qint64> kept =
        m_ledger->countKept(key, dayStart, std::min(cut, QDateTime(today, QTime(0, 0))));
    if (kept && *kept >= qint64(beforeCut.size()))
        return;
    records.insert(records.end(), beforeCut.begin(), beforeCut.end());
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

namespace {

// The first day whose rows a pull of `mode` rebuilds when they are gone
// though their punches are kept: the first day its date filter passes
// (invalid: every day).
QDate missingRowsFrom(PullMode mode, const QDate& today)
{
    switch (mode) {
    case PullMode::All:
        return {};
    case PullMode::ThisMonth:
        return today.day() <= 5 ? QDate(today.year(), today.month(), 1).addMonths(-1).addDays(24)
                                : QDate(today.year(), today.month(), 1);
    case PullMode::Today:
        break;
    }
    return today.addDays(-1);
}

} // namespace

// A punch goes to its employee's day only when exactly one active employee
// of the units holds its number; the others are counted for the operator.
void AttendanceTransfer::countUnplaced(const std::vector<PulledPunch>& records, const QDate& today,
                                       const QString& workUnits)
{
    std::set<qint32> numbers;
    for (const PulledPunch& p : records) {
        if (!PullRules::isAfter(today, p.year, p.month, p.day))
            numbers.insert(p.enrollNo);
    }
    const Result<std::map<qint32, int>> held = ActiveEmployees::holders(m_db, workUnits, numbers);
    if (!held) {
        if (PullRules::isConnectionLoss(held.error()))
            failPull(held.error());
        else
            m_errorText = held.error().message;
        return;
    }
    for (const PulledPunch& p : records) {
        if (PullRules::isAfter(today, p.year, p.month, p.day))
            continue;
        const auto found = held->find(p.enrollNo);
        if (found == held->end() || found->second != 1)
            ++m_tally.unplaced;
    }
}

// The pull's records kept, then the days of every employee whose kept
// punches changed derived from them.
void AttendanceTransfer::mergeRecords(const std::vector<Source>& sources, std::vector<PulledPunch>& records,
                                      PullMode mode, const QDate& today, const QString& workUnits)
{
    // In time order (a terminal's own order where times are equal), as they
    // are merged.
    std::stable_sort(records.begin(), records.end(),
                     [](const PulledPunch& a, const PulledPunch& b) { return a.before(b); });
    countUnplaced(records, today, workUnits);
    if (m_outcome == Outcome::Failed)
        return;
    const auto ledgerFailed = [this](const Error& failure) {
        failPull(PullRules::isConnectionLoss(failure)
                     ? failure
                     : Error{failure.code, QStringLiteral("Punch ledger: ") + failure.message});
    };
    std::vector<PunchLedger::Source> places;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const SourceOutcome& read = m_sourceOutcomes[i];
        places.push_back(PunchLedger::Source{read.key, sources[i].location});
        if (read.outcome == Outcome::Completed && read.key != read.name) {
            if (const Result<void> noted = m_ledger->noteTerminal(read.key, read.name); !noted) {
                ledgerFailed(noted.error());
                return;
            }
        }
    }
    const Result<std::vector<KeptPunch>> stored = m_ledger->store(records, places, workUnits, today);
    if (!stored) {
        ledgerFailed(stored.error());
        return;
    }
    if (m_observer) {
        for (const PulledPunch& p : records) {
            if (!PullRules::isAfter(today, p.year, p.month, p.day))
                m_observer(MergeCall{QString::number(p.enrollNo), QString::number(p.verifyMode), p.year,
                                     p.month, p.day, p.hour, p.minute, workUnits,
                                     sources[std::size_t(p.source)].location});
        }
    }
    Result<std::map<QString, QDate>> numbers =
        m_ledger->toDerive(workUnits, today, missingRowsFrom(mode, today));
    if (!numbers) {
        ledgerFailed(numbers.error());
        return;
    }
    DayDeriver::Fresh fresh;
    for (const KeptPunch& p : *stored) {
        fresh[p.enrollNo].push_back(p);
        auto [at, added] = numbers.value().emplace(p.enrollNo, p.day());
        if (!added && p.day() < at->second)
            at->second = p.day();
    }

    DayDeriver deriver(m_db, *m_ledger, m_batchNumbers);
    DayDeriver::Hooks hooks;
    hooks.beforeBatch = m_beforeBatch;
    hooks.betweenBatches = [this] {
        m_host.processEvents();
    };
    hooks.stopRequested = [this] {
        return m_stopRequested;
    };
    hooks.batchFailed = [this](std::size_t given, const Error& failure) {
        m_host.setMessage(QStringLiteral("Proses Transfer :") + failure.message + QLatin1Char(' ') +
                          QString::number(failure.code) + QStringLiteral(" (") + QString::number(given) +
                          QStringLiteral(" data gagal, akan dicoba lagi pada siklus berikutnya)"));
    };
    hooks.punchFailed = [this](const QString& enrollNo, const MergeRules::Applied& failed) {
        reportFailedPunch(enrollNo, failed);
    };
    const DayDeriver::Outcome derived = deriver.run(*numbers, workUnits, hooks, fresh);
    m_tally.failed += derived.failed;
    m_tally.derivedEmployees += derived.employees;
    m_tally.writtenRows += derived.rows;
    m_tally.retries += derived.retries;
    if (derived.lastError && m_errorText.isEmpty())
        m_errorText = derived.lastError->message;
    switch (derived.end) {
    case DayDeriver::Outcome::End::Lost:
        // The next pull derives the same days again.
        m_errorText = derived.lost.message + QStringLiteral("insert to database error");
        m_host.setMessage(PullRules::connectionLostInMergeText(derived.lostAt));
        endOnLostConnection();
        return;
    case DayDeriver::Outcome::End::Stopped:
        m_host.setMessage(QStringLiteral("Proses Transfer dihentikan (") + QString::number(m_tally.fetched) +
                          QStringLiteral(" data ditarik)"));
        m_host.setBusy(false);
        m_outcome = Outcome::Stopped;
        return;
    case DayDeriver::Outcome::End::Done:
        break;
    }
    m_host.setMessage(PullRules::summaryText(m_tally) + clockWarnings() + m_serialNotes);
    m_host.setBusy(false);
    m_outcome = Outcome::Completed;
}

// A punch that could not be merged: its failure in the status line, as the
// merge has always reported it; the pull goes on.
void AttendanceTransfer::reportFailedPunch(const QString& enrollNo, const MergeRules::Applied& failed)
{
    (void)enrollNo;
    m_host.setTimerEnabled(true);
    m_errorText = failed.failure->message + QStringLiteral("insert to database error");
    m_host.setMessage(PullRules::mergeFailureText(*failed.failure, failed.step + QStringLiteral("(id:") +
                                                                       failed.rowId + QLatin1Char(')')));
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
