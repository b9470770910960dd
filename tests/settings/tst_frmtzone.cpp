// The three time-zone windows on the simulated terminal: their lists at
// load, editing one entry with the pickers and the mode list, the access
// entries without a verify mode of their own, mode words and hours the
// controls cannot show, and the table read and written whole.
#include "TimeZoneWindow.h"
#include "WindowWorld.h"

#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <QTimeEdit>

// The data rows carry the kind inside a QVariant, so the enum has to be known to the meta-type
// system before addColumn and QFETCH use it. The macro belongs at global scope, outside the
// anonymous namespace.
Q_DECLARE_METATYPE(TimeZoneKind)

namespace {

// One simulated terminal with one of the three windows on it. The member kind selects the window's
// control names and the terminal table that held and holdEntry address, so it has to be right
// before any of them is called.
struct World : WindowWorld
{
    // openTable sets this too, but a test that fills the terminal before opening the window has to
    // set it by hand first. Otherwise holdEntry would write into the Access table.
    TimeZoneKind kind = TimeZoneKind::Access;

    void openTable(TimeZoneKind tableKind)
    {
        kind = tableKind;
        switch (kind) {
        case TimeZoneKind::Access:
            open<frmTzone>(1);
            break;
        case TimeZoneKind::DoorMode:
            open<frmTmode>(1);
            break;
        case TimeZoneKind::InOutState:
            open<frmTzLog>(1);
            break;
        }
    }
    QListWidget* list() const
    {
        // The windows do the same work under different object names, so the lookup follows kind
        // and the tests stay free of such cases.
        return find<QListWidget>(kind == TimeZoneKind::Access     ? "lstTzone"
                                 : kind == TimeZoneKind::DoorMode ? "lstTmode"
                                                                  : "lstTzLog");
    }
    QComboBox* modes() const
    {
        return find<QComboBox>(kind == TimeZoneKind::Access     ? "cboVerifyMode"
                               : kind == TimeZoneKind::DoorMode ? "cmbDoorMode"
                                                                : "cmbTrState");
    }
    QTimeEdit* startPicker() const { return find<QTimeEdit>("dtpStart"); }
    QTimeEdit* endPicker() const { return find<QTimeEdit>("dtpEnd"); }
    QStringList lines() const
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->item(i)->text();
        return out;
    }
    void select(int row) const { list()->setCurrentRow(row); }
    // The enumerator's number is the index of the terminal's table, so renumbering TimeZoneKind
    // would point the tests at other tables. The table is flat with five words an entry: entry 1
    // is mid(5, 5) and entry 9 is mid(45, 5).
    QList<qint32> held() const { return terminal.state().settings.tables[qint32(kind)]; }
    /// Puts one entry's five words, in the terminal's order, into its table.
    void holdEntry(int index, const QList<qint32>& words)
    {
        // The table is not resized here, so it must already reach the entry's last word: index 9
        // writes words 45 to 49. The list of words needs at least five elements.
        terminal.edit([this, index, words](Emulator::TerminalState& s) {
            QList<qint32>& table = s.settings.tables[qint32(kind)];
            for (int k = 0; k < 5; ++k)
                table[index * 5 + k] = words.at(k);
        });
    }
};

// Gives a test one row for each window. A test that uses it fetches only the kind column.
void allThree()
{
    QTest::addColumn<TimeZoneKind>("kind");
    QTest::newRow("frmTzone") << TimeZoneKind::Access;
    QTest::newRow("frmTmode") << TimeZoneKind::DoorMode;
    QTest::newRow("frmTzLog") << TimeZoneKind::InOutState;
}

/// The words of an entry in the terminal's order.
QList<qint32> wordsOf(TimeZoneKind kind, qint32 sh, qint32 sm, qint32 eh, qint32 em, qint32 mode)
{
    // Access entries end with the mode word and the other two kinds begin with it. 07:30 to 12:00
    // with mode 2 is {7, 30, 12, 0, 2} for Access and {2, 7, 30, 12, 0} otherwise.
    if (kind == TimeZoneKind::Access)
        return {sh, sm, eh, em, mode};
    return {mode, sh, sm, eh, em};
}

} // namespace

class TestFrmTzone : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void atLoad_data()
    {
        QTest::addColumn<TimeZoneKind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("mode");
        // The 400 lines are 50 time zones of 8 periods. Line i shows zone i / 8 + 1 and period i %
        // 8 + 1, so the last one, 399, reads 050 - 8.
        QTest::newRow("frmTzone") << TimeZoneKind::Access << "Tzone" << 400
                                  << "[Tz.] 001 - 1 [S] 00:00 [E] 23:59  [VM] System Default VM"
                                  << "[Tz.] 050 - 8 [S] 00:00 [E] 23:59  [VM] System Default VM"
                                  << "System Default VM";
        QTest::newRow("frmTmode") << TimeZoneKind::DoorMode << "Tmode" << 10
                                  << "[No.] 01 [S] 00:00 [E] 23:59 [M] [Any] "
                                  << "[No.] 10 [S] 00:00 [E] 23:59 [M] [Any] "
                                  << "Any";
        // These entries start with an end time of 00:00, where the other two windows start with
        // 23:59.
        QTest::newRow("frmTzLog") << TimeZoneKind::InOutState << "TzLog" << 10
                                  << "[No.] 01 [S] 00:00 [E] 00:00 Duty On"
                                  << "[No.] 10 [S] 00:00 [E] 00:00 Duty On"
                                  << "Duty On";
    }

    void atLoad()
    {
        QFETCH(TimeZoneKind, kind);
        QFETCH(QString, title);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, mode);
        World w;
        QVERIFY(w.start());
        w.openTable(kind);
        QCOMPARE(w.window->windowTitle(), title);
        const QStringList lines = w.lines();
        QCOMPARE(lines.size(), count);
        QCOMPARE(lines.first(), first);
        QCOMPARE(lines.last(), last);
        QCOMPARE(w.modes()->currentText(), mode);
        QVERIFY(!w.modes()->isEditable());
        // The result line still has its initial text: opening the window reports nothing, and the
        // lines above are the window's own defaults until Read is clicked.
        QCOMPARE(w.message(), QStringLiteral("Message"));
    }

    void readEditWrite_data() { allThree(); }

    void readEditWrite()
    {
        QFETCH(TimeZoneKind, kind);
        World w;
        QVERIFY(w.start());
        // Has to come before holdEntry, since openTable, which would set it as well, runs only
        // after the terminal has been filled.
        w.kind = kind;
        // Entry 1 will be edited. Entry 9 is left alone and shows at the end that the write
        // carries unedited entries as they were read.
        w.holdEntry(1, wordsOf(kind, 7, 30, 12, 0, 2));
        w.holdEntry(9, wordsOf(kind, 13, 0, 17, 45, 4));
        w.openTable(kind);
        w.click("cmdRead");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        // Only the hours are compared, because the text before and after them differs from window
        // to window.
        QVERIFY2(w.lines().at(1).contains(QStringLiteral("[S] 07:30 [E] 12:00")),
                 qPrintable(w.lines().at(1)));

        w.select(1);
        QCOMPARE(w.startPicker()->time(), QTime(7, 30));
        QCOMPARE(w.endPicker()->time(), QTime(12, 0));
        // For this entry the mode word and the position in the drop-down are the same number,
        // which is why choosing index 3 below must arrive at the terminal as word 3.
        QCOMPARE(w.modes()->currentIndex(), 2);
        w.startPicker()->setTime(QTime(8, 15));
        w.endPicker()->setTime(QTime(16, 5));
        w.modes()->setCurrentIndex(3);
        w.click("cmdUpdate");
        QCOMPARE(w.list()->currentRow(), 1);
        // In a QListWidget the current row and the selected row are separate states, so both are
        // checked: after Update the user must still see which entry is being edited.
        QVERIFY(w.list()->currentItem()->isSelected());
        const QString edited = w.lines().at(1);
        QVERIFY2(edited.contains(QStringLiteral("[S] 08:15 [E] 16:05")), qPrintable(edited));
        QVERIFY2(edited.contains(w.modes()->itemText(3)), qPrintable(edited));
        QCOMPARE(w.held().mid(5, 5), wordsOf(kind, 7, 30, 12, 0, 2)); // nothing sent yet

        // Drops the requests made by the read, so that the count below covers the write alone.
        w.terminal.clearRequests();
        w.click("cmdWrite");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        // The whole table travels in a single request, not one for each entry.
        QCOMPARE(w.answered(TermProtocol::Op::WriteDeviceTable), 1);
        QCOMPARE(w.held().mid(5, 5), wordsOf(kind, 8, 15, 16, 5, 3));
        QCOMPARE(w.held().mid(45, 5), wordsOf(kind, 13, 0, 17, 45, 4)); // as it was read
        // The terminal has to be enabled again once the command is over.
        QVERIFY(w.terminal.deviceEnabled());
    }

    // Entry 100 (time zone 13, period 5) has no verify mode of its own: it
    // shows "System Default VM", and Update stores 0 whatever is chosen.
    void accessEntriesFrom80()
    {
        World w;
        QVERIFY(w.start());
        w.openTable(TimeZoneKind::Access);
        // Entry 3 lies below 80 and does keep a mode of its own. It serves as the contrast to
        // entry 100.
        w.select(3);
        w.modes()->setCurrentIndex(6); // "FP"
        w.click("cmdUpdate");
        w.select(100);
        // The drop-down was left on "FP" by the edit of entry 3, so this also proves that
        // selecting a line reloads it.
        QCOMPARE(w.modes()->currentText(), QStringLiteral("System Default VM"));
        w.modes()->setCurrentIndex(6);
        w.endPicker()->setTime(QTime(18, 0));
        w.click("cmdUpdate");
        QCOMPARE(w.lines().at(100),
                 QStringLiteral("[Tz.] 013 - 5 [S] 00:00 [E] 18:00  [VM] System Default VM"));
        QCOMPARE(w.lines().at(3), QStringLiteral("[Tz.] 001 - 4 [S] 00:00 [E] 23:59  [VM] FP"));
        w.click("cmdWrite");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        // Entry 100 starts at word 100 * 5 = 500. Its last word is 0 although index 6 was chosen,
        // while the new end time of 18:00 was taken over.
        QCOMPARE(w.held().mid(500, 5), (QList<qint32>{0, 0, 18, 0, 0}));
        QCOMPARE(w.held().mid(15, 5), (QList<qint32>{0, 0, 23, 59, 6}));
        // Entry 399 is above 80 too, yet keeps the mode word 5 it was loaded with. The 0 is
        // therefore stored by Update and not by the write.
        QCOMPARE(w.held().mid(1995, 5), (QList<qint32>{0, 0, 23, 59, 5})); // never edited, sent as loaded
    }

    // A mode word the drop-down does not know shows empty, and an Update of
    // that entry keeps the word; an hour above 23 stays out of the picker.
    void wordsTheControlsCannotShow_data() { allThree(); }

    void wordsTheControlsCannotShow()
    {
        QFETCH(TimeZoneKind, kind);
        World w;
        QVERIFY(w.start());
        w.kind = kind;
        // Hour 25 is beyond what a QTimeEdit can hold, and mode word 12 has no line in any of the
        // three drop-downs. The minute and the end time are ordinary, so they must still load.
        w.holdEntry(0, wordsOf(kind, 25, 10, 9, 0, 12));
        w.openTable(kind);
        w.click("cmdRead");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        const QString line = w.lines().at(0);
        // The list prints the stored numbers as they are, even those that form no valid time.
        QVERIFY2(line.contains(QStringLiteral("[S] 25:10 [E] 09:00")), qPrintable(line));
        // No number or time in this line contains "12", so finding it would mean the unknown mode
        // word had been printed.
        QVERIFY2(!line.contains(QStringLiteral("12")), qPrintable(line));

        // Gives the picker a known hour before the entry is selected. The 6 that remains
        // afterwards can then only be this one.
        w.startPicker()->setTime(QTime(6, 0));
        w.select(0);
        QCOMPARE(w.startPicker()->time(), QTime(6, 10)); // the hour 25 is not loaded
        QCOMPARE(w.endPicker()->time(), QTime(9, 0));
        QCOMPARE(w.modes()->currentIndex(), -1);
        QCOMPARE(w.modes()->currentText(), QString());
        w.click("cmdUpdate");
        w.click("cmdWrite");
        // Update takes the time from the picker, so hour 25 is replaced by the 6 shown there. The
        // mode word 12 survives because the drop-down has no choice to replace it with.
        QCOMPARE(w.held().mid(0, 5), wordsOf(kind, 6, 10, 9, 0, 12));
    }

    void updateWithNoLineSelectedChangesNothing_data() { allThree(); }

    void updateWithNoLineSelectedChangesNothing()
    {
        QFETCH(TimeZoneKind, kind);
        World w;
        QVERIFY(w.start());
        w.openTable(kind);
        const QStringList before = w.lines();
        // The controls are moved away from their initial values, so an Update that wrongly hit
        // some entry would change its line.
        w.startPicker()->setTime(QTime(5, 5));
        w.modes()->setCurrentIndex(1);
        w.click("cmdUpdate");
        QCOMPARE(w.lines(), before);
    }

    // A failed read leaves the window's table as it was, so the write after
    // it sends what the window held before; a failed write is named.
    void noDeviceAndFailures_data()
    {
        QTest::addColumn<TimeZoneKind>("kind");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("operation"); ///< empty: the terminal refuses to be disabled
        QTest::addColumn<QString>("message");
        // Three windows with four cases each make twelve rows. The lambda below captures the
        // structured bindings kind and name, which the standard allows from C++20 on.
        for (const auto& [kind, name] :
             {std::pair{TimeZoneKind::Access, "frmTzone"}, std::pair{TimeZoneKind::DoorMode, "frmTmode"},
              std::pair{TimeZoneKind::InOutState, "frmTzLog"}}) {
            // Starts a row with its kind and returns the row itself, so that the caller streams
            // the other three columns in their declared order.
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::newRow(qPrintable(QLatin1String(name) + QLatin1String(what))) << kind;
            };
            row(", read, No Device") << "cmdRead"
                                     << ""
                                     << "No Device";
            row(", write, No Device") << "cmdWrite"
                                      << ""
                                      << "No Device";
            row(", read fails") << "cmdRead"
                                << "ReadDeviceTable"
                                << "ERR_NON_CARRYOUT";
            row(", write fails") << "cmdWrite"
                                 << "WriteDeviceTable"
                                 << "ERR_NON_CARRYOUT";
        }
    }

    void noDeviceAndFailures()
    {
        QFETCH(TimeZoneKind, kind);
        QFETCH(QString, button);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        w.kind = kind;
        // Only the terminal knows these words, as the window is never read successfully. Entry 0,
        // edited below, is known only to the window. The two differences show which side a command
        // has changed.
        w.holdEntry(2, wordsOf(kind, 1, 2, 3, 4, 1));
        w.openTable(kind);
        w.select(0);
        w.endPicker()->setTime(QTime(20, 20));
        w.click("cmdUpdate");
        const QStringList shown = w.lines();
        const QList<qint32> heldBefore = w.held();
        // Set up only after the window is open and edited, so the fault meets nothing but the
        // click that follows.
        QVERIFY(w.refuse(operation));
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), message);
        QCOMPARE(w.lines(), shown);
        // Holds on both paths: a refused disable leaves the terminal enabled, and a failed
        // operation must still end by enabling it.
        QVERIFY(w.terminal.deviceEnabled());
        w.terminal.clearFaults();
        // Neither a failed read nor a failed write may alter the terminal's table.
        QCOMPARE(w.held(), heldBefore);

        // The write after it sends the window's table as it stood.
        w.click("cmdWrite");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        // Update also stored the mode shown for the untouched entry, which is word 5 in the Access
        // window and word 0 in the other two.
        QCOMPARE(w.held().mid(0, 5), wordsOf(kind, 0, 0, 20, 20, kind == TimeZoneKind::Access ? 5 : 0));
        // Entry 4 was never touched on either side, so it stands for the window's default.
        // Equality means that the terminal's 01:02 to 03:04 was overwritten.
        QCOMPARE(w.held().mid(10, 5),
                 w.held().mid(20, 5)); // entry 2 as the window had it, not the terminal's
    }
};

QTEST_MAIN(TestFrmTzone)
#include "tst_frmtzone.moc"
