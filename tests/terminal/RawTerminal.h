#pragma once

#include "Protocol.h"

#include <QByteArray>
#include <QThread>

#include <functional>

class RawTerminalWorker;

/// A scripted stand-in for a terminal that answers with whatever bytes the
/// script returns, well-formed or not: the fixture for hostile answers,
/// silence and dropped connections. It serves on 127.0.0.1 from a thread of its
/// own, since the control waits for an answer on the test's thread.
class RawTerminal
{
public:
    /// Called on the server thread for every request that decodes; returns the
    /// raw bytes to send (empty: say nothing) and may ask to close afterwards.
    using Script = std::function<QByteArray(const TermProtocol::Request& request, bool& close)>;

    explicit RawTerminal(Script script);
    ~RawTerminal();

    quint16 port() const { return m_port; }
    /// Requests received so far (all connections).
    int requestCount() const;

    /// A well-formed answer to the request.
    static QByteArray answer(const TermProtocol::Request& request, qint32 status,
                             const TermProtocol::Values& outputs = {});
    /// The handshake answer of a terminal with the given machine number.
    static QByteArray helloOk(const TermProtocol::Request& request, qint32 machineNumber = 1);

private:
    QThread m_thread;
    RawTerminalWorker* m_worker;
    quint16 m_port = 0;
};
