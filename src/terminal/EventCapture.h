#pragma once

#include "EventText.h"
#include "Result.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

class Clock;
class QSerialPort;
class QUdpSocket;

/// Receives the terminal's live events, from UDP datagrams (one event XML text
/// each) or from a serial port (event XML texts each ended by a NUL byte), and
/// hands every well-formed one on. Malformed, oversized or flooding input is
/// dropped; every text counts against the rate, a malformed one too.
class EventCapture : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxSerialEvent = EventText::kMaxSerialEvent;
    static constexpr int kMaxEventsPerSecond = 1000;

    explicit EventCapture(QObject* parent = nullptr);
    ~EventCapture() override;

    /// Listens on UDP at the address number (as IpTextToLong makes it; 0 =
    /// every local address) and port.
    Result<void> startNetwork(qint32 address, qint32 port);
    /// Opens the n-th serial device (1-based) at the baud rate, 8N1.
    Result<void> startSerial(qint32 portNumber, qint32 baudRate);
    void stop();
    bool isRunning() const;

    /// The local port of a running network capture (useful when port 0 was
    /// asked for); 0 otherwise.
    quint16 localPort() const;

    /// Serial device paths for COM1, COM2, ... in that order: COM n is the
    /// n-th; a COM port beyond the list does not exist. By default
    /// defaultSerialDevices().
    void setSerialDevices(const QStringList& devices) { m_serialDevices = devices; }
    const QStringList& serialDevices() const { return m_serialDevices; }
    /// /dev/ttyS0 for COM1 ... /dev/ttyS7 for COM8: a fixed mapping, so that
    /// plugging in a USB adapter does not move the COM numbers.
    static QStringList defaultSerialDevices();

    /// Events dropped so far: malformed, oversized or over the rate.
    qint64 droppedEvents() const { return m_dropped; }
    /// The clock that measures the one-second rate windows; nullptr (the
    /// default) = the system's monotonic clock.
    void setClock(const Clock* clock) { m_clock = clock; }

Q_SIGNALS:
    void eventXml(const QString& xml);

private:
    void readDatagrams();
    void readSerial();
    void deliver(const QByteArray& utf8);
    qint64 nowMs() const;

    QUdpSocket* m_udp = nullptr;
    QSerialPort* m_serial = nullptr;
    EventText::SerialSplitter m_serialTexts;
    QStringList m_serialDevices = defaultSerialDevices();
    const Clock* m_clock = nullptr;
    QElapsedTimer m_monotonic;
    qint64 m_windowStartMs = 0;
    bool m_windowStarted = false;
    int m_eventsInWindow = 0;
    qint64 m_dropped = 0;
};
