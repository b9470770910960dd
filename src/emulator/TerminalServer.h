#pragma once

#include "Result.h"
#include "TerminalHandler.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <optional>

class Clock;
class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace Emulator {

class Connection;
class StateStore;

/// What the terminal allows one link, against clients that stall it.
struct SessionLimits
{
    /// A link that has not completed its handshake by then is closed.
    int handshakeMs = 10000;
    /// A session that sends no request for this long is closed (the control
    /// opens it again when it next needs it). The gateway keeps its link open
    /// between pulls, so ravelin-term takes no less than an hour.
    qint64 idleMs = 2 * 3600 * 1000;
    /// Answers a client has not taken yet, in bytes: beyond this the terminal
    /// reads no further requests from it until it takes them.
    qint64 bufferedAnswerBytes = 4 * 1024 * 1024;
};

/// The terminal on the network: accepts command links on a TCP port, hands
/// their requests to the handler, writes what changed to the store before it
/// answers, and sends live events as UDP datagrams. Runs on the event loop of
/// the thread it lives in.
class TerminalServer : public QObject
{
    Q_OBJECT
public:
    /// `store` may be null: the state then lives in memory only.
    TerminalServer(TerminalState& state, StateStore* store, const Clock& clock, QObject* parent = nullptr);
    ~TerminalServer() override;

    Result<void> listen(const QHostAddress& address, quint16 port);
    quint16 serverPort() const;
    QHostAddress serverAddress() const;
    /// Where live events go; a null address sends none.
    void setEventTarget(const QHostAddress& address, quint16 port);

    /// A verification at the terminal now: logged, stored, and sent as a
    /// "Time Log" event. A verify mode < 0 chooses the usual one.
    Result<GLogRecord> punch(qint32 enrollNo, std::optional<qint32> verifyMode = std::nullopt);
    /// Sends one event XML text to the event target (if any).
    void sendEvent(const QString& xml);

    TerminalHandler& handler() { return m_handler; }
    /// Writes the whole state as a new snapshot (also done when the server ends).
    Result<void> saveNow();
    /// Closes every link at once, as a terminal that loses its network does.
    void dropConnections();
    int connectionCount() const { return int(m_connections.size()); }
    void setLimits(const SessionLimits& limits) { m_limits = limits; }
    const SessionLimits& limits() const { return m_limits; }
    /// Answer bytes written to the links and not yet taken by their clients.
    qint64 bufferedAnswerBytes() const;

Q_SIGNALS:
    /// A request was answered (for logs and tests).
    void answered(quint16 op, qint32 status);

private:
    friend class Connection;
    void acceptConnections();
    /// Applies one request: handler, store, answer. Called by a Connection.
    Outcome serve(Session& session, const TermProtocol::Request& request);
    void connectionClosed(Connection* connection);

    TerminalState& m_state;
    StateStore* m_store;
    TerminalHandler m_handler;
    QTcpServer* m_server;
    QUdpSocket* m_events;
    QHostAddress m_eventAddress;
    quint16 m_eventPort = 0;
    QList<Connection*> m_connections;
    SessionLimits m_limits;
};

} // namespace Emulator
