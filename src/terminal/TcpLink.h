#pragma once

#include "Protocol.h"
#include "Result.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>

class QDeadlineTimer;
class QHostAddress;
class QObject;
class QTcpSocket;

/// The command link to one terminal: one TCP connection, synchronous request /
/// answer exchanges bounded by the connect, send and receive timeouts. Every
/// failure is an Error whose code is the terminal control's error code
/// (TermError); after a transport failure the link is closed, since the byte
/// stream can no longer be trusted.
///
/// While a call waits on the application's thread, that thread's events keep
/// running (at least every kEventsEveryMs), so windows repaint and timers tick.
/// Whatever those events do, they cannot start a second call on the link: one
/// made while another waits fails with ERR_MULTIUSER and touches nothing, and
/// close() does nothing then. On any other thread a call simply blocks.
///
/// The link's sockets are children of its owner (the terminal control), so
/// that they follow it when it is moved to another thread for a piece of
/// work (TerminalLanes). Only interrupt() may be called from another thread
/// than the one the link is used on.
class TcpLink
{
public:
    /// `owner`: the object whose thread the sockets live on; none: the thread
    /// that opens the link.
    explicit TcpLink(QObject* owner = nullptr);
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
    /// Closes the link; does nothing while a call waits (see busy()).
    void close();
    bool isOpen() const;
    /// True while a call (open, call, post, collect, discardOutstanding) is
    /// under way, that is, while the events run during its waits.
    bool busy() const { return m_busy; }
    /// The error of a call made while another one waits.
    static Error busyError();

    /// The longest the thread's events wait while a call waits on the
    /// application's thread, and the longest a call on another thread waits
    /// before it looks for an interruption.
    static constexpr int kEventsEveryMs = 50;

    /// Sends one request and waits for its answer. The answer must echo the
    /// request and carry outputs of exactly the given types; anything else is
    /// an Error. A status other than 0 is an Error with the mapped code.
    Result<TermProtocol::Values> call(TermProtocol::Op op, const TermProtocol::Values& args,
                                      std::initializer_list<TermProtocol::Value::Type> outputShape);

    /// Where a bulk answer's bytes go: straight from the socket into `data`,
    /// after the `received` bytes already there, never past `capacity`.
    struct BytesSink
    {
        char* data = nullptr;
        qsizetype capacity = 0;
        qsizetype received = 0;
    };

    /// Sends a request without waiting for its answer, so that several can be
    /// under way (pipelined). Answers come back in order through collect().
    Result<void> post(TermProtocol::Op op, const TermProtocol::Values& args);
    /// Waits for the answer to the oldest posted request. An answer whose only
    /// output is a byte value that fits the sink has its bytes put into the
    /// sink and no outputs; any other answer is returned whole. A status
    /// other than 0 is an Error with the mapped code.
    Result<TermProtocol::Values> collect(BytesSink& sink);
    /// Collects and drops the answers still due, so the next exchange starts in step.
    Result<void> discardOutstanding();

    /// Ends the call waiting now (also from the events run during its wait,
    /// or a signal's handler there) and every later one: each fails with
    /// ERR_READ_FAIL and the link closes. For a program that is stopping;
    /// also from another thread, whose call ends within kEventsEveryMs.
    void interrupt() { m_interrupted = true; }
    bool interrupted() const { return m_interrupted; }
    /// The latest time any answer may arrive, besides each answer's own
    /// receive timeout (a log read's overall limit); QDeadlineTimer::Forever: none.
    void setAnswerLimit(const QDeadlineTimer& limit);
    int receiveTimeout() const { return m_receiveTimeoutMs; }

    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    void setSendTimeout(int ms) { m_sendTimeoutMs = ms; }
    void setReceiveTimeout(int ms) { m_receiveTimeoutMs = ms; }

    /// The control's error code for a terminal status.
    static qint32 errorForStatus(qint32 status);

private:
    struct Posted
    {
        quint32 sequence;
        TermProtocol::Op op;
    };
    class CallScope;

    void closeLink();
    Result<void> connectSocket(const QHostAddress& host, const QString& address, qint32 port);
    Result<void> send(TermProtocol::Op op, const TermProtocol::Values& args);
    Result<void> discardAnswers();
    Result<TermProtocol::Response> exchange(TermProtocol::Op op, const TermProtocol::Values& args);
    /// Receives the answer to the oldest posted request; see collect().
    Result<TermProtocol::Response> receive(BytesSink* sink);
    /// Reads the rest of a bulk answer's bytes into the sink.
    Result<void> receiveBulk(BytesSink& sink, qsizetype length, const QDeadlineTimer& deadline);
    /// Waits for more bytes; an Error when the link is gone or the time is up.
    Result<void> waitForData(const QDeadlineTimer& deadline);
    /// Waits until the written bytes have left; false when the link is gone or the time is up.
    bool waitForSent(const QDeadlineTimer& deadline);
    /// How long one socket wait may block before the thread's events are due.
    int waitSlice(const QDeadlineTimer& deadline) const;
    /// Runs the thread's events when they have waited kEventsEveryMs (on the
    /// application's thread only).
    void runDueEvents();
    Error transportFailure(qint32 code, const QString& message);
    /// The error of a call on an interrupted link (which it closes).
    Error interruption();

    QObject* m_owner;
    std::unique_ptr<QTcpSocket> m_socket;
    TermProtocol::FrameReader m_reader;
    std::deque<Posted> m_outstanding;
    quint32 m_sequence = 0;
    int m_connectTimeoutMs = 5000;
    int m_sendTimeoutMs = 10000;
    int m_receiveTimeoutMs = 10000;
    bool m_busy = false;
    std::atomic<bool> m_interrupted = false;
    std::unique_ptr<QDeadlineTimer> m_answerLimit; ///< null: none
    bool m_runsEvents = false;                     ///< the call under way is on the application's thread
    QElapsedTimer m_sinceEvents;
};
