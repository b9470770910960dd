// The pull service without a window: its ticks keep the terminal link and the
// database connection up across a terminal or a database server that went
// away between ticks. The tick is driven by hand with a manual clock.

#include "Clock.h"
#include "Fungsi.h"
#include "PullService.h"
#include "TermCtl.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TransferParts.h"
#include "UiRecorder.h"

#include <QTest>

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
    Service(const DbSettings& database, const TestTerminal& terminal)
        : db(ui), clock(QDateTime(kDay, QTime(8, 0))),
          host(valuesFor(database, terminal), db, [this](const QString& line) { lines.append(line); }),
          parts(clock, db, host, host), service(host, parts)
    {}

    /// The next tick, 15 minutes after the last one; returns its lines.
    QStringList tickAfterFifteenMinutes()
    {
        lines.clear();
        clock.advanceSecs(15 * 60);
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

} // namespace

class TestPullService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recoversTerminalRestartedBetweenTicks();
    void recoversDatabaseServerRestartedBetweenTicks();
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
}

QTEST_GUILESS_MAIN(TestPullService)
#include "tst_pullservice.moc"
