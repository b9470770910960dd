#include "TcpLink.h"

#include "TermCtl.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

using namespace TermProtocol;

namespace {

QString opName(Op op)
{
    return QStringLiteral("operation %1").arg(static_cast<int>(op));
}

} // namespace

TcpLink::TcpLink() = default;

TcpLink::~TcpLink()
{
    close();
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
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_reader = FrameReader();
}

Error TcpLink::transportFailure(qint32 code, const QString& message)
{
    close();
    return Error{code, message};
}

Result<Values> TcpLink::open(const QString& address, qint32 port, qint32 machineNumber, qint32 password,
                             const QString& deviceId, qint32& status)
{
    close();
    status = 0;
    const QHostAddress host(address.trimmed());
    if (host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol)
        return Error{ERR_COMPORT_ERROR, QStringLiteral("\"%1\" is not an IPv4 address").arg(address)};
    if (port < 1 || port > 65535)
        return Error{ERR_COMPORT_ERROR, QStringLiteral("port %1 is out of range").arg(port)};

    m_socket = std::make_unique<QTcpSocket>();
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->connectToHost(host, static_cast<quint16>(port));
    if (!m_socket->waitForConnected(m_connectTimeoutMs)) {
        const QString why = m_socket->error() == QAbstractSocket::SocketTimeoutError
                                ? QStringLiteral("no answer within %1 ms").arg(m_connectTimeoutMs)
                                : m_socket->errorString();
        return transportFailure(
            ERR_COMPORT_ERROR, QStringLiteral("cannot connect to %1:%2: %3").arg(address).arg(port).arg(why));
    }
    m_sequence = 0;

    auto answer =
        exchange(Op::Hello, {Value::ofText(QString::fromLatin1(kMagic)), Value::ofInt(kVersion),
                             Value::ofInt(machineNumber), Value::ofInt(password), Value::ofText(deviceId)});
    if (!answer) {
        if (isOpen())
            close();
        return answer.error();
    }
    status = answer->status;
    if (answer->status != StatusOk) {
        close();
        return Error{errorForStatus(answer->status),
                     QStringLiteral("the terminal refused the connection (status %1)").arg(answer->status)};
    }
    if (!hasShape(answer->outputs, {Value::Int, Value::Int, Value::Text, Value::Text}) ||
        answer->outputs[0].number != kVersion)
        return transportFailure(ERR_READ_FAIL, QStringLiteral("the handshake answer does not fit"));
    return answer->outputs;
}

Result<Values> TcpLink::call(Op op, const Values& args, std::initializer_list<Value::Type> outputShape)
{
    if (!isOpen()) {
        close();
        return Error{ERR_COMPORT_ERROR, QStringLiteral("no connection to the terminal")};
    }
    auto answer = exchange(op, args);
    if (!answer)
        return answer.error();
    if (answer->status != StatusOk)
        return Error{
            errorForStatus(answer->status),
            QStringLiteral("the terminal refused %1 (status %2)").arg(opName(op)).arg(answer->status)};
    if (!hasShape(answer->outputs, outputShape))
        return transportFailure(
            ERR_READ_FAIL,
            QStringLiteral("the answer to %1 does not have the expected outputs").arg(opName(op)));
    return std::move(answer.value().outputs);
}

Result<Response> TcpLink::exchange(Op op, const Values& args)
{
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
        if (sendDeadline.hasExpired() ||
            !m_socket->waitForBytesWritten(static_cast<int>(sendDeadline.remainingTime())))
            return transportFailure(
                ERR_WRITE_FAIL,
                m_socket->state() == QAbstractSocket::ConnectedState
                    ? QStringLiteral("request not sent within %1 ms").arg(m_sendTimeoutMs)
                    : QStringLiteral("connection lost while sending: %1").arg(m_socket->errorString()));
    }

    // Wait for one complete answer frame within the receive timeout.
    QDeadlineTimer receiveDeadline(m_receiveTimeoutMs);
    for (;;) {
        if (m_socket->bytesAvailable() > 0)
            m_reader.append(m_socket->readAll());
        if (auto payload = m_reader.next()) {
            auto response = decodeResponse(*payload);
            if (!response)
                return transportFailure(ERR_READ_FAIL, response.error().message);
            if (response->sequence != request.sequence || response->op != request.op)
                return transportFailure(
                    ERR_READ_FAIL, QStringLiteral("answer %1 to operation %2 does not fit request %3 (%4)")
                                       .arg(response->sequence)
                                       .arg(response->op)
                                       .arg(request.sequence)
                                       .arg(opName(op)));
            if (m_reader.pending() > 0)
                return transportFailure(ERR_READ_FAIL, QStringLiteral("unasked data after an answer"));
            return response;
        }
        if (m_reader.failed())
            return transportFailure(ERR_READ_FAIL, m_reader.error());
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return transportFailure(ERR_READ_FAIL,
                                    QStringLiteral("connection lost while waiting for the answer"));
        if (receiveDeadline.hasExpired())
            return transportFailure(ERR_READ_FAIL,
                                    QStringLiteral("no answer within %1 ms").arg(m_receiveTimeoutMs));
        // A false return (timeout or a closed connection) is judged at the top of the loop.
        m_socket->waitForReadyRead(static_cast<int>(receiveDeadline.remainingTime()));
    }
}
