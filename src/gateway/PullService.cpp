#include "PullService.h"

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "ConnectionStatus.h"
#include "PullScheduler.h"
#include "PullStatus.h"
#include "TermCtl.h"
#include "TerminalConversation.h"
#include "TerminalLanes.h"
#include "TransferParts.h"

#include <QCoreApplication>
#include <QScopedValueRollback>

#include <algorithm>
#include <numeric>

namespace {

const QString kSuccess = QStringLiteral("Sukses");
const QString kFailure = QStringLiteral("Gagal");
const QString kLost = QStringLiteral("Terputus");
/// The longest a terminal that keeps failing waits between tries: the pull
/// period.
constexpr qint64 kLongestWaitMinutes = 15;

} // namespace

LineHost::LineHost(GatewayValues values, Fungsi& db, LineSink out)
    : m_values(std::move(values)), m_db(db), m_out(std::move(out))
{}

void LineHost::setMessage(const QString& text)
{
    if (!text.isEmpty())
        m_out(text);
}

void LineHost::processEvents()
{
    QCoreApplication::processEvents();
}

void LineHost::ConnectDatabase()
{
    const bool opened = m_db.DbOpen(Fungsi::BuildConnectionString(m_values.db));
    m_databaseFailure.clear();
    if (!opened) {
        m_databaseFailure = m_db.lastError().message.isEmpty()
                                ? QStringLiteral("the database cannot be opened")
                                : m_db.lastError().message;
    }
    m_out(ConnectionStatus::databaseText(opened));
}

PullService::PullService(LineHost& host, TransferParts& parts)
    : m_host(host), m_parts(parts), m_several(!host.values().terminals.empty())
{
    const GatewayValues& values = host.values();
    parts.transfer().setParallelReads(values.parallelReads);
    if (!m_several) {
        m_links.push_back(Link{TerminalValues{host.terminalName(), values.terminalHost, values.terminalPort,
                                              values.terminalPassword, values.machine, values.location},
                               &parts.termCtl(), false, 0, QDateTime()});
        return;
    }
    Q_ASSERT(parts.terminalCount() >= values.terminals.size());
    for (std::size_t i = 0; i < values.terminals.size(); ++i)
        m_links.push_back(Link{values.terminals[i], &parts.termCtl(i), false, 0, QDateTime()});
    setConnected(m_links.front(), false);
}

qint64 PullService::retryWaitMinutes(qint32 failures)
{
    if (failures <= 0)
        return 0;
    return std::min<qint64>(kLongestWaitMinutes, qint64(1) << std::min(failures - 1, 4));
}

int PullService::linkLanes() const
{
    return m_host.values().parallelReads <= 1 ? 1 : kMostLinksAtOnce;
}

bool PullService::openLink(const Link& link)
{
    QString address = link.values.host;
    qint32 machine = link.values.machine;
    return link.control->OpenTcpConnection(machine, address, link.values.port, link.values.password);
}

void PullService::openLinks(const std::vector<std::size_t>& which, bool inConversation,
                            const AttendanceTransfer::ReadAhead& readAhead,
                            const std::function<void(Link&, Opened)>& opened)
{
    std::vector<TermCtl*> controls(m_links.size(), nullptr);
    for (const std::size_t i : which)
        controls[i] = m_links[i].control;
    // Each piece of work reads its own link's values and writes its own
    // slot; everything else happens in the order of the links, here.
    std::vector<Opened> results(m_links.size(), Opened::No);
    TerminalLanes lanes(linkLanes());
    lanes.run(
        controls,
        [&](std::size_t i) {
            const Link& link = m_links[i];
            if (!inConversation) {
                results[i] = openLink(link) ? Opened::Yes : Opened::No;
                if (results[i] == Opened::Yes && readAhead) {
                    AttendanceTransfer::Source source = sourceOf(link);
                    source.connected = true;
                    readAhead(i, source);
                }
                return;
            }
            // The conversation keeps the next tick out while the connect
            // waits; its start already opens again a link that was open
            // before, so a second try is made only for a link that never was.
            TermCtl& terminal = *link.control;
            const TerminalConversation conversation(terminal.conversation());
            if (!conversation)
                results[i] = Opened::Busy;
            else if (terminal.isConnected() || (!terminal.linkDropped() && openLink(link)))
                results[i] = Opened::Yes;
        },
        [&](std::size_t i) {
            if (controls[i])
                opened(m_links[i], results[i]);
            return true;
        });
}

QString PullService::linkLine(const Link& link, const QString& state) const
{
    const QString who = m_several ? QLatin1Char(' ') + link.values.name : QString();
    return QStringLiteral("Koneksi FingerPrint") + who + QStringLiteral(" : ") + state;
}

void PullService::setConnected(Link& link, bool connected)
{
    link.connected = connected;
    const bool any = std::any_of(m_links.begin(), m_links.end(), [](const Link& l) { return l.connected; });
    m_host.setConnected(any);
    if (!m_several)
        return; // the transfer reads the host's one terminal
    m_parts.transfer().setSources(terminals());
}

AttendanceTransfer::Source PullService::sourceOf(const Link& link)
{
    return AttendanceTransfer::Source{link.values.name, link.control, link.values.machine,
                                      link.values.location, link.connected};
}

std::vector<AttendanceTransfer::Source> PullService::terminals() const
{
    std::vector<AttendanceTransfer::Source> sources;
    for (const Link& l : m_links)
        sources.push_back(sourceOf(l));
    return sources;
}

bool PullService::connectTerminal(const AttendanceTransfer::ReadAhead& readAhead)
{
    std::vector<std::size_t> every(m_links.size());
    std::iota(every.begin(), every.end(), std::size_t(0));
    const QDateTime now = m_parts.clock().now();
    bool all = true;
    bool retrying = false;
    // Links opened one after another are read by the pull, as they always were.
    const bool ahead = m_several && linkLanes() > 1;
    const AttendanceTransfer::ReadAhead none;
    openLinks(every, false, ahead ? readAhead : none, [&](Link& link, Opened opened) {
        const bool connected = opened == Opened::Yes;
        setConnected(link, connected);
        m_host.writeLine(linkLine(link, connected ? kSuccess : kFailure));
        if (connected)
            link.failures = 0;
        else
            retrying = noteFailure(link, now) || retrying;
        all = all && connected;
    });
    if (retrying)
        recordRetrying();
    return all;
}

void PullService::closeTerminal()
{
    for (Link& link : m_links) {
        if (link.connected)
            link.control->CloseConnection();
        setConnected(link, false);
    }
}

void PullService::tick()
{
    // A tick that comes while a call waits for a terminal (its events run)
    // does nothing; so does one that comes while this tick opens links.
    if (!m_host.timerEnabled() || m_parts.transfer().isPulling() || m_ticking)
        return;
    if (std::any_of(m_links.begin(), m_links.end(),
                    [](const Link& l) { return l.control->conversation().busy(); }))
        return;
    const QScopedValueRollback<bool> ticking(m_ticking, true);
    keepTerminalLinks();
    PullScheduler& scheduler = m_parts.scheduler();
    const QDateTime lastPull = scheduler.gLastPullTime();
    scheduler.onTimerTick();
    if (scheduler.gLastPullTime() == lastPull)
        return;
    // The scheduler opens the database again before each pull; a pull that
    // ran without it is recorded as what it was for monitoring.
    if (!m_host.databaseFailure().isEmpty())
        (void)PullStatus::markUnreachable(PullStatus::defaultPath(), m_host.databaseFailure());
    // The pull wrote the status file afresh.
    if (std::any_of(m_links.begin(), m_links.end(), [](const Link& l) { return l.failures > 1; }))
        recordRetrying();
    if (m_several) {
        for (const QString& line : terminalLines())
            m_host.writeLine(line);
    }
}

void PullService::keepTerminalLinks()
{
    // A terminal that rebooted, or a network that blinked, leaves the link
    // closed while the service still counted it as open.
    const QDateTime now = m_parts.clock().now();
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < m_links.size(); ++i) {
        Link& link = m_links[i];
        if (link.connected && !link.control->isConnected()) {
            setConnected(link, false);
            m_host.writeLine(linkLine(link, kLost));
        }
        if (!link.connected && retryDue(link, now))
            due.push_back(i);
    }
    // Unlike the window, the service keeps trying instead of leaving the
    // scheduler off; only a change of state is printed, not every failed try.
    bool changed = false;
    openLinks(due, true, {}, [&](Link& link, Opened opened) {
        if (opened == Opened::Busy)
            return;
        if (opened == Opened::No) {
            changed = noteFailure(link, now) || changed;
            return;
        }
        changed = changed || link.failures > 1;
        link.failures = 0;
        setConnected(link, true);
        m_host.writeLine(linkLine(link, kSuccess));
    });
    if (changed)
        recordRetrying();
}

bool PullService::retryDue(const Link& link, const QDateTime& now) const
{
    // Counted in minute boundaries, as the scheduler counts its 15 minutes:
    // a tick that comes a little early still finds its minute passed.
    return link.failures == 0 ||
           PullScheduler::minutesBetween(link.lastTry, now) >= retryWaitMinutes(link.failures);
}

bool PullService::noteFailure(Link& link, const QDateTime& now)
{
    ++link.failures;
    link.lastTry = now;
    if (link.failures == 2) {
        const QString who = m_several ? QLatin1Char(' ') + link.values.name : QString();
        m_host.writeLine(QStringLiteral("Terminal") + who +
                         QStringLiteral(" tidak tersambung: dicoba lagi makin jarang, sampai tiap %1 menit")
                             .arg(kLongestWaitMinutes));
    }
    return link.failures > 1;
}

void PullService::recordRetrying() const
{
    std::vector<PullStatus::Retry> retrying;
    for (const Link& link : m_links) {
        if (link.failures < 2)
            continue;
        const qint64 wait = retryWaitMinutes(link.failures);
        retrying.push_back(
            PullStatus::Retry{link.values.name, link.failures, wait, link.lastTry.addSecs(wait * 60)});
    }
    // Monitoring misses a word; the service goes on.
    (void)PullStatus::recordRetrying(PullStatus::defaultPath(), retrying);
}

QStringList PullService::terminalLines() const
{
    using Outcome = AttendanceTransfer::Outcome;
    const std::vector<AttendanceTransfer::SourceOutcome>& outcomes = m_parts.transfer().lastSourceOutcomes();
    QStringList lines;
    for (std::size_t i = 0; i < m_links.size(); ++i) {
        // A pull that failed on one terminal ends before the next ones.
        QString what = QStringLiteral("tidak ditarik");
        if (i < outcomes.size()) {
            const AttendanceTransfer::SourceOutcome& o = outcomes[i];
            switch (o.outcome) {
            case Outcome::Completed:
                what = QString::number(o.fetched) + QStringLiteral(" data ditarik");
                break;
            case Outcome::NotConnected:
                what = QStringLiteral("tidak terhubung");
                break;
            case Outcome::NoDevice:
            case Outcome::ReadRefused:
                what = o.error;
                break;
            case Outcome::Failed:
                what = QStringLiteral("gagal (") + o.error + QLatin1Char(')');
                break;
            case Outcome::None:
            case Outcome::InvalidWorkUnits:
            case Outcome::Stopped:
                break;
            }
        }
        lines.append(QStringLiteral("Terminal ") + m_links[i].values.name + QStringLiteral(": ") + what);
    }
    return lines;
}

bool ServiceLines::isFailure(const QString& text)
{
    static const QStringList failurePrefixes{
        QStringLiteral("Koneksi DB Terputus"),
        QStringLiteral("Koneksi MySQL Terputus"),
        QStringLiteral("Proses Transfer :"),
        QStringLiteral("Prepare Data :"),
        QStringLiteral("Mengabaikan Entri"),
        QStringLiteral("No Device"),
        QStringLiteral("ERR_"),
        QStringLiteral("Punch ledger:"),
        QStringLiteral("Daftar SKPD"),
    };
    for (const QString& prefix : failurePrefixes) {
        if (text.startsWith(prefix))
            return true;
    }
    const QString firstLine = text.section(QStringLiteral("\r\n"), 0, 0);
    return firstLine.endsWith(QLatin1String(" : ") + kFailure) ||
           firstLine.endsWith(QLatin1String(" : ") + kLost) || firstLine.endsWith(QLatin1String(" gagal)")) ||
           (firstLine.startsWith(QLatin1String("Terminal ")) &&
            !firstLine.endsWith(QLatin1String(" data ditarik")));
}
