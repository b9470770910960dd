// The ground every terminal window stands on, through a window of a few
// commands on the simulated terminal: a command that checks its boxes first
// (refused, nothing sent; or run), a command whose work ends in a run-time
// error, the busy pointer of a long command, and a window without a result
// line that follows the main window's machine number.
#include "TermError.h"
#include "TerminalWindow.h"
#include "WindowWorld.h"

#include <QLabel>
#include <QTest>

#include <stdexcept>

using Op = TermProtocol::Op;

namespace {

/// A terminal window whose commands the test hands in.
class CommandWindow final : public TerminalWindow
{
public:
    CommandWindow(TermCtl& terminal, UiServices& ui, qint32 machineNumber)
        : TerminalWindow(terminal, ui, machineNumber, "CommandWindow", QStringLiteral("Commands"), nullptr)
    {}
    CommandWindow(TermCtl& terminal, UiServices& ui, MachineNumberSource machineNumber)
        : TerminalWindow(terminal, ui, std::move(machineNumber), "CommandWindow", QStringLiteral("Commands"),
                         nullptr)
    {}

    using TerminalWindow::run;
    using TerminalWindow::runChecked;
};

/// The work of a command that reads the terminal's serial number.
CommandWork readSerialNumber(TermCtl& terminal, const CommandWindow& window)
{
    return [&]() -> std::optional<QString> {
        QString serial;
        if (!terminal.GetSerialNumber(window.machineNumber(), serial))
            return std::nullopt;
        return QStringLiteral("Serial ") + serial;
    };
}

const Error kRefused{0, QStringLiteral("Enroll Number: is not a number")};

} // namespace

class TestTerminalWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void boxesAreCheckedBeforeTheTerminalIsAsked_data()
    {
        QTest::addColumn<bool>("inMessageBox");
        QTest::newRow("refused in the result line") << false;
        QTest::newRow("refused in a message box") << true;
    }

    void boxesAreCheckedBeforeTheTerminalIsAsked()
    {
        QFETCH(bool, inMessageBox);
        WindowWorld w;
        QVERIFY(w.start());
        auto& window = w.open<CommandWindow>(1);
        const Result<qint32> good = 7;
        const Result<qint32> bad = kRefused;
        const BoxCheck badCheck = inMessageBox ? BoxCheck::inMessageBox(bad) : BoxCheck(bad);
        w.terminal.clearRequests();

        bool ran = false;
        QVERIFY(!window.runChecked({good, badCheck, Result<qint32>(Error{0, QStringLiteral("later")})},
                                   [&]() -> std::optional<QString> {
                                       ran = true;
                                       return QStringLiteral("done");
                                   }));

        QVERIFY(!ran);
        QVERIFY(w.terminal.requests().isEmpty());
        QCOMPARE(w.message(), inMessageBox ? QStringLiteral("Message") : kRefused.message);
        QCOMPARE(w.ui.boxes, inMessageBox ? QStringList{kRefused.message} : QStringList{});

        // Boxes that read: the command runs in its bracket.
        QVERIFY(window.runChecked({good}, readSerialNumber(w.control, window)));
        QVERIFY(w.message().startsWith(QStringLiteral("Serial ")));
        QCOMPARE(w.answered(Op::EnableDevice), 2);
    }

    void nothingWhileAnotherConversationRuns()
    {
        WindowWorld w;
        QVERIFY(w.start());
        auto& window = w.open<CommandWindow>(1);
        w.terminal.clearRequests();
        {
            const TerminalConversation other(w.control.conversation());
            // Not even a refusal: the command waits for nothing and says nothing.
            QVERIFY(!window.runChecked({Result<qint32>(kRefused)}, readSerialNumber(w.control, window)));
            QVERIFY(!window.run(readSerialNumber(w.control, window)));
        }
        QCOMPARE(w.message(), QStringLiteral("Message"));
        QVERIFY(w.ui.boxes.isEmpty());
        QVERIFY(w.terminal.requests().isEmpty());
    }

    void aRunTimeErrorEndsTheCommandWithItsDescription()
    {
        WindowWorld w;
        QVERIFY(w.start());
        auto& window = w.open<CommandWindow>(1);

        QVERIFY(!window.run([&]() -> std::optional<QString> {
            QString serial;
            static_cast<void>(w.control.GetSerialNumber(1, serial));
            throw std::runtime_error("out of room");
        }));

        QCOMPARE(w.message(), QStringLiteral("out of room"));
        QVERIFY(w.terminal.deviceEnabled());
        QCOMPARE(w.heardMessage(), w.message());
    }

    void theBusyPointerLastsAsLongAsALongCommand_data()
    {
        QTest::addColumn<bool>("noDevice");
        QTest::newRow("read") << false;
        QTest::newRow("No Device") << true;
    }

    void theBusyPointerLastsAsLongAsALongCommand()
    {
        QFETCH(bool, noDevice);
        WindowWorld w;
        QVERIFY(w.start());
        auto& window = w.open<CommandWindow>(1);
        if (noDevice)
            w.refuse({});
        bool busyMeanwhile = false;

        window.run(
            [&]() -> std::optional<QString> {
                busyMeanwhile = w.ui.busy;
                return QStringLiteral("done");
            },
            {QStringLiteral("Waiting..."), Bracket::Around, true});

        QCOMPARE(busyMeanwhile, !noDevice);
        QCOMPARE(w.ui.busyChanges, (QList<bool>{true, false}));
        QCOMPARE(w.message(), noDevice ? QStringLiteral("No Device") : QStringLiteral("done"));
    }

    void aWindowWithoutAResultLine()
    {
        WindowWorld w;
        QVERIFY(w.start());
        qint32 mainWindowsNumber = 3;
        w.window = std::make_unique<CommandWindow>(w.control, w.ui, [&] { return mainWindowsNumber; });
        auto& window = static_cast<CommandWindow&>(*w.window);
        QVERIFY(!window.findChild<QLabel*>(QStringLiteral("lblMessage")));

        // The main window's number as it stands at the command: the terminal
        // (machine 1) does not answer to 3, so the command ends silently.
        QVERIFY(!window.run(readSerialNumber(w.control, window)));
        QCOMPARE(window.machineNumber(), 3);
        QVERIFY(w.ui.boxes.isEmpty());

        mainWindowsNumber = 1;
        QVERIFY(window.run(readSerialNumber(w.control, window)));
        QCOMPARE(w.ui.boxes.size(), 1);
        QVERIFY(w.ui.boxes.constFirst().startsWith(QStringLiteral("Serial ")));

        // A failure's name, and a success without a text of its own.
        QVERIFY(w.terminal.failOperation(QStringLiteral("GetSerialNumber"), ERR_READ_FAIL));
        QVERIFY(!window.run(readSerialNumber(w.control, window)));
        QCOMPARE(w.ui.boxes.last(), QStringLiteral("ERR_READ_FAIL"));
        QVERIFY(window.run([]() -> std::optional<QString> { return QString(); }));
        QCOMPARE(w.ui.boxes.size(), 2);
        QVERIFY(w.terminal.deviceEnabled());
    }
};

QTEST_MAIN(TestTerminalWindow)
#include "tst_terminalwindow.moc"
