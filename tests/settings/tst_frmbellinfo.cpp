// The bell window on the simulated terminal: read into the boxes, edit and
// write back, flags above 1, boxes that do not fit a byte.
#include "ReadWriteFailures.h"
#include "TickWatch.h"
#include "WindowWorld.h"
#include "frmBellInfo.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

using Op = TermProtocol::Op;

namespace {

// The windows name their controls as array name, underscore and index, so element("txtHour", 4)
// gives "txtHour_4". The result is a temporary; its constData() in the finders below stays valid
// only until the end of the full expression, long enough for the lookup.
QByteArray element(const char* array, int index)
{
    return QByteArray(array) + '_' + QByteArray::number(index);
}

// The indexes are zero-based points of the bell schedule. The finders look a control up by name at
// each call, so they need a window that has been opened.
struct World : WindowWorld
{
    QLineEdit* hour(int i) const { return find<QLineEdit>(element("txtHour", i).constData()); }
    QLineEdit* minute(int i) const { return find<QLineEdit>(element("txtMinute", i).constData()); }
    QCheckBox* used(int i) const { return find<QCheckBox>(element("chkValid", i).constData()); }
    // Returned by value, so a schedule kept in a local stays as it was at that moment, whatever
    // the terminal is told afterwards.
    const Emulator::BellSchedule bells() const { return terminal.state().settings.bell; }
};

} // namespace

// Each test builds its own World, so contents, faults and delays set on one terminal never reach
// the next test. A slot ending in _data supplies the rows for the slot of the same name, which
// then runs once per row.
class TestFrmBellInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readEditWrite()
    {
        World w;
        QVERIFY(w.start());
        // The block is three runs of 24 bytes: flags from 0, hours from 24, minutes from 48. Point
        // i therefore lies at i, 24 + i and 48 + i, and the values here make point 0 a bell in use
        // at 7:30.
        w.terminal.edit([](Emulator::TerminalState& s) {
            s.settings.bell.count = 3;
            s.settings.bell.block[0] = 1;
            s.settings.bell.block[24] = 7;
            s.settings.bell.block[48] = 30;
            s.settings.bell.block[13] = 2; // a flag the window does not know
            s.settings.bell.block[24 + 13] = 12;
        });
        w.open<frmBellInfo>(1);
        QCOMPARE(w.window->windowTitle(), QStringLiteral("Setting Bell Time"));
        w.click("cmdRead");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QVERIFY(w.used(0)->isChecked());
        QCOMPARE(w.hour(0)->text(), QStringLiteral("7"));
        QCOMPARE(w.minute(0)->text(), QStringLiteral("30"));
        // Flag 2 leaves the box unticked, yet the hour of the same point is still loaded: an
        // unused point does not lose its time.
        QVERIFY(!w.used(13)->isChecked());
        QCOMPARE(w.hour(13)->text(), QStringLiteral("12"));
        QCOMPARE(w.find<QLineEdit>("txtBellCount")->text(), QStringLiteral("3"));

        w.used(23)->setChecked(true);
        w.hour(23)->setText(QStringLiteral("16"));
        // The window only asks that a number fits a byte, so 75 goes out as typed.
        w.minute(23)->setText(QStringLiteral("75")); // the terminal's to judge
        w.type("txtBellCount", QStringLiteral("4"));
        w.click("cmdWrite");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        const Emulator::BellSchedule held = w.bells();
        QCOMPARE(held.count, 4);
        QCOMPARE(held.block[13], quint8(0)); // the unknown flag went back as 0
        QCOMPARE(held.block[23], quint8(1));
        QCOMPARE(held.block[24 + 23], quint8(16));
        QCOMPARE(held.block[48 + 23], quint8(75));
        // Point 0 was not touched after the read. Its 7 shows that a write sends the whole block
        // from the boxes, not just the edited points.
        QCOMPARE(held.block[24], quint8(7));
        QVERIFY(w.terminal.deviceEnabled());
    }

    void writeWithoutReadSendsTheBoxes()
    {
        World w;
        QVERIFY(w.start());
        // Filling every byte with 9 makes the zeros checked below meaningful: they can only have
        // come from the untouched boxes of a freshly opened window.
        w.terminal.edit([](Emulator::TerminalState& s) { s.settings.bell.block.fill(9); });
        w.open<frmBellInfo>(1);
        w.click("cmdWrite");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        const Emulator::BellSchedule held = w.bells();
        QVERIFY(std::all_of(held.block.cbegin(), held.block.cend(), [](quint8 b) { return b == 0; }));
        QCOMPARE(held.count, 0);
    }

    // A box that does not fit a byte is refused before the terminal is
    // disabled: nothing is sent, nothing half-written.
    void boxesThatDoNotFitAreRefused_data()
    {
        // The point is zero-based while the message counts from 1, so index 4 is reported as
        // "Point 5". The two rows miss the range on either side, once in an hour box and once in a
        // minute box.
        QTest::addColumn<int>("point");
        QTest::addColumn<bool>("minuteBox");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("hour 300") << 4 << false << "300"
                                  << "Point 5 hour: Value out of range: 300 (0 to 255)";
        QTest::newRow("minute -1") << 20 << true << "-1"
                                   << "Point 21 minute: Value out of range: -1 (0 to 255)";
    }

    void boxesThatDoNotFitAreRefused()
    {
        QFETCH(int, point);
        QFETCH(bool, minuteBox);
        QFETCH(QString, text);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        // The count is never read into the window, so a write that went through would replace this
        // 6 with what the count box holds.
        w.terminal.edit([](Emulator::TerminalState& s) { s.settings.bell.count = 6; });
        w.open<frmBellInfo>(1);
        (minuteBox ? w.minute(point) : w.hour(point))->setText(text);
        // Requests made while the window was set up must not be counted, as the check below wants
        // an empty list.
        w.terminal.clearRequests();
        w.click("cmdWrite");
        QCOMPARE(w.message(), message);
        QVERIFY(w.requestOps().isEmpty());
        QCOMPARE(w.bells().count, 6);
        QVERIFY(w.terminal.deviceEnabled());
    }

    // While the terminal is slow to answer the window goes on painting and
    // answering, and a second command clicked meanwhile does nothing.
    void staysAliveWhileTheTerminalIsSlow()
    {
        World w;
        QVERIFY(w.start());
        w.terminal.edit([](Emulator::TerminalState& s) { s.settings.bell.count = 2; });
        w.open<frmBellInfo>(1);
        w.terminal.setAnswerDelay(1000);
        w.terminal.clearRequests();
        TickWatch watch;
        int clicked = 0;
        // The counter is raised on each tick, so the fourth tick alone passes the test. By then
        // the read is waiting for its first answer, and both the second command and the close
        // arrive in the middle of it.
        watch.onTick = [&] {
            if (clicked++ == 3) {
                w.click("cmdWrite");
                w.window->close();
            }
        };
        watch.during([&] {
            w.click("cmdRead");
            return true;
        });
        w.terminal.setAnswerDelay(0);
        QVERIFY(watch.ticks() > 10);
        // The limit is half the answer delay: a window that blocked for even one answer would
        // leave a gap of about 1000 ms and fail.
        QVERIFY2(watch.longestGapMs() < 500, qPrintable(QString::number(watch.longestGapMs())));
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        // These are the requests of the read alone. The same operation opens and closes the
        // exchange, first to disable the terminal and then to enable it again; the write clicked
        // meanwhile added nothing.
        QCOMPARE(w.requestOps(), (QList<quint16>{quint16(Op::EnableDevice), quint16(Op::GetBellTime),
                                                 quint16(Op::EnableDevice)}));
        QVERIFY(w.window->isVisible());
        QCOMPARE(w.find<QLineEdit>("txtBellCount")->text(), QStringLiteral("2"));
    }

    void noDeviceAndFailures_data() { addReadWriteFailureRows("GetBellTime", "SetBellTime"); }

    void noDeviceAndFailures()
    {
        QFETCH(QString, button);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        w.open<frmBellInfo>(1);
        // A value typed beforehand makes a box overwritten or cleared by a failed read visible.
        w.hour(0)->setText(QStringLiteral("5"));
        QVERIFY(w.refuse(operation));
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), message);
        QCOMPARE(w.hour(0)->text(), QStringLiteral("5")); // a failed read changes no box
        w.terminal.clearFaults();
        QVERIFY(w.terminal.deviceEnabled());
    }
};

QTEST_MAIN(TestFrmBellInfo)
#include "tst_frmbellinfo.moc"
