// The unlock group window on the simulated terminal: the ten listed rows,
// editing a row with its five boxes, and the table read and written whole.
#include "ReadWriteFailures.h"
#include "WindowWorld.h"
#include "frmUnlockGroup.h"

#include <QCheckBox>
#include <QListWidget>
#include <QTest>

namespace {

// One simulated terminal with the unlock group window. The helpers translate between the five
// check boxes, the listed lines and the flat table of the terminal, so the tests can compare plain
// lists.
struct World : WindowWorld
{
    QListWidget* list() const { return find<QListWidget>("lstUnlockGroup"); }
    QStringList lines() const
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->item(i)->text();
        return out;
    }
    QCheckBox* use(int k) const
    {
        // The array is kept in a variable because constData points into it and has to stay valid
        // during the lookup.
        const QByteArray name = QByteArray("chkUse_") + QByteArray::number(k);
        return find<QCheckBox>(name.constData());
    }
    QList<bool> boxes() const
    {
        QList<bool> out;
        for (int k = 0; k < 5; ++k)
            out << use(k)->isChecked();
        return out;
    }
    // Changes the boxes alone. The row takes them over when cmdUpdate is clicked, so a test
    // selects its row first, sets the boxes and then clicks.
    void setBoxes(const QList<bool>& checked) const
    {
        for (int k = 0; k < 5; ++k)
            use(k)->setChecked(checked.at(k));
    }
    // Five flags a row, one row after the other: row r begins at word r * 5, so row 2 is mid(10,
    // 5).
    QList<qint32> held() const { return terminal.state().settings.tables[7]; }
    /// The terminal's table with `words` set at their positions.
    void fillTerminal(const QMap<int, qint32>& words)
    {
        terminal.edit([words](Emulator::TerminalState& s) {
            QList<qint32>& table = s.settings.tables[7];
            // Makes every position up to 249 valid before the assignments. Words that are added
            // come in as 0, and words not named in the map keep their value.
            table.resize(250);
            for (auto it = words.cbegin(); it != words.cend(); ++it)
                table[it.key()] = it.value();
        });
    }
};

} // namespace

class TestFrmUnlockGroup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void atLoad()
    {
        World w;
        QVERIFY(w.start());
        w.open<frmUnlockGroup>(1);
        QCOMPARE(w.window->windowTitle(), QStringLiteral("Unlock Group"));
        const QStringList lines = w.lines();
        QCOMPARE(lines.size(), 10);
        // Rows are listed from 1 while the code counts from 0, so table row 2 appears as "3:".
        for (int r = 0; r < 10; ++r)
            QCOMPARE(lines.at(r), QStringLiteral("[UnlockGroup.] %1: - 0:0:0:0:0").arg(r + 1));
        QCOMPARE(w.list()->font().family(), QStringLiteral("Courier New"));
    }

    void readEditWrite()
    {
        World w;
        QVERIFY(w.start());
        // Words 0 and 2 are flags of row 0, words 11 and 14 are flags of row 2, and word 249 is
        // the last flag of row 49, far beyond the ten listed rows.
        w.fillTerminal({{0, 1}, {2, 1}, {5 * 2 + 1, 2}, {5 * 2 + 4, 1}, {249, 1}});
        w.open<frmUnlockGroup>(1);
        w.click("cmdRead");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QCOMPARE(w.lines().at(0), QStringLiteral("[UnlockGroup.] 1: - 1:0:1:0:0"));
        QCOMPARE(w.lines().at(2), QStringLiteral("[UnlockGroup.] 3: - 0:2:0:0:1"));

        // A flag of 2 is listed as it is and leaves its box unchecked.
        w.list()->setCurrentRow(2);
        QCOMPARE(w.boxes(), (QList<bool>{false, false, false, false, true}));
        w.list()->setCurrentRow(0);
        QCOMPARE(w.boxes(), (QList<bool>{true, false, true, false, false}));

        // Selecting a row loads its flags into the boxes, so this has to come before setBoxes. The
        // other way round the new choice would be overwritten.
        w.list()->setCurrentRow(2);
        w.setBoxes({true, false, false, true, true});
        w.click("cmdUpdate");
        // Box 1 was unchecked, so the flag of 2 becomes 0: Update stores 1 or 0 for each box and
        // does not keep the old number.
        QCOMPARE(w.lines().at(2), QStringLiteral("[UnlockGroup.] 3: - 1:0:0:1:1"));
        QCOMPARE(w.list()->currentRow(), -1); // the rebuilt list has lost its selection
        QCOMPARE(w.held().at(11), 2);         // nothing sent yet

        w.click("cmdWrite");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        const QList<qint32> held = w.held();
        QCOMPARE(held.mid(10, 5), (QList<qint32>{1, 0, 0, 1, 1}));
        QCOMPARE(held.mid(0, 5), (QList<qint32>{1, 0, 1, 0, 0}));
        QCOMPARE(held.at(249), 1); // a row never listed went back as it came
        QVERIFY(w.terminal.deviceEnabled());
    }

    void updateWithNoRowSelectedChangesNothing()
    {
        World w;
        QVERIFY(w.start());
        w.open<frmUnlockGroup>(1);
        // With all five boxes checked, an Update that hit any listed row would show up in its
        // line.
        w.setBoxes({true, true, true, true, true});
        w.click("cmdUpdate");
        for (const QString& line : w.lines())
            QVERIFY2(line.endsWith(QStringLiteral(" - 0:0:0:0:0")), qPrintable(line));
        // Written without a read before it, so the terminal receives the table the window started
        // with, which is all zeros.
        w.click("cmdWrite");
        const QList<qint32> held = w.held();
        QVERIFY(std::all_of(held.cbegin(), held.cend(), [](qint32 v) { return v == 0; }));
    }

    // A failed read leaves the window's table as it was; a failed write is
    // named and leaves the terminal's.
    void noDeviceAndFailures_data() { addReadWriteFailureRows("ReadDeviceTable", "WriteDeviceTable"); }

    void noDeviceAndFailures()
    {
        QFETCH(QString, button);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        // The terminal has a flag in row 0 and the window will get its own in row 1. A read or
        // write that took effect despite the fault would show in one of them.
        w.fillTerminal({{0, 1}});
        w.open<frmUnlockGroup>(1);
        w.list()->setCurrentRow(1);
        w.setBoxes({false, true, false, false, false});
        w.click("cmdUpdate");
        QVERIFY(w.refuse(operation));
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), message);
        QCOMPARE(w.lines().at(1), QStringLiteral("[UnlockGroup.] 2: - 0:1:0:0:0"));
        // Still 0 although the terminal holds a 1 here, so a failed read has brought nothing over.
        QCOMPARE(w.lines().at(0), QStringLiteral("[UnlockGroup.] 1: - 0:0:0:0:0"));
        w.terminal.clearFaults();
        // The terminal keeps its own flag in word 0, and word 6, the box checked for row 1, has
        // not arrived.
        QCOMPARE(w.held().mid(0, 10), (QList<qint32>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        QVERIFY(w.terminal.deviceEnabled());
    }
};

QTEST_MAIN(TestFrmUnlockGroup)
#include "tst_frmunlockgroup.moc"
