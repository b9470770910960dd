/*
 * Checks the decisions around a pull that need neither a terminal nor a database: which records a
 * mode lets through, which are dated after today, how much of yesterday has to be merged again,
 * what the progress and summary texts say, and which errors mean the connection is gone. Each test
 * feeds plain values to a PullRules function and compares the result. Only the test for yesterday
 * chains two functions, passing what the first one returns to the second.
 */
#include "Fungsi.h"
#include "PullMode.h"
#include "PullRules.h"

#include <QTest>

class TestPullRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dateFilter_data();
    void dateFilter();
    void recordAfterToday_data();
    void recordAfterToday();
    void yesterdayFrom_data();
    void yesterdayFrom();
    void progressText_data();
    void progressText();
    void summaryText_data();
    void summaryText();
    void connectionLoss_data();
    void connectionLoss();
};

void TestPullRules::dateFilter_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("record");
    QTest::addColumn<bool>("passes");

    // A date early in January, so that the rows using it make the month and day rules cross into
    // the previous year.
    const QDate jan3(2025, 1, 3);
    QTest::newRow("all: any date") << 1 << jan3 << QDate(1999, 7, 14) << true;
    QTest::newRow("all: a future date") << 1 << jan3 << QDate(2031, 2, 1) << true;

    // Month mode compares year and month, not the day, so 31 March passes on 17 March although it
    // is still to come.
    QTest::newRow("month: same month") << 2 << QDate(2025, 3, 17) << QDate(2025, 3, 1) << true;
    QTest::newRow("month: same month, later day") << 2 << QDate(2025, 3, 17) << QDate(2025, 3, 31) << true;
    QTest::newRow("month: same month of another year")
        << 2 << QDate(2025, 3, 17) << QDate(2024, 3, 17) << false;
    QTest::newRow("month: previous month after day 5")
        << 2 << QDate(2025, 3, 6) << QDate(2025, 2, 28) << false;
    // Up to the 5th of a month, the previous month's records from the 25th onwards pass as well.
    // On 5 March that takes in 25 February but not the 24th, and on 6 March not even the 28th. It
    // reaches back one month only: 31 January fails on 1 March.
    QTest::newRow("month 5 Mar: 25 Feb") << 2 << QDate(2025, 3, 5) << QDate(2025, 2, 25) << true;
    QTest::newRow("month 5 Mar: 28 Feb") << 2 << QDate(2025, 3, 5) << QDate(2025, 2, 28) << true;
    QTest::newRow("month 5 Mar leap year: 29 Feb") << 2 << QDate(2024, 3, 5) << QDate(2024, 2, 29) << true;
    QTest::newRow("month 5 Mar: 24 Feb") << 2 << QDate(2025, 3, 5) << QDate(2025, 2, 24) << false;
    QTest::newRow("month 1 Mar: 31 Jan") << 2 << QDate(2025, 3, 1) << QDate(2025, 1, 31) << false;
    // In January the previous month is December of the year before. Year and month have to move
    // together: 31 December 2023 and 31 December 2025 both fail on 3 January 2025.
    QTest::newRow("month 3 Jan: 25 Dec") << 2 << jan3 << QDate(2024, 12, 25) << true;
    QTest::newRow("month 3 Jan: 31 Dec") << 2 << jan3 << QDate(2024, 12, 31) << true;
    QTest::newRow("month 3 Jan: 24 Dec") << 2 << jan3 << QDate(2024, 12, 24) << false;
    QTest::newRow("month 3 Jan: 31 Dec two years back") << 2 << jan3 << QDate(2023, 12, 31) << false;
    QTest::newRow("month 3 Jan: 31 Dec of the same year") << 2 << jan3 << QDate(2025, 12, 31) << false;
    QTest::newRow("month 5 Jan: 25 Dec") << 2 << QDate(2025, 1, 5) << QDate(2024, 12, 25) << true;
    QTest::newRow("month 6 Jan: 31 Dec") << 2 << QDate(2025, 1, 6) << QDate(2024, 12, 31) << false;
    QTest::newRow("month 6 Jan: 2 Jan") << 2 << QDate(2025, 1, 6) << QDate(2025, 1, 2) << true;

    // Today mode takes today and the calendar day before. Yesterday has to come from date
    // arithmetic, not from the day number less one: on 1 March it is 28 February, or the 29th in a
    // leap year, when the 28th no longer passes.
    QTest::newRow("today: today") << 3 << jan3 << jan3 << true;
    QTest::newRow("today: yesterday") << 3 << jan3 << QDate(2025, 1, 2) << true;
    QTest::newRow("today: the day before yesterday") << 3 << jan3 << QDate(2025, 1, 1) << false;
    QTest::newRow("today: same day of another month") << 3 << jan3 << QDate(2025, 2, 3) << false;
    QTest::newRow("today: same day of another year") << 3 << jan3 << QDate(2024, 1, 3) << false;
    QTest::newRow("today: 31 Dec on 1 Jan") << 3 << QDate(2025, 1, 1) << QDate(2024, 12, 31) << true;
    QTest::newRow("today: 28 Feb on 1 Mar") << 3 << QDate(2025, 3, 1) << QDate(2025, 2, 28) << true;
    QTest::newRow("today: 29 Feb on 1 Mar of a leap year")
        << 3 << QDate(2024, 3, 1) << QDate(2024, 2, 29) << true;
    QTest::newRow("today: 28 Feb on 1 Mar of a leap year")
        << 3 << QDate(2024, 3, 1) << QDate(2024, 2, 28) << false;
}

// The parts are compared in order, year first, then month, then day, and a later part counts only
// when the earlier ones are equal. Thus 1 July is after 15 June although 1 is less than 15.
void TestPullRules::recordAfterToday_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<bool>("after");
    // Today is 15 June 2025.
    QTest::newRow("today") << 2025 << 6 << 15 << false;
    QTest::newRow("tomorrow") << 2025 << 6 << 16 << true;
    QTest::newRow("yesterday") << 2025 << 6 << 14 << false;
    QTest::newRow("next month, earlier day") << 2025 << 7 << 1 << true;
    QTest::newRow("last month, later day") << 2025 << 5 << 31 << false;
    QTest::newRow("next year, earlier month") << 2026 << 1 << 1 << true;
    QTest::newRow("last year, later month") << 2024 << 12 << 31 << false;
    // The parts are passed as plain numbers because a record may not form a real date. 31 June
    // would make an invalid QDate, yet it still has to count as later than 15 June. Month 0 of
    // 2025 is before June, so its day 20 is not looked at.
    QTest::newRow("a day that does not exist, later") << 2025 << 6 << 31 << true;
    QTest::newRow("month 0 of next year") << 2026 << 0 << 0 << true;
    QTest::newRow("month 0 of this year") << 2025 << 0 << 20 << false;
}

void TestPullRules::recordAfterToday()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(bool, after);
    QCOMPARE(PullRules::isAfter(QDate(2025, 6, 15), year, month, day), after);
}

// The start is the earliest of three times: an hour before the terminal's clock at the last read,
// the newest record read, and the end of that pull's day. An invalid result means that the last
// pull gives nothing to rely on and all of yesterday is merged, so doubtful input costs work but
// loses no records.
void TestPullRules::yesterdayFrom_data()
{
    QTest::addColumn<QDateTime>("readAt"); // the terminal's clock at the last complete pull's read
    QTest::addColumn<QDateTime>("newest"); // the newest record it read
    QTest::addColumn<QDate>("day");        // that pull's day
    QTest::addColumn<QDateTime>("now");    // the terminal's clock at this pull's read
    QTest::addColumn<QDateTime>("from");   // invalid: all of yesterday

    const QDate today(2025, 3, 12);
    const QDate yesterday = today.addDays(-1);
    const QDateTime nine(today, QTime(9, 0));
    const QDateTime eight(today, QTime(8, 0));
    const QDateTime lastPunch(yesterday, QTime(16, 49));
    // Newest record and clock are both 09:00, so the hour's margin decides and the start is 08:00.
    QTest::newRow("read this morning, a punch since") << nine << nine << today << nine.addSecs(900) << eight;
    // The newest record, 16:49 yesterday, is earlier than 08:00 and is used without a further
    // margin.
    QTest::newRow("the newest punch yesterday afternoon")
        << nine << lastPunch << today << nine.addSecs(900) << lastPunch;
    QTest::newRow("read last night") << QDateTime(yesterday, QTime(23, 50)) << lastPunch << yesterday << nine
                                     << lastPunch;
    // The newest record lies past the read at 23:50, so it is no guide, and the hour before the
    // read gives 22:50.
    QTest::newRow("newest punch after the read")
        << QDateTime(yesterday, QTime(23, 50)) << QDateTime(today, QTime(7, 0)) << yesterday << nine
        << QDateTime(yesterday, QTime(22, 50));
    // Its clock ran ahead into the next day: records after its day were not merged.
    QTest::newRow("read past the end of its day")
        << QDateTime(today, QTime(3, 0)) << QDateTime(today, QTime(2, 0)) << yesterday << nine
        << QDateTime(today, QTime(0, 0));
    // The clock now shows 07:30, which is before the 08:00 this same read gives in the first row.
    // Times from before and after the change cannot be compared, so the whole of yesterday is
    // taken.
    QTest::newRow("clock set back an hour and a half")
        << nine << nine << today << nine.addSecs(-5400) << QDateTime();
    QTest::newRow("a pull dated tomorrow")
        << nine << nine << today.addDays(1) << nine.addSecs(900) << QDateTime();
    QTest::newRow("nothing read") << nine << QDateTime() << today << nine << QDateTime();
    QTest::newRow("terminal clock unknown") << nine << nine << today << QDateTime() << QDateTime();
}

void TestPullRules::yesterdayFrom()
{
    QFETCH(QDateTime, readAt);
    QFETCH(QDateTime, newest);
    QFETCH(QDate, day);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, from);
    // The second function sees the last read only through this value, so the rows check the two
    // together and do not say which of them applies which limit.
    const QDateTime until = PullRules::mergedUntil(readAt, newest, day);
    QCOMPARE(PullRules::yesterdayFrom(until, day, QDate(2025, 3, 12), now), from);
}

void TestPullRules::dateFilter()
{
    QFETCH(int, mode);
    QFETCH(QDate, today);
    QFETCH(QDate, record);
    QFETCH(bool, passes);
    // The cast ties the numbers in the rows to PullMode: 1 is all, 2 is month and 3 is today.
    // Renumbering the enum would make the rows test other modes without a compile error.
    QCOMPARE(PullRules::passesDateFilter(static_cast<PullMode>(mode), today, record.year(), record.month(),
                                         record.day()),
             passes);
}

void TestPullRules::progressText_data()
{
    QTest::addColumn<int>("counter");
    QTest::addColumn<int>("enrollNo");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("filled");

    // The percentage is the counter's share of 150000, rounded down: 1475 is 0.98% and shows 0,
    // and 149975 shows 99, so 100 appears only at the limit. The bar has 20 cells, one for each
    // full 5%, which is why 4% fills none and 99% fills 19.
    QTest::newRow("first progress") << 25 << 7 << 0 << 0;
    QTest::newRow("just under 1%") << 1475 << 1 << 0 << 0;
    QTest::newRow("1%") << 1500 << 1 << 1 << 0;
    QTest::newRow("4%: still no cell") << 7475 << 1 << 4 << 0;
    QTest::newRow("5%: one cell") << 7500 << 1 << 5 << 1;
    QTest::newRow("half") << 75000 << 123456 << 50 << 10;
    QTest::newRow("99%") << 149975 << 1 << 99 << 19;
    QTest::newRow("the limit") << 150000 << 1 << 100 << 20;
}

void TestPullRules::progressText()
{
    QFETCH(int, counter);
    QFETCH(int, enrollNo);
    QFETCH(int, percent);
    QFETCH(int, filled);

    // Filled and empty cells add up to 20 at every stage, so the bar keeps its length while it
    // fills.
    const QString bar = QString(filled, QChar(0x00B2)) + QString(20 - filled, QChar(0x00B0));
    const QString expected =
        QStringLiteral("Memproses Data Absen (%1)\r\nID Pegawai : %2\r\nProgress   : [%3] %4%")
            .arg(counter)
            .arg(enrollNo)
            .arg(bar)
            .arg(percent);
    QCOMPARE(PullRules::progressText(counter, enrollNo), expected);
}

void TestPullRules::summaryText_data()
{
    QTest::addColumn<int>("fetched");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("skippedOld");
    QTest::addColumn<int>("future");
    QTest::addColumn<int>("unplaced");
    QTest::addColumn<QString>("text");
    // The count of fetched records is shown even when it is 0; the other counts appear only when
    // they are above 0. Failed and unplaced records join the brackets on the first line, while old
    // and future ones get a line each, separated by "\r\n" with none at the end.
    QTest::newRow("empty log") << 0 << 0 << 0 << 0 << 0
                               << QStringLiteral("Proses Transfer SELESAI (0 data ditarik)");
    QTest::newRow("the limit") << 150000 << 0 << 0 << 0 << 0
                               << QStringLiteral("Proses Transfer SELESAI (150000 data ditarik)");
    QTest::newRow("failed records") << 812 << 3 << 0 << 0 << 0
                                    << QStringLiteral("Proses Transfer SELESAI (812 data ditarik, 3 gagal)");
    QTest::newRow("everything at once")
        << 150000 << 1 << 10679 << 4 << 0
        << QStringLiteral("Proses Transfer SELESAI (150000 data ditarik, 1 gagal)\r\n"
                          "10679 data lama dilewati (batas 150000 data)\r\n"
                          "4 data bertanggal masa depan dilewati (periksa jam mesin)");
    QTest::newRow("numbers without one employee")
        << 40 << 2 << 0 << 0 << 7
        << QStringLiteral("Proses Transfer SELESAI (40 data ditarik, 2 gagal, 7 data tanpa pegawai)");
}

void TestPullRules::summaryText()
{
    QFETCH(int, fetched);
    QFETCH(int, failed);
    QFETCH(int, skippedOld);
    QFETCH(int, future);
    QFETCH(int, unplaced);
    QFETCH(QString, text);
    // The braces fill the tally by position, so the order of its members matters here: with failed
    // and skippedOld exchanged, the code would compile and the counts would land in each other's
    // texts.
    PullRules::PullTally tally{fetched, failed, skippedOld, future};
    tally.unplaced = unplaced;
    QCOMPARE(PullRules::summaryText(tally), text);
}

// Either sign is enough, the text or the number. The row with code 1 passes on its words alone, in
// any mix of case, and kConnectionLostError passes with no text at all. An ordinary SQL error such
// as 1064 matches neither and must not be taken for a lost connection.
void TestPullRules::connectionLoss_data()
{
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("lost");

    QTest::newRow("gone away") << qint64(2006) << QStringLiteral("MySQL server has gone away") << true;
    QTest::newRow("Gone Away mixed case") << qint64(1) << QStringLiteral("Server GoNe AwAy") << true;
    QTest::newRow("lost connection") << qint64(2013) << QStringLiteral("Lost connection to MySQL server")
                                     << true;
    QTest::newRow("number alone") << kConnectionLostError << QStringLiteral("anything") << true;
    QTest::newRow("number, no text") << kConnectionLostError << QString() << true;
    QTest::newRow("other failure") << qint64(1064) << QStringLiteral("You have an error in your SQL syntax")
                                   << false;
    QTest::newRow("positive lookalike number") << qint64(2147467259) << QStringLiteral("x") << false;
}

void TestPullRules::connectionLoss()
{
    QFETCH(qint64, code);
    QFETCH(QString, description);
    QFETCH(bool, lost);
    QCOMPARE(PullRules::isConnectionLoss(Error{code, description}), lost);
}

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// here, after the class.
QTEST_GUILESS_MAIN(TestPullRules)
#include "tst_pullrules.moc"
