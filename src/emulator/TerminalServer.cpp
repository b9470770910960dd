/*
 * Connects the handler to the network and the disk. Each accepted socket gets a Connection, whose
 * requests go through serve(): the handler applies them, the store records the changes, and only
 * then does the outcome go back to be answered. A punch takes the same path from the terminal's
 * side and ends in a UDP event. Closed links come back through connectionClosed(), which frees the
 * terminal for the next session.
 */
#include "TerminalServer.h"

#include "Connection.h"
#include "EventXml.h"
#include "StateStore.h"
#include "TermError.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <cstdio>

namespace Emulator {

namespace {

/// Links beyond this are closed at once; the terminal serves one session anyway.
constexpr int kMaxConnections = 16;

} // namespace

TerminalServer::TerminalServer(TerminalState& state, StateStore* store, const Clock& clock, QObject* parent)
    : QObject(parent), m_state(state), m_store(store), m_handler(state, clock),
      m_server(new QTcpServer(this)), m_events(new QUdpSocket(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TerminalServer::acceptConnections);
}

TerminalServer::~TerminalServer()
{
    // Links go first, while the handler and the connection list they report to still exist. Saving
    // afterwards captures the final state; a failure can only be printed here, as a destructor has
    // no caller to tell.
    dropConnections();
    if (m_store) {
        const auto saved = saveNow();
        if (!saved)
            std::fprintf(stderr, "ravelin-term: %s\n", qPrintable(saved.error().message));
    }
}

Result<void> TerminalServer::listen(const QHostAddress& address, quint16 port)
{
    if (!m_server->listen(address, port))
        return Error{0, QStringLiteral("cannot listen on %1 port %2: %3")
                            .arg(address.toString())
                            .arg(port)
                            .arg(m_server->errorString())};
    m_handler.setAddress(address.toString());
    return {};
}

quint16 TerminalServer::serverPort() const
{
    return m_server->serverPort();
}

QHostAddress TerminalServer::serverAddress() const
{
    return m_server->serverAddress();
}

void TerminalServer::setEventTarget(const QHostAddress& address, quint16 port)
{
    m_eventAddress = address;
    m_eventPort = port;
}

void TerminalServer::acceptConnections()
{
    // One signal may stand for several waiting links, so the queue is emptied in a loop.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= kMaxConnections) {
            socket->abort();
            // The server owns its pending sockets, so without this a refused one would stay in
            // memory until the server ends.
            socket->deleteLater();
            continue;
        }
        m_connections.append(new Connection(socket, *this));
    }
}

Outcome TerminalServer::serve(Session& session, const TermProtocol::Request& request)
{
    Outcome outcome = m_handler.handle(session, request);
    if (outcome.changes.any() && m_store) {
        // Stored before it is answered: an answered change survives a kill.
        const auto stored = m_store->record(m_state, outcome.changes);
        if (!stored) {
            std::fprintf(stderr, "ravelin-term: %s\n", qPrintable(stored.error().message));
            // A change that could not be stored must not be reported as done, so the answer turns
            // into a failure without outputs.
            outcome.response.status = ERR_NON_CARRYOUT;
            outcome.response.outputs.clear();
        }
    }
    Q_EMIT answered(request.op, outcome.response.status);
    return outcome;
}

void TerminalServer::connectionClosed(Connection* connection)
{
    // A connection reported a second time is no longer in the list and is ignored, which keeps it
    // from being released twice.
    if (!m_connections.removeOne(connection))
        return;
    m_handler.sessionClosed(connection->session());
    // Deletion waits for the event loop, since the call may come from within the connection
    // itself. The handler has let go of its session by then.
    connection->deleteLater();
}

qint64 TerminalServer::bufferedAnswerBytes() const
{
    qint64 bytes = 0;
    for (const Connection* connection : m_connections)
        bytes += connection->bufferedAnswerBytes();
    return bytes;
}

void TerminalServer::dropConnections()
{
    // Loops over a copy, because connectionClosed() takes entries out of m_connections and an
    // abort may lead there.
    const QList<Connection*> connections = m_connections;
    for (Connection* connection : connections)
        connection->abort();
}

Result<GLogRecord> TerminalServer::punch(qint32 enrollNo, std::optional<qint32> verifyMode)
{
    StateChanges changes;
    auto record = m_handler.punch(enrollNo, verifyMode, changes);
    if (!record)
        return record;
    if (m_store) {
        const auto stored = m_store->record(m_state, changes);
        if (!stored) {
            m_state.glog.removeLast(); // not kept, so not logged
            return stored.error();
        }
    }
    // Sent only once the record is stored, so listeners do not hear of a punch that was then taken
    // back.
    sendEvent(timeLogEvent(*record, m_state.settings));
    return record;
}

void TerminalServer::sendEvent(const QString& xml)
{
    if (m_eventAddress.isNull() || m_eventPort == 0)
        return;
    m_events->writeDatagram(xml.toUtf8(), m_eventAddress, m_eventPort);
}

Result<void> TerminalServer::saveNow()
{
    // Without a store there is nothing to write, and that counts as success.
    if (!m_store)
        return {};
    return m_store->compact(m_state);
}

} // namespace Emulator
