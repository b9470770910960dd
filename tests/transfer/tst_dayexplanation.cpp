// A day row explained from its punches, pulled from two simulated terminals:
// the rule each punch met in the clerk's words, the row before and after,
// HR's hand edits named column by column, the punches not merged and why,
// as text and as JSON; and the explanation reads only.
#include "DayExplanation.h"
#include "DerivationWorld.h"

#include <QJsonArray>
#include <QTest>

namespace {

/// Punches "A 0 07:25" (terminal, day after kDay, time) onto the terminals' logs.
void punch(DerivationWorld& w, const QStringList& punches, int enrollNo)
{
    // The first character picks the terminal: 'A' is index 0 and anything else is index 1. mid(2)
    // drops the letter and its space, so "B 1 06:05" reaches the second terminal as "1 06:05".
    for (const QString& p : punches)
        w.punch(p.startsWith(QLatin1Char('A')) ? 0 : 1, {p.mid(2)}, enrollNo);
}

/// The roster's row of kEmployee on kDay plus `day`.
void roster(DerivationWorld& w, int day, const QString& status, const QString& start, const QString& end)
{
    // The single-argument arg fills both uses of %1, and the four-argument one then fills %2 to %5
    // in one pass. masuk and keluar are not named, so the row starts without a punch. A failed
    // QVERIFY leaves this helper, not the test that called it.
    QVERIFY(w.db.exec(QStringLiteral("insert into tbRwKehadiran (id_contact,tgl,id_shift,lokasi,status,hadir,"
                                     "idtbPegawai,skpd,jadwal_masuk,jadwal_keluar) values ('%1','%2',1,'0',"
                                     "'%3',0,'P-%1',1,'%4','%5')")
                          .arg(kEmployee)
                          .arg(at(kDay.addDays(day)), status, start, end))
                .ok());
}

/// "HH:mm text" of each step.
QStringList stepsOf(const DayExplanation& e)
{
    QStringList steps;
    // The blank at the end of the time format is copied out as it stands and separates time from
    // text. The date is dropped, so a step of the next morning, such as 06:05, can follow 21:55.
    for (const DayExplanation::Step& s : e.steps)
        steps.append(s.punch.time.toString(QStringLiteral("HH:mm ")) + s.text);
    return steps;
}

/// "HH:mm reason" of each punch not merged.
QStringList unmergedOf(const DayExplanation& e)
{
    QStringList punches;
    // The reason compared here is the short key, such as dated_ahead, and not the sentence that
    // text() prints for it.
    for (const DayExplanation::Unmerged& u : e.unmerged)
        punches.append(u.punch.time.toString(QStringLiteral("HH:mm ")) + u.reason);
    return punches;
}

/// "column=value ..." of the derived row, for the columns named (each
/// "column" or "column=value"); "<none>" without one.
QString derivedColumns(const DayExplanation& e, const QString& columns)
{
    // An explanation may have no derived row at all, for instance for an enrollment number nobody
    // holds, so the optional is tested before it is read.
    if (!e.derived)
        return QStringLiteral("<none>");
    QStringList cells;
    // A test row's expected text can be passed as the column list: "masuk=07:40 terlambat=10" asks
    // for masuk and terlambat, and what comes back is compared with the same text.
    for (const QString& cell : columns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString name = cell.section(QLatin1Char('='), 0, 0);
        // Cells come out in the order asked for. A name that matches no column adds no cell, so a
        // misspelt column makes the result shorter than the expected text and the comparison
        // fails. A missing value prints as NULL, while an empty one prints as nothing after the
        // equals sign.
        for (const DayColumn c : DayValues::all()) {
            if (name == QLatin1String(DayValues::name(c)))
                cells.append(name + QLatin1Char('=') + (*e.derived)[c].value_or(QStringLiteral("NULL")));
        }
    }
    return cells.join(QLatin1Char(' '));
}

// Names the differing columns in the order the explanation lists them, so an expected text such as
// "masuk terlambat" checks that order too.
QString differencesOf(const DayExplanation& e)
{
    QStringList columns;
    for (const DayExplanation::Difference& d : e.differences)
        columns.append(QLatin1String(DayValues::name(d.column)));
    return columns.join(QLatin1Char(' '));
}

// Written in the "start-end" form that days() splits at the dash, so it can stand in the schedule
// column as it is.
const QString kOffice = QStringLiteral("07:30-16:00");

} // namespace

// days() runs the merge rules through a table of cases and compares short forms of the
// explanation. The other tests check the full wording and JSON of one edited day, that reading
// changes no stored data, and that bad arguments are refused by their own messages.
class TestDayExplanation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this slot with days() by its name and runs days() once for each row added
    // here, so the two names must change together.
    void days_data();
    void days();
    void textAndJson();
    void readsOnly();
    void refusedBeforeAnythingIsRead_data();
    void refusedBeforeAnythingIsRead();
};

void TestDayExplanation::days_data()
{
    // The weekday counts from 1 for Monday. kDay is Wednesday 2025-03-05, so "off 4" takes the
    // schedule away from Thursday, the day after.
    QTest::addColumn<QString>("schedule"); ///< "start-end" of kEmployee, "start-end off W": none on weekday W
    QTest::addColumn<QString>(
        "rosterStatus");               ///< status of the roster rows of kDay and the day after; "" none
    QTest::addColumn<int>("enrollNo"); ///< whose punches and day
    QTest::addColumn<int>("holders");  ///< active employees holding kEmployee's number
    QTest::addColumn<QStringList>("first");
    // The edit goes to kDay's row whichever day is explained, and it needs that row to exist by
    // the end of the first pull.
    QTest::addColumn<QString>("edit"); ///< HR's change of kDay's row after the first pull; "" none
    // Punches of a second pull, made after the edit. An empty list means there is no second pull.
    QTest::addColumn<QStringList>("late");
    // Chooses the day that is read, so one set of punches can be explained from both sides, as the
    // two night-shift cases do.
    QTest::addColumn<int>("explained"); ///< days after kDay
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("derived"); ///< columns of the row the punches give
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("differences");
    QTest::addColumn<QStringList>("unmerged");

    // The wording is compared in full, so a change to the merge's rule texts has to be made here
    // as well.
    const QString check = QStringLiteral("first punch of the day: check-in");
    const QString out =
        QStringLiteral("after the check-in: check-out; from 15:00: overtime counted from the punch");
    // The check-out at 16:05 is past the end of the shift, so pulang_awal is 0. The step names the
    // overtime rule although the row still gets lembur=0.
    QTest::newRow("a plain day") << kOffice << "TK" << kEmployee << 1 << QStringList{"A 0 07:25", "A 0 16:05"}
                                 << "" << QStringList{} << 0 << QStringList{"07:25 " + check, "16:05 " + out}
                                 << "masuk=07:25 keluar=16:05 terlambat=0 pulang_awal=0 lembur=0 status="
                                 << "same"
                                 << "" << QStringList{};
    // Both minute counts are measured against 07:30-16:00: 07:40 is 10 minutes late and 15:30 is
    // 30 minutes early. The two punches come from different terminals and still make one row.
    QTest::newRow("late and early") << kOffice << "TK" << kEmployee << 1
                                    << QStringList{"A 0 07:40", "B 0 15:30"} << "" << QStringList{} << 0
                                    << QStringList{"07:40 " + check, "15:30 " + out}
                                    << "masuk=07:40 keluar=15:30 terlambat=10 pulang_awal=30"
                                    << "same"
                                    << "" << QStringList{};
    // The 06:05 punch carries the next day's date but closes kDay, and being after 06:00 it leaves
    // pulang_awal at 0. The 21:58 punch opens the next day's row, so it is no step of this one.
    QTest::newRow("a night shift closed the next morning")
        << "22:00-06:00"
        << "TK" << kEmployee << 1 << QStringList{"A 0 21:55", "B 1 06:05", "A 1 21:58"} << "" << QStringList{}
        << 0
        << QStringList{"21:55 " + check,
                       "06:05 punch before the previous night's shift ended: closes 2025-03-05"}
        << "masuk=21:55 keluar=06:05 pulang_awal=0 hadir=1"
        << "same"
        << "" << QStringList{};
    // The next day's row: its first punch closed the night before.
    QTest::newRow("the morning after a night shift")
        << "22:00-06:00"
        << "TK" << kEmployee << 1 << QStringList{"A 0 21:55", "B 1 06:05", "A 1 21:58"} << "" << QStringList{}
        << 1
        << QStringList{"06:05 punch before the previous night's shift ended: closes 2025-03-05",
                       "21:58 " + check}
        << "masuk=21:58 keluar=NULL"
        << "same"
        << "" << QStringList{};
    // A day shift left open, and the next day without a schedule: its
    // morning punch closes the day before (the review list's case).
    QTest::newRow("a day shift closed by the next morning")
        << "07:30-16:00 off 4"
        << "" << kEmployee << 1 << QStringList{"A 0 07:50", "B 1 07:35"} << "" << QStringList{} << 0
        << QStringList{"07:50 " + check,
                       "07:35 morning punch while the day before had no check-out: closes 2025-03-05"}
        << "masuk=07:50 keluar=07:35 pulang_awal=0 lokasi_keluar=NULL"
        << "same"
        << "" << QStringList{};
    // The same, with the next day scheduled: its morning punch is its own.
    QTest::newRow("a day shift left open")
        << kOffice << "TK" << kEmployee << 1 << QStringList{"A 0 07:50", "B 1 07:35"} << "" << QStringList{}
        << 0
        << QStringList{"07:50 " + check, "07:35 the next day's check-in: this day stays without a check-out"}
        << "masuk=07:50 keluar=NULL"
        << "same"
        << "" << QStringList{};
    // The 13:30 punch is written twice, as a provisional check-out and into ceklog3. At 16:10 the
    // check-out is replaced while ceklog3 keeps 13:30. The 07:45 check-in gives terlambat=15.
    QTest::newRow("a lunch punch")
        << kOffice << "TK" << kEmployee << 1 << QStringList{"A 0 07:45", "B 0 13:30", "A 0 16:10"} << ""
        << QStringList{} << 0
        << QStringList{"07:45 " + check,
                       "13:30 after the check-in: check-out; lunch band 13–14: check column",
                       "16:10 later than the check-out: replaces it; from 15:00: overtime counted from the "
                       "punch"}
        << "masuk=07:45 keluar=16:10 ceklog3=13:30 terlambat=15"
        << "same"
        << "" << QStringList{};
    // The second 07:45 comes from the other terminal. It changes nothing in the row but still
    // appears as a step, so three steps are expected for two effective punches.
    QTest::newRow("a repeat") << kOffice << "TK" << kEmployee << 1
                              << QStringList{"A 0 07:45", "B 0 07:45", "A 0 16:00"} << "" << QStringList{}
                              << 0 << QStringList{"07:45 " + check, "07:45 ignored: a repeat", "16:00 " + out}
                              << "masuk=07:45 keluar=16:00"
                              << "same"
                              << "" << QStringList{};
    // Pulled later from the second terminal: the merge takes it in time order.
    QTest::newRow("a second terminal's punch earlier than the check-in")
        << kOffice << "TK" << kEmployee << 1 << QStringList{"A 0 07:45", "A 0 16:10"} << ""
        << QStringList{"B 0 07:25"} << 0
        << QStringList{"07:25 " + check, "07:45 ignored: a second punch before 11:00, and no check-out yet",
                       "16:10 " + out}
        << "masuk=07:25 keluar=16:10 terlambat=0"
        << "same"
        << "" << QStringList{};
    // With no later pull, the derived row still holds what the punches give, 07:40 and 10 minutes
    // late. HR's stored row holds 07:25 and 0, which makes exactly the two differences expected.
    QTest::newRow("a hand edit") << kOffice << "TK" << kEmployee << 1 << QStringList{"A 0 07:40", "A 0 16:05"}
                                 << "masuk='07:25', terlambat=0" << QStringList{} << 0
                                 << QStringList{"07:40 " + check, "16:05 " + out}
                                 << "masuk=07:40 terlambat=10"
                                 << "edited_by_hand"
                                 << "masuk terlambat" << QStringList{};
    // Pulled again after the edit: HR's row is the base, the punches merged
    // before are part of it, the new one goes on top.
    QTest::newRow("a hand edit, then an earlier punch from the second terminal")
        << kOffice << "TK" << kEmployee << 1 << QStringList{"A 0 07:40", "A 0 16:05"}
        << "masuk='07:25', terlambat=0" << QStringList{"B 0 07:20"} << 0
        << QStringList{"07:20 earlier than the check-in: replaces it",
                       "07:40 already part of the row as HR edited it: not applied again",
                       "16:05 already part of the row as HR edited it: not applied again"}
        << "masuk=07:20 keluar=16:05 terlambat=0"
        << "same"
        << "" << QStringList{};
    // Against a start of 07:30 the 07:50 punch would be 20 minutes late. The CUTI status keeps
    // both minute counts at 0, while the check-in itself is still entered.
    QTest::newRow("a leave row")
        << kOffice << "CUTI" << kEmployee << 1 << QStringList{"A 0 07:50"} << "" << QStringList{} << 0
        << QStringList{"07:50 first punch of the day: check-in (leave status CUTI: no "
                       "minutes late or early)"}
        << "status=CUTI masuk=07:50 terlambat=0 pulang_awal=0"
        << "same"
        << "" << QStringList{};
    // The one punch belongs to the following day, so kDay has no steps and its row stays as
    // roster() made it, with hadir 0 and no check-in.
    QTest::newRow("a leave row without punches")
        << kOffice << "CUTI" << kEmployee << 1 << QStringList{"A 1 07:31"} << "" << QStringList{} << 0
        << QStringList{} << "status=CUTI masuk=NULL hadir=0"
        << "same"
        << "" << QStringList{};
    // No employee has number 999, so the punch is kept but gives no row. The verdict is still
    // "same", as there is neither a stored nor a derived row to differ.
    QTest::newRow("an unknown number") << kOffice << "TK" << 999 << 1 << QStringList{"A 0 07:45"} << ""
                                       << QStringList{} << 0 << QStringList{} << "<none>"
                                       << "same"
                                       << "" << QStringList{"07:45 no_single_employee"};
    // A row for the number exists from the roster, so one is derived, but it stays without a
    // check-in: with two active holders the punch is not assigned to either of them.
    QTest::newRow("a number two employees hold")
        << kOffice << "TK" << kEmployee << 2 << QStringList{"A 0 07:45"} << "" << QStringList{} << 0
        << QStringList{} << "status=TK masuk=NULL"
        << "same"
        << "" << QStringList{"07:45 no_single_employee"};
    // The pull's day is kDay + 2: a punch of the day after waits for its day.
    QTest::newRow("a punch dated ahead of its pull")
        << kOffice << "" << kEmployee << 1 << QStringList{"A 3 07:35"} << "" << QStringList{} << 3
        << QStringList{} << "<none>"
        << "same"
        << "" << QStringList{"07:35 dated_ahead"};
}

// The order is fixed: employee and roster first, then punches and a pull, then HR's edit, then the
// late punches and a second pull, and the explanation last. An edit made before the first pull
// would be part of the row's base and not a hand edit of a written row.
void TestDayExplanation::days()
{
    // Each QFETCH must repeat the name and the type given to addColumn in days_data(), otherwise
    // the test stops at run time.
    QFETCH(QString, schedule);
    QFETCH(QString, rosterStatus);
    QFETCH(int, enrollNo);
    QFETCH(int, holders);
    QFETCH(QStringList, first);
    QFETCH(QString, edit);
    QFETCH(QStringList, late);
    QFETCH(int, explained);
    QFETCH(QStringList, steps);
    QFETCH(QString, derived);
    QFETCH(QString, verdict);
    QFETCH(QString, differences);
    QFETCH(QStringList, unmerged);
    DerivationWorld w;
    REQUIRE_WORLD(w);
    const QString start = schedule.section(QLatin1Char('-'), 0, 0);
    // Anything after the first blank is cut off before the split at the dash: "07:30-16:00 off 4"
    // becomes "07:30-16:00" and then "16:00".
    const QString end = schedule.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('-'), 1, 1);
    TestEmployee employee =
        TestEmployee::make(QStringLiteral("P-%1").arg(kEmployee), kEmployee, 1, start, end);
    if (schedule.contains(QLatin1String(" off "))) {
        // The third word is the weekday, so "4" becomes index 3. The entries at that index in both
        // arrays are set to null, which leaves the day without a start and an end.
        const std::size_t off = std::size_t(schedule.section(QLatin1Char(' '), 2, 2).toInt() - 1);
        employee.m.at(off) = QVariant();
        employee.k.at(off) = QVariant();
    }
    QVERIFY(w.db.insertEmployee(employee).ok());
    // The second employee gets an id of its own, "P-101b", but the same enrollment number, so the
    // number alone no longer tells whose punch it is.
    if (holders > 1)
        QVERIFY(
            w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-%1b").arg(kEmployee), kEmployee)).ok());
    if (!rosterStatus.isEmpty()) {
        // The next day gets its row too, because whether that day is planned decides if its
        // morning punch closes the day before or opens its own.
        for (int d = 0; d <= 1; ++d)
            roster(w, d, rosterStatus, start, end);
    }
    punch(w, first, enrollNo);
    w.pull();
    // This has to stand between the two pulls: the first has written the row that HR changes, and
    // the second merges on top of HR's values.
    if (!edit.isEmpty())
        w.edit(0, edit);
    if (!late.isEmpty()) {
        punch(w, late, enrollNo);
        w.pull();
    }
    // Checked before the explanation is read, so a pull that raised a message is reported as such
    // and not as a puzzling difference in the steps.
    QCOMPARE(w.ui.boxes, QStringList());

    const Result<DayExplanation> e = DayExplanation::read(w.fungsi, QStringLiteral("1"),
                                                          QString::number(enrollNo), kDay.addDays(explained));
    // The result must hold an explanation before it is dereferenced below; on failure the error's
    // message is printed.
    QVERIFY2(e.ok(), qPrintable(e.error().message));
    QCOMPARE(stepsOf(*e), steps);
    if (derived == QLatin1String("<none>"))
        QVERIFY(!e->derived);
    else
        QCOMPARE(derivedColumns(*e, derived), derived);
    // Read from the JSON because the test table names verdicts by their text keys, such as
    // edited_by_hand, and not by the enum.
    QCOMPARE(e->json().value(QStringLiteral("row")).toObject().value(QStringLiteral("verdict")).toString(),
             verdict);
    QCOMPARE(differencesOf(*e), differences);
    QCOMPARE(unmergedOf(*e), unmerged);
    // The holders column counts employees with kEmployee's number. The case that uses 999 still
    // carries a 1 there, but nobody holds that number, so 0 is expected.
    QCOMPARE(e->holders, enrollNo == kEmployee ? holders : 0);
}

// Follows one edited day through both outputs, so that text and JSON are checked against the same
// explanation, and then reads the day of a punch that was not merged.
void TestDayExplanation::textAndJson()
{
    DerivationWorld w;
    REQUIRE_WORLD(w);
    w.employee(QStringLiteral("07:30"), QStringLiteral("16:00"));
    roster(w, 0, QStringLiteral("TK"), QStringLiteral("07:30"), QStringLiteral("16:00"));
    w.punch(0, {QStringLiteral("0 07:40"), QStringLiteral("0 13:30")});
    // The 16:05 punch belongs to kDay. The other is dated three days later, one day past the day
    // of the pull, so it stays unmerged and is looked up at the end.
    w.punch(1, {QStringLiteral("0 16:05"), QStringLiteral("3 07:00")});
    w.pull();
    w.edit(0, QStringLiteral("masuk='07:25', terlambat=0"));
    // The database assigns the id, so the expected text and JSON are built from the value read
    // back. The query has no condition and relies on kDay's row being the one it finds.
    const qint64 row = w.db.scalar(QStringLiteral("select id from tbRwKehadiran")).toLongLong();
    const QString serial = w.terminals[0].state().settings.serialNumber;

    Result<DayExplanation> e =
        DayExplanation::read(w.fungsi, QStringLiteral("1"), QStringLiteral("101"), kDay);
    QVERIFY2(e.ok(), qPrintable(e.error().message));
    const QStringList lines = e->text().split(QLatin1Char('\n'));
    // The opening lines have fixed places: who, which day and schedule, and the row before any
    // punch. Columns without a value, such as masuk, are left out of the third line.
    QCOMPARE(lines.mid(0, 3),
             (QStringList{
                 "Enrollment number 101: P-101",
                 "Day 2025-03-05, a Wednesday; schedule 07:30 to 16:00",
                 QStringLiteral(
                     "Row %1 before any punch, as the roster, HR or the merge made it: status TK, hadir 0, "
                     "lokasi 0, jadwal_masuk 07:30, jadwal_keluar 16:00, idtbPegawai P-101")
                     .arg(row),
             }));
    QCOMPARE(lines.at(3), QStringLiteral("Kept punches, in the order the merge takes them:"));
    // A punch takes three lines, indented by depth: the punch itself, the rule it met, and the
    // columns it changed.
    QCOMPARE(
        lines.at(4),
        QStringLiteral("  2025-03-05 07:40:00  terminal A (%1)  FP (1)  location Gerbang A").arg(serial));
    QCOMPARE(lines.at(5), QStringLiteral("    first punch of the day: check-in"));
    // "(empty)" is an empty text and "(none)" a missing value, and the two must stay apart. Until
    // a check-out comes, pulang_awal counts from the check-in to the end of the shift: 07:40 to
    // 16:00 is 500 minutes.
    QCOMPARE(lines.at(6),
             QStringLiteral("    status: TK → (empty); hadir: 0 → 1; masuk: (none) → 07:40; terlambat: "
                            "(none) → 10; pulang_awal: (none) → 500; lokasi: 0 → Gerbang A; "
                            "verifikasi: (none) → Jari"));
    // Searched for in the whole list, since the line number depends on how many lines the earlier
    // punches take.
    QVERIFY2(
        lines.contains(QStringLiteral("    after the check-in: check-out; lunch band 13–14: check column")),
        qPrintable(e->text()));
    QVERIFY2(
        lines.contains(QStringLiteral("The row as stored differs from what the punches give: edited by "
                                      "hand after the gateway wrote it. HR's values stand; later punches "
                                      "are applied on top of them.")),
        qPrintable(e->text()));
    QVERIFY(lines.contains(QStringLiteral("  masuk: the punches give 07:40, the row holds 07:25")));
    QVERIFY(lines.contains(QStringLiteral("  terlambat: the punches give 10, the row holds 0")));
    // The day's punch dated after the day of its pull is not on this day.
    QVERIFY(!e->text().contains(QLatin1String("dated after")));

    const QJsonObject json = e->json();
    QCOMPARE(json.value(QStringLiteral("enroll_no")).toString(), QStringLiteral("101"));
    QCOMPARE(json.value(QStringLiteral("day")).toString(), QStringLiteral("2025-03-05"));
    // The whole object is compared, so an added key fails here as well as a changed value.
    QCOMPARE(json.value(QStringLiteral("schedule")).toObject(),
             (QJsonObject{{"start", "07:30"}, {"end", "16:00"}}));
    const QJsonObject jsonRow = json.value(QStringLiteral("row")).toObject();
    QCOMPARE(jsonRow.value(QStringLiteral("id")).toInteger(), row);
    // "base" says the derivation began from a row that was there before any punch, here the
    // roster's. The day without a row below gives "no_row".
    QCOMPARE(jsonRow.value(QStringLiteral("start")).toString(), QStringLiteral("base"));
    QCOMPARE(jsonRow.value(QStringLiteral("verdict")).toString(), QStringLiteral("edited_by_hand"));
    QCOMPARE(jsonRow.value(QStringLiteral("stored")).toObject().value(QStringLiteral("masuk")).toString(),
             QStringLiteral("07:25"));
    QCOMPARE(jsonRow.value(QStringLiteral("derived")).toObject().value(QStringLiteral("masuk")).toString(),
             QStringLiteral("07:40"));
    // The first difference is checked in full. It relies on masuk being listed before terlambat,
    // the order also expected in days().
    QCOMPARE(jsonRow.value(QStringLiteral("differences")).toArray().first().toObject(),
             (QJsonObject{{"column", "masuk"}, {"derived", "07:40"}, {"stored", "07:25"}}));
    const QJsonArray punches = json.value(QStringLiteral("punches")).toArray();
    // Three of the four punches fall on kDay, from both terminals together; the one dated three
    // days later must not be counted.
    QCOMPARE(punches.size(), 3);
    const QJsonObject firstPunch = punches.first().toObject();
    QCOMPARE(firstPunch.value(QStringLiteral("time")).toString(), QStringLiteral("2025-03-05 07:40:00"));
    // JSON gives the serial number and the display name under separate keys, where the text prints
    // them together as "terminal A (serial)".
    QCOMPARE(firstPunch.value(QStringLiteral("terminal")).toString(), serial);
    QCOMPARE(firstPunch.value(QStringLiteral("terminal_name")).toString(), QStringLiteral("A"));
    QCOMPARE(firstPunch.value(QStringLiteral("rule")).toString(), QStringLiteral("check_in"));
    QCOMPARE(firstPunch.value(QStringLiteral("verified_by")).toString(), QStringLiteral("FP"));
    // A column that had no value is given as JSON null in "old", the counterpart of "(none)" in
    // the text.
    QVERIFY(firstPunch.value(QStringLiteral("changes"))
                .toArray()
                .contains(QJsonObject{{"column", "masuk"}, {"old", QJsonValue()}, {"new", "07:40"}}));
    QCOMPARE(punches.at(1).toObject().value(QStringLiteral("rule")).toString(), QStringLiteral("check_out"));

    // The day the punch dated ahead belongs to lists it as not merged.
    e = DayExplanation::read(w.fungsi, QStringLiteral("1"), QStringLiteral("101"), kDay.addDays(3));
    QVERIFY2(e.ok(), qPrintable(e.error().message));
    // endsWith also requires that the unmerged punches close the text, with nothing printed after
    // them.
    QVERIFY2(
        e->text().endsWith(
            QStringLiteral(
                "Punches of the day not merged:\n  2025-03-08 07:00:00  terminal B (%1)  FP (1)  location "
                "Gerbang B: dated after the day of the pull that took it (a terminal clock ahead); a pull on "
                "or after its day merges it")
                .arg(w.terminals[1].state().settings.serialNumber)),
        qPrintable(e->text()));
    QCOMPARE(e->json()
                 .value(QStringLiteral("not_merged"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("reason")),
             QJsonValue(QStringLiteral("dated_ahead")));
    // The punch was not merged, so no row was made for its day.
    QCOMPARE(e->json().value(QStringLiteral("row")).toObject().value(QStringLiteral("start")).toString(),
             QStringLiteral("no_row"));
}

// Goes through three states of the database in turn: no gateway tables at all, punches kept but
// unmerged, and the same punches without a day row. After each read it checks that nothing was
// created or changed.
void TestDayExplanation::readsOnly()
{
    DerivationWorld w;
    REQUIRE_WORLD(w);
    w.employee(QStringLiteral("07:30"), QStringLiteral("16:00"));
    roster(w, 0, QStringLiteral("TK"), QStringLiteral("07:30"), QStringLiteral("16:00"));
    // A lambda, so the tables are counted at the moment of the call, which here comes after the
    // read.
    const auto gatewayTables = [&w] {
        return w.db
            .scalar(QStringLiteral("select count(*) from information_schema.tables where table_schema = "
                                   "database() and table_name like 'ravelin%'"))
            .toInt();
    };

    // A database the gateway never pulled into: the row as it stands, and
    // none of the gateway's tables made.
    Result<DayExplanation> e =
        DayExplanation::read(w.fungsi, QStringLiteral("1"), QStringLiteral("101"), kDay);
    QVERIFY2(e.ok(), qPrintable(e.error().message));
    QCOMPARE(gatewayTables(), 0);
    QVERIFY(!e->ledger);
    // With no kept punches there is nothing to derive from, so the roster's row is taken as found.
    QCOMPARE(e->start, DayExplanation::Start::AsItStands);
    QVERIFY(e->text().contains(QLatin1String("The gateway keeps no punches in this database.")));

    // Punches kept but not merged yet (a pull that ended before its merge):
    // shown as the next pull merges them, and nothing written.
    w.punch(0, {QStringLiteral("0 07:40"), QStringLiteral("0 16:05")});
    // This pull creates the gateway's tables and merges both punches. The statements after it undo
    // the merge and leave the punches in place.
    w.pull();
    QVERIFY(
        w.db.exec(QStringLiteral("update ravelin_punch set state = 'N', row_id = null, role = 'X'")).ok());
    QVERIFY(w.db.exec(QStringLiteral("delete from ravelin_day")).ok());
    // The day row has to go back to the roster's values too. If it kept 07:40 and 16:05, the
    // waiting punches would have no differences to show.
    QVERIFY(w.db.exec(QStringLiteral("update tbRwKehadiran set masuk = null, keluar = null, hadir = 0, "
                                     "status = 'TK', terlambat = null, pulang_awal = null, lembur = null, "
                                     "lokasi = '0', lokasi_keluar = null, verifikasi = null"))
                .ok());
    const QStringList before = w.snapshot();
    // concat_ws skips nulls, so ifnull puts a word in place of an empty row_id; a change of row_id
    // then stays visible in its own position.
    const QVariant punchesBefore =
        w.db.scalar(QStringLiteral("select group_concat(concat_ws(',', state, ifnull(row_id, 'null'), role, "
                                   "hold)) from ravelin_punch"));
    e = DayExplanation::read(w.fungsi, QStringLiteral("1"), QStringLiteral("101"), kDay);
    QVERIFY2(e.ok(), qPrintable(e.error().message));
    QCOMPARE(e->verdict, DayExplanation::Verdict::Waiting);
    // The count is checked before front() is called, which needs at least one step. The cast gives
    // QCOMPARE the same type on both sides.
    QCOMPARE(e->steps.size(), std::size_t(2));
    QVERIFY(e->steps.front().waiting);
    QVERIFY(
        e->text().contains(QLatin1String("first punch of the day: check-in (not merged yet: the next pull "
                                         "merges it)")));
    // The derived row already includes both waiting punches while the stored one is still the
    // roster's. A missing value counts as different from a derived one, so terlambat, null in the
    // row and 10 from the punches, is listed.
    QCOMPARE(differencesOf(*e), QStringLiteral("status hadir masuk keluar terlambat pulang_awal lembur "
                                               "lokasi lokasi_keluar verifikasi"));
    QCOMPARE(w.snapshot(), before);
    QCOMPARE(w.db.scalar(QStringLiteral("select group_concat(concat_ws(',', state, ifnull(row_id, 'null'), "
                                        "role, hold)) from ravelin_punch")),
             punchesBefore);
    // The read must not put back the day records deleted above, even though it works out what the
    // merge would give.
    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from ravelin_day")).toInt(), 0);

    // Without the row: shown as the next pull makes it, and not made.
    QVERIFY(w.db.exec(QStringLiteral("delete from tbRwKehadiran")).ok());
    e = DayExplanation::read(w.fungsi, QStringLiteral("1"), QStringLiteral("101"), kDay);
    QVERIFY2(e.ok(), qPrintable(e.error().message));
    QCOMPARE(e->verdict, DayExplanation::Verdict::RowToMake);
    QCOMPARE(e->start, DayExplanation::Start::NoRow);
    // value(0) gives an empty text when there are no steps, so a missing step fails the comparison
    // and does not index past the end.
    QCOMPARE(stepsOf(*e).value(0),
             QStringLiteral("07:40 the day has no row: made for it; first punch of the day: check-in"));
    QVERIFY(e->steps.front().madeRow);
    // With the roster's row gone, jadwal_masuk=07:30 comes from the employee's own schedule.
    QCOMPARE(derivedColumns(*e, QStringLiteral("masuk keluar jadwal_masuk")),
             QStringLiteral("masuk=07:40 keluar=16:05 jadwal_masuk=07:30"));
    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran")).toInt(), 0);
}

void TestDayExplanation::refusedBeforeAnythingIsRead_data()
{
    QTest::addColumn<QString>("workUnits");
    QTest::addColumn<QString>("enrollNo");
    QTest::addColumn<QString>("message");
    // The message quotes the refused text unchanged, so the inner quotation marks belong to the
    // expected wording.
    QTest::newRow("work units that would change a statement")
        << "1) or (1=1"
        << "101"
        << "The work-unit list \"1) or (1=1\" is not valid (numbers or quoted texts, separated by commas)";
    QTest::newRow("a number that is none") << "1"
                                           << "101 or 1=1"
                                           << "The enrollment number \"101 or 1=1\" is not a whole number";
    // A minus sign is refused although "-5" would convert to an integer, so a plain integer
    // conversion would not be a sufficient check.
    QTest::newRow("a negative number") << "1"
                                       << "-5"
                                       << "The enrollment number \"-5\" is not a whole number";
}

void TestDayExplanation::refusedBeforeAnythingIsRead()
{
    QFETCH(QString, workUnits);
    QFETCH(QString, enrollNo);
    QFETCH(QString, message);
    // Declared before the connection that takes it, so it is destroyed after it.
    UiRecorder ui;
    Fungsi closed(ui); // nothing may be sent: a closed connection would say so
    const Result<DayExplanation> e = DayExplanation::read(closed, workUnits, enrollNo, kDay);
    QVERIFY(!e.ok());
    // The exact wording shows which check refused the call: an error from the closed connection
    // would also make the result fail, but with another message.
    QCOMPARE(e.error().message, message);
}

// Runs the tests under a QCoreApplication, without a GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDayExplanation)
#include "tst_dayexplanation.moc"
