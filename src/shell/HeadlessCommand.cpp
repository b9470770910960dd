/*
 * Runs one attendance pull, or a pull scheduler that goes on until a signal, from the command
 * line. run layers the settings: stored and installation values first, then the password from the
 * environment, then the options; the work-unit list is checked before the database is opened. The
 * stream classes stand in for the window, and StreamHost carries the connection and timer flags
 * that the transfer, the scheduler and the timer handler share. The database is opened before the
 * terminal, and a failed open ends either command.
 */
#include "HeadlessCommand.h"

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "ConnectionStatus.h"
#include "Fungsi.h"
#include "InstallSettings.h"
#include "PasswordProtector.h"
#include "PullRules.h"
#include "PullScheduler.h"
#include "SqlText.h"
#include "StoredSettings.h"
#include "TermCtl.h"
#include "TransferHost.h"
#include "UiServices.h"
#include "mdlPublic.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

/// The wall clock, or the wall clock's time of day on a chosen date (a pull
/// that repairs a past day).
class CommandClock final : public Clock
{
public:
    // A default-constructed date is invalid and selects the plain wall clock.
    explicit CommandClock(QDate date) : m_date(date) {}
    QDateTime now() const override
    {
        const QDateTime wall = QDateTime::currentDateTime();
        // With the date 2024-03-05 and a wall time of 14:20 this gives 2024-03-05 14:20, so time
        // still advances during a repair pull.
        return m_date.isValid() ? QDateTime(m_date, wall.time()) : wall;
    }

private:
    QDate m_date;
};

// Writes UTF-8 whatever the locale and adds one line end of its own, so text that already ends in
// a line feed is followed by a blank line.
void writeLine(std::FILE* stream, const QString& text)
{
    // Status texts hold CR LF between their lines; print them as plain lines.
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    // Output to a pipe or file is block-buffered; without the flush a log of the service would lag
    // behind.
    std::fflush(stream);
}

/// Report boxes become lines on standard error; questions are answered Cancel.
class StreamUi final : public UiServices
{
public:
    explicit StreamUi(std::FILE* err) : m_err(err) {}
    void messageBox(const QString& text, const QString&) override { writeLine(m_err, text); }
    Answer askYesNoCancel(const QString& text, const QString&) override
    {
        writeLine(m_err, text);
        return Answer::Cancel;
    }
    void setBusy(bool) override {}
    void processEvents() override { QCoreApplication::processEvents(); }

private:
    std::FILE* m_err;
};

/// The operator's values as the window would hold them, after the command
/// line's overrides.
struct Gateway
{
    QString terminalHost;
    qint32 terminalPort = 0;
    qint32 terminalPassword = 0;
    qint32 machine = 1;
    QString workUnits;
    QString location;
    DbSettings db;
};

/// Prints every status text; serves the pull scheduler without a window.
class StreamHost final : public TransferHost, public PullSchedulerHost
{
public:
    // Gateway and database are held by reference and must outlive the host; run declares them
    // before it.
    StreamHost(const Gateway& gateway, Fungsi& db, std::FILE* out) : m_gateway(gateway), m_db(db), m_out(out)
    {}

    QString workUnits() const override { return m_gateway.workUnits; }
    QString location() const override { return m_gateway.location; }
    bool connected() const override { return terminalConnected; }
    qint32 machineNumber() const override { return m_gateway.machine; }
    void setMessage(const QString& text) override
    {
        // An empty text would print as a blank line, so it is dropped.
        if (!text.isEmpty())
            writeLine(m_out, text);
    }
    void setBusy(bool) override {}
    // This sets just a flag. The Qt timer in run keeps firing, and its handler tests the flag
    // before it does anything.
    void setTimerEnabled(bool enabled) override { timerEnabled = enabled; }
    // In serve mode a call from within a pull lets the signal notifier run, so a stop request can
    // arrive before the pull ends.
    void processEvents() override { QCoreApplication::processEvents(); }

    QString scheduleTime1() const override { return time1; }
    QString scheduleTime2() const override { return time2; }
    void ConnectDatabase() override
    {
        // The result is printed and not returned; run asks db.isOpen() afterwards.
        const bool opened = m_db.DbOpen(Fungsi::BuildConnectionString(m_gateway.db));
        writeLine(m_out, ConnectionStatus::databaseText(opened));
    }

    bool terminalConnected = false;
    bool timerEnabled = true;
    QString time1;
    QString time2;

private:
    const Gateway& m_gateway;
    Fungsi& m_db;
    std::FILE* m_out;
};

// The signal handler receives no context, so the pipe has to be global. Index 0 is the read end
// and index 1 the write end, both -1 until serve creates the pipe.
int signalPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions. write is one of them, so the handler
// sends a byte and leaves the Qt work to the notifier in the event loop. A failed write on a full
// pipe loses nothing, since the bytes already waiting wake the notifier.
extern "C" void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

HeadlessCommand::HeadlessCommand(QString executablePath, std::FILE* out, std::FILE* err)
    : m_executablePath(std::move(executablePath)), m_out(out), m_err(err)
{}

// The first argument alone decides, so "--mode all pull" does not count as headless. The test for
// an empty list has to precede first().
bool HeadlessCommand::wantsHeadless(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return false;
    const QString& first = arguments.first();
    return first == QLatin1String("pull") || first == QLatin1String("serve") ||
           first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help");
}

// Options and exit codes are written out by hand, so a change to either in run has to be repeated
// here.
QString HeadlessCommand::helpText()
{
    return QStringLiteral(
        "Usage:\n"
        "  ravelin                      open the gateway window\n"
        "  ravelin pull --mode all|month|today [--date YYYY-MM-DD] [options]\n"
        "                               one pull without a window\n"
        "  ravelin serve [options]      the pull scheduler without a window (every 15 minutes and at\n"
        "                               the stored scheduled times); ends on SIGINT or SIGTERM\n"
        "  ravelin --help               this text\n"
        "\n"
        "Options (override the stored and installation settings):\n"
        "  --terminal HOST:PORT  --terminal-password N  --machine N\n"
        "  --skpd LIST  --lokasi TEXT\n"
        "  --db-host H  --db-port P  --db-user U  --db-name D\n"
        "The database password comes from RAVELIN_DB_PASSWORD or the installation settings.\n"
        "\n"
        "Exit codes: 0 the pull reached its summary, 1 usage error (also an invalid work-unit list),\n"
        "2 terminal unreachable or refused, 3 database could not be opened,\n"
        "4 the pull ended on its failure path or a record failed to merge.\n");
}

// Expects the arguments without the program name, the command word first. Usage errors return
// before the database or the terminal is touched.
int HeadlessCommand::run(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help") ||
        arguments.first() == QLatin1String("-h") || arguments.first() == QLatin1String("help")) {
        writeLine(m_out, helpText());
        // Help that was asked for counts as success; a call without arguments prints the same text
        // but returns the usage code.
        return arguments.isEmpty() ? ExitUsage : ExitPulled;
    }
    const QString command = arguments.first();
    // Whatever is neither help nor pull follows the serve path; wantsHeadless is what limits the
    // first word.
    const bool isPull = command == QLatin1String("pull");

    QCommandLineParser parser;
    // With this mode "-machine 3" reads as "--machine 3" and not as a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption mode(QStringLiteral("mode"), {}, QStringLiteral("mode"));
    const QCommandLineOption date(QStringLiteral("date"), {}, QStringLiteral("date"));
    const QCommandLineOption terminal(QStringLiteral("terminal"), {}, QStringLiteral("host:port"));
    const QCommandLineOption terminalPassword(QStringLiteral("terminal-password"), {}, QStringLiteral("n"));
    const QCommandLineOption machine(QStringLiteral("machine"), {}, QStringLiteral("n"));
    const QCommandLineOption skpd(QStringLiteral("skpd"), {}, QStringLiteral("list"));
    const QCommandLineOption lokasi(QStringLiteral("lokasi"), {}, QStringLiteral("text"));
    const QCommandLineOption dbHost(QStringLiteral("db-host"), {}, QStringLiteral("host"));
    const QCommandLineOption dbPort(QStringLiteral("db-port"), {}, QStringLiteral("port"));
    const QCommandLineOption dbUser(QStringLiteral("db-user"), {}, QStringLiteral("user"));
    const QCommandLineOption dbName(QStringLiteral("db-name"), {}, QStringLiteral("name"));
    parser.addOptions({terminal, terminalPassword, machine, skpd, lokasi, dbHost, dbPort, dbUser, dbName});
    // Registered for pull alone, so "serve --date ..." ends as an unknown option.
    if (isPull)
        parser.addOptions({mode, date});

    // Hands back the exit code, so a check can report and leave in one statement.
    auto usage = [this](const QString& why) {
        writeLine(m_err, QStringLiteral("ravelin: ") + why);
        writeLine(m_err, helpText());
        return ExitUsage;
    };
    // The parser expects a program name in front, so the path takes the place of the command word.
    // parse() returns false on an error, where process() would end the program itself.
    if (!parser.parse(QStringList{m_executablePath} + arguments.mid(1)))
        return usage(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument ") + parser.positionalArguments().first());

    PullMode pullMode = PullMode::Today;
    QDate day;
    if (isPull) {
        // Without --mode the value is empty and falls through to the usage error, so a pull has to
        // name its mode.
        const QString modeText = parser.value(mode);
        if (modeText == QLatin1String("all"))
            pullMode = PullMode::All;
        else if (modeText == QLatin1String("month"))
            pullMode = PullMode::ThisMonth;
        else if (modeText == QLatin1String("today"))
            pullMode = PullMode::Today;
        else
            return usage(QStringLiteral("--mode must be all, month or today"));
        // Without --date the day stays invalid, which CommandClock takes as the current date.
        if (parser.isSet(date)) {
            day = QDate::fromString(parser.value(date), QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid())
                return usage(QStringLiteral("--date must be a date YYYY-MM-DD"));
        }
    }

    // The same stored and installation settings the window reads.
    const auto store = StoredSettings::openUserStore();
    PasswordProtector protector(PasswordProtector::defaultKeyFilePath());
    StoredSettings stored(*store, StoredSettings::sectionFor(m_executablePath), protector);
    const OperatorSettings op = stored.load();
    const InstallSettings install = InstallSettings::load();

    // The lowest layer of values; what follows overwrites single fields.
    Gateway gw;
    gw.terminalHost = op.ip;
    gw.terminalPort = mdlPublic::WholeNumber(op.port);
    gw.terminalPassword = mdlPublic::WholeNumber(op.pwd);
    gw.machine = op.machineNumber();
    gw.workUnits = op.skpd;
    gw.location = op.lokasi;
    gw.db = DbSettings{install.dbHost, install.dbName, install.dbUser, install.dbPassword, install.dbPort};
    const QByteArray envPassword = qgetenv("RAVELIN_DB_PASSWORD");
    // isNull tells an unset variable from an empty one: set but empty, it replaces the installed
    // password with an empty one.
    if (!envPassword.isNull())
        gw.db.password = QString::fromUtf8(envPassword);

    if (parser.isSet(terminal)) {
        const QString value = parser.value(terminal);
        // The last colon separates the port, so earlier colons stay with the host. "gate:5005"
        // gives colon 4, host "gate" and port 5005; ":5005" fails because the colon is at 0,
        // "gate:" because the port is no number.
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        bool portOk = false;
        const int port = colon > 0 ? value.mid(colon + 1).toInt(&portOk) : 0;
        if (colon <= 0 || !portOk || port <= 0 || port > 65535)
            return usage(QStringLiteral("--terminal must be HOST:PORT"));
        gw.terminalHost = value.left(colon);
        gw.terminalPort = port;
    }
    // An option that was not given returns true and leaves the target alone, so false means a bad
    // value: "12x" fails in toInt, and 10 fails for a range of 1 to 9. The target is written after
    // both tests.
    auto wholeOption = [&](const QCommandLineOption& option, qint32& target, qint32 low, qint32 high) {
        if (!parser.isSet(option))
            return true;
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < low || value > high)
            return false;
        target = value;
        return true;
    };
    if (!wholeOption(terminalPassword, gw.terminalPassword, 0, 999999))
        return usage(QStringLiteral("--terminal-password must be a whole number"));
    if (!wholeOption(machine, gw.machine, 1, 9))
        return usage(QStringLiteral("--machine must be 1 to 9"));
    // isSet is tested rather than the text, so an option given with an empty value still overrides
    // the stored one.
    if (parser.isSet(skpd))
        gw.workUnits = parser.value(skpd);
    if (parser.isSet(lokasi))
        gw.location = parser.value(lokasi);
    if (parser.isSet(dbHost))
        gw.db.host = parser.value(dbHost);
    if (parser.isSet(dbPort))
        gw.db.port = parser.value(dbPort);
    if (parser.isSet(dbUser))
        gw.db.user = parser.value(dbUser);
    if (parser.isSet(dbName))
        gw.db.database = parser.value(dbName);

    // Nothing is sent to the database with a list that could change a statement.
    if (!SqlText::isValidWorkUnitList(gw.workUnits))
        return usage(PullRules::invalidWorkUnitsText(gw.workUnits));

    // The order matters: later objects keep references to earlier ones, and C++ destroys them in
    // reverse, so nothing here outlives what it refers to.
    StreamUi ui(m_err);
    Fungsi db(ui);
    TermCtl termCtl;
    const CommandClock clock(day);
    StreamHost host(gw, db, m_out);
    // The scheduled times come from the stored settings; no option overrides them.
    host.time1 = op.jam1;
    host.time2 = op.jam2;
    AttendanceTransfer transfer(clock, db, termCtl, host);
    PullScheduler scheduler(clock, transfer, host, termCtl.conversation());

    // Connect as "Konek ke Device" does, without saving settings.
    host.ConnectDatabase();
    // The terminal has not been contacted yet, so there is no connection to close on this path.
    if (!db.isOpen())
        return ExitDatabase;
    // Copies go into the call, so gw keeps the configured address and number for the retries in
    // serve, whatever the call does with its arguments.
    QString address = gw.terminalHost;
    qint32 machineNumber = gw.machine;
    host.terminalConnected =
        termCtl.OpenTcpConnection(machineNumber, address, gw.terminalPort, gw.terminalPassword);
    writeLine(m_out, ConnectionStatus::fingerprintText(host.terminalConnected));

    if (isPull) {
        // Called even without a connection: the transfer can ask the host through connected(), and
        // the exit code is settled below.
        transfer.PullAttendanceLog(pullMode);
        if (host.terminalConnected)
            termCtl.CloseConnection();
        // Tested ahead of the outcome, so a terminal that was never reached gives the terminal
        // code whatever the transfer recorded.
        if (!host.terminalConnected)
            return ExitTerminal;
        // Punches were lost behind a summary: the run did not succeed.
        if (transfer.lastTally().failed > 0)
            return ExitPullFailed;
        // By now no record has failed: a completed pull with 3 failed merges has already left with
        // code 4, not 0.
        switch (transfer.lastOutcome()) {
        case AttendanceTransfer::Outcome::Completed:
            return ExitPulled;
        case AttendanceTransfer::Outcome::Failed:
            return ExitPullFailed;
        case AttendanceTransfer::Outcome::NoDevice:
        case AttendanceTransfer::Outcome::ReadRefused:
            // A refusal after the roster could not be prepared (the database
            // went away) is reported as the failure it followed.
            return transfer.gstrErrorText().isEmpty() ? ExitTerminal : ExitPullFailed;
        // Listed by name without a default, so a compiler that checks switches can point out a new
        // outcome. They share the terminal code returned below.
        case AttendanceTransfer::Outcome::None:
        case AttendanceTransfer::Outcome::InvalidWorkUnits:
        case AttendanceTransfer::Outcome::NotConnected:
        case AttendanceTransfer::Outcome::Stopped:
            break;
        }
        return ExitTerminal;
    }

    // serve: the one-minute timer of the window, until SIGINT or SIGTERM.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        writeLine(m_err, QStringLiteral("ravelin: cannot set up signal handling"));
        return ExitUsage;
    }
    // Installed after the pipe exists, because the handler writes to it. Until then, also while
    // the terminal is being opened, a signal has its default effect and ends the program.
    std::signal(SIGINT, onTerminationSignal);
    std::signal(SIGTERM, onTerminationSignal);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&transfer] {
        char byte = 0;
        // Empties the pipe so that several signals cause one stop. The read end is non-blocking,
        // so read fails when no byte is left and the loop ends instead of hanging.
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        // A pull in progress ends after the record it is merging; the event
        // loop ends once it has returned.
        transfer.requestStop();
        QCoreApplication::quit();
    });
    QTimer timer;
    // One tick a minute, the first a minute after the start, so serve does not pull at once.
    timer.setInterval(60000);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        // A pull may process events, so a tick can arrive in the middle of one; leaving here keeps
        // a second pull from starting inside the first.
        if (!host.timerEnabled || transfer.isPulling())
            return;
        // Unlike the window, the service keeps trying a terminal that was not
        // reachable instead of leaving the scheduler off.
        if (!host.terminalConnected) {
            QString retryAddress = gw.terminalHost;
            qint32 retryMachine = gw.machine;
            // At most one attempt per tick. The scheduler gets its tick afterwards whether or not
            // the terminal answered.
            host.terminalConnected =
                termCtl.OpenTcpConnection(retryMachine, retryAddress, gw.terminalPort, gw.terminalPassword);
        }
        scheduler.onTimerTick();
    });
    timer.start();
    // Blocks until the notifier calls quit; the objects above are used by the handlers and have to
    // live until this returns.
    QCoreApplication::exec();
    // The flag may have been set by a later retry, so it is read here again and not remembered
    // from the start.
    if (host.terminalConnected)
        termCtl.CloseConnection();
    writeLine(m_out, QStringLiteral("ravelin: stopped"));
    // Ending on a signal is the normal end of the service and returns the success code.
    return ExitPulled;
}
