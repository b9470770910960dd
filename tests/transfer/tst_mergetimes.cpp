/*
 * Checks the arithmetic a merge does on times of day: building and splitting "hh:mm" texts,
 * choosing the later of two, recognising exempt statuses, and working out minutes late and minutes
 * early against a schedule. The minutes exist twice, as SQL expressions and as C++ functions. One
 * test pins the SQL to worked figures, and another then holds the C++ functions to the SQL minute
 * by minute, so a change to either side has to be made in both. The tests share only the database
 * connection and can run in any order.
 */
#include "MergeTimes.h"
#include "TestDatabase.h"

#include <cmath>
#include <set>

#include <QTest>

using MergeTimes::Schedule;

// Qt Test runs a slot once for each row of the slot that has the same name plus "_data". Renaming
// one of a pair without the other leaves the test without rows, and its QFETCH then finds no data.
class TestMergeTimes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void punchTime_data();
    void punchTime();
    void timeParts_data();
    void timeParts();
    void laterTime_data();
    void laterTime();
    void exemptStatus_data();
    void exemptStatus();
    void minutesOnServer_data();
    void minutesOnServer();
    void minutesHereAsOnServer_data();
    void minutesHereAsOnServer();
    void quoteInTimeKeepsStatementForm();

private:
    // Used by the three tests that put expressions to the server. They send nothing but selects,
    // so no test leaves rows behind for the next one.
    TestDatabase m_db;
};

// Both parts are padded to two digits. The padding matters because the readers tested below take
// exactly two characters from each end: an unpadded "7:05" would yield no hour.
void TestMergeTimes::punchTime_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("expected");
    QTest::newRow("both one digit") << 7 << 5 << "07:05";
    QTest::newRow("midnight") << 0 << 0 << "00:00";
    QTest::newRow("two digits") << 23 << 59 << "23:59";
    QTest::newRow("minute ten") << 9 << 10 << "09:10";
}

void TestMergeTimes::punchTime()
{
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, expected);
    QCOMPARE(MergeTimes::punchTime(hour, minute), expected);
}

// The hour comes from the first two characters and the minute from the last two, whatever stands
// between them. So "7:30" offers "7:" as its hour and fails, yet still gives minute 30, while
// "07:30:00" gives minute 0 because its last two characters are the seconds.
void TestMergeTimes::timeParts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("hour"); // -1: does not read
    QTest::addColumn<int>("minute");
    // Stricter than the two readers: "07.30" and "0730" both give 7 and 30 but are not clock text.
    // Having both parts readable is therefore no substitute for this check.
    QTest::addColumn<bool>("clock"); // a schedule text the server reads as hours and minutes
    QTest::newRow("plain") << "07:30" << 7 << 30 << true;
    QTest::newRow("one-digit hour") << "7:30" << -1 << 30 << false;
    QTest::newRow("one-digit minute") << "07:3" << 7 << -1 << false;
    QTest::newRow("seconds") << "07:30:00" << 7 << 0 << false;
    QTest::newRow("dotted") << "07.30" << 7 << 30 << false;
    QTest::newRow("trailing blank") << "07:30 " << 7 << -1 << false;
    QTest::newRow("no separator") << "0730" << 7 << 30 << false;
    QTest::newRow("letters") << "ab:cd" << -1 << -1 << false;
    QTest::newRow("blank hour") << " 7:30" << -1 << 30 << false;
    QTest::newRow("one character") << "7" << -1 << -1 << false;
    QTest::newRow("empty") << "" << -1 << -1 << false;
    QTest::newRow("arabic-indic digits") << QStringLiteral("\u0660\u0667:30") << -1 << 30 << false;
}

// Hour and minute are read separately, so one can fail while the other succeeds, and each row
// states both outcomes. A failed read is turned into -1, which no readable part gives in these
// rows.
void TestMergeTimes::timeParts()
{
    QFETCH(QString, text);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(bool, clock);
    const Result<qint32> h = MergeTimes::hourOf(text);
    const Result<qint32> m = MergeTimes::minuteOf(text);
    QCOMPARE(h.ok() ? *h : -1, hour);
    QCOMPARE(m.ok() ? *m : -1, minute);
    // A failed hour must carry code 13 and quote the text it could not read, so that a message
    // names the offending value. For a failed minute only the failure itself is checked.
    if (!h.ok()) {
        QCOMPARE(h.error().code, 13);
        QVERIFY(h.error().message.contains(text));
    }
    QCOMPARE(MergeTimes::isClockText(text), clock);
}

// Times are compared by their hour and minute numbers, not as strings. That is why "07:45" and
// "07-45" count as equal, and the differing separator then shows which argument came back: on a
// tie it is the second one.
void TestMergeTimes::laterTime_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("expected"); // "fail": the conversion fails
    QTest::newRow("a later by hour") << "16:10"
                                     << "07:45"
                                     << "16:10";
    QTest::newRow("b later by hour") << "07:45"
                                     << "16:10"
                                     << "16:10";
    QTest::newRow("a later by minute") << "07:46"
                                       << "07:45"
                                       << "07:46";
    QTest::newRow("b later by minute") << "07:45"
                                       << "07:46"
                                       << "07:46";
    QTest::newRow("equal gives b") << "07:45"
                                   << "07-45"
                                   << "07-45";
    QTest::newRow("equal gives b, swapped") << "07-45"
                                            << "07:45"
                                            << "07:45";
    // An empty side means there is no time there, and the other side is returned just as it
    // stands, without being read. That is how "x7:45" survives next to an empty text but fails
    // next to "07:45", where a comparison needs its hour.
    QTest::newRow("only a") << "07:45"
                            << ""
                            << "07:45";
    QTest::newRow("only b") << ""
                            << "07:45"
                            << "07:45";
    QTest::newRow("both empty") << ""
                                << ""
                                << "";
    QTest::newRow("bad a") << "x7:45"
                           << "07:45"
                           << "fail";
    QTest::newRow("bad minute of b") << "07:45"
                                     << "07:4x"
                                     << "fail";
    QTest::newRow("bad a alone is kept") << "x7:45"
                                         << ""
                                         << "x7:45";
}

void TestMergeTimes::laterTime()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, expected);
    const Result<QString> later = MergeTimes::LaterTime(a, b);
    // Leaves before the value is looked at, since a failed result has none to compare.
    if (expected == QLatin1String("fail")) {
        QVERIFY(!later.ok());
        return;
    }
    QVERIFY(later.ok());
    QCOMPARE(*later, expected);
}

// The match is exact in case and blanks: "Tugas Belajar" is exempt and "tugas belajar" is not, and
// " CUTI" fails for its leading blank. Making the comparison more lenient would change which
// statuses count as exempt.
void TestMergeTimes::exemptStatus_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("exempt");
    for (const char* s :
         {"SAKIT", "Tugas Belajar", "TB", "IJIN", "IZIN", "CUTI", "Lepas Piket", "DD", "LP", "DL"})
        QTest::newRow(s) << QString::fromLatin1(s) << true;
    QTest::newRow("lower case") << "cuti" << false;
    QTest::newRow("mixed case") << "Cuti" << false;
    QTest::newRow("leading blank") << " CUTI" << false;
    QTest::newRow("tugas belajar lower") << "tugas belajar" << false;
    QTest::newRow("absent") << "TK" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMergeTimes::exemptStatus()
{
    QFETCH(QString, status);
    QFETCH(bool, exempt);
    QCOMPARE(MergeTimes::isExemptStatus(status), exempt);
}

// The expressions are evaluated by the server, as the merge's statements are.
void TestMergeTimes::minutesOnServer_data()
{
    QTest::addColumn<QString>("p");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("late");
    QTest::addColumn<int>("early");
    // Day shift.
    QTest::newRow("day: late 15") << "07:45"
                                  << "07:30"
                                  << "16:00" << 15 << 495;
    QTest::newRow("day: before start") << "06:50"
                                       << "07:30"
                                       << "16:00" << 0 << 550;
    QTest::newRow("day: at start") << "07:30"
                                   << "07:30"
                                   << "16:00" << 0 << 510;
    QTest::newRow("day: after end") << "16:10"
                                    << "07:30"
                                    << "16:00" << 520 << 0;
    QTest::newRow("day: at end") << "16:00"
                                 << "07:30"
                                 << "16:00" << 510 << 0;
    // Overnight 22:00 to 06:00.
    QTest::newRow("night: after start") << "22:10"
                                        << "22:00"
                                        << "06:00" << 10 << 470;
    QTest::newRow("night: at start") << "22:00"
                                     << "22:00"
                                     << "06:00" << 0 << 480;
    QTest::newRow("night: after midnight") << "05:30"
                                           << "22:00"
                                           << "06:00" << 450 << 30;
    QTest::newRow("night: after end") << "06:10"
                                      << "22:00"
                                      << "06:00" << 490 << 0;
    // The window of an overnight shift closes four hours after its end and opens six hours before
    // its start, both limits included. So 10:00 still counts 720 minutes late and 16:00 still
    // counts 840 early, but 10:01 and 15:59 give 0 for both.
    QTest::newRow("night: end + 4h") << "10:00"
                                     << "22:00"
                                     << "06:00" << 720 << 0;
    QTest::newRow("night: past end + 4h") << "10:01"
                                          << "22:00"
                                          << "06:00" << 0 << 0;
    QTest::newRow("night: evening before start") << "21:55"
                                                 << "22:00"
                                                 << "06:00" << 0 << 485;
    QTest::newRow("night: start - 6h") << "16:00"
                                       << "22:00"
                                       << "06:00" << 0 << 840;
    QTest::newRow("night: before start - 6h") << "15:59"
                                              << "22:00"
                                              << "06:00" << 0 << 0;
}

void TestMergeTimes::minutesOnServer()
{
    RAVELIN_REQUIRE_DATABASE(m_db);
    QFETCH(QString, p);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, late);
    QFETCH(int, early);
    // Only the hours decide whether a shift is overnight. 22:00 to 06:00 is, as 6 is less than 22,
    // but an end earlier by minutes alone, such as 08:30 to 08:10, is treated as a day shift.
    const bool overnight = end.left(2).toInt() < start.left(2).toInt();
    const Schedule s{start, end, overnight};
    const Result<RecordSet> rows = m_db.select(
        QStringLiteral("select ") + MergeTimes::LateExpression(p, s) + QStringLiteral(" as late, ") +
        MergeTimes::EarlyExpression(p, s) + QStringLiteral(" as early"));
    QVERIFY2(rows.ok(), qPrintable(rows.error().message));
    // toInt() turns a NULL into 0, so a 0 expected here does not tell the two apart. The
    // comparison with the C++ functions below does keep them separate.
    QCOMPARE(rows->value(0, QStringLiteral("late")).toInt(), late);
    QCOMPARE(rows->value(0, QStringLiteral("early")).toInt(), early);
}

// The merge works the minutes out itself; the server's expressions are what
// they must equal, NULLs included, over every minute a schedule makes a
// difference at and a sample of the rest of the day.
void TestMergeTimes::minutesHereAsOnServer_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::newRow("office hours") << "07:30"
                                  << "16:00";
    QTest::newRow("ends at midnight") << "16:00"
                                      << "00:00";
    QTest::newRow("starts at midnight") << "00:00"
                                        << "08:00";
    QTest::newRow("start and end the same") << "08:00"
                                            << "08:00";
    QTest::newRow("night") << "22:00"
                           << "06:00";
    QTest::newRow("night ending at midnight's minute") << "23:59"
                                                       << "00:01";
    // Despite the row's name this schedule is not overnight: both hours are 22, so the flag worked
    // out in the test is false.
    QTest::newRow("night, end in the same hour as the start") << "22:30"
                                                              << "22:10";
    QTest::newRow("end before start by minutes only") << "08:30"
                                                      << "08:10";
    // Hours and minutes outside the clock's range are included because both sides must agree on
    // these too, not only on well-formed schedules.
    QTest::newRow("hour past the day") << "25:00"
                                       << "07:00";
    QTest::newRow("minute past the hour") << "07:75"
                                          << "16:00";
    QTest::newRow("end's minute past the hour") << "22:00"
                                                << "06:99";
    QTest::newRow("zeros") << "00:00"
                           << "00:00";
}

void TestMergeTimes::minutesHereAsOnServer()
{
    RAVELIN_REQUIRE_DATABASE(m_db);
    QFETCH(QString, start);
    QFETCH(QString, end);
    const bool overnight = end.left(2).toInt() < start.left(2).toInt();
    const Schedule s{start, end, overnight};
    // Every fifth minute of the day, and the minutes around the schedule's
    // edges (start, end, midnight, six hours before the start, four after
    // the end).
    std::set<int> minutes;
    // A set, because the edges below often fall on a fifth minute already, and a duplicate would
    // only repeat a comparison.
    for (int m = 0; m < 24 * 60; m += 5)
        minutes.insert(m);
    const int startMinute = start.left(2).toInt() * 60 + start.right(2).toInt();
    const int endMinute = end.left(2).toInt() * 60 + end.right(2).toInt();
    // Edges outside the day are dropped, not wrapped round. A start of 00:00 puts the six-hour
    // edge at -360, which adds nothing, and a start of 25:00 is minute 1500, of which only the
    // edge at 1140 (19:00) remains.
    for (const int edge :
         {startMinute, endMinute, 0, 24 * 60 - 1, startMinute - 6 * 60, endMinute + 4 * 60}) {
        for (int d = -2; d <= 2; ++d) {
            const int m = edge + d;
            if (m >= 0 && m < 24 * 60)
                minutes.insert(m);
        }
    }
    const std::vector<int> all(minutes.begin(), minutes.end());
    // Each punch adds three expressions, so one select carries at most 300 columns. Office hours
    // come to 309 minutes, the 288 fives and 21 more round the edges, which makes three full
    // selects and one of 9 punches.
    constexpr std::size_t kPerQuery = 100;
    for (std::size_t at = 0; at < all.size(); at += kPerQuery) {
        QStringList expressions;
        std::vector<QString> punches;
        for (std::size_t i = at; i < std::min(all.size(), at + kPerQuery); ++i) {
            const QString p = MergeTimes::punchTime(all[i] / 60, all[i] % 60);
            punches.push_back(p);
            // The order of these three appends fixes the columns read back below. The expressions
            // have no aliases, so position is all that identifies them: punch k has late at 3k,
            // early at 3k + 1 and the previous night at 3k + 2.
            expressions.append(MergeTimes::LateExpression(p, s));
            expressions.append(MergeTimes::EarlyExpression(p, s));
            expressions.append(MergeTimes::PreviousNightEarlyExpression(p, end));
        }
        const Result<RecordSet> rows =
            m_db.select(QStringLiteral("select ") + expressions.join(QLatin1Char(',')));
        QVERIFY2(rows.ok(), qPrintable(rows.error().message));
        const auto server = [&rows](int column) -> std::optional<qint64> {
            const QVariant v = rows->value(0, column);
            if (v.isNull())
                return std::nullopt;
            // "/60" gives a decimal; its fraction is always zero here.
            const double value = v.toDouble();
            // A fraction would be cut off by the cast, and 15.5 could then pass as 15. The odd
            // number returned instead makes the comparison fail and shows up in its message.
            if (value != std::floor(value))
                return -999999;
            return qint64(value);
        };
        for (std::size_t k = 0; k < punches.size(); ++k) {
            const QString& p = punches[k];
            const auto show = [](const std::optional<qint64>& n) {
                return n ? QString::number(*n) : QStringLiteral("NULL");
            };
            const std::optional<qint64> late = MergeTimes::lateMinutes(p, s);
            const std::optional<qint64> early = MergeTimes::earlyMinutes(p, s);
            const std::optional<qint64> night = MergeTimes::previousNightEarlyMinutes(p, end);
            const int column = int(k) * 3;
            // Comparing optionals keeps NULL distinct from zero: two empty ones are equal, but an
            // empty one never equals 0.
            QVERIFY2(late == server(column), qPrintable(QStringLiteral("late at %1: here %2, server %3")
                                                            .arg(p, show(late), show(server(column)))));
            QVERIFY2(early == server(column + 1),
                     qPrintable(QStringLiteral("early at %1: here %2, server %3")
                                    .arg(p, show(early), show(server(column + 1)))));
            QVERIFY2(night == server(column + 2),
                     qPrintable(QStringLiteral("previous night at %1: here %2, server %3")
                                    .arg(p, show(night), show(server(column + 2)))));
        }
    }
}

void TestMergeTimes::quoteInTimeKeepsStatementForm()
{
    RAVELIN_REQUIRE_DATABASE(m_db);
    // Holds a quote, a closing parenthesis, a comment mark and a final backslash, each of which
    // could change the statement if it were taken as SQL instead of text.
    const QString hostile = QStringLiteral("07:45'), 1) -- \\");
    for (bool overnight : {false, true}) {
        // The flag is set by hand to reach both forms of the expressions; worked out from these
        // texts it would be false, as start and end are the same.
        const Schedule s{hostile, hostile, overnight};
        const Result<RecordSet> rows =
            m_db.select(QStringLiteral("select ") + MergeTimes::LateExpression(hostile, s) +
                        QStringLiteral(" as late, ") + MergeTimes::EarlyExpression(hostile, s) +
                        QStringLiteral(" as early"));
        QVERIFY2(rows.ok(), qPrintable(rows.error().message));
        // Had the quote ended its literal, the comment mark would have swallowed the rest of the
        // statement, the second alias included. Exactly two columns with these names show that the
        // text stayed inside its literals.
        QCOMPARE(rows->columns(), QStringList({QStringLiteral("late"), QStringLiteral("early")}));
    }
}

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestMergeTimes)
#include "tst_mergetimes.moc"
