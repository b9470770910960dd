// The system information window's texts and values: parameter and counter
// labels, addresses through the IP codec, the clock line, and what a box may
// send; read back from the simulated terminal where the terminal is involved.
#include "DeviceClock.h"
#include "DeviceParameters.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"

#include <QTest>

class TestDeviceParameters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Addresses travel as one 32-bit word with the first part in the highest byte.
    void infoTexts_data()
    {
        QTest::addColumn<int>("parameter");
        QTest::addColumn<qint32>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("decimal") << 2 << 5 << "(2) = Device ID = 5";
        QTest::newRow("negative") << 18 << -1 << "(18) = Auto sleep time = -1";
        QTest::newRow("label typos kept") << 13 << 1 << "(13) = Identificatin mode = 1";
        // 0xC0, 0xA8, 0x01, 0x01 are 192, 168, 1 and 1. The word is above the signed maximum, so
        // it needs the cast and is negative as a plain number.
        QTest::newRow("20 is an address") << 20 << qint32(0xC0A80101) << "(20) = UDP Server = 192.168.1.1";
        QTest::newRow("23 is an address") << 23 << 0x0A000002 << "(23) = Manager PC IP Address = 10.0.0.2";
        // The value 77 is dropped, but the second " = " stays.
        QTest::newRow("22 shows its label alone") << 22 << 77 << "(22) = NOT SUPPORTED = ";
        QTest::newRow("24") << 24 << 3 << "(24) = Event Send Type = 3";
    }

    void infoTexts()
    {
        QFETCH(int, parameter);
        QFETCH(qint32, value);
        QFETCH(QString, text);
        QCOMPARE(DeviceParameters::infoText(parameter, value), text);
    }

    void statusTexts()
    {
        QCOMPARE(DeviceParameters::statusText(1, 2),
                 std::optional(QStringLiteral("(1) = Manager count = 2")));
        QCOMPARE(DeviceParameters::statusText(8, 1), std::optional(QStringLiteral("(8) = Alarm status = 1")));
        // A counter without a text gives an empty optional, not a line with an empty label.
        for (int counter : {9, 24})
            QVERIFY(!DeviceParameters::statusText(counter, 5));
    }

    void valuesFromBoxes_data()
    {
        QTest::addColumn<int>("parameter");
        QTest::addColumn<QString>("text");
        // Wider than the 32-bit result, so the rows and the value read back are compared without
        // narrowing.
        QTest::addColumn<qint64>("value"); ///< sent; -1 with a refusal
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a number") << 4 << "30" << qint64(30) << "";
        // Blanks are passed over, even between digits, and reading stops at the x: 3 and 0 make
        // 30.
        QTest::newRow("lenient reading") << 4 << " 3 0x" << qint64(30) << "";
        QTest::newRow("no number is 0") << 4 << "abc" << qint64(0) << "";
        // This is 2 to the power of 32, whose low 32 bits are all 0. Cutting it down silently
        // would send 0, so it has to be refused.
        QTest::newRow("beyond a terminal word") << 4 << "4294967296" << qint64(-1)
                                                << "Status Value: Value out of range: 4294967296 "
                                                   "(-2147483648 to 2147483647)";
        QTest::newRow("20: an address") << 20 << "192.168.1.1" << qint64(qint32(0xC0A80101)) << "";
        // Zero is a proper address here. Unlike for a plain number, text that cannot be read is
        // refused and does not become 0.
        QTest::newRow("20: 0.0.0.0 sends 0") << 20 << "0.0.0.0" << qint64(0) << "";
        QTest::newRow("20: not an address") << 20 << "abc" << qint64(-1) << "Incorrect IP Address!";
        // Each part has to fit one byte, so 256 is refused and not carried into the part before
        // it.
        QTest::newRow("20: a part above 255") << 20 << "1.2.3.256" << qint64(-1) << "Incorrect IP Address!";
        QTest::newRow("23: an address") << 23 << "10.0.0.2" << qint64(0x0A000002) << "";
        QTest::newRow("23: not an address") << 23 << "abc" << qint64(-1) << "Incorrect IP Address!";
    }

    void valuesFromBoxes()
    {
        QFETCH(int, parameter);
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QFETCH(QString, refusal);
        const Result<qint32> got = DeviceParameters::valueFromText(parameter, text);
        if (!refusal.isEmpty()) {
            QVERIFY(!got);
            QCOMPARE(got.error().message, refusal);
            return;
        }
        // The message may be evaluated even when the check passes, so error() is asked for only if
        // there is no value.
        QVERIFY2(got, qPrintable(got ? QString() : got.error().message));
        QCOMPARE(qint64(*got), value);
    }

    // Weekdays count from 1 for Sunday, so 3 is Tuesday, and 0 stands for Saturday. Numbers do not
    // wrap round: 9 is not taken as 2 but leaves the name empty.
    void clockLine_data()
    {
        QTest::addColumn<int>("weekday");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("text");
        // Only the minute is padded to two digits; month, day and hour are written as they are.
        QTest::newRow("Tuesday") << 3 << 5 << "Date = 2024/3/5 , Tuesday , Time = 9:05";
        QTest::newRow("0 is Saturday") << 0 << 45 << "Date = 2024/3/5 , Saturday , Time = 9:45";
        QTest::newRow("9 has no name") << 9 << 0 << "Date = 2024/3/5 ,  , Time = 9:00";
        QTest::newRow("Sunday") << 1 << 59 << "Date = 2024/3/5 , Sunday , Time = 9:59";
    }

    void clockLine()
    {
        QFETCH(int, weekday);
        QFETCH(int, minute);
        QFETCH(QString, text);
        // The 30 is the second, which the line leaves out. The outer parentheses keep the macro
        // from splitting the braces at their commas.
        QCOMPARE((DeviceClock{2024, 3, 5, 9, minute, 30, weekday}.text()), text);
    }

    void clockFromTheTerminal()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        // A fixed time makes the expected text independent of when the test runs. 5 March 2024 is
        // a Tuesday, so the weekday is checked along with the date.
        terminal.setHostTime(QDateTime(QDate(2024, 3, 5), QTime(9, 5, 7)));
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        const std::optional<DeviceClock> clock = DeviceClock::read(control, 1);
        QVERIFY(clock);
        QCOMPARE(clock->text(), QStringLiteral("Date = 2024/3/5 , Tuesday , Time = 9:05"));
        // The second read must give no clock at all, not the one read before.
        QVERIFY(terminal.failOperation(QStringLiteral("GetDeviceTime"), ERR_NON_CARRYOUT));
        QVERIFY(!DeviceClock::read(control, 1));
    }
};

QTEST_GUILESS_MAIN(TestDeviceParameters)
#include "tst_deviceparameters.moc"
