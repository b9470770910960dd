#pragma once

#include "Protocol.h"
#include "TerminalHandler.h"

#include <QObject>

class QTcpSocket;

namespace Emulator {

class TerminalServer;

/// One command link: reads frames from its socket, has the server answer
/// them strictly one after the other (an answer delay holds the next request
/// back), and closes the link on a broken stream.
class Connection : public QObject
{
    Q_OBJECT
public:
    Connection(QTcpSocket* socket, TerminalServer& server);
    ~Connection() override;

    const Session& session() const { return m_session; }
    /// Closes the link at once, without a goodbye.
    void abort();

private:
    void readFrames();
    void processNext();
    void sendAnswer(const Outcome& outcome);
    void finish();

    QTcpSocket* m_socket;
    TerminalServer& m_server;
    TermProtocol::FrameReader m_reader;
    Session m_session;
    bool m_waiting = false; ///< an answer is being delayed
    bool m_closing = false;
};

} // namespace Emulator
