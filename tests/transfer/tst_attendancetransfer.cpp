/*
 * Runs AttendanceTransfer against a simulated terminal and a test database, and checks which
 * punches are merged, how they are counted and what the user is told. A test fills the terminal's
 * log, hires employees where it needs them, sets the clock and calls PullAttendanceLog. It then
 * reads the outcome from the host recorder, the merge observer, the tally and the attendance
 * table. PullWorld holds all of this for one test or one data row, and REQUIRE_WORLD has to come
 * right after its construction, since the constructor reports failure only through flags.
 */
#include "AttendanceTransfer.h"
#include "Clock.h"
#include "DayDeriver.h"
#include "Fungsi.h"
#include "PullRules.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TransferHostRecorder.h"
#include "UiRecorder.h"

#include <QTemporaryDir>
#include <QTest>

#include <set>

namespace {

// SQL texts below spell this date out as '2025-01-03' and the next day as '2025-01-04', and the
// schedule repair writes the Friday column m5. Moving the date means changing those too.
const QDate kToday(2025, 1, 3); // a Friday, in the first five days of the year
// Compared with the first half of each recorded terminal request, to tell whether the log itself
// was asked for.
constexpr quint16 kReadAllGLogData = 17;

// The record takes its time as minutes since midnight, so the default 7:25 becomes 7 * 60 + 25 =
// 445.
Emulator::GLogRecord punch(qint32 enrollNo, const QDate& date, int hour = 7, int minute = 25,
                           qint32 verifyMode = 65537)
{
    return glogRecord(enrollNo, date, hour * 60 + minute, verifyMode, 42);
}

/// `count` punches of days before the month, none of which a pull of today or
/// of this month merges.
QList<Emulator::GLogRecord> oldPunches(qsizetype count)
{
    // Numbers cycle through 1000 to 1499, days through 1 to 28 November 2024 and minutes through 0
    // to 59. Index 30, for example, gives number 1030 on 3 November at 7:30. The modulo by 28
    // keeps the day valid however large the count, but it also means that the log is not in time
    // order.
    QList<Emulator::GLogRecord> log;
    log.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        log.append(punch(1000 + qint32(i % 500), QDate(2024, 11, 1 + int(i % 28)), 7, int(i % 60)));
    return log;
}

/// A database, the simulated terminal behind a connected control, and one
/// transfer whose kept records are recorded.
struct PullWorld
{
    // A QVERIFY in a constructor would leave only the constructor and let the test run on, so
    // failures end up in dbOpen and linked for REQUIRE_WORLD to check. If the terminal does not
    // start, linked stays false and no observer is set.
    PullWorld() : clock(QDateTime(kToday, QTime(9, 15)))
    {
        // DbOpen is not tried when the database is not ready.
        dbOpen = db.isReady() && fungsi.DbOpen(db.connectionString());
        if (!terminal.start())
            return;
        linked = openLink(termCtl, terminal);
        // The lambda keeps this object's address, so a PullWorld must stay where it was built and
        // not be copied or moved.
        transfer.setRecordObserver([this](const MergeCall& call) { merges.append(call); });
    }

    // Replaces the whole log. The requests recorded so far, such as those of the connection, are
    // dropped so that requests() afterwards shows what the pull itself sent.
    void setLog(const QList<Emulator::GLogRecord>& log)
    {
        terminal.edit([&log](Emulator::TerminalState& s) { s.glog = log; });
        terminal.clearRequests();
    }

    /// The log, each of its numbers held by one active employee of unit 1.
    void setStaffedLog(const QList<Emulator::GLogRecord>& log)
    {
        setLog(log);
        // A set, because one number may have several punches in the log and needs just one
        // employee.
        std::set<qint32> numbers;
        for (const Emulator::GLogRecord& r : log)
            numbers.insert(r.enrollNo);
        hire(numbers, 1);
    }

    /// Active employees of `unit` for these numbers, besides any there are.
    void hire(const std::set<qint32>& numbers, int unit)
    {
        // The key joins number and unit, so hiring number 3 into units 1 and 2 gives the two rows
        // P3-1 and P3-2. Hiring the same pair again is harmless, because insert ignore passes over
        // a row whose key exists. That lets a test staff a second log with the same people.
        QStringList rows;
        for (const qint32 n : numbers)
            rows.append(QStringLiteral("('P%1-%2', %1, %2, 'Aktif')").arg(n).arg(unit));
        // An empty set would leave "values" with nothing after it, which is not valid SQL. A
        // QVERIFY that fails here returns from this helper alone: the test is marked failed but
        // its next lines still run.
        if (!rows.isEmpty())
            QVERIFY(db.exec(QStringLiteral("insert ignore into tbPegawai (idtbPegawai, idelektronik, skpd, "
                                           "kedudukanHukum) values ") +
                            rows.join(QLatin1Char(',')))
                        .ok());
    }

    /// Gives these numbers' employees a schedule whose start the server
    /// would not read as hours and minutes, on every day and in today's row.
    void unreadableSchedule(const QStringList& numbers)
    {
        // The hour has one digit, 7:30 where the merge wants HH:mm. The numbers go into the
        // statement as they are, so they must be plain digits. Employees have to be hired first,
        // since an update finds no rows otherwise.
        const QString list = numbers.join(QLatin1Char(','));
        QVERIFY(db.exec(QStringLiteral(
                            "update tbPegawai set m1='7:30',k1='16:00',m2='7:30',k2='16:00',m3='7:30',"
                            "k3='16:00',m4='7:30',k4='16:00',m5='7:30',k5='16:00',m6='7:30',k6='16:00',"
                            "m7='7:30',k7='16:00' where idelektronik in (") +
                        list + QLatin1Char(')'))
                    .ok());
        // Changes attendance rows that already exist, whatever their day. Before a test's first
        // pull there are none, and the unreadable times then arrive through the roster's copy from
        // tbPegawai.
        QVERIFY(db.exec(QStringLiteral(
                            "update tbRwKehadiran set jadwal_masuk='7:30', jadwal_keluar='16:00' where "
                            "id_contact in (") +
                        list + QLatin1Char(')'))
                    .ok());
    }

    /// The status texts written after "Getting...".
    QStringList messagesAfterGetting() const
    {
        // Empty both when the text was never written and when nothing followed it. A test that
        // must tell these apart looks at host.messages itself.
        const qsizetype at = host.messages.indexOf(PullRules::kGetting);
        return at < 0 ? QStringList() : host.messages.mid(at + 1);
    }

    // Members are built in this order and destroyed in reverse. Those that take others in their
    // initializers, fungsi and above all transfer, must stay below what they are given: transfer
    // needs clock, fungsi, termCtl and host to exist before it and to outlive it.
    TestDatabase db;
    UiRecorder ui;
    Fungsi fungsi{ui};
    TestTerminal terminal;
    TermCtl termCtl;
    ManualClock clock;
    TransferHostRecorder host;
    AttendanceTransfer transfer{clock, fungsi, termCtl, host};
    QList<MergeCall> merges;
    bool dbOpen = false;
    bool linked = false;
};

} // namespace

// A macro and not a function, because QVERIFY2 returns from the function it stands in and here
// that has to be the test. The database is checked first, since dbOpen is false as well when there
// is no database to open.
#define REQUIRE_WORLD(w)                                                                                     \
    do {                                                                                                     \
        RAVELIN_REQUIRE_DATABASE((w).db);                                                                    \
        QVERIFY2((w).dbOpen, "the transfer's database connection did not open");                             \
        QVERIFY2((w).linked, qPrintable((w).terminal.errorString()));                                        \
    } while (false)

// Qt Test runs these slots in the order declared, and runs a test once for each row of the _data
// function that bears its name. Each run builds a fresh PullWorld, so no test relies on what an
// earlier one left.
class TestAttendanceTransfer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recordCountsAndProgress_data();
    void recordCountsAndProgress();
    void longLogTakesItsNewestRecords();
    void modeDecidesWhatIsMerged_data();
    void modeDecidesWhatIsMerged();
    void noDevice();
    void failingRead_data();
    void failingRead();
    void notConnectedPreparesRosterOnly();
    void refusedWorkUnitListSendsNothing_data();
    void refusedWorkUnitListSendsNothing();
    void failedRecordsAreCountedAndTakenAgain();
    void numbersWithoutOneEmployeeAreCounted();
    void noSecondPullWhileOneRuns();
    void stopRequestEndsAfterTheCurrentRecord();
    void recordsReachTheAttendanceMerge();
    void lateEveningPunchMergedByTheNextDaysFirstPull();
    void todayPullTakesYesterdayPastTheLastCompletePull_data();
    void todayPullTakesYesterdayPastTheLastCompletePull();
    void connectionKilledMidPullEndsIt();
    void refusedStatementsCounted();
};

void TestAttendanceTransfer::recordCountsAndProgress_data()
{
    // Progress is written after each 25th record. The rows stand on both sides of the first such
    // step, and 1001 gives 40 progress texts with one record left over.
    QTest::addColumn<int>("records");
    QTest::newRow("empty log") << 0;
    QTest::newRow("24: no progress") << 24;
    QTest::newRow("25: one progress") << 25;
    QTest::newRow("26") << 26;
    QTest::newRow("1001") << 1001;
}

void TestAttendanceTransfer::recordCountsAndProgress()
{
    QFETCH(int, records);
    PullWorld w;
    REQUIRE_WORLD(w);
    QList<Emulator::GLogRecord> log = oldPunches(records);
    for (int i = 0; i < records; ++i)
        log[i].enrollNo = 5000 + i; // the progress text names the 25th, 50th, ... record
    w.setLog(log);

    w.transfer.PullAttendanceLog(PullMode::Today);

    QStringList expected;
    // The 25th record has index 24 and so number 5024, hence the 5000 + i - 1.
    for (int i = 25; i <= records; i += 25)
        expected.append(PullRules::progressText(i, 5000 + i - 1));
    expected.append(PullRules::summaryText(records));
    QCOMPARE(w.messagesAfterGetting(), expected);
    QCOMPARE(w.host.messages.first(), PullRules::kGetting);
    // The host gets to run its events once for "Getting..." and once per progress text: 1 for 24
    // records, 2 for 25 or 26, and 41 for 1001. Nothing is merged here, so no batch adds to that.
    QCOMPARE(w.host.yields, 1 + records / 25);
    QCOMPARE(w.host.busyChanges, (QList<bool>{true, false}));
    QVERIFY(w.merges.isEmpty());
    QVERIFY(w.host.timerChanges.isEmpty());
    QVERIFY(w.transfer.gstrErrorText().isEmpty());
    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::Completed);
    // The comparison above builds its expected text with progressText itself, so this row spells
    // the text out once. All 25 records are read and the bar still stands at 0%: it does not
    // measure against the size of the log. It reaches 100% at kMaxRecords, as the long log shows.
    if (records == 25) {
        QCOMPARE(expected.first(),
                 QStringLiteral("Memproses Data Absen (25)\r\nID Pegawai : 5024\r\nProgress   : "
                                "[\u00B0\u00B0\u00B0\u00B0\u00B0\u00B0\u00B0\u00B0\u00B0\u00B0"
                                "\u00B0\u00B0\u00B0\u00B0\u00B0\u00B0\u00B0\u00B0\u00B0\u00B0] 0%"));
    }
}

void TestAttendanceTransfer::longLogTakesItsNewestRecords()
{
    PullWorld w;
    REQUIRE_WORLD(w);
    // Indexes 0 to 39 are passed over and 40 is the first record read. Punches of today at 39, 40
    // and the very end pin both sides of that boundary and the last record.
    QList<Emulator::GLogRecord> log = oldPunches(PullRules::kMaxRecords + 40);
    // A punch of today among the 40 oldest is skipped; the newest ones, at
    // the end of the log, are reached.
    log[39] = punch(76, kToday);
    log[40] = punch(77, kToday, 7, 1);
    log[log.size() - 1] = punch(78, kToday, 7, 2);
    w.setStaffedLog(log);

    w.transfer.PullAttendanceLog(PullMode::Today);

    QCOMPARE(w.host.lastMessage(), QStringLiteral("Proses Transfer SELESAI (150000 data ditarik)\r\n"
                                                  "40 data lama dilewati (batas 150000 data)"));
    // 150000 / 25 = 6000 progress texts and the closing summary. The summary is last, so the full
    // bar is the one before it.
    const QStringList progress = w.messagesAfterGetting();
    QCOMPARE(progress.size(), PullRules::kMaxRecords / 25 + 1);
    QVERIFY(progress[progress.size() - 2].endsWith(QString(20, QChar(0x00B2)) + QStringLiteral("] 100%")));
    QCOMPARE(w.merges.size(), 2);
    QCOMPARE(w.merges[0].enrollNo, QStringLiteral("77"));
    QCOMPARE(w.merges[1].enrollNo, QStringLiteral("78"));
    QCOMPARE(w.transfer.lastTally().skippedOld, 40);
    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::Completed);

    // A log of exactly the limit skips nothing and says nothing of it.
    log.remove(0, 40);
    // Number 77 is now at index 0 of exactly 150000 records. The observer appends to merges across
    // pulls, so the list is emptied before the second count.
    w.setStaffedLog(log);
    w.merges.clear();
    w.transfer.PullAttendanceLog(PullMode::Today);
    QCOMPARE(w.host.lastMessage(), PullRules::summaryText(PullRules::kMaxRecords));
    QCOMPARE(w.merges.size(), 2);
}

void TestAttendanceTransfer::modeDecidesWhatIsMerged_data()
{
    // The numbers 1, 2 and 3 are cast straight to PullMode, so the enumerators' values matter
    // here.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("merged"); // enrollment numbers, in time order
    // Records 4 and 7 are dated after today: no mode merges them.
    QTest::newRow("all") << 1 << QStringList{"5", "1", "2", "8", "3", "6"};
    // 25 December lies seven days before the first of the month and is taken, while 24 December is
    // not. Number 4, on 31 January, is in this month but still ahead of today.
    QTest::newRow("this month with the end of December") << 2 << QStringList{"2", "8", "3", "6"};
    // Number 8 is yesterday's 23:50 punch. It comes before today's two because merging goes by
    // time, whereas it stands last in the log.
    QTest::newRow("today and yesterday") << 3 << QStringList{"8", "3", "6"};
}

void TestAttendanceTransfer::modeDecidesWhatIsMerged()
{
    QFETCH(int, mode);
    QFETCH(QStringList, merged);
    PullWorld w;
    REQUIRE_WORLD(w);
    // Quotes in both texts show whether they arrive at the merge exactly as the host gave them.
    // The list must still contain unit 1, where setStaffedLog hires.
    w.host.units = QStringLiteral("1, 'Dinas ''A'''");
    w.host.place = QStringLiteral("Gedung 'B'");
    w.setStaffedLog({punch(1, QDate(2024, 12, 24)), punch(2, QDate(2024, 12, 25)),
                     punch(3, kToday, 7, 5, 65539), punch(4, QDate(2025, 1, 31)), punch(5, QDate(2024, 1, 3)),
                     punch(6, kToday, 16, 59, 3), punch(7, QDate(2025, 2, 3)),
                     punch(8, QDate(2025, 1, 2), 23, 50)});

    w.transfer.PullAttendanceLog(static_cast<PullMode>(mode));

    QStringList enrollNos;
    for (const MergeCall& call : std::as_const(w.merges))
        enrollNos.append(call.enrollNo);
    QCOMPARE(enrollNos, merged);
    // All 8 records count as pulled in each mode, and both future ones are reported even where the
    // mode would not have taken their month. The text is therefore the same for the three rows.
    QCOMPARE(w.host.lastMessage(),
             QStringLiteral("Proses Transfer SELESAI (8 data ditarik)\r\n"
                            "2 data bertanggal masa depan dilewati (periksa jam mesin)"));
    QCOMPARE(w.transfer.lastTally().future, 2);
    // Every argument as the merge takes it.
    const qsizetype third = enrollNos.indexOf(QStringLiteral("3"));
    // The names third and sixth mean enrollment numbers 3 and 6, not places in the list. Both are
    // merged in each of the modes, so indexOf always finds them. Their verify modes, 65539 and 3,
    // come through unaltered as text.
    QCOMPARE(w.merges.at(third), (MergeCall{QStringLiteral("3"), QStringLiteral("65539"), 2025, 1, 3, 7, 5,
                                            w.host.units, w.host.place}));
    const qsizetype sixth = enrollNos.indexOf(QStringLiteral("6"));
    QCOMPARE(w.merges.at(sixth), (MergeCall{QStringLiteral("6"), QStringLiteral("3"), 2025, 1, 3, 16, 59,
                                            w.host.units, w.host.place}));
}

void TestAttendanceTransfer::noDevice()
{
    PullWorld w;
    REQUIRE_WORLD(w);
    w.setLog({punch(1, kToday)});
    // The log holds a punch of today, so an empty merge list means that the pull gave up and not
    // that there was nothing to take.
    w.terminal.refuseEnableDevice();

    w.transfer.PullAttendanceLog(PullMode::Today);

    QCOMPARE(w.host.messages, QStringList{QStringLiteral("No Device")});
    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::NoDevice);
    QCOMPARE(w.host.busyChanges, (QList<bool>{true, false}));
    QVERIFY(w.merges.isEmpty());
    // The pull ends before it asks for the log at all.
    for (const auto& request : w.terminal.requests())
        QVERIFY(request.first != kReadAllGLogData);
}

void TestAttendanceTransfer::failingRead_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("terminal answers out of memory") << QStringLiteral("fail") << QStringLiteral("ERR_MEMORY");
    QTest::newRow("link dropped in the middle of the log")
        << QStringLiteral("drop") << QStringLiteral("ERR_READ_FAIL");
    QTest::newRow("log size refused") << QStringLiteral("count") << QStringLiteral("ERR_MEMORY");
}

void TestAttendanceTransfer::failingRead()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    PullWorld w;
    REQUIRE_WORLD(w);
    QList<Emulator::GLogRecord> log;
    // All 40000 punches are of today and would be merged if the read succeeded. In the drop case
    // 20000 of them have already arrived when the link goes, which makes a partial merge visible.
    for (int i = 0; i < 40000; ++i)
        log.append(punch(i, kToday));
    w.setLog(log);
    if (fault == QLatin1String("fail"))
        QVERIFY(w.terminal.failOperation(QStringLiteral("ReadAllGLogData"), 7));
    else if (fault == QLatin1String("count"))
        QVERIFY(w.terminal.failOperation(QStringLiteral("GetDeviceStatus"), 7));
    else
        w.terminal.dropAfterLogRecords(20000);

    w.transfer.PullAttendanceLog(PullMode::Today);

    // The error is the sole message: "Getting..." is not written when the read fails.
    QCOMPARE(w.host.messages, QStringList{message});
    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::ReadRefused);
    QCOMPARE(w.host.busyChanges, (QList<bool>{true, false}));
    QVERIFY(w.merges.isEmpty()); // no part of a broken read is merged
    QVERIFY(w.transfer.gstrErrorText().isEmpty());
    // A failed read leaves the error text and the timer alone, unlike a failed merge, which sets
    // both.
    QVERIFY(w.host.timerChanges.isEmpty());
}

void TestAttendanceTransfer::notConnectedPreparesRosterOnly()
{
    PullWorld w;
    REQUIRE_WORLD(w);
    QVERIFY(w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-1"), 101, 1)).ok());
    w.setLog({punch(101, kToday)});
    // The link to the terminal is up, yet the host's own flag decides. The roster for today is
    // still written, with the employee as TK, and the terminal gets no request.
    w.host.isConnected = false;

    w.transfer.PullAttendanceLog(PullMode::Today);

    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran where tgl='2025-01-03' and "
                                        "id_contact='101' and status='TK'"))
                 .toInt(),
             1);
    QVERIFY(w.host.messages.isEmpty());
    QVERIFY(w.merges.isEmpty());
    QVERIFY(w.terminal.requests().isEmpty());
    QVERIFY(w.ui.boxes.isEmpty());
    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::NotConnected);
}

void TestAttendanceTransfer::refusedWorkUnitListSendsNothing_data()
{
    // None of these is a plain comma-separated list of units with each quote closed. In the
    // backslash row the server would by default read \' as a quote inside the text, so the text
    // would not end where it seems to.
    QTest::addColumn<QString>("units");
    QTest::newRow("empty") << QString();
    QTest::newRow("statement cut short") << QStringLiteral("1) or (1=1");
    QTest::newRow("comment") << QStringLiteral("1) -- ");
    QTest::newRow("unclosed quote") << QStringLiteral("'1");
    QTest::newRow("backslash in a quoted unit") << QStringLiteral("'a\\', 1");
    QTest::newRow("trailing comma") << QStringLiteral("1,");
}

void TestAttendanceTransfer::refusedWorkUnitListSendsNothing()
{
    QFETCH(QString, units);
    PullWorld w;
    REQUIRE_WORLD(w);
    // Employee 101 belongs to unit 1 and has a punch today, so even the roster step would leave a
    // row if it ran. The count of zero below then shows that the list is checked before any
    // attendance row is written.
    QVERIFY(w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-1"), 101, 1)).ok());
    w.setLog({punch(101, kToday)});
    w.host.units = units;

    w.transfer.PullAttendanceLog(PullMode::Today);

    QCOMPARE(w.host.messages, QStringList{PullRules::invalidWorkUnitsText(units)});
    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::InvalidWorkUnits);
    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran")).toInt(), 0);
    QVERIFY(w.ui.boxes.isEmpty());
    QVERIFY(w.merges.isEmpty());
    QVERIFY(w.terminal.requests().isEmpty());
    QVERIFY(!w.transfer.isPulling());
}

// Records whose employees' schedules do not read fail; the others merge.
void TestAttendanceTransfer::failedRecordsAreCountedAndTakenAgain()
{
    PullWorld w;
    REQUIRE_WORLD(w);
    QList<Emulator::GLogRecord> log;
    for (int i = 0; i < 60; ++i)
        log.append(punch(100 + i, kToday));
    w.setStaffedLog(log);
    // The roster copies the schedules into today's rows.
    w.unreadableSchedule({QStringLiteral("129"), QStringLiteral("139")});

    w.transfer.PullAttendanceLog(PullMode::Today);

    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QCOMPARE(w.transfer.lastTally().failed, 2);
    QCOMPARE(w.host.lastMessage(), QStringLiteral("Proses Transfer SELESAI (60 data ditarik, 2 gagal)"));
    // Each failure was said as the merge says it, with its step and row.
    QCOMPARE(w.host.messages.filter(QStringLiteral("tidak berformat HH:mm")).size(), 2);
    QVERIFY2(w.transfer.gstrErrorText().endsWith(QLatin1String("insert to database error")),
             qPrintable(w.transfer.gstrErrorText()));
    // A merge that fails leaves the timer on and an error text behind, although the outcome is
    // Completed. Outcome tells whether the pull ran to its end, and the tally tells how many
    // records failed.
    QCOMPARE(w.host.timerChanges.last(), true);
    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran where masuk='07:25'")).toInt(),
             58);
    // Numbers 129 and 139 stay in ravelin_punch with state N, which is where the next pull finds
    // them. The other 58 of the 60 are merged.
    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from ravelin_punch where state='N'")).toInt(), 2);

    // HR mends the schedules: the next pull merges what failed, whatever
    // the terminal holds.
    QVERIFY(
        w.db.exec(QStringLiteral("update tbPegawai set m5='07:30' where idelektronik in (129,139)")).ok());
    QVERIFY(w.db.exec(QStringLiteral("update tbRwKehadiran set jadwal_masuk='07:30'")).ok());
    // With the terminal's log empty, the two missing punches can come only from the records kept
    // in the database. The summary speaks of 0 records pulled, and still the count of check-ins
    // rises from 58 to 60.
    w.setLog({});
    w.transfer.PullAttendanceLog(PullMode::Today);
    QCOMPARE(w.host.lastMessage(), PullRules::summaryText(0));
    QCOMPARE(w.transfer.lastTally().failed, 0);
    QVERIFY(w.transfer.gstrErrorText().isEmpty());
    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran where masuk='07:25'")).toInt(),
             60);
}

void TestAttendanceTransfer::numbersWithoutOneEmployeeAreCounted()
{
    PullWorld w;
    REQUIRE_WORLD(w);
    w.host.units = QStringLiteral("1,2");
    w.setStaffedLog(
        {punch(1, kToday, 7, 0), punch(2, kToday, 7, 1), punch(3, kToday, 7, 2), punch(3, kToday, 16, 0)});
    // Number 2's employee has left; number 3 is held in unit 2 as well.
    QVERIFY(
        w.db.exec(QStringLiteral("update tbPegawai set kedudukanHukum='Pensiun' where idelektronik=2")).ok());
    // Adds P3-2 beside P3-1, and with units "1,2" both are in reach of the pull.
    w.hire({3}, 2);

    w.transfer.PullAttendanceLog(PullMode::Today);

    // Every record is kept; nobody's number finds no row to merge into, and
    // a shared one is left alone (it would land on whichever row came first).
    QCOMPARE(w.merges.size(), 4);
    QCOMPARE(
        w.db.scalar(QStringLiteral("select group_concat(id_contact order by id_contact) from tbRwKehadiran "
                                   "where masuk is not null"))
            .toString(),
        QStringLiteral("1"));
    // One record of number 2 and two of number 3. They are counted by record and not by number,
    // and they do not count as failed.
    QCOMPARE(w.transfer.lastTally().unplaced, 3);
    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QCOMPARE(w.host.lastMessage(),
             QStringLiteral("Proses Transfer SELESAI (4 data ditarik, 3 data tanpa pegawai)"));
    // Kept as without a single employee, so a later pull merges them once
    // HR has sorted the numbers out.
    QCOMPARE(w.db.scalar(QStringLiteral("select group_concat(distinct enroll_no order by enroll_no) from "
                                        "ravelin_punch where state = 'U'"))
                 .toString(),
             QStringLiteral("2,3"));
}

void TestAttendanceTransfer::noSecondPullWhileOneRuns()
{
    PullWorld w;
    REQUIRE_WORLD(w);
    QList<Emulator::GLogRecord> log;
    for (int i = 0; i < 50; ++i)
        log.append(punch(i, kToday));
    w.setLog(log);
    int nested = 0;
    // Calls the pull again from inside itself, as a timer firing during event processing would.
    // The inner call must return at once: if it ran, it would write "Getting..." a second time,
    // read the log again and reach this callback once more.
    w.host.onProcessEvents = [&] {
        ++nested;
        w.transfer.PullAttendanceLog(PullMode::All);
    };

    w.transfer.PullAttendanceLog(PullMode::Today);

    QCOMPARE(nested, 4); // after "Getting...", after records 25 and 50 read, and after the merged batch
    // These numbers have no employees. The observer still sees each record, so 50 means that the
    // outer pull finished undisturbed.
    QCOMPARE(w.merges.size(), 50);
    QCOMPARE(w.host.messages.count(PullRules::kGetting), 1);
    int reads = 0;
    for (const auto& request : w.terminal.requests())
        reads += request.first == kReadAllGLogData ? 1 : 0;
    QCOMPARE(reads, 1);

    // Once it has ended the next pull runs.
    w.host.onProcessEvents = nullptr;
    w.transfer.PullAttendanceLog(PullMode::Today);
    // Today's punches are taken again by each pull of today, and the observer has been adding to
    // the same list: 50 + 50.
    QCOMPARE(w.merges.size(), 100);
}

void TestAttendanceTransfer::stopRequestEndsAfterTheCurrentRecord()
{
    PullWorld w;
    REQUIRE_WORLD(w);
    // Two batches of employees.
    const int employees = int(DayDeriver::kBatchNumbers) + 16;
    QList<Emulator::GLogRecord> log;
    for (int i = 0; i < employees; ++i)
        log.append(punch(100 + i, kToday));
    w.setStaffedLog(log);
    // A stop asked for while the pull lets events run after its first batch
    // (a service's SIGTERM).
    w.host.onProcessEvents = [&] {
        if (w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran where masuk is not null"))
                .toInt() > 0)
            w.transfer.requestStop();
    };

    w.transfer.PullAttendanceLog(PullMode::Today);

    // The message counts what was read, which is the whole log, and not what was merged.
    QCOMPARE(w.host.lastMessage(),
             QStringLiteral("Proses Transfer dihentikan (%1 data ditarik)").arg(employees));
    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::Stopped);
    QVERIFY(!w.transfer.isPulling());
    QCOMPARE(w.host.busyChanges.last(), false);
    // The batch in hand is finished before the pull ends, so exactly kBatchNumbers employees are
    // in and the last 16 are not.
    QCOMPARE(
        w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran where masuk is not null")).toInt(),
        int(DayDeriver::kBatchNumbers));

    // The next pull merges what the first left.
    w.host.onProcessEvents = nullptr;
    w.transfer.PullAttendanceLog(PullMode::Today);
    QCOMPARE(w.host.lastMessage(), PullRules::summaryText(employees));
    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QCOMPARE(
        w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran where masuk is not null")).toInt(),
        employees);
}

void TestAttendanceTransfer::recordsReachTheAttendanceMerge()
{
    PullWorld w;
    REQUIRE_WORLD(w);
    QVERIFY(w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-1"), 101, 1)).ok());
    QVERIFY(w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-2"), 102, 1)).ok());
    // Employee 102's punch is of 1 January, the day before yesterday, and a pull of today does not
    // take it. It is read and counted but changes no row.
    w.setLog({punch(101, kToday, 7, 20), punch(102, kToday.addDays(-2), 7, 20)});

    w.transfer.PullAttendanceLog(PullMode::Today);

    QVERIFY2(w.ui.boxes.isEmpty(), qPrintable(w.ui.boxes.join(QLatin1Char('\n'))));
    QCOMPARE(w.host.lastMessage(), PullRules::summaryText(2));
    const Result<RecordSet> rows = w.db.select(QStringLiteral(
        "select id_contact, masuk, hadir from tbRwKehadiran where tgl='2025-01-03' order by id_contact"));
    QVERIFY(rows.ok());
    QCOMPARE(rows->RecordCount(), 2); // both from the roster
    QCOMPARE(rows->value(0, 1).toString(), QStringLiteral("07:20"));
    QCOMPARE(rows->value(0, 2).toInt(), 1);
    QVERIFY(rows->value(1, 1).toString().isEmpty());
    // 102 keeps the row the roster made: no check-in and hadir 0.
    QCOMPARE(rows->value(1, 2).toInt(), 0);
    // The older punch has not created a row for its own day either.
    QCOMPARE(
        w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran where tgl<>'2025-01-03'")).toInt(), 0);
}

void TestAttendanceTransfer::lateEveningPunchMergedByTheNextDaysFirstPull()
{
    PullWorld w;
    REQUIRE_WORLD(w);
    QVERIFY(w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-1"), 101, 1, QStringLiteral("15:00"),
                                                   QStringLiteral("23:00")))
                .ok());
    // The day's last scheduled pull runs at 23:45; the punch-out comes at 23:50.
    w.clock.set(QDateTime(kToday, QTime(23, 45)));
    w.setLog({punch(101, kToday, 14, 55)});
    w.transfer.PullAttendanceLog(PullMode::Today);
    // Appends to the log already there, so the second pull reads both punches and its summary says
    // 2.
    w.terminal.edit([](Emulator::TerminalState& s) { s.glog.append(punch(101, kToday, 23, 50)); });

    // At midnight "today" is already 4 January, and the 23:50 punch is now one of yesterday. It
    // reaches its row because a pull of today also covers the day before.
    w.clock.set(QDateTime(kToday.addDays(1), QTime(0, 0)));
    w.transfer.PullAttendanceLog(PullMode::Today);

    QVERIFY2(w.ui.boxes.isEmpty(), qPrintable(w.ui.boxes.join(QLatin1Char('\n'))));
    QCOMPARE(w.host.lastMessage(), PullRules::summaryText(2));
    // concat_ws leaves out NULLs, so a missing check-in or check-out would shorten the text and
    // fail the comparison.
    QCOMPARE(w.db.scalar(QStringLiteral("select concat_ws(' ', masuk, keluar, hadir) from tbRwKehadiran "
                                        "where id_contact='101' and tgl='2025-01-03'"))
                 .toString(),
             QStringLiteral("14:55 23:50 1"));
    // The new day has its roster row, untouched by yesterday's punches.
    QCOMPARE(w.db.scalar(QStringLiteral("select concat_ws(' ', status, hadir, ifnull(masuk, '-')) from "
                                        "tbRwKehadiran where id_contact='101' and tgl='2025-01-04'"))
                 .toString(),
             QStringLiteral("TK 0 -"));
}

void TestAttendanceTransfer::todayPullTakesYesterdayPastTheLastCompletePull_data()
{
    QTest::addColumn<QDateTime>("firstPull"); // invalid: none
    QTest::addColumn<bool>("firstFails");     // one of its merges fails
    QTest::addColumn<bool>("lateDay");        // the terminal got yesterday's afternoon after it
    QTest::addColumn<bool>("lateMorning");    // ... and yesterday's morning, before the cut
    QTest::addColumn<qint64>("firstOffset");  // the terminal's clock minus the PC's, seconds
    QTest::addColumn<qint64>("secondOffset");
    QTest::addColumn<QDateTime>("secondPull");
    QTest::addColumn<QStringList>("merged"); // yesterday's punches the second pull merges

    const QDate yesterday = kToday.addDays(-1);
    const QStringList all = QStringLiteral("07:00 12:00 16:30 21:30 23:30").split(QLatin1Char(' '));
    const QDateTime morning(kToday, QTime(9, 15));
    const QDateTime lastNight(yesterday, QTime(23, 45));
    const QDateTime afterMidnight(kToday, QTime(0, 5));
    const QDateTime nine(kToday, QTime(9, 0));
    // The offsets are written as 0LL because Qt Test wants a value of exactly the column's type,
    // qint64, and a plain 0 is an int.
    QTest::newRow("no pull before") << QDateTime() << false << false << false << 0LL << 0LL << morning << all;
    QTest::newRow("a complete pull this morning")
        << nine << false << false << false << 0LL << 0LL << morning << QStringList();
    // An hour before that pull's read is merged again.
    QTest::newRow("last night's pull") << lastNight << false << false << false << 0LL << 0LL << afterMidnight
                                       << QStringList{QStringLiteral("23:30")};
    // The terminal's clock stood at 21:45 when the PC's read 23:45. The cut follows the terminal,
    // whose clock stamps the punches, and falls at 20:45, so 21:30 is taken too.
    QTest::newRow("last night's pull, the terminal two hours behind")
        << lastNight << false << false << false << -7200LL << -7200LL << afterMidnight
        << QStringList{QStringLiteral("21:30"), QStringLiteral("23:30")};
    // Read only as far as its newest record.
    QTest::newRow("yesterday's afternoon reached the terminal late")
        << nine << false << true << false << 0LL << 0LL << morning << all.mid(1);
    QTest::newRow("the last pull the day before yesterday")
        << QDateTime(yesterday.addDays(-1), QTime(16, 0)) << false << false << false << 0LL << 0LL << morning
        << all;
    // A record before the cut that reached the terminal after the pull (a
    // clock corrected, a late sync): the ledger lacks one of the log's
    // records before the cut, so all of yesterday is taken.
    QTest::newRow("yesterday's morning reached the terminal late")
        << nine << false << false << true << 0LL << 0LL << morning << all;
    QTest::newRow("a merge of this morning's pull failed")
        << nine << true << false << false << 0LL << 0LL << morning << all;
    // A pull for a later day (--date) never merged yesterday.
    QTest::newRow("the last pull dated tomorrow") << QDateTime(kToday.addDays(1), QTime(9, 0)) << false
                                                  << false << false << 0LL << 0LL << morning << all;
    // At the second pull the terminal shows 6:15, earlier than the 9:00 at which it was last read.
    // The old cut says nothing under such a clock, and all of yesterday is taken.
    QTest::newRow("the terminal's clock set back since")
        << nine << false << false << false << 0LL << -3 * 3600LL << morning << all;
}

// Each 15-minute pull merged all of yesterday's punches again. Now yesterday
// is taken only from where the last pull that merged without a failure read
// the terminal's log (an hour less), and a new process (`ravelin pull`) finds
// that in the status file.
void TestAttendanceTransfer::todayPullTakesYesterdayPastTheLastCompletePull()
{
    QFETCH(QDateTime, firstPull);
    QFETCH(bool, firstFails);
    QFETCH(bool, lateDay);
    QFETCH(bool, lateMorning);
    QFETCH(qint64, firstOffset);
    QFETCH(qint64, secondOffset);
    QFETCH(QDateTime, secondPull);
    QFETCH(QStringList, merged);
    PullWorld w;
    REQUIRE_WORLD(w);
    const QDate yesterday = kToday.addDays(-1);
    // Indexes 0 to 19 are November's punches, 20 to 24 yesterday's five and 25 today's. The cuts
    // into this list below rely on that layout.
    QList<Emulator::GLogRecord> log = oldPunches(20);
    for (const int minute : {7 * 60, 12 * 60, 16 * 60 + 30, 21 * 60 + 30, 23 * 60 + 30})
        log.append(punch(101, yesterday, minute / 60, minute % 60));
    log.append(punch(102, kToday, 8, 0));
    // The first 22 records end with yesterday's 12:00. Today's punch of 102 is left out with the
    // afternoon, as it would otherwise be the newest record.
    QList<Emulator::GLogRecord> firstLog = lateDay ? log.mid(0, 22) : log; // up to 12:00
    if (lateMorning)
        firstLog.removeAt(20); // yesterday's 07:00
    w.setStaffedLog(firstLog);
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString statusFile = state.filePath(QStringLiteral("status.json"));
    const auto setOffset = [&w](qint64 offset) {
        w.terminal.edit([offset](Emulator::TerminalState& s) { s.settings.clockOffsetSecs = offset; });
    };

    // Without a first pull no status file is written, and the second transfer starts with a path
    // at which nothing exists.
    if (firstPull.isValid()) {
        setOffset(firstOffset);
        w.clock.set(firstPull);
        w.transfer.setStatusFile(statusFile);
        // Number 102 has a punch today, so its failure is one of today's records and not of
        // yesterday's. It still keeps that pull from counting as complete for yesterday.
        if (firstFails)
            w.unreadableSchedule({QStringLiteral("102")});
        w.transfer.PullAttendanceLog(PullMode::Today);
        QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::Completed);
        QCOMPARE(w.transfer.lastTally().failed, firstFails ? 1 : 0);
        if (firstFails)
            QVERIFY(
                w.db.exec(QStringLiteral("update tbRwKehadiran set jadwal_masuk = NULL, jadwal_keluar = NULL "
                                         "where id_contact = '102'"))
                    .ok());
    }

    w.setLog(log);
    setOffset(secondOffset);
    w.clock.set(secondPull);
    // A new object stands for a new process. It has no memory of the first pull and knows of it
    // only through the status file and the database.
    AttendanceTransfer second{w.clock, w.fungsi, w.termCtl, w.host};
    second.setStatusFile(statusFile);
    QStringList times;
    // Today's punch of 102 is merged as well in these pulls, so the observer keeps yesterday's
    // times alone.
    second.setRecordObserver([&](const MergeCall& call) {
        if (QDate(call.year, call.month, call.day) == yesterday)
            times.append(QTime(call.hour, call.minute).toString(QStringLiteral("HH:mm")));
    });
    second.PullAttendanceLog(PullMode::Today);

    QCOMPARE(second.lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QCOMPARE(times, merged);
    // Every record was read all the same.
    QCOMPARE(second.lastTally().fetched, log.size());
}

void TestAttendanceTransfer::connectionKilledMidPullEndsIt()
{
    PullWorld w;
    REQUIRE_WORLD(w);
    // Two batches of employees.
    const int employees = int(DayDeriver::kBatchNumbers) + 36;
    QList<Emulator::GLogRecord> log;
    for (int n = 0; n < employees; ++n) {
        QVERIFY(w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-%1").arg(n), 100 + n, 1)).ok());
        log.append(punch(100 + n, kToday, 7, 20));
    }
    w.setLog(log);
    // The id of the connection the transfer works on. The test's own connection, which w.db uses
    // to end it, is a different one and goes on answering the checks below.
    const Result<qint64> connectionId = w.fungsi.connectionId();
    QVERIFY(connectionId.ok());
    // The server drops the gateway before its second batch.
    int batches = 0;
    // Called before each batch. Ending the connection at the second call leaves the first batch
    // complete and lets the second fail from its start.
    w.transfer.setBeforeBatch([&] {
        if (++batches == 2)
            QVERIFY(w.db.killConnection(*connectionId).ok());
    });

    w.transfer.PullAttendanceLog(PullMode::Today);

    const QString lost = QStringLiteral(
        "Koneksi DB Terputus saat insert (Akan dicoba lagi pada siklus berikutnya). Posisi : ");
    QVERIFY2(w.host.lastMessage().startsWith(lost), qPrintable(w.host.lastMessage()));
    // Said once for the whole pull and not once for each of the 36 employees left.
    QCOMPARE(w.host.messages.filter(lost).size(), 1);
    QVERIFY2(w.ui.boxes.isEmpty(), qPrintable(w.ui.boxes.join(QLatin1Char('\n'))));
    // A lost connection makes the outcome Failed, whereas single records that fail still end in
    // Completed.
    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::Failed);
    QVERIFY(w.transfer.gstrErrorText().endsWith(QLatin1String("insert to database error")));
    QCOMPARE(w.host.timerChanges.last(), true);
    QCOMPARE(w.host.busyChanges.last(), false);
    // The first batch is in, the second not at all.
    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran where masuk='07:20'")).toInt(),
             int(DayDeriver::kBatchNumbers));

    // The next pull reconnects and merges what the first one left.
    w.transfer.setBeforeBatch({});
    QVERIFY(w.fungsi.DbOpen(w.db.connectionString()));
    w.transfer.PullAttendanceLog(PullMode::Today);
    QCOMPARE(w.transfer.gstrErrorText(), QString());
    QCOMPARE(w.host.lastMessage(), PullRules::summaryText(employees));
    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from tbRwKehadiran where masuk='07:20'")).toInt(),
             employees);
}

void TestAttendanceTransfer::refusedStatementsCounted()
{
    PullWorld w;
    REQUIRE_WORLD(w);
    QVERIFY(w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-1"), 101, 1)).ok());
    QVERIFY(w.db.insertEmployee(TestEmployee::make(QStringLiteral("P-2"), 102, 1)).ok());
    // A location longer than the lokasi column: a strict server refuses every
    // statement that writes it.
    w.host.place = QString(101, QLatin1Char('L'));
    w.setLog({punch(101, kToday, 7, 20), punch(102, kToday, 7, 25), punch(999, kToday, 7, 30),
              punch(101, QDate(2024, 11, 5), 7, 20)});

    w.transfer.PullAttendanceLog(PullMode::Today);

    // The roster's statement and each employee's check-in were refused; the
    // unknown enrollment number (counted as such) and the record of another
    // day are no failures.
    QCOMPARE(w.ui.boxes.size(), 3);
    for (const QString& box : std::as_const(w.ui.boxes))
        QVERIFY2(box.contains(QLatin1String("With Reason Number :1406")), qPrintable(box));
    QCOMPARE(w.host.lastMessage(),
             QStringLiteral("Proses Transfer SELESAI (4 data ditarik, 2 gagal, 1 data tanpa pegawai)"));
    QCOMPARE(w.transfer.lastOutcome(), AttendanceTransfer::Outcome::Completed);
    // Counts records and not statements, so the refused roster does not add a third. Of the 4
    // records read, 2 failed, 1 has no employee, and the one of November was not due.
    QCOMPARE(w.transfer.lastTally().failed, 2);
    QVERIFY(w.transfer.gstrErrorText().contains(QLatin1String("lokasi")));
}

// Supplies main with a QCoreApplication, so the tests need no display. The .moc file has to be
// included at the end because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestAttendanceTransfer)
#include "tst_attendancetransfer.moc"
