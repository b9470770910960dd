#include "PullService.h"

#include "AttendanceTransfer.h"
#include "ConnectionStatus.h"
#include "TermCtl.h"
#include "TerminalConversation.h"
#include "TransferParts.h"

#include <QCoreApplication>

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
    m_out(ConnectionStatus::databaseText(opened));
}

PullService::PullService(LineHost& host, TransferParts& parts) : m_host(host), m_parts(parts) {}

bool PullService::openLink()
{
    const GatewayValues& values = m_host.values();
    QString address = values.terminalHost;
    qint32 machine = values.machine;
    return m_parts.termCtl().OpenTcpConnection(machine, address, values.terminalPort,
                                               values.terminalPassword);
}

bool PullService::connectTerminal()
{
    const bool connected = openLink();
    m_host.setConnected(connected);
    m_host.writeLine(ConnectionStatus::fingerprintText(connected));
    return connected;
}

void PullService::closeTerminal()
{
    if (m_host.connected())
        m_parts.termCtl().CloseConnection();
    m_host.setConnected(false);
}

void PullService::tick()
{
    // A tick that comes while a call waits for the terminal (its events run)
    // does nothing.
    if (!m_host.timerEnabled() || m_parts.transfer().isPulling() || m_parts.termCtl().conversation().busy())
        return;
    keepTerminalLink();
    m_parts.scheduler().onTimerTick();
}

void PullService::keepTerminalLink()
{
    // A terminal that rebooted, or a network that blinked, leaves the link
    // closed while the service still counted it as open.
    if (m_host.connected() && !m_parts.termCtl().isConnected()) {
        m_host.setConnected(false);
        m_host.writeLine(QStringLiteral("Koneksi FingerPrint : Terputus"));
    }
    if (m_host.connected())
        return;
    // Unlike the window, the service keeps trying instead of leaving the
    // scheduler off; only a change of state is printed, not every failed try.
    // The conversation keeps the next tick out while the connect waits; its
    // start already opens again a link that was open before, so a second try
    // is made only for a link that never was.
    TermCtl& terminal = m_parts.termCtl();
    const TerminalConversation conversation(terminal.conversation());
    if (!conversation)
        return;
    if (terminal.isConnected() || (!terminal.linkDropped() && openLink())) {
        m_host.setConnected(true);
        m_host.writeLine(ConnectionStatus::fingerprintText(true));
    }
}
