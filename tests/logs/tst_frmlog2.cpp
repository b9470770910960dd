// The quick log viewer on the simulated terminal: its listing, its limit, the
// machine number it follows, its silence and its boxes.

#include "FrmLog2.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"
#include "UiRecorder.h"
#include "WindowWorld.h"

#include <QListWidget>
#include <QTest>

namespace {

/// The quick viewer in the window test world; it reads the main window's
/// machine number at each click.
struct ViewerWorld : WindowWorld
{
    bool start()
    {
        if (!WindowWorld::start())
            return false;
        window = std::make_unique<FrmLog2>(control, ui, [this] { return machine; });
        window->show();
        return true;
    }

    void seed(int count)
    {
        terminal.edit([count](Emulator::TerminalState& s) {
            for (int n = 1; n <= count; ++n)
                s.glog.append(Emulator::GLogRecord{-1, n, 1, 65539, 2024, 3, 5, 8, 7, 0});
        });
    }

    QListWidget* list() const { return find<QListWidget>("List1"); }

    qint32 machine = 1; ///< the main window's list, read at each click
};

} // namespace

class TestFrmLog2 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listsAtMost30000Lines();
    void silentWhenTheTerminalCannotBeDisabled();
    void followsTheMainWindowsMachineNumber();
    void hapusLog();
};

void TestFrmLog2::listsAtMost30000Lines()
{
    ViewerWorld w;
    QVERIFY(w.start());
    w.seed(30001);
    QCOMPARE(w.window->windowTitle(), QStringLiteral("Log"));

    w.click("Command1");

    QCOMPARE(w.list()->count(), 30000);
    QCOMPARE(w.list()->item(0)->text(), QStringLiteral("1 / 65539 / 2024 / 3 / 5 / 8 / 7"));
    QCOMPARE(w.list()->item(29999)->text().section(QLatin1Char(' '), 0, 0), QStringLiteral("30000"));
    QVERIFY(w.ui.boxes.isEmpty());
    QVERIFY(!w.ui.busy);
    QVERIFY(w.terminal.deviceEnabled());
}

void TestFrmLog2::silentWhenTheTerminalCannotBeDisabled()
{
    ViewerWorld w;
    QVERIFY(w.start());
    w.seed(3);
    w.click("Command1");
    QCOMPARE(w.list()->count(), 3);

    w.terminal.edit([](Emulator::TerminalState& s) { s.glog.clear(); });
    w.terminal.refuseEnableDevice();
    w.click("Command1");
    w.click("Command2");

    QCOMPARE(w.list()->count(), 3); // the old contents stay
    QVERIFY(w.ui.boxes.isEmpty());
    QVERIFY(!w.ui.busy);

    // A refused read shows its error's name in a box; the terminal is enabled again.
    w.terminal.clearFaults();
    QVERIFY(w.terminal.failOperation(QStringLiteral("ReadGeneralLogData"), ERR_READ_FAIL));
    w.click("Command1");
    QCOMPARE(w.ui.boxes, QStringList{QStringLiteral("ERR_READ_FAIL")});
    QVERIFY(w.terminal.deviceEnabled());
}

void TestFrmLog2::followsTheMainWindowsMachineNumber()
{
    ViewerWorld w;
    QVERIFY(w.start());
    w.seed(2);
    // Another machine number chosen after the viewer was opened: the terminal
    // (machine 1) does not answer to it, so the click ends silently.
    w.machine = 3;
    w.click("Command1");
    QCOMPARE(w.list()->count(), 0);
    w.machine = 1;
    w.click("Command1");
    QCOMPARE(w.list()->count(), 2);
}

void TestFrmLog2::hapusLog()
{
    ViewerWorld w;
    QVERIFY(w.start());
    w.seed(5);
    w.click("Command2");
    QCOMPARE(w.ui.boxes, QStringList{QStringLiteral("Data Log telah berhasil dihapus")});
    QCOMPARE(w.terminal.state().glog.size(), 0);

    QVERIFY(w.terminal.failOperation(QStringLiteral("EmptyGeneralLogData"), ERR_INVALID_PARAM));
    w.click("Command2");
    QCOMPARE(w.ui.boxes.last(), QStringLiteral("ERR_INVALID_PARAM"));
    QVERIFY(w.terminal.deviceEnabled());
}

QTEST_MAIN(TestFrmLog2)
#include "tst_frmlog2.moc"
