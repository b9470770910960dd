/*
 * Drives EventCapture through TermCtl with real input, UDP datagrams on the loopback address or
 * bytes through a pseudo terminal, and checks which texts come out as OnReceiveEventXML signals.
 * The delivery tests attach a QSignalSpy before the start, so no early signal is missed. Network
 * tests start on port 0 and read the chosen port back, as they cannot know it beforehand. The
 * capture reads on the test's own thread, so signals arrive only while a QTRY macro or qWait runs
 * the event loop. Two flood tests replace the clock to hold one second still; another uses real
 * time and a second thread.
 */
#include "Clock.h"
#include "EventCapture.h"
#include "PseudoTerminal.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"

#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Sent last in several tests, so that its arrival shows the earlier input has been dealt with. It
// has to be well-formed itself, or it would be dropped and the wait would time out.
const QString kEndMarker = QStringLiteral("<EventType>End</EventType>");

// The user number is the only part that varies, so a received text can be traced to the one that
// was sent.
QString timeLog(int user)
{
    return QStringLiteral("<Event><EventType>Time Log</EventType><UserID>%1</UserID>"
                          "<Year>2026</Year><MachineID>1</MachineID></Event>")
        .arg(user);
}

} // namespace

class TestEventCapture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void networkDeliversWellFormedEventsOnly();
    void networkFloodIsBounded();
    void networkMalformedFloodCountsAgainstTheRate();
    void networkKeepsListeningAfterFloods();
    void networkStartFailures_data();
    void networkStartFailures();
    void networkPortInUseIsRefused();
    void serialSplitsOnNul();
    void serialStartFailures();
};

void TestEventCapture::networkDeliversWellFormedEventsOnly()
{
    TermCtl ctl;
    QSignalSpy spy(&ctl, &TermCtl::OnReceiveEventXML);
    // Kind 0 listens for UDP and takes a port number as its third argument. The address has its
    // first part in the highest byte: 0x7f000001 is 127.0.0.1.
    QVERIFY(ctl.StartEventCapture(0, 0x7f000001, 0)); // 127.0.0.1, any free port
    const quint16 port = ctl.eventCapture().localPort();
    QVERIFY(port != 0);

    QUdpSocket sender;
    const QList<QByteArray> datagrams = {
        timeLog(1).toUtf8(),
        QByteArray("<Event><EventType>Time Log</EventType>"), // cut short
        QByteArray("\xff\xfe<a>1</a>"),                       // not UTF-8
        QByteArray(),                                         // empty
        QByteArray("<!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>"),
        QByteArray("plain text"),
        QByteArray("text <a>1</a> around"),
        QByteArray("<?xml version=\"1.0\"?><Event><EventType>DoorBell</EventType></Event>"),
        timeLog(2).toUtf8(),
        kEndMarker.toUtf8(),
    };
    // writeDatagram returns the bytes sent, so the empty datagram passes with 0 equal to 0.
    for (const QByteArray& d : datagrams)
        QVERIFY(sender.writeDatagram(d, QHostAddress::LocalHost, port) == d.size());
    // isEmpty is asked first because last() on an empty spy is not allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && spy.last().at(0).toString() == kEndMarker, 5000);
    QStringList got;
    for (const auto& args : spy)
        got << args.at(0).toString();
    // Comparing the whole list checks order, missing events and unwanted ones at once. An XML
    // declaration is accepted, while a document type with an entity and text around an element are
    // not.
    QCOMPARE(
        got,
        QStringList({timeLog(1),
                     QStringLiteral("<?xml version=\"1.0\"?><Event><EventType>DoorBell</EventType></Event>"),
                     timeLog(2), kEndMarker}));

    ctl.StopEventCapture();
    QVERIFY(!ctl.eventCapture().isRunning());
    spy.clear();
    sender.writeDatagram(timeLog(3).toUtf8(), QHostAddress::LocalHost, port);
    // An absence cannot be waited for as a condition, so the event loop gets a fixed 100 ms in
    // which a late signal could still appear.
    QTest::qWait(100);
    QVERIFY(spy.isEmpty());
}

void TestEventCapture::networkFloodIsBounded()
{
    // The rate windows follow a clock the test moves; the flood goes out in
    // batches small enough for the socket's buffer, each handled before the next.
    ManualClock clock(QDateTime(QDate(2026, 1, 5), QTime(8, 0)));
    TermCtl ctl;
    // The capture gets a pointer to the clock. The clock is declared before ctl and is therefore
    // destroyed after it.
    ctl.eventCapture().setClock(&clock);
    QSignalSpy spy(&ctl, &TermCtl::OnReceiveEventXML);
    QVERIFY(ctl.StartEventCapture(0, 0x7f000001, 0));
    const quint16 port = ctl.eventCapture().localPort();
    QUdpSocket sender;
    const QByteArray event = timeLog(9).toUtf8();
    constexpr int kBatch = 100;
    // Five batches more than the limit, so the last 500 events must all be dropped while the clock
    // stands still.
    constexpr int kFlood = EventCapture::kMaxEventsPerSecond + 5 * kBatch;
    for (int sent = kBatch; sent <= kFlood; sent += kBatch) {
        for (int i = 0; i < kBatch; ++i)
            QCOMPARE(sender.writeDatagram(event, QHostAddress::LocalHost, port), event.size());
        // Each datagram ends up either delivered or dropped, so the sum reaches sent only when the
        // batch has been read. Without this wait the socket's buffer could overflow, and datagrams
        // lost there are in neither count.
        QTRY_COMPARE_WITH_TIMEOUT(spy.size() + ctl.eventCapture().droppedEvents(), qint64(sent), 5000);
    }
    QCOMPARE(spy.size(), EventCapture::kMaxEventsPerSecond);

    // Within the same second nothing more comes through; once it is over, events do.
    clock.advanceSecs(1);
    QCOMPARE(sender.writeDatagram(kEndMarker.toUtf8(), QHostAddress::LocalHost, port), kEndMarker.size());
    QTRY_VERIFY_WITH_TIMEOUT(spy.last().at(0).toString() == kEndMarker, 5000);
    // Exactly one more than before: the new second lets the marker through but brings back none of
    // the dropped events.
    QCOMPARE(spy.size(), EventCapture::kMaxEventsPerSecond + 1);
}

void TestEventCapture::networkMalformedFloodCountsAgainstTheRate()
{
    // Reading a datagram is the cost a flood imposes, well-formed or not: a
    // second's worth of malformed ones leaves no room for an event in that second.
    ManualClock clock(QDateTime(QDate(2026, 1, 5), QTime(8, 0)));
    TermCtl ctl;
    ctl.eventCapture().setClock(&clock);
    QSignalSpy spy(&ctl, &TermCtl::OnReceiveEventXML);
    QVERIFY(ctl.StartEventCapture(0, 0x7f000001, 0));
    const quint16 port = ctl.eventCapture().localPort();
    QUdpSocket sender;
    // Cut off inside a closing tag, so it can never pass as a whole document.
    const QByteArray malformed = "<Event><EventType>Time Log</EventType><UserID>1</Us";
    constexpr int kBatch = 100;
    // The count expected below is exact, so kMaxEventsPerSecond must be a multiple of kBatch; with
    // a remainder this loop would stop short of the limit.
    for (int sent = kBatch; sent <= EventCapture::kMaxEventsPerSecond; sent += kBatch) {
        for (int i = 0; i < kBatch; ++i)
            QCOMPARE(sender.writeDatagram(malformed, QHostAddress::LocalHost, port), malformed.size());
        QTRY_COMPARE_WITH_TIMEOUT(ctl.eventCapture().droppedEvents(), qint64(sent), 5000);
    }
    const QByteArray event = timeLog(4).toUtf8();
    QCOMPARE(sender.writeDatagram(event, QHostAddress::LocalHost, port), event.size());
    // The event is well-formed, yet it becomes one more drop because the malformed datagrams have
    // used up the second.
    QTRY_COMPARE_WITH_TIMEOUT(ctl.eventCapture().droppedEvents(),
                              qint64(EventCapture::kMaxEventsPerSecond + 1), 5000);
    QVERIFY(spy.isEmpty());

    clock.advanceSecs(1);
    // The same bytes that were just dropped now arrive, so the second decided and not the text.
    QCOMPARE(sender.writeDatagram(event, QHostAddress::LocalHost, port), event.size());
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 5000);
    QCOMPARE(spy.first().at(0).toString(), timeLog(4));
}

void TestEventCapture::networkKeepsListeningAfterFloods()
{
    // Another thread floods the port for a while, beyond the rate and beyond
    // what one read takes, while the capture reads on this one; afterwards
    // the capture must still hear an event.
    TermCtl ctl;
    QSignalSpy spy(&ctl, &TermCtl::OnReceiveEventXML);
    QVERIFY(ctl.StartEventCapture(0, 0x7f000001, 0));
    const quint16 port = ctl.eventCapture().localPort();
    std::atomic<bool> stop = false;
    // The socket is made inside the thread, as a QUdpSocket belongs to the thread that creates it.
    // stop is captured by reference and is atomic because both threads use it. No QVERIFY may
    // stand before the join: its early return would destroy a joinable std::thread, which ends the
    // program.
    std::thread flood([port, &stop] {
        QUdpSocket sender;
        const QByteArray event = timeLog(7).toUtf8();
        const QDeadlineTimer deadline(1500);
        while (!stop && !deadline.hasExpired()) {
            for (int i = 0; i < 40; ++i)
                sender.writeDatagram(event, QHostAddress::LocalHost, port);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    // Runs the event loop so the capture reads during the flood, and outlasts the sender's 1500 ms
    // deadline.
    QTest::qWait(1700);
    stop = true;
    flood.join();
    // Shows that the flood really went over the rate; otherwise the check after it would prove
    // little.
    QVERIFY(ctl.eventCapture().droppedEvents() > 0);

    QTest::qWait(1100); // a new second: the marker is not over the rate
    QUdpSocket sender;
    QCOMPARE(sender.writeDatagram(kEndMarker.toUtf8(), QHostAddress::LocalHost, port), kEndMarker.size());
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && spy.last().at(0).toString() == kEndMarker, 5000);
}

void TestEventCapture::networkStartFailures_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<qint32>("address");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<qint32>("error");
    QTest::newRow("address of another machine") << 0 << 0x0a000001 << 0 << qint32(ERR_COMPORT_ERROR);
    QTest::newRow("port out of range") << 0 << 0 << 70000 << qint32(ERR_INVALID_PARAM);
    QTest::newRow("negative port") << 0 << 0 << -1 << qint32(ERR_INVALID_PARAM);
    // Port 5005 is in range, so the refusal can only come from the kind.
    QTest::newRow("unknown kind") << 2 << 0 << 5005 << qint32(ERR_INVALID_PARAM);
}

void TestEventCapture::networkStartFailures()
{
    QFETCH(qint32, kind);
    QFETCH(qint32, address);
    QFETCH(qint32, port);
    QFETCH(qint32, error);
    TermCtl ctl;
    QVERIFY(!ctl.StartEventCapture(kind, address, port));
    QCOMPARE(lastError(ctl), error);
    QVERIFY(!ctl.eventCapture().isRunning());
}

void TestEventCapture::networkPortInUseIsRefused()
{
    // A second listener on a port would share it with the first and hear
    // nothing; its start fails instead, for one address and for all.
    TermCtl first;
    QVERIFY(first.StartEventCapture(0, 0x7f000001, 0));
    const quint16 port = first.eventCapture().localPort();
    TermCtl second;
    // Address 0 listens on all interfaces, which also overlaps the first listener's single
    // address.
    for (const qint32 address : {0x7f000001, 0}) {
        QVERIFY(!second.StartEventCapture(0, address, port));
        QCOMPARE(lastError(second), qint32(ERR_COMPORT_ERROR));
        QVERIFY(!second.eventCapture().isRunning());
    }
    first.StopEventCapture();
    // The same object starts now that the port is free, so a refused start leaves it usable.
    QVERIFY2(second.StartEventCapture(0, 0x7f000001, port), qPrintable(second.lastErrorDetail()));
}

void TestEventCapture::serialSplitsOnNul()
{
    PseudoTerminal pty;
    QVERIFY2(!pty.slave().isEmpty(), "no pseudo terminal could be made");
    TermCtl ctl;
    // The list stands in for the serial ports: port number 1 opens its first entry. It is set
    // before the start, which uses it.
    ctl.eventCapture().setSerialDevices({pty.slave()});
    QSignalSpy spy(&ctl, &TermCtl::OnReceiveEventXML);
    QVERIFY2(ctl.StartEventCapture(1, 1, 115200), qPrintable(ctl.lastErrorDetail()));

    const QByteArray first = timeLog(1).toUtf8();
    // One event split over two writes, one bad piece, an oversized piece, a
    // stray NUL, then a good event and the marker in one write.
    QVERIFY(pty.write(first.left(10)));
    // The pause lets the capture read the first ten bytes alone, so it must keep them until the
    // NUL arrives.
    QTest::qWait(50);
    QVERIFY(pty.write(first.mid(10) + QByteArray(1, '\0')));
    // The second NUL closes an empty piece, which like the broken one gives no event.
    QVERIFY(pty.write(QByteArray("<broken>") + QByteArray(1, '\0') + QByteArray(1, '\0')));
    // Well-formed on purpose and 30 bytes over kMaxSerialEvent, so only its length can get it
    // refused.
    QByteArray huge = "<Event><Photo>" + QByteArray(EventCapture::kMaxSerialEvent, 'p') + "</Photo></Event>";
    for (qsizetype at = 0; at < huge.size(); at += 4096)
        QVERIFY(pty.write(huge.mid(at, 4096)));
    // The leading NUL ends the oversized piece. Without it the next event would count as part of
    // that piece and be lost with it.
    QVERIFY(pty.write(QByteArray(1, '\0') + timeLog(2).toUtf8() + QByteArray(1, '\0') + kEndMarker.toUtf8() +
                      QByteArray(1, '\0')));
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && spy.last().at(0).toString() == kEndMarker, 5000);
    QStringList got;
    for (const auto& args : spy)
        got << args.at(0).toString();
    QCOMPARE(got, QStringList({timeLog(1), timeLog(2), kEndMarker}));
    ctl.StopEventCapture();
}

void TestEventCapture::serialStartFailures()
{
    TermCtl ctl;
    ctl.eventCapture().setSerialDevices({QStringLiteral("/dev/ravelin-no-such-port")});
    QVERIFY(!ctl.StartEventCapture(1, 1, 115200));
    QCOMPARE(lastError(ctl), qint32(ERR_COMPORT_ERROR));
    QVERIFY(!ctl.StartEventCapture(1, 2, 115200)); // only COM1 exists
    QCOMPARE(lastError(ctl), qint32(ERR_COMPORT_ERROR));
    // Port numbers start at 1, so 0 has no device either.
    QVERIFY(!ctl.StartEventCapture(1, 0, 115200));
    QVERIFY(!ctl.eventCapture().isRunning());
}

QTEST_GUILESS_MAIN(TestEventCapture)
#include "tst_eventcapture.moc"
