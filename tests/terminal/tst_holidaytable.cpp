// The holiday table as a value: its list lines, the period typed into the
// window's box, and its exchange with the simulated terminal.
#include "HolidayTable.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"

#include <QTest>

// QtTest pairs a slot with the _data slot of the same name and runs it once for each row.
class TestHolidayTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listLines()
    {
        HolidayTable table;
        const QStringList fresh = table.listLines();
        QCOMPARE(fresh.size(), 256);
        QCOMPARE(fresh.first(), QStringLiteral("[No.] 001 [Day/Month] 01/01 [Period] 0"));
        QCOMPARE(fresh.last(), QStringLiteral("[No.] 256 [Day/Month] 01/01 [Period] 0"));
        // Index 9 prints as 010, as lines count from 1. Entries hold month, day, period, while the
        // line shows the day first.
        QVERIFY(table.setEntry(9, {12, 25, 2}));
        QCOMPARE(table.listLines().at(9), QStringLiteral("[No.] 010 [Day/Month] 25/12 [Period] 2"));
        // Only the index is checked, not the contents; the line pads to two digits but never cuts,
        // so 131 stays whole.
        QVERIFY(table.setEntry(10, {0, 131, -1})); // as a terminal may hold it
        QCOMPARE(table.listLines().at(10), QStringLiteral("[No.] 011 [Day/Month] 131/00 [Period] -1"));
        // 256 is one past the last index.
        QVERIFY(!table.setEntry(256, {}));
    }

    void periodFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("period"); ///< -1: refused
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("7") << "7" << 7;
        QTest::newRow("8") << "8" << -1;
        QTest::newRow("-1") << "-1" << -1;
        QTest::newRow("2.6 rounds") << "2.6" << 3;
        QTest::newRow("2.5 to even") << "2.5" << 2;
        // The range is checked on the number as typed, before rounding. 7.4 would round to 7 and
        // pass if the order were reversed, and -0.2 would pass as 0.
        QTest::newRow("7.4 is above 7 as typed") << "7.4" << -1;
        QTest::newRow("-0.2 is below 0 as typed") << "-0.2" << -1;
        QTest::newRow("2x reads its leading number") << "2x" << 2;
        // Text without a number reads as 0, which is a valid period and so is accepted.
        QTest::newRow("no number") << "abc" << 0;
        QTest::newRow("huge") << "1e300" << -1;
    }

    void periodFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, period);
        const Result<qint32> read = HolidayTable::periodFromText(text);
        if (period < 0) {
            QVERIFY(!read);
            QCOMPARE(read.error().message, QStringLiteral("Duration must be from 0 to 7days !"));
        } else {
            QVERIFY(read);
            QCOMPARE(*read, period);
        }
    }

    void roundTripThroughTheTerminal()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        HolidayTable table;
        QVERIFY(table.setEntry(0, {8, 17, 1}));
        QVERIFY(table.setEntry(255, {12, 31, 7}));
        QVERIFY(table.write(control, 1));
        const QList<qint32> held = terminal.state().settings.tables[HolidayTable::kKind];
        // Entry n starts at word 3n, so entry 255 fills words 765 to 767. Entry 1 was not set and
        // goes out with its default 1, 1, 0.
        QCOMPARE(held.size(), HolidayTable::kWords);
        QCOMPARE(held.mid(0, 6), (QList<qint32>{8, 17, 1, 1, 1, 0}));
        QCOMPARE(held.mid(765, 3), (QList<qint32>{12, 31, 7}));
        QCOMPARE(HolidayTable::read(control, 1), std::optional(table));

        // Makes the simulated terminal fail the read: the result is then empty and the terminal's
        // error code stays readable on the control.
        QVERIFY(terminal.failOperation(QStringLiteral("ReadDeviceTable"), ERR_NON_CARRYOUT));
        QVERIFY(!HolidayTable::read(control, 1));
        QCOMPARE(lastError(control), qint32(ERR_NON_CARRYOUT));
    }
};

QTEST_GUILESS_MAIN(TestHolidayTable)
#include "tst_holidaytable.moc"
