// The unlock group table as a value: its rows and list lines, and its
// exchange with the simulated terminal as one block.
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"
#include "UnlockGroupTable.h"

#include <QTest>

class TestUnlockGroupTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsAndListLines()
    {
        UnlockGroupTable table;
        const QStringList fresh = table.listLines();
        // Only the first 10 of the 50 rows are listed.
        QCOMPARE(fresh.size(), UnlockGroupTable::kListedRows);
        QCOMPARE(fresh.first(), QStringLiteral("[UnlockGroup.] 1: - 0:0:0:0:0"));
        QCOMPARE(fresh.last(), QStringLiteral("[UnlockGroup.] 10: - 0:0:0:0:0"));

        // Words lie row by row, five to a row, so row index 3, group index 1 is word 3 * 5 + 1 =
        // 16.
        table.words[3 * 5 + 1] = 2; // row 4, G2: a flag this program does not write
        table.words[3 * 5 + 4] = 1;
        QCOMPARE(table.listLines().at(3), QStringLiteral("[UnlockGroup.] 4: - 0:2:0:0:1"));
        // Only a word of 1 counts as a ticked box; the 2 reads as unticked although the list line
        // shows it.
        QCOMPARE(table.boxes(3), std::optional(UnlockGroupTable::Boxes{false, false, false, false, true}));
        // Setting a row writes all five words as 0 or 1, so the foreign 2 becomes 0 here.
        QVERIFY(table.setRow(3, {true, false, false, false, true}));
        QCOMPARE(table.listLines().at(3), QStringLiteral("[UnlockGroup.] 4: - 1:0:0:0:1"));

        // Row 50 is the first past the end. The copy proves that refused calls change no word.
        const UnlockGroupTable before = table;
        QVERIFY(!table.setRow(-1, {true, true, true, true, true}));
        QVERIFY(!table.setRow(50, {true, true, true, true, true}));
        QVERIFY(!table.boxes(50));
        QCOMPARE(table, before);
    }

    void roundTripThroughTheTerminal()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        UnlockGroupTable table;
        table.setRow(0, {true, true, false, false, false});
        table.setRow(49, {false, false, false, false, true}); // never listed, still sent
        QVERIFY(table.write(control, 1));
        const QList<qint32> held = terminal.state().settings.tables[UnlockGroupTable::kKind];
        QCOMPARE(held.size(), UnlockGroupTable::kWords);
        QCOMPARE(held.mid(0, 5), (QList<qint32>{1, 1, 0, 0, 0}));
        // The fifth box of row 49 is word 49 * 5 + 4 = 249, the last of the block.
        QCOMPARE(held.last(), 1);
        QCOMPARE(UnlockGroupTable::read(control, 1), std::optional(table));

        // A failed read yields no table instead of an empty one, which would look like valid data.
        QVERIFY(terminal.failOperation(QStringLiteral("ReadDeviceTable"), ERR_NON_CARRYOUT));
        QVERIFY(!UnlockGroupTable::read(control, 1));
        QCOMPARE(lastError(control), qint32(ERR_NON_CARRYOUT));
    }
};

QTEST_GUILESS_MAIN(TestUnlockGroupTable)
#include "tst_unlockgrouptable.moc"
