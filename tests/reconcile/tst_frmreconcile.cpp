// The reconciliation window on the simulated terminal and a test database:
// a planted month fills each list, a clean one leaves them empty, the
// export, ranges and settings that are refused before anything is sent, and
// a failing terminal or database that leaves the last run's tables as they were.

#include "Fungsi.h"
#include "PunchLedger.h"
#include "TermError.h"
#include "TerminalConversation.h"
#include "TerminalState.h"
#include "TestDatabase.h"
#include "WindowWorld.h"
#include "frmExplain.h"
#include "frmReconcile.h"

#include <QClipboard>
#include <QDateEdit>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The window gets this date in place of the real one, so the expected texts hold on whatever day
// the tests run: the range opens as 2025-03-01 to 2025-03-20, and the box of the day to explain
// starts on the 20th.
const QDate kToday(2025, 3, 20);

// The year is fixed to that of kToday, which makes day(2, 28) the last day of February. Ranges
// that touch the leap year 2024 build their QDate directly.
QDate day(int month, int dayOfMonth)
{
    return QDate(2025, month, dayOfMonth);
}

/// The window over the simulated terminal and a database of its own, the
/// main window's connection open on it.
struct ReconcileWorld : WindowWorld
{
    // Declaring the deleted copy constructor below suppresses the implicit default one, so it is
    // asked for here.
    ReconcileWorld() = default;
    // The window belongs to the base class, whose members are destroyed after those of this
    // struct. Without the reset here it would outlive fungsi, the object it was opened with, and
    // the database under it.
    ~ReconcileWorld() override { window.reset(); }
    ReconcileWorld(const ReconcileWorld&) = delete;
    ReconcileWorld& operator=(const ReconcileWorld&) = delete;

    /// Starts the terminal and opens the connection.
    bool ready()
    {
        // The terminal comes first, then the connection; the order matters to callers too, since
        // clearRequests() is called after ready() so that whatever starting up sends is not
        // counted against the window. A bool is returned instead of failing here because QFAIL
        // ends in a bare return, which a function with a result cannot hold; the caller wraps the
        // call in QVERIFY.
        if (!start())
            return false;
        if (!fungsi.DbOpen(db.connectionString())) {
            qWarning("database: %s", qPrintable(fungsi.lastError().message));
            return false;
        }
        return true;
    }

    // Hides the base's template of the same name, hence the qualified call inside. The default
    // work unit "1" matches the unit that row() and punches() write; a test passes another text to
    // have it refused. Call it after ready(), and after fungsi.close() where the window is to open
    // without a connection.
    frmReconcile& open(const QString& workUnits = QStringLiteral("1"))
    {
        return WindowWorld::open<frmReconcile>(1, fungsi, workUnits, kToday);
    }

    /// An active employee of unit 1.
    void employee(const QString& id, int enrollNo)
    {
        // QFAIL returns from this helper and not from the test that called it: the test is marked
        // as failed, but by default its following lines still run. The same holds for row() and
        // punches().
        const Result<void> added = db.insertEmployee(TestEmployee::make(id, enrollNo));
        if (!added)
            QFAIL(qPrintable(added.error().message));
    }

    /// A day row of unit 1: check-in, check-out (empty: NULL) and whether
    /// the check-out was located (a punch closed it).
    void row(int enrollNo, const QDate& on, const QString& status, bool present, const QString& in,
             const QString& out, bool outLocated)
    {
        // Quotes a time for the statement, or gives the bare word NULL for an empty one: "07:30"
        // becomes '07:30' with its quotes, which is why %5 and %6 stand unquoted in the statement
        // below.
        const auto text = [](const QString& value) {
            return value.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('\'') + value + QLatin1Char('\'');
        };
        // The first arg() fills both places of %1, so number 105 gives id_contact '105' and
        // idtbPegawai 'P-105', the id plant() gives that employee. The later calls fill the lowest
        // numbers still open: date and status take %2 and %3, the presence flag %4, the two times
        // and the check-out location %5 to %7. Moving one call shifts the values of those after
        // it.
        const Result<void> added = db.exec(
            QStringLiteral("insert into tbRwKehadiran (id_contact, tgl, skpd, idtbPegawai, status, hadir, "
                           "masuk, keluar, lokasi, lokasi_keluar) values ('%1', '%2', 1, 'P-%1', '%3', %4, "
                           "%5, %6, '0', %7)")
                .arg(enrollNo)
                .arg(on.toString(Qt::ISODate), status)
                .arg(present ? 1 : 0)
                .arg(text(in), text(out), outLocated ? QStringLiteral("'0'") : QStringLiteral("NULL")));
        if (!added)
            QFAIL(qPrintable(added.error().message));
    }

    /// Punches at the terminal, "HH:mm", kept by the gateway as a pull keeps
    /// them (`kept`), or not yet.
    void punches(int enrollNo, const QDate& on, const QStringList& times, bool kept = true)
    {
        // With `kept` the punches go both into the gateway's table and into the terminal's log;
        // without it they go into the log alone, which is what makes them a finding for
        // tblNotKept.
        if (kept) {
            // The ledger is used here for creating its tables; the rows themselves are inserted by
            // hand below, so ensureTables() has to come first.
            PunchLedger ledger(fungsi);
            if (const Result<void> made = ledger.ensureTables(); !made)
                QFAIL(qPrintable(made.error().message));
            // Kept rows carry the serial number of the simulated terminal, so that they belong to
            // the same device whose log is edited below.
            const QString serial = terminal.state().settings.serialNumber;
            for (const QString& time : times) {
                // The seconds are fixed at zero: "07:45" on 4 March is stored as '2025-03-04
                // 07:45:00', the form in which the lists and the export show a punch.
                const Result<void> added =
                    db.exec(QStringLiteral(
                                "insert into ravelin_punch (terminal, enroll_no, punched_at, verify_mode, "
                                "work_units, location, state) values ('%1', '%2', '%3 %4:00', '65537', '1', "
                                "'0', 'M')")
                                .arg(serial)
                                .arg(enrollNo)
                                .arg(on.toString(Qt::ISODate), time));
                if (!added)
                    QFAIL(qPrintable(added.error().message));
            }
        }
        // The log is extended in place, so calls add up and the punches stand in the order of the
        // calls, not sorted by time: in plant() the entry of 103 for 6 March follows that of 106
        // for 7 March.
        terminal.edit([&](Emulator::TerminalState& s) {
            for (const QString& time : times) {
                Emulator::GLogRecord r;
                r.enrollNo = enrollNo;
                r.verifyMode = Emulator::packVerifyMode(1, 0, 1);
                r.year = on.year();
                r.month = on.month();
                r.day = on.day();
                // Hour and minute are cut out by position, so the times need two digits each:
                // "07:30" gives 7 and 30, while "7:30" would give "7:", which toInt() turns into
                // 0.
                r.hour = time.left(2).toInt();
                r.minute = time.right(2).toInt();
                s.glog.append(r);
            }
        });
    }

    /// One of each finding in March, and a clean February:
    /// - 101 punched in and out on 3 March and both are in its row;
    /// - 999 is nobody's number (4 March);
    /// - 102 is held by two employees (4 March);
    /// - 104 punched on 5 March, and no row has a check-in;
    /// - 105's present row of 6 March was entered by hand, no punch;
    /// - 106's night of 6 March was closed by the 06:00 punch of 7 March;
    /// - 103's punch of 6 March is on the terminal but was never kept.
    void plant()
    {
        // Numbers 999 and 103 are left out on purpose. 999 is thereby nobody's number; 103 has no
        // employee either, yet is expected in tblNotKept and not in tblUnknown, because its punch
        // is missing from the gateway's table.
        const std::pair<const char*, int> staff[] = {{"P-101", 101}, {"P-102a", 102}, {"P-102b", 102},
                                                     {"P-104", 104}, {"P-105", 105},  {"P-106", 106}};
        for (const auto& [id, number] : staff)
            employee(QString::fromLatin1(id), number);
        // The February day is complete, two punches and a row with the same times, so a run over
        // February finds nothing. The tests use that to tell a run that emptied the lists from one
        // that left them alone.
        punches(101, day(2, 10), {QStringLiteral("07:30"), QStringLiteral("16:00")});
        row(101, day(2, 10), QStringLiteral("HN"), true, QStringLiteral("07:30"), QStringLiteral("16:00"),
            true);
        punches(101, day(3, 3), {QStringLiteral("07:30"), QStringLiteral("16:05")});
        row(101, day(3, 3), QStringLiteral("HN"), true, QStringLiteral("07:30"), QStringLiteral("16:05"),
            true);
        punches(999, day(3, 4), {QStringLiteral("07:45")});
        punches(102, day(3, 4), {QStringLiteral("07:40")});
        punches(104, day(3, 5), {QStringLiteral("07:50"), QStringLiteral("16:00")});
        // The row exists but has neither check-in nor check-out, so the two punches of that day
        // are in the gateway's table without having reached the row.
        row(104, day(3, 5), QStringLiteral("TK"), false, QString(), QString(), false);
        row(105, day(3, 6), QStringLiteral("HN"), true, QStringLiteral("08:00"), QStringLiteral("16:00"),
            true);
        // One shift over midnight: the punches lie on two days, but the row below is that of 6
        // March and holds both times. Its check-out has no location, unlike the other present
        // rows, and it is the line expected in tblReview.
        punches(106, day(3, 6), {QStringLiteral("22:00")});
        punches(106, day(3, 7), {QStringLiteral("06:00")});
        punches(103, day(3, 6), {QStringLiteral("12:00")}, false);
        row(106, day(3, 6), QStringLiteral("HN"), true, QStringLiteral("22:00"), QStringLiteral("06:00"),
            false);
    }

    // Sets the two boxes one after the other without comparing them, so that a range that ends
    // before it starts can be entered as well.
    void setRange(const QDate& from, const QDate& to)
    {
        find<QDateEdit>("dtpFrom")->setDate(from);
        find<QDateEdit>("dtpTo")->setDate(to);
    }

    /// A table's rows, cells joined by " | ".
    QStringList rows(const char* table) const
    {
        const auto* t = find<QTableWidget>(table);
        QStringList lines;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells.append(t->item(r, c) ? t->item(r, c)->text() : QStringLiteral("<none>"));
            lines.append(cells.join(QStringLiteral(" | ")));
        }
        return lines;
    }

    /// Every table's rows, one list after the other.
    QStringList allRows() const
    {
        // The order is fixed, so the result of two calls can be compared line by line. tblEdited
        // is included although plant() puts nothing into it: a line appearing there would show up
        // as a difference.
        QStringList all;
        for (const char* table : {"tblUnknown", "tblShared", "tblUnmerged", "tblUnmatched", "tblNotKept",
                                  "tblReview", "tblEdited"})
            all += rows(table);
        return all;
    }

    // Members are destroyed in reverse order, so the connection in fungsi goes before the database
    // it is open on. Swapping the two lines would turn that around.
    TestDatabase db;
    Fungsi fungsi{ui};
};

// The count is that of the kept punches from 1 to 20 March: 2 of 101, 1 of 999, 1 of 102, 2 of 104
// and 2 of 106 make 8. The punch of 103, not kept, and the two of February are not in it. The line
// says 5 findings while six lists hold one line apiece and the export counts 6, so one of the six
// is not counted here.
const QString kPlantedLine = QStringLiteral("8 punches from 2025-03-01 to 2025-03-20: 5 findings");

} // namespace

// Qt Test runs the private slots in the order declared; a slot ending in _data fills the table of
// cases for the slot of the same name without the ending. Every test builds a ReconcileWorld of
// its own, so no data is carried from one to the next.
class TestFrmReconcile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests and points QStandardPaths at test locations, so that files kept
    // under the user's own folders are not touched.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void opensOnThisMonth();
    void plantedMonthFillsEachList();
    void cleanMonthEmptiesTheLists();
    void exportWritesTheCsv_data();
    void exportWritesTheCsv();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void failedRunKeepsTheLists_data();
    void failedRunKeepsTheLists();
    void doesNothingWhileAnotherConversationRuns();
    void lineOpensItsExplanation_data();
    void lineOpensItsExplanation();
    void dayLookedUpAndCopied();
    void explanationRefused_data();
    void explanationRefused();
};

void TestFrmReconcile::opensOnThisMonth()
{
    ReconcileWorld w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.ready());
    // Drops the requests of starting up; without this the last check would see those instead of
    // what opening the window sent.
    w.terminal.clearRequests();
    frmReconcile& window = w.open();
    QCOMPARE(window.windowTitle(), QStringLiteral("Rekonsiliasi"));
    QCOMPARE(w.find<QDateEdit>("dtpFrom")->date(), day(3, 1));
    QCOMPARE(w.find<QDateEdit>("dtpTo")->date(), kToday);
    QVERIFY(w.find<QDateEdit>("dtpFrom")->calendarPopup());
    // There is nothing to export before a run; the button is enabled by a run that succeeds, even
    // one without findings.
    QVERIFY(!w.find<QPushButton>("cmdExport")->isEnabled());
    // Opening asks the terminal nothing.
    QVERIFY(w.requestOps().isEmpty());
}

void TestFrmReconcile::plantedMonthFillsEachList()
{
    ReconcileWorld w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.ready());
    w.plant();
    w.open();
    // `auto` makes a copy, so the log as it was before the run can be compared with the log after
    // it.
    const auto glogBefore = w.terminal.state().glog;

    w.click("cmdRun");

    QCOMPARE(w.message(), kPlantedLine);
    // The columns are number, day, count of punches, first and last punch. With a single punch the
    // first and the last are the same, here 07:45:00; number 104 below has two and shows 07:50:00
    // and 16:00:00.
    QCOMPARE(w.rows("tblUnknown"), QStringList{"999 | 2025-03-04 | 1 | 07:45:00 | 07:45:00"});
    QCOMPARE(w.rows("tblShared"), QStringList{"102 | P-102a; P-102b | 1"});
    QCOMPARE(w.rows("tblUnmerged"), QStringList{"104 | P-104 | 2025-03-05 | 2 | 07:50:00 | 16:00:00"});
    // The times come from the day row and are shown as row() stored them, without seconds, unlike
    // the punch times in the lists above.
    QCOMPARE(w.rows("tblUnmatched"), QStringList{"105 | P-105 | 2025-03-06 | HN | 08:00 | 16:00"});
    QCOMPARE(w.rows("tblReview"), QStringList{"106 | P-106 | 2025-03-06 | 22:00 | 06:00"});
    QCOMPARE(w.rows("tblNotKept"), QStringList{"103 | 2025-03-06 | 1 | 12:00:00 | 12:00:00"});
    QCOMPARE(w.rows("tblEdited"), QStringList());

    // Each caption counts its list, names its table, and the headers are the lists' columns.
    const std::pair<const char*, Reconciliation::Kind> lists[] = {
        {"Unknown", Reconciliation::Kind::Unknown},   {"Shared", Reconciliation::Kind::Shared},
        {"Unmerged", Reconciliation::Kind::Unmerged}, {"Unmatched", Reconciliation::Kind::Unmatched},
        {"NotKept", Reconciliation::Kind::NotKept},   {"Review", Reconciliation::Kind::Review}};
    // The widget names are built from one stem, "Unknown" giving tblUnknown and lblUnknown. The "
    // (1)" holds because plant() makes exactly one line for each of these six kinds; a second line
    // of a kind would need its own count here.
    for (const auto& [name, kind] : lists) {
        const QByteArray table = QByteArray("tbl") + name;
        const QByteArray label = QByteArray("lbl") + name;
        auto* caption = w.find<QLabel>(label.constData());
        auto* grid = w.find<QTableWidget>(table.constData());
        QCOMPARE(caption->text(), Reconciliation::title(kind) + QStringLiteral(" (1)"));
        // The buddy link and the accessible name are what tie a caption to its table for the
        // keyboard and a screen reader, so both are checked next to the visible text.
        QCOMPARE(caption->buddy(), grid);
        QCOMPARE(grid->accessibleName(), caption->text());
        QStringList headers;
        for (int c = 0; c < grid->columnCount(); ++c)
            headers.append(grid->horizontalHeaderItem(c)->text());
        QCOMPARE(headers, Reconciliation::columns(kind));
    }

    // Read only: the log and its read marks are as they were, the terminal enabled.
    QCOMPARE(w.terminal.state().glog, glogBefore);
    QVERIFY(w.terminal.deviceEnabled());
    QVERIFY(w.find<QPushButton>("cmdExport")->isEnabled());
}

void TestFrmReconcile::cleanMonthEmptiesTheLists()
{
    ReconcileWorld w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.ready());
    w.employee(QStringLiteral("P-101"), 101);
    w.punches(101, day(2, 10), {QStringLiteral("07:30"), QStringLiteral("16:00")});
    w.row(101, day(2, 10), QStringLiteral("HN"), true, QStringLiteral("07:30"), QStringLiteral("16:00"),
          true);
    // This punch gives the first run its finding in March. Emptying the lists proves something
    // only if one of them held a line before.
    w.punches(999, day(3, 4), {QStringLiteral("07:45")});
    w.open();
    w.click("cmdRun");
    QCOMPARE(w.rows("tblUnknown").size(), 1);

    // A clean month after a month with a finding: every list emptied.
    w.setRange(day(2, 1), day(2, 28));
    w.click("cmdRun");
    QCOMPARE(w.message(),
             QStringLiteral("2 punches from 2025-02-01 to 2025-02-28: every punch is in the table"));
    QCOMPARE(w.allRows(), QStringList());
    QCOMPARE(w.find<QLabel>("lblUnknown")->text(),
             Reconciliation::title(Reconciliation::Kind::Unknown) + QStringLiteral(" (0)"));
}

void TestFrmReconcile::exportWritesTheCsv_data()
{
    // The cases differ in the path that answers the save dialog. A cancelled dialog leaves the
    // message of the run standing, so its expected text is kPlantedLine; a folder that does not
    // exist makes the write itself fail.
    QTest::addColumn<QString>("file"); ///< under the test's folder; empty: the dialog is cancelled
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("message"); ///< its start; the path follows
    QTest::newRow("written") << "findings.csv" << true << "6 findings exported to ";
    QTest::newRow("cancelled") << "" << false << kPlantedLine;
    QTest::newRow("folder missing") << "missing/findings.csv" << false << "Export failed: ";
}

void TestFrmReconcile::exportWritesTheCsv()
{
    QFETCH(QString, file);
    QFETCH(bool, written);
    QFETCH(QString, message);
    ReconcileWorld w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.ready());
    w.plant();
    w.open();
    w.click("cmdRun");
    QCOMPARE(w.message(), kPlantedLine);

    QTemporaryDir dir;
    const QString path = file.isEmpty() ? QString() : dir.filePath(file);
    // The answer has to be set before the click, as the dialog takes it when the export asks for a
    // name. An empty path stands for a cancelled dialog.
    w.ui.setNextFileName(path);
    w.terminal.clearRequests();
    w.click("cmdExport");

    // The dialog is asked once in all three cases. The proposed name carries the compared range;
    // just its end is checked, since a folder may stand before it.
    QCOMPARE(w.ui.saveDialogs.size(), 1);
    QVERIFY2(w.ui.saveDialogs.first().endsWith(QStringLiteral("rekonsiliasi-2025-03-01-2025-03-20.csv")),
             qPrintable(w.ui.saveDialogs.first()));
    QVERIFY2(w.message().startsWith(message), qPrintable(w.message()));
    if (!file.isEmpty())
        QVERIFY2(w.message().contains(path), qPrintable(w.message()));
    // The export works from the findings of the last run and does not ask the terminal again.
    QVERIFY(w.requestOps().isEmpty());
    // Looks in both places a case may name, so a refused or cancelled export is also shown to
    // leave no file behind.
    QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("findings.csv"))) ||
                 QFile::exists(dir.filePath(QStringLiteral("missing/findings.csv"))),
             written);
    if (!written)
        return;
    QFile csv(path);
    // Opened without QIODevice::Text, which would turn "\r\n" into "\n" on reading and hide the
    // line ends that the split below relies on.
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"));
    // All kinds share one set of ten columns, and a line leaves empty those its kind has no value
    // for: the shared number has no day, the unmatched row no punches. The lines come kind by
    // kind, in the order in which allRows() reads the tables.
    QCOMPARE(lines, (QStringList{
                        "list,enroll_no,employee,day,punches,first,last,status,check_in,check_out",
                        "unknown,999,,2025-03-04,1,07:45:00,07:45:00,,,",
                        "shared,102,P-102a; P-102b,,1,,,,,",
                        "unmerged,104,P-104,2025-03-05,2,07:50:00,16:00:00,,,",
                        "unmatched,105,P-105,2025-03-06,,,,HN,08:00,16:00",
                        "not_kept,103,,2025-03-06,1,12:00:00,12:00:00,,,",
                        "review,106,P-106,2025-03-06,,,,HN,22:00,06:00",
                        "",
                    }));
}

void TestFrmReconcile::refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("workUnits");
    QTest::addColumn<bool>("databaseOpen");
    QTest::addColumn<QString>("message");
    QTest::newRow("ends before it starts") << day(3, 2) << day(3, 1) << "1" << true
                                           << "The range ends (2025-03-01) before it starts (2025-03-02)";
    // Both ends count: 2024 is a leap year with 366 days, and 1 January 2025 makes 367. The last
    // case stops one day earlier, on 31 December, and so lies exactly on the limit.
    QTest::newRow("367 days") << QDate(2024, 1, 1) << QDate(2025, 1, 1) << "1" << true
                              << "The range covers 367 days; at most 366 can be compared at once";
    QTest::newRow("work units that would change a statement")
        << day(3, 1) << day(3, 20) << "1) or (1=1" << true
        << "The work-unit list \"1) or (1=1\" is not valid (numbers or quoted texts, separated by commas): "
           "nothing was compared";
    QTest::newRow("no work units") << day(3, 1) << day(3, 20) << "" << true
                                   << "The work-unit list \"\" is not valid (numbers or quoted texts, "
                                      "separated by commas): nothing was compared";
    QTest::newRow("database not connected")
        << day(3, 1) << day(3, 20) << "1" << false << "The database is not connected: nothing was compared";
    // The longest range that runs: a leap year, first to last day.
    QTest::newRow("366 days") << QDate(2024, 1, 1) << QDate(2024, 12, 31) << "1" << true
                              << "0 punches from 2024-01-01 to 2024-12-31: every punch is in the table";
}

void TestFrmReconcile::refusedBeforeAnythingIsSent()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, workUnits);
    QFETCH(bool, databaseOpen);
    QFETCH(QString, message);
    ReconcileWorld w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.ready());
    // Closed before the window opens, so the window never has a working connection in this case.
    if (!databaseOpen)
        w.fungsi.close();
    w.open(workUnits);
    w.setRange(from, to);
    w.terminal.clearRequests();

    w.click("cmdRun");

    QCOMPARE(w.message(), message);
    // One case of the table runs, the one with 366 days, and it is known by its message. For it
    // the two checks below turn round: requests were sent, and the export is enabled although
    // there were no punches.
    const bool ran = message.contains(QStringLiteral("punches from"));
    QCOMPARE(w.requestOps().isEmpty(), !ran);
    QCOMPARE(w.find<QPushButton>("cmdExport")->isEnabled(), ran);
}

void TestFrmReconcile::failedRunKeepsTheLists_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message"); ///< its start
    // The texts are compared as beginnings, since more may follow them. The first three cases fail
    // at the terminal; in the last one the log is read and the comparison with the database fails.
    QTest::newRow("No Device") << "refuse disable"
                               << "No Device";
    QTest::newRow("log read refused") << "refuse read"
                                      << "ERR_NON_CARRYOUT";
    // Nothing answers the disable: as a terminal that refuses it.
    QTest::newRow("terminal gone") << "stop"
                                   << "No Device";
    // Read, then the comparison finds the connection gone.
    QTest::newRow("database lost") << "kill connection"
                                   << "The database failed: ";
}

void TestFrmReconcile::failedRunKeepsTheLists()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    ReconcileWorld w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.ready());
    w.plant();
    w.open();
    w.click("cmdRun");
    QCOMPARE(w.message(), kPlantedLine);
    // Taken after a successful run, so the comparison at the end is made against lists that hold
    // lines.
    const QStringList planted = w.allRows();
    const QString caption = w.find<QLabel>("lblReview")->text();

    // A later run over February fails at the terminal or the database.
    if (fault == QLatin1String("refuse disable"))
        w.terminal.refuseEnableDevice();
    else if (fault == QLatin1String("refuse read"))
        QVERIFY(w.terminal.failOperation(QStringLiteral("ReadAllGLogData"), ERR_NON_CARRYOUT));
    else if (fault == QLatin1String("stop"))
        w.terminal.stop();
    else
        QVERIFY(w.db.killConnection(*w.fungsi.connectionId()).ok());
    // February is clean in plant(), so a run that succeeded, or one that cleared the tables before
    // failing, would leave them empty. The planted lines still being there shows that neither
    // happened.
    w.setRange(day(2, 1), day(2, 28));
    w.click("cmdRun");

    QVERIFY2(w.message().startsWith(message), qPrintable(w.message()));
    QCOMPARE(w.allRows(), planted);
    QCOMPARE(w.find<QLabel>("lblReview")->text(), caption);
    // The busy state has to end on the way out of a failure too, or the window would stay blocked
    // after it.
    QVERIFY(!w.ui.busy);
}

void TestFrmReconcile::doesNothingWhileAnotherConversationRuns()
{
    ReconcileWorld w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.ready());
    w.open();
    w.terminal.clearRequests();
    {
        // The conversation lasts as long as this object, so the click has to happen inside the
        // block. The checks after it run with the conversation ended.
        const TerminalConversation running(w.control.conversation());
        w.click("cmdRun");
    }
    // No count of punches and no failure is reported: the message holds neither of the texts a run
    // would leave.
    QCOMPARE(w.message(), QStringLiteral("Message"));
    QVERIFY(w.requestOps().isEmpty());
}

void TestFrmReconcile::lineOpensItsExplanation_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("how"); ///< "select" then Explain, "double-click" or "enter"
    QTest::addColumn<QString>("enrollNo");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("first"); ///< the explanation's first line
    QTest::addColumn<QString>("also");  ///< a line it holds too
    // The three ways to open an explanation are spread over the lists, so each is tried at least
    // once; the lists differ in what they know about the day, which the expected lines follow.
    QTest::newRow("review, selected as a screen reader does")
        << "tblReview"
        << "select"
        << "106" << day(3, 6) << "Enrollment number 106: P-106"
        << "    already part of the row as the gateway found it: not applied again";
    QTest::newRow("a present row without punches, double-clicked")
        << "tblUnmatched"
        << "double-click"
        << "105" << day(3, 6) << "Enrollment number 105: P-105"
        << "Kept punches, in the order the merge takes them:\n  none";
    QTest::newRow("nobody's number, Enter")
        << "tblUnknown"
        << "enter"
        << "999" << day(3, 4) << "Enrollment number 999: no active employee of the work units holds it"
        << "Punches of the day not merged:";
    QTest::newRow("a day without check-in, double-clicked")
        << "tblUnmerged"
        << "double-click"
        << "104" << day(3, 5) << "Enrollment number 104: P-104"
        << "";
    // A number held twice has no day of its own: the box's day is explained.
    QTest::newRow("a number held twice")
        << "tblShared"
        << "select"
        << "102" << kToday
        << "Enrollment number 102: 2 active employees of the work units hold "
           "it; no punch of it is merged"
        << "";
}

void TestFrmReconcile::lineOpensItsExplanation()
{
    QFETCH(QString, table);
    QFETCH(QString, how);
    QFETCH(QString, enrollNo);
    // This local hides the helper day() for the rest of the function; the date of the case is used
    // from here on.
    QFETCH(QDate, day);
    QFETCH(QString, first);
    QFETCH(QString, also);
    ReconcileWorld w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.ready());
    w.plant();
    w.open();
    w.click("cmdRun");
    QCOMPARE(w.message(), kPlantedLine);
    // The run before has talked to the terminal. Clearing its requests lets the last check speak
    // for the explanation alone.
    w.terminal.clearRequests();

    auto* list = w.find<QTableWidget>(table.toLatin1().constData());
    QCOMPARE(list->rowCount(), 1);
    if (how == QLatin1String("select")) {
        // Selecting a line fills the number and the day but opens nothing; the explanation appears
        // when cmdExplain is clicked. The other two ways do both in one step.
        WindowWorld::selectByAccessibility(list, 0);
        QCOMPARE(w.find<QLineEdit>("txtEnrollNo")->text(), enrollNo);
        QCOMPARE(w.find<QDateEdit>("dtpDay")->date(), day);
        QVERIFY(!w.window->findChild<frmExplain*>());
        w.click("cmdExplain");
    } else if (how == QLatin1String("double-click")) {
        // visualRect() gives coordinates of the viewport, so the clicks go to the viewport and not
        // to the table itself.
        const QRect cell = list->visualRect(list->model()->index(0, 1));
        // As the window system sends a double click: a click, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    } else {
        list->setFocus();
        // The key acts on the current cell, so the table needs one, along with the focus, before
        // Enter is sent.
        list->setCurrentCell(0, 0);
        QTest::keyClick(list, Qt::Key_Return);
    }

    auto* explanation = w.window->findChild<frmExplain*>();
    QVERIFY(explanation);
    QVERIFY(explanation->isVisible());
    QCOMPARE(w.find<QLineEdit>("txtEnrollNo")->text(), enrollNo);
    auto* text = w.find<QPlainTextEdit>("txtExplanation");
    QVERIFY(text->isReadOnly());
    const QString shown = text->toPlainText();
    QCOMPARE(shown.section(QLatin1Char('\n'), 0, 0), first);
    QVERIFY2(shown.contains(QStringLiteral("Day ") + day.toString(Qt::ISODate)), qPrintable(shown));
    QVERIFY2(shown.contains(also), qPrintable(shown));
    // The main window's message starts with number and day, as in "106 on 2025-03-06: ", followed
    // by the outcome.
    QVERIFY2(w.message().startsWith(enrollNo + QStringLiteral(" on ") + day.toString(Qt::ISODate) +
                                    QStringLiteral(": ")),
             qPrintable(w.message()));
    // Read only: the terminal is not asked.
    QVERIFY(w.requestOps().isEmpty());
}

void TestFrmReconcile::dayLookedUpAndCopied()
{
    ReconcileWorld w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.ready());
    w.plant();
    w.open();
    w.terminal.clearRequests();
    // Any day row, without a check first.
    w.type("txtEnrollNo", QStringLiteral("101"));
    w.find<QDateEdit>("dtpDay")->setDate(day(3, 3));
    w.click("cmdExplain");

    auto* explanation = w.window->findChild<frmExplain*>();
    QVERIFY(explanation);
    auto* text = w.find<QPlainTextEdit>("txtExplanation");
    const QStringList lines = text->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.mid(0, 2),
             (QStringList{"Enrollment number 101: P-101", "Day 2025-03-03, a Monday; schedule "
                                                          "07:30 to 16:00"}));
    QVERIFY2(lines.contains(
                 QStringLiteral("    already part of the row as the gateway found it: not applied again")),
             qPrintable(text->toPlainText()));
    QCOMPARE(w.find<QLabel>("lblExplanation")->text(), QStringLiteral("Explanation of 101 on 2025-03-03:"));
    QCOMPARE(w.find<QLabel>("lblExplanation")->buddy(), text);
    // The accessible name is the label's text without its closing colon.
    QCOMPARE(WindowWorld::heard(text), QStringLiteral("Explanation of 101 on 2025-03-03"));
    // The same outcome is shown twice: with number and day in front in the main window, on its own
    // in the explanation's window, where the label above the text already names them.
    QCOMPARE(w.message(), QStringLiteral("101 on 2025-03-03: The row as stored is what the punches give."));
    QCOMPARE(explanation->findChild<QLabel*>(QStringLiteral("lblMessage"))->text(),
             QStringLiteral("The row as stored is what the punches give."));

    explanation->findChild<QPushButton*>(QStringLiteral("cmdCopy"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), text->toPlainText());
    QCOMPARE(explanation->findChild<QLabel*>(QStringLiteral("lblMessage"))->text(),
             QStringLiteral("Copied to the clipboard"));

    // Another day: the same window shows it.
    explanation->findChild<QPushButton*>(QStringLiteral("cmdExit"))->click();
    // Leaving hides the window without deleting it, which is why `explanation` and `text` may
    // still be used below. If it were deleted on closing, both pointers would dangle.
    QVERIFY(!explanation->isVisible());
    w.type("txtEnrollNo", QStringLiteral("106"));
    w.find<QDateEdit>("dtpDay")->setDate(day(3, 6));
    w.click("cmdExplain");
    // The second explanation reuses the first window; a count of 2 would mean that windows pile up
    // with every day looked up.
    QCOMPARE(w.window->findChildren<frmExplain*>().size(), 1);
    QVERIFY(explanation->isVisible());
    QVERIFY(text->toPlainText().startsWith(QLatin1String("Enrollment number 106: P-106\n")));
    QVERIFY(w.requestOps().isEmpty());
}

void TestFrmReconcile::explanationRefused_data()
{
    QTest::addColumn<QString>("enrollNo");
    QTest::addColumn<QString>("workUnits");
    QTest::addColumn<bool>("databaseOpen");
    QTest::addColumn<QString>("message");
    QTest::newRow("no number") << ""
                               << "1" << true
                               << "The enrollment number \"\" is not a whole number: nothing was explained";
    // Starts with a valid number, so reading just the leading digits would accept it as 101. The
    // text has to be a number as a whole.
    QTest::newRow("a number that is none")
        << "101 or 1=1"
        << "1" << true << "The enrollment number \"101 or 1=1\" is not a whole number: nothing was explained";
    QTest::newRow("work units that would change a statement")
        << "101"
        << "1) or (1=1" << true
        << "The work-unit list \"1) or (1=1\" is not valid (numbers or quoted texts, separated by commas): "
           "nothing was explained";
    QTest::newRow("database not connected")
        << "101"
        << "1" << false << "The database is not connected: nothing was explained";
}

void TestFrmReconcile::explanationRefused()
{
    QFETCH(QString, enrollNo);
    QFETCH(QString, workUnits);
    QFETCH(bool, databaseOpen);
    QFETCH(QString, message);
    ReconcileWorld w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.ready());
    // As in the refused runs, the connection is gone before the window opens, and the number
    // itself is valid, so the missing connection is what the message reports.
    if (!databaseOpen)
        w.fungsi.close();
    w.open(workUnits);
    w.type("txtEnrollNo", enrollNo);
    w.click("cmdExplain");
    QCOMPARE(w.message(), message);
    // A refusal is reported in the main window and comes before the explanation's window is
    // created, so there is no empty window left behind.
    QVERIFY(!w.window->findChild<frmExplain*>());
}

// Supplies main() with the application object that widgets and the clipboard need. The .moc file
// is included below because the class with Q_OBJECT is declared in a .cpp file, not in a header.
QTEST_MAIN(TestFrmReconcile)
#include "tst_frmreconcile.moc"
