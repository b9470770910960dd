// The simulated terminal over the real link: the terminal control talks to it
// on a loopback port, as the windows do.
#include "Protocol.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"
#include "XmlText.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <memory>
#include <vector>

using Emulator::GLogRecord;
using Emulator::TerminalState;

namespace {

// Builds one general log record in March 2025. Year, month and verify mode are fixed, so two
// records made here can differ only in number, day, hour and minute. The values go in unchecked:
// the caller keeps them within a real date and time.
GLogRecord record(qint32 enrollNo, int day, int hour, int minute)
{
    GLogRecord r;
    r.enrollNo = enrollNo;
    r.verifyMode = Emulator::packVerifyMode(1, 0, 1);
    r.year = 2025;
    r.month = 3;
    r.day = day;
    r.hour = hour;
    r.minute = minute;
    return r;
}

// Appends count records whose fields cycle with i: i = 30 gives number 102, day 3, 07:30. Days
// stop at 28 and hours run from 7 to 16, so each date and time is valid. The pattern repeats after
// 420 records and starts again at i = 0 on each call, so a long log or a second call holds equal
// records; tests must count them or compare them by position, not look for unique ones.
void addRecords(TestTerminal& terminal, int count)
{
    terminal.edit([count](TerminalState& s) {
        for (int i = 0; i < count; ++i)
            s.glog.append(record(100 + i % 7, 1 + i % 28, 7 + i % 10, i % 60));
    });
}

/// Everything ReadAllGLogData + GetAllGLogData deliver.
QList<GLogRecord> fetchAll(TermCtl& control, bool& ok)
{
    // ok reports the read call alone. After a refused read nothing is taken from the control, and
    // the caller gets an empty list.
    ok = control.ReadAllGLogData(1);
    return ok ? takeGeneralLog(control, true) : QList<GLogRecord>();
}

// The counterpart of fetchAll() for records not yet marked as read. A failed read gives an empty
// list, just as a read that finds nothing new does; a caller that must tell the two apart has to
// ask the control for its last error.
QList<GLogRecord> fetchNew(TermCtl& control)
{
    return control.ReadGeneralLogData(1) ? takeGeneralLog(control, false) : QList<GLogRecord>();
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot whose name ends in _data
// supplies the rows for the slot it is named after. Each test starts its own TestTerminal, so
// faults, limits and logs do not carry over from one to the next. Most tests go through TermCtl;
// those about framing, pipelining and silent clients use a bare QTcpSocket, to send what the
// control would not.
class TestTerminalServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Goes through a whole download as a client does it: disable the terminal, read everything,
    // enable it again. deviceEnabled() is asked on the terminal's side, so the test does not rest
    // on the control's return values alone.
    void generalLogArrivesWhole()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        terminal.seed({12, 20, QDate(2025, 3, 3), true, 7});
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        QVERIFY(control.EnableDevice(1, false));
        QVERIFY(!terminal.deviceEnabled());
        bool ok = false;
        const QList<GLogRecord> fetched = fetchAll(control, ok);
        QVERIFY(ok);
        // A complete fetch ends with this code rather than with success: the records are taken
        // until none is left. It is checked before EnableDevice() so that it is still the code of
        // the fetch.
        QCOMPARE(lastError(control), qint32(ERR_LOG_END));
        QVERIFY(control.EnableDevice(1, true));
        QVERIFY(terminal.deviceEnabled());
        const TerminalState state = terminal.state();
        // Without a lower bound, two empty lists would pass the comparison below. That comparison
        // covers the order of the records as well as their contents.
        QVERIFY(state.glog.size() > 100);
        QCOMPARE(fetched, state.glog);
    }

    // Each row names an operation and the status it is made to fail with. The statuses differ, so
    // a control that reported one fixed error would not pass. faults() picks the call by name and
    // treats anything unknown as GetDeviceInfo, so a row for another operation needs a branch
    // there too.
    void faults_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<qint32>("status");
        QTest::newRow("EnableDevice refused") << QStringLiteral("EnableDevice") << qint32(ERR_NON_CARRYOUT);
        QTest::newRow("ReadAllGLogData fails")
            << QStringLiteral("ReadAllGLogData") << qint32(ERR_COMPORT_ERROR);
        QTest::newRow("GetDeviceInfo out of memory") << QStringLiteral("GetDeviceInfo") << qint32(ERR_MEMORY);
    }

    void faults()
    {
        QFETCH(QString, operation);
        QFETCH(qint32, status);
        TestTerminal terminal;
        QVERIFY(terminal.start());
        // Set before the link is opened: a fault on one operation must leave the handshake
        // working.
        QVERIFY(terminal.failOperation(operation, status));
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        qint32 value = 0;
        // Starts as true so that only a call that really failed can satisfy the check below.
        bool ok = true;
        if (operation == QLatin1String("EnableDevice"))
            ok = control.EnableDevice(1, false);
        else if (operation == QLatin1String("ReadAllGLogData"))
            ok = control.ReadAllGLogData(1);
        else
            ok = control.GetDeviceInfo(1, 2, value);
        QVERIFY(!ok);
        QCOMPARE(lastError(control), status);
        // Only the named operation fails; the link stays usable.
        QVERIFY(control.GetDeviceStatus(1, 2, value));
        // For the EnableDevice row the call below shows that the fault is lifted; in the other
        // rows that operation was never set to fail.
        terminal.clearFaults();
        QVERIFY(control.EnableDevice(1, true));
    }

    void refuseEnableDeviceRefusesBothWays()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        terminal.refuseEnableDevice();
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        QVERIFY(!control.EnableDevice(1, false));
        QVERIFY(!control.EnableDevice(1, true));
        // A refused call must change nothing: the terminal was enabled at the start and still is,
        // although the first call asked to disable it.
        QVERIFY(terminal.deviceEnabled());
    }

    // Cuts the link partway through a download, then shows that the same control can open a new
    // link and read the whole log.
    void dropInTheMiddleOfALogRead()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        addRecords(terminal, 40000); // three chunks
        // With 40000 records in three chunks, one chunk holds fewer than 20000 and two hold more
        // than 26666, so this limit falls inside the second chunk: some records have already
        // arrived when the link goes.
        terminal.dropAfterLogRecords(20000);
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        bool ok = true;
        const QList<GLogRecord> partial = fetchAll(control, ok);
        QVERIFY(!ok);
        QVERIFY(partial.isEmpty()); // nothing of a failed read is handed on
        QCOMPARE(lastError(control), qint32(ERR_READ_FAIL));
        // The terminal handles the end of a link on its own thread, so the count is polled rather
        // than read once.
        QTRY_COMPARE(terminal.connectionCount(), 0);
        QVERIFY(terminal.deviceEnabled());

        // Lifts the drop as well; otherwise the second download would be cut at the same place.
        terminal.clearFaults();
        QVERIFY(openLink(control, terminal));
        QCOMPARE(fetchAll(control, ok).size(), 40000);
        QVERIFY(ok);
    }

    void slowAnswerTimesOut()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        TermCtl control;
        // Far below the 1500 ms answer delay set further down, so a slow machine does not blur
        // which of the two comes first.
        control.setReceiveTimeout(200);
        QVERIFY(openLink(control, terminal));
        // Set only after the link is open: delayed from the start, the handshake would time out
        // instead of the call under test.
        terminal.setAnswerDelay(1500);
        qint32 value = 0;
        QVERIFY(!control.GetDeviceInfo(1, 1, value));
        QCOMPARE(lastError(control), qint32(ERR_READ_FAIL));
    }

    // The first client holds the terminal and has it disabled. The second is turned away with its
    // own error code, and gets in once the first has closed.
    void oneSessionAtATime()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        TermCtl first;
        TermCtl second;
        QVERIFY(openLink(first, terminal));
        QVERIFY(first.EnableDevice(1, false));
        QVERIFY(!openLink(second, terminal));
        QCOMPARE(lastError(second), qint32(ERR_MULTIUSER));
        first.CloseConnection();
        // The terminal enables itself when the session that disabled it ends.
        QTRY_VERIFY(terminal.deviceEnabled());
        // Waits until both links are gone, the refused one included, before the second client
        // tries again; a session not yet cleared away would turn it away once more.
        QTRY_COMPARE(terminal.connectionCount(), 0);
        QVERIFY(openLink(second, terminal));
    }

    void wrongPasswordIsRefused()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        // Changed before any client connects, so the first handshake already meets the new
        // password.
        terminal.edit([](TerminalState& s) { s.settings.commPassword = 4321; });
        TermCtl control;
        QVERIFY(!openLink(control, terminal, 1234));
        QCOMPARE(lastError(control), qint32(ERR_INVALID_PARAM));
        QVERIFY(openLink(control, terminal, 4321));
        control.CloseConnection();
        // The handshake itself can be made to fail.
        QVERIFY(terminal.failOperation(QStringLiteral("Hello"), ERR_COMPORT_ERROR));
        // The closed session must be gone first. While it is still counted, the next attempt could
        // be refused as a second user, with ERR_MULTIUSER instead of the error set here.
        QTRY_COMPARE(terminal.connectionCount(), 0);
        QVERIFY(!openLink(control, terminal, 4321));
        QCOMPARE(lastError(control), qint32(ERR_COMPORT_ERROR));
    }

    // Follows the mark through a log of 5, then 7, then 3 records. With marking on, a read returns
    // what is new and moves the mark; with it off, the same records come back each time. The first
    // reads run without setReadMark(), which shows that marking is on by default.
    void newRecordsFollowTheReadMark()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        addRecords(terminal, 5);
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        QCOMPARE(fetchNew(control).size(), 5);
        QCOMPARE(fetchNew(control).size(), 0);
        addRecords(terminal, 2);
        control.setReadMark(0);
        QCOMPARE(fetchNew(control).size(), 2);
        QCOMPARE(fetchNew(control).size(), 2); // not marked: still new
        control.setReadMark(1);
        // This read still returns the two records, because the earlier ones did not mark them, and
        // marks them now; the next one therefore finds none.
        QCOMPARE(fetchNew(control).size(), 2);
        QCOMPARE(fetchNew(control).size(), 0);
        // Emptying the log starts the mark again.
        QVERIFY(control.EmptyGeneralLogData(1));
        // These equal the first three records of the emptied log, and there are fewer of them than
        // the seven read before. They count as new only if the mark went back to the start with
        // the log.
        addRecords(terminal, 3);
        QCOMPARE(fetchNew(control).size(), 3);
    }

    void punchIsLoggedAndSentAsEvent()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        // A fixed seed keeps the run repeatable.
        QRandomGenerator random(3);
        // Checked here, on the test's thread: the change runs on the terminal's.
        bool added = false;
        // The change captures local variables by reference, so it relies on edit() having run it
        // by the time it returns.
        QVERIFY(
            terminal.edit([&](TerminalState& s) { added = Emulator::addUser(s, 42, {}, 0, random).ok(); }));
        QVERIFY(added);
        QUdpSocket events;
        // Port 0 lets the system pick a free one. The socket has to be bound before localPort()
        // can be handed to the terminal.
        QVERIFY(events.bind(QHostAddress::LocalHost, 0));
        terminal.setEventTarget(events.localPort());

        const auto punched = terminal.punch(42, 65539);
        QVERIFY2(punched.ok(), qPrintable(punched.error().message));
        QCOMPARE(terminal.state().glog.constLast(), *punched);
        // The event travels by UDP and arrives some time after punch() has returned; the macro
        // keeps the event loop running while it waits.
        QTRY_VERIFY(events.hasPendingDatagrams());
        const QString xml = QString::fromUtf8(events.receiveDatagram().data());
        QCOMPARE(*XmlText::readText(xml, QStringLiteral("EventType")), QStringLiteral("Time Log"));
        QCOMPARE(*XmlText::readNumber(xml, QStringLiteral("UserID")), 42);
        QCOMPARE(*XmlText::readText(xml, QStringLiteral("VerificationMode")), QStringLiteral("Card"));
        QCOMPARE(*XmlText::readNumber(xml, QStringLiteral("Year")), punched->year);

        // No punch for someone not enrolled, and none while a program has the terminal disabled.
        QVERIFY(!terminal.punch(43).ok());
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        QVERIFY(control.EnableDevice(1, false));
        // The same user who could punch a moment ago, so the refusal comes from the disabled
        // terminal and not from a missing enrolment.
        QVERIFY(!terminal.punch(42).ok());
        // Neither refused punch left a record.
        QCOMPARE(terminal.state().glog.size(), 1);
    }

    void pipelinedRequestsAnsweredInOrder()
    {
        // A client may send requests before their answers arrive, and may stop
        // reading for a while. Here more chunks than the socket buffers hold are
        // still waiting to be sent when two further reads replace the snapshot
        // they come from: the chunks must still arrive intact, and every answer
        // in request order.
        using namespace TermProtocol;
        TestTerminal terminal;
        QVERIFY(terminal.start());
        // At 832 KiB a chunk, this makes about 6.5 MiB of answers.
        const int chunks = 8;
        const int total = chunks * kChunkRecords;
        // Each record carries its own index, so a chunk taken from the wrong place, or overwritten
        // while it waits, shows up in the final check.
        terminal.edit([total](TerminalState& s) {
            for (int i = 0; i < total; ++i) {
                Emulator::SLogRecord r;
                r.gEnrollNo = i;
                r.manipulation = i % 13;
                s.slog.append(r);
            }
        });
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, terminal.port());
        QVERIFY(socket.waitForConnected(5000));
        const auto M = Value::ofInt(1);
        // The order matters: the handshake comes first, and the log read makes the snapshot that
        // the chunk requests below draw from.
        QList<Request> requests{
            {1,
             quint16(Op::Hello),
             {Value::ofText(QString::fromLatin1(kMagic)), Value::ofInt(kVersion), M, Value::ofInt(0),
              Value::ofText({})}},
            {2, quint16(Op::ReadAllSLogData), {M}},
        };
        // The sequence follows from the list's length: two requests are already in it, so c = 0
        // gets 3 and c = 7 gets 10. Each request starts where the previous chunk ended.
        for (int c = 0; c < chunks; ++c)
            requests.append(
                {quint32(requests.size() + 1),
                 quint16(Op::FetchChunk),
                 {M, Value::ofInt(1), Value::ofInt(c * kChunkRecords), Value::ofInt(kChunkRecords)}});
        // Sequences 11 and 12, the two reads that replace the snapshot.
        requests.append({quint32(requests.size() + 1), quint16(Op::ReadAllSLogData), {M}});
        requests.append({quint32(requests.size() + 1), quint16(Op::ReadAllUserID), {M}});
        QByteArray bytes;
        for (const Request& r : requests)
            bytes += encodeRequest(r).value();
        socket.write(bytes);
        QVERIFY(socket.waitForBytesWritten(5000));
        QTest::qWait(300); // the terminal handles them all while nothing is read here

        FrameReader reader;
        QList<Response> answers;
        QElapsedTimer clock;
        clock.start();
        // Gives up after ten seconds instead of hanging; the count check after the loop then
        // reports the missing answers.
        while (answers.size() < requests.size() && clock.elapsed() < 10000) {
            if (socket.bytesAvailable() == 0)
                socket.waitForReadyRead(200);
            // Reads do not line up with frames. One read may bring several, hence the inner loop,
            // and an unfinished one stays in the reader until more bytes are added.
            reader.append(socket.readAll());
            while (auto payload = reader.next())
                answers.append(decodeResponse(std::move(*payload)).value());
        }
        QCOMPARE(answers.size(), requests.size());
        QByteArray records;
        // Of the twelve answers, those at index 2 to 9 belong to the chunk requests; their bytes
        // are joined in the order of arrival.
        for (qsizetype i = 0; i < answers.size(); ++i) {
            QCOMPARE(answers[i].sequence, requests[i].sequence);
            QCOMPARE(answers[i].status, qint32(StatusOk));
            if (i >= 2 && i < 2 + chunks)
                records += answers[i].outputs.value(0).bytes;
        }
        // Checked before the loop below, which reads by offset and would run past the end of a
        // short array.
        QCOMPARE(records.size(), qsizetype(total) * kManagementLogWords * 4);
        for (int i = 0; i < total; ++i) {
            // Words are 32 bits, big-endian: word 3 holds the index and word 5 its remainder by
            // 13. Record 20 must therefore have 20 at byte 12 and 7 at byte 20.
            const char* word = records.constData() + qsizetype(i) * kManagementLogWords * 4;
            if (qFromBigEndian<qint32>(word + 3 * 4) != i || qFromBigEndian<qint32>(word + 5 * 4) != i % 13)
                QFAIL(qPrintable(QStringLiteral("management log record %1 arrived damaged").arg(i)));
        }
    }

    void clientThatNeverReadsIsHeldBack()
    {
        // A client asks for the same large chunk over and over and never reads
        // an answer: the terminal stops taking its requests once the answers
        // waiting for it pass the limit, and answers the rest once it reads.
        using namespace TermProtocol;
        TestTerminal terminal;
        QVERIFY(terminal.start());
        terminal.edit([](TerminalState& s) {
            for (int i = 0; i < kChunkRecords; ++i)
                s.slog.append(Emulator::SLogRecord{});
        });
        QTcpSocket socket;
        // Without a limit, Qt would keep reading from the system into its own buffer whenever
        // events run, and the terminal would never be held back.
        socket.setReadBufferSize(64 * 1024); // this side holds little: the rest stays in the terminal
        socket.connectToHost(QHostAddress::LocalHost, terminal.port());
        QVERIFY(socket.waitForConnected(5000));
        const auto M = Value::ofInt(1);
        QList<Request> requests{
            {1,
             quint16(Op::Hello),
             {Value::ofText(QString::fromLatin1(kMagic)), Value::ofInt(kVersion), M, Value::ofInt(0),
              Value::ofText({})}},
            {2, quint16(Op::ReadAllSLogData), {M}},
        };
        // Nearly 49 MiB in all.
        const int fetches = 60; // 60 x 832 KiB of answers
        // Sequences 3 to 62, each for the chunk at offset 0, so a log of a single chunk is enough.
        for (int i = 0; i < fetches; ++i)
            requests.append({quint32(requests.size() + 1),
                             quint16(Op::FetchChunk),
                             {M, Value::ofInt(1), Value::ofInt(0), Value::ofInt(kChunkRecords)}});
        QByteArray bytes;
        for (const Request& r : requests)
            bytes += encodeRequest(r).value();
        socket.write(bytes);
        QVERIFY(socket.waitForBytesWritten(5000));
        QTest::qWait(500);
        // The terminal was started without limits of its own, so the default values apply to it.
        const Emulator::SessionLimits limits;
        // The terminal stops only once the limit is passed, so the last answer taken may go beyond
        // it by up to one whole frame; the sum leaves room for that.
        QVERIFY2(terminal.bufferedAnswerBytes() <= limits.bufferedAnswerBytes + kMaxFrameSize + 64,
                 qPrintable(QString::number(terminal.bufferedAnswerBytes())));

        // Zero means no limit in Qt: from here on the client reads freely, and the terminal can go
        // on with the requests it left waiting.
        socket.setReadBufferSize(0);
        FrameReader reader;
        int answers = 0;
        QElapsedTimer clock;
        clock.start();
        while (answers < requests.size() && clock.elapsed() < 20000) {
            if (socket.bytesAvailable() == 0)
                socket.waitForReadyRead(200);
            reader.append(socket.readAll());
            // Each answer is checked as it comes and then let go. The running count doubles as the
            // index of the request it must match, so a lost, repeated or swapped answer fails at
            // once.
            while (auto payload = reader.next()) {
                const auto answer = decodeResponse(*payload);
                QVERIFY(answer.ok());
                QCOMPARE(answer->sequence, requests[answers].sequence);
                QCOMPARE(answer->status, qint32(StatusOk));
                ++answers;
            }
        }
        QCOMPARE(answers, requests.size());
    }

    void silentLinksAreClosed()
    {
        // Links that never complete their handshake (nothing sent, or a
        // frame cut short) fill every place the terminal has; they are closed
        // once their handshake time is over, and the gateway gets in.
        TestTerminal terminal;
        Emulator::SessionLimits limits;
        limits.handshakeMs = 300;
        // The limits are set before start(), so they hold from the first link on.
        terminal.setSessionLimits(limits);
        QVERIFY(terminal.start());
        // Keeps the sockets open until the test ends. If they were destroyed in the loop, the
        // links would end from this side and the count would fall without the terminal closing
        // anything.
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int i = 0; i < 16; ++i) {
            silent.push_back(std::make_unique<QTcpSocket>());
            silent.back()->connectToHost(QHostAddress::LocalHost, terminal.port());
            QVERIFY(silent.back()->waitForConnected(5000));
            // Every second link announces a frame of 64 bytes (hex 40) and sends three of them, so
            // it has sent something yet never completes a request. The size is given because the
            // text contains zero bytes, which would otherwise end it.
            if (i % 2 == 1)
                silent.back()->write(QByteArray("\0\0\0\x40Q\0\0", 7));
        }
        // First all sixteen must be seen as connected; a count of 0 could otherwise just mean that
        // they had not been accepted yet.
        QTRY_COMPARE_WITH_TIMEOUT(terminal.connectionCount(), 16, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.connectionCount(), 0, 5000);
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        qint32 value = 0;
        QVERIFY(control.GetDeviceInfo(1, 2, value));
    }

    void idleSessionIsClosedOnlyPastItsLimit()
    {
        // A session in use stays open past the idle limit; one left idle is
        // closed, and no longer keeps another client out.
        TestTerminal terminal;
        Emulator::SessionLimits limits;
        limits.idleMs = 1500;
        terminal.setSessionLimits(limits);
        QVERIFY(terminal.start());
        TermCtl first;
        QVERIFY(openLink(first, terminal));
        qint32 value = 0;
        // Six rounds of 500 ms make 3 seconds, twice the idle limit, while no single pause comes
        // near 1500 ms. The session survives only if each request starts the idle time again.
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(500);
            QVERIFY2(first.GetDeviceInfo(1, 2, value), qPrintable(first.lastErrorDetail()));
        }
        TermCtl second;
        QVERIFY(!openLink(second, terminal)); // busy: the first session holds the terminal
        // The first client makes no further call, so its idle time runs out and the terminal ends
        // the session itself.
        QTRY_COMPARE_WITH_TIMEOUT(terminal.connectionCount(), 0, 5000);
        QVERIFY(openLink(second, terminal));
        QVERIFY(second.GetDeviceInfo(1, 2, value));
    }

    // A frame starts with its length in four bytes. In the first two rows the length itself is
    // unusable, and the link closes without a word. In the other two the frame is complete, with 3
    // and 12 bytes after the length, but its content does not decode, so a refusal is sent first.
    // The sizes are spelled out because the data contains zero bytes.
    void brokenStreamsCloseTheLink_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("answered"); ///< a refusal (status 103) comes before the close
        QTest::newRow("zero length") << QByteArray("\0\0\0\0", 4) << false;
        QTest::newRow("length over the limit") << QByteArray("\x7f\xff\xff\xff", 4) << false;
        QTest::newRow("not a request") << QByteArray("\0\0\0\x03xyz", 7) << true;
        QTest::newRow("cut-off value") << QByteArray("\0\0\0\x0cQ\0\0\0\x01\0\x01\0\x01\x01\0\0", 16) << true;
    }

    // Sends the bytes as the very first thing on a fresh link, with no handshake, and waits for
    // the terminal to close it.
    void brokenStreamsCloseTheLink()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, answered);
        TestTerminal terminal;
        QVERIFY(terminal.start());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, terminal.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(bytes);
        QTRY_VERIFY(socket.state() == QAbstractSocket::UnconnectedState);
        // Bytes that arrived before the close can still be read afterwards, and since the link has
        // ended nothing more can follow: an empty reply really means that no answer was sent.
        const QByteArray reply = socket.readAll();
        QCOMPARE(!reply.isEmpty(), answered);
        if (answered) {
            TermProtocol::FrameReader reader;
            reader.append(reply);
            const auto response = TermProtocol::decodeResponse(*reader.next());
            QVERIFY(response.ok());
            QCOMPARE(response->status, qint32(TermProtocol::StatusMalformedRequest));
        }
        // The terminal serves the next link as if nothing had happened.
        QTRY_COMPARE(terminal.connectionCount(), 0);
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        qint32 value = 0;
        QVERIFY(control.GetDeviceInfo(1, 2, value));
    }

    // Changes the state by several routes (table, settings, enrolment, XML request, punch),
    // restarts the terminal and compares the state from before and after.
    void stateSurvivesRestart()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        terminal.seed({5, 3, QDate(2025, 3, 3), false, 1});
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        // The name contains characters that are special in XML, and the customer name below
        // contains quotes; both must come back unchanged.
        QVERIFY(control.SetUserName(1, 3, QStringLiteral("Rina <Saputra> & Co")));
        EnrollData words{};
        // A value to recognise: it is looked for under user 9, item 5 after the restart.
        words[0] = 77;
        qint32 value = 0;
        QVERIFY(control.SetEnrollData(1, 9, 1, 5, 1, words, value));
        QVERIFY(control.SetDeviceInfo(1, 19, 2));
        std::array<qint32, 250> unlockGroups{};
        unlockGroups[7] = 1;
        // Has no check of its own below; only the comparison of the whole state covers it.
        QVERIFY(control.WriteDeviceTable(1, 7, unlockGroups));
        QVERIFY(control.EmptySuperLogData(1));
        // Each call adds one element to the same string, which is then sent as a whole.
        QString request;
        control.XmlAddText(request, QStringLiteral("REQUEST"), QStringLiteral("SetCustomerInfo"));
        control.XmlAddText(request, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
        control.XmlAddInt(request, QStringLiteral("MachineID"), 1);
        control.XmlAddText(request, QStringLiteral("CompanyName"), QStringLiteral("PT Ravelin"));
        control.XmlAddText(request, QStringLiteral("CustomerName"), QStringLiteral("Dinas \"Umum\""));
        QVERIFY2(control.RunXmlRequest(request), qPrintable(control.lastErrorDetail() + request));
        QVERIFY(terminal.punch(2).ok());
        // Closed before the state is copied, so that no session is open across the restart.
        control.CloseConnection();
        const TerminalState before = terminal.state();

        QVERIFY(terminal.restart());
        const TerminalState after = terminal.state();
        QCOMPARE(after, before);
        // Equal states alone would also pass if a change had never reached the terminal, so some
        // of the values are checked by name.
        QCOMPARE(after.users[3].name, QStringLiteral("Rina <Saputra> & Co"));
        QCOMPARE(after.users[9].items[5].words[0], 77);
        QCOMPARE(after.settings.customerName, QStringLiteral("Dinas \"Umum\""));
        QVERIFY(after.slog.isEmpty());
        QVERIFY(openLink(control, terminal));
        // Asks over a new link as well, so the restarted terminal also has to serve the stored
        // setting and not just hold it.
        QVERIFY(control.GetDeviceInfo(1, 19, value));
        QCOMPARE(value, 2);
    }
};

// Runs the slots under a QCoreApplication: the sockets and the waiting macros need an event loop,
// but no display. The generated file is included below because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestTerminalServer)
#include "tst_terminalserver.moc"
