// `ravelin pull` and `ravelin serve` as an administrator's script runs them:
// the real executable, the private database and the simulated terminal.

#include "InstallFor.h"
#include "InstallSettings.h"
#include "StoredSettings.h"
#include "TestDatabase.h"
#include "TestTerminal.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one finished command left behind. The tests compare its exit code and look for whole lines
// or fragments in the two streams.
struct Run
{
    // Stays -1 when the command did not start or did not finish in time; run() sets -2 after a
    // crash. Neither can be mistaken for the codes 0 to 4 that the tests expect.
    int exitCode = -1;
    QString out;
    QString err;
};

/// One environment for the command: its own settings folder and an
/// installation file that points at the test's database.
class Command
{
public:
    // A null database leaves the installation file at its defaults, for tests that must end before
    // a real database is needed.
    explicit Command(const TestDatabase* database)
    {
        InstallSettings install;
        if (database) {
            install = installFor(*database);
            // The password must come from the environment, not from the file.
            m_password = install.dbPassword;
            // A wrong password in the file makes each successful connection prove that
            // RAVELIN_DB_PASSWORD wins over the file.
            install.dbPassword = QStringLiteral("not the password");
        }
        install.saveTo(m_dir.filePath(QStringLiteral("install.ini")));
    }

    /// Stores "DEVICE" as the window of the same executable would find it.
    void storeDevice(const QString& device) const
    {
        // This must stay under the same config folder that environment() hands over as
        // XDG_CONFIG_HOME, or the command would not find the value.
        QSettings store(m_dir.filePath(QStringLiteral("config/KORV/KORV.ini")), QSettings::IniFormat);
        // The section is derived from the executable's path, so it has to be the same
        // RAVELIN_EXECUTABLE that run() starts.
        store.setValue(StoredSettings::sectionFor(QStringLiteral(RAVELIN_EXECUTABLE)) +
                           QStringLiteral("/DEVICE"),
                       device);
        // Puts the value on disk before the command, a separate process, reads it.
        store.sync();
    }

    /// The environment the command runs in.
    QProcessEnvironment environment() const
    {
        // Starts from the caller's environment so that the command keeps what it needs to load and
        // run; the three inserts replace variables of the same name.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("RAVELIN_INSTALL_SETTINGS"), m_dir.filePath(QStringLiteral("install.ini")));
        env.insert(QStringLiteral("RAVELIN_DB_PASSWORD"), m_password);
        return env;
    }

    // Blocks until the command ends, so a temporary Command is enough for the caller: its folder
    // lasts until run() has returned.
    Run run(const QStringList& arguments, int timeoutMs = 60000) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(RAVELIN_EXECUTABLE), arguments);
        Run result;
        if (!process.waitForFinished(timeoutMs)) {
            // A command that hangs is killed and waited for, so that no running process is left
            // when QProcess is destroyed. The result then keeps -1 and empty output.
            process.kill();
            process.waitForFinished(5000);
            return result;
        }
        // The exit code means something only after a normal exit, hence the separate value for a
        // crash.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private:
    // Deleted together with the Command, so the object must outlive each process started with its
    // environment.
    QTemporaryDir m_dir;
    QString m_password;
};

// Builds a pull for the one simulated terminal. The terminal must be started first, since its port
// goes into the address. Work unit 7 is the number the tests also give to TestEmployee::make, so
// their employees belong to the pull. No --machine is passed, which leaves that choice to the
// stored settings.
QStringList pullArguments(const QString& mode, const TestTerminal& terminal, const QString& day)
{
    return {QStringLiteral("pull"),
            QStringLiteral("--mode"),
            mode,
            QStringLiteral("--date"),
            day,
            QStringLiteral("--terminal"),
            QStringLiteral("127.0.0.1:") + QString::number(terminal.port()),
            QStringLiteral("--skpd"),
            QStringLiteral("7"),
            QStringLiteral("--lokasi"),
            QStringLiteral("GATE-1")};
}

// Appends to the terminal's log, so punches stand in the order of the calls, whatever their dates.
// The values are captured by copy.
void addPunch(TestTerminal& terminal, int enrollNo, const QDate& day, int hour, int minute)
{
    terminal.edit([=](Emulator::TerminalState& s) {
        Emulator::GLogRecord record;
        record.enrollNo = enrollNo;
        record.verifyMode = 1;
        record.year = day.year();
        record.month = day.month();
        record.day = day.day();
        record.hour = hour;
        record.minute = minute;
        s.glog.append(record);
    });
}

} // namespace

// Together the tests pin down the exit codes a script can rely on: 0 for success, 1 for a usage
// error, 2 for a terminal that cannot be reached or read, 3 for a database that cannot be opened
// and 4 for punches lost to the database during a pull. Qt Test pairs each _data slot with its
// test by name, so the two must be renamed together.
class TestHeadless : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void helpListsBothCommands();
    void usageErrors_data();
    void usageErrors();
    void databaseThatCannotBeOpened();
    void pullMergesTheChosenDay();
    void terminalUnreachableStillPreparesRoster();
    void terminalRefusing_data();
    void terminalRefusing();
    void storedDeviceReadAsTheWindowReadsIt_data();
    void storedDeviceReadAsTheWindowReadsIt();
    void serveEndsOnTerminate();
    void refusedStatementExitsFour();
    void connectionKilledMidPullExitsFour();
    void longLogSaysWhatItSkipped();
};

void TestHeadless::helpListsBothCommands()
{
    // Help has to work with neither a database nor a terminal at hand.
    const Run run = Command(nullptr).run({QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains(QLatin1String("ravelin pull --mode all|month|today")));
    QVERIFY(run.out.contains(QLatin1String("ravelin serve")));
}

void TestHeadless::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Text that the error output must contain, so that a row cannot pass because of some other
    // error.
    QTest::addColumn<QString>("why");
    QTest::newRow("no mode") << QStringList{"pull"} << "--mode";
    QTest::newRow("unknown mode") << QStringList{"pull", "--mode", "week"} << "--mode";
    // Well formed, but February has no 30th day: the date must be checked against the calendar and
    // not just by its shape.
    QTest::newRow("bad date") << QStringList{"pull", "--mode", "today", "--date", "2025-02-30"} << "--date";
    // A host without a port is not accepted as a terminal address.
    QTest::newRow("bad terminal") << QStringList{"pull", "--mode", "today", "--terminal", "host"}
                                  << "--terminal";
    QTest::newRow("machine out of range")
        << QStringList{"pull", "--mode", "all", "--machine", "10"} << "--machine";
    QTest::newRow("unknown option") << QStringList{"pull", "--mode", "all", "--db-password", "x"}
                                    << "db-password";
    QTest::newRow("password never on the command line")
        << QStringList{"serve", "--db-password", "x"} << "db-password";
    // The option itself is known here; it is the content of the list that gets refused, before any
    // database is opened.
    QTest::newRow("work units that would change a statement")
        << QStringList{"pull", "--mode", "all", "--skpd", "1) or (1=1"} << "Daftar SKPD tidak valid";
}

void TestHeadless::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, why);
    const Run run = Command(nullptr).run(arguments);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(why), qPrintable(run.err));
    // Errors go to stderr alone, so a script that reads stdout gets nothing it could take for
    // progress lines.
    QVERIFY(run.out.isEmpty());
}

void TestHeadless::databaseThatCannotBeOpened()
{
    // Nothing is expected to listen on port 1 of the local host, so the connection is refused at
    // once instead of running into a timeout.
    const Run run =
        Command(nullptr).run({QStringLiteral("pull"), QStringLiteral("--mode"), QStringLiteral("today"),
                              QStringLiteral("--skpd"), QStringLiteral("1"), QStringLiteral("--db-host"),
                              QStringLiteral("127.0.0.1"), QStringLiteral("--db-port"), QStringLiteral("1")});
    QCOMPARE(run.exitCode, 3);
    // Compares the whole output: after the failed connection the pull prints nothing more, not
    // even a line about the terminal.
    QCOMPARE(run.out.trimmed(), QStringLiteral("Koneksi Database : Gagal"));
}

// Employee 11 punches twice on the chosen day and once on another, employee 12 not at all. This
// covers the merge, the date filter and the row for an absent employee in one pull.
void TestHeadless::pullMergesTheChosenDay()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 11, 7)).ok());
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P2"), 12, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    const QDate day(2025, 1, 6); // a Monday, repaired after the fact
    addPunch(terminal, 11, day, 7, 45);
    addPunch(terminal, 11, day, 16, 10);
    addPunch(terminal, 11, day.addDays(-2), 8, 0); // another day: filtered out

    const Run run =
        Command(&database).run(pullArguments(QStringLiteral("today"), terminal, day.toString(Qt::ISODate)));
    // Shows both streams on failure, because the reason may be in either.
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.contains(QStringLiteral("Koneksi Database : Sukses")));
    QVERIFY(lines.contains(QStringLiteral("Koneksi FingerPrint : Sukses")));
    // The summary counts the records read from the terminal, not those merged: the punch of 4
    // January is one of the 3.
    QCOMPARE(lines.last(), QStringLiteral("Proses Transfer SELESAI (3 data ditarik)"));

    const Result<RecordSet> rows = database.select(QStringLiteral(
        "select id_contact, masuk, keluar, hadir, status, lokasi from tbRwKehadiran where tgl='2025-01-06' "
        "order by id_contact"));
    QVERIFY(rows.ok());
    // Two rows for one employee who punched, since the pull also prepares a row for the other.
    // Ordering by id_contact puts 11 at row 0 and 12 at row 1.
    QCOMPARE(rows->RecordCount(), 2);
    QCOMPARE(rows->value(0, QStringLiteral("masuk")).toString(), QStringLiteral("07:45"));
    QCOMPARE(rows->value(0, QStringLiteral("keluar")).toString(), QStringLiteral("16:10"));
    QCOMPARE(rows->value(0, QStringLiteral("hadir")).toInt(), 1);
    QCOMPARE(rows->value(0, QStringLiteral("lokasi")).toString(), QStringLiteral("GATE-1"));
    // Employee 12 has no punch, so the prepared row keeps the status TK.
    QCOMPARE(rows->value(1, QStringLiteral("status")).toString(), QStringLiteral("TK"));
    // The punch of 4 January was read, but must not have produced a row for its own day.
    QCOMPARE(
        database.scalar(QStringLiteral("select count(*) from tbRwKehadiran where tgl<>'2025-01-06'")).toInt(),
        0);
}

// The roster of the day does not depend on the terminal: the employee's row is written even though
// the pull fails with 2. Port 1 again stands for an address where nobody answers.
void TestHeadless::terminalUnreachableStillPreparesRoster()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 11, 7)).ok());
    const Run run = Command(&database).run(
        {QStringLiteral("pull"), QStringLiteral("--mode"), QStringLiteral("all"), QStringLiteral("--date"),
         QStringLiteral("2025-03-03"), QStringLiteral("--terminal"), QStringLiteral("127.0.0.1:1"),
         QStringLiteral("--skpd"), QStringLiteral("7")});
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.contains(QLatin1String("Koneksi FingerPrint : Gagal")));
    QCOMPARE(
        database.scalar(QStringLiteral("select status from tbRwKehadiran where tgl='2025-03-03'")).toString(),
        QStringLiteral("TK"));
}

void TestHeadless::terminalRefusing_data()
{
    QTest::addColumn<bool>("refuseEnable");
    // Must appear as a complete line of the output, because the test looks it up in the split list
    // and not as a fragment.
    QTest::addColumn<QString>("message");
    QTest::newRow("no device") << true << "No Device";
    QTest::newRow("read fails") << false << "ERR_READ_FAIL";
}

// The simulated terminal is running in both rows, unlike in
// terminalUnreachableStillPreparesRoster. It refuses either to be enabled or to hand over its log,
// and both end with exit code 2.
void TestHeadless::terminalRefusing()
{
    QFETCH(bool, refuseEnable);
    QFETCH(QString, message);
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    if (refuseEnable)
        terminal.refuseEnableDevice();
    else
        QVERIFY(terminal.failOperation(QStringLiteral("ReadAllGLogData"), 3));
    const Run run =
        Command(&database).run(pullArguments(QStringLiteral("all"), terminal, QStringLiteral("2025-01-06")));
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.out.split(QLatin1Char('\n')).contains(message), qPrintable(run.out));
}

void TestHeadless::storedDeviceReadAsTheWindowReadsIt_data()
{
    // The machine the window selects for each stored text
    // (TestFrmMain::storedDeviceSelectsMachine holds the same rows).
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("machine");
    QTest::newRow("out of range") << "12" << 1;
    // Neither rounded to 3 nor cut to 2: text that is not a whole number in range falls back to
    // machine 1, and so does 4x.
    QTest::newRow("fraction") << "2.6" << 1;
    QTest::newRow("trailing letter") << "4x" << 1;
    QTest::newRow("zero") << "0" << 1;
    QTest::newRow("7") << "7" << 7;
}

// Checks the rule twice, first directly on OperatorSettings and then through the executable. With
// "2.6" stored the terminal is set to machine 1, so the command connects only if it also arrives
// at 1.
void TestHeadless::storedDeviceReadAsTheWindowReadsIt()
{
    QFETCH(QString, stored);
    QFETCH(int, machine);
    OperatorSettings settings;
    settings.device = stored;
    QCOMPARE(settings.machineNumber(), machine);

    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    // The terminal answers only to its own machine number.
    terminal.edit(
        [machine](Emulator::TerminalState& s) { s.settings.info[Emulator::InfoDeviceId - 1] = machine; });
    QCOMPARE(terminal.machineNumber(), machine);
    const Command command(&database);
    // Has to come before the run, which reads the setting in its own process.
    command.storeDevice(stored);
    const Run run =
        command.run(pullArguments(QStringLiteral("today"), terminal, QStringLiteral("2025-01-06")));
    QVERIFY2(run.out.split(QLatin1Char('\n')).contains(QStringLiteral("Koneksi FingerPrint : Sukses")),
             qPrintable(run.out + run.err));
    QCOMPARE(run.exitCode, 0);
}

// The service does not end by itself, so Command::run() cannot be used; the test drives the
// process directly.
void TestHeadless::serveEndsOnTerminate()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    // Declared before the process and so destroyed after it, which keeps the settings folder in
    // place while the service runs.
    const Command command(&database);

    QProcess process;
    process.setProcessEnvironment(command.environment());
    process.start(QStringLiteral(RAVELIN_EXECUTABLE),
                  {QStringLiteral("serve"), QStringLiteral("--terminal"),
                   QStringLiteral("127.0.0.1:") + QString::number(terminal.port()), QStringLiteral("--skpd"),
                   QStringLiteral("7")});
    QVERIFY(process.waitForStarted(10000));
    QByteArray out;
    // The macro evaluates its expression again and again, and output may arrive in pieces. Adding
    // each piece to out finds the line even when it is split between two reads.
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += process.readAllStandardOutput()).contains("Koneksi FingerPrint : Sukses"), 10000);
    // Sent only after the terminal is connected, so the service is stopped while at work. On Unix
    // this is SIGTERM, which would count as a crash if the program did not handle it; the normal
    // exit with 0 shows that it does.
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestHeadless::refusedStatementExitsFour()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 11, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    const QDate day(2025, 1, 6);
    addPunch(terminal, 11, day, 7, 45);
    addPunch(terminal, 12, day, 7, 50); // nobody's number: no failure

    // A location longer than the lokasi column: the server refuses the
    // statements that write it, and the employee's punch is lost.
    const Run run =
        Command(&database).run(pullArguments(QStringLiteral("today"), terminal, day.toString(Qt::ISODate)) +
                               QStringList{QStringLiteral("--lokasi"), QString(101, QLatin1Char('L'))});
    QVERIFY2(run.exitCode == 4, qPrintable(run.out + run.err));
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Both punches were read, but only the one of employee 11 failed. The unknown number 12 counts
    // as read and not as a failure.
    QCOMPARE(lines.last(), QStringLiteral("Proses Transfer SELESAI (2 data ditarik, 1 gagal)"));
    // 1406 is the server's error for data too long for a column, which shows that the refusal came
    // from the location.
    QVERIFY2(run.err.contains(QLatin1String("With Reason Number :1406")), qPrintable(run.err));
}

void TestHeadless::connectionKilledMidPullExitsFour()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    const QDate day(2025, 1, 6);
    // Numbers 100 to 139. The 4000 punches below give each of them 100, enough work for the pull
    // to be still running when its connection is killed.
    for (int n = 0; n < 40; ++n)
        QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P%1").arg(n), 100 + n, 7)).ok());
    terminal.edit([day](Emulator::TerminalState& s) {
        for (int i = 0; i < 4000; ++i) {
            Emulator::GLogRecord record;
            record.enrollNo = 100 + i % 40;
            record.verifyMode = 1;
            record.year = day.year();
            record.month = day.month();
            record.day = day.day();
            // Spreads the log over ten hours: record 0 falls at 7 and record 3999 at 7 + 9 = 16.
            record.hour = 7 + i / 400;
            record.minute = i % 60;
            s.glog.append(record);
        }
    });
    const Command command(&database);
    QProcess process;
    process.setProcessEnvironment(command.environment());
    process.start(QStringLiteral(RAVELIN_EXECUTABLE),
                  pullArguments(QStringLiteral("today"), terminal, day.toString(Qt::ISODate)));
    QVERIFY(process.waitForStarted(10000));

    // Once the pull has merged a few punches, the server drops the gateway.
    const QString gateway =
        QStringLiteral(
            "select id from information_schema.processlist where db = '%1' and id <> connection_id()")
            .arg(database.name());
    bool killed = false;
    const QDeadlineTimer deadline(30000);
    // The short wait paces the polling and also ends the loop when the pull finishes too early,
    // which the check after the loop then reports.
    while (!killed && !deadline.hasExpired() && !process.waitForFinished(10)) {
        // Prepared rows have no masuk yet, so five filled ones prove that merging has begun.
        if (database.scalar(QStringLiteral("select count(*) from tbRwKehadiran where masuk is not null"))
                .toInt() < 5)
            continue;
        const Result<RecordSet> ids = database.select(gateway);
        QVERIFY(ids.ok());
        // With more than one match the test could not tell which connection belongs to the pull.
        QCOMPARE(ids->RecordCount(), 1);
        QVERIFY(database.killConnection(ids->value(0, 0).toLongLong()).ok());
        killed = true;
    }
    QVERIFY2(killed, "the pull ended before its connection could be killed");
    QVERIFY(process.waitForFinished(30000));

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(process.exitCode() == 4, qPrintable(out));
    // The pull stopped at the first record that met the lost connection.
    QCOMPARE(out.count(QLatin1String("Koneksi DB Terputus saat insert")), 1);
    QVERIFY(!out.contains(QLatin1String("SELESAI")));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // One failed statement may be reported, but not a series of them.
    QVERIFY2(err.count(QLatin1String("Operation Failed")) <= 1, qPrintable(err));
}

// One pull takes 150000 records. The log holds 150679 old punches and one of the chosen day,
// 150680 in all, so 680 must be skipped, and they must be the oldest.
void TestHeadless::longLogSaysWhatItSkipped()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 11, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    const QDate day(2025, 1, 6);
    // A year of old punches, more than one pull takes, and today's at the end.
    terminal.edit([day](Emulator::TerminalState& s) {
        for (int i = 0; i < 150000 + 679; ++i) {
            Emulator::GLogRecord record;
            // 400 punches a day, from 400 days before the chosen day (i = 0) to 24 days before it
            // (i = 150678, 150678 / 400 = 376). None falls on the day itself.
            const QDate old = day.addDays(-400 + i / 400);
            // Numbers 500 to 799, so no old punch can be taken for one of employee 11.
            record.enrollNo = 500 + i % 300;
            record.verifyMode = 1;
            record.year = old.year();
            record.month = old.month();
            record.day = old.day();
            record.hour = 7;
            record.minute = i % 60;
            s.glog.append(record);
        }
    });
    // Added last, so it is kept only if the pull skips from the front of the log.
    addPunch(terminal, 11, day, 7, 25);

    const Run run =
        Command(&database).run(pullArguments(QStringLiteral("today"), terminal, day.toString(Qt::ISODate)));
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // The notice about skipped records must follow the summary as the very last line. Only the end
    // of the output is shown on failure.
    QVERIFY2(run.out.endsWith(QStringLiteral("Proses Transfer SELESAI (150000 data ditarik)\n"
                                             "680 data lama dilewati (batas 150000 data)\n")),
             qPrintable(run.out.right(300)));
    QCOMPARE(
        database.scalar(QStringLiteral("select masuk from tbRwKehadiran where id_contact='11'")).toString(),
        QStringLiteral("07:25"));
}

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
