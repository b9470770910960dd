// The disable/work/enable bracket that every window's terminal command uses.

#include "Protocol.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TerminalWork.h"
#include "TestTerminal.h"

#include <QTest>

namespace {

constexpr quint16 kEnableDevice = quint16(TermProtocol::Op::EnableDevice);
constexpr quint16 kGetDeviceStatus = quint16(TermProtocol::Op::GetDeviceStatus);

/// The EnableDevice flags and other operations the terminal answered, in order.
QStringList conversation(const TestTerminal& terminal)
{
    QStringList seen;
    for (const auto& [op, status] : terminal.requests()) {
        if (op == kEnableDevice)
            seen << QStringLiteral("enable:%1").arg(status);
        else if (op == kGetDeviceStatus)
            seen << QStringLiteral("status:%1").arg(status);
    }
    return seen;
}

} // namespace

class TestTerminalWork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bracket_data();
    void bracket();
};

void TestTerminalWork::bracket_data()
{
    QTest::addColumn<bool>("refuseDisable");
    QTest::addColumn<bool>("workFails");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("workRan");
    QTest::addColumn<bool>("enabledAfter");
    QTest::newRow("work done") << false << false << "GetDeviceStatus OK" << true << true;
    QTest::newRow("work failed, terminal enabled again")
        << false << true << "ERR_INVALID_PARAM" << true << true;
    QTest::newRow("terminal refuses to be disabled") << true << false << "No Device" << false << true;
}

void TestTerminalWork::bracket()
{
    QFETCH(bool, refuseDisable);
    QFETCH(bool, workFails);
    QFETCH(QString, result);
    QFETCH(bool, workRan);
    QFETCH(bool, enabledAfter);

    TestTerminal terminal;
    QVERIFY2(terminal.start(), qPrintable(terminal.errorString()));
    TermCtl control;
    const qint32 machine = 1;
    QVERIFY(openLink(control, terminal, 0, machine));
    terminal.clearRequests();
    if (refuseDisable)
        terminal.refuseEnableDevice();
    if (workFails)
        QVERIFY(terminal.failOperation(QStringLiteral("GetDeviceStatus"), ERR_INVALID_PARAM));

    bool ran = false;
    bool disabledDuringWork = false;
    const QString text = runBracketed(control, machine, [&] {
        ran = true;
        disabledDuringWork = !terminal.deviceEnabled();
        qint32 value = 0;
        return control.GetDeviceStatus(machine, 1, value) ? QStringLiteral("GetDeviceStatus OK")
                                                          : lastErrorName(control);
    });

    QCOMPARE(text, result);
    QCOMPARE(ran, workRan);
    QCOMPARE(disabledDuringWork, workRan);
    QCOMPARE(terminal.deviceEnabled(), enabledAfter);
    if (!refuseDisable) {
        const QStringList seen = conversation(terminal);
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.first(), QStringLiteral("enable:0"));
        QVERIFY(seen.at(1).startsWith(QLatin1String("status:")));
        QCOMPARE(seen.last(), QStringLiteral("enable:0"));
    }
}

QTEST_GUILESS_MAIN(TestTerminalWork)
#include "tst_terminalwork.moc"
