#include "RawTerminal.h"
#include "TcpLink.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TermError.h"
#include "TickWatch.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QtEndian>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

using namespace TermProtocol;

namespace {

/// How long a test lets the control wait for an answer that comes: long
/// enough for a loaded machine or a sanitizer build, short enough that a
/// control waiting for an answer that never comes fails the test in seconds.
constexpr int kAnswerBoundMs = 5000;
/// The wait that ends the cases whose terminal falls silent.
constexpr int kShortTimeoutMs = 300;

bool open(TermCtl& ctl, quint16 port, qint32 machine = 1, qint32 password = 0)
{
    QString address = QStringLiteral("127.0.0.1");
    return ctl.OpenTcpConnection(machine, address, port, password);
}

void bound(TermCtl& ctl)
{
    ctl.setConnectTimeout(kAnswerBoundMs);
    ctl.setSendTimeout(kAnswerBoundMs);
    ctl.setReceiveTimeout(kAnswerBoundMs);
}

/// A general log record as packed words.
QByteArray generalRecords(int count, int first = 0)
{
    std::vector<qint32> words;
    for (int i = first; i < first + count; ++i) {
        const std::array<qint32, kGeneralLogWords> r{-1, 1000 + i, 1, 1, 2026, 12, 15, 8, i % 60, 0};
        words.insert(words.end(), r.begin(), r.end());
    }
    return packWords(words);
}

/// A terminal whose handshake succeeds and whose log read announces `count`
/// records; the chunk answers are produced by `chunk`.
RawTerminal::Script logTerminal(qint32 count, std::function<QByteArray(const Request&, bool&)> chunk)
{
    return [count, chunk](const Request& r, bool& close) -> QByteArray {
        switch (Op(r.op)) {
        case Op::Hello:
            return RawTerminal::helloOk(r);
        case Op::ReadAllGLogData:
            return RawTerminal::answer(r, StatusOk, {Value::ofInt(5), Value::ofInt(count)});
        case Op::FetchChunk:
            return chunk(r, close);
        default:
            return RawTerminal::answer(r, StatusOk);
        }
    };
}

/// Reads the whole general log; the enrollment numbers in the order they came.
std::vector<qint32> readEnrollNumbers(TermCtl& ctl)
{
    std::vector<qint32> numbers;
    if (!ctl.ReadAllGLogData(1))
        return numbers;
    qint32 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0, j = 0;
    while (ctl.GetAllGLogData(1, a, b, c, d, e, f, g, h, i, j))
        numbers.push_back(b);
    return numbers;
}

} // namespace

class TestTcpLink : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void connectRefused();
    void connectNeverAnsweredTimesOut();
    void badAddress_data();
    void badAddress();
    void handshakeFailures_data();
    void handshakeFailures();
    void answerWithWrongShapeClosesLink();
    void terminalStatusPassedOn_data();
    void terminalStatusPassedOn();
    void notConnected();
    void badChunks_data();
    void badChunks();
    void droppedInTheMiddleOfATransfer();
    void shortChunksFillTheGap_data();
    void shortChunksFillTheGap();
    void refusedChunkLeavesTheLinkInStep();
    void oversizedLogRefused();
    void blocksOfWrongSize();
    void fuzzedAnswers();
    void secondCallDuringAWaitIsRefused_data();
    void secondCallDuringAWaitIsRefused();
};

void TestTcpLink::connectRefused()
{
    quint16 freePort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    TermCtl ctl;
    bound(ctl);
    QVERIFY(!open(ctl, freePort));
    QCOMPARE(lastError(ctl), qint32(ERR_COMPORT_ERROR));
    QVERIFY(!ctl.isConnected());
}

void TestTcpLink::connectNeverAnsweredTimesOut()
{
    // A listener whose queue is full drops further connection requests, so a
    // connect gets no answer: it ends at the connect timeout, with the
    // thread's events running until then.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
    QVERIFY(::listen(listener, 0) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const quint16 port = ntohs(address.sin_port);
    std::vector<int> fillers;
    const auto closeFillers = qScopeGuard([&fillers] {
        for (int fd : fillers)
            ::close(fd);
    });
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        QVERIFY(fd >= 0);
        fillers.push_back(fd);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address); // in progress or queued
    }
    QTest::qWait(100);

    TermCtl ctl;
    ctl.setConnectTimeout(700);
    TickWatch watch;
    const bool opened = watch.during([&] { return open(ctl, port); });
    const QString seen = QStringLiteral("%1 ticks in %2 ms, longest gap %3 ms: %4")
                             .arg(watch.ticks())
                             .arg(watch.elapsedMs())
                             .arg(watch.longestGapMs())
                             .arg(ctl.lastErrorDetail());
    QVERIFY2(!opened, qPrintable(seen));
    QCOMPARE(lastError(ctl), qint32(ERR_COMPORT_ERROR));
    QVERIFY2(ctl.lastErrorDetail().endsWith(QLatin1String("no answer within 700 ms")), qPrintable(seen));
    QVERIFY2(watch.elapsedMs() >= 680 && watch.elapsedMs() < 3000, qPrintable(seen));
    QVERIFY2(watch.longestGapMs() < 500, qPrintable(seen));
    QVERIFY(!ctl.isConnected());
}

void TestTcpLink::badAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<qint32>("port");
    QTest::newRow("empty") << QString() << 5005;
    QTest::newRow("host name") << QStringLiteral("terminal.local") << 5005;
    QTest::newRow("dotted but wrong") << QStringLiteral("256.1.1.1") << 5005;
    QTest::newRow("port zero") << QStringLiteral("127.0.0.1") << 0;
    QTest::newRow("port too large") << QStringLiteral("127.0.0.1") << 70000;
    QTest::newRow("negative port") << QStringLiteral("127.0.0.1") << -1;
}

void TestTcpLink::badAddress()
{
    QFETCH(QString, address);
    QFETCH(qint32, port);
    TermCtl ctl;
    qint32 machine = 1;
    QVERIFY(!ctl.OpenTcpConnection(machine, address, port, 0));
    QCOMPARE(lastError(ctl), qint32(ERR_COMPORT_ERROR));
}

void TestTcpLink::handshakeFailures_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<qint32>("error");
    QTest::newRow("password refused") << "status 100" << qint32(ERR_INVALID_PARAM);
    QTest::newRow("wrong machine") << "status 101" << qint32(ERR_INVALID_PARAM);
    QTest::newRow("busy") << "status 105" << qint32(ERR_MULTIUSER);
    QTest::newRow("bad version") << "status 107" << qint32(ERR_COMPORT_ERROR);
    QTest::newRow("unknown status") << "status 999" << qint32(ERR_READ_FAIL);
    QTest::newRow("silence") << "silence" << qint32(ERR_READ_FAIL);
    QTest::newRow("closed at once") << "close" << qint32(ERR_READ_FAIL);
    QTest::newRow("length 4 GiB") << "bad length" << qint32(ERR_READ_FAIL);
    QTest::newRow("length zero") << "zero length" << qint32(ERR_READ_FAIL);
    QTest::newRow("junk payload") << "junk" << qint32(ERR_READ_FAIL);
    QTest::newRow("half a frame, then silence") << "half" << qint32(ERR_READ_FAIL);
    QTest::newRow("other sequence number") << "sequence" << qint32(ERR_READ_FAIL);
    QTest::newRow("answer to another operation") << "op" << qint32(ERR_READ_FAIL);
    QTest::newRow("outputs missing") << "no outputs" << qint32(ERR_READ_FAIL);
    QTest::newRow("other protocol version") << "version 2" << qint32(ERR_READ_FAIL);
    QTest::newRow("unasked bytes after the answer") << "extra" << qint32(ERR_READ_FAIL);
}

void TestTcpLink::handshakeFailures()
{
    QFETCH(QString, behaviour);
    QFETCH(qint32, error);
    RawTerminal terminal([behaviour](const Request& r, bool& close) -> QByteArray {
        if (behaviour.startsWith(QLatin1String("status "))) {
            close = true;
            return RawTerminal::answer(r, behaviour.mid(7).toInt());
        }
        if (behaviour == QLatin1String("close")) {
            close = true;
            return {};
        }
        QByteArray ok = RawTerminal::helloOk(r);
        if (behaviour == QLatin1String("bad length"))
            return QByteArray("\xff\xff\xff\xff", 4) + ok.mid(4);
        if (behaviour == QLatin1String("zero length"))
            return QByteArray(4, '\0') + ok;
        if (behaviour == QLatin1String("junk"))
            return QByteArray("\0\0\0\x05hello", 9);
        if (behaviour == QLatin1String("half"))
            return ok.left(ok.size() / 2);
        if (behaviour == QLatin1String("sequence"))
            return encodeResponse({r.sequence + 1, r.op, 0, decodeResponse(ok.mid(4))->outputs}).value();
        if (behaviour == QLatin1String("op"))
            return encodeResponse({r.sequence, quint16(r.op + 1), 0, decodeResponse(ok.mid(4))->outputs})
                .value();
        if (behaviour == QLatin1String("no outputs"))
            return RawTerminal::answer(r, StatusOk);
        if (behaviour == QLatin1String("version 2"))
            return RawTerminal::answer(
                r, StatusOk, {Value::ofInt(2), Value::ofInt(1), Value::ofText({}), Value::ofText({})});
        if (behaviour == QLatin1String("extra"))
            return ok + ok;
        return {}; // silence
    });
    TermCtl ctl;
    bound(ctl);
    // Only a terminal that falls silent needs a wait to end the handshake.
    if (behaviour == QLatin1String("silence") || behaviour == QLatin1String("half"))
        ctl.setReceiveTimeout(kShortTimeoutMs);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!open(ctl, terminal.port()));
    QCOMPARE(lastError(ctl), error);
    QVERIFY(!ErrorName(lastError(ctl)).isEmpty());
    QVERIFY(!ctl.isConnected());
    // Ended by the answer or by the short wait, never by the bound.
    QVERIFY2(clock.elapsed() < kAnswerBoundMs, qPrintable(QString::number(clock.elapsed())));
}

void TestTcpLink::answerWithWrongShapeClosesLink()
{
    RawTerminal terminal([](const Request& r, bool&) -> QByteArray {
        if (Op(r.op) == Op::Hello)
            return RawTerminal::helloOk(r);
        return RawTerminal::answer(r, StatusOk, {Value::ofText(QStringLiteral("7"))}); // Int expected
    });
    TermCtl ctl;
    bound(ctl);
    QVERIFY(open(ctl, terminal.port()));
    qint32 value = 1234;
    QVERIFY(!ctl.GetDeviceInfo(1, 3, value));
    QCOMPARE(lastError(ctl), qint32(ERR_READ_FAIL));
    QCOMPARE(value, 1234);
    // The stream cannot be trusted any more: the link is gone.
    QVERIFY(!ctl.isConnected());
    QVERIFY(!ctl.GetDeviceInfo(1, 3, value));
    QCOMPARE(lastError(ctl), qint32(ERR_COMPORT_ERROR));
}

void TestTcpLink::terminalStatusPassedOn_data()
{
    QTest::addColumn<qint32>("status");
    QTest::addColumn<qint32>("error");
    QTest::newRow("invalid parameter") << 4 << qint32(ERR_INVALID_PARAM);
    QTest::newRow("not carried out") << 5 << qint32(ERR_NON_CARRYOUT);
    QTest::newRow("memory full") << 7 << qint32(ERR_MEMORY);
    QTest::newRow("wrong machine") << 101 << qint32(ERR_INVALID_PARAM);
    QTest::newRow("unknown operation") << 102 << qint32(ERR_NON_CARRYOUT);
}

void TestTcpLink::terminalStatusPassedOn()
{
    QFETCH(qint32, status);
    QFETCH(qint32, error);
    RawTerminal terminal([status](const Request& r, bool&) -> QByteArray {
        if (Op(r.op) == Op::Hello)
            return RawTerminal::helloOk(r);
        return RawTerminal::answer(r, status);
    });
    TermCtl ctl;
    bound(ctl);
    QVERIFY(open(ctl, terminal.port()));
    QString name = QStringLiteral("kept");
    QVERIFY(!ctl.GetUserName(1, 5, name));
    QCOMPARE(lastError(ctl), error);
    QCOMPARE(name, QStringLiteral("kept"));
    // A refusal by the terminal leaves the link usable.
    QVERIFY(ctl.isConnected());
    QVERIFY(!ctl.EnableDevice(1, false));
    QCOMPARE(terminal.requestCount(), 3);
}

void TestTcpLink::notConnected()
{
    TermCtl ctl;
    QVERIFY(!ctl.isConnected());
    QVERIFY(!ctl.EnableDevice(1, true));
    QCOMPARE(lastError(ctl), qint32(ERR_COMPORT_ERROR));
    QVERIFY(!ctl.ReadAllGLogData(1));
    qint32 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0, j = 0;
    QVERIFY(!ctl.GetAllGLogData(1, a, b, c, d, e, f, g, h, i, j));
    QCOMPARE(lastError(ctl), qint32(ERR_LOG_END));
    QString xml;
    QVERIFY(!ctl.RunXmlRequest(xml));
    QCOMPARE(lastError(ctl), qint32(ERR_COMPORT_ERROR));
    ctl.CloseConnection(); // harmless when closed
}

void TestTcpLink::badChunks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint32>("error");
    QTest::newRow("not a whole record") << "39 bytes" << qint32(ERR_READ_FAIL);
    QTest::newRow("no records") << "empty" << qint32(ERR_READ_FAIL);
    QTest::newRow("more records than asked") << "too many" << qint32(ERR_READ_FAIL);
    QTest::newRow("integer instead of bytes") << "int" << qint32(ERR_READ_FAIL);
    QTest::newRow("refused") << "status 5" << qint32(ERR_NON_CARRYOUT);
    QTest::newRow("answer to another request") << "wrong sequence" << qint32(ERR_READ_FAIL);
}

void TestTcpLink::badChunks()
{
    QFETCH(QString, kind);
    QFETCH(qint32, error);
    RawTerminal terminal(logTerminal(100, [kind](const Request& r, bool&) -> QByteArray {
        if (r.args.value(2).number == 0) // the first chunk is fine
            return RawTerminal::answer(r, StatusOk, {Value::ofBytes(generalRecords(10))});
        if (kind == QLatin1String("39 bytes"))
            return RawTerminal::answer(r, StatusOk, {Value::ofBytes(generalRecords(2).left(79))});
        if (kind == QLatin1String("empty"))
            return RawTerminal::answer(r, StatusOk, {Value::ofBytes({})});
        if (kind == QLatin1String("too many"))
            return RawTerminal::answer(r, StatusOk, {Value::ofBytes(generalRecords(91))});
        if (kind == QLatin1String("int"))
            return RawTerminal::answer(r, StatusOk, {Value::ofInt(0)});
        if (kind == QLatin1String("wrong sequence")) {
            Request other = r;
            ++other.sequence;
            return RawTerminal::answer(other, StatusOk, {Value::ofBytes(generalRecords(90, 10))});
        }
        return RawTerminal::answer(r, 5);
    }));
    TermCtl ctl;
    bound(ctl);
    QVERIFY(open(ctl, terminal.port()));
    QVERIFY(!ctl.ReadAllGLogData(1));
    QCOMPARE(lastError(ctl), error);
    // Not one of the ten good records is handed out as if the read had worked.
    qint32 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0, j = 0;
    QVERIFY(!ctl.GetAllGLogData(1, a, b, c, d, e, f, g, h, i, j));
    QCOMPARE(lastError(ctl), qint32(ERR_LOG_END));
    QCOMPARE(b, 0);
}

void TestTcpLink::droppedInTheMiddleOfATransfer()
{
    // The terminal sends two chunks of a 40 000-record log, then its network goes.
    RawTerminal terminal(logTerminal(40000, [](const Request& r, bool& close) -> QByteArray {
        const qint32 first = r.args.value(2).number;
        if (first >= 2 * kChunkRecords) {
            close = true;
            return {};
        }
        return RawTerminal::answer(r, StatusOk,
                                   {Value::ofBytes(generalRecords(r.args.value(3).number, first))});
    }));
    TermCtl ctl;
    bound(ctl);
    QVERIFY(open(ctl, terminal.port()));
    QVERIFY(!ctl.ReadAllGLogData(1));
    QCOMPARE(lastError(ctl), qint32(ERR_READ_FAIL));
    QVERIFY(!ctl.isConnected());
    qint32 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0, j = 0;
    QVERIFY(!ctl.GetAllGLogData(1, a, b, c, d, e, f, g, h, i, j));
    QCOMPARE(lastError(ctl), qint32(ERR_LOG_END));
}

void TestTcpLink::shortChunksFillTheGap_data()
{
    QTest::addColumn<qint32>("total");
    QTest::addColumn<bool>("everyAnswerShort");
    // Several requests under way: a short answer leaves a gap before the next one.
    QTest::newRow("now and then, with requests under way") << qint32(3 * kChunkRecords + 500) << false;
    // One request at a time: the last one asked comes back short.
    QTest::newRow("every answer, one request at a time") << qint32(2500) << true;
}

void TestTcpLink::shortChunksFillTheGap()
{
    // The terminal may send fewer records than a chunk request asked for. The
    // records must still arrive each once, in order.
    QFETCH(qint32, total);
    QFETCH(bool, everyAnswerShort);
    RawTerminal terminal(logTerminal(total, [everyAnswerShort](const Request& r, bool&) -> QByteArray {
        const qint32 first = r.args.value(2).number;
        const qint32 asked = r.args.value(3).number;
        const qint32 sent = everyAnswerShort || first % 1000 == 0 ? std::min(asked, 999) : asked;
        return RawTerminal::answer(r, StatusOk, {Value::ofBytes(generalRecords(sent, first))});
    }));
    TermCtl ctl;
    bound(ctl);
    QVERIFY(open(ctl, terminal.port()));
    const std::vector<qint32> numbers = readEnrollNumbers(ctl);
    QCOMPARE(qsizetype(numbers.size()), qsizetype(total));
    for (qint32 k = 0; k < total; ++k) {
        if (numbers[std::size_t(k)] != 1000 + k)
            QFAIL(qPrintable(QStringLiteral("record %1 is %2").arg(k).arg(numbers[std::size_t(k)])));
    }
    QCOMPARE(lastError(ctl), qint32(ERR_LOG_END));
}

void TestTcpLink::refusedChunkLeavesTheLinkInStep()
{
    // The terminal refuses the first chunk of a read while the next request is
    // already under way. The read fails with the terminal's code; the answer
    // still due is not taken for the answer to the next request.
    std::atomic<bool> refuse = true;
    RawTerminal terminal(logTerminal(2 * kChunkRecords, [&refuse](const Request& r, bool&) -> QByteArray {
        const qint32 first = r.args.value(2).number;
        if (refuse && first == 0)
            return RawTerminal::answer(r, ERR_NON_CARRYOUT);
        return RawTerminal::answer(r, StatusOk,
                                   {Value::ofBytes(generalRecords(r.args.value(3).number, first))});
    }));
    TermCtl ctl;
    bound(ctl);
    QVERIFY(open(ctl, terminal.port()));
    QVERIFY(!ctl.ReadAllGLogData(1));
    QCOMPARE(lastError(ctl), qint32(ERR_NON_CARRYOUT));
    QVERIFY(ctl.isConnected());

    refuse = false;
    QVERIFY(ctl.EnableDevice(1, 1));
    const std::vector<qint32> numbers = readEnrollNumbers(ctl);
    QCOMPARE(qsizetype(numbers.size()), qsizetype(2 * kChunkRecords));
    QCOMPARE(numbers.back(), 1000 + 2 * kChunkRecords - 1);
}

void TestTcpLink::oversizedLogRefused()
{
    RawTerminal terminal(logTerminal(50000000, [](const Request& r, bool&) -> QByteArray {
        return RawTerminal::answer(r, StatusOk, {Value::ofBytes(generalRecords(1))});
    }));
    TermCtl ctl;
    bound(ctl);
    QVERIFY(open(ctl, terminal.port()));
    QVERIFY(!ctl.ReadAllGLogData(1));
    QCOMPARE(lastError(ctl), qint32(ERR_MEMORY));
    QCOMPARE(terminal.requestCount(), 2); // no chunk was asked for
    QVERIFY(ctl.isConnected());
}

void TestTcpLink::blocksOfWrongSize()
{
    RawTerminal terminal([](const Request& r, bool&) -> QByteArray {
        switch (Op(r.op)) {
        case Op::Hello:
            return RawTerminal::helloOk(r);
        case Op::GetEnrollData:
            return RawTerminal::answer(
                r, StatusOk, {Value::ofInt(1), Value::ofBytes(QByteArray(1412, 'x')), Value::ofInt(9)});
        case Op::ReadDeviceTable:
            return RawTerminal::answer(r, StatusOk, {Value::ofBytes(QByteArray(4 * 249, 'x'))});
        case Op::GetBellTime:
            return RawTerminal::answer(r, StatusOk, {Value::ofInt(3), Value::ofBytes(QByteArray(71, 'x'))});
        case Op::GetDeviceIpAddress:
            return RawTerminal::answer(r, StatusOk, {Value::ofText(QStringLiteral("somewhere"))});
        default:
            return RawTerminal::answer(r, StatusOk);
        }
    });
    TermCtl ctl;
    bound(ctl);

    QVERIFY(open(ctl, terminal.port()));
    EnrollData data{};
    data.fill(-5);
    qint32 privilege = -1, value = -1;
    QVERIFY(!ctl.GetEnrollData(1, 1, 1, 0, privilege, data, value));
    QCOMPARE(lastError(ctl), qint32(ERR_READ_FAIL));
    QCOMPARE(data[0], -5);
    QCOMPARE(data[353], -5);
    QCOMPARE(privilege, -1);
    QCOMPARE(value, -1);

    QVERIFY(open(ctl, terminal.port()));
    std::array<qint32, 250> groups{};
    groups.fill(3);
    QVERIFY(!ctl.ReadDeviceTable(1, 7, groups));
    QCOMPARE(lastError(ctl), qint32(ERR_READ_FAIL));
    QCOMPARE(groups[0], 3);

    QVERIFY(open(ctl, terminal.port()));
    std::array<quint8, kBellBlockSize> bell{};
    qint32 count = -1;
    QVERIFY(!ctl.GetBellTime(1, count, bell));
    QCOMPARE(lastError(ctl), qint32(ERR_READ_FAIL));
    QCOMPARE(count, -1);

    QVERIFY(open(ctl, terminal.port()));
    QString product = QStringLiteral("TA2960"), address = QStringLiteral("kept");
    qint32 machine = 1;
    QVERIFY(!ctl.GetDeviceIpAddress(product, machine, address));
    QCOMPARE(address, QStringLiteral("kept"));

    // Checked before anything is sent: a buffer too small for the table kind.
    QVERIFY(open(ctl, terminal.port()));
    const int before = terminal.requestCount();
    std::array<qint32, 249> small{};
    QVERIFY(!ctl.ReadDeviceTable(1, 7, small));
    QCOMPARE(lastError(ctl), qint32(ERR_INVALID_PARAM));
    QVERIFY(!ctl.WriteDeviceTable(1, 8, groups));
    QCOMPARE(lastError(ctl), qint32(ERR_INVALID_PARAM));
    QCOMPARE(terminal.requestCount(), before);
}

void TestTcpLink::fuzzedAnswers()
{
    // Every answer after the handshake is a valid one with random damage. The
    // control must come back with True or with False and a named error each
    // time, never crash or hang, whatever arrives.
    RawTerminal terminal([](const Request& r, bool&) -> QByteArray {
        if (Op(r.op) == Op::Hello)
            return RawTerminal::helloOk(r);
        QRandomGenerator* rng = QRandomGenerator::global();
        Values outputs;
        switch (Op(r.op)) {
        case Op::GetDeviceTime:
            for (int i = 0; i < 7; ++i)
                outputs << Value::ofInt(i);
            break;
        case Op::ReadAllGLogData:
            // Sometimes long enough for two chunk requests under way at once.
            outputs << Value::ofInt(1)
                    << Value::ofInt(rng->bounded(0, 40) + (rng->bounded(2) == 0 ? kChunkRecords : 0));
            break;
        case Op::FetchChunk:
            outputs << Value::ofBytes(generalRecords(r.args.value(3).number));
            break;
        default:
            outputs << Value::ofText(QStringLiteral("<R>x</R>"));
        }
        QByteArray bytes = RawTerminal::answer(r, StatusOk, outputs);
        if (rng->bounded(3) != 0) {
            for (int flips = rng->bounded(1, 4); flips > 0; --flips)
                bytes[rng->bounded(bytes.size())] = char(rng->bounded(256));
        }
        return bytes;
    });
    TermCtl ctl;
    QElapsedTimer clock;
    clock.start();
    int successes = 0;
    // On a loaded machine an undamaged answer may miss the short wait: the
    // walk goes on until one has come through, within its bound.
    const auto goOn = [&](int i) {
        return successes == 0 ? clock.elapsed() < 60000 : i < 300 && clock.elapsed() < 20000;
    };
    for (int i = 0; goOn(i); ++i) {
        if (!ctl.isConnected()) {
            // The handshake is answered whole; a damaged answer after it
            // ends at a short wait.
            bound(ctl);
            QVERIFY(open(ctl, terminal.port()));
            ctl.setReceiveTimeout(100);
        }
        bool ok = false;
        switch (i % 3) {
        case 0: {
            qint32 y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, w = 0;
            ok = ctl.GetDeviceTime(1, y, mo, d, h, mi, s, w);
            break;
        }
        case 1:
            ok = ctl.ReadAllGLogData(1);
            break;
        default: {
            QString xml = QStringLiteral("<REQUEST>GetSleepMessage</REQUEST>");
            ok = ctl.RunXmlRequest(xml);
        }
        }
        if (ok) {
            ++successes;
            QCOMPARE(lastError(ctl), qint32(SUCCESS));
        } else {
            QVERIFY(lastError(ctl) >= ERR_COMPORT_ERROR && lastError(ctl) <= ERR_MULTIUSER);
            QVERIFY(!ErrorName(lastError(ctl)).isEmpty());
        }
    }
    QVERIFY(successes > 0);
}

void TestTcpLink::secondCallDuringAWaitIsRefused_data()
{
    QTest::addColumn<QString>("entry");
    for (const char* entry : {"call", "post", "collect", "discardOutstanding", "open", "close"})
        QTest::newRow(entry) << QString::fromLatin1(entry);
}

void TestTcpLink::secondCallDuringAWaitIsRefused()
{
    // The link itself refuses a call made from the events run while another
    // waits: with a clear error, without sending, and without disturbing the
    // exchange under way (its answer still comes, in step).
    QFETCH(QString, entry);
    RawTerminal terminal([](const Request& r, bool&) -> QByteArray {
        if (Op(r.op) == Op::Hello)
            return RawTerminal::helloOk(r);
        QThread::msleep(400); // a slow terminal, on its own thread
        return RawTerminal::answer(r, StatusOk, {Value::ofInt(42)});
    });
    TcpLink link;
    qint32 status = -1;
    QVERIFY(link.open(QStringLiteral("127.0.0.1"), terminal.port(), 1, 0, {}, status));

    std::optional<Error> refused;
    bool stillOpen = false;
    TickWatch watch;
    watch.onTick = [&] {
        if (refused || !link.busy())
            return;
        const Values args{Value::ofInt(1), Value::ofInt(1)};
        TcpLink::BytesSink sink;
        qint32 helloStatus = -1;
        if (entry == QLatin1String("call")) {
            refused = link.call(Op::GetDeviceInfo, args, {Value::Int}).error();
        } else if (entry == QLatin1String("post")) {
            refused = link.post(Op::GetDeviceInfo, args).error();
        } else if (entry == QLatin1String("collect")) {
            refused = link.collect(sink).error();
        } else if (entry == QLatin1String("discardOutstanding")) {
            refused = link.discardOutstanding().error();
        } else if (entry == QLatin1String("open")) {
            auto reopened = link.open(QStringLiteral("127.0.0.1"), terminal.port(), 1, 0, {}, helloStatus);
            QVERIFY(!reopened);
            QCOMPARE(helloStatus, -1);
            refused = reopened.error();
        } else {
            link.close();
            refused = TcpLink::busyError();
        }
        stillOpen = link.isOpen();
    };
    const auto answer = watch.during([&] {
        return link.call(Op::GetDeviceInfo, {Value::ofInt(1), Value::ofInt(1)}, {Value::Int});
    });
    QVERIFY(refused.has_value());
    QCOMPARE(refused->code, qint64(ERR_MULTIUSER));
    QCOMPARE(refused->message, QStringLiteral("the terminal is busy with another request"));
    QVERIFY(stillOpen);
    QVERIFY2(answer, qPrintable(answer ? QString() : answer.error().message));
    QCOMPARE(answer->at(0).number, 42);
    QCOMPARE(terminal.requestCount(), 2); // the handshake and the one call
    // The link is in step for the next exchange.
    QVERIFY(link.isOpen());
    const auto next = link.call(Op::GetDeviceInfo, {Value::ofInt(1), Value::ofInt(2)}, {Value::Int});
    QVERIFY(next);
    QCOMPARE(next->at(0).number, 42);
}

QTEST_GUILESS_MAIN(TestTcpLink)
#include "tst_tcplink.moc"
