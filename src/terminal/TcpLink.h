#pragma once

#include "Protocol.h"
#include "Result.h"

#include <QString>

#include <memory>

class QTcpSocket;

/// The command link to one terminal: one TCP connection, blocking request /
/// answer exchanges bounded by the connect, send and receive timeouts. Every
/// failure is an Error whose code is the terminal control's error code
/// (TermError); after a transport failure the link is closed, since the byte
/// stream can no longer be trusted.
class TcpLink
{
public:
    TcpLink();
    ~TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    /// Connects and runs the handshake. The answer's outputs (version, machine
    /// number, product name, device id) are returned; on failure the link is
    /// closed and the Error code is the control's error code, its message says
    /// what happened. `status` receives the terminal's handshake status (0 when
    /// the terminal was never reached).
    Result<TermProtocol::Values> open(const QString& address, qint32 port, qint32 machineNumber,
                                      qint32 password, const QString& deviceId, qint32& status);
    void close();
    bool isOpen() const;

    /// Sends one request and waits for its answer. The answer must echo the
    /// request and carry outputs of exactly the given types; anything else is
    /// an Error. A status other than 0 is an Error with the mapped code.
    Result<TermProtocol::Values> call(TermProtocol::Op op, const TermProtocol::Values& args,
                                      std::initializer_list<TermProtocol::Value::Type> outputShape);

    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    void setSendTimeout(int ms) { m_sendTimeoutMs = ms; }
    void setReceiveTimeout(int ms) { m_receiveTimeoutMs = ms; }

    /// The control's error code for a terminal status.
    static qint32 errorForStatus(qint32 status);

private:
    Result<TermProtocol::Response> exchange(TermProtocol::Op op, const TermProtocol::Values& args);
    Error transportFailure(qint32 code, const QString& message);

    std::unique_ptr<QTcpSocket> m_socket;
    TermProtocol::FrameReader m_reader;
    quint32 m_sequence = 0;
    int m_connectTimeoutMs = 5000;
    int m_sendTimeoutMs = 10000;
    int m_receiveTimeoutMs = 10000;
};
