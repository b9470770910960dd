// The door lock window on the simulated terminal.
#include "WindowWorld.h"
#include "frmLockCtl.h"

#include <QPushButton>
#include <QTest>

using Op = TermProtocol::Op;

// Runs the door lock window against a simulated terminal, with a fresh WindowWorld for each test
// or data row. A test puts a door state or a fault into the terminal, opens the window, clicks
// buttons by object name and compares the message shown with what the terminal received and now
// holds. Each test ends by checking that the terminal is enabled again.
class TestFrmLockCtl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void doorStates_data()
    {
        QTest::addColumn<qint32>("state");
        QTest::addColumn<QString>("message");
        // 0 and 8 expect the same text, so "User State !" is not tied to a single code.
        QTest::newRow("0") << 0 << "User State !";
        QTest::newRow("1") << 1 << "Uncond Door Open State!";
        QTest::newRow("5") << 5 << "Door Close State!";
        QTest::newRow("7") << 7 << "Illegal open!";
        QTest::newRow("8") << 8 << "User State !";
    }

    void doorStates()
    {
        QFETCH(qint32, state);
        QFETCH(QString, message);
        WindowWorld w;
        QVERIFY(w.start());
        w.terminal.edit([&](Emulator::TerminalState& s) { s.settings.doorState = state; });
        w.open<frmLockCtl>(1);
        w.click("cmdGetDoorStatus");
        QCOMPARE(w.message(), message);
        QVERIFY(w.terminal.deviceEnabled());
    }

    void commands_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<qint32>("stateAfter");
        QTest::addColumn<QString>("message");
        QTest::newRow("Uncond Open") << "cmdUncondOpen" << 1 << "Uncond Door Open Success!";
        QTest::newRow("Uncond Close") << "cmdUncondClose" << 2 << "Uncond Door Close Success!";
        QTest::newRow("Door Open") << "cmdDoorOpen" << 3 << "Door Open Success!";
        QTest::newRow("Auto Recover") << "cmdAutoRecover" << 4 << "Auto Recover Success!";
        QTest::newRow("Reboot keeps the state") << "cmdRestart" << 7 << "Reboot Success!";
        QTest::newRow("Warn Cancel ends an illegal open")
            << "cmdWarnCancel" << 5 << "Warning cancel Success!";
    }

    void commands()
    {
        QFETCH(QString, button);
        QFETCH(qint32, stateAfter);
        QFETCH(QString, message);
        WindowWorld w;
        QVERIFY(w.start());
        // Starting from 7 makes each effect visible: cmdDoorOpen has to move the state from 7 to
        // 3, while cmdRestart has to leave it at 7.
        w.terminal.edit([](Emulator::TerminalState& s) { s.settings.doorState = 7; });
        w.open<frmLockCtl>(1);
        QCOMPARE(w.window->windowTitle(), QStringLiteral("Door Open Control"));
        QVERIFY(!w.window->findChild<QPushButton*>(QStringLiteral("cmdExit")));
        // Drops whatever opening the window sent, so the DoorControl count below covers the click
        // alone.
        w.terminal.clearRequests();
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), message);
        QCOMPARE(w.answered(Op::DoorControl), 1);
        QCOMPARE(w.terminal.state().settings.doorState, stateAfter);
        QVERIFY(w.terminal.deviceEnabled());
    }

    // Unreachable: every button shows "No Device" and sends no command.
    void noDevice()
    {
        WindowWorld w;
        QVERIFY(w.start());
        w.open<frmLockCtl>(1);
        w.terminal.refuseEnableDevice();
        for (const char* button : {"cmdGetDoorStatus", "cmdUncondOpen", "cmdUncondClose", "cmdDoorOpen",
                                   "cmdAutoRecover", "cmdRestart", "cmdWarnCancel"}) {
            w.terminal.clearRequests();
            w.click(button);
            QCOMPARE(w.message(), QStringLiteral("No Device"));
            // The single request is the refused attempt to disable the terminal; no DoorControl
            // may follow it.
            QCOMPARE(w.requestOps(), QList<quint16>{quint16(Op::EnableDevice)});
        }
        // The refusal must be lifted first, or the next click would stop at "No Device" again and
        // never reach the failing DoorControl.
        w.terminal.clearFaults();
        QVERIFY(w.terminal.failOperation(QStringLiteral("DoorControl"), ERR_INVALID_PARAM));
        w.click("cmdRestart");
        QCOMPARE(w.message(), QStringLiteral("ERR_INVALID_PARAM"));
        QVERIFY(w.terminal.deviceEnabled());
    }
};

QTEST_MAIN(TestFrmLockCtl)
#include "tst_frmlockctl.moc"
