// The disable/work/enable bracket that every window's terminal command uses,
// and the enable a refused bracket leaves owed to the next conversation.

#include "Protocol.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TerminalConversation.h"
#include "TerminalWork.h"
#include "TestTerminal.h"

#include <QTest>

namespace {

constexpr quint16 kEnableDevice = quint16(TermProtocol::Op::EnableDevice);
constexpr quint16 kGetDeviceStatus = quint16(TermProtocol::Op::GetDeviceStatus);

/// The EnableDevice flags and other operations the terminal answered, in order.
QStringList conversation(const TestTerminal& terminal)
{
    // Disabling and enabling are the same operation, so both show as "enable:" and only their
    // position tells them apart. The number is the status the terminal answered, 0 on success.
    // Other operations are dropped, so the expected lists stay short.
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

// Lets a Bracket travel through the test's data table, which stores its cells as QVariant.
Q_DECLARE_METATYPE(Bracket)

class TestTerminalWork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bracket_data();
    void bracket();
    void closingEnableFollowsANewMachineNumber();
    void refusedClosingEnableIsOwedToTheNextConversation();
};

void TestTerminalWork::bracket_data()
{
    QTest::addColumn<Bracket>("bracket");
    QTest::addColumn<bool>("refuseDisable");
    QTest::addColumn<bool>("workFails");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("seen"); ///< EnableDevice and the work's request, with their statuses
    // The first "enable:0" is the disable, the last one the closing enable.
    const QStringList around{"enable:0", "status:0", "enable:0"};
    QTest::newRow("work done") << Bracket::Around << false << false << "GetDeviceStatus OK" << around;
    // The closing enable succeeds with 0 after the work got status 4, ERR_INVALID_PARAM. The text
    // must still name the work's error, so it cannot be taken from the last request.
    QTest::newRow("work failed: its error, named before the enable")
        << Bracket::Around << false << true << "ERR_INVALID_PARAM"
        << QStringList{"enable:0", "status:4", "enable:0"};
    // A refused disable ends the command: neither the work nor a closing enable is sent.
    QTest::newRow("terminal refuses to be disabled")
        << Bracket::Around << true << false << "No Device" << QStringList{"enable:5"};
    QTest::newRow("refused, and the enable sent all the same")
        << Bracket::AroundEnableOnNoDevice << true << false << "No Device"
        << QStringList{"enable:5", "enable:5"};
    // The refusal is set here too but has no effect, because without a bracket no EnableDevice is
    // sent.
    QTest::newRow("without a bracket")
        << Bracket::None << true << false << "GetDeviceStatus OK" << QStringList{"status:0"};
}

void TestTerminalWork::bracket()
{
    QFETCH(Bracket, bracket);
    QFETCH(bool, refuseDisable);
    QFETCH(bool, workFails);
    QFETCH(QString, result);
    QFETCH(QStringList, seen);

    TestTerminal terminal;
    QVERIFY2(terminal.start(), qPrintable(terminal.errorString()));
    TermCtl control;
    const qint32 machine = 1;
    QVERIFY(openLink(control, terminal, 0, machine));
    // Forgets what opening the link logged, so the compared list starts with the bracket's own
    // first request. The faults are set only after this, so they cannot disturb the opening.
    terminal.clearRequests();
    if (refuseDisable)
        terminal.refuseEnableDevice();
    if (workFails)
        QVERIFY(terminal.failOperation(QStringLiteral("GetDeviceStatus"), ERR_INVALID_PARAM));

    // Sampled inside the work, because afterwards the terminal is enabled in each row. It stays
    // false when the work is never run.
    bool disabledDuringWork = false;
    const QString text = runCommand(control, machine, bracket, [&]() -> std::optional<QString> {
        disabledDuringWork = !terminal.deviceEnabled();
        qint32 value = 0;
        // An empty optional reports failed work; runCommand then gives the name of the error as
        // the text.
        if (!control.GetDeviceStatus(machine, 1, value))
            return std::nullopt;
        return QStringLiteral("GetDeviceStatus OK");
    });

    QCOMPARE(text, result);
    QCOMPARE(conversation(terminal), seen);
    QCOMPARE(disabledDuringWork, bracket != Bracket::None && !refuseDisable);
    QVERIFY(terminal.deviceEnabled());
    // Holds for the refused rows too: a disable that never took effect leaves nothing to make
    // good.
    QVERIFY(!control.enableOwed());
}

void TestTerminalWork::closingEnableFollowsANewMachineNumber()
{
    TestTerminal terminal;
    QVERIFY2(terminal.start(), qPrintable(terminal.errorString()));
    TermCtl control;
    // Not const as in the other tests: the work changes it while runCommand is under way, and the
    // closing enable has to go to the new number.
    qint32 machine = 1;
    QVERIFY(openLink(control, terminal, 0, machine));
    const QString text = runCommand(control, machine, Bracket::Around, [&]() -> std::optional<QString> {
        if (!control.SetDeviceInfo(machine, 2, 5))
            return std::nullopt;
        machine = 5;
        return QStringLiteral("Success!");
    });
    QCOMPARE(text, QStringLiteral("Success!"));
    QCOMPARE(terminal.machineNumber(), 5);
    QVERIFY(terminal.deviceEnabled());
}

void TestTerminalWork::refusedClosingEnableIsOwedToTheNextConversation()
{
    TestTerminal terminal;
    QVERIFY2(terminal.start(), qPrintable(terminal.errorString()));
    TermCtl control;
    const qint32 machine = 1;
    QVERIFY(openLink(control, terminal, 0, machine));
    Emulator::Faults stuck;
    // Only enabling is refused, so the opening disable succeeds and the terminal is stuck disabled
    // after the work.
    stuck.refuseEnabling = true;
    terminal.setFaults(stuck);
    QString note;
    {
        const TerminalConversation first(control.conversation(), [&](const QString& n) { note = n; });
        // The refused closing enable does not change the text of work that succeeded; it is told
        // through the note instead.
        QCOMPARE(runCommand(control, machine, Bracket::Around, [] { return QStringLiteral("done"); }),
                 QStringLiteral("done"));
    }
    QCOMPARE(note, QStringLiteral("Terminal left disabled: ERR_NON_CARRYOUT"));
    QVERIFY(control.enableOwed());
    QVERIFY(!terminal.deviceEnabled());

    // A deliberate disable outside a bracket is not owed.
    terminal.clearFaults();
    note.clear();
    terminal.clearRequests();
    {
        const TerminalConversation second(control.conversation(), [&](const QString& n) { note = n; });
        // The owed enable is sent while the conversation opens, before its own work, and succeeds
        // because the faults were cleared.
        QVERIFY(terminal.deviceEnabled()); // enabled first
        QVERIFY(control.EnableDevice(machine, false));
    }
    QVERIFY(note.isEmpty());
    QVERIFY(!control.enableOwed());
    {
        // Opens and closes without work. Had the deliberate disable been counted as owed, this
        // would enable the terminal and the check below would fail.
        const TerminalConversation third(control.conversation());
    }
    QVERIFY(!terminal.deviceEnabled());
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestTerminalWork)
#include "tst_terminalwork.moc"
