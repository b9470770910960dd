// The bell schedule as a value: its block, the boxes' texts with their
// checks, and a round trip through the simulated terminal.
#include "BellSchedule.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"

#include <QTest>

class TestBellSchedule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The 72 bytes are three runs of 24: used flags from 0, hours from 24, minutes from 48. Point
    // n, counted from 0, therefore has its bytes at n, 24 + n and 48 + n; the last point uses 23,
    // 47 and 71.
    void blockLayoutAndFlags()
    {
        std::array<quint8, 72> block{};
        block[0] = 1;  // point 1 used
        block[1] = 2;  // point 2: a flag the schedule does not know
        block[23] = 1; // point 24 used
        block[24] = 7;
        block[24 + 23] = 23;
        block[48] = 30;
        block[48 + 23] = 75; // the terminal's to judge
        // The count is not part of the block and is handed over beside it.
        const BellSchedule s = BellSchedule::fromBlock(block, 3);
        QCOMPARE(s.points[0], (BellSchedule::Point{true, 7, 30}));
        QVERIFY(!s.points[1].used);
        QCOMPARE(s.points[23], (BellSchedule::Point{true, 23, 75}));
        QCOMPARE(s.count, 3);
        // The unknown flag 2 is the one byte that changes on the way back; hour 23 and minute 75
        // come out as they went in.
        std::array<quint8, 72> back = block;
        back[1] = 0; // written back as not used
        QVERIFY(s.toBlock() == back);
        // Once a block has passed through the schedule, a further pass changes nothing.
        QCOMPARE(BellSchedule::fromBlock(s.toBlock(), s.count), s);
    }

    // Points are counted from 0 in the rows but from 1 in the refusals, so index 2 is reported as
    // "Point 3" and index 23 as "Point 24".
    void boxTexts_data()
    {
        QTest::addColumn<int>("point");
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("minute");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("taken"); ///< "hour:minute/count" as stored; empty: refused
        QTest::addColumn<QString>("refusal");
        QTest::newRow("empty boxes are 0") << 0 << ""
                                           << ""
                                           << ""
                                           << "0:0/0"
                                           << "";
        QTest::newRow("minute 75 is the terminal's to judge") << 5 << "8"
                                                              << "75"
                                                              << "2"
                                                              << "8:75/2"
                                                              << "";
        // A tie goes to the even neighbour: 8.5 becomes 8, 2.5 becomes 2 and 3.5 becomes 4.
        // Rounding halves up would give 9:3/4 instead.
        QTest::newRow("halves round to even") << 5 << "8.5"
                                              << "2.5"
                                              << "3.5"
                                              << "8:2/4"
                                              << "";
        // Hours and minutes are limited only by the byte that carries them, so 75 passes as a
        // minute while 300 is refused.
        QTest::newRow("hour 300 does not fit a byte") << 2 << "300"
                                                      << "0"
                                                      << "1"
                                                      << ""
                                                      << "Point 3 hour: Value out of range: 300 (0 to 255)";
        QTest::newRow("minute -1") << 23 << "0"
                                   << "-1"
                                   << "1"
                                   << ""
                                   << "Point 24 minute: Value out of range: -1 (0 to 255)";
        // 3000000000 is above 2147483647, the largest signed 32-bit value. The count belongs to
        // the whole schedule, so its refusal names no point.
        QTest::newRow("count beyond a terminal word")
            << 0 << "0"
            << "0"
            << "3000000000"
            << ""
            << "Bell Count: Value out of range: 3000000000 (-2147483648 to 2147483647)";
    }

    void boxTexts()
    {
        QFETCH(int, point);
        QFETCH(QString, hour);
        QFETCH(QString, minute);
        QFETCH(QString, count);
        QFETCH(QString, taken);
        QFETCH(QString, refusal);
        // Starting from the texts of an empty schedule leaves the other 23 points readable, so
        // only the boxes filled in below can cause a refusal.
        BellSchedule::Texts texts = BellSchedule{}.toTexts();
        texts.hours[point] = hour;
        texts.minutes[point] = minute;
        texts.count = count;
        texts.used[size_t(point)] = true;
        const Result<BellSchedule> s = BellSchedule::fromTexts(texts);
        if (!refusal.isEmpty()) {
            QVERIFY(!s);
            QCOMPARE(s.error().message, refusal);
            // A refused result holds no schedule, so the checks below must not be reached.
            return;
        }
        QVERIFY(s);
        const BellSchedule::Point& p = s->points[size_t(point)];
        QVERIFY(p.used);
        // Joins the three stored numbers so that one column checks them all: hour 8, minute 2 and
        // count 4 give "8:2/4".
        QCOMPARE(QStringLiteral("%1:%2/%3").arg(p.hour).arg(p.minute).arg(s->count), taken);
    }

    void roundTripThroughTheTerminal()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        BellSchedule s;
        s.count = 4;
        s.points[0] = {true, 7, 0};
        s.points[12] = {true, 12, 30};
        // An unused point with a time set: the flag must not cause the time to be dropped, which
        // the check of minute byte 48 + 23 = 71 and the comparison after reading back show.
        s.points[23] = {false, 16, 45};
        QVERIFY(s.write(control, 1));
        const Emulator::TerminalState held = terminal.state();
        QCOMPARE(held.settings.bell.count, 4);
        // Looks into the terminal's own block, so a mistake made alike in writing and reading
        // cannot cancel itself out. Index 12 holds the flag and 24 + 12 = 36 the hour of the same
        // point.
        QCOMPARE(held.settings.bell.block[12], quint8(1));
        QCOMPARE(held.settings.bell.block[24 + 12], quint8(12));
        QCOMPARE(held.settings.bell.block[48 + 23], quint8(45));
        QCOMPARE(BellSchedule::read(control, 1), std::optional<BellSchedule>(s));

        // Set after the good read, so the same call on the same link now differs only by this
        // fault. The read then gives no schedule, and the terminal's code is left as the control's
        // last error.
        QVERIFY(terminal.failOperation(QStringLiteral("GetBellTime"), ERR_NON_CARRYOUT));
        QVERIFY(!BellSchedule::read(control, 1));
        QCOMPARE(lastError(control), qint32(ERR_NON_CARRYOUT));
    }
};

QTEST_GUILESS_MAIN(TestBellSchedule)
#include "tst_bellschedule.moc"
