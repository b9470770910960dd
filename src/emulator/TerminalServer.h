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
};

} // namespace Emulator
