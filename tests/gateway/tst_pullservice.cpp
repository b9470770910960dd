// The pull service without a window: its ticks keep the terminal link and the
// database connection up across a terminal or a database server that went
// away between ticks. The tick is driven by hand with a manual clock.

#include "Clock.h"
#include "Fungsi.h"
#include "PullService.h"
#include "PullStatus.h"
#include "TermCtl.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TransferParts.h"
#include "UiRecorder.h"

#include <QTcpServer>
#include <QTest>

#include <algorithm>

namespace {

const QDate kDay(2025, 1, 6);

Emulator::GLogRecord punch(int enrollNo, int hour, int minute)
{
    Emulator::GLogRecord r;
    r.enrollNo = enrollNo;
    r.verifyMode = 1;
    r.year = kDay.year();
    r.month = kDay.month();
    r.day = kDay.day();
    r.hour = hour;
    r.minute = minute;
    return r;
}

GatewayValues valuesFor(const DbSettings& db, const TestTerminal& terminal)
{
    GatewayValues values;
    values.terminalHost = terminal.address();
    values.terminalPort = terminal.port();
    values.machine = 1;
    values.workUnits = QStringLiteral("7");
    values.location = QStringLiteral("GATE-1");
    values.db = db;
    return values;
}

/// One service as `ravelin serve` builds it, with its lines collected.
struct Service
{
    Service(const DbSettings& database, const TestTerminal& terminal) : Service(valuesFor(database, terminal))
    {}
    explicit Service(const GatewayValues& values)
        : db(ui), clock(QDateTime(kDay, QTime(8, 0))),
          host(values, db, [this](const QString& line) { lines.append(line); }),
          parts(clock, db, host, host, std::max<std::size_t>(1, values.terminals.size())),
          service(host, parts)
    {}

    /// The next tick, 15 minutes after the last one; returns its lines.
    QStringList tickAfterFifteenMinutes()
    {
        lines.clear();
        clock.advanceSecs(15 * 60);
        service.tick();
        return lines;
    }

    /// The next tick of the one-minute timer; returns its lines.
    QStringList tickAfterAMinute()
    {
        lines.clear();
        clock.advanceSecs(60);
        service.tick();
        return lines;
    }

    QString masuk(int enrollNo)
    {
        const Result<RecordSet> rows =
            db.query(QStringLiteral("select masuk from tbRwKehadiran where id_contact='%1'").arg(enrollNo));
        return rows.ok() && !rows->isEmpty() ? rows->value(0, 0).toString() : QString();
    }

    UiRecorder ui;
    Fungsi db;
    ManualClock clock;
    QStringList lines;
    LineHost host;
    TransferParts parts;
    PullService service;
};

const QString kTerminalLost = QStringLiteral("Koneksi FingerPrint : Terputus");
const QString kTerminalBack = QStringLiteral("Koneksi FingerPrint : Sukses");

QString summary(int records)
{
    return QStringLiteral("Proses Transfer SELESAI (%1 data ditarik)").arg(records);
}

/// True when the last lines are `tail`.
bool endsWith(const QStringList& lines, const QStringList& tail)
{
    return lines.size() >= tail.size() && lines.mid(lines.size() - tail.size()) == tail;
}

} // namespace

class TestPullService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recoversTerminalRestartedBetweenTicks();
    void recoversDatabaseServerRestartedBetweenTicks();
    void keepsEachTerminalLinkOfSeveral();
    void terminalThatKeepsFailingIsTriedLessOften();
    void readsEachTerminalWhileOthersStillConnect();
};

void TestPullService::recoversTerminalRestartedBetweenTicks()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    for (int enrollNo : {5, 6, 8})
        QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P%1").arg(enrollNo), enrollNo, 7))
                    .ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) { s.glog.append(punch(5, 7, 40)); });
    Service s(database.settings(), terminal);
    s.host.ConnectDatabase();
    QVERIFY(s.service.connectTerminal());
    QVERIFY(s.tickAfterFifteenMinutes().contains(summary(1)));

    // Killed and back before the next tick: that tick reports the loss,
    // reconnects and pulls.
    terminal.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!s.parts.termCtl().isConnected(), 10000);
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& state) { state.glog.append(punch(6, 7, 35)); });
    QStringList lines = s.tickAfterFifteenMinutes();
    QVERIFY2(lines.indexOf(kTerminalLost) >= 0 && lines.indexOf(kTerminalLost) < lines.indexOf(kTerminalBack),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.contains(summary(2)), qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(s.masuk(6), QStringLiteral("07:35"));

    // Down during a tick: that tick says so and reads nothing; the next one,
    // with the terminal back, reconnects and pulls.
    terminal.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!s.parts.termCtl().isConnected(), 10000);
    lines = s.tickAfterFifteenMinutes();
    QVERIFY2(lines.contains(kTerminalLost), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(!lines.contains(kTerminalBack));
    QVERIFY(!lines.contains(summary(2)));
    QVERIFY(!s.tickAfterFifteenMinutes().contains(kTerminalLost)); // said once, not at every tick
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& state) { state.glog.append(punch(8, 7, 25)); });
    lines = s.tickAfterFifteenMinutes();
    QVERIFY2(lines.contains(kTerminalBack) && lines.contains(summary(3)),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(s.masuk(8), QStringLiteral("07:25"));
    QVERIFY(s.ui.boxes.isEmpty());
}

void TestPullService::recoversDatabaseServerRestartedBetweenTicks()
{
    PrivateMariaDb server;
    const Result<TestServerAddress> address = server.start();
    QVERIFY2(address.ok(), qPrintable(address.error().message));
    TestDatabase database(*address);
    QVERIFY2(database.isReady(), qPrintable(database.errorString()));
    for (int enrollNo : {5, 6})
        QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P%1").arg(enrollNo), enrollNo, 7))
                    .ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) { s.glog.append(punch(5, 7, 40)); });
    Service s(database.settings(), terminal);
    s.host.ConnectDatabase();
    QVERIFY(s.service.connectTerminal());
    QVERIFY(s.tickAfterFifteenMinutes().contains(summary(1)));

    // The server is down at a tick: the database connect fails and the
    // service goes on ticking.
    QVERIFY(server.stop().ok());
    QStringList lines = s.tickAfterFifteenMinutes();
    QVERIFY2(lines.contains(QStringLiteral("Koneksi Database : Gagal")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    // The punch of that tick was not merged, so the pull must not end as if
    // it had been.
    QVERIFY2(lines.filter(QStringLiteral("SELESAI")).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(s.host.timerEnabled());
    // Monitoring is told why, and counts the failure.
    Result<PullStatus> status = PullStatus::load(PullStatus::defaultPath());
    QVERIFY(status.ok());
    QCOMPARE(status->outcome, PullStatus::databaseUnreachable());
    QVERIFY2(status->error.startsWith(QLatin1String("database unreachable: ")), qPrintable(status->error));
    QCOMPARE(status->consecutiveFailures, 1);
    QVERIFY(status->lastSuccess.isValid());

    // Back (on the same port) before the next tick: that tick reconnects and
    // pulls.
    const Result<TestServerAddress> again = server.start();
    QVERIFY2(again.ok(), qPrintable(again.error().message));
    QCOMPARE(again->port, address->port);
    terminal.edit([](Emulator::TerminalState& state) { state.glog.append(punch(6, 7, 35)); });
    lines = s.tickAfterFifteenMinutes();
    QVERIFY2(lines.contains(QStringLiteral("Koneksi Database : Sukses")) && lines.contains(summary(2)),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(s.masuk(5), QStringLiteral("07:40"));
    QCOMPARE(s.masuk(6), QStringLiteral("07:35"));
    status = PullStatus::load(PullStatus::defaultPath());
    QVERIFY(status.ok());
    QCOMPARE(status->outcome, QStringLiteral("completed"));
    QCOMPARE(status->consecutiveFailures, 0);
}

void TestPullService::keepsEachTerminalLinkOfSeveral()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    for (int enrollNo : {5, 6, 8})
        QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P%1").arg(enrollNo), enrollNo, 7))
                    .ok());
    TestTerminal north;
    TestTerminal south;
    QVERIFY(north.start());
    QVERIFY(south.start());
    north.edit([](Emulator::TerminalState& s) { s.glog.append(punch(5, 7, 40)); });
    south.edit([](Emulator::TerminalState& s) { s.glog.append(punch(6, 7, 30)); });
    GatewayValues values = valuesFor(database.settings(), north);
    values.terminals = {
        TerminalValues{QStringLiteral("north"), north.address(), north.port(), 0, 1, QStringLiteral("N")},
        TerminalValues{QStringLiteral("south"), south.address(), south.port(), 0, 1, QStringLiteral("S")}};
    Service s(values);
    s.host.ConnectDatabase();
    QVERIFY(s.service.connectTerminal());
    QCOMPARE(s.lines.mid(1), (QStringList{QStringLiteral("Koneksi FingerPrint north : Sukses"),
                                          QStringLiteral("Koneksi FingerPrint south : Sukses")}));
    QStringList lines = s.tickAfterFifteenMinutes();
    QVERIFY2(endsWith(lines, QStringList{summary(2), QStringLiteral("Terminal north: 1 data ditarik"),
                                         QStringLiteral("Terminal south: 1 data ditarik")}),
             qPrintable(lines.join(QLatin1Char('\n'))));

    // South goes away between ticks: only its link is reported, and north
    // is pulled without it.
    south.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!s.parts.termCtl(1).isConnected(), 10000);
    north.edit([](Emulator::TerminalState& state) { state.glog.append(punch(8, 7, 20)); });
    lines = s.tickAfterFifteenMinutes();
    QVERIFY2(lines.contains(QStringLiteral("Koneksi FingerPrint south : Terputus")) &&
                 lines.filter(QStringLiteral("Koneksi FingerPrint north")).isEmpty(),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(endsWith(lines, QStringList{summary(2), QStringLiteral("Terminal north: 2 data ditarik"),
                                         QStringLiteral("Terminal south: tidak terhubung")}),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(s.masuk(8), QStringLiteral("07:20"));

    // Back before the next tick, with a punch it took meanwhile.
    QVERIFY(south.start());
    south.edit([](Emulator::TerminalState& state) { state.glog.append(punch(6, 7, 10)); });
    lines = s.tickAfterFifteenMinutes();
    QVERIFY2(lines.contains(QStringLiteral("Koneksi FingerPrint south : Sukses")) &&
                 endsWith(lines, QStringList{summary(4), QStringLiteral("Terminal north: 2 data ditarik"),
                                             QStringLiteral("Terminal south: 2 data ditarik")}),
             qPrintable(lines.join(QLatin1Char('\n'))));
    // The punch that arrived late is put before the one merged earlier.
    QCOMPARE(s.masuk(6), QStringLiteral("07:10"));
    QCOMPARE(s.parts.termCtl(0).objectName(), QStringLiteral("TermCtl1"));
    QCOMPARE(s.parts.termCtl(1).objectName(), QStringLiteral("TermCtl2"));
    QVERIFY(s.ui.boxes.isEmpty());
}

void TestPullService::terminalThatKeepsFailingIsTriedLessOften()
{
    // The gate refuses the service's password until it is given the right
    // one; the ticks come every minute by the service's clock.
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P5"), 5, 7)).ok());
    TestTerminal north;
    TestTerminal gate;
    QVERIFY(north.start());
    QVERIFY(gate.start());
    north.edit([](Emulator::TerminalState& s) { s.glog.append(punch(5, 7, 40)); });
    gate.edit([](Emulator::TerminalState& s) {
        s.settings.commPassword = 4321;
        s.glog.append(punch(5, 16, 30));
    });
    GatewayValues values = valuesFor(database.settings(), north);
    values.terminals = {
        TerminalValues{QStringLiteral("north"), north.address(), north.port(), 0, 1, QStringLiteral("N")},
        TerminalValues{QStringLiteral("gate"), gate.address(), gate.port(), 0, 1, QStringLiteral("G")}};
    Service s(values);
    s.host.ConnectDatabase();
    QVERIFY(!s.service.connectTerminal());
    QVERIFY(s.lines.contains(QStringLiteral("Koneksi FingerPrint gate : Gagal")));
    const auto triedNow = [&gate] {
        const QList<QPair<quint16, qint32>> requests = gate.requests();
        gate.clearRequests();
        return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.first == 1; });
    };
    QVERIFY(triedNow());

    // Tried at the next tick, then after 2, 4 and 8 minutes, then every 15;
    // said once. The pulls every 15 minutes read north all the same.
    const QString lessOften =
        QStringLiteral("Terminal gate tidak tersambung: dicoba lagi makin jarang, sampai tiap 15 menit");
    QList<int> tries;
    QStringList all;
    for (int minute = 1; minute <= 45; ++minute) {
        const QStringList lines = s.tickAfterAMinute();
        all += lines;
        if (triedNow())
            tries.append(minute);
        if (minute % 15 == 0)
            QVERIFY2(endsWith(lines, QStringList{QStringLiteral("Terminal north: 1 data ditarik"),
                                                 QStringLiteral("Terminal gate: tidak terhubung")}),
                     qPrintable(lines.join(QLatin1Char('\n'))));
    }
    QCOMPARE(tries, (QList<int>{1, 3, 7, 15, 30, 45}));
    QCOMPARE(all.count(lessOften), 1);
    QCOMPARE(s.masuk(5), QStringLiteral("07:40"));
    // Monitoring sees it, after the pull that rewrote the status file too.
    Result<PullStatus> status = PullStatus::load(PullStatus::defaultPath());
    QVERIFY(status.ok());
    QCOMPARE(status->outcome, QStringLiteral("completed"));
    QCOMPARE(status->retrying, (std::vector<PullStatus::Retry>{
                                   {QStringLiteral("gate"), 7, 15, s.clock.now().addSecs(15 * 60)}}));

    // It answers again: its next try finds it, and the pull that follows
    // reads it. Nothing is said any more.
    gate.edit([](Emulator::TerminalState& state) { state.settings.commPassword = 0; });
    for (int minute = 46; minute < 60; ++minute) {
        QVERIFY(!s.tickAfterAMinute().contains(QStringLiteral("Koneksi FingerPrint gate : Sukses")));
        QVERIFY(!triedNow());
    }
    QStringList lines = s.tickAfterAMinute();
    QVERIFY2(lines.contains(QStringLiteral("Koneksi FingerPrint gate : Sukses")) &&
                 endsWith(lines, QStringList{QStringLiteral("Terminal north: 1 data ditarik"),
                                             QStringLiteral("Terminal gate: 1 data ditarik")}),
             qPrintable(lines.join(QLatin1Char('\n'))));
    status = PullStatus::load(PullStatus::defaultPath());
    QVERIFY(status.ok());
    QVERIFY(status->retrying.empty());

    // Its count starts again: gone at the next tick, it is tried at the one
    // after, not 15 minutes later.
    gate.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!s.parts.termCtl(1).isConnected(), 10000);
    QVERIFY(s.tickAfterAMinute().contains(QStringLiteral("Koneksi FingerPrint gate : Terputus")));
    QVERIFY(gate.start());
    lines = s.tickAfterAMinute();
    QVERIFY2(lines.contains(QStringLiteral("Koneksi FingerPrint gate : Sukses")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(!lines.contains(lessOften));
    QVERIFY(s.ui.boxes.isEmpty());
}

QTEST_GUILESS_MAIN(TestPullService)
void TestPullService::readsEachTerminalWhileOthersStillConnect()
{
    // The first terminal listens and never answers; its connect would wait
    // half a minute. The second is read as soon as its link is up, and only
    // then is the first one's wait cut short: had the read waited for every
    // link, the first would have given up on its time limit instead.
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P5"), 5, 7)).ok());
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P6"), 6, 7)).ok());
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    TestTerminal north;
    QVERIFY(north.start());
    north.edit([](Emulator::TerminalState& s) { s.glog.append(punch(5, 7, 40)); });
    GatewayValues values = valuesFor(database.settings(), north);
    values.terminals = {
        TerminalValues{QStringLiteral("silent"), QStringLiteral("127.0.0.1"), silent.serverPort(), 0, 1,
                       QStringLiteral("S")},
        TerminalValues{QStringLiteral("north"), north.address(), north.port(), 0, 1, QStringLiteral("N")}};
    Service s(values);
    TermCtl& silentControl = s.parts.termCtl(0);
    silentControl.setConnectTimeout(30000);
    silentControl.setReceiveTimeout(30000);
    s.host.ConnectDatabase();

    AttendanceTransfer& transfer = s.parts.transfer();
    const AttendanceTransfer::ReadAhead readAhead = transfer.readAhead(PullMode::Today);
    QVERIFY(!s.service.connectTerminal([&](std::size_t index, const AttendanceTransfer::Source& source) {
        readAhead(index, source);
        if (source.name == QLatin1String("north"))
            silentControl.interrupt();
    }));
    QVERIFY2(silentControl.lastErrorDetail().contains(QLatin1String("interrupted")),
             qPrintable(silentControl.lastErrorDetail()));
    QCOMPARE(s.lines.mid(1), (QStringList{QStringLiteral("Koneksi FingerPrint silent : Gagal"),
                                          QStringLiteral("Koneksi FingerPrint north : Sukses")}));

    // The pull takes what was read: a punch that came after the read waits
    // for the next pull.
    north.edit([](Emulator::TerminalState& state) { state.glog.append(punch(6, 7, 45)); });
    s.lines.clear();
    transfer.PullAttendanceLog(PullMode::Today);
    QCOMPARE(transfer.lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QCOMPARE(s.service.terminalLines(), (QStringList{QStringLiteral("Terminal silent: tidak terhubung"),
                                                     QStringLiteral("Terminal north: 1 data ditarik")}));
    QCOMPARE(s.masuk(5), QStringLiteral("07:40"));
    QCOMPARE(s.masuk(6), QString());
    transfer.PullAttendanceLog(PullMode::Today);
    QCOMPARE(s.masuk(6), QStringLiteral("07:45"));
}

#include "tst_pullservice.moc"
