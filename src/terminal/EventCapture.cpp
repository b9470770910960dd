#include "EventCapture.h"

#include "Clock.h"
#include "TermError.h"

#include <QNetworkDatagram>
#include <QSerialPort>
#include <QUdpSocket>

EventCapture::EventCapture(QObject* parent) : QObject(parent)
{
    m_monotonic.start();
}

EventCapture::~EventCapture()
{
    stop();
}

bool EventCapture::isRunning() const
{
    return m_udp || m_serial;
}

quint16 EventCapture::localPort() const
{
    return m_udp ? m_udp->localPort() : 0;
}

QStringList EventCapture::defaultSerialDevices()
{
    QStringList devices;
    for (int n = 0; n < 8; ++n)
        devices << QStringLiteral("/dev/ttyS%1").arg(n);
    return devices;
}

Result<void> EventCapture::startNetwork(qint32 address, qint32 port)
{
    stop();
    if (port < 0 || port > 65535)
        return Error{ERR_INVALID_PARAM, QStringLiteral("port %1 is out of range").arg(port)};
    const QHostAddress host =
        address == 0 ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(static_cast<quint32>(address));
    auto* socket = new QUdpSocket(this);
    // Not shared: a port another program (or another capture) listens on is
    // refused here, instead of a capture that starts and never hears a thing.
    if (!socket->bind(host, static_cast<quint16>(port), QAbstractSocket::DontShareAddress)) {
        const QString why = socket->errorString();
        delete socket;
        return Error{ERR_COMPORT_ERROR,
                     QStringLiteral("cannot listen on %1:%2: %3").arg(host.toString()).arg(port).arg(why)};
    }
    m_udp = socket;
    connect(m_udp, &QUdpSocket::readyRead, this, &EventCapture::readDatagrams);
    return {};
}

Result<void> EventCapture::startSerial(qint32 portNumber, qint32 baudRate)
{
    stop();
    const QStringList devices = serialDevices();
    if (portNumber < 1 || portNumber > devices.size())
        return Error{ERR_COMPORT_ERROR, QStringLiteral("there is no serial port COM%1").arg(portNumber)};
    if (baudRate <= 0)
        return Error{ERR_INVALID_PARAM, QStringLiteral("baud rate %1 is not valid").arg(baudRate)};
    auto* port = new QSerialPort(devices[portNumber - 1], this);
    port->setBaudRate(baudRate);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadOnly)) {
        const QString why = port->errorString();
        delete port;
        return Error{ERR_COMPORT_ERROR,
                     QStringLiteral("cannot open %1: %2").arg(devices[portNumber - 1], why)};
    }
    m_serial = port;
    m_serialTexts.reset();
    connect(m_serial, &QSerialPort::readyRead, this, &EventCapture::readSerial);
    return {};
}

void EventCapture::stop()
{
    if (m_udp) {
        m_udp->close();
        m_udp->deleteLater();
        m_udp = nullptr;
    }
    if (m_serial) {
        m_serial->close();
        m_serial->deleteLater();
        m_serial = nullptr;
    }
    m_serialTexts.reset();
}

void EventCapture::readDatagrams()
{
    // Bounded: a flood of datagrams is read at most this many at a time; the
    // rest waits for the next turn of the event loop, where the socket, still
    // readable, signals again. Nothing else may read it: the socket's own
    // signal, handled after another reader emptied it, would find nothing to
    // read and then never signal again.
    for (int i = 0; i < 256 && m_udp && m_udp->hasPendingDatagrams(); ++i)
        deliver(m_udp->receiveDatagram().data());
}

void EventCapture::readSerial()
{
    if (!m_serial)
        return;
    const qint64 droppedBefore = m_serialTexts.dropped();
    const QList<QByteArray> texts = m_serialTexts.feed(m_serial->readAll());
    m_dropped += m_serialTexts.dropped() - droppedBefore;
    for (const QByteArray& text : texts)
        deliver(text);
}

qint64 EventCapture::nowMs() const
{
    return m_clock ? m_clock->now().toMSecsSinceEpoch() : m_monotonic.elapsed();
}

void EventCapture::deliver(const QByteArray& utf8)
{
    // A clock set back starts a new window rather than closing this one for good.
    const qint64 now = nowMs();
    if (!m_windowStarted || now < m_windowStartMs || now - m_windowStartMs >= 1000) {
        m_windowStarted = true;
        m_windowStartMs = now;
        m_eventsInWindow = 0;
    }
    // Counted before it is read: reading is the work a flood of malformed
    // texts would otherwise cost without limit.
    if (m_eventsInWindow >= kMaxEventsPerSecond) {
        ++m_dropped;
        return;
    }
    ++m_eventsInWindow;
    const std::optional<QString> xml = EventText::decode(utf8);
    if (!xml) {
        ++m_dropped;
        return;
    }
    Q_EMIT eventXml(*xml);
}
