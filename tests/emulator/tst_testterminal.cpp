// The simulated terminal that tests run: edits reach the terminal whether it
// runs or not, and an edit or seed that cannot be made fails the test.
#include "StateStore.h"
#include "TestTerminal.h"

#include <QTest>

using namespace Emulator;

// Drives TestTerminal directly, with no control linked to it. An edit made while it is stopped
// must be in the state after the next start, and a refused edit or seed must fail a check inside
// TestTerminal itself. The last two tests want that failure, so they arm QEXPECT_FAIL right before
// the call and then check that false came back.
class TestTestTerminal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editWhileStoppedIsServedAtTheNextStart()
    {
        TestTerminal terminal;
        QVERIFY(terminal.edit([](TerminalState& s) { s.settings.commPassword = 77; }));
        QVERIFY(terminal.start());
        QCOMPARE(terminal.state().settings.commPassword, 77);
        terminal.stop();
        QVERIFY(terminal.edit([](TerminalState& s) { s.settings.companyName = QStringLiteral("PT Lain"); }));
        QVERIFY(terminal.start());
        QCOMPARE(terminal.state().settings.companyName, QStringLiteral("PT Lain"));
        // The first edit must outlive the second stop and start: an edit changes the stored state
        // and does not begin from a fresh one.
        QCOMPARE(terminal.state().settings.commPassword, 77);
    }

    void editThatCannotBeStoredFailsTheTest()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        terminal.stop();
        StateStore other(terminal.statePath()); // another program holds the state
        QVERIFY(other.lock().ok());
        // Applies to the next check that runs, which is the one inside edit(). Continue lets
        // edit() return, so its result can be checked too.
        QEXPECT_FAIL("", "the state is locked by another program", Continue);
        const bool stored = terminal.edit([](TerminalState& s) { s.settings.commPassword = 1; });
        QVERIFY(!stored);
    }

    void seedThatCannotBeMadeFailsTheTest()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        const TerminalState before = terminal.state();
        SeedOptions options;
        options.users = kMaxUsers + 1;
        QEXPECT_FAIL("", "more users than a terminal holds", Continue);
        const bool seeded = terminal.seed(options);
        QVERIFY(!seeded);
        QCOMPARE(terminal.state(), before);
    }
};

QTEST_GUILESS_MAIN(TestTestTerminal)
#include "tst_testterminal.moc"
