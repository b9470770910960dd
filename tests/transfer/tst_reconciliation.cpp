// Proving the gateway's work: the reconciliation of a terminal's log with the
// attendance table, the terminal's clock, and a purge that loses nothing.
#include "AttendanceTransfer.h"
#include "Clock.h"
#include "Fungsi.h"
#include "GeneratedLog.h"
#include "LogPurge.h"
#include "PullStatus.h"
#include "Reconciliation.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TerminalWork.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TransferHostRecorder.h"
#include "UiRecorder.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace GeneratedLog;
using Kind = Reconciliation::Kind;

namespace {

// Together with the third argument passed to generate(), these sizes fix the log. The tests call
// generate() again with the same three values to learn what is on the terminal, so all the calls
// must change together.
constexpr int kEmployees = 30;
constexpr int kDays = 14;
// The last day is included in the range, hence one less than the number of days.
const QDate kLastDay = kFirstDay.addDays(kDays - 1);

/// A database, the simulated terminal behind a connected control, and one
/// transfer with the real merge; the pull runs the morning after the log's
/// last day.
struct AuditWorld
{
    AuditWorld()
    {
        // Each step runs only if the one before succeeded. Nothing can be asserted in a
        // constructor, so the result is kept in ready for REQUIRE_WORLD to check.
        ready = db.isReady() && fungsi.DbOpen(db.connectionString()) && terminal.start();
        ready = ready && openLink(control, terminal);
        host.place = QStringLiteral("Kantor");
        host.name = QStringLiteral("T1");
    }

    /// The generated log's employees and rosters, and the log on the terminal
    /// with `extra` records after it.
    void generated(const QList<Emulator::GLogRecord>& extra = {})
    {
        // Employees go in before their rosters, and there is a roster for every day the log
        // covers.
        seedEmployees(db, kEmployees);
        for (int d = 0; d < kDays; ++d)
            seedRoster(db, kEmployees, kFirstDay.addDays(d));
        QList<Emulator::GLogRecord> records;
        for (const Punch& p : generate(kEmployees, kDays, 7))
            records.append(record(p));
        records.append(extra);
        // Replaces the terminal's whole log, so calling this again does not pile up records.
        terminal.edit([&records](Emulator::TerminalState& s) { s.glog = records; });
    }

    // Takes the same two steps for every test: read the terminal's punches for the range, then
    // compare them with the database. Both ends of the range default to the generated log's own
    // days.
    Result<Reconciliation::Report> reconcile(QDate from = kFirstDay, QDate to = kLastDay)
    {
        std::vector<Reconciliation::Punch> punches;
        bool read = false;
        // The callback returns an empty text when the log was read, and no value when the read
        // failed, which leaves the wording of the failure to runCommand. The separate flag keeps
        // the two apart afterwards.
        const QString result = runCommand(control, 1, Bracket::Around, [&]() -> std::optional<QString> {
            read = Reconciliation::readLog(control, 1, from, to, punches);
            return read ? std::optional<QString>(QString()) : std::nullopt;
        });
        if (!read)
            return Error{1, result};
        // Runs after the terminal command has ended, so the terminal is not held during the
        // database work.
        return Reconciliation::compare(fungsi, host.units, from, to, punches);
    }

    // Looks straight into the simulated terminal and not through the control, so the count does
    // not depend on the code being tested.
    qint32 logSize() { return qint32(terminal.state().glog.size()); }

    TestDatabase db;
    UiRecorder ui;
    Fungsi fungsi{ui};
    TestTerminal terminal;
    TermCtl control;
    // Nine o'clock on the day after the last one, so the entire log lies in the past when it is
    // pulled.
    ManualClock clock{QDateTime(kLastDay.addDays(1), QTime(9, 0))};
    TransferHostRecorder host;
    // Built from the members above it, which therefore have to be declared first and are destroyed
    // after it.
    AttendanceTransfer transfer{clock, fungsi, control, host};
    bool ready = false;
};

// Has to be a macro: QVERIFY2 returns from the function it stands in, and from a helper the test
// would simply carry on. The database is checked first, so that its absence is not reported with
// the terminal's error text.
#define REQUIRE_WORLD(w)                                                                                     \
    do {                                                                                                     \
        RAVELIN_REQUIRE_DATABASE((w).db);                                                                    \
        QVERIFY2((w).ready, qPrintable((w).terminal.errorString()));                                         \
    } while (false)

/// "kind enroll day" of each finding but the reviews, for comparing lists.
QStringList keys(const Reconciliation::Report& report)
{
    // A finding that belongs to no single day has an invalid date, which prints as nothing, so its
    // key ends in a blank.
    QStringList out;
    for (const Reconciliation::Finding& f : report.findings) {
        if (f.kind != Kind::Review)
            out.append(Reconciliation::key(f.kind) + QLatin1Char(' ') + f.enrollNo + QLatin1Char(' ') +
                       f.day.toString(Qt::ISODate));
    }
    return out;
}

/// A day on which employee 0 (office hours) punched in the generated log.
QDate workedDay(int employee)
{
    // Picks the first Wednesday on which the employee punched, and gives an invalid date if there
    // is none. It relies on generate() returning the same punches as the ones put on the terminal.
    for (const Punch& p : generate(kEmployees, kDays, 7)) {
        if (p.enrollNo == enrollNoOf(employee) && p.day.dayOfWeek() == 3)
            return p.day;
    }
    return {};
}

} // namespace

class TestReconciliation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanMonthHasNoFindings();
    void eachPlantedFaultInItsList();
    void readsNothingAway();
    void clockDrift_data();
    void clockDrift();
    void purge_data();
    void purge();
};

// Pulls a log without planted faults and expects no findings except those for review. The review
// list is then worked out a second time from the generated punches and the table's rows,
// independently of Reconciliation, and the two must agree exactly.
void TestReconciliation::cleanMonthHasNoFindings()
{
    AuditWorld w;
    REQUIRE_WORLD(w);
    w.generated();
    w.transfer.PullAttendanceLog(PullMode::All);
    QCOMPARE(w.transfer.lastTally().failed, 0);
    QCOMPARE(w.transfer.lastTally().unplaced, 0);

    const Result<Reconciliation::Report> report = w.reconcile();
    QVERIFY2(report.ok(), qPrintable(report.error().message));
    QVERIFY2(report->clean(), qPrintable(Reconciliation::text(*report)));
    // More than 420 punches, that is more than one per employee and day, so a clean report cannot
    // come from a log that was barely read.
    QVERIFY(report->punches > kEmployees * kDays);
    // Listed for review: the rows whose check-out, written without its
    // location, is one of the next day's punches and none of the day's own,
    // but night shifts closed at or before their scheduled end.
    QSet<QString> punched;
    // Keys are built as number, day and HH:mm. Seconds are left out because the table's check-out
    // is compared at minute precision.
    for (const Punch& p : generate(kEmployees, kDays, 7))
        punched.insert(
            QStringLiteral("%1 %2 %3").arg(p.enrollNo).arg(p.day.toString(Qt::ISODate), clock(p.minute)));
    const Result<RecordSet> rows =
        w.db.select(QStringLiteral("select id_contact, tgl, keluar, jadwal_masuk, jadwal_keluar from "
                                   "tbRwKehadiran where keluar <> '' "
                                   "and lokasi_keluar is null and tgl between '%1' and '%2'")
                        .arg(kFirstDay.toString(Qt::ISODate), kLastDay.toString(Qt::ISODate)));
    QVERIFY(rows.ok());
    // Example with a shift from 22:00 to 06:00: the end sorts before the start, so it is a night.
    // A check-out at 05:58 goes into withinTheNight and is not expected for review, while one at
    // 06:10 goes into nextMorning and is. Rows without a schedule never count as nights.
    QSet<QString> nextMorning;
    QSet<QString> withinTheNight;
    for (int i = 0; i < rows->RecordCount(); ++i) {
        const QString who = rows->value(i, QStringLiteral("id_contact")).toString();
        const QDate day = rows->value(i, QStringLiteral("tgl")).toDate();
        const QString out = rows->value(i, QStringLiteral("keluar")).toString();
        const QString start = rows->value(i, QStringLiteral("jadwal_masuk")).toString();
        const QString end = rows->value(i, QStringLiteral("jadwal_keluar")).toString();
        // A check-out time that was punched on both days is taken as the day's own, so only rows
        // that the following day alone can explain go further.
        if (!punched.contains(
                QStringLiteral("%1 %2 %3").arg(who, day.addDays(1).toString(Qt::ISODate), out)) ||
            punched.contains(QStringLiteral("%1 %2 %3").arg(who, day.toString(Qt::ISODate), out)))
            continue;
        // "HH:mm" texts compare as times.
        const bool night = !start.isEmpty() && !end.isEmpty() && end < start;
        (night && out <= end ? withinTheNight : nextMorning)
            .insert(who + QLatin1Char(' ') + day.toString(Qt::ISODate));
    }
    QSet<QString> reviewed;
    for (const Reconciliation::Finding& f : report->of(Kind::Review))
        reviewed.insert(f.enrollNo + QLatin1Char(' ') + f.day.toString(Qt::ISODate));
    // Both groups must occur in the generated log. Two empty sets would compare as equal and prove
    // nothing, and without the second the exception for nights would go untested.
    QVERIFY(!nextMorning.isEmpty());
    QVERIFY(!withinTheNight.isEmpty());
    QCOMPARE(reviewed, nextMorning);
}

// Plants four different faults before one pull and expects each in its own list and nowhere else.
// The exact comparison of the keys also catches extra findings caused by one fault spilling into
// another list.
void TestReconciliation::eachPlantedFaultInItsList()
{
    AuditWorld w;
    REQUIRE_WORLD(w);
    const QDate day = workedDay(0);
    // Without a valid day the planted records and SQL statements below would carry an empty date.
    QVERIFY(day.isValid());
    const QString refused = QString::number(enrollNoOf(0));
    const QString shared = QString::number(enrollNoOf(1));
    // Nobody's number, twice on one day.
    w.generated({record(9001, day, hm(7, 3)), record(9001, day, hm(16, 40))});
    // Number of employee 1 is held in unit 2 as well.
    w.host.units = QStringLiteral("1,2");
    // The second holder belongs to unit 2, so the host's units have to include it for the number
    // to be seen twice.
    QVERIFY(w.db.exec(QStringLiteral("insert into tbPegawai (idtbPegawai, nama, idelektronik, skpd, "
                                     "kedudukanHukum) values ('DUP', 'Kembar', %1, 2, 'Aktif')")
                          .arg(shared)));
    // A present row entered by hand for someone the terminal never saw.
    QVERIFY(w.db.exec(QStringLiteral("insert into tbPegawai (idtbPegawai, nama, idelektronik, skpd, "
                                     "kedudukanHukum) values ('HAND', 'Tangan', 8001, 1, 'Aktif')")));
    QVERIFY(
        w.db.exec(QStringLiteral("insert into tbRwKehadiran (id_contact, tgl, skpd, status, hadir, masuk, "
                                 "keluar, lokasi, lokasi_keluar) values ('8001', '%1', 1, '', 1, '08:00', "
                                 "'16:00', 'Dinas luar', 'Dinas luar')")
                      .arg(day.toString(Qt::ISODate))));
    // The server refuses every check-in of employee 0 on that day.
    QVERIFY(
        w.db.exec(QStringLiteral("create trigger refuse_checkin before update on tbRwKehadiran for each row "
                                 "if NEW.id_contact = '%1' and NEW.tgl = '%2' and NEW.masuk is not null then "
                                 "signal sqlstate '45000' set message_text = 'refused for the test'; end if")
                      .arg(refused, day.toString(Qt::ISODate))));

    w.transfer.PullAttendanceLog(PullMode::All);
    // The refused check-ins count as failed; the pull still goes on to the other punches.
    QVERIFY(w.transfer.lastTally().failed > 0);
    // Two unplaced punches come from number 9001. The rest are those of employee 1, whose number
    // now has two holders, so the pull cannot tell whose they are.
    QVERIFY(w.transfer.lastTally().unplaced > 2);

    const Result<Reconciliation::Report> report = w.reconcile();
    QVERIFY2(report.ok(), qPrintable(report.error().message));
    const QString d = day.toString(Qt::ISODate);
    // The order is fixed by kind, not by number or day. The shared number is reported once for the
    // whole range, so its key has no day.
    QCOMPARE(keys(*report), (QStringList{QStringLiteral("unknown 9001 ") + d,
                                         QStringLiteral("shared ") + shared + QLatin1Char(' '),
                                         QStringLiteral("unmerged ") + refused + QLatin1Char(' ') + d,
                                         QStringLiteral("unmatched 8001 ") + d}));
    const Reconciliation::Finding unknown = report->of(Kind::Unknown).front();
    QCOMPARE(unknown.punches, 2);
    // The punches were planted by hour and minute only; the seven seconds come from record().
    QCOMPARE(unknown.first, QTime(7, 3, 7));
    QCOMPARE(unknown.last, QTime(16, 40, 7));
    const Reconciliation::Finding twice = report->of(Kind::Shared).front();
    // A shared number's finding names its holders, so the one from unit 2 must appear in the text.
    QVERIFY2(twice.employee.contains(QLatin1String("Kembar (DUP)")), qPrintable(twice.employee));
    QVERIFY(twice.punches > 0);
    QVERIFY(!report->clean());

    // The same lists for a spreadsheet and for a script.
    const QStringList csv = Reconciliation::csv(*report).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Lines end in CR and LF. Empty parts are skipped because the last line is terminated as well.
    QCOMPARE(csv.first(),
             QStringLiteral("list,enroll_no,employee,day,punches,first,last,status,check_in,check_out"));
    // Every row keeps all ten columns. An unknown number has punches but no employee or table row,
    // so its last three fields are empty; the row entered by hand is the reverse, with check-in
    // and check-out but no punches.
    QVERIFY(csv.contains(QStringLiteral("unknown,9001,,%1,2,07:03:07,16:40:07,,,").arg(d)));
    QVERIFY(csv.contains(QStringLiteral("unmatched,8001,Tangan (HAND),%1,,,,,08:00,16:00").arg(d)));
    const QJsonObject json = Reconciliation::json(*report);
    QCOMPARE(json.value(QStringLiteral("clean")).toBool(), false);
    QCOMPARE(json.value(QStringLiteral("lists")).toObject().value(QStringLiteral("unknown")).toArray().size(),
             1);
}

// Reconciles without a pull before it, to show that the comparison only reads. The log's size is
// taken first and the table is searched for check-ins afterwards.
void TestReconciliation::readsNothingAway()
{
    AuditWorld w;
    REQUIRE_WORLD(w);
    w.generated();
    const qint32 before = w.logSize();
    const Result<Reconciliation::Report> report = w.reconcile();
    QVERIFY(report.ok());
    // Nothing pulled yet: the gateway keeps none of the terminal's punches,
    // and the reading left the terminal's log and the table as they were.
    QVERIFY(!report->of(Kind::NotKept).empty());
    // Punches the gateway never kept are listed as such and not as unmerged, so one cause does not
    // fill two lists.
    QVERIFY(report->of(Kind::Unmerged).empty());
    QCOMPARE(w.logSize(), before);
    QCOMPARE(
        w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran where masuk is not null")).toInt(), 0);
    // A range that ends before it starts finds nothing to compare.
    const Result<Reconciliation::Report> none = w.reconcile(kLastDay.addDays(30), kLastDay.addDays(31));
    // The two days asked for lie a month after the log's last one. Having no punches there is a
    // valid answer, not an error.
    QVERIFY(none.ok());
    QCOMPARE(none->punches, 0);
}

// Offsets are seconds, positive when the terminal is ahead. The limit is two minutes, so 90 passes
// and 300 gives a warning of 5 minutes in either direction.
void TestReconciliation::clockDrift_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::newRow("within the limit") << qint64(90) << QString();
    QTest::newRow("five minutes ahead")
        << qint64(300) << QStringLiteral("Jam mesin lebih cepat 5 menit dari jam komputer (batas 2 menit)");
    QTest::newRow("five minutes behind")
        << qint64(-300) << QStringLiteral("Jam mesin lebih lambat 5 menit dari jam komputer (batas 2 menit)");
    // A large difference is told in days: 31536000 seconds become 365.
    QTest::newRow("a year ahead") << qint64(365) * 86400
                                  << QStringLiteral(
                                         "Jam mesin lebih cepat 365 hari dari jam komputer (batas 2 menit)");
}

// Follows one offset through the three places where it has to appear: the source's outcome, the
// last line of the message shown to the user, and the status file.
void TestReconciliation::clockDrift()
{
    QFETCH(qint64, offset);
    QFETCH(QString, warning);
    AuditWorld w;
    REQUIRE_WORLD(w);
    QTemporaryDir state;
    const QString statusPath = state.filePath(QStringLiteral("status.json"));
    // Must be set before the pull, since the pull is what writes the file.
    w.transfer.setStatusFile(statusPath);
    w.terminal.edit([offset](Emulator::TerminalState& s) { s.settings.clockOffsetSecs = offset; });

    w.transfer.PullAttendanceLog(PullMode::Today);

    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::Completed);
    const std::optional<qint64> drift = w.transfer.lastSourceOutcomes().front().clockDrift;
    QVERIFY(drift);
    // Two seconds are allowed for the time that passes between setting the offset and measuring
    // it.
    QVERIFY2(std::llabs(*drift - offset) <= 2, qPrintable(QString::number(*drift)));
    // The pull's day is not the clock the terminal is compared with.
    const QStringList lines = w.host.lastMessage().split(QStringLiteral("\r\n"));
    // No log was generated in this test, so the pull completes with nothing drawn and the message
    // stands for the clock alone.
    QCOMPARE(lines.first(), QStringLiteral("Proses Transfer SELESAI (0 data ditarik)"));
    // The warning is added as a line after the result. With a single line there is none, which
    // matches the row's empty text.
    QCOMPARE(lines.size() > 1 ? lines.last() : QString(), warning);
    const Result<PullStatus> status = PullStatus::load(statusPath);
    QVERIFY(status.ok());
    QCOMPARE(status->clocks.size(), std::size_t(1));
    QCOMPARE(status->clocks.front().terminal, QStringLiteral("T1"));
    // The clock is recorded in the status either way; only one beyond the limit counts as off.
    QCOMPARE(status->clockOff(), !warning.isEmpty());
}

// Emptying is refused unless every punch is accounted for. A punch the pull could not store stops
// it at the pull, while a late punch or an unknown number stops it after the pull. Only the
// unknown number can be accepted by the caller.
void TestReconciliation::purge_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("acceptUnknown");
    QTest::addColumn<int>("outcome");
    QTest::newRow("every punch safe") << QString() << false << int(LogPurge::Outcome::Emptied);
    QTest::newRow("a refused statement")
        << QStringLiteral("refused") << false << int(LogPurge::Outcome::PullFailed);
    QTest::newRow("a punch between the check and the empty")
        << QStringLiteral("late punch") << false << int(LogPurge::Outcome::Refused);
    QTest::newRow("an unknown number")
        << QStringLiteral("unknown") << false << int(LogPurge::Outcome::Refused);
    QTest::newRow("an unknown number, accepted")
        << QStringLiteral("unknown") << true << int(LogPurge::Outcome::Emptied);
}

void TestReconciliation::purge()
{
    QFETCH(QString, fault);
    QFETCH(bool, acceptUnknown);
    QFETCH(int, outcome);
    AuditWorld w;
    REQUIRE_WORLD(w);
    const QDate day = workedDay(0);
    w.generated(fault == QLatin1String("unknown") ? QList{record(9001, day, hm(7, 3))}
                                                  : QList<Emulator::GLogRecord>{});
    if (fault == QLatin1String("refused")) {
        QVERIFY(
            w.db.exec(QStringLiteral("create trigger refuse_checkin before update on tbRwKehadiran for each "
                                     "row if NEW.id_contact = '%1' and NEW.tgl = '%2' and NEW.masuk is not "
                                     "null then signal sqlstate '45000' set message_text = 'refused for the "
                                     "test'; end if")
                          .arg(enrollNoOf(0))
                          .arg(day.toString(Qt::ISODate))));
    }
    // Taken after generated(), so it includes the unknown record when there is one.
    const qint32 before = w.logSize();
    LogPurge purge(w.transfer, w.fungsi, w.host.units);
    if (fault == QLatin1String("late punch"))
        purge.setBeforeFinalCount([&w, day] {
            // Adds a punch after the purge has checked the log. Emptying the terminal now would
            // lose it, which is what the final count has to notice. A failing QVERIFY leaves only
            // this callback, but the test is still marked as failed.
            QVERIFY(w.terminal.edit(
                [day](Emulator::TerminalState& s) { s.glog.append(record(enrollNoOf(3), day, hm(18, 1))); }));
        });

    const LogPurge::Report report =
        purge.run(LogPurge::Terminal{QStringLiteral("T1"), &w.control, 1}, acceptUnknown);

    const QString lines = report.lines.join(QLatin1Char('\n'));
    QCOMPARE(int(report.outcome), outcome);
    if (report.outcome != LogPurge::Outcome::Emptied) {
        QVERIFY2(report.lines.last().startsWith(QLatin1String("not emptied: ")), qPrintable(lines));
        // A refusal leaves the terminal's log whole, including the late punch, which makes one
        // record more than before.
        QCOMPARE(w.logSize(), before + (fault == QLatin1String("late punch") ? 1 : 0));
        return;
    }
    QCOMPARE(w.logSize(), 0);
    // The number reported must be the count from before the pull, so nothing was dropped without
    // being counted.
    QVERIFY2(report.lines.last().startsWith(QStringLiteral("emptied: %1 records").arg(before)),
             qPrintable(lines));
    // Every punch it emptied is kept as merged (the unknown one as without
    // an employee), and every day with punches has its check-in.
    QCOMPARE(
        w.db.scalar(QStringLiteral("select count(*) from ravelin_punch p join ravelin_terminal t on "
                                   "t.terminal = p.terminal where t.name = 'T1' and p.state in ('M','U')"))
            .toInt(),
        before);
    // The accepted number 9001 is kept under its own state, one punch, and so remains
    // distinguishable from the merged ones.
    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from ravelin_punch where state = 'U'")).toInt(),
             acceptUnknown ? 1 : 0);

    // The emptied month still reconciles: the rows against the punches kept.
    const Result<Reconciliation::Report> after = w.reconcile();
    QVERIFY2(after.ok(), qPrintable(after.error().message));
    // The terminal is empty by now, so these punches can come only from what the gateway kept.
    QVERIFY(after->punches > 0);
    QCOMPARE(after->of(Kind::Unmerged).size(), std::size_t(0));
    QCOMPARE(after->of(Kind::Unmatched).size(), std::size_t(0));
    QCOMPARE(after->of(Kind::NotKept).size(), std::size_t(0));
    // Accepting the unknown number allows the emptying but does not settle it: it stays in the
    // report until somebody has that number.
    QCOMPARE(after->clean(), !acceptUnknown);
}

// Needs no GUI application, as message boxes go to UiRecorder and the terminal is simulated.
QTEST_GUILESS_MAIN(TestReconciliation)
#include "tst_reconciliation.moc"
