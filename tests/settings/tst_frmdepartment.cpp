// The two department windows on the simulated terminal: the lists they show,
// editing a name, reading and writing all twenty, and failed names.
#include "ReadWriteFailures.h"
#include "TickWatch.h"
#include "WindowWorld.h"
#include "frmDepartment.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

namespace {

// Both windows use the same control names, so one set of helpers serves either. `daigong` chooses
// the window to open and, separately, which of the terminal's two lists to look at.
struct World : WindowWorld
{
    /// Opens the department window (`daigong` false) or the Daigong window.
    void openList(bool daigong)
    {
        if (daigong)
            open<frmDaigong>(1);
        else
            open<frmDepartment>(1);
    }
    QListWidget* list() const { return find<QListWidget>("lstDepart"); }
    // Texts in row order, taken anew at each call; a list kept from before an action can be
    // compared with one taken after it.
    QStringList lines() const
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->item(i)->text();
        return out;
    }
    // Goes through the current row, as a click on the line would, so the window reacts by loading
    // the name into its edit box.
    void select(int row) const { list()->setCurrentRow(row); }
    /// The terminal's names of the window's list.
    std::array<QString, 20> held(bool daigong) const
    {
        const Emulator::TerminalSettings s = terminal.state().settings;
        // The array is returned by value, so a result kept in a local does not follow later
        // writes.
        return daigong ? s.daigongDepartments : s.departments;
    }
    // The number in the name is the zero-based index in either list. Entry 7 is "T7" even in the
    // Daigong window, where its line is numbered 08.
    void fillTerminal(bool daigong)
    {
        terminal.edit([daigong](Emulator::TerminalState& s) {
            auto& names = daigong ? s.settings.daigongDepartments : s.settings.departments;
            for (size_t i = 0; i < names.size(); ++i)
                names[i] = QStringLiteral("T%1").arg(i);
        });
    }
    // Takes the number sent to the terminal, not the row: the fifth name is 4 in the department
    // list and 5 in the Daigong list. The other faults already set are kept, as only this one
    // field is changed.
    void failName(qint64 number)
    {
        Emulator::Faults faults = terminal.faults();
        faults.failingDepartName = number;
        terminal.setFaults(faults);
    }
};

// Rows shared by the tests that must hold for both windows.
void bothLists()
{
    QTest::addColumn<bool>("daigong");
    QTest::newRow("departments") << false;
    QTest::newRow("daigong") << true;
}

} // namespace

class TestFrmDepartment : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void atLoad_data()
    {
        QTest::addColumn<bool>("daigong");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // Departments are numbered from 00 to 19 and Daigong departments from 01 to 20. The offset
        // of one matters wherever a test turns a row into a number.
        QTest::newRow("departments") << false << "Depart Management"
                                     << "[No.] 00  [Name] "
                                     << "[No.] 19  [Name] ";
        QTest::newRow("daigong") << true << "Daigong Depart"
                                 << "[No.] 01  [Name] "
                                 << "[No.] 20  [Name] ";
    }

    void atLoad()
    {
        QFETCH(bool, daigong);
        QFETCH(QString, title);
        QFETCH(QString, first);
        QFETCH(QString, last);
        World w;
        QVERIFY(w.start());
        w.openList(daigong);
        QCOMPARE(w.window->windowTitle(), title);
        QCOMPARE(w.window->objectName(), QLatin1String(daigong ? "frmDaigong" : "frmDepartment"));
        const QStringList lines = w.lines();
        QCOMPARE(lines.size(), 20);
        QCOMPARE(lines.first(), first);
        QCOMPARE(lines.last(), last);
        QCOMPARE(w.message(), QStringLiteral("Message"));
    }

    // Typing stops at the twelfth character.
    void aThirteenthCharacterCannotBeTyped()
    {
        World w;
        QVERIFY(w.start());
        w.openList(false);
        auto* box = w.find<QLineEdit>("txtDepart");
        box->setFocus();
        // Real key events are sent, so the limit is met as an operator would meet it: thirteen
        // letters go in and the M is dropped.
        QTest::keyClicks(box, QStringLiteral("ABCDEFGHIJKLM"));
        QCOMPARE(box->text(), QStringLiteral("ABCDEFGHIJKL"));
    }

    void readEditWrite_data() { bothLists(); }

    void readEditWrite()
    {
        QFETCH(bool, daigong);
        World w;
        QVERIFY(w.start());
        w.fillTerminal(daigong);
        w.openList(daigong);
        w.click("cmdRead");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QCOMPARE(w.lines().at(7),
                 daigong ? QStringLiteral("[No.] 08  [Name] T7") : QStringLiteral("[No.] 07  [Name] T7"));

        // Selecting a line must bring its name into the edit box, which is where the update takes
        // the new name from.
        w.select(3);
        QCOMPARE(w.find<QLineEdit>("txtDepart")->text(), QStringLiteral("T3"));
        w.type("txtDepart", QStringLiteral("Sales"));
        w.click("cmdUpdate");
        // The update changes the line's text but must leave it current and selected, or a second
        // update would have no line to act on.
        QCOMPARE(w.list()->currentRow(), 3);
        QVERIFY(w.list()->currentItem()->isSelected());
        // Only the end of the line is compared, because the number before it differs between the
        // two windows.
        QVERIFY(w.lines().at(3).endsWith(QStringLiteral("  [Name] Sales")));
        QCOMPARE(w.held(daigong)[3], QStringLiteral("T3")); // nothing sent yet

        w.terminal.clearRequests();
        w.click("cmdWrite");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        // All twenty names are sent although one was edited; the unedited ones go back as they
        // were read.
        QCOMPARE(w.answered(TermProtocol::Op::SetDepartName), 20);
        const auto held = w.held(daigong);
        QCOMPARE(held[3], QStringLiteral("Sales"));
        QCOMPARE(held[19], QStringLiteral("T19"));
        // This list was never filled, so a write sent to the wrong list would show here as
        // "Sales".
        const auto other = w.held(!daigong);
        QCOMPARE(other[3], QString()); // the other list is untouched
        QVERIFY(w.terminal.deviceEnabled());
    }

    void updateWithNoLineSelectedChangesNothing()
    {
        World w;
        QVERIFY(w.start());
        w.openList(false);
        const QStringList before = w.lines();
        w.type("txtDepart", QStringLiteral("Nobody"));
        w.click("cmdUpdate");
        QCOMPARE(w.lines(), before);
        // The write shows that the window's own names are unchanged too, not just the lines:
        // "Nobody" must not have slipped into the first entry.
        w.click("cmdWrite");
        QCOMPARE(w.held(false)[0], QString());
    }

    // The fifth name fails: the read goes on, that name is empty, and the
    // failure is named although the names after it were read.
    void theFifthReadFails_data() { bothLists(); }

    void theFifthReadFails()
    {
        QFETCH(bool, daigong);
        World w;
        QVERIFY(w.start());
        w.fillTerminal(daigong);
        w.openList(daigong);
        // Both numbers mean row 4, which is why the line checks below need no distinction between
        // the windows.
        w.failName(daigong ? 5 : 4);
        w.terminal.clearRequests();
        w.click("cmdRead");
        QCOMPARE(w.message(), QStringLiteral("ERR_NON_CARRYOUT"));
        // The refused name counts as answered, so twenty means the read asked for every name and
        // did not stop at the failure.
        QCOMPARE(w.answered(TermProtocol::Op::GetDepartName), 20);
        // The terminal holds "T4" here, so an empty name can only come from the failure.
        QVERIFY(w.lines().at(4).endsWith(QStringLiteral("[Name] ")));
        QVERIFY(w.lines().at(5).endsWith(QStringLiteral("[Name] T5")));
        QVERIFY(w.lines().at(19).endsWith(QStringLiteral("[Name] T19")));
        QVERIFY(w.terminal.deviceEnabled());
    }

    // The name that could not be read stays as the terminal has it when the
    // names are written back, unless the operator gave it one.
    void aFailedReadIsNotErasedByTheWrite_data()
    {
        // In the first row the name stays as the terminal has it; in the second the operator's
        // name replaces it.
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("kept");
        QTest::newRow("not edited") << false << "T4";
        QTest::newRow("edited") << true << "Mine";
    }

    void aFailedReadIsNotErasedByTheWrite()
    {
        QFETCH(bool, edited);
        QFETCH(QString, kept);
        World w;
        QVERIFY(w.start());
        w.fillTerminal(false);
        w.openList(false);
        w.failName(4);
        w.click("cmdRead");
        // The fault is lifted before the write, so the terminal would now accept an empty name for
        // number 4. If "T4" survives, it is because the window did not send one.
        w.terminal.clearFaults();
        // Updating the line gives the name a known value again, and from then on it is written
        // like the others.
        if (edited) {
            w.select(4);
            w.type("txtDepart", QStringLiteral("Mine"));
            w.click("cmdUpdate");
        }
        w.click("cmdWrite");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QCOMPARE(w.held(false)[4], kept);
        QCOMPARE(w.held(false)[5], QStringLiteral("T5"));
    }

    // A write stops at the first name the terminal refuses; the names after
    // it are not sent.
    void aWriteStopsAtTheFirstFailure()
    {
        World w;
        QVERIFY(w.start());
        w.openList(true);
        // Every row gets its own name, matching its number in this window: row 0 is "N1" and row 4
        // is "N5". The terminal's list starts out empty, so a name found there later must have
        // been sent.
        for (int i = 0; i < 20; ++i) {
            w.select(i);
            w.type("txtDepart", QStringLiteral("N%1").arg(i + 1));
            w.click("cmdUpdate");
        }
        w.failName(5);
        w.terminal.clearRequests();
        w.click("cmdWrite");
        QCOMPARE(w.message(), QStringLiteral("ERR_NON_CARRYOUT"));
        // Four names accepted and the fifth refused. The ones already written stay, and none is
        // sent after the refusal.
        QCOMPARE(w.answered(TermProtocol::Op::SetDepartName), 5);
        const auto held = w.held(true);
        QCOMPARE(held[3], QStringLiteral("N4"));
        QCOMPARE(held[4], QString());
        QCOMPARE(held[5], QString());
        QVERIFY(w.terminal.deviceEnabled());
    }

    // The read asks one name at a time; while each answer comes late the
    // window goes on painting and answering, a second command and the close
    // box do nothing meanwhile, and the loop ends as usual. The first answers
    // come a second late, the rest at once, so that the test stays short.
    void theLoopStaysAliveWhileTheTerminalIsSlow()
    {
        World w;
        QVERIFY(w.start());
        w.fillTerminal(false);
        w.openList(false);
        w.terminal.clearRequests();
        w.terminal.setAnswerDelay(1000);
        // Number of late answers to sit through before the delay is dropped; it also sets the
        // least number of ticks expected below.
        constexpr int kSlowNames = 3;
        TickWatch watch;
        int ticks = 0;
        bool tried = false;
        watch.onTick = [&] {
            ++ticks;
            // Waiting for an outstanding request makes sure the click and the close land in the
            // middle of the read. `tried` is set first, so a tick that comes while they are
            // handled cannot repeat them.
            if (!tried && w.control.waiting()) {
                tried = true;
                w.click("cmdWrite");
                w.window->close();
            }
            // Every tenth tick is enough to see the slow names answered.
            if (ticks % 10 == 0 && w.answered(TermProtocol::Op::GetDepartName) >= kSlowNames)
                w.terminal.setAnswerDelay(0);
        };
        watch.during([&] {
            w.click("cmdRead");
            return true;
        });
        w.terminal.setAnswerDelay(0);
        // Built once so that a failing check on ticks or gaps reports all three figures.
        const QString seen = QStringLiteral("%1 ticks in %2 ms, longest gap %3 ms")
                                 .arg(watch.ticks())
                                 .arg(watch.elapsedMs())
                                 .arg(watch.longestGapMs());
        QVERIFY(tried);
        QVERIFY2(watch.ticks() > 3 * kSlowNames, qPrintable(seen));
        // Half of the answer delay. Blocking on a single late answer would leave a gap of about a
        // second.
        QVERIFY2(watch.longestGapMs() < 500, qPrintable(seen));
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QCOMPARE(w.answered(TermProtocol::Op::GetDepartName), 20);
        // Zero shows that the write clicked in the middle was dropped, not queued until the read
        // had finished.
        QCOMPARE(w.answered(TermProtocol::Op::SetDepartName), 0);
        QVERIFY(w.window->isVisible());
        QCOMPARE(w.lines().at(19), QStringLiteral("[No.] 19  [Name] T19"));
        QVERIFY(w.terminal.deviceEnabled());
    }

    void noDeviceAndFailures_data()
    {
        addReadWriteFailureRows("GetDepartName", "SetDepartName", "every read fails");
    }

    void noDeviceAndFailures()
    {
        QFETCH(QString, button);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        w.fillTerminal(false);
        w.openList(false);
        QVERIFY(w.refuse(operation));
        w.terminal.clearRequests();
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), message);
        // An empty operation makes the terminal refuse to be disabled. The command must give up
        // there, before it asks for or sends any name.
        if (operation.isEmpty())
            QCOMPARE(
                w.answered(TermProtocol::Op::GetDepartName) + w.answered(TermProtocol::Op::SetDepartName), 0);
        w.terminal.clearFaults();
        // Holds for the read rows and the write rows alike: a failed command may not change the
        // first name on the terminal.
        QCOMPARE(w.held(false)[0], QStringLiteral("T0"));
        QVERIFY(w.terminal.deviceEnabled());
    }
};

QTEST_MAIN(TestFrmDepartment)
#include "tst_frmdepartment.moc"
