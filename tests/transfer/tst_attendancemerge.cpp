/*
 * Runs single punches through the attendance merge on a real database and compares the day rows,
 * the merge's last step, the message boxes and the host messages with fixed expectations. Most
 * tests seed an employee, today's row and perhaps yesterday's, then merge one punch; the later
 * ones make statements or the connection fail, or merge whole logs twice. The tests share one
 * MergeWorld, which init() resets before each data row. The schedules and times in the data are
 * compact texts that small helpers take apart.
 */
#include "MergeWorld.h"

#include <QTest>

namespace {

const QDate kToday(2025, 1, 15); // a Wednesday
const QDate kYesterday(2025, 1, 14);

// The order here is the order of "column=value" in the expected texts of checkIn(), so a column
// added or moved changes all of them.
const QStringList kCheckInColumns{QStringLiteral("masuk"),       QStringLiteral("terlambat"),
                                  QStringLiteral("pulang_awal"), QStringLiteral("ceklog2"),
                                  QStringLiteral("ceklog3"),     QStringLiteral("status"),
                                  QStringLiteral("hadir")};
// A check-out also touches keluar and lembur, hence two columns more than for a check-in.
const QStringList kCheckOutColumns{
    QStringLiteral("masuk"),       QStringLiteral("keluar"), QStringLiteral("terlambat"),
    QStringLiteral("pulang_awal"), QStringLiteral("lembur"), QStringLiteral("ceklog2"),
    QStringLiteral("ceklog3"),     QStringLiteral("status"), QStringLiteral("hadir")};
// The three cells of yesterday's row that show whether a morning punch closed it.
const QStringList kPreviousColumns{QStringLiteral("keluar"), QStringLiteral("pulang_awal"),
                                   QStringLiteral("hadir")};
// Ends where the merge's position begins; the test appends the step and the row id, as in
// "9(id:5)", or "(id:)" when no row had been found yet.
const QString kConnectionMessage =
    QStringLiteral("Koneksi DB Terputus saat insert (Akan dicoba lagi pada siklus berikutnya). Posisi : ");

// Names are separated by exactly one blank; a second one would yield an empty column name and
// break the select.
QStringList columns(const char* text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

// "S-E" gives {S, E}; "" gives no schedule.
std::pair<QString, QString> schedule(const QString& text)
{
    // Both parts are null strings here, which MergeWorld::employee() turns into NULL for every
    // weekday.
    if (text.isEmpty())
        return {};
    return {text.section(QLatin1Char('-'), 0, 0), text.section(QLatin1Char('-'), 1, 1)};
}

QVariant nullable(const QString& text)
{
    // Only "-" stands for NULL. An empty text stays an empty text and is stored as such.
    return text == QLatin1String("-") ? QVariant() : QVariant(text);
}

// A check-out cell: "HH:mm" is one written by a same-day check-out, which
// writes its location too; "HH:mm~" one that the next morning's punch wrote,
// without a location; "-" none.
std::pair<QVariant, QVariant> checkOutCells(const QString& text)
{
    // The place matters as much as the time. "06:05" is stored with lokasi_keluar "Gerbang",
    // "06:05~" with NULL, and the expected results for a further morning punch differ: after the
    // first it becomes today's check-in, after the second it still belongs to yesterday.
    if (text == QLatin1String("-"))
        return {};
    if (text.endsWith(QLatin1Char('~')))
        return {text.chopped(1), QVariant()};
    return {text, QStringLiteral("Gerbang")};
}

} // namespace

class TestAttendanceMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void noActiveEmployee_data();
    void noActiveEmployee();
    void newDayRow_data();
    void newDayRow();
    void scheduleCompletion_data();
    void scheduleCompletion();
    void checkIn_data();
    void checkIn();
    void checkOut_data();
    void checkOut();
    void failureEndsRecord_data();
    void failureEndsRecord();
    void duplicateFailure();
    void failingStatementGoesOn();
    void connectionLostBetweenQueries();
    void valuesKeepStatementForm_data();
    void valuesKeepStatementForm();
    void repeatedPulls_data();
    void repeatedPulls();
    void punchSequences_data();
    void punchSequences();

private:
    /// Seeds yesterday's row from "S-E masuk keluar [status]" ("-" = NULL,
    /// keluar as checkOutCells reads it).
    void seedPrevious(int enrollNo, QDate day, const QString& description);

    // Shared by all tests of the class, with its database, recorders and merge; nothing a test
    // seeds may be relied on in the next.
    MergeWorld w;
};

// Qt Test calls this before every data row, not just before every function, so each row of a table
// starts from empty tables and an open connection.
void TestAttendanceMerge::init()
{
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.reset());
}

// "22:00-06:00 21:55 - SAKIT" gives a night shift with a check-in, no check-out and a status.
// pulang_awal is not seeded, so "pulang_awal=NULL" in an expected text means that the merge left
// yesterday's row alone.
void TestAttendanceMerge::seedPrevious(int enrollNo, QDate day, const QString& description)
{
    if (description.isEmpty())
        return;
    // The first three parts are required, with "-" for an empty cell; only the status may be left
    // off.
    const QStringList p = description.split(QLatin1Char(' '));
    const auto [start, end] = schedule(p.at(0));
    const auto [keluar, place] = checkOutCells(p.at(2));
    w.seedRow(enrollNo, day,
              {{QStringLiteral("id_shift"), 1},
               {QStringLiteral("jadwal_masuk"), start},
               {QStringLiteral("jadwal_keluar"), end},
               {QStringLiteral("masuk"), nullable(p.at(1))},
               {QStringLiteral("keluar"), keluar},
               {QStringLiteral("lokasi_keluar"), place},
               {QStringLiteral("status"), p.size() > 3 ? p.at(3) : QString()},
               {QStringLiteral("terlambat"), 0},
               {QStringLiteral("hadir"), 1}});
}

// --- Day row lookup and creation ---------------------------------------------------------------------------

void TestAttendanceMerge::noActiveEmployee_data()
{
    QTest::addColumn<int>("enrollNo");
    QTest::addColumn<int>("skpd");
    QTest::addColumn<QString>("kedudukan");
    // Each row breaks one condition of the employee lookup: here the punch carries 999 while only
    // 101 exists.
    QTest::newRow("unknown enrollment number") << 999 << 1 << "Aktif";
    // The employee exists under the right number but in unit 2, while the merge is given unit 1.
    QTest::newRow("other work unit") << 101 << 2 << "Aktif";
    QTest::newRow("not active") << 101 << 1 << "Pensiun";
}

void TestAttendanceMerge::noActiveEmployee()
{
    QFETCH(int, enrollNo);
    QFETCH(int, skpd);
    QFETCH(QString, kedudukan);
    TestEmployee e = TestEmployee::make(QStringLiteral("P-101"), 101, skpd);
    e.kedudukanHukum = kedudukan;
    QVERIFY(w.db.insertEmployee(e).ok());

    w.punch(enrollNo, kToday, QStringLiteral("07:45"));

    // A punch that belongs to nobody is no error: it creates no row and raises neither message nor
    // box. The last step shows that the merge ended at the lookup of the day row.
    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran")).toInt(), 0);
    QCOMPARE(w.host.messages, QStringList());
    QCOMPARE(w.ui.boxes, QStringList());
    QCOMPARE(w.merge.lastStep(), QStringLiteral("Mencari ID kehadiran"));
}

void TestAttendanceMerge::newDayRow_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("employeeSchedule"); // "weekly": a different schedule each weekday
    QTest::addColumn<QVariant>("shift");
    QTest::addColumn<QString>("verifyMode");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("punch");
    QTest::addColumn<QString>("expected");

    // No row exists for the day, so the merge creates it from the employee's Wednesday times,
    // 07:30 and 16:00, and then applies the check-in. 07:45 is 15 minutes late and 495 minutes
    // before 16:00.
    QTest::newRow("weekday schedule, check-in")
        << kToday << "weekly" << QVariant(1) << "1"
        << ""
        << "07:45"
        << "id_shift=1 idtbPegawai=P-101 jadwal_masuk=07:30 jadwal_keluar=16:00 verifikasi=Jari masuk=07:45 "
           "terlambat=15 pulang_awal=495.00 status= hadir=1";
    // 5 January 2025 is a Sunday, the seventh entry with 08:00-12:00: a punch at 08:20 is 20
    // minutes late and 220 before the end.
    QTest::newRow("Sunday uses m7 and k7")
        << QDate(2025, 1, 5) << "weekly" << QVariant(1) << "1"
        << ""
        << "08:20"
        << "id_shift=1 idtbPegawai=P-101 jadwal_masuk=08:00 jadwal_keluar=12:00 verifikasi=Jari masuk=08:20 "
           "terlambat=20 pulang_awal=220.00 status= hadir=1";
    // The first entry, 07:00-15:00, makes 07:45 late by 45 minutes and 435 before the end. Taking
    // the neighbouring weekday's 07:10 would give 35.
    QTest::newRow("Monday uses m1 and k1")
        << QDate(2025, 1, 13) << "weekly" << QVariant(1) << "1"
        << ""
        << "07:45"
        << "id_shift=1 idtbPegawai=P-101 jadwal_masuk=07:00 jadwal_keluar=15:00 verifikasi=Jari masuk=07:45 "
           "terlambat=45 pulang_awal=435.00 status= hadir=1";
    // 65539 is stored as "Kartu", while the plain 3 of the next row is stored as "Jari", like 1.
    // The minutes are the same in all three cases, so the mode affects verifikasi alone.
    QTest::newRow("card with in/out flag")
        << kToday << "weekly" << QVariant(1) << "65539"
        << ""
        << "07:45"
        << "id_shift=1 idtbPegawai=P-101 jadwal_masuk=07:30 jadwal_keluar=16:00 verifikasi=Kartu masuk=07:45 "
           "terlambat=15 pulang_awal=495.00 status= hadir=1";
    QTest::newRow("card without in/out flag")
        << kToday << "weekly" << QVariant(1) << "3"
        << ""
        << "07:45"
        << "id_shift=1 idtbPegawai=P-101 jadwal_masuk=07:30 jadwal_keluar=16:00 verifikasi=Jari masuk=07:45 "
           "terlambat=15 pulang_awal=495.00 status= hadir=1";
    // The shift is copied from the employee even when it is NULL; no default such as 1 may take
    // its place.
    QTest::newRow("null shift stays null") << kToday << "weekly" << QVariant() << "1"
                                           << ""
                                           << "07:45"
                                           << "id_shift=NULL idtbPegawai=P-101 jadwal_masuk=07:30 "
                                              "jadwal_keluar=16:00 verifikasi=Jari masuk=07:45 "
                                              "terlambat=15 pulang_awal=495.00 status= hadir=1";
    // The punch closes yesterday's row, so the new row keeps what the insert wrote.
    QTest::newRow("row made by the previous night's check-out")
        << kToday << "22:00-06:00" << QVariant(4) << "3"
        << "22:00-06:00 21:55 -"
        << "06:10"
        << "id_shift=4 idtbPegawai=P-101 jadwal_masuk=22:00 jadwal_keluar=06:00 verifikasi=3 masuk=NULL "
           "terlambat=NULL pulang_awal=NULL status=NULL hadir=0";
}

void TestAttendanceMerge::newDayRow()
{
    QFETCH(QDate, day);
    QFETCH(QString, employeeSchedule);
    QFETCH(QVariant, shift);
    QFETCH(QString, verifyMode);
    QFETCH(QString, previous);
    QFETCH(QString, punch);
    QFETCH(QString, expected);

    TestEmployee e = TestEmployee::make(QStringLiteral("P-101"), 101);
    e.shift = shift;
    if (employeeSchedule == QLatin1String("weekly")) {
        // No two weekdays share a start or an end, so reading the wrong weekday shows up in the
        // expected times as well as in the minutes.
        const char* starts[] = {"07:00", "07:10", "07:30", "07:40", "07:50", "07:55", "08:00"};
        const char* ends[] = {"15:00", "15:10", "16:00", "16:10", "16:20", "16:30", "12:00"};
        for (int d = 0; d < 7; ++d) {
            e.m[d] = QString::fromLatin1(starts[d]);
            e.k[d] = QString::fromLatin1(ends[d]);
        }
    } else {
        const auto [start, end] = schedule(employeeSchedule);
        e.m.fill(start);
        e.k.fill(end);
    }
    QVERIFY(w.db.insertEmployee(e).ok());
    // An empty description seeds nothing, which leaves the day before without a row.
    seedPrevious(101, day.addDays(-1), previous);

    w.punch(101, day, punch, verifyMode);

    QCOMPARE(
        w.row(
            101, day,
            columns("id_shift idtbPegawai jadwal_masuk jadwal_keluar verifikasi masuk terlambat pulang_awal "
                    "status hadir")),
        expected);
    QCOMPARE(w.ui.boxes, QStringList());
    QCOMPARE(w.host.messages, QStringList());
}

// The employee has 07:30-16:00, and the seeded row lacks a part of the schedule or the link. The
// data tells what the merge fills in and what it must leave as it is.
void TestAttendanceMerge::scheduleCompletion_data()
{
    QTest::addColumn<QVariant>("start");
    QTest::addColumn<QVariant>("end");
    QTest::addColumn<QVariant>("linked");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty start, not linked")
        << QVariant(QString()) << QVariant(QStringLiteral("16:00")) << QVariant()
        << "idtbPegawai=P-101 jadwal_masuk=07:30 jadwal_keluar=16:00 masuk=07:45 terlambat=15";
    // An empty link counts as not linked, just as NULL does in the row above, and a NULL end is
    // completed like an empty start.
    QTest::newRow("null end, blank link")
        << QVariant(QStringLiteral("07:30")) << QVariant() << QVariant(QString())
        << "idtbPegawai=P-101 jadwal_masuk=07:30 jadwal_keluar=16:00 masuk=07:45 terlambat=15";
    // Values already present win. With the row's own start of 08:00 a punch at 07:45 is on time;
    // the employee's 07:30 would make it 15 minutes late.
    QTest::newRow("complete schedule, linked elsewhere")
        << QVariant(QStringLiteral("08:00")) << QVariant(QStringLiteral("17:00"))
        << QVariant(QStringLiteral("P-9"))
        << "idtbPegawai=P-9 jadwal_masuk=08:00 jadwal_keluar=17:00 masuk=07:45 terlambat=0";
}

void TestAttendanceMerge::scheduleCompletion()
{
    QFETCH(QVariant, start);
    QFETCH(QVariant, end);
    QFETCH(QVariant, linked);
    QFETCH(QString, expected);
    w.employee(101, QStringLiteral("07:30"), QStringLiteral("16:00"));
    w.seedRow(101, kToday,
              {{QStringLiteral("status"), QStringLiteral("TK")},
               {QStringLiteral("hadir"), 0},
               {QStringLiteral("jadwal_masuk"), start},
               {QStringLiteral("jadwal_keluar"), end},
               {QStringLiteral("idtbPegawai"), linked}});

    w.punch(101, kToday, QStringLiteral("07:45"));

    QCOMPARE(w.row(101, kToday, columns("idtbPegawai jadwal_masuk jadwal_keluar masuk terlambat")), expected);
    QCOMPARE(w.ui.boxes, QStringList());
}

// --- Check-in rules ----------------------------------------------------------------------------------------

void TestAttendanceMerge::checkIn_data()
{
    QTest::addColumn<QString>("todaySchedule");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("previous"); // yesterday's row: "S-E masuk keluar [status]"
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QDate>("dayBefore");
    QTest::addColumn<QString>("punch");
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("yesterday");
    QTest::addColumn<QString>("step");

    const QString day = QStringLiteral("07:30-16:00");
    const QString night = QStringLiteral("22:00-06:00");
    // The seeded row as it reads when no rule wrote to it: the cells from masuk to ceklog3 are not
    // seeded and so are NULL, and status and hadir keep their starting values.
    const QString untouched = QStringLiteral(
        "masuk=NULL terlambat=NULL pulang_awal=NULL ceklog2=NULL ceklog3=NULL status=TK hadir=0");
    // What MergeWorld::row() returns when there is no row, here for cases that seed no yesterday.
    // It also proves that the merge did not create one.
    const QString none = QStringLiteral("<none>");
    // Yesterday's row left open: seedPrevious() wrote hadir=1 and no pulang_awal, and the punch
    // went elsewhere.
    const QString open = QStringLiteral("keluar=NULL pulang_awal=NULL hadir=1");
    const QDate d = kToday;
    const QDate y = kYesterday;

    // Today's check-in, by the punch's hour.
    QTest::newRow("07:45 late")
        << day << "TK"
        << "" << d << y << "07:45"
        << "masuk=07:45 terlambat=15 pulang_awal=495.00 ceklog2=NULL ceklog3=NULL status= hadir=1" << none
        << "9";
    // An early check-in is not counted as negative lateness, it gives 0. The time to the end still
    // counts from the punch: 06:50 to 16:00 is 550 minutes.
    QTest::newRow("06:50 early")
        << day << "TK"
        << "" << d << y << "06:50"
        << "masuk=06:50 terlambat=0 pulang_awal=550.00 ceklog2=NULL ceklog3=NULL status= hadir=1" << none
        << "9";
    // Hours 0 to 8 fill no ceklog column. One minute later the next band begins, so this case pins
    // the boundary.
    QTest::newRow("08:59 last of band 0-8")
        << day << "TK"
        << "" << d << y << "08:59"
        << "masuk=08:59 terlambat=89 pulang_awal=421.00 ceklog2=NULL ceklog3=NULL status= hadir=1" << none
        << "9";
    // From 09:00 the punch is also copied to ceklog2. The minutes keep counting from the schedule:
    // 100 after 07:30 and 410 before 16:00.
    QTest::newRow("09:10 ceklog2")
        << day << "TK"
        << "" << d << y << "09:10"
        << "masuk=09:10 terlambat=100 pulang_awal=410.00 ceklog2=09:10 ceklog3=NULL status= hadir=1" << none
        << "absen diatas jam 9";
    // The last minute that goes to ceklog2; from 12:00 on a check-in goes to ceklog3.
    QTest::newRow("11:59 ceklog2")
        << day << "TK"
        << "" << d << y << "11:59"
        << "masuk=11:59 terlambat=269 pulang_awal=241.00 ceklog2=11:59 ceklog3=NULL status= hadir=1" << none
        << "absen diatas jam 9";
    QTest::newRow("12:30 ceklog3")
        << day << "TK"
        << "" << d << y << "12:30"
        << "masuk=12:30 terlambat=300 pulang_awal=210.00 ceklog2=NULL ceklog3=12:30 status= hadir=1" << none
        << "Absen diatas jam 12";
    // The last minute of the ceklog3 band, 61 minutes before the end. At 15:00, the next case,
    // both ceklog cells stay NULL.
    QTest::newRow("14:59 ceklog3")
        << day << "TK"
        << "" << d << y << "14:59"
        << "masuk=14:59 terlambat=449 pulang_awal=61.00 ceklog2=NULL ceklog3=14:59 status= hadir=1" << none
        << "Absen diatas jam 12";
    QTest::newRow("15:00 afternoon")
        << day << "TK"
        << "" << d << y << "15:00"
        << "masuk=15:00 terlambat=450 pulang_awal=60.00 ceklog2=NULL ceklog3=NULL status= hadir=1" << none
        << "Absen diatas jam 15";
    // The end lies on the next date: from 22:10 it is 110 minutes to midnight and 360 more to
    // 06:00, together 470.
    QTest::newRow("overnight 22:10")
        << night << "TK"
        << "" << d << y << "22:10"
        << "masuk=22:10 terlambat=10 pulang_awal=470.00 ceklog2=NULL ceklog3=NULL status= hadir=1" << none
        << "Absen diatas jam 15";

    // The previous night's check-out.
    QTest::newRow("overnight check-out 06:10")
        << night << "TK"
        << "22:00-06:00 21:55 -" << d << y << "06:10" << untouched << "keluar=06:10 pulang_awal=0.00 hadir=1"
        << "Field masuk kosong";
    // The punch closes yesterday's row and today's stays untouched. 05:30 is 30 minutes before
    // that row's end of 06:00, and they are stored as pulang_awal.
    QTest::newRow("overnight check-out 05:30")
        << night << "TK"
        << "22:00-06:00 21:55 -" << d << y << "05:30" << untouched << "keluar=05:30 pulang_awal=30.00 hadir=1"
        << "Field masuk kosong";
    // Yesterday's own status decides: with SAKIT the same 05:30 carries no minutes, although
    // today's row has the ordinary TK.
    QTest::newRow("overnight check-out 05:30, exempt") << night << "TK"
                                                       << "22:00-06:00 21:55 - SAKIT" << d << y << "05:30"
                                                       << untouched << "keluar=05:30 pulang_awal=0.00 hadir=1"
                                                       << "Field masuk kosong";
    // The latest punch that still closes the night: 06:00 plus six hours is 12:00, and the limit
    // itself is included.
    QTest::newRow("12:00 still end + 6")
        << night << "TK"
        << "22:00-06:00 21:55 -" << d << y << "12:00" << untouched << "keluar=12:00 pulang_awal=0.00 hadir=1"
        << "Field masuk kosong";
    // Past the six hours the punch falls to today although yesterday is still open. 13:00 is well
    // before the 22:00 start, so no lateness is counted, and by its hour it goes to ceklog3.
    QTest::newRow("13:00 is today's check-in")
        << night << "TK"
        << "22:00-06:00 21:55 -" << d << y << "13:00"
        << "masuk=13:00 terlambat=0 pulang_awal=0.00 ceklog2=NULL ceklog3=13:00 status= hadir=1" << open
        << "Absen diatas jam 12";
    // Today has no schedule that could claim the punch, so the next morning's 08:00 closes even a
    // day shift left open. As it comes after 16:00 of the day before, pulang_awal is 0.
    QTest::newRow("no schedule today, day shift yesterday")
        << ""
        << "TK"
        << "07:30-16:00 07:40 -" << d << y << "08:00" << untouched << "keluar=08:00 pulang_awal=0.00 hadir=1"
        << "Field masuk kosong";
    // The same yesterday as in the case above, but today starts at 07:30. The punch is close to
    // that start and becomes today's check-in, while yesterday stays open.
    QTest::newRow("near today's start")
        << day << "TK"
        << "07:30-16:00 07:40 -" << d << y << "08:00"
        << "masuk=08:00 terlambat=30 pulang_awal=480.00 ceklog2=NULL ceklog3=NULL status= hadir=1" << open
        << "9";
    // Yesterday's check-out has a location, so it does not count as written by a morning punch,
    // and 06:10 goes to today. Lateness against 22:00 is counted across midnight: 22:00 to 06:10
    // is 490 minutes.
    QTest::newRow("yesterday already closed")
        << night << "TK"
        << "22:00-06:00 21:55 06:05" << d << y << "06:10"
        << "masuk=06:10 terlambat=490 pulang_awal=0.00 ceklog2=NULL ceklog3=NULL status= hadir=1"
        << "keluar=06:05 pulang_awal=NULL hadir=1"
        << "9";
    // Without a check-in yesterday there is nothing to close, even though the time fits the end of
    // that night shift.
    QTest::newRow("yesterday without check-in")
        << night << "TK"
        << "22:00-06:00 - -" << d << y << "06:10"
        << "masuk=06:10 terlambat=490 pulang_awal=0.00 ceklog2=NULL ceklog3=NULL status= hadir=1" << open
        << "9";
    // The check-out that closed yesterday, merged again by the next pull.
    QTest::newRow("repeated check-out of yesterday") << night << "TK"
                                                     << "22:00-06:00 21:55 06:10~" << d << y << "06:10"
                                                     << untouched << "keluar=06:10 pulang_awal=NULL hadir=1"
                                                     << "Field masuk kosong";
    // A second try after the punch that closed yesterday, and a later punch
    // of that morning: yesterday's, neither today's check-in.
    QTest::newRow("second try after closing yesterday")
        << night << "TK"
        << "22:00-06:00 21:55 06:05~" << d << y << "06:06" << untouched
        << "keluar=06:05 pulang_awal=NULL hadir=1"
        << "Field masuk kosong";
    // The check-out at 07:24 was written by this morning's first punch, so 07:25 is taken as its
    // repeat. It neither moves the check-out nor opens a row for today.
    QTest::newRow("day shift closed by this morning, second try")
        << ""
        << "TK"
        << "07:30-16:00 07:19 07:24~" << d << y << "07:25" << untouched
        << "keluar=07:24 pulang_awal=NULL hadir=1"
        << "Field masuk kosong";
    // A check-out without location that no morning punch can have written
    // (HR's 16:00) leaves the punch to today's check-in.
    QTest::newRow("yesterday closed at 16:00 by hand")
        << ""
        << "TK"
        << "07:30-16:00 07:19 16:00~" << d << y << "08:00"
        << "masuk=08:00 terlambat=0 pulang_awal=0.00 ceklog2=NULL ceklog3=NULL status= hadir=1"
        << "keluar=16:00 pulang_awal=NULL hadir=1"
        << "8";

    // Statuses.
    QTest::newRow("CUTI with schedule")
        << day << "CUTI"
        << "" << d << y << "07:45"
        << "masuk=07:45 terlambat=0 pulang_awal=0.00 ceklog2=NULL ceklog3=NULL status=CUTI hadir=1" << none
        << "Status Exempt";
    // Without a schedule the exemption is not reached: the status is emptied as for any check-in,
    // and the last step is 8 instead of "Status Exempt".
    QTest::newRow("CUTI without schedule")
        << ""
        << "CUTI"
        << "" << d << y << "07:45"
        << "masuk=07:45 terlambat=0 pulang_awal=0.00 ceklog2=NULL ceklog3=NULL status= hadir=1" << none
        << "8";
    // The comparison is case-sensitive. The lower-case text earns no exemption, so 15 and 495
    // minutes are counted, yet unlike TK it is kept in the row.
    QTest::newRow("cuti is not exempt")
        << day << "cuti"
        << "" << d << y << "07:45"
        << "masuk=07:45 terlambat=15 pulang_awal=495.00 ceklog2=NULL ceklog3=NULL status=cuti hadir=1" << none
        << "9";
    // A start without an end gives no minutes at all, not even the 15 that the start alone would
    // allow.
    QTest::newRow("half schedule counts as none")
        << "07:30-"
        << "TK"
        << "" << d << y << "07:45"
        << "masuk=07:45 terlambat=0 pulang_awal=0.00 ceklog2=NULL ceklog3=NULL status= hadir=1" << none
        << "8";

    // The previous day by the calendar.
    QTest::newRow("1 March looks at 28 February")
        << night << "TK"
        << "22:00-06:00 21:55 -" << QDate(2025, 3, 1) << QDate(2025, 2, 28) << "06:10" << untouched
        << "keluar=06:10 pulang_awal=0.00 hadir=1"
        << "Field masuk kosong";
    // Together with the row above this tells a calendar from a fixed 28-day February: 1 March 2024
    // must reach the row of the 29th.
    QTest::newRow("1 March of a leap year looks at 29 February")
        << night << "TK"
        << "22:00-06:00 21:55 -" << QDate(2024, 3, 1) << QDate(2024, 2, 29) << "06:10" << untouched
        << "keluar=06:10 pulang_awal=0.00 hadir=1"
        << "Field masuk kosong";
    // Here month and year change too, so subtracting one from the day number would not do.
    QTest::newRow("1 January looks at 31 December")
        << night << "TK"
        << "22:00-06:00 21:55 -" << QDate(2025, 1, 1) << QDate(2024, 12, 31) << "06:10" << untouched
        << "keluar=06:10 pulang_awal=0.00 hadir=1"
        << "Field masuk kosong";
}

void TestAttendanceMerge::checkIn()
{
    QFETCH(QString, todaySchedule);
    QFETCH(QString, status);
    QFETCH(QString, previous);
    QFETCH(QDate, day);
    QFETCH(QDate, dayBefore);
    QFETCH(QString, punch);
    QFETCH(QString, today);
    QFETCH(QString, yesterday);
    QFETCH(QString, step);

    // The employee's schedule is today's, so that no completion fills a
    // schedule the row lacks on purpose.
    const QString start = todaySchedule.section(QLatin1Char('-'), 0, 0);
    const QString end = todaySchedule.section(QLatin1Char('-'), 1, 1);
    w.employee(101, start, end);
    // The link and the schedule are already set, so the merge has no completion to make and the
    // result shows the check-in rules alone.
    w.seedRow(101, day,
              {{QStringLiteral("id_shift"), 1},
               {QStringLiteral("status"), status},
               {QStringLiteral("hadir"), 0},
               {QStringLiteral("idtbPegawai"), QStringLiteral("P-101")},
               {QStringLiteral("jadwal_masuk"), start},
               {QStringLiteral("jadwal_keluar"), end}});
    seedPrevious(101, dayBefore, previous);
    // A decoy two days back that no rule may touch.
    seedPrevious(101, dayBefore.addDays(-1), QStringLiteral("22:00-06:00 21:50 -"));

    w.punch(101, day, punch);

    // Yesterday's row is compared in every case, also where the punch belongs to today, so that a
    // punch counted twice is noticed.
    QCOMPARE(w.row(101, day, kCheckInColumns), today);
    QCOMPARE(w.row(101, dayBefore, kPreviousColumns), yesterday);
    QCOMPARE(w.row(101, dayBefore.addDays(-1), kPreviousColumns),
             QStringLiteral("keluar=NULL pulang_awal=NULL hadir=1"));
    QCOMPARE(w.merge.lastStep(), step);
    QCOMPARE(w.ui.boxes, QStringList());
    QCOMPARE(w.host.messages, QStringList());
}

// --- Check-out rules ---------------------------------------------------------------------------------------

void TestAttendanceMerge::checkOut_data()
{
    QTest::addColumn<QString>("todaySchedule");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("masuk");
    QTest::addColumn<QString>("keluar");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("punch");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("step");

    const QString day = QStringLiteral("07:30-16:00");
    const QString night = QStringLiteral("22:00-06:00");
    // Rows are seeded with terlambat 15, pulang_awal 495 and hadir 0, so a
    // row left alone shows exactly that.
    const QString same745 =
        QStringLiteral("masuk=07:45 keluar=NULL terlambat=15 pulang_awal=495.00 lembur=NULL "
                       "ceklog2=NULL ceklog3=NULL status= hadir=0");
    const QString first = QStringLiteral("field masuk ada data");

    // The row already has its check-in. The same punch, read again by a later pull, must change
    // nothing, not even hadir, which stays at the seeded 0.
    QTest::newRow("07:45 again") << day << ""
                                 << "07:45"
                                 << "-"
                                 << ""
                                 << "07:45" << same745 << first;
    QTest::newRow("08:10 dropped") << day << ""
                                   << "07:45"
                                   << "-"
                                   << ""
                                   << "08:10" << same745 << first;
    // The last minute at which a second punch is dropped on this day shift. At 11:00, in the next
    // case, it counts as a check-out.
    QTest::newRow("10:59 dropped") << day << ""
                                   << "07:45"
                                   << "-"
                                   << ""
                                   << "10:59" << same745 << first;
    // The first accepted check-out: it fills keluar and ceklog2 and leaves 300 minutes to 16:00.
    // lembur stays NULL, unlike the afternoon cases, which write a number there.
    QTest::newRow("11:00 ceklog2") << day << ""
                                   << "07:45"
                                   << "-"
                                   << ""
                                   << "11:00"
                                   << "masuk=07:45 keluar=11:00 terlambat=15 pulang_awal=300.00 lembur=NULL "
                                      "ceklog2=11:00 ceklog3=NULL status= "
                                      "hadir=1"
                                   << "absen diatas jam 9";
    // Ten minutes past the end are not counted as overtime; lembur is written as 0, not left NULL.
    QTest::newRow("16:10 check-out") << day << ""
                                     << "07:45"
                                     << "-"
                                     << ""
                                     << "16:10"
                                     << "masuk=07:45 keluar=16:10 terlambat=15 pulang_awal=0.00 lembur=0 "
                                        "ceklog2=NULL ceklog3=NULL status= hadir=1"
                                     << "absen diatas jam 15";
    // Leaving at 15:30 is 30 minutes short of 16:00 and still marks the day as present.
    QTest::newRow("15:30 leaves early") << day << ""
                                        << "07:45"
                                        << "-"
                                        << ""
                                        << "15:30"
                                        << "masuk=07:45 keluar=15:30 terlambat=15 pulang_awal=30.00 lembur=0 "
                                           "ceklog2=NULL ceklog3=NULL status= hadir=1"
                                        << "absen diatas jam 15";
    // Overtime counts from the scheduled end, so 16:00 to 17:30 gives the full 90 minutes.
    QTest::newRow("17:30 overtime 90") << day << ""
                                       << "07:45"
                                       << "-"
                                       << ""
                                       << "17:30"
                                       << "masuk=07:45 keluar=17:30 terlambat=15 pulang_awal=0.00 lembur=90 "
                                          "ceklog2=NULL ceklog3=NULL status= hadir=1"
                                       << "absen diatas jam 15";
    // The end comes from the row's own schedule: against 16:45 the punch at 17:10 earns 25
    // minutes, where a fixed 16:00 would give 70.
    QTest::newRow("17:10 against 16:45") << "07:30-16:45"
                                         << ""
                                         << "07:45"
                                         << "-"
                                         << ""
                                         << "17:10"
                                         << "masuk=07:45 keluar=17:10 terlambat=15 pulang_awal=0.00 "
                                            "lembur=25 ceklog2=NULL ceklog3=NULL status= hadir=1"
                                         << "absen diatas jam 15";
    // A punch earlier than the stored check-in replaces it, whatever the order in which they
    // arrive. Lateness drops from 15 to 10, and pulang_awal is worked out again from the stored
    // 16:10, which gives 0 for the seeded 495.
    QTest::newRow("07:40 read late") << day << ""
                                     << "07:45"
                                     << "16:10"
                                     << ""
                                     << "07:40"
                                     << "masuk=07:40 keluar=16:10 terlambat=10 pulang_awal=0.00 lembur=NULL "
                                        "ceklog2=NULL ceklog3=NULL status= "
                                        "hadir=1"
                                     << "Jadwal Pulang ditemukan";
    // The row already has a check-out, and ceklog2 receives that 16:10, not the punch's 12:59.
    // keluar itself does not go back to the earlier time.
    QTest::newRow("12:59 ceklog2 gets the check-out")
        << day << ""
        << "07:45"
        << "16:10"
        << ""
        << "12:59"
        << "masuk=07:45 keluar=16:10 terlambat=15 pulang_awal=0.00 lembur=NULL ceklog2=16:10 ceklog3=NULL "
           "status= "
           "hadir=1"
        << "absen diatas jam 9";
    // From 13:00 the same value goes to ceklog3. The boundary differs from the check-in rules,
    // where 12:30 already belongs to ceklog3.
    QTest::newRow("13:30 ceklog3 gets the check-out")
        << day << ""
        << "07:45"
        << "16:10"
        << ""
        << "13:30"
        << "masuk=07:45 keluar=16:10 terlambat=15 pulang_awal=0.00 lembur=NULL ceklog2=NULL ceklog3=16:10 "
           "status= "
           "hadir=1"
        << "absen diatas jam 13";
    // On a day shift the repeat is not ignored: the minutes are worked out again from the stored
    // times, so the seeded pulang_awal of 495 becomes 0 and hadir becomes 1. Night rows are left
    // alone in the same situation, as later cases show.
    QTest::newRow("check-in again after a day check-out")
        << day << ""
        << "07:45"
        << "16:10"
        << ""
        << "07:45"
        << "masuk=07:45 keluar=16:10 terlambat=15 pulang_awal=0.00 lembur=NULL ceklog2=NULL ceklog3=NULL "
           "status= "
           "hadir=1"
        << "Jadwal Pulang ditemukan";
    // A morning punch arriving after an afternoon check-in does not take its place while the row
    // has no check-out; compare 07:40 above, which does so on a row with one.
    QTest::newRow("16:10 follows by 07:45: dropped")
        << day << ""
        << "16:10"
        << "-"
        << ""
        << "07:45"
        << "masuk=16:10 keluar=NULL terlambat=15 pulang_awal=495.00 lembur=NULL ceklog2=NULL ceklog3=NULL "
           "status= "
           "hadir=0"
        << first;
    // The seeded lateness of 15 is reset to 0, so an exemption entered after the check-in clears
    // what the check-in had counted.
    QTest::newRow("CUTI carries no minutes") << day << "CUTI"
                                             << "07:45"
                                             << "-"
                                             << ""
                                             << "16:10"
                                             << "masuk=07:45 keluar=16:10 terlambat=0 pulang_awal=0.00 "
                                                "lembur=0 ceklog2=NULL ceklog3=NULL status=CUTI "
                                                "hadir=1"
                                             << "absen diatas jam 15";
    // At check-out a filled status is enough; it need not be one of the exempt ones. 15:30 would
    // otherwise give 30 minutes of pulang_awal.
    QTest::newRow("any status carries no minutes") << day << "Rapat"
                                                   << "07:45"
                                                   << "-"
                                                   << ""
                                                   << "15:30"
                                                   << "masuk=07:45 keluar=15:30 terlambat=0 pulang_awal=0.00 "
                                                      "lembur=0 ceklog2=NULL ceklog3=NULL status=Rapat "
                                                      "hadir=1"
                                                   << "absen diatas jam 15";
    // The check-out time is stored, but hadir stays at the seeded 0 and lembur stays NULL, as
    // there is no end to measure against. The seeded minutes are set to 0.
    QTest::newRow("no schedule") << ""
                                 << ""
                                 << "07:45"
                                 << "-"
                                 << ""
                                 << "16:10"
                                 << "masuk=07:45 keluar=16:10 terlambat=0 pulang_awal=0.00 lembur=NULL "
                                    "ceklog2=NULL ceklog3=NULL status= "
                                    "hadir=0"
                                 << "10";
    // A second evening punch that is earlier moves the check-in back from 22:10 to 21:40 and
    // changes nothing else; terlambat keeps the seeded 15.
    QTest::newRow("overnight 21:40 moves the check-in")
        << night << ""
        << "22:10"
        << "-"
        << ""
        << "21:40"
        << "masuk=21:40 keluar=NULL terlambat=15 pulang_awal=495.00 lembur=NULL ceklog2=NULL ceklog3=NULL "
           "status= "
           "hadir=0"
        << first;
    // A later evening punch can be neither an earlier check-in nor the check-out, which falls on
    // the next morning.
    QTest::newRow("overnight 22:30 writes nothing")
        << night << ""
        << "22:10"
        << "-"
        << ""
        << "22:30"
        << "masuk=22:10 keluar=NULL terlambat=15 pulang_awal=495.00 lembur=NULL ceklog2=NULL ceklog3=NULL "
           "status= "
           "hadir=0"
        << first;
    // Repeats that must not rewrite an overnight row.
    QTest::newRow("overnight check-in again after the check-out")
        << night << ""
        << "21:55"
        << "06:10"
        << ""
        << "21:55"
        << "masuk=21:55 keluar=06:10 terlambat=15 pulang_awal=495.00 lembur=NULL ceklog2=NULL ceklog3=NULL "
           "status= "
           "hadir=0"
        << first;
    // A check-in 90 minutes before the start repeats just as harmlessly as one close to it, so the
    // rule may not depend on the distance from 22:00.
    QTest::newRow("early overnight check-in again after the check-out")
        << night << ""
        << "20:30"
        << "06:10"
        << ""
        << "20:30"
        << "masuk=20:30 keluar=06:10 terlambat=15 pulang_awal=495.00 lembur=NULL ceklog2=NULL ceklog3=NULL "
           "status= "
           "hadir=0"
        << first;
    // A punch between the check-in and midnight must not replace the check-out of 06:10, although
    // 21:58 is the later time by the clock.
    QTest::newRow("second evening punch again after the check-out")
        << night << ""
        << "21:55"
        << "06:10"
        << ""
        << "21:58"
        << "masuk=21:55 keluar=06:10 terlambat=15 pulang_awal=495.00 lembur=NULL ceklog2=NULL ceklog3=NULL "
           "status= "
           "hadir=0"
        << first;
    // The 06:10 already stands as yesterday's check-out. Without that rule it would look like an
    // earlier check-in for today and swap the cells, which is the result expected further down
    // when yesterday's schedule cannot be read.
    QTest::newRow("yesterday's check-out again after today's check-in")
        << night << ""
        << "21:55"
        << "-"
        << "22:00-06:00 21:50 06:10"
        << "06:10"
        << "masuk=21:55 keluar=NULL terlambat=15 pulang_awal=495.00 lembur=NULL ceklog2=NULL ceklog3=NULL "
           "status= "
           "hadir=0"
        << first;
    // The same repeat when today's row has its own check-out from the following morning. Neither
    // 21:55 nor 06:05 may give way to it.
    QTest::newRow("yesterday's check-out again after today's row closed")
        << night << ""
        << "21:55"
        << "06:05"
        << "22:00-06:00 21:50 06:10"
        << "06:10"
        << "masuk=21:55 keluar=06:05 terlambat=15 pulang_awal=495.00 lembur=NULL ceklog2=NULL ceklog3=NULL "
           "status= "
           "hadir=0"
        << first;
    // The rule above reads yesterday's row; one whose schedule does not read
    // leaves the punch to the ordinary rules.
    QTest::newRow("yesterday's row unreadable")
        << night << ""
        << "21:55"
        << "-"
        << "x2:00-06:00 21:50 06:10"
        << "06:10"
        << "masuk=06:10 keluar=21:55 terlambat=490 pulang_awal=485.00 lembur=NULL ceklog2=NULL ceklog3=NULL "
           "status= "
           "hadir=1"
        << "Jadwal Pulang ditemukan";

    // A row the next morning closed (no lokasi_keluar), its own punches
    // merged again: they find it as open as the first time did.
    const auto unchanged = [](const char* masuk, const char* keluar) {
        // The 15, 495 and 0 are the values checkOut() seeds, so a text made here says that the
        // punch wrote nothing to the compared columns.
        return QStringLiteral("masuk=%1 keluar=%2 terlambat=15 pulang_awal=495.00 lembur=NULL ceklog2=NULL "
                              "ceklog3=NULL status= hadir=0")
            .arg(QLatin1String(masuk), QLatin1String(keluar));
    };
    // The "~" is what makes the difference: with a location on the check-out this repeat would
    // recompute the row, as in "check-in again after a day check-out".
    QTest::newRow("closed by the next morning, check-in again")
        << day << ""
        << "07:19"
        << "07:24~"
        << ""
        << "07:19" << unchanged("07:19", "07:24") << first;
    // By the clock the check-out of 07:27 lies before the check-in of 07:43, because it belongs to
    // the next date. The second try at 07:44 must not be read as a later check-out.
    QTest::newRow("closed by the next morning, early second punch again")
        << day << ""
        << "07:43"
        << "07:27~"
        << ""
        << "07:44" << unchanged("07:43", "07:27") << first;
    QTest::newRow("closed by the next morning, overnight evening punch again")
        << night << ""
        << "21:55"
        << "06:05~"
        << ""
        << "21:58" << unchanged("21:55", "06:05") << first;
    // Only the day's early punches are ignored. A real check-out at 16:10 replaces the next
    // morning's 07:24, and lateness is worked out anew: 07:19 is before 07:30, so the seeded 15
    // becomes 0.
    QTest::newRow("closed by the next morning, a late punch still counts")
        << day << ""
        << "07:19"
        << "07:24~"
        << ""
        << "16:10"
        << "masuk=07:19 keluar=16:10 terlambat=0 pulang_awal=0.00 lembur=0 ceklog2=NULL ceklog3=NULL "
           "status= hadir=1"
        << "absen diatas jam 15";
    // Double punches of a night shift.
    QTest::newRow("overnight second try after an early check-in")
        << night << ""
        << "20:50"
        << "-"
        << ""
        << "20:51" << unchanged("20:50", "NULL") << first;
    // With the case above this covers both gaps that GeneratedLog draws for double punches, one
    // and two minutes.
    QTest::newRow("overnight second try two minutes after an early check-in")
        << night << ""
        << "20:50"
        << "-"
        << ""
        << "20:52" << unchanged("20:50", "NULL") << first;
    // Yesterday was closed at 06:05 and its second try at 06:06 was dropped. When the next pull
    // brings 06:06 again, today has a check-in of 21:50, and the punch must not replace it.
    QTest::newRow("second try after closing yesterday, again after today's check-in")
        << night << ""
        << "21:50"
        << "-"
        << "22:00-06:00 21:55 06:05~"
        << "06:06" << unchanged("21:50", "NULL") << first;
}

void TestAttendanceMerge::checkOut()
{
    QFETCH(QString, todaySchedule);
    QFETCH(QString, status);
    QFETCH(QString, masuk);
    QFETCH(QString, keluar);
    QFETCH(QString, previous);
    QFETCH(QString, punch);
    QFETCH(QString, expected);
    QFETCH(QString, step);

    const auto [start, end] = schedule(todaySchedule);
    w.employee(101, start, end);
    // terlambat, pulang_awal and hadir are seeded with values that a rule would seldom give for
    // these times, so a rewritten row can be told from an untouched one.
    w.seedRow(101, kToday,
              {{QStringLiteral("id_shift"), 1},
               {QStringLiteral("status"), status},
               {QStringLiteral("hadir"), 0},
               {QStringLiteral("idtbPegawai"), QStringLiteral("P-101")},
               {QStringLiteral("jadwal_masuk"), start},
               {QStringLiteral("jadwal_keluar"), end},
               {QStringLiteral("masuk"), masuk},
               {QStringLiteral("keluar"), checkOutCells(keluar).first},
               {QStringLiteral("lokasi_keluar"), checkOutCells(keluar).second},
               {QStringLiteral("terlambat"), 15},
               {QStringLiteral("pulang_awal"), 495}});
    // Most cases leave `previous` empty and so have no row for yesterday. Those that fill it test
    // whether a morning punch is recognised as yesterday's.
    seedPrevious(101, kYesterday, previous);

    w.punch(101, kToday, punch);

    QCOMPARE(w.row(101, kToday, kCheckOutColumns), expected);
    QCOMPARE(w.merge.lastStep(), step);
    QCOMPARE(w.ui.boxes, QStringList());
    QCOMPARE(w.host.messages, QStringList());
}

// --- Failure path ------------------------------------------------------------------------------------------

void TestAttendanceMerge::failureEndsRecord_data()
{
    QTest::addColumn<QString>("jadwalMasuk");
    QTest::addColumn<QString>("masuk");
    QTest::addColumn<QString>("previousStart");
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("punch");
    QTest::addColumn<QString>("units");
    QTest::addColumn<QString>("where"); // "<id>" stands for today's row id
    QTest::addColumn<QString>("names"); // what the message must name besides

    // The date is refused before a day row is looked up, which is why the position has neither a
    // step nor an id.
    QTest::newRow("month 0") << "07:30"
                             << "-"
                             << "" << 0 << "07:45"
                             << "1"
                             << "(id:)"
                             << "";
    // Times must have two digits for the hour. "7:30" is found out only when minutes are to be
    // computed, so the position already names a step and the row.
    QTest::newRow("one-digit schedule hour") << "7:30"
                                             << "-"
                                             << "" << 1 << "07:45"
                                             << "1"
                                             << "6(id:<id>)"
                                             << "";
    // The punch is a check-out at 16:10, as the stored check-in is read only on that path.
    QTest::newRow("bad check-in text") << "07:30"
                                       << "7:45"
                                       << "" << 1 << "16:10"
                                       << "1"
                                       << "field masuk ada data(id:<id>)"
                                       << "";
    // Yesterday's start is needed to judge a morning punch at 05:30, so a bad text there stops
    // today's record too.
    QTest::newRow("bad previous schedule") << "07:30"
                                           << "-"
                                           << "x2:00" << 1 << "05:30"
                                           << "1"
                                           << "Field masuk kosong(id:<id>)"
                                           << "";
    // Hour 24 is refused like month 0, before any row is looked up, and is not taken as 00:10 of
    // the next day.
    QTest::newRow("hour 24") << "07:30"
                             << "-"
                             << "" << 1 << "24:10"
                             << "1"
                             << "(id:)"
                             << "";
    // The units would close the list in the statement and add a condition that holds for every
    // row. They are refused before the lookup, hence the empty position.
    QTest::newRow("work units that change the statement") << "07:30"
                                                          << "-"
                                                          << "" << 1 << "07:45"
                                                          << "1) or (1=1"
                                                          << "(id:)"
                                                          << "";
    // The server reads "07.30" as 7.3 seconds: no minutes from such a text.
    QTest::newRow("dotted schedule") << "07.30"
                                     << "-"
                                     << "" << 1 << "07:25"
                                     << "1"
                                     << "6(id:<id>)"
                                     << "pegawai 101 tidak berformat HH:mm: \"07.30\"";
    // The message has to quote the text and name the employee, so that the row can be found and
    // corrected by hand.
    QTest::newRow("dotted previous schedule") << "07:30"
                                              << "-"
                                              << "22.00" << 1 << "05:30"
                                              << "1"
                                              << "Field masuk kosong(id:<id>)"
                                              << "pegawai 101 tidak berformat HH:mm: \"22.00\"";
    // The quote reaches the message unchanged, and the failure is one of format, not of a
    // statement broken by the quote.
    QTest::newRow("quote in schedule") << "07'30"
                                       << "-"
                                       << "" << 1 << "07:45"
                                       << "1"
                                       << "6(id:<id>)"
                                       << "pegawai 101 tidak berformat HH:mm: \"07'30\"";
}

void TestAttendanceMerge::failureEndsRecord()
{
    QFETCH(QString, jadwalMasuk);
    QFETCH(QString, masuk);
    QFETCH(QString, previousStart);
    QFETCH(int, month);
    QFETCH(QString, punch);
    QFETCH(QString, units);
    QFETCH(QString, where);
    QFETCH(QString, names);

    w.employee(101, QStringLiteral("07:30"), QStringLiteral("16:00"));
    const qint64 id = w.seedRow(101, kToday,
                                {{QStringLiteral("status"), QStringLiteral("TK")},
                                 {QStringLiteral("hadir"), 0},
                                 {QStringLiteral("idtbPegawai"), QStringLiteral("P-101")},
                                 {QStringLiteral("jadwal_masuk"), jadwalMasuk},
                                 {QStringLiteral("jadwal_keluar"), QStringLiteral("16:00")},
                                 {QStringLiteral("masuk"), nullable(masuk)}});
    // Yesterday's row is an open night shift; only its start varies, so the failure can be traced
    // to that one text.
    if (!previousStart.isEmpty())
        seedPrevious(101, kYesterday, previousStart + QStringLiteral("-06:00 21:55 -"));
    const QStringList all =
        columns("id masuk keluar terlambat pulang_awal status hadir jadwal_masuk idtbPegawai");
    // Taken before the merge and compared afterwards over the whole table, which shows that a
    // failed record leaves no partial change behind.
    const QStringList before = w.table(all);

    w.host.units = units;
    // Called directly instead of through punch(), because a QDate cannot hold month 0. The wanted
    // units go into both the host and the call.
    const Result<void> merged = w.merge.MergeAttendanceRecord(
        MergeCall{QStringLiteral("101"), QStringLiteral("1"), 2025, month, 15, punch.left(2).toInt(),
                  punch.right(2).toInt(), units, w.host.location()});
    QVERIFY(!merged);
    w.errorText = merged.error().message;

    QCOMPARE(w.host.messages.size(), 1);
    const QString message = w.host.messages.constFirst();
    QVERIFY2(message.startsWith(QLatin1String("Proses Transfer :")), qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral(" posisi :") +
                              QString(where).replace(QLatin1String("<id>"), QString::number(id))),
             qPrintable(message));
    QVERIFY2(message.contains(names), qPrintable(message));
    // One entry in all, and it is true: a failed record touches the host's timer exactly once.
    QCOMPARE(w.host.timerChanges, QList<bool>{true});
    QVERIFY2(w.errorText.endsWith(QLatin1String("insert to database error")), qPrintable(w.errorText));
    QCOMPARE(w.table(all), before);
    QCOMPARE(w.ui.boxes, QStringList());

    // The next record is merged as usual.
    w.host.messages.clear();
    // punch() takes the units from the host, so the altered text has to be put back before the
    // next record.
    w.host.units = QStringLiteral("1");
    w.employee(102, QStringLiteral("07:30"), QStringLiteral("16:00"));
    w.punch(102, kToday, QStringLiteral("07:45"));
    QCOMPARE(w.row(102, kToday, columns("masuk terlambat")), QStringLiteral("masuk=07:45 terlambat=15"));
    QCOMPARE(w.host.messages, QStringList());
}

void TestAttendanceMerge::duplicateFailure()
{
    // A server failure whose text speaks of a duplicate: tbPegawai becomes a
    // view whose rows raise one when read.
    w.employee(101, QStringLiteral("07:30"), QStringLiteral("16:00"));
    // The view's condition calls this function for the rows it reads, and the signal turns the
    // read itself into an error.
    QVERIFY(
        w.db.exec(QStringLiteral("create function duplicate_raiser() returns int not deterministic begin "
                                 "signal sqlstate '23000' set message_text = 'Duplicate entry for key uq'; "
                                 "return 0; end"))
            .ok());
    // The real table moves aside so that the view can take its name. The merge's statements then
    // meet the error without any change to the merge.
    QVERIFY(w.db.exec(QStringLiteral("rename table tbPegawai to tbPegawai_real")).ok());
    QVERIFY(
        w.db.exec(QStringLiteral(
                      "create view tbPegawai as select * from tbPegawai_real where duplicate_raiser() = 0"))
            .ok());

    w.punch(101, kToday, QStringLiteral("07:45"));

    // Everything is undone before the comparisons, because a failing QCOMPARE leaves the function
    // at once and the view would stay in place for the tests that follow.
    QVERIFY(w.db.exec(QStringLiteral("drop view tbPegawai")).ok());
    QVERIFY(w.db.exec(QStringLiteral("rename table tbPegawai_real to tbPegawai")).ok());
    QVERIFY(w.db.exec(QStringLiteral("drop function duplicate_raiser")).ok());
    // The position is empty because no row exists for the day and the employee could not be read.
    // The failure is reported as an ignored duplicate and not as a lost connection.
    QCOMPARE(w.host.messages, QStringList{QStringLiteral("Mengabaikan Entri Duplikat. Posisi : (id:)")});
    QCOMPARE(w.host.timerChanges, QList<bool>{true});
}

namespace {

// Refuses the employee link of one employee, so a statement fails in the
// middle of a merge.
const char* kRefuseLink = "create trigger refuse_link before update on tbRwKehadiran for each row begin "
                          "if new.idtbPegawai = 'P-REFUSE' then "
                          "signal sqlstate '45000' set message_text = 'link refused'; end if; end";

} // namespace

void TestAttendanceMerge::failingStatementGoesOn()
{
    TestEmployee e = TestEmployee::make(QStringLiteral("P-REFUSE"), 101);
    QVERIFY(w.db.insertEmployee(e).ok());
    w.employee(102, QStringLiteral("07:30"), QStringLiteral("16:00"));
    // The row has no link, so the merge has to write idtbPegawai. That is the update the trigger
    // refuses.
    w.seedRow(101, kToday,
              {{QStringLiteral("status"), QStringLiteral("TK")},
               {QStringLiteral("hadir"), 0},
               {QStringLiteral("jadwal_masuk"), QStringLiteral("07:30")},
               {QStringLiteral("jadwal_keluar"), QStringLiteral("16:00")}});
    // The trigger is not dropped here; MergeWorld::reset() does that before the next test.
    QVERIFY(w.db.exec(QString::fromLatin1(kRefuseLink)).ok());

    const Result<void> refused =
        w.merge.MergeAttendanceRecord(MergeCall{QStringLiteral("101"), QStringLiteral("1"), 2025, 1, 15, 7,
                                                45, w.host.workUnits(), w.host.location()});

    // The row's change is one statement: refused, the row stays as it was
    // and the punch stays to be merged by the next pull.
    QVERIFY(!refused);
    QCOMPARE(w.ui.boxes.size(), 1);
    // The box has to show the refused statement, which identifies the employee it was meant for.
    QVERIFY2(w.ui.boxes.constFirst().contains(QLatin1String("idtbPegawai='P-REFUSE'")),
             qPrintable(w.ui.boxes.constFirst()));
    QCOMPARE(w.row(101, kToday, columns("idtbPegawai masuk terlambat status hadir")),
             QStringLiteral("idtbPegawai=NULL masuk=NULL terlambat=NULL status=TK hadir=0"));
    // The stored punch keeps state "N", which is how the next pull finds it again.
    QCOMPARE(
        w.db.scalar(QStringLiteral("select state from ravelin_punch where enroll_no = '101'")).toString(),
        QStringLiteral("N"));
    // A refused statement is reported in a box only. Host messages and timer changes belong to the
    // other kind of failure, which ends the record with a position.
    QCOMPARE(w.host.messages, QStringList());
    QCOMPARE(w.host.timerChanges, QList<bool>());

    // The other employees' punches are merged as usual.
    w.punch(102, kToday, QStringLiteral("07:50"));
    QCOMPARE(w.row(102, kToday, columns("masuk terlambat")), QStringLiteral("masuk=07:50 terlambat=20"));
}

void TestAttendanceMerge::connectionLostBetweenQueries()
{
    TestEmployee e = TestEmployee::make(QStringLiteral("P-REFUSE"), 101);
    QVERIFY(w.db.insertEmployee(e).ok());
    w.employee(102, QStringLiteral("07:30"), QStringLiteral("16:00"));
    const qint64 id = w.seedRow(101, kToday,
                                {{QStringLiteral("status"), QStringLiteral("TK")},
                                 {QStringLiteral("hadir"), 0},
                                 {QStringLiteral("jadwal_masuk"), QStringLiteral("07:30")},
                                 {QStringLiteral("jadwal_keluar"), QStringLiteral("16:00")}});
    QVERIFY(w.db.exec(QString::fromLatin1(kRefuseLink)).ok());
    // The id is read from the merge's own connection while it still works; the kill itself is sent
    // over the test's separate connection.
    const Result<qint64> connectionId = w.fungsi.connectionId();
    QVERIFY(connectionId.ok());
    // The report box of the refused link is the moment the server goes away.
    w.ui.onBox = [&](const QString&) {
        // QVERIFY returns from the lambda only, so a failed kill marks the test as failed but lets
        // the merge and the rest of the function go on.
        QVERIFY(w.db.killConnection(*connectionId).ok());
    };

    w.punch(101, kToday, QStringLiteral("07:45"));

    // The rows are written after the rules ran: the position is where the
    // punch's merge ended.
    QCOMPARE(w.host.messages, QStringList{kConnectionMessage + QStringLiteral("9(id:%1)").arg(id)});
    QCOMPARE(w.host.timerChanges, QList<bool>{true});

    // The pull goes on: the next record fails the same way, at its first query.
    w.ui.onBox = nullptr;
    // The hook is removed first, since the connection is already gone. With no connection the
    // record fails before a row is found, which gives the empty position.
    w.punch(102, kToday, QStringLiteral("07:50"));
    QCOMPARE(w.host.messages.size(), 2);
    QCOMPARE(w.host.messages.at(1), kConnectionMessage + QStringLiteral("(id:)"));
    // Read over the test's own connection, which the kill did not touch: the failed record left no
    // row for 102.
    QCOMPARE(w.row(102, kToday, columns("masuk")), QStringLiteral("<none>"));

    // The next pull reconnects and merges the record again.
    QVERIFY(w.fungsi.DbOpen(w.db.connectionString()));
    w.punch(102, kToday, QStringLiteral("07:50"));
    // The same punch now gives the normal result, 20 minutes after 07:30. The count of two
    // messages shows that the second attempt added none.
    QCOMPARE(w.row(102, kToday, columns("masuk terlambat")), QStringLiteral("masuk=07:50 terlambat=20"));
    QCOMPARE(w.host.messages.size(), 2);
}

// --- Values from outside
// ------------------------------------------------------------------------------------

void TestAttendanceMerge::valuesKeepStatementForm_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("boxes");
    // Quotes and a backslash must arrive in lokasi exactly as given, which needs escaping in the
    // statement that writes them.
    QTest::newRow("location") << "Pos 'A' \\ 1"
                              << "TK"
                              << "07:30"
                              << "lokasi=Pos 'A' \\ 1 status= jadwal_masuk=07:30 masuk=07:45" << 0;
    // Here the text comes from the row and goes back into a statement. The trailing backslash
    // would swallow the closing quote if it were not escaped.
    QTest::newRow("status") << "Gerbang"
                            << "O'Neil\\"
                            << "07:30"
                            << "lokasi=Gerbang status=O'Neil\\ jadwal_masuk=07:30 masuk=07:45" << 0;
}

void TestAttendanceMerge::valuesKeepStatementForm()
{
    QFETCH(QString, location);
    QFETCH(QString, status);
    QFETCH(QString, start);
    QFETCH(QString, expected);
    QFETCH(int, boxes);
    w.employee(101, QStringLiteral("07:30"), QStringLiteral("16:00"));
    w.seedRow(101, kToday,
              {{QStringLiteral("status"), status},
               {QStringLiteral("hadir"), 0},
               {QStringLiteral("idtbPegawai"), QStringLiteral("P-101")},
               {QStringLiteral("jadwal_masuk"), start},
               {QStringLiteral("jadwal_keluar"), QStringLiteral("16:00")}});
    // Set before the punch, because MergeWorld::punch() passes the host's location along with it.
    w.host.place = location;

    w.punch(101, kToday, QStringLiteral("07:45"));

    QCOMPARE(w.row(101, kToday, columns("lokasi status jadwal_masuk masuk")), expected);
    // The number of boxes is checked first; the loop then makes sure that none of them reports a
    // syntax error.
    QCOMPARE(w.ui.boxes.size(), boxes);
    for (const QString& box : std::as_const(w.ui.boxes))
        QVERIFY2(!box.contains(QLatin1String("syntax"), Qt::CaseInsensitive), qPrintable(box));
    QCOMPARE(w.host.messages, QStringList());
}

// --- Repeats
// ------------------------------------------------------------------------------------------------

namespace {

struct Punch
{
    int enrollNo;
    QDate day;
    // "HH:mm" with two digits each, as MergeWorld::punch() cuts it by position.
    QString time;
};

// Three days of a day-shift employee (101, 07:30-16:00) and a night-shift
// employee (102, 22:00-06:00), in the order the terminal keeps them.
QList<Punch> threeDays()
{
    const QDate d1(2025, 1, 14), d2(2025, 1, 15), d3(2025, 1, 16);
    auto p = [](int e, QDate d, const char* t) {
        return Punch{e, d, QString::fromLatin1(t)};
    };
    // The night shift's check-outs carry the next date: 06:10 on the 15th closes the row of the
    // 14th. The double punch at 21:55 and 21:56, and the two afternoon punches at 16:10 and 17:30,
    // are there to test repeats within one pass.
    return {p(101, d1, "07:45"), p(101, d1, "12:30"), p(101, d1, "16:10"), p(101, d1, "17:30"),
            p(102, d1, "21:55"), p(102, d1, "21:56"), p(102, d2, "06:10"), p(101, d2, "07:20"),
            p(101, d2, "16:05"), p(102, d2, "21:50"), p(102, d3, "06:05"), p(101, d3, "08:10"),
            p(101, d3, "16:00"), p(102, d3, "21:58")};
}

} // namespace

void TestAttendanceMerge::repeatedPulls_data()
{
    QTest::addColumn<bool>("dayByDay");
    // Merges all fourteen punches, then all of them again; the second pass may change no compared
    // column.
    QTest::newRow("whole log merged twice") << false;
    // Follows a terminal read after every punch, so early punches of a day are merged many times,
    // with later ones already in the table.
    QTest::newRow("every pull merges the day so far") << true;
}

void TestAttendanceMerge::repeatedPulls()
{
    QFETCH(bool, dayByDay);
    w.employee(101, QStringLiteral("07:30"), QStringLiteral("16:00"));
    w.employee(102, QStringLiteral("22:00"), QStringLiteral("06:00"));
    const QList<Punch> log = threeDays();
    // The id column is left out, since rows seeded again after a reset may get other ids. The
    // order by id still matches, as both ways seed the roster by day and then by employee.
    const QStringList compared =
        columns("id_contact tgl masuk keluar terlambat pulang_awal lembur status hadir "
                "jadwal_masuk jadwal_keluar verifikasi lokasi lokasi_keluar");
    const auto roster = [&](QDate day) {
        w.rosterRow(101, day, QStringLiteral("07:30"), QStringLiteral("16:00"));
        w.rosterRow(102, day, QStringLiteral("22:00"), QStringLiteral("06:00"));
    };

    QStringList once;
    if (!dayByDay) {
        for (int d = 14; d <= 16; ++d)
            roster(QDate(2025, 1, d));
        for (const Punch& p : log)
            w.punch(p.enrollNo, p.day, p.time);
        // The table after a single pass, kept as the yardstick for the second.
        once = w.table(compared);
        for (const Punch& p : log)
            w.punch(p.enrollNo, p.day, p.time);
    } else {
        // A pull after each punch merges all of that day's punches so far.
        QDate day;
        // The log is in time order, so a change of date means a new day, whose roster rows must
        // exist before its first punch is merged.
        for (qsizetype i = 0; i < log.size(); ++i) {
            if (log.at(i).day != day) {
                day = log.at(i).day;
                roster(day);
            }
            // After the third punch of a day its first, second and third are merged. The six
            // punches of the 14th make 21 merges, the four of each later day 10.
            for (qsizetype j = 0; j <= i; ++j) {
                if (log.at(j).day == day)
                    w.punch(log.at(j).enrollNo, log.at(j).day, log.at(j).time);
            }
        }
        // One more pull of the last day, then compare with a single pass.
        const QStringList pulled = w.table(compared);
        // reset() empties the tables, so the result of the repeated pulls has to be read before
        // this call.
        QVERIFY(w.reset());
        w.employee(101, QStringLiteral("07:30"), QStringLiteral("16:00"));
        w.employee(102, QStringLiteral("22:00"), QStringLiteral("06:00"));
        for (int d = 14; d <= 16; ++d)
            roster(QDate(2025, 1, d));
        for (const Punch& p : log)
            w.punch(p.enrollNo, p.day, p.time);
        once = w.table(compared);
        QCOMPARE(pulled, once);
    }

    QCOMPARE(w.table(compared), once);
    const QStringList cells = columns("masuk keluar terlambat pulang_awal lembur");
    // The last check-out wins over 12:30 and 16:10, and overtime counts from 16:00 to 17:30.
    QCOMPARE(w.row(101, QDate(2025, 1, 14), cells),
             QStringLiteral("masuk=07:45 keluar=17:30 terlambat=15 pulang_awal=0.00 lembur=90"));
    QCOMPARE(w.row(101, QDate(2025, 1, 15), cells),
             QStringLiteral("masuk=07:20 keluar=16:05 terlambat=0 pulang_awal=0.00 lembur=0"));
    QCOMPARE(w.row(101, QDate(2025, 1, 16), cells),
             QStringLiteral("masuk=08:10 keluar=16:00 terlambat=40 pulang_awal=0.00 lembur=0"));
    // The check-out comes from the 15th, and the second punch at 21:56 has not moved the check-in
    // of 21:55.
    QCOMPARE(w.row(102, QDate(2025, 1, 14), cells),
             QStringLiteral("masuk=21:55 keluar=06:10 terlambat=0 pulang_awal=0.00 lembur=NULL"));
    QCOMPARE(w.row(102, QDate(2025, 1, 15), cells),
             QStringLiteral("masuk=21:50 keluar=06:05 terlambat=0 pulang_awal=0.00 lembur=NULL"));
    // No punch of the 17th is in the log, so the night stays open. pulang_awal still holds what
    // the check-in wrote: 21:58 to 06:00 is 482 minutes.
    QCOMPARE(w.row(102, QDate(2025, 1, 16), cells),
             QStringLiteral("masuk=21:58 keluar=NULL terlambat=0 pulang_awal=482.00 lembur=NULL"));
    QCOMPARE(w.ui.boxes, QStringList());
    QCOMPARE(w.host.messages, QStringList());
}

// --- Sequences pulled twice --------------------------------------------------------------------------------

void TestAttendanceMerge::punchSequences_data()
{
    // Days are days of March 2025 (the 9th a Sunday); the employee works
    // "S-E" on the schedule's days and has no schedule on the others.
    QTest::addColumn<QString>("schedule");
    // A schedule is set by weekday, so a day listed here also stands for the same weekday a week
    // later; the punches of one case have to stay within a week.
    QTest::addColumn<QList<int>>("scheduledDays");
    QTest::addColumn<QString>("punches");  // "day HH:mm", in the terminal's order
    QTest::addColumn<QStringList>("rows"); // "day: masuk keluar terlambat pulang_awal" per row

    // Monday has no schedule, so its 07:24 closes Sunday's open row, and Monday's own row stays
    // empty in both passes.
    QTest::newRow("Sunday closed by Monday's punch")
        << "07:30-16:00" << QList<int>{9} << "9 07:19, 10 07:24"
        << QStringList{"9: masuk=07:19 keluar=07:24 terlambat=0 pulang_awal=0.00",
                       "10: masuk=NULL keluar=NULL terlambat=NULL pulang_awal=NULL"};
    // 07:44 is dropped as a second try, which leaves Sunday open for Monday's punch. Lateness
    // stays that of the first punch, 13 minutes after 07:30.
    QTest::newRow("Sunday's second try, closed by Monday's punch")
        << "07:30-16:00" << QList<int>{9} << "9 07:43, 9 07:44, 10 07:27"
        << QStringList{"9: masuk=07:43 keluar=07:27 terlambat=13 pulang_awal=0.00",
                       "10: masuk=NULL keluar=NULL terlambat=NULL pulang_awal=NULL"};
    // The second pass is the hard part: when 06:05 and 06:06 come again, the row of the 11th
    // already has its check-in of 21:50 and must not take them.
    QTest::newRow("night: second try at the check-out")
        << "22:00-06:00" << QList<int>{10, 11} << "10 21:55, 11 06:05, 11 06:06, 11 21:50, 12 06:02"
        << QStringList{"10: masuk=21:55 keluar=06:05 terlambat=0 pulang_awal=0.00",
                       "11: masuk=21:50 keluar=06:02 terlambat=0 pulang_awal=0.00"};
    // 20:50 is 70 minutes before the start, and the second try a minute later must not end up as
    // that night's check-out.
    QTest::newRow("night: second try at an early check-in")
        << "22:00-06:00" << QList<int>{10, 11} << "10 20:50, 10 20:51, 11 06:05, 11 21:58, 11 21:59, 12 06:03"
        << QStringList{"10: masuk=20:50 keluar=06:05 terlambat=0 pulang_awal=0.00",
                       "11: masuk=21:58 keluar=06:03 terlambat=0 pulang_awal=0.00"};
    // At the start the first punch of the pair counts, at the end the last one.
    QTest::newRow("day: double punches at both ends")
        << "07:30-16:00" << QList<int>{10} << "10 07:25, 10 07:26, 10 16:05, 10 16:06"
        << QStringList{"10: masuk=07:25 keluar=16:06 terlambat=0 pulang_awal=0.00"};
}

void TestAttendanceMerge::punchSequences()
{
    QFETCH(QString, schedule);
    QFETCH(QList<int>, scheduledDays);
    QFETCH(QString, punches);
    QFETCH(QStringList, rows);

    // The fetched variable `schedule` hides the helper of the same name, so the helper has to be
    // called with "::".
    const auto [start, end] = ::schedule(schedule);
    TestEmployee e = TestEmployee::make(QStringLiteral("P-101"), 101);
    // Collects each date once, however many punches it has, so that every punched day gets one
    // roster row.
    QSet<int> days;
    for (const QString& p : punches.split(QStringLiteral(", ")))
        days.insert(p.section(QLatin1Char(' '), 0, 0).toInt());
    // The week is cleared first; only the weekdays of the scheduled days are filled in again
    // below.
    for (int d = 0; d < 7; ++d) {
        e.m[d] = QVariant();
        e.k[d] = QVariant();
    }
    for (const int day : scheduledDays) {
        // 9 March 2025 is a Sunday, weekday 7, and so index 6.
        const int weekday = QDate(2025, 3, day).dayOfWeek() - 1;
        e.m[weekday] = start;
        e.k[weekday] = end;
    }
    QVERIFY(w.db.insertEmployee(e).ok());
    for (const int day : std::as_const(days)) {
        const bool scheduled = scheduledDays.contains(day);
        // Days without a schedule get a row too, with no times in it. This matches the employee's
        // week, so completing the row adds nothing.
        w.rosterRow(101, QDate(2025, 3, day), scheduled ? start : QString(), scheduled ? end : QString());
    }

    const QStringList cells = columns("masuk keluar terlambat pulang_awal");
    QStringList once;
    // Both passes are compared with the same rows: the first checks the rules, the second that
    // merging the log again changes nothing.
    for (int pull = 1; pull <= 2; ++pull) {
        for (const QString& p : punches.split(QStringLiteral(", ")))
            w.punch(101, QDate(2025, 3, p.section(QLatin1Char(' '), 0, 0).toInt()),
                    p.section(QLatin1Char(' '), 1));
        QStringList got;
        for (const QString& row : rows) {
            // The day number at the front of the expected text selects the row to read and is put
            // in front of the result again, so both texts have the same form.
            const int day = row.section(QLatin1Char(':'), 0, 0).toInt();
            got.append(QString::number(day) + QStringLiteral(": ") + w.row(101, QDate(2025, 3, day), cells));
        }
        QCOMPARE(got, rows);
    }
    QCOMPARE(w.ui.boxes, QStringList());
    QCOMPARE(w.host.messages, QStringList());
}

// Supplies a main() without a GUI application. The class is declared in this .cpp, so its moc
// output has to be included after it.
QTEST_GUILESS_MAIN(TestAttendanceMerge)
#include "tst_attendancemerge.moc"
