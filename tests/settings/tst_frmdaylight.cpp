// The daylight-saving window on the simulated terminal: its pickers at load,
// the period and offset read and written, the offset's boundaries, parts the
// pickers cannot show, and the read and write chains that stop at the first
// failure.
#include "WindowWorld.h"
#include "frmDayLight.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

namespace {

using Op = TermProtocol::Op;

// The terminal keeps the begin of the period in table 1, its end in table 2 and the offset in info
// word 18. Throughout, `end` is 0 for the begin and 1 for the end, and each end is four words:
// month, day, hour, minute.
struct World : WindowWorld
{
    QDateEdit* date(int end) const { return find<QDateEdit>(end == 0 ? "dtpDate_0" : "dtpDate_1"); }
    QTimeEdit* time(int end) const { return find<QTimeEdit>(end == 0 ? "dtpTime_0" : "dtpTime_1"); }
    QLineEdit* offset() const { return find<QLineEdit>("txtOffset"); }
    /// An end as the pickers show it: month, day, hour, minute.
    QList<qint32> shown(int end) const
    {
        const QDate d = date(end)->date();
        const QTime t = time(end)->time();
        return {d.month(), d.day(), t.hour(), t.minute()};
    }
    // The picker's own year is kept, because the terminal stores none. A day that does not exist
    // in that year makes an invalid QDate, which the picker ignores, so callers pass days that
    // every year has.
    void show(int end, int month, int day, int hour, int minute) const
    {
        date(end)->setDate(QDate(date(end)->date().year(), month, day));
        time(end)->setTime(QTime(hour, minute));
    }
    // Changes the terminal's state directly, without a request from the window, so a test can set
    // what a later read should find.
    void hold(const QList<qint32>& begin, const QList<qint32>& end, qint32 offsetHours)
    {
        terminal.edit([&](Emulator::TerminalState& s) {
            s.settings.tables[1] = begin;
            s.settings.tables[2] = end;
            s.settings.info[18] = offsetHours;
        });
    }
    // The end is added to the first table number: 0 gives table 1 and 1 gives table 2. The list is
    // a copy.
    QList<qint32> held(int end) const { return terminal.state().settings.tables[1 + end]; }
    qint32 heldOffset() const { return terminal.state().settings.info[18]; }
};

} // namespace

class TestFrmDayLight : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void atLoad()
    {
        World w;
        QVERIFY(w.start());
        w.open<frmDayLight>(1);
        QCOMPARE(w.window->windowTitle(), QStringLiteral("DayLight"));
        // The year is hidden by the format but still decides which days exist, so it has to be
        // known: whether 29 February can be shown depends on it.
        for (int end : {0, 1}) {
            QCOMPARE(w.date(end)->date().year(), QDate::currentDate().year());
            QCOMPARE(w.date(end)->displayFormat(), QStringLiteral("MM-dd"));
        }
        QCOMPARE(w.offset()->text(), QStringLiteral("0"));
        QCOMPARE(w.find<QLabel>("lbls_0")->text(), QStringLiteral("Begin of Time :"));
        QCOMPARE(w.find<QLabel>("lbls_2")->text(), QStringLiteral("End of Time :"));
        QCOMPARE(w.find<QLabel>("lbls_3")->text(), QStringLiteral("Offset :"));
    }

    void readEditWrite()
    {
        World w;
        QVERIFY(w.start());
        w.hold({3, 26, 2, 0}, {10, 29, 3, 0}, 1);
        w.open<frmDayLight>(1);
        w.click("cmdRead");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QCOMPARE(w.shown(0), (QList<qint32>{3, 26, 2, 0}));
        QCOMPARE(w.shown(1), (QList<qint32>{10, 29, 3, 0}));
        QCOMPARE(w.offset()->text(), QStringLiteral("1"));

        // All eight parts and the offset differ from what was read wherever it matters, so a value
        // left over from the read would show up in the comparisons below.
        w.show(0, 4, 2, 1, 30);
        w.show(1, 9, 30, 23, 59);
        w.offset()->setText(QStringLiteral("2"));
        w.terminal.clearRequests();
        w.click("cmdWrite");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QCOMPARE(w.held(0), (QList<qint32>{4, 2, 1, 30}));
        QCOMPARE(w.held(1), (QList<qint32>{9, 30, 23, 59}));
        QCOMPARE(w.heldOffset(), 2);
        // The order is part of the check: disable, begin table, end table, offset, enable. The two
        // table writes look alike here; the held values above show that each went to its own
        // table.
        QCOMPARE(w.requestOps(), (QList<quint16>{quint16(Op::EnableDevice), quint16(Op::WriteDeviceTable),
                                                 quint16(Op::WriteDeviceTable), quint16(Op::SetDeviceInfo),
                                                 quint16(Op::EnableDevice)}));
        QVERIFY(w.terminal.deviceEnabled());
    }

    // The offset is checked before anything is sent; the number sent is the
    // one checked.
    void offsetBoundaries_data()
    {
        // The box is read as a number with a fraction and then rounded. 2.6 goes out as 3, whereas
        // 3.5 would become 4 and is refused. For "2x" the leading number counts and the rest is
        // dropped.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("sent"); ///< -1: refused
        QTest::newRow("3") << "3" << 3;
        QTest::newRow("3.5") << "3.5" << -1;
        QTest::newRow("-1") << "-1" << -1;
        QTest::newRow("2.6") << "2.6" << 3;
        QTest::newRow("2x") << "2x" << 2;
    }

    void offsetBoundaries()
    {
        QFETCH(QString, typed);
        QFETCH(int, sent);
        World w;
        QVERIFY(w.start());
        // No row expects 1 to be sent, so an offset of 1 afterwards means the terminal was not
        // written.
        w.hold({1, 1, 0, 0}, {1, 1, 0, 0}, 1);
        w.open<frmDayLight>(1);
        w.offset()->setText(typed);
        w.terminal.clearRequests();
        w.click("cmdWrite");
        if (sent < 0) {
            // A refusal is told in a message box and leaves the status line at its text from load,
            // which the last check of this branch relies on.
            QCOMPARE(w.ui.boxes, QStringList{QStringLiteral("offset must be from 0 to 3 hours !")});
            QVERIFY(w.requestOps().isEmpty());
            QCOMPARE(w.heldOffset(), 1);
            QCOMPARE(w.message(), QStringLiteral("Message"));
        } else {
            QVERIFY(w.ui.boxes.isEmpty());
            QCOMPARE(w.message(), QStringLiteral("Success!"));
            QCOMPARE(w.heldOffset(), sent);
        }
    }

    // Each row makes one step fail: the steps before it are done and shown,
    // none after it is asked.
    void chainsStopAtTheFirstFailure_data()
    {
        // `stepsDone` counts the tables moved before the failure: 0 when the first table request
        // or the disabling fails, 2 when both tables went through and the offset failed. It
        // decides every expected value in the test.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("operation"); ///< empty: the terminal refuses to be disabled
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("stepsDone");
        QTest::newRow("read, No Device") << "cmdRead"
                                         << ""
                                         << "No Device" << 0;
        QTest::newRow("read, tables fail") << "cmdRead"
                                           << "ReadDeviceTable"
                                           << "ERR_NON_CARRYOUT" << 0;
        QTest::newRow("read, offset fails") << "cmdRead"
                                            << "GetDeviceInfo"
                                            << "ERR_NON_CARRYOUT" << 2;
        QTest::newRow("write, No Device") << "cmdWrite"
                                          << ""
                                          << "No Device" << 0;
        QTest::newRow("write, tables fail") << "cmdWrite"
                                            << "WriteDeviceTable"
                                            << "ERR_NON_CARRYOUT" << 0;
        QTest::newRow("write, offset fails") << "cmdWrite"
                                             << "SetDeviceInfo"
                                             << "ERR_NON_CARRYOUT" << 2;
    }

    void chainsStopAtTheFirstFailure()
    {
        QFETCH(QString, button);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        QFETCH(int, stepsDone);
        const bool reading = button == QLatin1String("cmdRead");
        World w;
        QVERIFY(w.start());
        // The terminal and the window are given different values on purpose, so each later check
        // can tell whether a value moved from one to the other or stayed.
        w.hold({3, 26, 2, 0}, {10, 29, 3, 0}, 1);
        w.open<frmDayLight>(1);
        w.show(0, 5, 5, 5, 5);
        w.show(1, 6, 6, 6, 6);
        w.offset()->setText(QStringLiteral("2"));
        QVERIFY(w.refuse(operation));
        // The counts below must cover the clicked command only.
        w.terminal.clearRequests();
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), message);
        // A refused request still counts as answered, so a failing offset gives 1. With the tables
        // or the disabling failing, the offset is never asked and the sum is 0.
        QCOMPARE(w.answered(Op::GetDeviceInfo) + w.answered(Op::SetDeviceInfo), stepsDone == 2 ? 1 : 0);
        // Without a device no table is asked for, although stepsDone is 0 there too, so that case
        // is kept out of the count. Otherwise the first table failing gives 1, and both succeeding
        // gives 2.
        if (!operation.isEmpty())
            QCOMPARE(w.answered(Op::ReadDeviceTable) + w.answered(Op::WriteDeviceTable),
                     stepsDone == 2 ? 2 : 1);
        w.terminal.clearFaults();
        QVERIFY(w.terminal.deviceEnabled());
        if (reading) {
            // A read that fails on the offset has already shown both tables, and they stay in the
            // pickers. One that fails earlier leaves the 5/5 and 6/6 set above.
            QCOMPARE(w.shown(0), stepsDone == 2 ? (QList<qint32>{3, 26, 2, 0}) : (QList<qint32>{5, 5, 5, 5}));
            QCOMPARE(w.shown(1),
                     stepsDone == 2 ? (QList<qint32>{10, 29, 3, 0}) : (QList<qint32>{6, 6, 6, 6}));
            // The same in every reading row: the offset either failed or was never asked, so the
            // typed 2 stays rather than the terminal's 1.
            QCOMPARE(w.offset()->text(), QStringLiteral("2"));
        } else {
            // The written tables are not rolled back when the offset fails afterwards: the
            // terminal then holds the new period with its old offset of 1.
            QCOMPARE(w.held(0), stepsDone == 2 ? (QList<qint32>{5, 5, 5, 5}) : (QList<qint32>{3, 26, 2, 0}));
            QCOMPARE(w.held(1), stepsDone == 2 ? (QList<qint32>{6, 6, 6, 6}) : (QList<qint32>{10, 29, 3, 0}));
            QCOMPARE(w.heldOffset(), 1);
        }
    }

    // What the pickers cannot show is not loaded, and the result says which.
    void partsThePickersCannotShow_data()
    {
        // The pickers stand at 5 May, 05:05 before the read, and each part is loaded on its own.
        // Month 0 keeps month 5 but takes day 10; 31 April takes month 4 and keeps day 5; hour 24
        // keeps hour 5 but takes minute 0.
        QTest::addColumn<QList<qint32>>("begin");
        QTest::addColumn<QList<qint32>>("shownBegin");
        QTest::addColumn<QString>("message");
        // The picker carries the current year, so 29 February loads in a leap year and is reported
        // in the others. The row computes its expectation to hold in both.
        const bool leap = QDate::isLeapYear(QDate::currentDate().year());
        QTest::newRow("month 0") << QList<qint32>{0, 10, 2, 0} << QList<qint32>{5, 10, 2, 0}
                                 << "Success!; Begin of Time: month 0 not loaded";
        QTest::newRow("31 April") << QList<qint32>{4, 31, 2, 0} << QList<qint32>{4, 5, 2, 0}
                                  << "Success!; Begin of Time: day 31 not loaded";
        QTest::newRow("hour 24") << QList<qint32>{3, 26, 24, 0} << QList<qint32>{3, 26, 5, 0}
                                 << "Success!; Begin of Time: hour 24 not loaded";
        QTest::newRow("29 February") << QList<qint32>{2, 29, 2, 0}
                                     << (leap ? QList<qint32>{2, 29, 2, 0} : QList<qint32>{2, 5, 2, 0})
                                     << (leap ? "Success!" : "Success!; Begin of Time: day 29 not loaded");
    }

    void partsThePickersCannotShow()
    {
        QFETCH(QList<qint32>, begin);
        QFETCH(QList<qint32>, shownBegin);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        w.hold(begin, {10, 29, 3, 0}, 1);
        w.open<frmDayLight>(1);
        // Gives the pickers known values, since a part that is not loaded keeps what was there.
        w.show(0, 5, 5, 5, 5);
        w.click("cmdRead");
        QCOMPARE(w.message(), message);
        QCOMPARE(w.shown(0), shownBegin);
        // A bad part in the begin must not hold up the rest: the end and the offset are loaded as
        // usual.
        QCOMPARE(w.shown(1), (QList<qint32>{10, 29, 3, 0}));
        QCOMPARE(w.offset()->text(), QStringLiteral("1"));
    }
};

QTEST_MAIN(TestFrmDayLight)
#include "tst_frmdaylight.moc"
