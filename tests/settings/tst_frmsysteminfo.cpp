// The system information window on the simulated terminal: parameters and
// counters read and written, the clock, power, the enable flag, and the
// machine number after a Device ID change.
#include "WindowWorld.h"
#include "frmSystemInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using Op = TermProtocol::Op;

namespace {

// Drives the system information window against a simulated terminal, comparing its message line
// with the terminal's settings, request log, and enabled and power state. Reads and writes share
// one number list: a test picks a number with choose, then clicks the button that treats it as a
// parameter or as a counter. Most commands work between a disable and an enable, so many tests end
// by checking that the terminal is enabled. Power and the enable flag behave differently and have
// a test of their own.
struct World : WindowWorld
{
    // The list starts at 1 while combo box indexes start at 0, so number 2 is index 1. Valid
    // numbers run from 1 to 24, the count checked in loadDefaults.
    void choose(int number) { find<QComboBox>("cmbSatus")->setCurrentIndex(number - 1); }
    bool enabled() const { return terminal.deviceEnabled(); }
};

} // namespace

class TestFrmSystemInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadDefaults()
    {
        World w;
        QVERIFY(w.start());
        w.open<frmSystemInfo>(1);
        QCOMPARE(w.window->windowTitle(), QStringLiteral("Manage System Info"));
        // The label's text before any command has run.
        QCOMPARE(w.message(), QStringLiteral("Message"));
        auto* numbers = w.find<QComboBox>("cmbSatus");
        QVERIFY(!numbers->isEditable());
        QCOMPARE(numbers->count(), 24);
        QCOMPARE(numbers->currentText(), QStringLiteral("1"));
        QVERIFY(!w.find<QCheckBox>("chkEnableDevice")->isChecked());
    }

    void readInformation_data()
    {
        QTest::addColumn<int>("parameter");
        QTest::addColumn<qint32>("held");
        QTest::addColumn<QString>("message");
        QTest::newRow("Device ID") << 2 << 1 << "(2) = Device ID = 1";
        // The word holds the address with its first part in the highest byte: C0 A8 0A 05 is
        // 192.168.10.5. The value is above the largest positive qint32, hence the cast; it is
        // negative when stored, and the parts must still come out right.
        QTest::newRow("20 as an address") << 20 << qint32(0xC0A80A05) << "(20) = UDP Server = 192.168.10.5";
        // The stored 9 must not appear: the text ends after the equals sign.
        QTest::newRow("22 label alone") << 22 << 9 << "(22) = NOT SUPPORTED = ";
        QTest::newRow("23 as an address") << 23 << 0x7F000001 << "(23) = Manager PC IP Address = 127.0.0.1";
    }

    void readInformation()
    {
        QFETCH(int, parameter);
        QFETCH(qint32, held);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        // Parameters are numbered from 1 and the array from 0, so parameter 20 is held in
        // info[19].
        w.terminal.edit([&](Emulator::TerminalState& s) { s.settings.info[size_t(parameter - 1)] = held; });
        w.open<frmSystemInfo>(1);
        w.choose(parameter);
        w.click("cmdGetDeviceInfo");
        QCOMPARE(w.message(), message);
        QVERIFY(w.enabled());
    }

    void readStatus_data()
    {
        QTest::addColumn<int>("counter");
        QTest::addColumn<QString>("message");
        QTest::newRow("GLog count") << 6 << "(6) = GLog count = 3";
        // Counter 9 brings no result text, so the progress message set when the command starts is
        // still there at the end.
        QTest::newRow("9 leaves Working...") << 9 << "Working...";
    }

    void readStatus()
    {
        QFETCH(int, counter);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        // Three log records give the GLog count row its expected 3; their content plays no part.
        w.terminal.edit([](Emulator::TerminalState& s) { s.glog.resize(3); });
        w.open<frmSystemInfo>(1);
        w.choose(counter);
        w.click("cmdGetDeviceStaus");
        QCOMPARE(w.message(), message);
        QVERIFY(w.enabled());
    }

    void writeInformation_data()
    {
        QTest::addColumn<int>("parameter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("held"); ///< the parameter afterwards on the terminal
        QTest::newRow("a number") << 4 << "30"
                                  << "Success!" << qint64(30);
        QTest::newRow("20: an address") << 20 << "10.1.2.3"
                                        << "Success!" << qint64(0x0A010203);
        // Zero is a valid address here, so it must be told apart from text that fails to parse,
        // such as "abc" in the next row.
        QTest::newRow("20: 0.0.0.0 sends 0") << 20 << "0.0.0.0"
                                             << "Success!" << qint64(0);
        QTest::newRow("20: not an address is refused") << 20 << "abc"
                                                       << "Incorrect IP Address!" << qint64(77);
        QTest::newRow("23: not an address is refused") << 23 << "abc"
                                                       << "Incorrect IP Address!" << qint64(77);
        // Parameter 4 is a plain number, so the limit is the signed 32-bit range; 99999999999 is
        // far above 2147483647.
        QTest::newRow("beyond a terminal word is refused")
            << 4 << "99999999999"
            << "Status Value: Value out of range: 99999999999 (-2147483648 to 2147483647)" << qint64(77);
    }

    void writeInformation()
    {
        QFETCH(int, parameter);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(qint64, held);
        World w;
        QVERIFY(w.start());
        // 77 is a marker that no row writes: finding it afterwards proves that a refused value
        // left the parameter alone, and finding anything else proves that a write took place.
        w.terminal.edit([&](Emulator::TerminalState& s) { s.settings.info[size_t(parameter - 1)] = 77; });
        w.open<frmSystemInfo>(1);
        w.choose(parameter);
        w.type("txtSetDevInfo", text);
        w.terminal.clearRequests();
        w.click("cmdSetDeviceInfo");
        QCOMPARE(w.message(), message);
        // QCOMPARE wants both sides of one type, so the stored 32-bit value is widened to match
        // the column.
        QCOMPARE(qint64(w.terminal.state().settings.info[size_t(parameter - 1)]), held);
        if (message != QLatin1String("Success!"))
            QVERIFY(w.requestOps().isEmpty()); // a refused box sends nothing
        QVERIFY(w.enabled());
    }

    // After a Device ID change the window, and only the window, addresses the
    // new number; the bracket closes under it.
    void deviceIdChangesThisWindowsMachineNumber()
    {
        World w;
        QVERIFY(w.start());
        // A reference, because machineNumber belongs to the window class and is read after the
        // change.
        auto& window = w.open<frmSystemInfo>(1);
        w.choose(2);
        w.type("txtSetDevInfo", QStringLiteral("5"));
        w.click("cmdSetDeviceInfo");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QCOMPARE(w.terminal.machineNumber(), 5);
        QCOMPARE(window.machineNumber(), 5);
        // The change asks for exactly one pause of 1000. It goes through w.ui, which records it.
        QCOMPARE(w.ui.pauses, QList<int>{1000});
        // This is true only if the closing enable reached the terminal under its new number, 5.
        QVERIFY(w.enabled());
        // A further command shows that the window goes on using number 5 after the change, not
        // just for the closing enable.
        w.click("cmdGetDeviceInfo");
        QCOMPARE(w.message(), QStringLiteral("(2) = Device ID = 5"));
    }

    void clock()
    {
        World w;
        QVERIFY(w.start());
        // A fixed host time makes the expected text exact: 9 March 2024 is a Saturday. Month and
        // day are shown without a leading zero, but minutes have one, hence 3/9 and 17:04.
        w.terminal.setHostTime(QDateTime(QDate(2024, 3, 9), QTime(17, 4, 0)));
        w.open<frmSystemInfo>(1);
        w.click("cmdGetDeviceTime");
        QCOMPARE(w.message(), QStringLiteral("Date = 2024/3/9 , Saturday , Time = 17:04"));
        w.click("cmdSetDeviceTime");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QVERIFY(w.enabled());
    }

    void powerAndEnableFlag()
    {
        World w;
        QVERIFY(w.start());
        w.open<frmSystemInfo>(1);
        // A text that the window would not write itself, so an unchanged label proves that
        // cmdPowerOn shows nothing.
        w.find<QLabel>("lblMessage")->setText(QStringLiteral("before"));
        w.terminal.clearRequests();
        w.click("cmdPowerOn");
        QCOMPARE(w.message(), QStringLiteral("before")); // no message, no bracket
        // PowerOn goes out alone, with no disable before it and no enable after it.
        QCOMPARE(w.requestOps(), QList<quint16>{quint16(Op::PowerOn)});

        auto* flag = w.find<QCheckBox>("chkEnableDevice");
        // The button is a toggle that starts by disabling: a checked box means the terminal is
        // disabled, and the next click enables it again.
        w.click("cmdEnableDevice");
        QCOMPARE(w.message(), QStringLiteral("Disable Device Success!"));
        QVERIFY(flag->isChecked());
        QVERIFY(!w.enabled());
        // Disabled on purpose: nothing owes an enable, no later command sends one first.
        QVERIFY(!w.control.enableOwed());
        w.click("cmdEnableDevice");
        QCOMPARE(w.message(), QStringLiteral("Enable Device Success!"));
        QVERIFY(!flag->isChecked());
        QVERIFY(w.enabled());

        // A refused enable keeps the box as it was.
        w.click("cmdEnableDevice");
        // The click before this has disabled the terminal again, so the refusal now hits the
        // enabling half of the toggle.
        w.terminal.refuseEnableDevice();
        w.click("cmdEnableDevice");
        QCOMPARE(w.message(), QStringLiteral("ERR_NON_CARRYOUT"));
        QVERIFY(flag->isChecked());
        w.terminal.clearFaults();

        w.terminal.clearRequests();
        w.click("PowerOffDevice");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QCOMPARE(w.requestOps(), QList<quint16>{quint16(Op::PowerOff)});
        QVERIFY(!w.terminal.poweredOn());
        // The failure must replace the "Success!" left by the previous click.
        w.terminal.failOperation(QStringLiteral("PowerOff"), ERR_NON_CARRYOUT);
        w.click("PowerOffDevice");
        QCOMPARE(w.message(), QStringLiteral("ERR_NON_CARRYOUT"));
    }

    // Closing the window with the terminal disabled by "DisableDevice" enables it.
    void closingEnablesADisabledTerminal()
    {
        World w;
        QVERIFY(w.start());
        w.open<frmSystemInfo>(1);
        w.click("cmdEnableDevice");
        QVERIFY(!w.enabled());
        // close() returns true only if the window accepted it, so the terminal's state is checked
        // after a real close.
        QVERIFY(w.window->close());
        QVERIFY(w.enabled());
    }

    void noDeviceAndFailures_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("operation"); ///< refused; empty: the terminal refuses to be disabled
        QTest::addColumn<QString>("message");
        QTest::newRow("GetDeviceInfo, No Device") << "cmdGetDeviceInfo"
                                                  << ""
                                                  << "No Device";
        QTest::newRow("GetDeviceTime, No Device") << "cmdGetDeviceTime"
                                                  << ""
                                                  << "No Device";
        QTest::newRow("GetDeviceInfo fails") << "cmdGetDeviceInfo"
                                             << "GetDeviceInfo"
                                             << "ERR_NON_CARRYOUT";
        QTest::newRow("GetDeviceStatus fails") << "cmdGetDeviceStaus"
                                               << "GetDeviceStatus"
                                               << "ERR_NON_CARRYOUT";
        QTest::newRow("SetDeviceInfo fails") << "cmdSetDeviceInfo"
                                             << "SetDeviceInfo"
                                             << "ERR_NON_CARRYOUT";
        QTest::newRow("GetDeviceTime fails") << "cmdGetDeviceTime"
                                             << "GetDeviceTime"
                                             << "ERR_NON_CARRYOUT";
        QTest::newRow("SetDeviceTime fails") << "cmdSetDeviceTime"
                                             << "SetDeviceTime"
                                             << "ERR_NON_CARRYOUT";
    }

    void noDeviceAndFailures()
    {
        QFETCH(QString, button);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        w.open<frmSystemInfo>(1);
        // SetDeviceInfo needs a readable number to get as far as the terminal; the other rows
        // ignore this box. The number list stays at its default, 1.
        w.type("txtSetDevInfo", QStringLiteral("1"));
        QVERIFY(w.refuse(operation));
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), message);
        // Faults are lifted before the final check, which confirms that the terminal was not left
        // disabled, whichever step failed.
        w.terminal.clearFaults();
        QVERIFY(w.enabled());
    }
};

QTEST_MAIN(TestFrmSystemInfo)
#include "tst_frmsysteminfo.moc"
