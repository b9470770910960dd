// The holiday window on the simulated terminal: the 256 listed entries, an
// entry edited with the date picker and the period box, the period's
// boundaries, days the picker cannot show, and the table read and written
// whole.
#include "ReadWriteFailures.h"
#include "WindowWorld.h"
#include "frmHoliday.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

namespace {

// Shown in a message box when the period is refused, with the same text below and above the range.
const QString kRefused = QStringLiteral("Duration must be from 0 to 7days !");

// The terminal keeps all holidays in table 6 as one flat list of 256 entries, three words each:
// month, day, period. Entry i starts at word 3 * i.
struct World : WindowWorld
{
    QListWidget* list() const { return find<QListWidget>("lstHoliday"); }
    QDateEdit* picker() const { return find<QDateEdit>("dtpHoliday"); }
    QLineEdit* days() const { return find<QLineEdit>("txtDays"); }
    QString line(int row) const { return list()->item(row)->text(); }
    void select(int row) const { list()->setCurrentRow(row); }
    /// The picker's month and day.
    std::pair<int, int> monthDay() const { return {picker()->date().month(), picker()->date().day()}; }
    // Only month and day are stored, so the picker's year is left alone. That year decides whether
    // 29 February can be picked.
    void pick(int month, int day) const { picker()->setDate(QDate(picker()->date().year(), month, day)); }
    QList<qint32> held() const { return terminal.state().settings.tables[6]; }
    // Overwrites words in place and never lengthens the table, so the entry must already exist and
    // `words` needs at least three values. Index 255 fills words 765 to 767, the last ones.
    void holdEntry(int index, const QList<qint32>& words)
    {
        terminal.edit([index, words](Emulator::TerminalState& s) {
            QList<qint32>& table = s.settings.tables[6];
            for (int k = 0; k < 3; ++k)
                table[index * 3 + k] = words.at(k);
        });
    }
};

} // namespace

class TestFrmHoliday : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void atLoad()
    {
        World w;
        QVERIFY(w.start());
        w.open<frmHoliday>(1);
        QCOMPARE(w.window->windowTitle(), QStringLiteral("Holiday"));
        QCOMPARE(w.list()->count(), 256);
        // These rows cover every width of the padded number: 001, 010, 100 and 256.
        for (int row : {0, 9, 99, 255})
            QCOMPARE(w.line(row), QStringLiteral("[No.] %1 [Day/Month] 01/01 [Period] 0")
                                      .arg(row + 1, 3, 10, QLatin1Char('0')));
        QCOMPARE(w.days()->text(), QStringLiteral("0"));
        QCOMPARE(w.message(), QStringLiteral("Message"));
    }

    void readEditWrite()
    {
        World w;
        QVERIFY(w.start());
        // The words are month first while the line prints day first, so {12, 25, 2} appears as
        // 25/12. The first and last entries are used to catch a table that is shifted or cut
        // short.
        w.holdEntry(0, {12, 25, 2});
        w.holdEntry(255, {8, 17, 1});
        w.open<frmHoliday>(1);
        w.click("cmdRead");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QCOMPARE(w.line(0), QStringLiteral("[No.] 001 [Day/Month] 25/12 [Period] 2"));
        QCOMPARE(w.line(255), QStringLiteral("[No.] 256 [Day/Month] 17/08 [Period] 1"));

        w.select(0);
        QCOMPARE(w.monthDay(), std::pair(12, 25));
        QCOMPARE(w.days()->text(), QStringLiteral("2"));
        w.select(4);
        // This works whatever the current year is, because the picker's hidden year is a leap
        // year. In another year QDate would be invalid and the picker would keep its day.
        w.pick(2, 29); // every day of the year can be a holiday
        // A fraction is rounded, so the entry gets a period of 3.
        w.days()->setText(QStringLiteral("2.6"));
        w.click("cmdUpdate");
        QCOMPARE(w.line(4), QStringLiteral("[No.] 005 [Day/Month] 29/02 [Period] 3"));
        QCOMPARE(w.list()->currentRow(), 4);
        QVERIFY(w.list()->currentItem()->isSelected());
        // Entry 4 starts at word 4 * 3 = 12. The update has changed the window's table alone, so
        // the terminal still has 1 January with period 0.
        QCOMPARE(w.held().mid(12, 3), (QList<qint32>{1, 1, 0})); // nothing sent yet

        w.terminal.clearRequests();
        w.click("cmdWrite");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        // The whole table goes out in one request, so the entries that were only read travel with
        // the edited one.
        QCOMPARE(w.answered(TermProtocol::Op::WriteDeviceTable), 1);
        const QList<qint32> held = w.held();
        QCOMPARE(held.mid(12, 3), (QList<qint32>{2, 29, 3}));
        QCOMPARE(held.mid(0, 3), (QList<qint32>{12, 25, 2}));
        QCOMPARE(held.mid(765, 3), (QList<qint32>{8, 17, 1}));
        QVERIFY(w.terminal.deviceEnabled());
    }

    // A refused period stores nothing: neither the period nor the day picked
    // with it, so the next write sends the entry as it was.
    void periodBoundaries_data()
    {
        // The limit is applied before rounding: 7.4 would round to 7 but is refused. Only the
        // leading number of "2x" counts, and an empty box means 0.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("period"); ///< -1: refused
        QTest::newRow("7") << "7" << 7;
        QTest::newRow("8") << "8" << -1;
        QTest::newRow("-1") << "-1" << -1;
        QTest::newRow("7.4") << "7.4" << -1;
        QTest::newRow("2x") << "2x" << 2;
        QTest::newRow("empty") << "" << 0;
    }

    void periodBoundaries()
    {
        QFETCH(QString, typed);
        QFETCH(int, period);
        World w;
        QVERIFY(w.start());
        w.open<frmHoliday>(1);
        w.select(7);
        // The day is changed along with the period, so a refusal that still stored the day would
        // show as 01/05 in the line.
        w.pick(5, 1);
        w.days()->setText(typed);
        w.click("cmdUpdate");
        if (period < 0) {
            QCOMPARE(w.ui.boxes, QStringList{kRefused});
            QCOMPARE(w.line(7), QStringLiteral("[No.] 008 [Day/Month] 01/01 [Period] 0"));
        } else {
            QVERIFY(w.ui.boxes.isEmpty());
            QCOMPARE(w.line(7), QStringLiteral("[No.] 008 [Day/Month] 01/05 [Period] %1").arg(period));
        }
        // The line shows only what the window displays; writing and reading back entry 7, at word
        // 7 * 3 = 21, checks what it actually stored.
        w.click("cmdWrite");
        QCOMPARE(w.held().mid(21, 3), period < 0 ? (QList<qint32>{1, 1, 0}) : (QList<qint32>{5, 1, period}));
    }

    // A month or day from the terminal that the picker cannot show leaves the
    // picker's own; the line shows the entry as it is.
    void daysThePickerCannotShow_data()
    {
        // Month and day are taken separately, from a picker standing at 15 June. Month 0 keeps
        // June but takes day 10; {3, 32} takes March and keeps day 15; 30 February takes February
        // and keeps day 15.
        QTest::addColumn<QList<qint32>>("entry");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::newRow("month 0") << QList<qint32>{0, 10, 1} << "[No.] 001 [Day/Month] 10/00 [Period] 1" << 6
                                 << 10;
        QTest::newRow("day 32") << QList<qint32>{3, 32, 1} << "[No.] 001 [Day/Month] 32/03 [Period] 1" << 3
                                << 15;
        QTest::newRow("30 February") << QList<qint32>{2, 30, 1} << "[No.] 001 [Day/Month] 30/02 [Period] 1"
                                     << 2 << 15;
    }

    void daysThePickerCannotShow()
    {
        QFETCH(QList<qint32>, entry);
        QFETCH(QString, line);
        QFETCH(int, month);
        QFETCH(int, day);
        World w;
        QVERIFY(w.start());
        w.holdEntry(0, entry);
        w.open<frmHoliday>(1);
        w.click("cmdRead");
        QCOMPARE(w.line(0), line);
        // Done before the line is selected, so whatever the entry cannot supply falls back to a
        // known date.
        w.pick(6, 15);
        w.select(0);
        QCOMPARE(w.monthDay(), std::pair(month, day));
        QCOMPARE(w.days()->text(), QStringLiteral("1"));
    }

    void updateWithNoLineSelectedChangesNothing()
    {
        World w;
        QVERIFY(w.start());
        w.open<frmHoliday>(1);
        w.pick(7, 4);
        // A period of 9 would be refused for a selected line. No box appears, so the window looks
        // for a selection before it checks the period.
        w.days()->setText(QStringLiteral("9"));
        w.click("cmdUpdate");
        QVERIFY(w.ui.boxes.isEmpty());
        for (int row = 0; row < w.list()->count(); ++row)
            QVERIFY(w.line(row).endsWith(QStringLiteral("01/01 [Period] 0")));
    }

    // A failed read leaves the window's table as it was, so the write after
    // it sends what the window held before; a failed write is named.
    void noDeviceAndFailures_data() { addReadWriteFailureRows("ReadDeviceTable", "WriteDeviceTable"); }

    void noDeviceAndFailures()
    {
        QFETCH(QString, button);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        // The window never reads this entry, so its own second line stays at 1 January. The
        // difference shows later which side's table is in place.
        w.holdEntry(1, {12, 25, 2});
        w.open<frmHoliday>(1);
        // An edit known to the window alone: a failed read must not discard it, and a failed write
        // must not lose it.
        w.select(0);
        w.pick(4, 30);
        w.click("cmdUpdate");
        QVERIFY(w.refuse(operation));
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), message);
        QCOMPARE(w.line(0), QStringLiteral("[No.] 001 [Day/Month] 30/04 [Period] 0"));
        QCOMPARE(w.line(1), QStringLiteral("[No.] 002 [Day/Month] 01/01 [Period] 0"));
        QVERIFY(w.terminal.deviceEnabled());
        w.terminal.clearFaults();
        // Words 0 to 5 are the first two entries. The terminal still has its own, so the failed
        // command changed neither side.
        QCOMPARE(w.held().mid(0, 6), (QList<qint32>{1, 1, 0, 12, 25, 2}));

        w.click("cmdWrite");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        // The write replaces the whole table with the window's. The edited first entry arrives,
        // and the terminal's 25 December gives way to the 1 January the window held for the
        // second.
        QCOMPARE(w.held().mid(0, 6), (QList<qint32>{4, 30, 0, 1, 1, 0}));
    }
};

QTEST_MAIN(TestFrmHoliday)
#include "tst_frmholiday.moc"
