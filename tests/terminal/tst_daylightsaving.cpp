// The daylight-saving period as values: its ends put onto the pickers, the
// offset typed into the window's box, and the read and write chains against
// the simulated terminal, which stop at the first failure.
#include "DaylightSaving.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"

#include <QTest>

using DaylightSaving::Point;

// Lets a Point travel through QVariant, which the test table's column and QFETCH need.
Q_DECLARE_METATYPE(DaylightSaving::Point)

namespace {

// Sets the period straight in the terminal's state, so the setup does not depend on the write
// chain under test. Each table is month, day, hour, minute. Parameters are numbered from 1 but
// stored from index 0, hence the - 1 for the offset.
void holdPeriod(TestTerminal& terminal, const QList<qint32>& begin, const QList<qint32>& end, qint32 offset)
{
    terminal.edit([&](Emulator::TerminalState& s) {
        s.settings.tables[DaylightSaving::kBeginKind] = begin;
        s.settings.tables[DaylightSaving::kEndKind] = end;
        s.settings.info[DaylightSaving::kOffsetParameter - 1] = offset;
    });
}

} // namespace

class TestDaylightSaving : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // What the pickers cannot show is not loaded: they keep their own part.
    void pointsOntoThePickers_data()
    {
        QTest::addColumn<QDate>("shownDate");
        QTest::addColumn<Point>("point");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QStringList>("skipped");
        // Most rows start from this date, so a result with month 5 or day 20 shows which part was
        // kept.
        const QDate shown(2023, 5, 20);
        QTest::newRow("fits") << shown << Point{3, 26, 2, 0} << QDate(2023, 3, 26) << QTime(2, 0)
                              << QStringList{};
        // The parts are judged one by one: the month stays at 5, yet day 26 is still taken.
        QTest::newRow("month 0") << shown << Point{0, 26, 2, 0} << QDate(2023, 5, 26) << QTime(2, 0)
                                 << QStringList{"month 0"};
        QTest::newRow("month 13, day 0")
            << shown << Point{13, 0, 2, 0} << shown << QTime(2, 0) << QStringList{"month 13", "day 0"};
        // April is taken first, and day 31 is then judged against it. The picker's own day 20
        // stays.
        QTest::newRow("31 April") << shown << Point{4, 31, 2, 0} << QDate(2023, 4, 20) << QTime(2, 0)
                                  << QStringList{"day 31"};
        // A point carries no year, so the year shown decides: 2023 has no 29 February, while 2024
        // in the next row does.
        QTest::newRow("29 February, common year")
            << shown << Point{2, 29, 2, 0} << QDate(2023, 2, 20) << QTime(2, 0) << QStringList{"day 29"};
        QTest::newRow("29 February, leap year")
            << QDate(2024, 5, 20) << Point{2, 29, 2, 0} << QDate(2024, 2, 29) << QTime(2, 0) << QStringList{};
        // Day 30 is skipped, but the day shown, 31, does not exist in February either. It is cut
        // to the month's last day, 28, so that the date stays valid.
        QTest::newRow("the day shown does not fit the new month")
            << QDate(2023, 1, 31) << Point{2, 30, 2, 0} << QDate(2023, 2, 28) << QTime(2, 0)
            << QStringList{"day 30"};
        QTest::newRow("hour 24, minute 60") << shown << Point{3, 26, 24, 60} << QDate(2023, 3, 26)
                                            << QTime(9, 15) << QStringList{"hour 24", "minute 60"};
    }

    void pointsOntoThePickers()
    {
        QFETCH(QDate, shownDate);
        QFETCH(Point, point);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(QStringList, skipped);
        // 9:15 differs from the 2:00 used in the other rows, so a kept time cannot be mistaken for
        // a loaded one.
        const Point::Placed placed = point.onto(shownDate, QTime(9, 15));
        QCOMPARE(placed.date, date);
        QCOMPARE(placed.time, time);
        QCOMPARE(placed.skipped, skipped);
    }

    void offsetFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset"); ///< -1: refused
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("3") << "3" << 3;
        QTest::newRow("3.5") << "3.5" << -1;
        QTest::newRow("3.2 is above 3 as typed") << "3.2" << -1;
        QTest::newRow("-1") << "-1" << -1;
        // The limit applies to the number as typed, before rounding. 2.6 is within 3 and then
        // rounds to 3, whereas 3.2 would round to 3 as well but is already above the limit.
        QTest::newRow("2.6 is sent as 3") << "2.6" << 3;
        // Reading stops at the first character that does not belong to the number; with no number
        // at all, as in the next row, the offset is 0.
        QTest::newRow("2x is sent as 2") << "2x" << 2;
        QTest::newRow("empty") << "" << 0;
    }

    void offsetFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, offset);
        const Result<qint32> read = DaylightSaving::offsetFromText(text);
        if (offset < 0) {
            QVERIFY(!read);
            // Too large, fractional above 3 and negative all give this one message.
            QCOMPARE(read.error().message, QStringLiteral("offset must be from 0 to 3 hours !"));
        } else {
            QVERIFY(read);
            QCOMPARE(*read, offset);
        }
    }

    // Each row makes one step fail: the steps before it are done, none after it.
    void chainsStopAtTheFirstFailure_data()
    {
        QTest::addColumn<QString>("failing"); ///< empty: none
        // The steps are begin, end and offset, in that order.
        QTest::addColumn<int>("stepsDone");
        QTest::newRow("all") << "" << 3;
        // Faults are set by operation name, and both tables are read with the same operation. The
        // first one fails already, so there is no row with 1 step done.
        QTest::newRow("tables") << "ReadDeviceTable" << 0;
        QTest::newRow("offset") << "GetDeviceInfo" << 2;
    }

    void chainsStopAtTheFirstFailure()
    {
        QFETCH(QString, failing);
        QFETCH(int, stepsDone);
        TestTerminal terminal;
        QVERIFY(terminal.start());
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        holdPeriod(terminal, {3, 26, 2, 0}, {10, 29, 3, 0}, 1);
        if (!failing.isEmpty())
            QVERIFY(terminal.failOperation(failing, ERR_NON_CARRYOUT));
        // What was read before a failure stays in the reading; parts not reached are empty and not
        // zero, so a real offset of 0 can be told apart.
        const DaylightSaving::Reading reading = DaylightSaving::read(control, 1);
        QCOMPARE(reading.complete(), stepsDone == 3);
        QCOMPARE(reading.begin, stepsDone >= 1 ? std::optional(Point{3, 26, 2, 0}) : std::nullopt);
        QCOMPARE(reading.end, stepsDone >= 2 ? std::optional(Point{10, 29, 3, 0}) : std::nullopt);
        QCOMPARE(reading.offset, stepsDone >= 3 ? std::optional<qint32>(1) : std::nullopt);
        if (!failing.isEmpty())
            QCOMPARE(lastError(control), qint32(ERR_NON_CARRYOUT));
    }

    void writeStopsAtTheFirstFailure_data()
    {
        QTest::addColumn<QString>("failing"); ///< empty: none
        QTest::addColumn<bool>("tablesTaken");
        QTest::addColumn<bool>("offsetTaken");
        QTest::newRow("all") << "" << true << true;
        QTest::newRow("tables") << "WriteDeviceTable" << false << false;
        // Nothing is rolled back: the terminal keeps the new tables together with the old offset.
        QTest::newRow("offset") << "SetDeviceInfo" << true << false;
    }

    void writeStopsAtTheFirstFailure()
    {
        QFETCH(QString, failing);
        QFETCH(bool, tablesTaken);
        QFETCH(bool, offsetTaken);
        TestTerminal terminal;
        QVERIFY(terminal.start());
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        // The starting values differ from what is written below in both tables and in the offset,
        // so a value left alone can be told from one written.
        holdPeriod(terminal, {1, 1, 0, 0}, {1, 1, 0, 0}, 0);
        if (!failing.isEmpty())
            QVERIFY(terminal.failOperation(failing, ERR_NON_CARRYOUT));
        // Drops the requests made while linking, so the count at the end covers the write alone.
        terminal.clearRequests();
        const bool written = DaylightSaving::write(control, 1, {3, 26, 2, 0}, {10, 29, 3, 30}, 2);
        QCOMPARE(written, failing.isEmpty());
        const Emulator::TerminalSettings held = terminal.state().settings;
        const QList<qint32> untouched{1, 1, 0, 0};
        // The literal 1 and 2 pin which table holds the begin and which the end; the constants
        // used in the setup would hide a swap.
        QCOMPARE(held.tables[1], tablesTaken ? (QList<qint32>{3, 26, 2, 0}) : untouched);
        QCOMPARE(held.tables[2], tablesTaken ? (QList<qint32>{10, 29, 3, 30}) : untouched);
        QCOMPARE(held.info[DaylightSaving::kOffsetParameter - 1], offsetTaken ? 2 : 0);
        // After a refused begin nothing else is asked.
        if (failing == QLatin1String("WriteDeviceTable"))
            QCOMPARE(terminal.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDaylightSaving)
#include "tst_daylightsaving.moc"
