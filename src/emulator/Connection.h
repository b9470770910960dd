#pragma once

#include "Protocol.h"
#include "TerminalHandler.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace Emulator {

class TerminalServer;

/// One command link: reads frames from its socket, has the server answer
/// them strictly one after the other (an answer delay holds the next request
/// back), and closes the link on a broken stream. It holds back further
/// requests while the client leaves too many answers untaken, and closes a
/// link whose handshake does not come in time or whose session stays idle
/// (the server's SessionLimits).
class Connection : public QObject
{
    Q_OBJECT
public:
    Connection(QTcpSocket* socket, TerminalServer& server);
    ~Connection() override;

    const Session& session() const { return m_session; }
    /// Closes the link at once, without a goodbye.
    void abort();
    qint64 bufferedAnswerBytes() const;

private:
    void readFrames();
    void processNext();
    void processFrames();
    void sendAnswer(const Outcome& outcome);
    void finish();
    /// True while the answers not yet taken exceed the limit.
    bool backedUp() const;
    void idleOrSilent();

    QTcpSocket* m_socket;
    TerminalServer& m_server;
    TermProtocol::FrameReader m_reader;
    Session m_session;
    bool m_waiting = false; ///< an answer is being delayed
    bool m_closing = false;
    bool m_processing = false;
    QTimer m_quiet; ///< the handshake's time, then the session's idle time
};

} // namespace Emulator
