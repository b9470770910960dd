/*
 * Runs the daily roster preparation against a real test database and compares what it leaves in
 * the attendance table, the error log, the report boxes and the host's messages. A test builds a
 * RosterWorld, inserts employees through the database object, optionally sets the host's units or
 * place, calls PrepareDailyRoster and reads the result back. The database object does not share
 * the connection the roster works on, so it can still inspect the tables after that connection is
 * killed. The failure tests tell apart three outcomes: a refused insert gives a box, a failing
 * query gives a host message, and a lost connection goes to errLog.
 */
#include "Clock.h"
#include "DailyRoster.h"
#include "Fungsi.h"
#include "TestDatabase.h"
#include "TransferHostRecorder.h"
#include "UiRecorder.h"

#include <QTest>

#include <memory>

namespace {

// A Monday is weekday 1, so tests that keep this default date work with the first schedule entry,
// m[0] and k[0]. The Sunday before it is weekday 7 and uses the last entry, m[6] and k[6].
const QDate kMonday(2025, 1, 6);
const QDate kSunday(2025, 1, 5);

/// One database, one connection and one roster preparation for a test.
struct RosterWorld
{
    explicit RosterWorld(const QDate& today = kMonday) : clock(QDateTime(today, QTime(7, 5))), fungsi(ui)
    {
        // The short circuit leaves DbOpen uncalled when the database is not ready. The flag is
        // therefore false in both cases, and a test must check it before using the roster.
        opened = db.isReady() && fungsi.DbOpen(db.connectionString());
    }

    // The condition is appended to the SQL as it stands, so callers pass complete, already quoted
    // expressions. Without an argument, 1=1 counts the whole table.
    qint64 rowCount(const QString& where = QStringLiteral("1=1")) const
    {
        return db.scalar(QStringLiteral("select count(*) from tbRwKehadiran where ") + where).toLongLong();
    }

    // The order of these members matters. Members are constructed in declaration order, and fungsi
    // is built from ui, and roster from clock, fungsi and host. Destruction runs in reverse, so
    // the roster goes first and the database last.
    TestDatabase db;
    UiRecorder ui;
    ManualClock clock;
    Fungsi fungsi;
    TransferHostRecorder host;
    DailyRoster roster{clock, fungsi, host};
    bool opened = false;
};

} // namespace

// This has to be a macro: QVERIFY2 fails by returning from the function it stands in, and inside a
// helper it would leave only the helper while the test ran on. The database is checked first
// because opened is also false when there is no database, and the message about the connection
// would then mislead.
#define REQUIRE_WORLD(w)                                                                                     \
    do {                                                                                                     \
        RAVELIN_REQUIRE_DATABASE((w).db);                                                                    \
        QVERIFY2((w).opened, "the roster's connection did not open");                                        \
    } while (false)

// Qt Test runs the private slots as tests and calls a test once for each row added by the slot of
// the same name ending in _data. The class has no fields, so tests share no state through it.
class TestDailyRoster : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void createsRowsForActiveEmployeesOfTheUnits_data();
    void createsRowsForActiveEmployeesOfTheUnits();
    void scheduleOfTodaysWeekday_data();
    void scheduleOfTodaysWeekday();
    void rowsWrittenByOthers_data();
    void rowsWrittenByOthers();
    void nullValuesStillGiveARow();
    void noEmployeesNoMessage();
    void sharedEnrollmentNumberGetsOneRow();
    void refusedRosterReportedOnceAndMadeByTheNextRun();
    void queryFailureShownInStatusLine_data();
    void queryFailureShownInStatusLine();
    void goneAwayWritesErrLog();
    void lostConnectionTriesErrLog();
};

void TestDailyRoster::createsRowsForActiveEmployeesOfTheUnits_data()
{
    QTest::addColumn<QString>("location");
    QTest::newRow("default location") << QStringLiteral("0");
    // The place name holds two single quotes and one backslash, characters that end or alter an
    // SQL string literal. The test expects the same text back from the lokasi column.
    QTest::newRow("location with quotes and backslash") << QStringLiteral("Gedung 'B' \\ lt.2");
}

void TestDailyRoster::createsRowsForActiveEmployeesOfTheUnits()
{
    QFETCH(QString, location);
    RosterWorld w;
    REQUIRE_WORLD(w);
    // The retired and the unenrolled employee both belong to unit 1, which is requested below.
    // Only the employment status or the null enrollment number can therefore keep them out of the
    // roster.
    TestEmployee retired = TestEmployee::make(QStringLiteral("P-3"), 103, 1);
    retired.kedudukanHukum = QStringLiteral("Pensiun");
    TestEmployee unenrolled = TestEmployee::make(QStringLiteral("P-4"), 0, 1);
    unenrolled.idelektronik = QVariant();
    // The second expected employee differs from the defaults in unit, shift and times, so values
    // mixed up between employees would show. Its schedule also runs past midnight, from 22:00 to
    // 06:00.
    TestEmployee shiftTwo =
        TestEmployee::make(QStringLiteral("P-2"), 102, 2, QStringLiteral("22:00"), QStringLiteral("06:00"));
    shiftTwo.shift = 2;
    for (const TestEmployee& e : {TestEmployee::make(QStringLiteral("P-1"), 101, 1), shiftTwo, retired,
                                  unenrolled, TestEmployee::make(QStringLiteral("P-5"), 105, 3)})
        QVERIFY(w.db.insertEmployee(e).ok());
    // P-5 is in unit 3 and drops out here, which leaves P-1 and P-2. The list has a space after
    // the comma, while other tests pass it without one.
    w.host.units = QStringLiteral("1, 2");
    w.host.place = location;

    QVERIFY(w.roster.PrepareDailyRoster().ok());

    const Result<RecordSet> rows = w.db.select(
        QStringLiteral("select id_contact, tgl, id_shift, lokasi, status, hadir, idtbPegawai, skpd, "
                       "jadwal_masuk, jadwal_keluar from tbRwKehadiran order by id_contact"));
    QVERIFY(rows.ok());
    QCOMPARE(rows->RecordCount(), 2);
    const QList<QVariantList> expected{
        {QStringLiteral("101"), kMonday, 1, location, QStringLiteral("TK"), 0, QStringLiteral("P-1"), 1,
         QStringLiteral("07:30"), QStringLiteral("16:00")},
        {QStringLiteral("102"), kMonday, 2, location, QStringLiteral("TK"), 0, QStringLiteral("P-2"), 2,
         QStringLiteral("22:00"), QStringLiteral("06:00")}};
    // Values are compared as text so that the type the driver returns for a column does not
    // matter: a number 1 and the string "1" are equal here. The row count was checked first, which
    // keeps both indexes in range.
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < expected[row].size(); ++column)
            QCOMPARE(rows->value(row, column).toString(), expected[row][column].toString());
    }
    QVERIFY(w.ui.boxes.isEmpty());
    QVERIFY(w.host.messages.isEmpty());

    // A second run on the same day finds the roster and adds nothing.
    QVERIFY(w.roster.PrepareDailyRoster().ok());
    QCOMPARE(w.rowCount(), 2);
    QVERIFY(w.ui.boxes.isEmpty());
}

void TestDailyRoster::scheduleOfTodaysWeekday_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::newRow("Monday: m1, k1") << kMonday << QStringLiteral("07:01") << QStringLiteral("16:01");
    QTest::newRow("Wednesday: m3, k3")
        << QDate(2025, 1, 8) << QStringLiteral("07:03") << QStringLiteral("16:03");
    QTest::newRow("Saturday: m6, k6")
        << QDate(2025, 1, 11) << QStringLiteral("07:06") << QStringLiteral("16:06");
    QTest::newRow("Sunday: m7, k7") << kSunday << QStringLiteral("07:07") << QStringLiteral("16:07");
}

void TestDailyRoster::scheduleOfTodaysWeekday()
{
    QFETCH(QDate, today);
    QFETCH(QString, start);
    QFETCH(QString, end);
    // No units are set on the host, so its initial value applies, and the row expected for an
    // employee of unit 1 depends on it. The same holds for the later tests that leave the units
    // alone.
    RosterWorld w(today);
    REQUIRE_WORLD(w);
    TestEmployee e = TestEmployee::make(QStringLiteral("P-1"), 101, 1);
    // Each weekday gets its own times, so a wrong index cannot pass unnoticed. Wednesday is
    // weekday 3, index 2, and gives 07:03 and 16:03. Treating Sunday as day 0 would give 07:01
    // instead of the expected 07:07.
    for (int day = 0; day < 7; ++day) {
        e.m[day] = QStringLiteral("07:0%1").arg(day + 1);
        e.k[day] = QStringLiteral("16:0%1").arg(day + 1);
    }
    QVERIFY(w.db.insertEmployee(e).ok());

    QVERIFY(w.roster.PrepareDailyRoster().ok());

    const Result<RecordSet> rows =
        w.db.select(QStringLiteral("select tgl, jadwal_masuk, jadwal_keluar from tbRwKehadiran"));
    QVERIFY(rows.ok());
    QCOMPARE(rows->RecordCount(), 1);
    QCOMPARE(rows->value(0, 0).toDate(), today);
    QCOMPARE(rows->value(0, 1).toString(), start);
    QCOMPARE(rows->value(0, 2).toString(), end);
}

void TestDailyRoster::rowsWrittenByOthers_data()
{
    // A row seeded before the roster runs: "contact date unit status".
    QTest::addColumn<QString>("seeded");
    // Every row afterwards, "contact date unit status", in contact order.
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("HR's leave for one employee: the others get their rows")
        << "102 2025-01-06 2 CUTI"
        << QStringList{"101 2025-01-06 1 TK", "102 2025-01-06 2 CUTI", "103 2025-01-06 1 TK"};
    QTest::newRow("another gateway's row of a stranger in the units")
        << "999 2025-01-06 2 DL"
        << QStringList{"101 2025-01-06 1 TK", "102 2025-01-06 2 TK", "103 2025-01-06 1 TK",
                       "999 2025-01-06 2 DL"};
    // Employee 101 belongs to unit 1, so the row in unit 9 does not stand in for the roster row.
    // Both rows remain, and sorting by unit puts the new one first.
    QTest::newRow("an employee's row in another unit does not count")
        << "101 2025-01-06 9 DL"
        << QStringList{"101 2025-01-06 1 TK", "101 2025-01-06 9 DL", "102 2025-01-06 2 TK",
                       "103 2025-01-06 1 TK"};
    QTest::newRow("an employee's row of yesterday does not count")
        << "101 2025-01-05 1 CUTI"
        << QStringList{"101 2025-01-05 1 CUTI", "101 2025-01-06 1 TK", "102 2025-01-06 2 TK",
                       "103 2025-01-06 1 TK"};
}

void TestDailyRoster::rowsWrittenByOthers()
{
    QFETCH(QString, seeded);
    QFETCH(QStringList, rows);
    RosterWorld w;
    REQUIRE_WORLD(w);
    for (const TestEmployee& e : {TestEmployee::make(QStringLiteral("P-1"), 101, 1),
                                  TestEmployee::make(QStringLiteral("P-2"), 102, 2),
                                  TestEmployee::make(QStringLiteral("P-3"), 103, 1)})
        QVERIFY(w.db.insertEmployee(e).ok());
    // The seed is split at spaces into contact, date, unit and status, so none of these may
    // contain a space. For example, "102 2025-01-06 2 CUTI" gives seed[2] = 2 as the unit. The
    // insert leaves the other columns to their defaults.
    const QStringList seed = seeded.split(QLatin1Char(' '));
    QVERIFY(
        w.db.exec(QStringLiteral("insert into tbRwKehadiran (id_contact, tgl, skpd, status) values ('%1', "
                                 "'%2', %3, '%4')")
                      .arg(seed[0], seed[1], seed[2], seed[3]))
            .ok());
    w.host.units = QStringLiteral("1,2");

    QVERIFY(w.roster.PrepareDailyRoster().ok());

    // The lambda queries afresh on each call, so it serves for both runs. A failed select yields
    // an empty list, which then fails the comparison. Since concat_ws skips nulls, a row without a
    // status would show as three words instead of four.
    const auto table = [&w] {
        const Result<RecordSet> all =
            w.db.select(QStringLiteral("select concat_ws(' ', id_contact, tgl, skpd, status) from "
                                       "tbRwKehadiran order by id_contact, tgl, "
                                       "skpd"));
        QStringList lines;
        for (int row = 0; all && row < all->RecordCount(); ++row)
            lines.append(all->value(row, 0).toString());
        return lines;
    };
    QCOMPARE(table(), rows);
    QVERIFY(w.ui.boxes.isEmpty());
    QVERIFY(w.host.messages.isEmpty());

    // A second run finds every employee with a row and adds nothing.
    QVERIFY(w.roster.PrepareDailyRoster().ok());
    QCOMPARE(table(), rows);
}

void TestDailyRoster::nullValuesStillGiveARow()
{
    RosterWorld w;
    REQUIRE_WORLD(w);
    TestEmployee noShift = TestEmployee::make(QStringLiteral("P-1"), 101, 1);
    noShift.shift = QVariant();
    TestEmployee noSchedule = TestEmployee::make(QStringLiteral("P-2"), 102, 1);
    // Only index 0 is cleared because the clock stands on a Monday; the other days play no part in
    // this run.
    noSchedule.m[0] = QVariant();
    noSchedule.k[0] = QVariant();
    TestEmployee noKey = TestEmployee::make(QString(), 103, 1);
    noKey.idtbPegawai = QVariant();
    for (const TestEmployee& e : {noShift, noSchedule, noKey})
        QVERIFY(w.db.insertEmployee(e).ok());

    QVERIFY(w.roster.PrepareDailyRoster().ok());

    QVERIFY2(w.ui.boxes.isEmpty(), qPrintable(w.ui.boxes.join(QLatin1Char('\n'))));
    const Result<RecordSet> rows =
        w.db.select(QStringLiteral("select id_contact, id_shift, jadwal_masuk, jadwal_keluar, idtbPegawai "
                                   "from tbRwKehadiran order by id_contact"));
    QVERIFY(rows.ok());
    QCOMPARE(rows->RecordCount(), 3);
    // The nulls are treated differently: a missing shift stays null in the roster, while a missing
    // schedule time becomes an empty string.
    QVERIFY(rows->value(0, QStringLiteral("id_shift")).isNull());
    QCOMPARE(rows->value(1, QStringLiteral("jadwal_masuk")).toString(), QString());
    // The null check is needed beside the text comparison, because toString gives an empty string
    // for a null value as well. For idtbPegawai below only the text is compared, so null and empty
    // both pass.
    QVERIFY(!rows->value(1, QStringLiteral("jadwal_masuk")).isNull());
    QCOMPARE(rows->value(1, QStringLiteral("jadwal_keluar")).toString(), QString());
    QCOMPARE(rows->value(2, QStringLiteral("idtbPegawai")).toString(), QString());
}

void TestDailyRoster::noEmployeesNoMessage()
{
    RosterWorld w;
    REQUIRE_WORLD(w);
    TestEmployee retired = TestEmployee::make(QStringLiteral("P-1"), 101, 1);
    retired.kedudukanHukum = QStringLiteral("Non Aktif");
    QVERIFY(w.db.insertEmployee(retired).ok());

    // Having nobody to add counts as success, not as an error.
    QVERIFY(w.roster.PrepareDailyRoster().ok());

    QCOMPARE(w.rowCount(), qint64(0));
    QVERIFY(w.ui.boxes.isEmpty());
    QVERIFY(w.host.messages.isEmpty());
}

void TestDailyRoster::sharedEnrollmentNumberGetsOneRow()
{
    RosterWorld w;
    REQUIRE_WORLD(w);
    // Two employees share one enrollment number in one unit: the table holds
    // one row per number, day and unit, and the others still get theirs.
    for (const TestEmployee& e : {TestEmployee::make(QStringLiteral("P-1"), 101, 1),
                                  TestEmployee::make(QStringLiteral("P-2"), 101, 1),
                                  TestEmployee::make(QStringLiteral("P-3"), 103, 1)})
        QVERIFY(w.db.insertEmployee(e).ok());

    QVERIFY(w.roster.PrepareDailyRoster().ok());

    QVERIFY2(w.ui.boxes.isEmpty(), qPrintable(w.ui.boxes.join(QLatin1Char('\n'))));
    // Three employees with two distinct numbers give two rows. Which of P-1 and P-2 supplied the
    // row for 101 is left open, but the duplicate must not surface as a report box.
    QCOMPARE(w.rowCount(), qint64(2));
    QCOMPARE(w.rowCount(QStringLiteral("id_contact='101'")), qint64(1));
    QCOMPARE(w.rowCount(QStringLiteral("id_contact='103'")), qint64(1));
}

void TestDailyRoster::refusedRosterReportedOnceAndMadeByTheNextRun()
{
    RosterWorld w;
    REQUIRE_WORLD(w);
    for (int n = 1; n <= 5; ++n)
        QVERIFY(w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-%1").arg(n), 100 + n, 1)).ok());
    // The trigger refuses only contact 103, the third of 101 to 105. With separate inserts the
    // other employees would get rows, so the zero count below shows that the roster is written all
    // or nothing.
    QVERIFY(w.db.exec(QStringLiteral(
                          "create trigger tbRwKehadiran_fail before insert on tbRwKehadiran for each row "
                          "begin if new.id_contact = '103' then signal sqlstate '45000' set "
                          "message_text = 'refused by test'; end if; end"))
                .ok());

    // The result is ok although the insert is refused. A caller cannot learn of a failed write
    // from the return value; the box is the only sign of it.
    QVERIFY(w.roster.PrepareDailyRoster().ok());

    // One statement: one report box, and no roster cut off half-way.
    QCOMPARE(w.ui.boxes.size(), 1);
    QVERIFY(w.ui.boxes[0].startsWith(QStringLiteral("Operation Failed........!\r\nChek This Query ->\r\n"
                                                    "insert into tbRwKehadiran ")));
    QVERIFY(w.ui.boxes[0].contains(QStringLiteral("refused by test")));
    QCOMPARE(w.rowCount(), qint64(0));
    QVERIFY(w.host.messages.isEmpty());

    // The next run makes the whole roster.
    QVERIFY(w.db.exec(QStringLiteral("drop trigger tbRwKehadiran_fail")).ok());
    // The box of the first run is removed so that the last check speaks for the second run alone.
    w.ui.boxes.clear();
    QVERIFY(w.roster.PrepareDailyRoster().ok());
    QCOMPARE(w.rowCount(), qint64(5));
    QVERIFY(w.ui.boxes.isEmpty());
}

void TestDailyRoster::queryFailureShownInStatusLine_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::newRow("attendance table missing") << QStringLiteral("tbRwKehadiran");
    QTest::newRow("employee table missing") << QStringLiteral("tbPegawai");
}

void TestDailyRoster::queryFailureShownInStatusLine()
{
    QFETCH(QString, dropped);
    RosterWorld w;
    REQUIRE_WORLD(w);
    QVERIFY(w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-1"), 101, 1)).ok());
    QVERIFY(w.db.exec(QStringLiteral("drop table ") + dropped).ok());
    // The mixed list, one bare number and one quoted, must reappear unchanged at the end of the
    // reported query.
    w.host.units = QStringLiteral("1,'2'");

    const Result<void> prepared = w.roster.PrepareDailyRoster();

    QVERIFY(!prepared.ok());
    // 1146 is MySQL's error number for a table that does not exist.
    QCOMPARE(prepared.error().code, qint64(1146));
    QVERIFY(prepared.error().message.contains(dropped));
    QCOMPARE(w.host.messages,
             QStringList{QStringLiteral("Prepare Data :") + prepared.error().message +
                         QStringLiteral(" (1146) posisi :") +
                         DailyRoster::missingEmployeesQuery(QStringLiteral("2025-01-06"), w.host.units)});
    // The expected message above is built with the roster's own query function and would follow
    // any change in it. This literal ending pins the unit filter independently.
    QVERIFY(w.host.messages[0].endsWith(QStringLiteral(" and r.skpd in (1,'2'))")));
    QVERIFY(w.ui.boxes.isEmpty());
    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from errLog")).toInt(), 0);
}

void TestDailyRoster::goneAwayWritesErrLog()
{
    RosterWorld w;
    REQUIRE_WORLD(w);
    QVERIFY(w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-1"), 101, 1)).ok());
    // A table that answers every read with a "gone away" failure while the
    // connection itself stays usable.
    QVERIFY(w.db.exec(QStringLiteral("rename table tbRwKehadiran to tbRwKehadiranAsli")).ok());
    // The signal raises the error whenever the function is evaluated, so the return is never
    // reached; MySQL requires one in a function body. The capitals differ from the server's own
    // wording, "gone away", so a match on lower case alone would miss it.
    QVERIFY(
        w.db.exec(QStringLiteral("create function goneAway() returns int begin signal sqlstate 'HY000' set "
                                 "message_text = 'MySQL server has GONE AWAY (test)'; return 0; end"))
            .ok());
    QVERIFY(w.db.exec(QStringLiteral(
                          "create view tbRwKehadiran as select id_contact, tgl, skpd + goneAway() as skpd "
                          "from tbRwKehadiranAsli"))
                .ok());
    // The view calls goneAway() per row of the renamed table, so it needs a row to fail on. This
    // one matches the employee's number, day and unit.
    QVERIFY(w.db.exec(QStringLiteral("insert into tbRwKehadiranAsli (id_contact, tgl, skpd) values ('101', "
                                     "'2025-01-06', 1)"))
                .ok());

    const Result<void> prepared = w.roster.PrepareDailyRoster();

    QVERIFY(!prepared.ok());
    QVERIFY(prepared.error().message.contains(QStringLiteral("GONE AWAY")));
    QVERIFY(w.ui.boxes.isEmpty());
    // Unlike the missing table, this failure leaves the status line alone and is recorded as one
    // errLog row.
    QVERIFY(w.host.messages.isEmpty());
    const Result<RecordSet> notes = w.db.select(QStringLiteral("select msg, str1, str2 from errLog"));
    QVERIFY(notes.ok());
    QCOMPARE(notes->RecordCount(), 1);
    QCOMPARE(notes->value(0, 0).toString(), QStringLiteral("MySQL Server Gone Away / Connection Lost"));
    QCOMPARE(notes->value(0, 1).toString(), QStringLiteral("-2147467259"));
    QCOMPARE(notes->value(0, 2).toString(), QString());
}

void TestDailyRoster::lostConnectionTriesErrLog()
{
    RosterWorld w;
    REQUIRE_WORLD(w);
    QVERIFY(w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-1"), 101, 1)).ok());
    // The id must be fetched while the roster's connection is still alive. The kill is then issued
    // through the test database's own connection, which stays usable for the final count.
    const Result<qint64> connectionId = w.fungsi.connectionId();
    QVERIFY(connectionId.ok());
    QVERIFY(w.db.killConnection(*connectionId).ok());

    const Result<void> prepared = w.roster.PrepareDailyRoster();

    QVERIFY(!prepared.ok());
    QCOMPARE(prepared.error().code, kConnectionLostError);
    QVERIFY(w.host.messages.isEmpty());
    // The errLog note is attempted over the same dead connection and fails too. The single box
    // therefore shows the errLog insert, not a roster statement.
    QCOMPARE(w.ui.boxes.size(), 1);
    QVERIFY(
        w.ui.boxes[0].contains(QStringLiteral("insert into errLog (msg,str1,str2) values ('MySQL Server Gone "
                                              "Away / Connection Lost','-2147467259','')")));
    QCOMPARE(w.rowCount(), qint64(0));
}

// The guiless main creates a QCoreApplication, so the test needs no display. The moc include must
// follow because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDailyRoster)
#include "tst_dailyroster.moc"
