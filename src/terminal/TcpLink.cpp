#include "TcpLink.h"

#include "TermError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>

using namespace TermProtocol;

namespace {

QString opName(Op op)
{
    return QStringLiteral("operation %1").arg(static_cast<int>(op));
}

Error refusal(Op op, qint32 status)
{
    return Error{TcpLink::errorForStatus(status),
                 QStringLiteral("the terminal refused %1 (status %2)").arg(opName(op)).arg(status)};
}

bool connecting(const QAbstractSocket& socket)
{
    return socket.state() == QAbstractSocket::HostLookupState ||
           socket.state() == QAbstractSocket::ConnectingState;
}

} // namespace

/// Marks a call under way for its lifetime. A call made meanwhile (from the
/// events run during one of its waits) does not enter.
class TcpLink::CallScope
{
public:
    explicit CallScope(TcpLink& link) : m_link(link), m_entered(!link.m_busy)
    {
        if (!m_entered)
            return;
        m_link.m_busy = true;
        // Events run only where the windows live; the simulated terminal of
        // the tests serves from a thread of its own and is left alone.
        const QCoreApplication* application = QCoreApplication::instance();
        m_link.m_runsEvents = application != nullptr && QThread::currentThread() == application->thread();
        if (!m_link.m_sinceEvents.isValid())
            m_link.m_sinceEvents.start();
    }
    ~CallScope()
    {
        if (m_entered)
            m_link.m_busy = false;
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    explicit operator bool() const { return m_entered; }

private:
    TcpLink& m_link;
    bool m_entered;
};

TcpLink::TcpLink(QObject* owner) : m_owner(owner) {}

TcpLink::~TcpLink()
{
    closeLink();
}

Error TcpLink::busyError()
{
    return Error{ERR_MULTIUSER, QStringLiteral("the terminal is busy with another request")};
}

qint32 TcpLink::errorForStatus(qint32 status)
{
    if (status >= SUCCESS && status <= ERR_MULTIUSER)
        return status;
    switch (status) {
    case StatusPasswordRefused:
    case StatusWrongMachine:
    case StatusMalformedRequest:
    case StatusDeviceNotFound:
        return ERR_INVALID_PARAM;
    case StatusUnknownOperation:
        return ERR_NON_CARRYOUT;
    case StatusNotAuthenticated:
    case StatusBadVersion:
        return ERR_COMPORT_ERROR;
    case StatusBusy:
        return ERR_MULTIUSER;
    default:
        return ERR_READ_FAIL;
    }
}

bool TcpLink::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void TcpLink::close()
{
    // The waiting call still uses the socket; it ends by itself.
    if (m_busy)
        return;
    closeLink();
}

void TcpLink::closeLink()
{
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_reader = FrameReader();
    m_outstanding.clear();
}

void TcpLink::setAnswerLimit(const QDeadlineTimer& limit)
{
    if (limit.isForever())
        m_answerLimit.reset();
    else
        m_answerLimit = std::make_unique<QDeadlineTimer>(limit);
}

Error TcpLink::interruption()
{
    return transportFailure(ERR_READ_FAIL,
                            QStringLiteral("the link was interrupted: the program is stopping"));
}

Error TcpLink::transportFailure(qint32 code, const QString& message)
{
    closeLink();
    return Error{code, message};
}

Result<Values> TcpLink::open(const QString& address, qint32 port, qint32 machineNumber, qint32 password,
                             const QString& deviceId, qint32& status)
{
    const CallScope scope(*this);
    if (!scope)
        return busyError();
    if (m_interrupted)
        return interruption();
    closeLink();
    status = 0;
    const QHostAddress host(address.trimmed());
    if (host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol)
        return Error{ERR_COMPORT_ERROR, QStringLiteral("\"%1\" is not an IPv4 address").arg(address)};
    if (port < 1 || port > 65535)
        return Error{ERR_COMPORT_ERROR, QStringLiteral("port %1 is out of range").arg(port)};

    if (auto connected = connectSocket(host, address, port); !connected)
        return connected.error();
    m_sequence = 0;

    auto answer =
        exchange(Op::Hello, {Value::ofText(QString::fromLatin1(kMagic)), Value::ofInt(kVersion),
                             Value::ofInt(machineNumber), Value::ofInt(password), Value::ofText(deviceId)});
    if (!answer) {
        if (isOpen())
            closeLink();
        return answer.error();
    }
    status = answer->status;
    if (answer->status != StatusOk) {
        closeLink();
        return Error{errorForStatus(answer->status),
                     QStringLiteral("the terminal refused the connection (status %1)").arg(answer->status)};
    }
    if (!hasShape(answer->outputs, {Value::Int, Value::Int, Value::Text, Value::Text}) ||
        answer->outputs[0].number != kVersion)
        return transportFailure(ERR_READ_FAIL, QStringLiteral("the handshake answer does not fit"));
    return answer->outputs;
}

Result<void> TcpLink::connectSocket(const QHostAddress& host, const QString& address, qint32 port)
{
    m_socket = std::make_unique<QTcpSocket>(m_owner);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->connectToHost(host, static_cast<quint16>(port));
    if (!m_runsEvents) {
        m_socket->waitForConnected(m_connectTimeoutMs);
    } else {
        // waitForConnected() gives the attempt up when its time is over, so it
        // cannot wait in slices: the connect goes on in a local event loop,
        // which serves the thread's other events meanwhile. An application
        // asked to quit ends that loop early; the connect keeps its time.
        const QDeadlineTimer deadline(m_connectTimeoutMs);
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(m_socket.get(), &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
        while (connecting(*m_socket) && !deadline.hasExpired()) {
            limit.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            loop.exec();
        }
        m_sinceEvents.start();
    }
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        return {};
    const bool timedOut = connecting(*m_socket) || m_socket->error() == QAbstractSocket::SocketTimeoutError;
    const QString why =
        timedOut ? QStringLiteral("no answer within %1 ms").arg(m_connectTimeoutMs) : m_socket->errorString();
    return transportFailure(ERR_COMPORT_ERROR,
                            QStringLiteral("cannot connect to %1:%2: %3").arg(address).arg(port).arg(why));
}

Result<Values> TcpLink::call(Op op, const Values& args, std::initializer_list<Value::Type> outputShape)
{
    const CallScope scope(*this);
    if (!scope)
        return busyError();
    if (m_interrupted)
        return interruption();
    if (auto settled = discardAnswers(); !settled)
        return settled.error();
    auto answer = exchange(op, args);
    if (!answer)
        return answer.error();
    if (answer->status != StatusOk)
        return refusal(op, answer->status);
    if (!hasShape(answer->outputs, outputShape))
        return transportFailure(
            ERR_READ_FAIL,
            QStringLiteral("the answer to %1 does not have the expected outputs").arg(opName(op)));
    return std::move(answer.value().outputs);
}

Result<void> TcpLink::post(Op op, const Values& args)
{
    const CallScope scope(*this);
    if (!scope)
        return busyError();
    if (m_interrupted)
        return interruption();
    return send(op, args);
}

Result<void> TcpLink::send(Op op, const Values& args)
{
    if (!isOpen()) {
        closeLink();
        return Error{ERR_COMPORT_ERROR, QStringLiteral("no connection to the terminal")};
    }
    const Request request{++m_sequence, static_cast<quint16>(op), args};
    auto frame = encodeRequest(request);
    if (!frame)
        return Error{ERR_MEMORY, frame.error().message};

    // Write the whole frame within the send timeout.
    QDeadlineTimer sendDeadline(m_sendTimeoutMs);
    if (m_socket->write(frame.value()) != frame->size())
        return transportFailure(ERR_WRITE_FAIL,
                                QStringLiteral("cannot send: %1").arg(m_socket->errorString()));
    while (m_socket->bytesToWrite() > 0) {
        if (waitForSent(sendDeadline))
            continue;
        if (m_interrupted)
            return interruption();
        return transportFailure(
            ERR_WRITE_FAIL,
            m_socket->state() == QAbstractSocket::ConnectedState
                ? QStringLiteral("request not sent within %1 ms").arg(m_sendTimeoutMs)
                : QStringLiteral("connection lost while sending: %1").arg(m_socket->errorString()));
    }
    m_outstanding.push_back(Posted{request.sequence, op});
    return {};
}

Result<Values> TcpLink::collect(BytesSink& sink)
{
    const CallScope scope(*this);
    if (!scope)
        return busyError();
    if (m_interrupted)
        return interruption();
    if (m_outstanding.empty())
        return Error{ERR_NON_CARRYOUT, QStringLiteral("no request is waiting for an answer")};
    const Op op = m_outstanding.front().op;
    auto answer = receive(&sink);
    if (!answer)
        return answer.error();
    if (answer->status != StatusOk)
        return refusal(op, answer->status);
    Values& outputs = answer.value().outputs;
    // A byte value that arrived whole (it was already buffered) goes to the sink too.
    if (hasShape(outputs, {Value::Bytes}) && outputs[0].bytes.size() <= sink.capacity - sink.received) {
        std::memcpy(sink.data + sink.received, outputs[0].bytes.constData(),
                    static_cast<std::size_t>(outputs[0].bytes.size()));
        sink.received += outputs[0].bytes.size();
        outputs.clear();
    }
    return std::move(outputs);
}

Result<void> TcpLink::discardOutstanding()
{
    const CallScope scope(*this);
    if (!scope)
        return busyError();
    if (m_interrupted)
        return interruption();
    return discardAnswers();
}

Result<void> TcpLink::discardAnswers()
{
    while (!m_outstanding.empty()) {
        if (auto answer = receive(nullptr); !answer)
            return answer.error();
    }
    return {};
}

Result<Response> TcpLink::exchange(Op op, const Values& args)
{
    if (auto sent = send(op, args); !sent)
        return sent.error();
    return receive(nullptr);
}

void TcpLink::runDueEvents()
{
    if (!m_runsEvents || m_sinceEvents.elapsed() < kEventsEveryMs)
        return;
    QCoreApplication::processEvents();
    m_sinceEvents.start();
}

int TcpLink::waitSlice(const QDeadlineTimer& deadline) const
{
    const qint64 remaining = deadline.remainingTime(); // -1: no limit
    // Elsewhere nothing runs between the slices: they only let the call see
    // an interruption from another thread.
    if (!m_runsEvents)
        return static_cast<int>(remaining < 0 ? kEventsEveryMs : std::min<qint64>(remaining, kEventsEveryMs));
    const qint64 untilEvents =
        std::clamp<qint64>(kEventsEveryMs - m_sinceEvents.elapsed(), 0, kEventsEveryMs);
    return static_cast<int>(remaining < 0 ? untilEvents : std::min(remaining, untilEvents));
}

bool TcpLink::waitForSent(const QDeadlineTimer& deadline)
{
    for (;;) {
        // The events may have flushed the bytes, or seen the link go.
        runDueEvents();
        if (m_interrupted)
            return false;
        if (m_socket->bytesToWrite() == 0)
            return true;
        if (m_socket->state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            return false;
        if (m_socket->waitForBytesWritten(waitSlice(deadline)))
            return true;
    }
}

Result<void> TcpLink::waitForData(const QDeadlineTimer& deadline)
{
    // Also while bytes keep coming: a long transfer leaves the windows alive too.
    runDueEvents();
    if (m_interrupted)
        return interruption();
    if (m_answerLimit && m_answerLimit->hasExpired())
        return transportFailure(ERR_READ_FAIL,
                                QStringLiteral("the answers did not all arrive within the limit"));
    if (m_socket->bytesAvailable() > 0)
        return {};
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return transportFailure(ERR_READ_FAIL,
                                QStringLiteral("connection lost while waiting for the answer"));
    if (deadline.hasExpired())
        return transportFailure(ERR_READ_FAIL,
                                QStringLiteral("no answer within %1 ms").arg(m_receiveTimeoutMs));
    // A false return (the slice is over, the time is up or the connection
    // closed) is judged on the next call.
    m_socket->waitForReadyRead(waitSlice(deadline));
    return {};
}

Result<Response> TcpLink::receive(BytesSink* sink)
{
    const Posted expected = m_outstanding.front();
    QDeadlineTimer deadline(m_receiveTimeoutMs);
    if (m_answerLimit)
        deadline = std::min(deadline, *m_answerLimit);
    for (;;) {
        const qsizetype length = m_reader.payloadLength();
        const qsizetype held = m_reader.pending();
        if (sink && length > kBulkHeadSize && held < kPrefixSize + length &&
            held >= kPrefixSize + kBulkHeadSize) {
            // A large answer on its way: if it is one byte value that fits the
            // sink, its bytes go there instead of through the frame buffer.
            const auto head = decodeBulkHead(m_reader.held().sliced(kPrefixSize, kBulkHeadSize), length);
            if (head && head->length <= static_cast<quint32>(sink->capacity - sink->received)) {
                if (head->sequence != expected.sequence || head->op != static_cast<quint16>(expected.op))
                    return transportFailure(ERR_READ_FAIL,
                                            QStringLiteral("answer %1 does not fit request %2 (%3)")
                                                .arg(head->sequence)
                                                .arg(expected.sequence)
                                                .arg(opName(expected.op)));
                m_reader.skip(kPrefixSize + kBulkHeadSize);
                if (auto body = receiveBulk(*sink, static_cast<qsizetype>(head->length), deadline); !body)
                    return body.error();
                m_outstanding.pop_front();
                return Response{head->sequence, head->op, StatusOk, {}};
            }
        }
        if (auto payload = m_reader.next()) {
            auto response = decodeResponse(*payload);
            if (!response)
                return transportFailure(ERR_READ_FAIL, response.error().message);
            if (response->sequence != expected.sequence || response->op != static_cast<quint16>(expected.op))
                return transportFailure(
                    ERR_READ_FAIL, QStringLiteral("answer %1 to operation %2 does not fit request %3 (%4)")
                                       .arg(response->sequence)
                                       .arg(response->op)
                                       .arg(expected.sequence)
                                       .arg(opName(expected.op)));
            m_outstanding.pop_front();
            if (m_outstanding.empty() && m_reader.pending() > 0)
                return transportFailure(ERR_READ_FAIL, QStringLiteral("unasked data after an answer"));
            return response;
        }
        if (m_reader.failed())
            return transportFailure(ERR_READ_FAIL, m_reader.error());
        if (auto waited = waitForData(deadline); !waited)
            return waited.error();
        // With a sink, take only the frame's head at first: the bytes behind it
        // may go straight into the sink.
        qint64 most = m_socket->bytesAvailable();
        if (sink) {
            const qsizetype want =
                (length < 0 ? kPrefixSize : kPrefixSize + std::min(length, kBulkHeadSize)) - held;
            if (want > 0)
                most = std::min<qint64>(most, want);
        }
        if (most > 0 && m_reader.readFrom(*m_socket, most) < 0)
            return transportFailure(ERR_READ_FAIL,
                                    QStringLiteral("cannot read: %1").arg(m_socket->errorString()));
    }
}

Result<void> TcpLink::receiveBulk(BytesSink& sink, qsizetype length, const QDeadlineTimer& deadline)
{
    // Bytes already held by the frame reader come first.
    const qsizetype early = std::min(length, m_reader.pending());
    std::memcpy(sink.data + sink.received, m_reader.held().data(), static_cast<std::size_t>(early));
    m_reader.skip(early);
    sink.received += early;
    qsizetype missing = length - early;
    while (missing > 0) {
        if (auto waited = waitForData(deadline); !waited)
            return waited.error();
        const qint64 n =
            m_socket->read(sink.data + sink.received, std::min<qint64>(missing, m_socket->bytesAvailable()));
        if (n < 0)
            return transportFailure(ERR_READ_FAIL,
                                    QStringLiteral("cannot read: %1").arg(m_socket->errorString()));
        sink.received += static_cast<qsizetype>(n);
        missing -= static_cast<qsizetype>(n);
    }
    return {};
}
