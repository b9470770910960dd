// Day rows derived from the kept punches, pulled from two simulated
// terminals: HR's hand edits stay HR's whatever arrives later, a deleted row
// comes back as a first pull would make it, a finished row is not rewritten
// by a repeat, and a terminal is known by its serial number, whatever name
// or address it is pulled under.
#include "DerivationWorld.h"
#include "GeneratedLog.h"
#include "Reconciliation.h"

#include <QTest>

using namespace GeneratedLog;

class TestDayDerivation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void repeatOnAFinishedRow();
    void handEditsStay_data();
    void handEditsStay();
    void deletedRowsComeBackAsAFirstPullMakesThem();
    void terminalKnownBySerialNumber();
};

void TestDayDerivation::repeatOnAFinishedRow()
{
    // The lunch band's check column holds the check-out as it stood at the
    // lunch punch; a finished row pulled again keeps it.
    DerivationWorld w;
    REQUIRE_WORLD(w);
    w.employee(QStringLiteral("07:30"), QStringLiteral("16:00"));
    w.punch(0, {QStringLiteral("0 07:45"), QStringLiteral("0 11:00"), QStringLiteral("0 13:30"),
                QStringLiteral("0 16:10")});
    const QString columns = QStringLiteral("masuk keluar ceklog2 ceklog3 terlambat pulang_awal");
    const QString expected =
        QStringLiteral("masuk=07:45 keluar=16:10 ceklog2=11:00 ceklog3=13:30 terlambat=15 pulang_awal=0.00");
    for (int pull = 1; pull <= 3; ++pull) {
        w.pull();
        QCOMPARE(w.row(0, columns), expected);
    }
    QCOMPARE(w.transfer.lastTally().derivedEmployees, 0);
    QCOMPARE(w.ui.boxes, QStringList());
}

void TestDayDerivation::handEditsStay_data()
{
    QTest::addColumn<QString>("schedule");  // "start-end"
    QTest::addColumn<QStringList>("first"); // terminal A's punches before HR's edit
    QTest::addColumn<int>("editedDay");
    QTest::addColumn<QString>("edit");     // HR's change of that day's row
    QTest::addColumn<QStringList>("late"); // terminal B's punches, pulled after the edit
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QStringList>("rows"); // the columns of kDay's row and the next day's
    // The reconciliation asks for a look at a row the gateway wrote, HR
    // edited, and a punch changed since (a row HR made before any punch is
    // only the row's base).
    QTest::addColumn<bool>("listed");

    const QString inOut = QStringLiteral("masuk keluar terlambat pulang_awal status");
    QTest::newRow("check-in corrected, then a punch of the next day")
        << "07:30-16:00" << QStringList{"0 07:40", "0 16:05"} << 0 << "masuk='07:25', terlambat=0"
        << QStringList{"1 07:35"} << inOut
        << QStringList{"masuk=07:25 keluar=16:05 terlambat=0 pulang_awal=0.00 status=",
                       "masuk=07:35 keluar=NULL terlambat=5 pulang_awal=505.00 status="}
        << false;
    QTest::newRow("forgotten check-in entered, then a lunch punch of that day")
        << "07:30-16:00" << QStringList{} << 0 << "masuk='07:30', hadir=1, status=''"
        << QStringList{"0 12:05"} << inOut
        << QStringList{"masuk=07:30 keluar=12:05 terlambat=0 pulang_awal=235.00 status=", "<none>"} << false;
    QTest::newRow("check-in corrected, then the same punch again from the other terminal")
        << "07:30-16:00" << QStringList{"0 07:40", "0 16:05"} << 0 << "masuk='07:25', terlambat=0"
        << QStringList{"0 16:05"} << inOut
        << QStringList{"masuk=07:25 keluar=16:05 terlambat=0 pulang_awal=0.00 status=", "<none>"} << true;
    QTest::newRow("leave entered after the punches, then a late punch")
        << "07:30-16:00" << QStringList{"0 07:40"} << 0 << "status='CUTI'" << QStringList{"0 16:20"} << inOut
        << QStringList{"masuk=07:40 keluar=16:20 terlambat=0 pulang_awal=0.00 status=CUTI", "<none>"} << true;
    // The next day's check-in corrected: the morning punch that closed the
    // night before stays its check-out.
    QTest::newRow("night: next day's check-in corrected, then a late evening punch")
        << "22:00-06:00" << QStringList{"0 21:55", "1 06:05", "1 21:50"} << 1 << "masuk='21:30'"
        << QStringList{"1 23:00"} << QStringLiteral("masuk keluar pulang_awal")
        << QStringList{"masuk=21:55 keluar=06:05 pulang_awal=0.00",
                       "masuk=21:30 keluar=NULL pulang_awal=490.00"}
        << true;
}

void TestDayDerivation::handEditsStay()
{
    QFETCH(QString, schedule);
    QFETCH(QStringList, first);
    QFETCH(int, editedDay);
    QFETCH(QString, edit);
    QFETCH(QStringList, late);
    QFETCH(QString, columns);
    QFETCH(QStringList, rows);
    QFETCH(bool, listed);
    DerivationWorld w;
    REQUIRE_WORLD(w);
    w.employee(schedule.section(QLatin1Char('-'), 0, 0), schedule.section(QLatin1Char('-'), 1, 1));
    // The roster rows of both days, as the first pull of each made them.
    for (int d = 0; d <= 1; ++d)
        QVERIFY(
            w.db.exec(QStringLiteral("insert into tbRwKehadiran (id_contact,tgl,id_shift,lokasi,status,hadir,"
                                     "idtbPegawai,skpd,jadwal_masuk,jadwal_keluar) values ('%1','%2',1,'0',"
                                     "'TK',0,'P-%1',1,'%3','%4')")
                          .arg(kEmployee)
                          .arg(at(kDay.addDays(d)), schedule.section(QLatin1Char('-'), 0, 0),
                               schedule.section(QLatin1Char('-'), 1, 1)))
                .ok());
    w.punch(0, first);
    w.pull();
    w.edit(editedDay, edit);

    w.punch(1, late);
    w.pull();
    // And pulled again: nothing moves.
    w.pull();

    const QStringList got{w.row(0, columns), w.row(1, columns) == QLatin1String("<none>")
                                                 ? QStringLiteral("<none>")
                                                 : w.row(1, columns)};
    if (rows.at(1) == QLatin1String("<none>")) {
        QCOMPARE(got.at(0), rows.at(0));
    } else {
        QCOMPARE(got, rows);
    }
    QCOMPARE(w.ui.boxes, QStringList());

    std::vector<Reconciliation::Punch> none;
    const Result<Reconciliation::Report> report =
        Reconciliation::compare(w.fungsi, QStringLiteral("1"), kDay, kDay.addDays(1), none);
    QVERIFY2(report.ok(), qPrintable(report.error().message));
    QCOMPARE(!report->of(Reconciliation::Kind::Edited).empty(), listed);
}

void TestDayDerivation::deletedRowsComeBackAsAFirstPullMakesThem()
{
    // A generated fortnight pulled whole; HR deletes a week of rows to redo
    // them and the fortnight is pulled again. The rows come back as one pull
    // of the log makes them into a table that never had that week's rows.
    constexpr int kEmployees = 20;
    constexpr int kDays = 14;
    DerivationWorld w;
    REQUIRE_WORLD(w);
    const QList<Punch> log = generate(kEmployees, kDays, 20250311);
    QList<Emulator::GLogRecord> records;
    for (const Punch& p : log)
        records.append(record(p));
    w.clock.set(QDateTime(kFirstDay.addDays(kDays + 1), QTime(9, 0)));
    const QDate weekFrom = kFirstDay.addDays(4);
    const QDate weekTo = kFirstDay.addDays(10);
    const auto prepare = [&](bool withWeek) {
        QVERIFY(w.db.exec(QStringLiteral("delete from tbRwKehadiran")).ok());
        QVERIFY(w.db.exec(QStringLiteral("delete from tbPegawai")).ok());
        QVERIFY(w.db.emptyGatewayTables().ok());
        seedEmployees(w.db, kEmployees);
        for (int d = 0; d < kDays; ++d) {
            const QDate day = kFirstDay.addDays(d);
            if (withWeek || day < weekFrom || day > weekTo)
                seedRoster(w.db, kEmployees, day);
        }
        w.terminals[0].edit([&records](Emulator::TerminalState& s) { s.glog = records; });
        w.terminals[1].edit([](Emulator::TerminalState& s) { s.glog.clear(); });
    };

    prepare(true);
    w.pull();
    QVERIFY(w.db.exec(QStringLiteral("delete from tbRwKehadiran where tgl between '%1' and '%2'")
                          .arg(at(weekFrom), at(weekTo)))
                .ok());
    w.pull();
    const QStringList again = w.snapshot();

    prepare(false);
    w.pull();
    const QStringList once = w.snapshot();

    QVERIFY(once.size() > kEmployees * kDays / 2);
    const QStringList differing = differences(log, once, again);
    for (const QString& row : differing)
        qWarning().noquote() << "differs from one pull into a table without that week:" << row;
    QVERIFY2(differing.isEmpty() && once.size() == again.size(), "see the rows above");
    QCOMPARE(w.ui.boxes, QStringList());
}

void TestDayDerivation::terminalKnownBySerialNumber()
{
    DerivationWorld w;
    REQUIRE_WORLD(w);
    w.employee(QStringLiteral("07:30"), QStringLiteral("16:00"));
    w.punch(0, {QStringLiteral("0 07:45"), QStringLiteral("0 16:10"), QStringLiteral("1 07:40")});
    const QString serial = w.terminals[0].state().settings.serialNumber;
    // An earlier build kept the terminal's first punch under its address.
    const QString address = QStringLiteral("127.0.0.1:%1").arg(w.terminals[0].port());
    w.transfer.setSources(
        {AttendanceTransfer::Source{address, &w.controls[0], 1, QStringLiteral("Gerbang A"), true}});
    w.transfer.PullAttendanceLog(PullMode::All);
    QVERIFY(w.db.exec(QStringLiteral("update ravelin_punch set terminal = '%1'").arg(address)).ok());
    QVERIFY(w.db.exec(QStringLiteral("delete from ravelin_terminal")).ok());
    const QStringList before = w.snapshot();

    // The first contact moves them to the serial number; a new address (a
    // DHCP lease renewed, a terminal moved) or a name given later changes
    // nothing kept.
    for (const QString& name : {address, QStringLiteral("10.1.2.3:4370"), QStringLiteral("Gerbang")}) {
        w.transfer.setSources(
            {AttendanceTransfer::Source{name, &w.controls[0], 1, QStringLiteral("Gerbang A"), true}});
        w.transfer.PullAttendanceLog(PullMode::All);
        QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::Completed);
        QCOMPARE(w.transfer.lastTally().derivedEmployees, 0);
        QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from ravelin_punch")).toInt(), 3);
        QCOMPARE(w.db.scalar(QStringLiteral("select group_concat(distinct terminal) from ravelin_punch"))
                     .toString(),
                 serial);
        QCOMPARE(w.snapshot(), before);
    }
    QCOMPARE(
        w.db.scalar(QStringLiteral("select name from ravelin_terminal where terminal = '%1'").arg(serial))
            .toString(),
        QStringLiteral("Gerbang"));
}

QTEST_GUILESS_MAIN(TestDayDerivation)
#include "tst_dayderivation.moc"
