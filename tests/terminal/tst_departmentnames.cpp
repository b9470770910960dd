// The department name lists as values: their list lines, and their exchange
// with the simulated terminal one name at a time.
#include "DepartmentNames.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"

#include <QTest>

namespace {

// Changes a copy of the current faults, so others already set stay in force. The number is the
// terminal's own: it equals the index for departments but is index + 1 for the Daigong list.
void failDepartName(TestTerminal& terminal, qint64 number)
{
    Emulator::Faults faults = terminal.faults();
    faults.failingDepartName = number;
    terminal.setFaults(faults);
}

} // namespace

// Both lists hold 20 names and are indexed from 0 to 19 in the code. Only the numbers shown and
// sent differ: departments run from 0 to 19, Daigong from 1 to 20.
class TestDepartmentNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listLines_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        // Numbers are padded to two digits, and an empty name still leaves the blank after its
        // label.
        QTest::newRow("departments from 0") << 0 << 0 << ""
                                            << "[No.] 00  [Name] ";
        QTest::newRow("departments, last") << 0 << 19 << "Sales"
                                           << "[No.] 19  [Name] Sales";
        QTest::newRow("daigong from 1") << 1 << 0 << "Gate"
                                        << "[No.] 01  [Name] Gate";
        // Index 19 is shown as 20, the list's highest number.
        QTest::newRow("daigong, last") << 1 << 19 << ""
                                       << "[No.] 20  [Name] ";
    }

    void listLines()
    {
        QFETCH(int, list);
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, line);
        DepartmentNames names{DepartmentList(list)};
        QVERIFY(names.setName(index, name));
        const QStringList lines = names.listLines();
        // A line is made for every entry, named or not, so a line's position is also the name's
        // index.
        QCOMPARE(lines.size(), DepartmentNames::kNames);
        QCOMPARE(lines.at(index), line);
    }

    // 20 is the first index past the end. Setting there is refused, while asking for a name or its
    // mark gives an empty text or false and does not fail.
    void indexesOutsideTheListAreRefused()
    {
        DepartmentNames names(DepartmentList::Departments);
        QVERIFY(!names.setName(-1, QStringLiteral("x")));
        QVERIFY(!names.setName(20, QStringLiteral("x")));
        QCOMPARE(names.name(20), QString());
        QVERIFY(!names.unread(-1));
    }

    void roundTripThroughTheTerminal_data()
    {
        QTest::addColumn<int>("list");
        QTest::newRow("departments") << 0;
        QTest::newRow("daigong") << 1;
    }

    void roundTripThroughTheTerminal()
    {
        QFETCH(int, list);
        TestTerminal terminal;
        QVERIFY(terminal.start());
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        DepartmentNames names{DepartmentList(list)};
        // Each name carries its index, so a write shifted by one would show at both ends of the
        // list.
        for (int i = 0; i < DepartmentNames::kNames; ++i)
            names.setName(i, QStringLiteral("Dept %1").arg(i));
        QVERIFY(names.write(control, 1));
        const Emulator::TerminalSettings held = terminal.state().settings;
        const auto& written = list == 0 ? held.departments : held.daigongDepartments;
        // The list not written must stay empty, which catches names sent to the wrong one.
        const auto& other = list == 0 ? held.daigongDepartments : held.departments;
        QCOMPARE(written[0], QStringLiteral("Dept 0"));
        QCOMPARE(written[19], QStringLiteral("Dept 19"));
        QCOMPARE(other[0], QString());

        // A fresh object, so the lines compared below can only come from the terminal.
        DepartmentNames back{DepartmentList(list)};
        // read() returns the terminal's code, while write() returns only whether it succeeded.
        QCOMPARE(back.read(control, 1), qint32(SUCCESS));
        QCOMPARE(back.listLines(), names.listLines());
    }

    // A failed name is emptied and marked, the read goes on, and the failure
    // is named even though later names were read; the next write leaves the
    // failed name alone on the terminal unless it was set since.
    void aFailedNameIsNotErasedByTheNextWrite()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        // Every name is filled beforehand so that an erased one can be seen.
        terminal.edit([](Emulator::TerminalState& s) {
            for (int i = 0; i < DepartmentNames::kNames; ++i)
                s.settings.departments[size_t(i)] = QStringLiteral("T%1").arg(i);
        });
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        DepartmentNames names(DepartmentList::Departments);
        failDepartName(terminal, 4);
        // Name 5 is read correctly after name 4 failed, yet the result is the code of the failure
        // and not of the last answer.
        QCOMPARE(names.read(control, 1), qint32(ERR_NON_CARRYOUT));
        QCOMPARE(names.name(4), QString());
        QVERIFY(names.unread(4));
        QCOMPARE(names.name(5), QStringLiteral("T5"));
        QVERIFY(!names.unread(5));
        // With the fault gone the terminal would accept name 4. If "T4" survives the next write,
        // it is because the name was not sent.
        terminal.clearFaults();

        names.setName(5, QStringLiteral("New"));
        QVERIFY(names.write(control, 1));
        QCOMPARE(terminal.state().settings.departments[4], QStringLiteral("T4"));
        QCOMPARE(terminal.state().settings.departments[5], QStringLiteral("New"));

        // The text is already empty here, so it is the call itself and not a changed value that
        // clears the mark. The following write then erases "T4".
        names.setName(4, QString()); // the operator's own edit is sent
        QVERIFY(!names.unread(4));
        QVERIFY(names.write(control, 1));
        QCOMPARE(terminal.state().settings.departments[4], QString());
    }

    void aWriteStopsAtTheFirstFailure()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        DepartmentNames names(DepartmentList::Daigong);
        // Named from 1, like the terminal's numbers, so "D3" at index 2 is the name that number 3
        // fails.
        for (int i = 0; i < DepartmentNames::kNames; ++i)
            names.setName(i, QStringLiteral("D%1").arg(i + 1));
        failDepartName(terminal, 3); // the third name of the Daigong list
        QVERIFY(!names.write(control, 1));
        QCOMPARE(lastError(control), qint32(ERR_NON_CARRYOUT));
        const auto held = terminal.state().settings.daigongDepartments;
        // Names are sent in order: the second was taken and stays, the third was refused and the
        // fourth was never sent.
        QCOMPARE(held[1], QStringLiteral("D2"));
        QCOMPARE(held[2], QString());
        QCOMPARE(held[3], QString());
    }
};

QTEST_GUILESS_MAIN(TestDepartmentNames)
#include "tst_departmentnames.moc"
