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
#include "TerminalLanes.h"
#include "TerminalReader.h"
#include "TransferHost.h"

#include <QDate>
#include <QScopedValueRollback>

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

AttendanceTransfer::AttendanceTransfer(const Clock& clock, Fungsi& db, TermCtl& terminal, TransferHost& host)
    : m_clock(clock), m_db(db), m_terminal(terminal), m_host(host),
      m_roster(std::make_unique<DailyRoster>(clock, db, host)), m_ledger(std::make_unique<PunchLedger>(db)),
      m_clockDriftLimit(TerminalClock::kDefaultLimitSeconds), m_batchNumbers(DayDeriver::kBatchNumbers)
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
    // Reads made ahead belong to this pull only.
    const std::shared_ptr<Ahead> ahead = std::exchange(m_ahead, nullptr);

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
    if (!readTerminals(sources, mode, today, ahead.get(), records, anyRead, anyTried))
        return;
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

// The reads made ahead of a pull, each kept with the control and link it
// read over and the status texts it would have shown.
struct AttendanceTransfer::Ahead
{
    PullMode mode = PullMode::Today;
    QDate today;
    TerminalReader::Request base;
    Serials serials;
    /// At most parallelReads at once, on threads of their own: links are
    /// opened on many more.
    TerminalLanePool lanes;

    struct Taken
    {
        const TermCtl* terminal = nullptr;
        quint64 link = 0;
        KeptProgress progress;
        TerminalReader::Read read;
    };
    std::mutex mutex;
    std::map<std::size_t, Taken> reads;

    Ahead(PullMode m, const QDate& day, TerminalReader::Request request, Serials known, int reading)
        : mode(m), today(day), base(std::move(request)), serials(std::move(known)), lanes(reading)
    {}

    void read(std::size_t index, const Source& source)
    {
        TermCtl& terminal = *source.terminal;
        Taken taken;
        taken.terminal = &terminal;
        lanes.work(terminal, [&] {
            taken.link = terminal.linkGeneration();
            taken.read =
                TerminalReader::read(terminal, requestFor(base, source, index, serials), taken.progress);
        });
        const std::lock_guard lock(mutex);
        reads.insert_or_assign(index, std::move(taken));
    }

    /// The read made ahead for the source at `index`, when it read the same
    /// control over the link that is up now.
    std::optional<Taken> take(std::size_t index, const TermCtl& terminal)
    {
        const std::lock_guard lock(mutex);
        const auto found = reads.find(index);
        if (found == reads.end() || found->second.terminal != &terminal ||
            found->second.link != terminal.linkGeneration())
            return std::nullopt;
        Taken taken = std::move(found->second);
        reads.erase(found);
        return taken;
    }
};

AttendanceTransfer::ReadAhead AttendanceTransfer::readAhead(PullMode mode)
{
    loadMergedLogs();
    const QDate today = m_clock.now().date();
    m_ahead = std::make_shared<Ahead>(mode, today, baseRequest(mode, today), m_serials,
                                      std::max(1, m_parallelReads));
    return [ahead = m_ahead](std::size_t index, const Source& source) {
        ahead->read(index, source);
    };
}

TerminalReader::Request AttendanceTransfer::baseRequest(PullMode mode, const QDate& today) const
{
    TerminalReader::Request r;
    r.mode = mode;
    r.today = today;
    r.merged = m_mergedLogs;
    r.clock = &m_clock;
    r.wallNow = [wall = m_wallClock] {
        return wall ? wall() : QDateTime::currentDateTime();
    };
    return r;
}

TerminalReader::Request AttendanceTransfer::requestFor(TerminalReader::Request base, const Source& source,
                                                       std::size_t index, const Serials& serials)
{
    base.name = source.name;
    base.machine = source.machine;
    base.index = qint32(index);
    if (const auto known = serials.find(source.terminal);
        known != serials.end() && known->second.first == source.terminal->linkGeneration())
        base.knownSerial = known->second.second;
    return base;
}

// The terminals read side by side, at most m_parallelReads at a time, and
// what each gave taken in their order, as reading them one after another
// would take it: the same records in the same order, the same status texts.
// A terminal read ahead of the pull for it is not read again.
// False when the pull ended on its failure path.
bool AttendanceTransfer::readTerminals(const std::vector<Source>& sources, PullMode mode, const QDate& today,
                                       Ahead* ahead, std::vector<PulledPunch>& records, bool& anyRead,
                                       bool& anyTried)
{
    const std::size_t count = sources.size();
    if (ahead && (ahead->mode != mode || ahead->today != today || ahead->base.merged != m_mergedLogs))
        ahead = nullptr;
    const TerminalReader::Request base = baseRequest(mode, today);
    std::vector<TermCtl*> reachable(count, nullptr);
    std::vector<TermCtl*> toRead(count, nullptr);
    std::vector<TerminalReader::Request> requests(count);
    std::vector<TerminalReader::Read> reads(count);
    // The status texts of a read that is not shown as it comes: made ahead,
    // or on a lane of its own.
    std::vector<KeptProgress> kept(count);
    std::vector<char> replayed(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const Source& source = sources[i];
        if (!source.connected || !source.terminal)
            continue;
        reachable[i] = source.terminal;
        if (std::optional<Ahead::Taken> taken = ahead ? ahead->take(i, *source.terminal) : std::nullopt) {
            reads[i] = std::move(taken->read);
            kept[i] = std::move(taken->progress);
            replayed[i] = 1;
            continue;
        }
        toRead[i] = source.terminal;
        requests[i] = requestFor(base, source, i, m_serials);
    }

    TerminalLanes lanes(m_parallelReads);
    if (lanes.sideBySide(toRead)) {
        for (std::size_t i = 0; i < count; ++i)
            replayed[i] = replayed[i] || toRead[i];
    }
    HostProgress shown(m_host);
    bool failed = false;
    lanes.run(
        toRead,
        [&](std::size_t i) {
            ReadProgress& progress = replayed[i] ? static_cast<ReadProgress&>(kept[i]) : shown;
            reads[i] = TerminalReader::read(*toRead[i], requests[i], progress);
        },
        [&](std::size_t i) {
            SourceOutcome& report = m_sourceOutcomes.emplace_back();
            report.name = sources[i].name;
            report.key = sources[i].name;
            if (!reachable[i]) {
                report.outcome = m_outcome = Outcome::NotConnected;
                return true;
            }
            anyTried = true;
            if (replayed[i])
                kept[i].replay(shown);
            report.outcome = takeRead(sources[i], reads[i], today, records, report);
            reads[i] = {};
            if (report.outcome == Outcome::Completed)
                anyRead = true;
            else if (report.outcome != Outcome::NotConnected)
                m_outcome = report.outcome;
            failed = report.outcome == Outcome::Failed;
            return !failed;
        });
    return !failed;
}

// What the read of one terminal gave, into the pull: its counts, its key
// (its serial number, or its name when it gives none, said once), its clock
// and its records.
AttendanceTransfer::Outcome AttendanceTransfer::takeRead(const Source& source, TerminalReader::Read& read,
                                                         const QDate& today,
                                                         std::vector<PulledPunch>& records,
                                                         SourceOutcome& report)
{
    m_tally.fetched += read.fetched;
    m_tally.skippedOld += read.skippedOld;
    m_tally.future += read.future;
    report.fetched = read.fetched;
    if (read.outcome == Outcome::NoDevice) {
        report.error = read.error;
        return Outcome::NoDevice;
    }
    if (read.serialRead)
        m_serials.insert_or_assign(source.terminal, std::make_pair(read.link, *read.serialRead));
    report.key = read.key;
    if (read.withoutSerial && m_withoutSerial.insert(source.name).second)
        m_serialNotes +=
            QStringLiteral("\r\nMesin %1 tidak memberi nomor seri: punch disimpan dengan nama itu")
                .arg(source.name);
    report.clockDrift = read.clockDrift;
    if (read.outcome == Outcome::Failed) {
        failPull(Error{read.failedCode, read.error});
        report.error = m_errorText;
        return Outcome::Failed;
    }
    if (read.outcome == Outcome::ReadRefused) {
        report.error = read.error;
        return Outcome::ReadRefused;
    }
    records.insert(records.end(), read.records.begin(), read.records.end());
    read.records = {};
    if (!read.beforeCut.empty())
        keepYesterdayBeforeCut(report.key, today, read.yesterdayFrom, read.beforeCut, records);
    report.readUntil = read.readUntil;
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
