#include "Connection.h"

#include "TermError.h"
#include "TerminalServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace Emulator {

namespace {

/// Bytes of requests held in the socket while the link is backed up: one
/// whole frame and a little more.
constexpr qint64 kReadBuffer = TermProtocol::kMaxFrameSize + 64 * 1024;

} // namespace

Connection::Connection(QTcpSocket* socket, TerminalServer& server)
    : QObject(&server), m_socket(socket), m_server(server)
{
    m_socket->setParent(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A client that sends and never reads: what it sends waits in the
    // kernel once this much is held, instead of in the terminal's memory.
    m_socket->setReadBufferSize(kReadBuffer);
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::readFrames);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (!backedUp())
            readFrames();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, &Connection::finish);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &Connection::finish);
    m_quiet.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, &Connection::idleOrSilent);
    m_quiet.start(m_server.limits().handshakeMs);
}

Connection::~Connection() = default;

void Connection::abort()
{
    m_socket->abort();
    finish();
}

qint64 Connection::bufferedAnswerBytes() const
{
    return m_socket->bytesToWrite();
}

bool Connection::backedUp() const
{
    return m_socket->bytesToWrite() > m_server.limits().bufferedAnswerBytes;
}

void Connection::idleOrSilent()
{
    // Before the handshake: a link that never says who it is holds a place
    // another client needs. After it: a session nobody uses holds the
    // terminal (its client may be gone without a word).
    abort();
}

void Connection::readFrames()
{
    if (m_closing || backedUp())
        return;
    // Frames already held come first; the socket is read once they are answered.
    processNext();
    if (m_closing || m_waiting || backedUp())
        return;
    m_reader.append(m_socket->readAll());
    processNext();
}

void Connection::processNext()
{
    // Writing an answer may report written bytes at once; the requests
    // behind it wait for this loop instead of being answered from inside it.
    if (m_processing)
        return;
    m_processing = true;
    processFrames();
    m_processing = false;
}

void Connection::processFrames()
{
    while (!m_waiting && !m_closing && !backedUp()) {
        const auto payload = m_reader.next();
        if (m_reader.failed()) {
            abort(); // a bad length: the stream cannot be resynchronised
            return;
        }
        if (!payload)
            return;
        const auto request = TermProtocol::decodeRequest(*payload);
        if (!request) {
            Outcome refusal;
            refusal.response.status = TermProtocol::StatusMalformedRequest;
            refusal.closeAfterAnswer = true;
            sendAnswer(refusal);
            return;
        }
        const Outcome outcome = m_server.serve(m_session, *request);
        if (m_session.authenticated)
            m_quiet.start(int(std::min<qint64>(m_server.limits().idleMs, std::numeric_limits<int>::max())));
        if (outcome.dropWithoutAnswer) {
            abort();
            return;
        }
        const int delay = m_server.handler().faults().answerDelayMs;
        if (delay > 0) {
            m_waiting = true;
            QTimer::singleShot(delay, this, [this, outcome] {
                m_waiting = false;
                sendAnswer(outcome);
                readFrames();
            });
            return;
        }
        sendAnswer(outcome);
    }
}

namespace {

/// A large byte value (a chunk of records) is written after its frame's head
/// instead of being copied into the frame.
constexpr qsizetype kDirectBytes = 64 * 1024;

bool writeDirect(QTcpSocket& socket, const TermProtocol::Response& response)
{
    const auto& outputs = response.outputs;
    if (response.status != TermProtocol::StatusOk || outputs.size() != 1 ||
        outputs[0].type != TermProtocol::Value::Bytes || outputs[0].bytes.size() < kDirectBytes ||
        outputs[0].bytes.size() > TermProtocol::kMaxFrameSize)
        return false;
    const QByteArray& bytes = outputs[0].bytes;
    const auto head = TermProtocol::encodeBulkHead(response.sequence, response.op, quint32(bytes.size()));
    if (!head)
        return false;
    socket.write(*head);
    socket.write(bytes);
    return true;
}

} // namespace

void Connection::sendAnswer(const Outcome& outcome)
{
    if (m_closing)
        return;
    if (!writeDirect(*m_socket, outcome.response)) {
        auto frame = TermProtocol::encodeResponse(outcome.response);
        if (!frame) {
            TermProtocol::Response refusal = outcome.response;
            refusal.status = ERR_MEMORY;
            refusal.outputs.clear();
            frame = TermProtocol::encodeResponse(refusal);
        }
        m_socket->write(*frame);
    }
    // Hand the answer to the kernel now rather than on the next event loop pass:
    // the control waits for it.
    m_socket->flush();
    if (outcome.closeAfterAnswer) {
        m_closing = true;
        m_socket->disconnectFromHost();
    }
}

void Connection::finish()
{
    if (m_closing && m_socket->state() != QAbstractSocket::UnconnectedState)
        return; // disconnectFromHost() is still flushing the last answer
    m_closing = true;
    m_server.connectionClosed(this);
}

} // namespace Emulator
