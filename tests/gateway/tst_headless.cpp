// `ravelin pull` and `ravelin serve` as an administrator's script runs them:
// the real executable, the private database and the simulated terminal.

#include "HeadlessCommand.h"
#include "InstallFor.h"
#include "InstallSettings.h"
#include "PullStatus.h"
#include "StoredSettings.h"
#include "TestDatabase.h"
#include "TestTerminal.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <functional>
#include <map>

namespace {

// What one run of the executable left behind. Command::run() fills it once the process has ended;
// a run that had to be killed comes back with these initial values, so the tests compare exitCode
// first or print out and err when a check fails.
struct Run
{
    // Holds -1 until a process has ended by itself, and -2 after a crash. Neither equals a code
    // the tests expect (0 to 5), so a hung or crashed command fails the comparison instead of
    // passing for a result.
    int exitCode = -1;
    QString out;
    QString err;
};

/// One environment for the command: its own settings folder and an
/// installation file that points at the test's database.
class Command
{
public:
    // With a null database the settings keep their defaults and the password stays empty; that is
    // enough for runs that end before a connection or that are meant to fail at it. With a
    // database, the file points at it and the real password is kept apart in m_password.
    explicit Command(const TestDatabase* database)
    {
        if (database) {
            m_install = installFor(*database);
            // The password must come from the environment, not from the file.
            m_password = m_install.dbPassword;
            // A wrong password on purpose: a command that took it from the file would be denied by
            // the server and end with exit code 3, so each test that pulls successfully also shows
            // that the environment's password was used.
            m_install.dbPassword = QStringLiteral("not the password");
        }
        // Written with or without a database, because environment() names this file in both cases.
        m_install.saveTo(m_dir.filePath(QStringLiteral("install.ini")));
    }

    /// Adds a [terminal.NAME] group to the installation file.
    void addInstallTerminal(const InstallTerminal& terminal)
    {
        // m_install is the master copy: the change is made in memory and the whole of it is saved
        // again, so several calls add up instead of replacing one another.
        m_install.terminals.push_back(terminal);
        m_install.saveTo(m_dir.filePath(QStringLiteral("install.ini")));
    }

    /// Changes the installation file.
    void editInstall(const std::function<void(InstallSettings&)>& edit)
    {
        // The edit works on the settings gathered so far. A new process is started for each run
        // and reads the file then, so a change counts from the next run on and can be made between
        // two runs of one test.
        edit(m_install);
        m_install.saveTo(m_dir.filePath(QStringLiteral("install.ini")));
    }

    /// Sets a variable of the command's environment.
    void setEnvironment(const QString& name, const QString& value) { m_extra.insert(name, value); }

    /// Stores "DEVICE" as the window of the same executable would find it.
    void storeDevice(const QString& device) const
    {
        // The path lies below the folder that environment() passes as XDG_CONFIG_HOME, so the
        // command finds the value in its own settings and the settings of the user who runs the
        // tests stay untouched.
        QSettings store(m_dir.filePath(QStringLiteral("config/KORV/KORV.ini")), QSettings::IniFormat);
        // The section is derived from the path of the executable. It has to be the same
        // RAVELIN_EXECUTABLE that run() starts, or the value would sit in a section the command
        // does not read.
        store.setValue(StoredSettings::sectionFor(QStringLiteral(RAVELIN_EXECUTABLE)) +
                           QStringLiteral("/DEVICE"),
                       device);
        // The reader is another process, so the value has to be on disk before it starts.
        store.sync();
    }

    /// The environment the command runs in.
    QProcessEnvironment environment() const
    {
        // Starts from the real environment, so that what a process needs to run at all, such as
        // search paths, is there; the entries below then replace what would tie the command to the
        // user's own setup.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The command runs in a process of its own: its home and configuration
        // folders are the test's, as test mode gives the test itself.
        env.insert(QStringLiteral("HOME"), m_dir.path());
        // Goes together with storeDevice(), which writes below the same folder. If one of the two
        // paths changes, the other has to follow.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("RAVELIN_INSTALL_SETTINGS"), m_dir.filePath(QStringLiteral("install.ini")));
        // Empty when the Command was made without a database.
        env.insert(QStringLiteral("RAVELIN_DB_PASSWORD"), m_password);
        env.insert(QStringLiteral("RAVELIN_STATE_DIR"), statePath());
        // The test's own environment must not give terminal passwords.
        for (const QString& name : env.keys()) {
            // The prefix covers the shared variable and those with a terminal's name after it,
            // such as RAVELIN_TERMINAL_PASSWORD_B. keys() returns a list of its own, so removing
            // entries inside the loop does not disturb the iteration.
            if (name.startsWith(QLatin1String("RAVELIN_TERMINAL_PASSWORD")))
                env.remove(name);
        }
        // Has to come last: it puts back terminal passwords a test has set, which the loop above
        // would remove, and lets a test replace a value from above, as
        // unreachableDatabaseIsAFailedPull() does with RAVELIN_DB_PASSWORD.
        env.insert(m_extra);
        return env;
    }

    /// The folder of the command's status file.
    QString statePath() const { return m_dir.filePath(QStringLiteral("state")); }

    // Runs the executable to its end and blocks meanwhile. It suits commands that end by
    // themselves; the tests of a running service, or those that step in during a pull, start a
    // QProcess of their own with environment().
    Run run(const QStringList& arguments, int timeoutMs = 60000) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(RAVELIN_EXECUTABLE), arguments);
        Run result;
        // False after the timeout, but also when the executable could not be started. Both give
        // the default Run with exit code -1 and no output.
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            // Waits for the killed process to be gone, so that the QProcess is not destroyed while
            // its child still runs.
            process.waitForFinished(5000);
            return result;
        }
        // After a crash exitCode() has no meaning, so -2 takes its place.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        // QProcess has gathered both channels while waiting, so reading them after the end loses
        // nothing and a long output cannot block the command.
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private:
    // Holds install.ini, the config folder and the state folder, and is deleted with the Command.
    // Runs that build on each other, such as a pull and then a status, therefore need the same
    // Command object; a temporary one forgets everything after its statement.
    QTemporaryDir m_dir;
    // Settings as last saved to install.ini, apart from the real database password.
    InstallSettings m_install;
    // The database's real password, handed over in the environment alone.
    QString m_password;
    // Variables set by the test; they win over the ones environment() sets itself.
    QProcessEnvironment m_extra;
};

/// "--terminal 127.0.0.1:PORT", and "--skpd UNITS" unless they are empty.
QStringList terminalOptions(const TestTerminal& terminal, const QString& workUnits = QStringLiteral("7"))
{
    // The terminal gets no name here, so the command prints as a gateway of one terminal: "Koneksi
    // FingerPrint : Sukses", without a name and without a "Terminal NAME:" line at the end. The
    // port is read at the time of the call, so options made before a restart of the terminal may
    // be out of date.
    QStringList options{QStringLiteral("--terminal"),
                        QStringLiteral("127.0.0.1:") + QString::number(terminal.port())};
    // Passing QString() leaves the option out, as terminalClockOffAndSet() does for set-clock. The
    // default "7" matches the work unit most employees are created with in these tests.
    if (!workUnits.isEmpty())
        options << QStringLiteral("--skpd") << workUnits;
    return options;
}

// Arguments of a complete pull of one terminal: work unit 7 and location GATE-1 are fixed. A
// caller may append options; refusedStatementExitsFour() adds a second --lokasi and relies on the
// later one being used.
QStringList pullArguments(const QString& mode, const TestTerminal& terminal, const QString& day)
{
    return QStringList{QStringLiteral("pull"), QStringLiteral("--mode"), mode, QStringLiteral("--date"),
                       day} +
           terminalOptions(terminal) + QStringList{QStringLiteral("--lokasi"), QStringLiteral("GATE-1")};
}

// Appends one record to the terminal's log. Records stay in the order of the calls, not of their
// times, which longLogSaysWhatItSkipped() needs to have its newest punch at the end. The seconds
// are left at their default.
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

// Each test sets up its own database, terminals and Command, so the order of the tests does not
// matter and none sees what another left. Within a test the order does matter: later runs depend
// on the rows, kept punches and status file of the earlier ones. A slot ending in _data supplies
// the rows for the slot of the same name.
class TestHeadless : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Test mode changes the standard folders of this process alone. The commands it starts are
    // separate processes and get their folders from Command::environment().
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void helpListsBothCommands();
    void commandLineChoosesWhatRuns_data();
    void commandLineChoosesWhatRuns();
    void unknownCommandPrintsUsage_data();
    void unknownCommandPrintsUsage();
    void usageErrors_data();
    void usageErrors();
    void databaseThatCannotBeOpened();
    void unreachableDatabaseIsAFailedPull();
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
    void terminalOptionErrors_data();
    void terminalOptionErrors();
    void severalTerminals_data();
    void severalTerminals();
    void severalTerminalsSideBySide();
    void terminalsOfTheInstallationSettings();
    void statusTellsHowTheLastPullEnded();
    void gatewayValuesOfTheInstallationSettings();
    void scheduledTimesAreChecked_data();
    void scheduledTimesAreChecked();
    void serveAtTheInstallationsScheduledTime();
    void reconcileThenPurge();
    void terminalClockOffAndSet();
    void explainADayRow();
    void clocksOfSeveralTerminalsSet();
};

// Help has to work without a database. The exit codes of purge are looked up in simplified()
// output, which turns line breaks and indents into single blanks, so the help may be wrapped
// differently as long as the words stay the same.
void TestHeadless::helpListsBothCommands()
{
    const Run run = Command(nullptr).run({QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains(QLatin1String("ravelin pull --mode all|month|today")));
    QVERIFY(run.out.contains(QLatin1String("ravelin serve")));
    // Every exit code of purge, as the guides list them.
    QVERIFY(run.out.simplified().contains(
        QLatin1String("exit 0 emptied, 5 refused (nothing emptied), 2, 3 or 4 as a pull")));
    QVERIFY(run.out.contains(QLatin1String("[--json|--prometheus]")));
    QVERIFY(run.out.contains(QLatin1String("ravelin explain --employee ENROLL --date YYYY-MM-DD [--json]")));
}

// Each row gives the arguments without the program's name and the way the program should start. A
// row says nothing about whether the command itself is complete: "explain --employee 11" lacks its
// date and still counts as headless, and the command reports the date later, as usageErrors()
// checks.
void TestHeadless::commandLineChoosesWhatRuns_data()
{
    using Launch = HeadlessCommand::Launch;
    QTest::addColumn<QStringList>("arguments");
    // The enumerator travels as an int, which QtTest can store and print without any registration
    // of the type.
    QTest::addColumn<int>("launch");
    QTest::newRow("nothing: the window") << QStringList{} << int(Launch::Window);
    // The value "offscreen" has to be skipped together with its option; taken by itself it would
    // look like an unknown command.
    QTest::newRow("toolkit option with its value")
        << QStringList{"-platform", "offscreen"} << int(Launch::Window);
    // Three spellings in one line: the value as the next argument, the value after an equals sign,
    // and -reverse, which takes none. Counting a value for -reverse, or none for --platform, would
    // shift the reading of what follows.
    QTest::newRow("toolkit options, two dashes and =")
        << QStringList{"--platform", "offscreen", "-style=fusion", "-reverse"} << int(Launch::Window);
    QTest::newRow("pull") << QStringList{"pull", "--mode", "all"} << int(Launch::Headless);
    QTest::newRow("serve") << QStringList{"serve"} << int(Launch::Headless);
    QTest::newRow("explain") << QStringList{"explain", "--employee", "11"} << int(Launch::Headless);
    QTest::newRow("help") << QStringList{"--help"} << int(Launch::Headless);
    QTest::newRow("unknown command") << QStringList{"bogus"} << int(Launch::Usage);
    QTest::newRow("unknown option") << QStringList{"--bogus"} << int(Launch::Usage);
    QTest::newRow("unknown single-dash option") << QStringList{"-bogus"} << int(Launch::Usage);
    // -platform needs a value; at the end of the line it has none, so this is a usage error and
    // not a window on the default platform.
    QTest::newRow("toolkit option without its value") << QStringList{"-platform"} << int(Launch::Usage);
    // The misspelt "pul" comes after valid toolkit options. Opening the window on the strength of
    // those options would hide the mistake from a script.
    QTest::newRow("a word after toolkit options")
        << QStringList{"-platform", "offscreen", "pul"} << int(Launch::Usage);
}

void TestHeadless::commandLineChoosesWhatRuns()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, launch);
    // Asks classify() directly and starts no process, since the rows that expect a window would
    // otherwise open one and not return.
    QCOMPARE(static_cast<int>(HeadlessCommand::classify(arguments)), launch);
}

void TestHeadless::unknownCommandPrintsUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("command") << QStringList{"bogus"};
    QTest::newRow("option") << QStringList{"--bogus"};
}

// Checks through the real executable what commandLineChoosesWhatRuns() checks by a call: the
// refusal names the offending word, prints the usage and ends with 1.
void TestHeadless::unknownCommandPrintsUsage()
{
    QFETCH(QStringList, arguments);
    // A window would keep running here instead of ending with exit code 1.
    Command command(nullptr);
    // A shorter limit than the usual 60 seconds: if a window did open, the run would be killed
    // after 20 seconds and fail with -1 instead of 1.
    const Run run = command.run(arguments, 20000);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("unknown command or option: ") + arguments.first()),
             qPrintable(run.err));
    QVERIFY(run.err.contains(QLatin1String("Usage:")));
    // Everything goes to standard error, so a script that reads standard output gets no text it
    // could take for a result.
    QVERIFY(run.out.isEmpty());
}

// Each row has one thing wrong, and "why" is a piece of the message that names it. A row with two
// mistakes could pass on the message of the other one.
void TestHeadless::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("why");
    QTest::newRow("no mode") << QStringList{"pull"} << "--mode";
    QTest::newRow("unknown mode") << QStringList{"pull", "--mode", "week"} << "--mode";
    // The form is right but February has no 30th day, so the date has to be checked against the
    // calendar and not just by its pattern.
    QTest::newRow("bad date") << QStringList{"pull", "--mode", "today", "--date", "2025-02-30"} << "--date";
    QTest::newRow("bad terminal") << QStringList{"pull", "--mode", "today", "--terminal", "host"}
                                  << "--terminal";
    // One above the highest machine number, 9.
    QTest::newRow("machine out of range")
        << QStringList{"pull", "--mode", "all", "--machine", "10"} << "--machine";
    // The password is no option of any command here; it comes from RAVELIN_DB_PASSWORD. The next
    // row asks the same of serve.
    QTest::newRow("unknown option") << QStringList{"pull", "--mode", "all", "--db-password", "x"}
                                    << "db-password";
    QTest::newRow("password never on the command line")
        << QStringList{"serve", "--db-password", "x"} << "db-password";
    // The text would close the parenthesis of an SQL list and add a condition that is true for
    // each row. It has to be refused as a usage error before it becomes part of a statement.
    QTest::newRow("work units that would change a statement")
        << QStringList{"pull", "--mode", "all", "--skpd", "1) or (1=1"} << "Daftar SKPD tidak valid";
    QTest::newRow("reconcile without a range") << QStringList{"reconcile", "--to", "2025-01-31"} << "--from";
    QTest::newRow("reconcile with a bad date")
        << QStringList{"reconcile", "--from", "2025-01-01", "--to", "2025-01-32"} << "--to";
    // Both dates are valid by themselves; their order is what is refused.
    QTest::newRow("reconcile backwards")
        << QStringList{"reconcile", "--from", "2025-02-01", "--to", "2025-01-31"} << "--to must not";
    QTest::newRow("reconcile in two forms")
        << QStringList{"reconcile", "--from", "2025-01-01", "--to", "2025-01-31", "--csv", "--json"}
        << "--csv";
    // --mode exists for pull but not for purge. An option that does not belong to the command is
    // refused, not ignored.
    QTest::newRow("purge has no mode") << QStringList{"purge", "--mode", "all"} << "mode";
    // One above the upper limit of 64.
    QTest::newRow("parallel reads out of range") << QStringList{"serve", "--parallel-reads", "65"}
                                                 << "--parallel-reads must be a whole number 1 to 64";
    QTest::newRow("set-clock reads as the installation says")
        << QStringList{"set-clock", "--parallel-reads", "2"} << "parallel-reads";
    QTest::newRow("status in two forms")
        << QStringList{"status", "--json", "--prometheus"} << "--json and --prometheus exclude each other";
    QTest::newRow("explain without an employee")
        << QStringList{"explain", "--date", "2025-01-06"} << "--employee is required";
    // Begins with a proper number, so a reader that stops at the first character it does not know
    // would take it as 11. The whole text has to be a number.
    QTest::newRow("explain a number that is none")
        << QStringList{"explain", "--employee", "11 or 1=1", "--date", "2025-01-06"}
        << "--employee must be an enrollment number (a whole number)";
    QTest::newRow("explain without a day")
        << QStringList{"explain", "--employee", "11"} << "--date is required";
    QTest::newRow("explain a day that is none")
        << QStringList{"explain", "--employee", "11", "--date", "2025-02-30"} << "--date must be a date";
    QTest::newRow("explain has no mode")
        << QStringList{"explain", "--employee", "11", "--date", "2025-01-06", "--mode", "all"} << "mode";
    QTest::newRow("explain has no csv")
        << QStringList{"explain", "--employee", "11", "--date", "2025-01-06", "--csv"} << "csv";
    QTest::newRow("explain with work units that would change a statement")
        << QStringList{"explain", "--employee", "11", "--date", "2025-01-06", "--skpd", "1) or (1=1"}
        << "Daftar SKPD tidak valid";
}

// All rows share one outcome: exit code 1, the reason on standard error and nothing on standard
// output. Neither a database nor a terminal is set up for them.
void TestHeadless::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, why);
    const Run run = Command(nullptr).run(arguments);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(why), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

void TestHeadless::databaseThatCannotBeOpened()
{
    // The options are well formed, so the run gets past the checks and fails at the connection to
    // port 1, where no server is expected to listen. That separates exit code 3 from the usage
    // errors' 1.
    const Run run =
        Command(nullptr).run({QStringLiteral("pull"), QStringLiteral("--mode"), QStringLiteral("today"),
                              QStringLiteral("--skpd"), QStringLiteral("1"), QStringLiteral("--db-host"),
                              QStringLiteral("127.0.0.1"), QStringLiteral("--db-port"), QStringLiteral("1")});
    QCOMPARE(run.exitCode, 3);
    // The message goes to standard output here, and it is the whole of it: the pull goes no
    // further without its database.
    QCOMPARE(run.out.trimmed(), QStringLiteral("Koneksi Database : Gagal"));
}

// Follows one status file through a good pull, a pull with a wrong password and a service whose
// database is down. The failures have to be counted while the facts of the good pull stay, and
// status has to report the failure afterwards.
void TestHeadless::unreachableDatabaseIsAFailedPull()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 11, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    addPunch(terminal, 11, QDate::currentDate(), 7, 45);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    Command command(&database);
    // This successful pull gives the status file a last success and merge counts, against which
    // the failed runs are compared below.
    QCOMPARE(command.run(pullArguments(QStringLiteral("today"), terminal, today)).exitCode, 0);
    const QString file = command.statePath() + QStringLiteral("/status.json");
    const Result<PullStatus> good = PullStatus::load(file);
    QVERIFY(good.ok());

    // A wrong password, then a server that is down: each pull and each start
    // of the service is a failed pull, and says why.
    command.setEnvironment(QStringLiteral("RAVELIN_DB_PASSWORD"), QStringLiteral("not the password"));
    Run run = command.run(pullArguments(QStringLiteral("today"), terminal, today));
    QCOMPARE(run.exitCode, 3);
    // Loaded from the file again: the command wrote it in its own process, so the copy in "good"
    // still shows the earlier state.
    Result<PullStatus> saved = PullStatus::load(file);
    QVERIFY(saved.ok());
    QCOMPARE(saved->outcome, PullStatus::databaseUnreachable());
    QVERIFY2(saved->error.startsWith(QLatin1String("database unreachable: ")) &&
                 saved->error.contains(QLatin1String("Access denied")),
             qPrintable(saved->error));
    // The server's message is passed on to the status file, but the password that was tried must
    // not be in it.
    QVERIFY(!saved->error.contains(QLatin1String("not the password")));
    QCOMPARE(saved->consecutiveFailures, 1);
    // A failed pull must not overwrite the last success or what was merged then; both are compared
    // with the copy taken after the good pull.
    QCOMPARE(saved->lastSuccess, good->lastSuccess);
    QVERIFY(saved->merged == good->merged);

    // Appended to otherwise valid arguments, this sends a command to port 1 in place of the port
    // in the installation file.
    const QStringList serverDown{QStringLiteral("--db-port"), QStringLiteral("1")};
    QCOMPARE(
        command.run(QStringList{QStringLiteral("serve")} + terminalOptions(terminal) + serverDown).exitCode,
        3);
    saved = PullStatus::load(file);
    QVERIFY(saved.ok());
    QCOMPARE(saved->outcome, PullStatus::databaseUnreachable());
    // The service failed before any pull began, yet it records the mode as "today".
    QCOMPARE(saved->mode, QStringLiteral("today"));
    // The count goes from 1 to 2 across two different commands, since pull and serve write the
    // same status file.
    QCOMPARE(saved->consecutiveFailures, 2);

    // Monitoring stops saying "ok", however recent the last completed pull.
    run = command.run({QStringLiteral("status"), QStringLiteral("--max-age"), QStringLiteral("1440")});
    // The limit of 1440 minutes is a day and the last success is only moments old, so age cannot
    // be the reason for exit code 1; the failed database connection is.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.startsWith(QLatin1String("state: database unreachable")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QLatin1String("consecutive failures: 2\n")), qPrintable(run.out));
    run = command.run({QStringLiteral("status"), QStringLiteral("--prometheus")});
    QCOMPARE(run.exitCode, 1);
    // The line breaks on both sides make this match the whole metric line. Without them 2 would
    // also match 20, or the name could be found inside a comment line.
    QVERIFY2(run.out.contains(QLatin1String("\nravelin_consecutive_failed_pulls 2\n")), qPrintable(run.out));

    // A purge that cannot reach the database empties nothing and says why.
    run = command.run(QStringList{QStringLiteral("purge")} + terminalOptions(terminal) + serverDown);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.out.contains(QLatin1String("purge: not emptied: database unreachable: ")),
             qPrintable(run.out));
    // Looks at the simulated terminal itself: the one punch is still in its log.
    QCOMPARE(terminal.state().glog.size(), 1);
}

// Three punches and two employees cover the cases of one pull: 07:45 and 16:10 become check-in and
// check-out of employee 11, the punch of 4 January makes no row, and employee 12, who has no
// punch, still gets a row.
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
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.contains(QStringLiteral("Koneksi Database : Sukses")));
    QVERIFY(lines.contains(QStringLiteral("Koneksi FingerPrint : Sukses")));
    // Three is the number of records read from the terminal. The one of another day counts here,
    // although it is not merged.
    QCOMPARE(lines.last(), QStringLiteral("Proses Transfer SELESAI (3 data ditarik)"));

    const Result<RecordSet> rows = database.select(QStringLiteral(
        "select id_contact, masuk, keluar, hadir, status, lokasi from tbRwKehadiran where tgl='2025-01-06' "
        "order by id_contact"));
    QVERIFY(rows.ok());
    // One row for each employee of the work unit, not for each punch. Ordering by id_contact puts
    // enrollment number 11 in row 0 and 12 in row 1.
    QCOMPARE(rows->RecordCount(), 2);
    QCOMPARE(rows->value(0, QStringLiteral("masuk")).toString(), QStringLiteral("07:45"));
    QCOMPARE(rows->value(0, QStringLiteral("keluar")).toString(), QStringLiteral("16:10"));
    QCOMPARE(rows->value(0, QStringLiteral("hadir")).toInt(), 1);
    QCOMPARE(rows->value(0, QStringLiteral("lokasi")).toString(), QStringLiteral("GATE-1"));
    // Employee 12 did not punch, and the row says so with the status TK.
    QCOMPARE(rows->value(1, QStringLiteral("status")).toString(), QStringLiteral("TK"));
    // The punch two days earlier must not have led to a row of its own day.
    QCOMPARE(
        database.scalar(QStringLiteral("select count(*) from tbRwKehadiran where tgl<>'2025-01-06'")).toInt(),
        0);
}

// The day's rows are made from the employees in the database, not from the punches. A pull that
// cannot reach its terminal therefore still leaves a row with status TK and reports the failure
// with exit code 2.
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

// Two failures after the connection has been made: the terminal refuses to be enabled, or it
// breaks off the reading of its log. "message" is the complete line the command should print.
void TestHeadless::terminalRefusing_data()
{
    QTest::addColumn<bool>("refuseEnable");
    QTest::addColumn<QString>("message");
    QTest::newRow("no device") << true << "No Device";
    QTest::newRow("read fails") << false << "ERR_READ_FAIL";
}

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
    // The same code as for a terminal that cannot be reached; a script tells the cases apart by
    // the printed line.
    QCOMPARE(run.exitCode, 2);
    // The output is split into lines first, so the message has to stand alone in its line and not
    // inside a longer one.
    QVERIFY2(run.out.split(QLatin1Char('\n')).contains(message), qPrintable(run.out));
}

void TestHeadless::storedDeviceReadAsTheWindowReadsIt_data()
{
    // The machine the window selects for each stored text
    // (TestFrmMain::storedDeviceSelectsMachine holds the same rows).
    QTest::addColumn<QString>("stored");
    // Just one row keeps its number. What is not a whole number from 1 to 9 falls back to machine
    // 1 as a whole: "2.6" becomes neither 2 nor 3, and "4x" does not become 4.
    QTest::addColumn<int>("machine");
    QTest::newRow("out of range") << "12" << 1;
    QTest::newRow("fraction") << "2.6" << 1;
    QTest::newRow("trailing letter") << "4x" << 1;
    QTest::newRow("zero") << "0" << 1;
    QTest::newRow("7") << "7" << 7;
}

// Checks the stored text twice: first by a call to OperatorSettings, then through the executable,
// which has to send the same machine number to be answered.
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
    // Makes sure the edit took effect. If the terminal still answered to another number, the
    // connection below would say nothing about the number the command derived.
    QCOMPARE(terminal.machineNumber(), machine);
    const Command command(&database);
    // The pull's arguments contain no --machine, so the number has to come from this stored value.
    command.storeDevice(stored);
    const Run run =
        command.run(pullArguments(QStringLiteral("today"), terminal, QStringLiteral("2025-01-06")));
    // This line is the real proof: the terminal ignores a wrong machine number, so a connection
    // means that the stored text was read as expected.
    QVERIFY2(run.out.split(QLatin1Char('\n')).contains(QStringLiteral("Koneksi FingerPrint : Sukses")),
             qPrintable(run.out + run.err));
    QCOMPARE(run.exitCode, 0);
}

// A service has to end cleanly when it is told to, start each line with the time, and keep
// failures apart on standard error. The first process runs with a terminal that answers, the
// second after the terminal has been stopped.
void TestHeadless::serveEndsOnTerminate()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    const Command command(&database);

    // Not started through Command::run(), which waits for an end that a service does not come to
    // by itself.
    QProcess process;
    process.setProcessEnvironment(command.environment());
    process.start(QStringLiteral(RAVELIN_EXECUTABLE),
                  QStringList{QStringLiteral("serve")} + terminalOptions(terminal));
    QVERIFY(process.waitForStarted(10000));
    QByteArray out;
    // The macro evaluates the expression again and again until it is true. Each read takes the
    // text out of the QProcess buffer, so it has to be added to "out"; otherwise the message could
    // be split between two reads and the lines would be lost for the checks below.
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += process.readAllStandardOutput()).contains("Koneksi FingerPrint : Sukses"), 10000);
    // On Unix this sends SIGTERM, the signal a service manager uses to stop a service.
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    // A process that does not handle the signal is killed by it, which Qt reports as a crash. A
    // normal exit with code 0 shows that the service handled it and shut down.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // Every line a service prints starts with its local time (ISO 8601,
    // with the offset from UTC); failures go to standard error.
    out += process.readAllStandardOutput();
    // Anchored at the start and closed by a blank, for example "2025-01-06T07:45:00+07:00 ". A
    // time without its offset from UTC does not match.
    const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) )"));
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    for (const QString& line : lines)
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    // The last line shows that the service reached the end of its shutdown and that its output was
    // still written.
    QVERIFY(lines.last().endsWith(QLatin1String(" ravelin: stopped")));

    // From here on connections to the terminal's port fail, which gives the second service its
    // failure.
    terminal.stop();
    QProcess lost;
    lost.setProcessEnvironment(command.environment());
    lost.start(QStringLiteral(RAVELIN_EXECUTABLE),
               QStringList{QStringLiteral("serve")} + terminalOptions(terminal));
    QVERIFY(lost.waitForStarted(10000));
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += lost.readAllStandardError()).contains("Koneksi FingerPrint : Gagal"),
                             20000);
    lost.terminate();
    // waitForFinished() returns false for a process that has already ended, so this also shows
    // that the service went on running without its terminal until it was told to stop.
    QVERIFY(lost.waitForFinished(10000));
    // Takes the first line. More text may have arrived by now, and its last line may be
    // incomplete.
    const QString failure = QString::fromUtf8(err).section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(stamp.match(failure).hasMatch(), qPrintable(failure));
    // The failure must not be printed on both channels, or a log that collects the two would hold
    // it twice.
    QVERIFY(!lost.readAllStandardOutput().contains("Gagal"));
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
    addPunch(terminal, 12, day, 7, 50); // nobody's number: no failure, but counted

    // A location longer than the lokasi column: the server refuses the
    // statements that write it, and the employee's punch is lost.
    const Run run =
        Command(&database).run(pullArguments(QStringLiteral("today"), terminal, day.toString(Qt::ISODate)) +
                               QStringList{QStringLiteral("--lokasi"), QString(101, QLatin1Char('L'))});
    QVERIFY2(run.exitCode == 4, qPrintable(run.out + run.err));
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two records were read: the one of employee 11 could not be written and counts as failed, the
    // one of number 12 belongs to nobody and is counted separately. Only the failed one turns the
    // exit code into 4.
    QCOMPARE(lines.last(),
             QStringLiteral("Proses Transfer SELESAI (2 data ditarik, 1 gagal, 1 data tanpa pegawai)"));
    // 1406 is the server's error for data too long for a column, so this confirms that the pull
    // failed for the reason the test set up and not for another.
    QVERIFY2(run.err.contains(QLatin1String("With Reason Number :1406")), qPrintable(run.err));
}

// Loses the database connection in the middle of a pull, at a known point. One transaction holds a
// row of the third batch, the pull stops there, and its connection is killed. The pull has to end
// with 4 and one message, and the next pull has to complete the day without double rows.
void TestHeadless::connectionKilledMidPullExitsFour()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    const QDate day(2025, 1, 6);
    const QString dayText = day.toString(Qt::ISODate);
    // Employee Pn has enrollment number 100 + n; the pull derives them in
    // batches of 64 numbers in number order.
    constexpr int kEmployees = 200;
    for (int n = 0; n < kEmployees; ++n)
        QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P%1").arg(n), 100 + n, 7)).ok());
    const Command command(&database);
    // A first pull of the day, with nothing in the log, makes the day's rows.
    QCOMPARE(command.run(pullArguments(QStringLiteral("today"), terminal, dayText)).exitCode, 0);
    // The rows have to exist before the real pull: the transaction below copies one of them into
    // ravelin_day, and the waiting loop counts those that get a check-in.
    QCOMPARE(database.scalar(QStringLiteral("select count(*) from tbRwKehadiran")).toInt(), kEmployees);

    // Expected check-in by employee index 0 to 199, worked out while the log is filled.
    std::map<int, QTime> firstPunch;
    terminal.edit([&](Emulator::TerminalState& s) {
        // 4000 records for 200 employees give each one 20 punches, spread over the hours from 7 to
        // 16.
        for (int i = 0; i < 4000; ++i) {
            // The hour rises after 400 records and the minute runs from 0 to 59 over and over, so
            // the log is not in time order. Employee 50 punches at 07:50 (i = 50) and then at
            // 07:10 (i = 250).
            const QTime time(7 + i / 400, i % 60);
            // try_emplace() stores the time for an employee's first record and leaves a stored one
            // alone. In that case the earlier of the two is kept: for employee 50 that is 07:10,
            // although 07:50 comes first in the log.
            auto [at, made] = firstPunch.try_emplace(i % kEmployees, time);
            if (!made)
                at->second = std::min(at->second, time);
            Emulator::GLogRecord record;
            record.enrollNo = 100 + i % kEmployees;
            record.verifyMode = 1;
            record.year = day.year();
            record.month = day.month();
            record.day = day.day();
            record.hour = time.hour();
            record.minute = time.minute();
            s.glog.append(record);
        }
    });

    // Another gateway's transaction holds what the gateway keeps of the row
    // of enrollment number 250 (the third batch), so the pull waits there
    // after two batches are in; the server drops the gateway while it waits.
    struct Locker
    {
        // Qt finds connections by name; this one has to differ from the names of the connections
        // the test database uses.
        QString name = QStringLiteral("locker");
        // Runs on each way out of the test, also when a check fails and returns early, so a held
        // row does not outlive the test. The object is declared before lockerDb and hold and is
        // therefore destroyed after them, as removeDatabase() wants no object left that uses the
        // connection.
        ~Locker()
        {
            {
                // false keeps the lookup from opening the connection when it is closed. The inner
                // block ends the life of this handle before removeDatabase(), which would
                // otherwise warn that the connection is still in use.
                QSqlDatabase db = QSqlDatabase::database(name, false);
                if (db.isOpen())
                    db.rollback();
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
    } locker;
    // A second connection with the same parameters. It has to be separate, because a transaction
    // does not block statements of its own connection.
    QSqlDatabase lockerDb = QSqlDatabase::cloneDatabase(database.handle(), locker.name);
    QVERIFY2(lockerDb.open(), qPrintable(lockerDb.lastError().text()));
    // Left open on purpose: until it is rolled back, the inserted row is uncommitted and an insert
    // of the same row by the gateway has to wait.
    QVERIFY(lockerDb.transaction());
    QSqlQuery hold(lockerDb);
    QVERIFY2(hold.exec(QStringLiteral("insert into ravelin_day (row_id, enroll_no, day, skpd) select id, "
                                      "id_contact, tgl, skpd from tbRwKehadiran where id_contact = '250'")),
             qPrintable(hold.lastError().text()));
    // If the select had found no row, nothing would be held and the pull would run straight
    // through.
    QCOMPARE(hold.numRowsAffected(), 1);

    QProcess process;
    process.setProcessEnvironment(command.environment());
    process.start(QStringLiteral(RAVELIN_EXECUTABLE),
                  pullArguments(QStringLiteral("today"), terminal, dayText));
    QVERIFY(process.waitForStarted(10000));
    // Finds the connection in this test's database that is executing an insert into ravelin_day.
    // The locker's own insert is finished, so its connection is idle and shows no statement; the
    // database name keeps out other runs on the same server.
    const QString waiting =
        QStringLiteral("select id from information_schema.processlist where db = '%1' and info like "
                       "'insert into ravelin_day%'")
            .arg(database.name());
    // Counts the day's rows that have a check-in, which shows how far the pull has come: 64 more
    // with each finished batch.
    const QString merged = QStringLiteral("select count(*) from tbRwKehadiran where masuk is not null");
    // Server's id of the gateway's connection; 0 until the pull is found waiting.
    qint64 gateway = 0;
    const QDeadlineTimer deadline(120000);
    // Ends when the pull is found waiting, after two minutes, or when the process finishes early.
    // waitForFinished(10) is also the pause between two looks at the server.
    while (gateway == 0 && !deadline.hasExpired() && !process.waitForFinished(10)) {
        // Waiting there once the first two batches are in: the third.
        const qint64 found = database.scalar(waiting).toLongLong();
        // The first two batches run the same insert and could be caught in passing. Requiring 128
        // merged rows (2 × 64) makes sure that the statement seen is the one of the third batch,
        // numbers 228 to 291, which holds 250.
        if (found != 0 && database.scalar(merged).toInt() >= 128)
            gateway = found;
    }
    QVERIFY2(gateway != 0, qPrintable(QStringLiteral("the pull did not wait for the held row: ") +
                                      QString::fromUtf8(process.readAllStandardOutput())));
    // The connection is killed before the row is released. In the other order the waiting insert
    // could go through and the pull might be finished before the kill.
    QVERIFY(database.killConnection(gateway).ok());
    QVERIFY(lockerDb.rollback());
    QVERIFY(process.waitForFinished(60000));

    // Losing the connection must not crash the command; it has to end by itself with its own code.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(process.exitCode() == 4, qPrintable(out));
    // The pull stopped at the statement that met the lost connection and
    // said so once.
    QVERIFY2(out.count(QLatin1String("Koneksi DB Terputus saat insert")) == 1, qPrintable(out));
    // The summary line stands for a pull that reached its end, so it must not appear here.
    QVERIFY(!out.contains(QLatin1String("SELESAI")));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The lost connection must not produce an error for each statement that would have followed;
    // one report is the most that is accepted.
    QVERIFY2(err.count(QLatin1String("Operation Failed")) <= 1, qPrintable(err));

    // The next pull merges what the lost one did not: one row per employee,
    // checked in at the first punch.
    const Run again = command.run(pullArguments(QStringLiteral("today"), terminal, dayText));
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    const Result<RecordSet> rows = database.select(
        QStringLiteral(
            "select id_contact, count(*) as n, min(masuk) as masuk from tbRwKehadiran where tgl = '%1' "
            "group by id_contact order by id_contact")
            .arg(dayText));
    QVERIFY(rows.ok());
    // Still 200 rows for the day: the employees merged before the loss were not inserted a second
    // time.
    QCOMPARE(rows->RecordCount(), kEmployees);
    for (qint32 r = 0; r < rows->RecordCount(); ++r) {
        // Turns enrollment numbers 100 to 299 back into the index 0 to 199 that firstPunch uses.
        const int n = rows->value(r, QStringLiteral("id_contact")).toInt() - 100;
        QCOMPARE(rows->value(r, QStringLiteral("n")).toInt(), 1);
        QCOMPARE(rows->value(r, QStringLiteral("masuk")).toString(),
                 firstPunch.at(n).toString(QStringLiteral("HH:mm")));
    }
}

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
        // 150679 old records and the one added below make 150680. With the limit of 150000 for one
        // pull, 680 have to be left out, the number expected in the message.
        for (int i = 0; i < 150000 + 679; ++i) {
            Emulator::GLogRecord record;
            // 400 records a day, from 400 days before the chosen day up to 24 days before it
            // (150678 / 400 = 376), so none of them falls on the day that is pulled.
            const QDate old = day.addDays(-400 + i / 400);
            // Numbers 500 to 799, which no employee of this test holds; number 11 appears in the
            // last record alone.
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
    // The last record of the log. A pull that took the first 150000 records instead of the last
    // would miss it.
    addPunch(terminal, 11, day, 7, 25);

    const Run run =
        Command(&database).run(pullArguments(QStringLiteral("today"), terminal, day.toString(Qt::ISODate)));
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // Also checks the order: the note on skipped records comes after the summary and ends the
    // output.
    QVERIFY2(run.out.endsWith(QStringLiteral("Proses Transfer SELESAI (150000 data ditarik)\n"
                                             "680 data lama dilewati (batas 150000 data)\n")),
             qPrintable(run.out.right(300)));
    // The check-in is there, so the records skipped were those at the old end of the log.
    QCOMPARE(
        database.scalar(QStringLiteral("select masuk from tbRwKehadiran where id_contact='11'")).toString(),
        QStringLiteral("07:25"));
}

// Mistakes from three sources, each with its own columns: the options, password variables of the
// environment and a group of the installation file. The other columns of a row are left empty, so
// the message has to come from the source under test.
void TestHeadless::terminalOptionErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment"); ///< NAME=VALUE
    QTest::addColumn<QStringList>("group"); ///< a [terminal.NAME]: name, address, port, machine, password
    QTest::addColumn<QString>("why");
    const QStringList pull{"pull", "--mode", "today"};
    // The answer when a value does not have the general form at all. Values that have the form but
    // a wrong part get a message about that part.
    const QString form = QStringLiteral("--terminal must be [NAME=]HOST:PORT[,machine=N][,location=TEXT]");
    QTest::newRow("named, no port") << pull + QStringList{"--terminal", "A=10.0.0.5"} << QStringList{}
                                    << QStringList{} << form;
    QTest::newRow("port out of range") << pull + QStringList{"--terminal", "A=10.0.0.5:65536"}
                                       << QStringList{} << QStringList{} << "the port must be 1 to 65535";
    QTest::newRow("empty host") << pull + QStringList{"--terminal", "A=:4370"} << QStringList{}
                                << QStringList{} << "HOST:PORT expected";
    QTest::newRow("blank in the name") << pull + QStringList{"--terminal", "gate 1=10.0.0.5:4370"}
                                       << QStringList{} << QStringList{} << "a name is 1 to 64 letters";
    QTest::newRow("empty name") << pull + QStringList{"--terminal", "=10.0.0.5:4370"} << QStringList{}
                                << QStringList{} << "a name is 1 to 64 letters";
    // Ten is one above the range, as for the --machine option in usageErrors_data().
    QTest::newRow("machine out of range") << pull + QStringList{"--terminal", "A=10.0.0.5:4370,machine=10"}
                                          << QStringList{} << QStringList{} << "machine must be 1 to 9";
    QTest::newRow("machine twice") << pull + QStringList{"--terminal", "A=10.0.0.5:4370,machine=2,machine=3"}
                                   << QStringList{} << QStringList{} << "machine given twice";
    QTest::newRow("unknown field") << pull + QStringList{"--terminal", "A=10.0.0.5:4370,lokasi=Hall"}
                                   << QStringList{} << QStringList{} << "unknown field \"lokasi=Hall\"";
    // Commas separate the fields, so the text after the one in "Hall, floor 2" would be read as a
    // field of its own. The message points to the installation file, where a location has its own
    // key.
    QTest::newRow("comma in a location")
        << pull + QStringList{"--terminal", "A=10.0.0.5:4370,location=Hall, floor 2"} << QStringList{}
        << QStringList{} << "a location with a comma belongs in the installation settings";
    QTest::newRow("name twice") << QStringList{"serve", "--terminal", "A=10.0.0.5:4370", "--terminal",
                                               "A=10.0.0.6:4370"}
                                << QStringList{} << QStringList{} << "terminal name A given twice";
    // The names differ, but the variable's name is made in capitals with an underscore for the
    // dash, so both lead to GATE_1 and one password would serve two terminals.
    QTest::newRow("names with one password variable")
        << pull + QStringList{"--terminal", "gate-1=10.0.0.5:4370", "--terminal", "GATE_1=10.0.0.6:4370"}
        << QStringList{} << QStringList{}
        << "terminal names gate-1 and GATE_1 share the password variable RAVELIN_TERMINAL_PASSWORD_GATE_1";
    // Different names do not make different terminals: the same address twice would read one log
    // twice.
    QTest::newRow("address twice") << pull + QStringList{"--terminal", "A=10.0.0.5:4370", "--terminal",
                                                         "B=10.0.0.5:4370"}
                                   << QStringList{} << QStringList{}
                                   << "terminal address 10.0.0.5:4370 given twice";
    // The message names the variable as it has to be written: b.2 becomes B_2, in capitals and
    // with an underscore for the dot.
    QTest::newRow("password of a terminal not a number")
        << pull + QStringList{"--terminal", "A=10.0.0.5:4370", "--terminal", "b.2=10.0.0.6:4370"}
        << QStringList{"RAVELIN_TERMINAL_PASSWORD_B_2=12ab56"} << QStringList{}
        << "RAVELIN_TERMINAL_PASSWORD_B_2 must be a whole number 0 to 999999";
    // One above the highest password, 999999. The terminal has no name, so the shared variable
    // applies to it.
    QTest::newRow("shared password out of range")
        << pull + QStringList{"--terminal", "10.0.0.5:4370"}
        << QStringList{"RAVELIN_TERMINAL_PASSWORD=1000000"} << QStringList{}
        << "RAVELIN_TERMINAL_PASSWORD must be a whole number 0 to 999999";
    QTest::newRow("group without address") << pull << QStringList{} << QStringList{"A", "", "4370", "", ""}
                                           << "installation settings [terminal.A]: address is missing";
    QTest::newRow("group with a bad port")
        << pull << QStringList{} << QStringList{"A", "10.0.0.5", "43a", "", ""}
        << "installation settings [terminal.A]: port must be 1 to 65535";
    QTest::newRow("group with a bad machine")
        << pull << QStringList{} << QStringList{"A", "10.0.0.5", "4370", "0", ""}
        << "installation settings [terminal.A]: machine must be 1 to 9";
    // The group has no address, which is allowed here because the terminal comes from the command
    // line and takes just its password from the group. The password is checked all the same.
    QTest::newRow("group's password not a number, for a terminal of the command line")
        << pull + QStringList{"--terminal", "A=10.0.0.5:4370"} << QStringList{}
        << QStringList{"A", "", "", "", "pass99"}
        << "installation settings [terminal.A]: password must be a whole number 0 to 999999";
}

// Puts the row's variables and group into place and expects a refusal with the reason and the
// usage, before any connection. The reason may name the variable or key but not repeat the
// password in it.
void TestHeadless::terminalOptionErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, group);
    QFETCH(QString, why);
    Command command(nullptr);
    // Splits at the first equals sign: the part before it is the name, and everything after it is
    // the value, even if that contains another one.
    for (const QString& variable : environment)
        command.setEnvironment(variable.section(QLatin1Char('='), 0, 0),
                               variable.section(QLatin1Char('='), 1));
    // The row holds name, address, port, machine and password; the empty braces in between stand
    // for the location, which no row needs.
    if (!group.isEmpty())
        command.addInstallTerminal(InstallTerminal{group[0], group[1], group[2], group[3], {}, group[4]});
    const Run run = command.run(arguments);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(why), qPrintable(run.err));
    QVERIFY(run.err.contains(QLatin1String("Usage:")));
    QVERIFY(run.out.isEmpty());
    // A password that was not understood is not printed either.
    for (const QString& secret : {QStringLiteral("12ab56"), QStringLiteral("pass99")})
        QVERIFY2(!run.err.contains(secret), qPrintable(run.err));
}

void TestHeadless::severalTerminals_data()
{
    // Terminal A (given first) holds the check-outs, terminal B the check-ins:
    // the punches of both are merged in time order whichever is read first.
    QTest::addColumn<QString>("a");         ///< how terminal A is: up, down or refusing
    QTest::addColumn<QString>("locationB"); ///< the location of B's punches
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("terminalLines");
    QTest::addColumn<QString>("keluar"); ///< employee 11's check-out
    // With both terminals read, employee 11 gets the check-in from B and the check-out from A. In
    // the rows where A is not read, the check-out is expected to be empty.
    QTest::newRow("both read") << "up"
                               << "GATE-B" << 0
                               << QStringList{"Terminal A: 2 data ditarik", "Terminal B: 2 data ditarik"}
                               << "16:10";
    // The terminal that can be read is merged although the other one fails; exit code 2 still
    // tells a script that the pull was not complete.
    QTest::newRow("one unreachable") << "down"
                                     << "GATE-B" << 2
                                     << QStringList{"Terminal A: tidak terhubung",
                                                    "Terminal B: 2 data ditarik"}
                                     << "";
    QTest::newRow("one refusing") << "refusing"
                                  << "GATE-B" << 2
                                  << QStringList{"Terminal A: No Device", "Terminal B: 2 data ditarik"} << "";
    // B's location does not fit the column: its check-ins fail to merge.
    QTest::newRow("a failed merge outranks an unreachable terminal")
        << "down" << QString(101, QLatin1Char('L')) << 4
        << QStringList{"Terminal A: tidak terhubung", "Terminal B: 2 data ditarik"} << "";
}

// Two terminals with different machine numbers, passwords and locations in one pull. The checks
// follow a punch from the terminal to the day's row, to the location stored with it and to the
// terminal noted for it among the kept punches.
void TestHeadless::severalTerminals()
{
    QFETCH(QString, a);
    QFETCH(QString, locationB);
    QFETCH(int, exitCode);
    QFETCH(QStringList, terminalLines);
    QFETCH(QString, keluar);
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 11, 7)).ok());
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P2"), 12, 7)).ok());
    const QDate day(2025, 1, 6);
    TestTerminal terminalA;
    TestTerminal terminalB;
    QVERIFY(terminalA.start());
    QVERIFY(terminalB.start());
    // A answers only to machine 2; B only to its own password, which the
    // shared password is not.
    terminalA.edit([](Emulator::TerminalState& s) { s.settings.info[Emulator::InfoDeviceId - 1] = 2; });
    terminalB.edit([](Emulator::TerminalState& s) { s.settings.commPassword = 4321; });
    addPunch(terminalA, 11, day, 16, 10);
    addPunch(terminalA, 12, day, 16, 20);
    addPunch(terminalB, 11, day, 7, 45);
    addPunch(terminalB, 12, day, 7, 50);
    // Taken while the terminal still listens, because in one case it is stopped before the
    // arguments are made.
    quint16 portA = terminalA.port();
    if (a == QLatin1String("down"))
        terminalA.stop();
    else if (a == QLatin1String("refusing"))
        terminalA.refuseEnableDevice();

    Command command(&database);
    command.setEnvironment(QStringLiteral("RAVELIN_TERMINAL_PASSWORD"), QStringLiteral("1111"));
    command.setEnvironment(QStringLiteral("RAVELIN_TERMINAL_PASSWORD_B"), QStringLiteral("4321"));
    // The machine number and the locations are given with each terminal, not by --machine and
    // --lokasi, so each can have its own.
    const Run run = command.run(
        {QStringLiteral("pull"), QStringLiteral("--mode"), QStringLiteral("today"), QStringLiteral("--date"),
         day.toString(Qt::ISODate), QStringLiteral("--skpd"), QStringLiteral("7"),
         QStringLiteral("--terminal"), QStringLiteral("A=127.0.0.1:%1,machine=2,location=GATE-A").arg(portA),
         QStringLiteral("--terminal"),
         QStringLiteral("B=127.0.0.1:%1,location=%2").arg(terminalB.port()).arg(locationB)});
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(
        lines.contains(QStringLiteral("Koneksi FingerPrint A : ") +
                       (a == QLatin1String("down") ? QStringLiteral("Gagal") : QStringLiteral("Sukses"))),
        qPrintable(run.out));
    QVERIFY2(lines.contains(QStringLiteral("Koneksi FingerPrint B : Sukses")), qPrintable(run.out));
    // The last two lines, one for each terminal in the order of the options, whether or not it
    // could be read.
    QCOMPARE(lines.mid(lines.size() - 2), terminalLines);
    // B's password must not show up in either channel.
    QVERIFY(!run.out.contains(QLatin1String("4321")) && !run.err.contains(QLatin1String("4321")));

    const Result<RecordSet> rows = database.select(
        QStringLiteral("select masuk, keluar, lokasi, lokasi_keluar from tbRwKehadiran where id_contact='11' "
                       "and tgl='2025-01-06'"));
    QVERIFY(rows.ok());
    QCOMPARE(rows->RecordCount(), 1);
    // B's punches could not be written because of the long location, so the row has no check-in
    // and the checks of a merged day below do not apply.
    if (exitCode == 4) {
        QVERIFY(rows->value(0, QStringLiteral("masuk")).isNull());
        return;
    }
    QCOMPARE(rows->value(0, QStringLiteral("masuk")).toString(), QStringLiteral("07:45"));
    QCOMPARE(rows->value(0, QStringLiteral("lokasi")).toString(), QStringLiteral("GATE-B"));
    // For the rows with an empty "keluar" the column is null, whose text compares equal to an
    // empty string.
    QCOMPARE(rows->value(0, QStringLiteral("keluar")).toString(), keluar);
    if (!keluar.isEmpty())
        QCOMPARE(rows->value(0, QStringLiteral("lokasi_keluar")).toString(), QStringLiteral("GATE-A"));
    // Each punch is kept under the serial number of the terminal it came
    // from, which the gateway knows by its name.
    QCOMPARE(database
                 .scalar(QStringLiteral(
                     "select group_concat(distinct t.name order by t.name) from ravelin_punch p "
                     "join ravelin_terminal t on t.terminal = p.terminal where p.enroll_no='11'"))
                 .toString(),
             keluar.isEmpty() ? QStringLiteral("B") : QStringLiteral("A,B"));
}

// Compares two pulls of the same five terminals, read one after another and side by side. Between
// them everything the first pull stored is removed, so that equal rows mean equal work and not
// leftovers.
void TestHeadless::severalTerminalsSideBySide()
{
    // Five terminals: A holds a check-out, B (slow) the check-ins, C refuses
    // the gateway's password, D drops its link in the middle of its log, E
    // listens but never answers. Read side by side (the default) the pull
    // prints, exits and merges exactly as read one after another.
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    for (int enrollNo : {11, 12, 13})
        QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P%1").arg(enrollNo), enrollNo, 7))
                    .ok());
    const QDate day(2025, 1, 6);
    // Four simulated terminals; E is a plain socket, declared further down.
    std::array<TestTerminal, 4> terminals;
    for (TestTerminal& t : terminals)
        QVERIFY(t.start());
    TestTerminal& a = terminals[0];
    TestTerminal& b = terminals[1];
    TestTerminal& c = terminals[2];
    TestTerminal& d = terminals[3];
    addPunch(a, 11, day, 16, 10);
    addPunch(b, 11, day, 7, 45);
    addPunch(b, 12, day, 7, 50);
    // Makes B the last of the good terminals to answer, so output in the order of completion would
    // differ from the order of the options and be noticed.
    b.setAnswerDelay(100);
    c.edit([](Emulator::TerminalState& s) { s.settings.commPassword = 4321; });
    addPunch(c, 13, day, 7, 55);
    for (int minute : {1, 2, 3})
        addPunch(d, 13, day, 8, minute);
    // D's link breaks after part of its three punches. What came before the break must not be
    // merged: employee 13 is expected without a check-in below.
    d.dropAfterLogRecords(1);
    // Its connections wait in the queue of a socket that nobody takes them from.
    QTcpServer e;
    QVERIFY(e.listen(QHostAddress::LocalHost));

    QStringList arguments{QStringLiteral("pull"),   QStringLiteral("--mode"),  QStringLiteral("today"),
                          QStringLiteral("--date"), day.toString(Qt::ISODate), QStringLiteral("--skpd"),
                          QStringLiteral("7")};
    // Gives the terminals their names in the order A to E, the order in which the result lines are
    // expected.
    for (const auto& [name, port] :
         {std::pair{"A", a.port()}, std::pair{"B", b.port()}, std::pair{"C", c.port()},
          std::pair{"D", d.port()}, std::pair{"E", e.serverPort()}})
        arguments << QStringLiteral("--terminal")
                  << QStringLiteral("%1=127.0.0.1:%2").arg(QLatin1String(name)).arg(port);
    // Reads the day as one text for each employee. concat_ws() leaves out null values, so IFNULL
    // puts a dash in their place; without it a row with just a check-out would look like one with
    // just a check-in. A failed query gives an empty list, which the comparison with three rows
    // does not accept.
    const auto rows = [&database] {
        const Result<RecordSet> r = database.select(QStringLiteral(
            "select concat_ws(' ', id_contact, IFNULL(masuk, '-'), IFNULL(keluar, '-'), hadir) as r "
            "from tbRwKehadiran order by id_contact"));
        QStringList out;
        for (int i = 0; r.ok() && i < r->RecordCount(); ++i)
            out << r->value(i, QStringLiteral("r")).toString();
        return out;
    };
    Command command(&database);
    const Run oneByOne =
        command.run(arguments + QStringList{QStringLiteral("--parallel-reads"), QStringLiteral("1")});
    // Kept now, because the tables are emptied before the second pull.
    const QStringList rowsOneByOne = rows();
    QVERIFY(database.exec(QStringLiteral("delete from tbRwKehadiran")).ok());
    // The gateway keeps the punches it has read in tables of its own. Left in place, they could
    // supply the second pull with punches it did not read itself.
    QVERIFY(database.emptyGatewayTables().ok());
    // Removes the status of the first pull too, so that both pulls start from the same state.
    QFile::remove(QDir(command.statePath()).filePath(QStringLiteral("status.json")));
    const Run sideBySide = command.run(arguments);

    QVERIFY2(sideBySide.exitCode == 2, qPrintable(sideBySide.out + sideBySide.err));
    const QStringList lines = sideBySide.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const char* line : {"Koneksi FingerPrint C : Gagal", "Koneksi FingerPrint E : Gagal"})
        QVERIFY2(lines.contains(QLatin1String(line)), qPrintable(sideBySide.out));
    // C refused the password and E did not answer, and both count as not connected. D was
    // connected and failed while its log was read, so its line names the read error.
    QCOMPARE(lines.mid(lines.size() - 5),
             (QStringList{"Terminal A: 1 data ditarik", "Terminal B: 2 data ditarik",
                          "Terminal C: tidak terhubung", "Terminal D: ERR_READ_FAIL",
                          "Terminal E: tidak terhubung"}));
    // Employee 13 punched on C and D alone. Neither log could be read completely, so the row stays
    // without times and hadir is 0.
    QCOMPARE(rows(), (QStringList{"11 07:45 16:10 1", "12 07:50 - 1", "13 - - 0"}));

    QCOMPARE(oneByOne.exitCode, sideBySide.exitCode);
    // The whole text is compared, so the order of the lines has to be the same however the reads
    // overlapped.
    QCOMPARE(oneByOne.out, sideBySide.out);
    QCOMPARE(rowsOneByOne, rows());
}

void TestHeadless::terminalsOfTheInstallationSettings()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 11, 7)).ok());
    const QDate day(2025, 1, 6);
    TestTerminal entrance;
    TestTerminal exit;
    QVERIFY(entrance.start());
    QVERIFY(exit.start());
    // The password stands in the group "exit" alone; no environment variable is set for it.
    exit.edit([](Emulator::TerminalState& s) { s.settings.commPassword = 2468; });
    addPunch(entrance, 11, day, 7, 40);
    addPunch(exit, 11, day, 16, 5);
    Command command(&database);
    // Added before "entrance", so that the expected order entrance, exit can come from sorting the
    // names and not from the order of adding.
    command.addInstallTerminal(InstallTerminal{QStringLiteral("exit"),
                                               QStringLiteral("127.0.0.1"),
                                               QString::number(exit.port()),
                                               {},
                                               QStringLiteral("OUT"),
                                               QStringLiteral("2468")});
    command.addInstallTerminal(InstallTerminal{QStringLiteral("entrance"),
                                               QStringLiteral("127.0.0.1"),
                                               QString::number(entrance.port()),
                                               {},
                                               QStringLiteral("IN"),
                                               {}});
    // Neither --terminal nor --lokasi is given: addresses, passwords and locations all have to
    // come from the groups.
    const QStringList pull{QStringLiteral("pull"),   QStringLiteral("--mode"),  QStringLiteral("today"),
                           QStringLiteral("--date"), day.toString(Qt::ISODate), QStringLiteral("--skpd"),
                           QStringLiteral("7")};

    // Without --terminal: the groups, in the order of their names.
    Run run = command.run(pull);
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.endsWith(QStringLiteral("Proses Transfer SELESAI (2 data ditarik)\n"
                                             "Terminal entrance: 1 data ditarik\n"
                                             "Terminal exit: 1 data ditarik\n")),
             qPrintable(run.out));
    // The check-in has the location of the entrance group and the check-out that of the exit
    // group, so each punch kept the location of its own terminal.
    const Result<RecordSet> rows = database.select(QStringLiteral(
        "select masuk, keluar, lokasi, lokasi_keluar from tbRwKehadiran where id_contact='11'"));
    QVERIFY(rows.ok());
    QCOMPARE(rows->value(0, QStringLiteral("masuk")).toString(), QStringLiteral("07:40"));
    QCOMPARE(rows->value(0, QStringLiteral("keluar")).toString(), QStringLiteral("16:05"));
    QCOMPARE(rows->value(0, QStringLiteral("lokasi")).toString(), QStringLiteral("IN"));
    QCOMPARE(rows->value(0, QStringLiteral("lokasi_keluar")).toString(), QStringLiteral("OUT"));

    // One --terminal replaces the groups and prints as a gateway of one
    // terminal does; its group's password still applies by its name.
    addPunch(exit, 11, day, 17, 0);
    // The option gives a name and an address but no password. The terminal still asks for 2468, so
    // a connection shows that the password was found in the group of the same name.
    run = command.run(pull + QStringList{QStringLiteral("--terminal"),
                                         QStringLiteral("exit=127.0.0.1:%1").arg(exit.port())});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.split(QLatin1Char('\n')).contains(QStringLiteral("Koneksi FingerPrint : Sukses")),
             qPrintable(run.out));
    // Both records are from the exit terminal, at 16:05 and 17:00. The entrance terminal was not
    // read; its punch would have made three.
    QVERIFY2(run.out.endsWith(QStringLiteral("Proses Transfer SELESAI (2 data ditarik)\n")),
             qPrintable(run.out));
    QVERIFY(!run.out.contains(QLatin1String("Terminal ")));
}

// Takes one status file through the states a monitoring script can meet: no pull yet, fresh, too
// old, failed, and completed with records left behind. The order matters, as each step builds on
// the file the one before it left.
void TestHeadless::statusTellsHowTheLastPullEnded()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 11, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    const QDate today = QDate::currentDate();
    addPunch(terminal, 11, today, 7, 45);
    const Command command(&database);
    const QString file = command.statePath() + QStringLiteral("/status.json");
    const auto status = [&](QStringList extra = {}) {
        return command.run(QStringList{"status"} + extra);
    };

    // Nothing pulled yet.
    Run run = status();
    // No status file exists yet. That is reported as a state of its own with exit code 1 and not
    // as an error in the command's use.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.startsWith(QLatin1String("state: unknown")), qPrintable(run.out));

    // A pull that reached its summary: fresh.
    QCOMPARE(
        command.run(pullArguments(QStringLiteral("today"), terminal, today.toString(Qt::ISODate))).exitCode,
        0);
    run = status();
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QLatin1String("records pulled: 1\n")), qPrintable(run.out));
    run = status({QStringLiteral("--json")});
    QCOMPARE(run.exitCode, 0);
    // The JSON form carries the stored fields, such as outcome and mode, together with the state
    // that status works out from them.
    const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(json.value(QStringLiteral("outcome")).toString(), QStringLiteral("completed"));
    QCOMPARE(json.value(QStringLiteral("mode")).toString(), QStringLiteral("today"));
    QCOMPARE(json.value(QStringLiteral("pulled")).toInt(), 1);
    QCOMPARE(json.value(QStringLiteral("state")).toString(), QStringLiteral("ok"));

    // The same status two hours on: stale, unless the limit is longer.
    Result<PullStatus> saved = PullStatus::load(file);
    QVERIFY(saved.ok());
    // Sets the last success back by 7200 seconds in a copy and saves it over the file, which
    // stands in for two hours of waiting.
    PullStatus older = *saved;
    older.lastSuccess = older.lastSuccess.addSecs(-2 * 3600);
    QVERIFY(older.save(file).ok());
    QCOMPARE(status().exitCode, 1);
    // --max-age counts minutes: 120 minutes are within 180, while the default limit used in the
    // line above is shorter than two hours.
    QCOMPARE(status({QStringLiteral("--max-age"), QStringLiteral("180")}).exitCode, 0);
    QCOMPARE(status({QStringLiteral("--max-age"), QStringLiteral("0")}).exitCode, 1); // usage error

    // A failed pull keeps the last success and counts the failures.
    terminal.stop();
    // Two pulls, to see the count of failures rise and not just be set to 1.
    for (int n = 0; n < 2; ++n)
        QCOMPARE(command.run(pullArguments(QStringLiteral("today"), terminal, today.toString(Qt::ISODate)))
                     .exitCode,
                 2);
    saved = PullStatus::load(file);
    QVERIFY(saved.ok());
    QCOMPARE(saved->outcome, QStringLiteral("not-connected"));
    QCOMPARE(saved->consecutiveFailures, 2);
    // Compared with the value that was set back by two hours, so the failed pulls left the time in
    // the file as they found it.
    QCOMPARE(saved->lastSuccess, older.lastSuccess);

    // A punch dated after the pull's day waits: left behind, whatever its age.
    QVERIFY(terminal.start());
    addPunch(terminal, 11, today.addDays(3), 7, 45);
    // The future punch does not make the pull fail: it ends with 0 and leaves the report to
    // status. The completed pull also ends the series of failures.
    QCOMPARE(
        command.run(pullArguments(QStringLiteral("today"), terminal, today.toString(Qt::ISODate))).exitCode,
        0);
    run = status({QStringLiteral("--max-age"), QStringLiteral("180")});
    // Code 2 stands for records left behind, as distinct from the 1 for a pull that is too old or
    // failed.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.out.contains(QLatin1String("future-dated records skipped: 1")), qPrintable(run.out));
}

// Employee 11 is in work unit 7 and employee 12 in unit 8, and they punch on different days. That
// makes visible which list of units a pull used: the one of the file or the one of the option.
void TestHeadless::gatewayValuesOfTheInstallationSettings()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 11, 7)).ok());
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P2"), 12, 8)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    const QDate day(2025, 1, 6);
    addPunch(terminal, 11, day, 7, 45);
    addPunch(terminal, 12, day.addDays(1), 7, 50);
    Command command(&database);
    command.editInstall([](InstallSettings& install) {
        install.workUnits = QStringLiteral("7,8");
        install.location = QStringLiteral("GATE-9");
    });
    // Leaves out --skpd and --lokasi, which pullArguments() would add; with them the values of the
    // file would not be used.
    const auto pull = [&](const QDate& date, const QStringList& extra) {
        return command.run(QStringList{QStringLiteral("pull"), QStringLiteral("--mode"),
                                       QStringLiteral("today"), QStringLiteral("--date"),
                                       date.toString(Qt::ISODate), QStringLiteral("--terminal"),
                                       QStringLiteral("127.0.0.1:%1").arg(terminal.port())} +
                           extra);
    };
    // The location stored for one person on one day. It is an empty text when there is no such
    // row, so a comparison with a real location also proves that the row exists.
    const auto location = [&](const QString& id, const QDate& date) {
        return database
            .scalar(QStringLiteral("select lokasi from tbRwKehadiran where id_contact='%1' and tgl='%2'")
                        .arg(id, date.toString(Qt::ISODate)))
            .toString();
    };

    // No stored settings and no options: the [gateway] values.
    Run run = pull(day, {});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QCOMPARE(location(QStringLiteral("11"), day), QStringLiteral("GATE-9"));
    // The options replace them.
    run = pull(day.addDays(1), {QStringLiteral("--lokasi"), QStringLiteral("GATE-1"),
                                QStringLiteral("--skpd"), QStringLiteral("8")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QCOMPARE(location(QStringLiteral("12"), day.addDays(1)), QStringLiteral("GATE-1"));
    // The option --skpd 8 replaced the list "7,8" and was not added to it: employee 11 of unit 7
    // has no row on the second day.
    QCOMPARE(
        database
            .scalar(QStringLiteral("select count(*) from tbRwKehadiran where id_contact='11' and tgl='%1'")
                        .arg(day.addDays(1).toString(Qt::ISODate)))
            .toInt(),
        0);

    // A work-unit list from the file is checked as the option's is.
    command.editInstall([](InstallSettings& install) { install.workUnits = QStringLiteral("7) or (1=1"); });
    // The same text that usageErrors() passes as an option. Coming from the file, it has to be
    // refused with the same message and code before a statement is made of it.
    run = pull(day, {});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("Daftar SKPD tidak valid")), qPrintable(run.err));
}

void TestHeadless::scheduledTimesAreChecked_data()
{
    QTest::addColumn<QString>("installed"); ///< [gateway] pull_time1; empty: absent
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("why");
    // Two digits are needed for the minute, so "7:3" is not read as 07:03.
    QTest::newRow("option") << "" << QStringList{"--jam1", "7:3"} << 1 << "--jam1 must be a time HH:MM";
    QTest::newRow("second option") << "" << QStringList{"--jam2", "16.30"} << 1
                                   << "--jam2 must be a time HH:MM";
    QTest::newRow("file") << "7.30" << QStringList{} << 1 << "[gateway] pull_time1 must be a time HH:MM";
    // The option takes the file's place: the command goes on to the database.
    QTest::newRow("option over the file") << "7.30" << QStringList{"--jam1", "07:30"} << 3 << "";
    // An empty time means none and blanks around a time are allowed. Code 3 shows that the command
    // accepted both and went on to the database.
    QTest::newRow("none") << "" << QStringList{"--jam1", "", "--jam2", " 16:30 "} << 3 << "";
    // The row brings its own command, as --jam1 belongs to serve and has to be refused for pull.
    QTest::newRow("only for serve") << "" << QStringList{"pull", "--mode", "today", "--jam1", "07:30"} << 1
                                    << "jam1";
}

// Uses the unreachable database as a marker: a time that is refused ends with 1 before the
// connection, a time that is accepted lets the command go on and end with 3. No row leaves a
// service running.
void TestHeadless::scheduledTimesAreChecked()
{
    QFETCH(QString, installed);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, why);
    Command command(nullptr);
    if (!installed.isEmpty())
        command.editInstall([&](InstallSettings& install) { install.pullTime1 = installed; });
    // value(0) gives an empty text for an empty list, where first() must not be called. A row that
    // does not name a command is meant for serve.
    if (options.value(0) != QLatin1String("pull"))
        options.prepend(QStringLiteral("serve"));
    const Run run = command.run(
        options + QStringList{QStringLiteral("--skpd"), QStringLiteral("1"), QStringLiteral("--db-host"),
                              QStringLiteral("127.0.0.1"), QStringLiteral("--db-port"), QStringLiteral("1")});
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    // For the rows that end with 3, "why" is empty and this is true for any output; their exit
    // code is the actual check.
    QVERIFY2(run.err.contains(why), qPrintable(run.err));
    if (!installed.isEmpty())
        QVERIFY(!run.err.contains(installed)); // the key is named, never the value
}

void TestHeadless::serveAtTheInstallationsScheduledTime()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 11, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    addPunch(terminal, 11, QDate::currentDate(), 7, 45);
    // A service: no stored settings, everything from the installation. The
    // first tick comes a minute after the start, in one of the next two
    // minutes; the 15-minute pull is far off.
    Command command(&database);
    // Taken once, so that both times are counted from the same moment even if the minute changes
    // between the two lines.
    const QDateTime now = QDateTime::currentDateTime();
    command.editInstall([&](InstallSettings& install) {
        install.workUnits = QStringLiteral("7");
        // The two times cover the next two minutes. For a start at 10:00:50 they are 10:01 and
        // 10:02: a first tick at 10:01:50 meets the one, and a start delayed by some seconds meets
        // the other.
        install.pullTime1 = now.addSecs(60).toString(QStringLiteral("HH:mm"));
        install.pullTime2 = now.addSecs(120).toString(QStringLiteral("HH:mm"));
        install.terminals.push_back(InstallTerminal{QStringLiteral("gate"),
                                                    QStringLiteral("127.0.0.1"),
                                                    QString::number(terminal.port()),
                                                    {},
                                                    {},
                                                    {}});
    });
    QProcess process;
    process.setProcessEnvironment(command.environment());
    // No options at all: terminal, work unit and times have to come from the installation file.
    process.start(QStringLiteral(RAVELIN_EXECUTABLE), {QStringLiteral("serve")});
    QVERIFY(process.waitForStarted(10000));
    QByteArray out;
    // Two and a half minutes allow for the second of the two scheduled times and for the pull
    // itself.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("Proses Transfer SELESAI"),
                             150000);
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(out.contains("Koneksi FingerPrint : Sukses"), out.constData());
}

// The way to empty a terminal, step by step: compare before the pull, pull, compare again, have
// the purge refused, accept the open punch, purge, and still use the kept punches afterwards. Each
// run relies on what the earlier ones left in the database and on the terminal.
void TestHeadless::reconcileThenPurge()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 11, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    const QDate day(2025, 1, 6);
    addPunch(terminal, 11, day, 7, 45);
    addPunch(terminal, 11, day, 16, 5);
    // This punch is what the test turns on: it can be kept but not merged, so it refuses the
    // purge, and it is merged after the number has been given to an employee.
    addPunch(terminal, 12, day, 7, 50); // nobody's number
    const Command command(&database);
    // The same terminal and work units for reconcile and purge as for the pull, so that they look
    // at the same employees.
    const QStringList where = terminalOptions(terminal);
    const QStringList range =
        QStringList{QStringLiteral("reconcile"), QStringLiteral("--from"), QStringLiteral("2025-01-01"),
                    QStringLiteral("--to"), QStringLiteral("2025-01-31")} +
        where;

    // Nothing pulled yet: the gateway keeps none of the terminal's punches
    // (the employee's day and nobody's punch).
    Run run = command.run(range);
    // Exit code 1 says that something is open, not that the command failed; a terminal that cannot
    // be reached gives 2, as at the end of this test.
    QVERIFY2(run.exitCode == 1, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QLatin1String("Punches on the terminal the gateway never kept: 2\n")),
             qPrintable(run.out));
    QVERIFY2(run.out.contains(QLatin1String("Days with punches but no check-in: 0\n")), qPrintable(run.out));

    QCOMPARE(command.run(pullArguments(QStringLiteral("all"), terminal, day.toString(Qt::ISODate))).exitCode,
             0);

    // Merged: nobody's punch is left, for a script as for a spreadsheet.
    run = command.run(range + QStringList{QStringLiteral("--json")});
    QVERIFY2(run.exitCode == 1, qPrintable(run.out + run.err));
    const QJsonObject lists =
        QJsonDocument::fromJson(run.out.toUtf8()).object().value(QStringLiteral("lists")).toObject();
    // The pull merged the day of employee 11, so the list of unmerged days is empty and the punch
    // of number 12 is the only open one.
    QCOMPARE(lists.value(QStringLiteral("unknown")).toArray().size(), 1);
    QCOMPARE(lists.value(QStringLiteral("unmerged")).toArray().size(), 0);
    run = command.run(range + QStringList{QStringLiteral("--csv")});
    // One complete CSV line: the kind, number 12, no name, the day, one punch, and 07:50:00 as
    // both its first and its last time. Lines end with a carriage return and a line feed.
    QVERIFY2(run.out.contains(QLatin1String("unknown,12,,2025-01-06,1,07:50:00,07:50:00,,,\r\n")),
             qPrintable(run.out));

    // Nobody's punch refuses the purge until it is accepted.
    const qsizetype logSize = terminal.state().glog.size();
    run = command.run(QStringList{QStringLiteral("purge")} + where);
    QVERIFY2(run.exitCode == 5, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QLatin1String("purge: not emptied: 1 punches have no single employee")),
             qPrintable(run.out));
    // A refused purge must leave the log as it was; the log is looked at directly and not through
    // the command's output.
    QCOMPARE(terminal.state().glog.size(), logSize);
    run = command.run(QStringList{QStringLiteral("purge"), QStringLiteral("--accept-unknown")} + where);
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // Three records: two of employee 11 and the accepted one of number 12.
    QVERIFY2(run.out.contains(QLatin1String("purge: emptied: 3 records, unchanged since the read")),
             qPrintable(run.out));
    QCOMPARE(terminal.state().glog.size(), 0);

    // The emptied month still reconciles against the punches kept.
    run = command.run(range);
    QVERIFY2(run.out.contains(QLatin1String("Days with punches but no check-in: 0\n")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QLatin1String("Punches on the terminal the gateway never kept: 0\n")),
             qPrintable(run.out));
    // The terminal is empty by now, so this punch is found in the gateway's own tables. Accepting
    // it for the purge did not settle it.
    QVERIFY2(run.out.contains(QLatin1String("Punches of enrollment numbers no active employee holds: 1\n")),
             qPrintable(run.out));
    // HR gives the number to an employee: the next pull merges its punch
    // from the kept ones, though the terminal holds it no more.
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P2"), 12, 7)).ok());
    // The terminal's log is empty, so the 07:50 expected below can come from nowhere but the kept
    // punches.
    run = command.run(pullArguments(QStringLiteral("today"), terminal, day.toString(Qt::ISODate)));
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QCOMPARE(database
                 .scalar(QStringLiteral("select masuk from tbRwKehadiran where id_contact='12' and tgl='%1'")
                             .arg(day.toString(Qt::ISODate)))
                 .toString(),
             QStringLiteral("07:50"));

    // A terminal that cannot be reached: the pull's code.
    terminal.stop();
    // Reconcile and purge both need the terminal and therefore share the pull's code for one that
    // cannot be reached.
    QCOMPARE(command.run(range).exitCode, 2);
    QCOMPARE(command.run(QStringList{QStringLiteral("purge")} + where).exitCode, 2);
}

void TestHeadless::terminalClockOffAndSet()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) { s.settings.clockOffsetSecs = 600; });
    Command command(&database);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // Without --skpd: setting a clock involves no employees.
    const QStringList terminalOption = terminalOptions(terminal, QString());
    // Looks for the pattern anywhere in the text, so the patterns below may describe a part of the
    // output.
    const auto matches = [](const QString& pattern, const QString& text) {
        return QRegularExpression(pattern).match(text).hasMatch();
    };

    // Ten minutes ahead: the pull says so, and so does the status.
    Run run = command.run(pullArguments(QStringLiteral("today"), terminal, today));
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(
        run.out.contains(QLatin1String("Jam mesin lebih cepat 10 menit dari jam komputer (batas 2 menit)")),
        qPrintable(run.out));
    run = command.run({QStringLiteral("status")});
    // Code 3 of status means that a terminal's clock is off. The pull itself ended with 0, since a
    // wrong clock does not keep it from merging.
    QVERIFY2(run.exitCode == 3, qPrintable(run.out + run.err));
    QVERIFY2(run.out.startsWith(QLatin1String("state: terminal clock off")), qPrintable(run.out));
    // 600 seconds were set. One second either way is accepted because the two clocks are read at
    // slightly different moments and in whole seconds.
    QVERIFY2(
        matches(QStringLiteral("terminal clock 127.0.0.1:\\d+: \\+(599|600|601) s \\(limit 120 s\\), off"),
                run.out),
        qPrintable(run.out));

    // A limit of a quarter of an hour lets it be; one that is no whole
    // number of minutes is refused.
    command.editInstall([](InstallSettings& s) { s.clockDriftLimit = QStringLiteral("15"); });
    run = command.run(pullArguments(QStringLiteral("today"), terminal, today));
    // Ten minutes are within the limit of fifteen, so the pull says nothing about the clock, and
    // status goes back to 0 with the new pull.
    QVERIFY2(run.exitCode == 0 && !run.out.contains(QLatin1String("Jam mesin")), qPrintable(run.out));
    QCOMPARE(command.run({QStringLiteral("status")}).exitCode, 0);
    command.editInstall([](InstallSettings& s) { s.clockDriftLimit = QStringLiteral("2.5"); });
    run = command.run(pullArguments(QStringLiteral("today"), terminal, today));
    // "2.5" is refused as a usage error and not cut to 2. The message names the key of the file.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("clock_drift_limit")), qPrintable(run.err));
    command.editInstall([](InstallSettings& s) { s.clockDriftLimit.reset(); });

    // Setting the clock is its own command, and says what it changed.
    run = command.run(QStringList{QStringLiteral("set-clock")} + terminalOption);
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(matches(QStringLiteral(
                         "Terminal: clock off by \\+(599|600|601) s before setting, (-1|0|\\+1) s after"),
                     run.out),
             qPrintable(run.out));
    // The limit is back at its default of two minutes, so the silence now comes from the clock
    // that was set and not from a wider limit.
    run = command.run(pullArguments(QStringLiteral("today"), terminal, today));
    QVERIFY2(run.exitCode == 0 && !run.out.contains(QLatin1String("Jam mesin")), qPrintable(run.out));
    QCOMPARE(command.run({QStringLiteral("status")}).exitCode, 0);

    terminal.stop();
    QCOMPARE(command.run(QStringList{QStringLiteral("set-clock")} + terminalOption).exitCode, 2);
}

// Pulls a day, changes its row by hand and asks for an explanation as text and as JSON. The
// explanation has to tell what the punches give from what the row holds, and must leave tables and
// terminal untouched.
void TestHeadless::explainADayRow()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 11, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    const QDate day(2025, 1, 6);
    addPunch(terminal, 11, day, 7, 40);
    addPunch(terminal, 11, day, 16, 10);
    const Command command(&database);
    QCOMPARE(command.run(pullArguments(QStringLiteral("all"), terminal, day.toString(Qt::ISODate))).exitCode,
             0);
    // HR puts the check-in forward by hand.
    QVERIFY(database
                .exec(QStringLiteral("update tbRwKehadiran set masuk = '07:25', terlambat = 0 where "
                                     "id_contact = '11'"))
                .ok());
    // Puts the contents of three tables into one text that can be compared before and after: the
    // times of the day's rows, the state of each kept punch and the number of rows in ravelin_day.
    const auto tables = [&database] {
        return database
            .scalar(QStringLiteral("select concat_ws('|', (select group_concat(concat_ws(',', masuk, "
                                   "keluar, terlambat)) from tbRwKehadiran), (select "
                                   "group_concat(concat_ws(',', state, row_id, role, hold)) from "
                                   "ravelin_punch), (select count(*) from ravelin_day))"))
            .toString();
    };
    // Taken after the change by hand, so that the change itself does not count as a difference
    // later.
    const QString before = tables();
    // The pull above left its requests in the terminal's record. Once they are cleared, anything
    // found there at the end must come from explain.
    terminal.clearRequests();

    // The pull's options, as a script has them; the terminal is not asked.
    const QStringList explain =
        QStringList{QStringLiteral("explain"), QStringLiteral("--employee"), QStringLiteral("11"),
                    QStringLiteral("--date"), day.toString(Qt::ISODate)} +
        terminalOptions(terminal);
    Run run = command.run(explain);
    // A difference between row and punches is a finding, not a failure: the command ends with 0.
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.startsWith(QLatin1String("Enrollment number 11: P1\nDay 2025-01-06, a Monday; schedule "
                                              "07:30 to 16:00\nRow ")),
             qPrintable(run.out));
    QVERIFY2(run.out.contains(QLatin1String("    first punch of the day: check-in\n")), qPrintable(run.out));
    // The history of the row: the gateway itself set the check-in from nothing to 07:40, before
    // the change by hand.
    QVERIFY2(run.out.contains(QStringLiteral("; masuk: (none) → 07:40; ")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QLatin1String("edited by hand after the gateway wrote it")),
             qPrintable(run.out));
    // Sets 07:40 from the punches against the 07:25 entered by hand, in one line.
    QVERIFY2(run.out.contains(QLatin1String("\n  masuk: the punches give 07:40, the row holds 07:25\n")),
             qPrintable(run.out));

    run = command.run(explain + QStringList{QStringLiteral("--json")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(json.value(QStringLiteral("enroll_no")).toString(), QStringLiteral("11"));
    const QJsonArray punches = json.value(QStringLiteral("punches")).toArray();
    // Both punches are listed in time order, each with the rule that was applied to it, under
    // names a script can compare.
    QCOMPARE(punches.size(), 2);
    QCOMPARE(punches.at(0).toObject().value(QStringLiteral("rule")).toString(), QStringLiteral("check_in"));
    QCOMPARE(punches.at(1).toObject().value(QStringLiteral("rule")).toString(), QStringLiteral("check_out"));
    QCOMPARE(json.value(QStringLiteral("row")).toObject().value(QStringLiteral("verdict")).toString(),
             QStringLiteral("edited_by_hand"));

    // A day without punches or row, and a number nobody holds: explained all the same.
    run = command.run({QStringLiteral("explain"), QStringLiteral("--employee"), QStringLiteral("12"),
                       QStringLiteral("--date"), QStringLiteral("2025-01-07"), QStringLiteral("--skpd"),
                       QStringLiteral("7")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.startsWith(
                 QLatin1String("Enrollment number 12: no active employee of the work units holds it\n")),
             qPrintable(run.out));

    // Read only: nothing written, the terminal not asked.
    QCOMPARE(tables(), before);
    QVERIFY(terminal.requests().isEmpty());

    // Contrary to pull, which reports a failed connection on standard output, explain reports it
    // on standard error. Standard output stays empty, so a reader of its JSON gets nothing half
    // finished.
    run = command.run(explain + QStringList{QStringLiteral("--db-port"), QStringLiteral("1")});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QLatin1String("ravelin explain: database unreachable: ")), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

void TestHeadless::clocksOfSeveralTerminalsSet()
{
    // Set side by side (a slow one among them), said in the terminals' order.
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    std::array<TestTerminal, 3> terminals;
    for (TestTerminal& t : terminals)
        QVERIFY(t.start());
    // One clock is ahead and one behind, so the sign in the output is checked as well as the
    // amount.
    terminals[0].edit([](Emulator::TerminalState& s) { s.settings.clockOffsetSecs = 600; });
    terminals[2].edit([](Emulator::TerminalState& s) { s.settings.clockOffsetSecs = -300; });
    terminals[2].setAnswerDelay(100);
    // B stands between the two others, so its failure must neither stop the setting of C nor move
    // the lines.
    terminals[1].stop();
    QStringList arguments{QStringLiteral("set-clock")};
    // Names the terminals A, B and C by their place in the array.
    for (std::size_t t = 0; t < terminals.size(); ++t)
        arguments
            << QStringLiteral("--terminal")
            << QStringLiteral("%1=127.0.0.1:%2").arg(QChar(char16_t(u'A' + t))).arg(terminals[t].port());
    const Run run = Command(&database).run(arguments);
    // One terminal that could not be reached is enough for code 2, although the clocks of the two
    // others were set.
    QVERIFY2(run.exitCode == 2, qPrintable(run.out + run.err));
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three lines for the connections and then three for the results, both in the order of the
    // options; the slow C has no influence on it.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.mid(0, 3), (QStringList{"Koneksi FingerPrint A : Sukses", "Koneksi FingerPrint B : Gagal",
                                           "Koneksi FingerPrint C : Sukses"}));
    // Both ends are anchored, so the line holds nothing else. After setting, a difference of up to
    // one second is accepted.
    QVERIFY2(QRegularExpression(QStringLiteral("^Terminal A: clock off by \\+(599|600|601) s before setting, "
                                               "(-1|0|\\+1) s after$"))
                 .match(lines[3])
                 .hasMatch(),
             qPrintable(run.out));
    QCOMPARE(lines[4], QStringLiteral("Terminal B: not connected"));
    QVERIFY2(QRegularExpression(QStringLiteral("^Terminal C: clock off by -(299|300|301) s before setting, "
                                               "(-1|0|\\+1) s after$"))
                 .match(lines[5])
                 .hasMatch(),
             qPrintable(run.out));
}

// Makes a main() with a QCoreApplication, so the tests run on a machine without a display. The
// include that follows is needed because the class with Q_OBJECT is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
