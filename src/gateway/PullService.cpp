#include "PullService.h"

#include "AttendanceTransfer.h"
#include "ConnectionStatus.h"
#include "PullScheduler.h"
#include "PullStatus.h"
#include "TermCtl.h"
#include "TerminalConversation.h"
#include "TransferParts.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

const QString kSuccess = QStringLiteral("Sukses");
const QString kFailure = QStringLiteral("Gagal");
const QString kLost = QStringLiteral("Terputus");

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
    if (!m_several) {
        m_links.push_back(Link{TerminalValues{host.terminalName(), values.terminalHost, values.terminalPort,
                                              values.terminalPassword, values.machine, values.location},
                               &parts.termCtl(), false});
        return;
    }
    Q_ASSERT(parts.terminalCount() >= values.terminals.size());
    for (std::size_t i = 0; i < values.terminals.size(); ++i)
        m_links.push_back(Link{values.terminals[i], &parts.termCtl(i), false});
    setConnected(m_links.front(), false);
}

bool PullService::openLink(Link& link)
{
    QString address = link.values.host;
    qint32 machine = link.values.machine;
    return link.control->OpenTcpConnection(machine, address, link.values.port, link.values.password);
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

std::vector<AttendanceTransfer::Source> PullService::terminals() const
{
    std::vector<AttendanceTransfer::Source> sources;
    for (const Link& l : m_links)
        sources.push_back(AttendanceTransfer::Source{l.values.name, l.control, l.values.machine,
                                                     l.values.location, l.connected});
    return sources;
}

bool PullService::connectTerminal()
{
    bool all = true;
    for (Link& link : m_links) {
        const bool connected = openLink(link);
        setConnected(link, connected);
        m_host.writeLine(linkLine(link, connected ? kSuccess : kFailure));
        all = all && connected;
    }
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
    // does nothing.
    if (!m_host.timerEnabled() || m_parts.transfer().isPulling())
        return;
    if (std::any_of(m_links.begin(), m_links.end(),
                    [](const Link& l) { return l.control->conversation().busy(); }))
        return;
    for (Link& link : m_links)
        keepTerminalLink(link);
    PullScheduler& scheduler = m_parts.scheduler();
    const QDateTime lastPull = scheduler.gLastPullTime();
    scheduler.onTimerTick();
    if (scheduler.gLastPullTime() == lastPull)
        return;
    // The scheduler opens the database again before each pull; a pull that
    // ran without it is recorded as what it was for monitoring.
    if (!m_host.databaseFailure().isEmpty())
        (void)PullStatus::markUnreachable(PullStatus::defaultPath(), m_host.databaseFailure());
    if (m_several) {
        for (const QString& line : terminalLines())
            m_host.writeLine(line);
    }
}

void PullService::keepTerminalLink(Link& link)
{
    // A terminal that rebooted, or a network that blinked, leaves the link
    // closed while the service still counted it as open.
    TermCtl& terminal = *link.control;
    if (link.connected && !terminal.isConnected()) {
        setConnected(link, false);
        m_host.writeLine(linkLine(link, kLost));
    }
    if (link.connected)
        return;
    // Unlike the window, the service keeps trying instead of leaving the
    // scheduler off; only a change of state is printed, not every failed try.
    // The conversation keeps the next tick out while the connect waits; its
    // start already opens again a link that was open before, so a second try
    // is made only for a link that never was.
    const TerminalConversation conversation(terminal.conversation());
    if (!conversation)
        return;
    if (terminal.isConnected() || (!terminal.linkDropped() && openLink(link))) {
        setConnected(link, true);
        m_host.writeLine(linkLine(link, kSuccess));
    }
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
