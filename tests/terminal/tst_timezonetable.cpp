// The three time-zone tables as values: their list lines, the access entries
// without a verify mode of their own, mode words without a name, and the
// exchange with the simulated terminal, word by word.
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"
#include "TimeZoneTable.h"

#include <QTest>

Q_DECLARE_METATYPE(TimeZoneKind)

using Entry = TimeZoneTable::Entry;
using Fields = TimeZoneTable::Fields;

// All but the last test work on the table alone; only the round trip needs a simulated terminal
// and an open link.
class TestTimeZoneTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshLines_data()
    {
        QTest::addColumn<TimeZoneKind>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // The 400 entries are 50 time zones of 8 periods each, so the last line is zone 50, period
        // 8. A fresh entry covers the whole day.
        QTest::newRow("access") << TimeZoneKind::Access << 400
                                << "[Tz.] 001 - 1 [S] 00:00 [E] 23:59  [VM] System Default VM"
                                << "[Tz.] 050 - 8 [S] 00:00 [E] 23:59  [VM] System Default VM";
        QTest::newRow("door mode") << TimeZoneKind::DoorMode << 10
                                   << "[No.] 01 [S] 00:00 [E] 23:59 [M] [Any] "
                                   << "[No.] 10 [S] 00:00 [E] 23:59 [M] [Any] ";
        // Unlike the other two kinds, a fresh entry here starts and ends at 00:00, and its mode
        // word 0 has a name, "Duty On".
        QTest::newRow("in/out state")
            << TimeZoneKind::InOutState << 10 << "[No.] 01 [S] 00:00 [E] 00:00 Duty On"
            << "[No.] 10 [S] 00:00 [E] 00:00 Duty On";
    }

    void freshLines()
    {
        QFETCH(TimeZoneKind, kind);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const QStringList lines = TimeZoneTable(kind).listLines();
        QCOMPARE(lines.size(), count);
        QCOMPARE(lines.first(), first);
        QCOMPARE(lines.last(), last);
    }

    // Entry 100 is time zone 13, period 5; from entry 80 on the verify mode
    // is always "System Default VM" and an update stores 0.
    void accessEntriesFrom80HaveNoModeOfTheirOwn()
    {
        // Zone and period come from dividing the index by 8: 100 / 8 is 12, remainder 4, and both
        // count from 1, giving 013 - 5.
        TimeZoneTable table(TimeZoneKind::Access);
        // The same edit with mode 7 goes to both entries, so the results differ only by which side
        // of entry 80 they lie on.
        const Fields edit{QTime(8, 5), QTime(17, 30), 7};
        QVERIFY(table.update(100, edit));
        QCOMPARE(table.entry(100), (Entry{8, 5, 17, 30, 0}));
        QCOMPARE(table.listLines().at(100),
                 QStringLiteral("[Tz.] 013 - 5 [S] 08:05 [E] 17:30  [VM] System Default VM"));
        // The mode shown is not the stored word: the entry holds 0, yet the fields report the
        // system default.
        QCOMPARE(table.fields(100, QTime(0, 0), QTime(0, 0))->mode, TimeZoneTable::kSystemDefaultMode);

        // Entry 79 is zone 10, period 8, the last one with a mode of its own, so the 7 is stored
        // and named.
        QVERIFY(table.update(79, edit));
        QCOMPARE(table.entry(79).mode, 7);
        QCOMPARE(table.listLines().at(79), QStringLiteral("[Tz.] 010 - 8 [S] 08:05 [E] 17:30  [VM] CD"));
    }

    // A mode word the list does not know shows an empty name and no mode;
    // an update without a chosen mode keeps the word.
    void unknownModeWords_data()
    {
        QTest::addColumn<TimeZoneKind>("kind");
        QTest::addColumn<qint32>("word");
        QTest::addColumn<QString>("line");
        QTest::newRow("access 10") << TimeZoneKind::Access << 10
                                   << "[Tz.] 001 - 1 [S] 00:00 [E] 23:59  [VM] ";
        // The stored word -1 equals the value that stands for "no mode" in the fields, and has to
        // survive an update all the same.
        QTest::newRow("access -1") << TimeZoneKind::Access << -1
                                   << "[Tz.] 001 - 1 [S] 00:00 [E] 23:59  [VM] ";
        QTest::newRow("door mode 5") << TimeZoneKind::DoorMode << 5 << "[No.] 01 [S] 00:00 [E] 23:59 [M] [] ";
        QTest::newRow("in/out state 6") << TimeZoneKind::InOutState << 6 << "[No.] 01 [S] 00:00 [E] 00:00 ";
    }

    void unknownModeWords()
    {
        QFETCH(TimeZoneKind, kind);
        QFETCH(qint32, word);
        QFETCH(QString, line);
        TimeZoneTable table(kind);
        Entry entry = table.entry(0);
        entry.mode = word;
        // setEntry takes the raw words as a terminal might hold them, so a mode without a name can
        // be put in place.
        QVERIFY(table.setEntry(0, entry));
        QCOMPARE(table.listLines().at(0), line);
        QCOMPARE(table.shownMode(0), -1);
        QCOMPARE(table.fields(0, QTime(0, 0), QTime(0, 0))->mode, -1);
        // Mode -1 means that none was chosen. The times change but the unknown word stays, so
        // editing the times of such an entry does not lose what the terminal had stored.
        QVERIFY(table.update(0, {QTime(1, 2), QTime(3, 4), -1}));
        QCOMPARE(table.entry(0), (Entry{1, 2, 3, 4, word}));
    }

    // Hours above 23 and minutes above 59 are not put into a picker: the
    // picker keeps its own part.
    void partsThePickersCannotShow()
    {
        TimeZoneTable table(TimeZoneKind::DoorMode);
        // setEntry does not check ranges and the list line shows the words as they are, 25:10 and
        // 07:60; only the picker values are adjusted.
        QVERIFY(table.setEntry(2, Entry{25, 10, 7, 60, 1}));
        QCOMPARE(table.listLines().at(2), QStringLiteral("[No.] 03 [S] 25:10 [E] 07:60 [M] [FP&CD] "));
        // The two times are the pickers' present values, and hour and minute are replaced
        // separately. Start 25:10 takes hour 9 from 09:00 and keeps minute 10; end 07:60 keeps
        // hour 7 and takes minute 45 from 18:45.
        const std::optional<Fields> fields = table.fields(2, QTime(9, 0), QTime(18, 45));
        QVERIFY(fields);
        QCOMPARE(fields->start, QTime(9, 10));
        QCOMPARE(fields->end, QTime(7, 45));
        QCOMPARE(fields->mode, 1);
        // A door mode table has entries 0 to 9, so 10 is the first index past the end.
        QVERIFY(!table.fields(10, QTime(0, 0), QTime(0, 0)));
        QVERIFY(!table.update(-1, {QTime(1, 0), QTime(2, 0), 0}));
    }

    // The words lie as the terminal keeps them: the access mode last, the
    // other tables' modes first.
    void roundTripThroughTheTerminal_data()
    {
        QTest::addColumn<TimeZoneKind>("kind");
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<qint32>>("edited");
        QTest::addColumn<QList<qint32>>("fresh");
        // Entry 399 lies above 80, so the chosen mode 3 is stored as 0. The fresh mode word of
        // entry 0 is 5, which the list also shows as "System Default VM".
        QTest::newRow("access") << TimeZoneKind::Access << 399 << QList<qint32>{6, 30, 14, 15, 0}
                                << QList<qint32>{0, 0, 23, 59, 5};
        QTest::newRow("door mode") << TimeZoneKind::DoorMode << 9 << QList<qint32>{3, 6, 30, 14, 15}
                                   << QList<qint32>{0, 0, 0, 23, 59};
        QTest::newRow("in/out state") << TimeZoneKind::InOutState << 9 << QList<qint32>{3, 6, 30, 14, 15}
                                      << QList<qint32>{0, 0, 0, 0, 0};
    }

    void roundTripThroughTheTerminal()
    {
        QFETCH(TimeZoneKind, kind);
        QFETCH(int, index);
        QFETCH(QList<qint32>, edited);
        QFETCH(QList<qint32>, fresh);
        TestTerminal terminal;
        QVERIFY(terminal.start());
        TermCtl control;
        QVERIFY(openLink(control, terminal));
        TimeZoneTable table(kind);
        QVERIFY(table.update(index, {QTime(6, 30), QTime(14, 15), 3}));
        QVERIFY(table.write(control, 1));
        // The kind's number is also the index of the table in the terminal's settings.
        const QList<qint32> held = terminal.state().settings.tables[qint32(kind)];
        QCOMPARE(held.size(), table.entryCount() * TimeZoneTable::kWordsPerEntry);
        // The last entry is edited to show that the whole block arrives: for access its words
        // start at 399 * 5 = 1995.
        QCOMPARE(held.mid(index * 5, 5), edited);
        QCOMPARE(held.mid(0, 5), fresh); // entries never edited are sent too
        QCOMPARE(TimeZoneTable::read(control, 1, kind), std::optional(table));

        // The fault is set after the good read. A failed read gives no table at all, and the
        // terminal's error stays available from the control.
        QVERIFY(terminal.failOperation(QStringLiteral("ReadDeviceTable"), ERR_NON_CARRYOUT));
        QVERIFY(!TimeZoneTable::read(control, 1, kind));
        QCOMPARE(lastError(control), qint32(ERR_NON_CARRYOUT));
    }
};

QTEST_GUILESS_MAIN(TestTimeZoneTable)
#include "tst_timezonetable.moc"
