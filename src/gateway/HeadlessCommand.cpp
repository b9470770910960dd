/*
 * Runs the gateway's commands without a window and turns their results into exit codes. classify()
 * decides from the arguments whether a window opens at all; run() then sends a command to its
 * method. Except for the status command, parseOptions() first gathers command line, environment,
 * installation and stored settings into one Options value, and reports its own errors. A pull
 * builds database, host, transfer parts and service in that order, opens the database, links the
 * terminals and only then transfers. The serve command repeats this from a timer until a signal
 * arrives through a pipe.
 */
#include "HeadlessCommand.h"

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "CommandStreams.h"
#include "Fungsi.h"
#include "GatewaySettings.h"
#include "GatewayTerminals.h"
#include "HeadlessOptions.h"
#include "InstallSettings.h"
#include "PasswordProtector.h"
#include "PullService.h"
#include "PullStatus.h"
#include "Reconciliation.h"
#include "StatusReport.h"
#include "StoredSettings.h"
#include "TermCtl.h"
#include "TerminalClock.h"
#include "TransferParts.h"
#include "UiServices.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace CommandStreams;

namespace {

/// The options of the window toolkit that the window accepts; those that
/// take a value are followed by it. Either one or two leading dashes.
bool isToolkitOption(const QString& argument, bool& takesValue)
{
    // takesValue tells the caller to skip the next argument, so an option in the wrong list would
    // make its value look like an unknown argument, or swallow the argument after it.
    static const QStringList withValue = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
    };
    static const QStringList alone = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"),
                                      QStringLiteral("sync")};
    // A plain word is never an option here, and takesValue then keeps the value the caller gave
    // it.
    if (!argument.startsWith(QLatin1Char('-')))
        return false;
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    // "-style=fusion" and "-qmljsdebugger=port:1234" carry their value.
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    // After an '=' nothing more is to be skipped, so takesValue is false even for names of the
    // first list. Options that stand alone are not accepted with a value: "-sync=1" gives false.
    if (equals >= 0) {
        name.truncate(equals);
        takesValue = false;
        return withValue.contains(name) || name == QLatin1String("qmljsdebugger");
    }
    takesValue = withValue.contains(name);
    return takesValue || alone.contains(name);
}

// Read end first, write end second. It is at file scope because a signal handler receives nothing
// but the signal's number. Both ends stay -1 until serve() opens the pipe.
int signalPipe[2] = {-1, -1};

// A handler may interrupt any code, so it does no more than write(), which is allowed there; the
// stopping itself happens in serve() when the event loop sees the byte. A failed write on a full
// pipe does no harm, as the bytes already waiting wake the loop just as well.
extern "C" void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

// The path has two uses in parseOptions(): it stands in for the program name that the parser
// expects first, and it selects the section of the stored settings to read.
HeadlessCommand::HeadlessCommand(QString executablePath, std::FILE* out, std::FILE* err)
    : m_executablePath(std::move(executablePath)), m_out(out), m_err(err)
{}

// Commands count only as the first argument. Otherwise every argument must belong to the window
// toolkit, so "-style fusion" opens the window while "-style fusion pull" is a usage error.
HeadlessCommand::Launch HeadlessCommand::classify(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return Launch::Window;
    const QString& first = arguments.first();
    if (first == QLatin1String("pull") || first == QLatin1String("serve") ||
        first == QLatin1String("status") || first == QLatin1String("reconcile") ||
        first == QLatin1String("purge") || first == QLatin1String("set-clock") ||
        first == QLatin1String("explain") || first == QLatin1String("--help") ||
        first == QLatin1String("-h") || first == QLatin1String("help"))
        return Launch::Headless;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        bool takesValue = false;
        if (!isToolkitOption(arguments.at(i), takesValue))
            return Launch::Usage;
        // The increment skips the option's value and finds a missing one in the same step. With
        // "-style" alone, i becomes 1, which equals the size, and the launch is refused.
        if (takesValue && ++i == arguments.size())
            return Launch::Usage;
    }
    return Launch::Window;
}

// The numbers in this text are typed by hand. The 30 minutes come from status(), the machine range
// and the 1 to 64 parallel reads from the settings code, so a change there must be repeated here.
QString HeadlessCommand::helpText()
{
    return QStringLiteral(
        "Usage:\n"
        "  ravelin                      open the gateway window\n"
        "  ravelin pull --mode all|month|today [--date YYYY-MM-DD] [options]\n"
        "                               one pull without a window\n"
        "  ravelin serve [options]      the pull scheduler without a window (every 15 minutes and at\n"
        "                               the scheduled times); ends on SIGINT or SIGTERM\n"
        "  ravelin status [--max-age MINUTES] [--json|--prometheus] [--status-file PATH]\n"
        "                               how the last pull ended (any pull: window, pull or serve),\n"
        "                               as text, JSON or metrics for Prometheus' node exporter;\n"
        "                               exit 0 when the last completed pull is younger than\n"
        "                               MINUTES (default 30), 1 when it is older or there is none\n"
        "                               or the last pull could not reach the database,\n"
        "                               2 when the last pull left records unmerged or dated after\n"
        "                               its day (a terminal clock running ahead),\n"
        "                               3 when a terminal's clock was further off than the limit\n"
        "  ravelin reconcile --from YYYY-MM-DD --to YYYY-MM-DD [--csv|--json] [options]\n"
        "                               the terminal's log (read only) against the attendance table:\n"
        "                               punches of unknown or shared enrollment numbers, days with\n"
        "                               punches but no check-in, present rows without the terminal's\n"
        "                               punches, and rows closed by the next morning (to review);\n"
        "                               exit 0 when only the last list holds anything, 1 otherwise\n"
        "  ravelin purge [--accept-unknown] [options]\n"
        "                               pulls the whole log, checks that every record is merged and\n"
        "                               in the table and that none arrived since, then empties the\n"
        "                               terminal's log; exit 0 emptied, 5 refused (nothing emptied),\n"
        "                               2, 3 or 4 as a pull\n"
        "  ravelin set-clock [options]  sets the terminal's clock to this PC's; prints how far off it\n"
        "                               was before and after\n"
        "  ravelin explain --employee ENROLL --date YYYY-MM-DD [--json] [options]\n"
        "                               why the employee's row of that day holds what it holds (reads\n"
        "                               only): the schedule, the row before any punch, each kept punch\n"
        "                               with the rule it met and the columns it set, the row as stored\n"
        "                               and any hand edit, and the day's punches not merged; exit 0,\n"
        "                               1 usage error, 3 database unreachable\n"
        "  ravelin --help               this text\n"
        "\n"
        "Options (override the stored and installation settings):\n"
        "  --terminal [NAME=]HOST:PORT[,machine=N][,location=TEXT]\n"
        "                               the terminal; repeat it for a gateway of several terminals.\n"
        "                               NAME is what its punches are kept under and its lines show\n"
        "                               (default: the installation's [device] name for one terminal,\n"
        "                               else HOST:PORT); machine and location default to --machine\n"
        "                               and --lokasi. Without --terminal: the installation's\n"
        "                               [terminal.NAME] groups, else the stored terminal.\n"
        "  --terminal-password N  --machine N\n"
        "  --skpd LIST  --lokasi TEXT\n"
        "  --db-host H  --db-port P  --db-user U  --db-name D\n"
        "  --jam1 HH:MM  --jam2 HH:MM   (serve) the scheduled pull times; empty for none\n"
        "  --parallel-reads N           (pull, serve, reconcile) how many terminals are read at once,\n"
        "                               1 to 64; 1 reads them one after another (set-clock too uses\n"
        "                               the installation's [gateway] parallel_reads; default 8)\n"
        "Work units, location and scheduled times come from the options, else the installation's\n"
        "[gateway] work_units, location, pull_time1 and pull_time2, else the stored ones.\n"
        "The database password comes from RAVELIN_DB_PASSWORD or the installation settings.\n"
        "Each pull reads the terminals' clocks and warns when one is further off than the\n"
        "installation's [gateway] clock_drift_limit (minutes, default 2).\n"
        "A terminal's password is the first set of: RAVELIN_TERMINAL_PASSWORD_<NAME> (NAME in\n"
        "capitals, other characters than letters and digits as _), the password of the\n"
        "installation's [terminal.NAME], --terminal-password, RAVELIN_TERMINAL_PASSWORD, the stored one.\n"
        "\n"
        "Exit codes: 0 the pull reached its summary, 1 usage error (also an invalid work-unit list),\n"
        "2 terminal unreachable or refused, 3 database could not be opened,\n"
        "4 the pull ended on its failure path or a record failed to merge.\n"
        "With several terminals a pull ends with a line per terminal (\"Terminal NAME: ...\"), and\n"
        "the exit code is the worst of the pull's and the terminals': 4 over 2 over 0. A terminal\n"
        "that cannot be reached or read does not stop the others.\n");
}

// Reason and help both go to the error stream, so a program reading the output finds no help text
// in it. The code is returned so that callers can report and leave in one statement.
int HeadlessCommand::printUsageError(const QString& why) const
{
    writeLine(m_err, QStringLiteral("ravelin: ") + why);
    writeLine(m_err, helpText());
    return ExitUsage;
}

void HeadlessCommand::writeOut(const QString& text) const
{
    writeLine(m_out, text);
}

// Expects the arguments without the program name: the first one is the command.
int HeadlessCommand::run(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help") ||
        arguments.first() == QLatin1String("-h") || arguments.first() == QLatin1String("help")) {
        // The same text answers two cases with different codes: asked for, it is a success;
        // printed because nothing was given, it is a usage error.
        writeOut(helpText());
        return arguments.isEmpty() ? ExitUsage : ExitPulled;
    }
    // Handled before parseOptions(), because the status command needs no terminal, database or
    // stored settings and must not fail over an invalid one.
    if (arguments.first() == QLatin1String("status"))
        return status(arguments);
    // An empty result has already been explained on the error stream, so only the code is left to
    // return.
    const std::optional<Options> options = parseOptions(arguments);
    if (!options)
        return ExitUsage;
    switch (options->command) {
    case Options::Command::Pull:
        return pullOnce(*options);
    case Options::Command::Serve:
        return serve(*options);
    case Options::Command::Reconcile:
        return reconcile(*options);
    case Options::Command::Purge:
        return purge(*options);
    case Options::Command::SetClock:
        return setClock(*options);
    case Options::Command::Explain:
        return explain(*options);
    }
    return ExitUsage;
}

// Checks the form of the command's own options first, then resolves the values common to the
// commands. An empty result means that the reason has been printed; callers must not print
// another.
std::optional<HeadlessCommand::Options> HeadlessCommand::parseOptions(const QStringList& arguments) const
{
    using Command = Options::Command;
    static const std::map<QString, Command> commands{
        {QStringLiteral("pull"), Command::Pull},           {QStringLiteral("serve"), Command::Serve},
        {QStringLiteral("reconcile"), Command::Reconcile}, {QStringLiteral("purge"), Command::Purge},
        {QStringLiteral("set-clock"), Command::SetClock},  {QStringLiteral("explain"), Command::Explain},
    };
    // The arguments must not be empty here, which run() ensures by answering an empty list itself.
    const auto named = commands.find(arguments.first());
    if (named == commands.end()) {
        printUsageError(QStringLiteral("unknown command ") + arguments.first());
        return std::nullopt;
    }
    Options options;
    options.command = named->second;
    const bool isPull = options.command == Command::Pull;
    const bool isServe = options.command == Command::Serve;

    QCommandLineParser parser;
    // Makes "-skpd" mean the same as "--skpd". By default the parser would read it as the four
    // short options s, k, p and d.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption mode(QStringLiteral("mode"), {}, QStringLiteral("mode"));
    const QCommandLineOption date(QStringLiteral("date"), {}, QStringLiteral("date"));
    const QCommandLineOption terminal(QStringLiteral("terminal"), {}, GatewayTerminals::optionForm());
    const QCommandLineOption terminalPassword(QStringLiteral("terminal-password"), {}, QStringLiteral("n"));
    const QCommandLineOption machine(QStringLiteral("machine"), {}, QStringLiteral("n"));
    const QCommandLineOption skpd(QStringLiteral("skpd"), {}, QStringLiteral("list"));
    const QCommandLineOption lokasi(QStringLiteral("lokasi"), {}, QStringLiteral("text"));
    const QCommandLineOption dbHost(QStringLiteral("db-host"), {}, QStringLiteral("host"));
    const QCommandLineOption dbPort(QStringLiteral("db-port"), {}, QStringLiteral("port"));
    const QCommandLineOption dbUser(QStringLiteral("db-user"), {}, QStringLiteral("user"));
    const QCommandLineOption dbName(QStringLiteral("db-name"), {}, QStringLiteral("name"));
    const QCommandLineOption jam1(QStringLiteral("jam1"), {}, QStringLiteral("time"));
    const QCommandLineOption jam2(QStringLiteral("jam2"), {}, QStringLiteral("time"));
    const QCommandLineOption parallelReads(QStringLiteral("parallel-reads"), {}, QStringLiteral("n"));
    // These are registered for each command that comes here. The others are added below only where
    // they apply, so that "--jam1" after "pull" fails as an unknown option instead of being
    // ignored.
    parser.addOptions({terminal, terminalPassword, machine, skpd, lokasi, dbHost, dbPort, dbUser, dbName});
    const QCommandLineOption from(QStringLiteral("from"), {}, QStringLiteral("date"));
    const QCommandLineOption to(QStringLiteral("to"), {}, QStringLiteral("date"));
    const QCommandLineOption csv(QStringLiteral("csv"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption acceptUnknown(QStringLiteral("accept-unknown"));
    const QCommandLineOption employee(QStringLiteral("employee"), {}, QStringLiteral("enroll"));
    if (isPull)
        parser.addOptions({mode, date});
    else if (isServe)
        parser.addOptions({jam1, jam2});
    else if (options.command == Command::Reconcile)
        parser.addOptions({from, to, csv, json});
    else if (options.command == Command::Purge)
        parser.addOption(acceptUnknown);
    else if (options.command == Command::Explain)
        parser.addOptions({employee, date, json});
    // These three commands accept --parallel-reads; the others still get the installation's number
    // or the default from GatewaySettings::resolve().
    const bool readsSeveral = isPull || isServe || options.command == Command::Reconcile;
    if (readsSeveral)
        parser.addOption(parallelReads);

    // Returns nullopt, which converts to the empty Options result, so each check can print and
    // leave in one statement.
    auto usage = [this](const QString& why) {
        printUsageError(why);
        return std::nullopt;
    };
    // The parser skips its first entry as the program name, so the path goes there and the command
    // word is cut off. parse() hands errors back, whereas process() would end the program itself.
    if (!parser.parse(QStringList{m_executablePath} + arguments.mid(1)))
        return usage(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument ") + parser.positionalArguments().first());

    if (options.command == Command::Reconcile) {
        // Each option is paired with the field it fills, so both dates pass the same checks and
        // the texts name the option concerned.
        for (const auto& [option, into] : {std::pair{&from, &options.from}, std::pair{&to, &options.to}}) {
            const QString name = QStringLiteral("--") + option->names().constFirst();
            if (!parser.isSet(*option))
                return usage(name + QStringLiteral(" is required"));
            *into = QDate::fromString(parser.value(*option), QStringLiteral("yyyy-MM-dd"));
            // fromString() gives an invalid date both for a wrong form and for a day that does not
            // exist, such as 30 February.
            if (!into->isValid())
                return usage(name + QStringLiteral(" must be a date YYYY-MM-DD"));
        }
        // A range of one day, with both dates equal, is allowed. The order is settled before
        // checkRange() applies the limits of the reconciliation itself.
        if (options.to < options.from)
            return usage(QStringLiteral("--to must not come before --from"));
        if (const Result<void> range = Reconciliation::checkRange(options.from, options.to); !range)
            return usage(range.error().message);
        if (parser.isSet(csv) && parser.isSet(json))
            return usage(QStringLiteral("--csv and --json exclude each other"));
        options.format = parser.isSet(csv)    ? Options::Format::Csv
                         : parser.isSet(json) ? Options::Format::Json
                                              : Options::Format::Text;
    }
    // The command is tested first because the parser prints a warning when asked about an option
    // that was not registered.
    options.acceptUnknown = options.command == Command::Purge && parser.isSet(acceptUnknown);
    if (options.command == Command::Explain) {
        if (!parser.isSet(employee))
            return usage(QStringLiteral("--employee is required"));
        bool whole = false;
        // Reads the number in base 10, where leading zeros have no meaning, and an empty or partly
        // numeric text leaves whole false.
        const qint64 number = parser.value(employee).toLongLong(&whole);
        if (!whole || number < 0)
            return usage(QStringLiteral("--employee must be an enrollment number (a whole number)"));
        // Written back from the number, so "007" is looked up as "7".
        options.enrollNo = QString::number(number);
        if (!parser.isSet(date))
            return usage(QStringLiteral("--date is required"));
        // A day is required here, while a pull may leave its date out.
        options.day = QDate::fromString(parser.value(date), QStringLiteral("yyyy-MM-dd"));
        if (!options.day.isValid())
            return usage(QStringLiteral("--date must be a date YYYY-MM-DD"));
        options.format = parser.isSet(json) ? Options::Format::Json : Options::Format::Text;
    }

    if (isPull) {
        // Without --mode the value is empty and matches none of the three words, so the last
        // branch also enforces that the option is given.
        const QString modeText = parser.value(mode);
        if (modeText == QLatin1String("all"))
            options.mode = PullMode::All;
        else if (modeText == QLatin1String("month"))
            options.mode = PullMode::ThisMonth;
        else if (modeText == QLatin1String("today"))
            options.mode = PullMode::Today;
        else
            return usage(QStringLiteral("--mode must be all, month or today"));
        // Without --date the day keeps its default value, and pullOnce() passes it on to its clock
        // in either case.
        if (parser.isSet(date)) {
            options.day = QDate::fromString(parser.value(date), QStringLiteral("yyyy-MM-dd"));
            if (!options.day.isValid())
                return usage(QStringLiteral("--date must be a date YYYY-MM-DD"));
        }
    }

    // The values common to every command, from the command line over the
    // environment, the installation settings and the settings the window
    // stored (GatewaySettings says which source comes first for each).
    const auto given = [&parser](const QCommandLineOption& option) {
        // Keeps "not given" apart from "given empty". An empty --jam1 arrives as an empty text,
        // overrides the installation's and the stored time, and so switches that pull off.
        return parser.isSet(option) ? std::optional<QString>(parser.value(option)) : std::nullopt;
    };
    GatewaySettings::Sources sources;
    GatewaySettings::Arguments& a = sources.arguments;
    // values() returns each occurrence in the order written, while value() would give only the
    // last.
    a.terminals = parser.values(terminal);
    a.terminalPassword = given(terminalPassword);
    a.machine = given(machine);
    a.workUnits = given(skpd);
    a.location = given(lokasi);
    a.dbHost = given(dbHost);
    a.dbPort = given(dbPort);
    a.dbUser = given(dbUser);
    a.dbName = given(dbName);
    // Asked only where the options are registered, for the same reason as --accept-unknown above.
    if (isServe) {
        a.pullTime1 = given(jam1);
        a.pullTime2 = given(jam2);
    }
    if (readsSeveral)
        a.parallelReads = given(parallelReads);
    // Environment and settings are read once, here; resolve() works only on what is in sources.
    sources.environment = QProcessEnvironment::systemEnvironment();
    sources.install = InstallSettings::load();
    // Store and protector are locals of their own because the temporary StoredSettings below is
    // built on both and they must last until load() has returned.
    const auto store = StoredSettings::openUserStore();
    PasswordProtector protector(PasswordProtector::defaultKeyFilePath());
    sources.stored = StoredSettings(*store, StoredSettings::sectionFor(m_executablePath), protector).load();

    // Scheduled times are checked only for serve, so a bad one does not stop a single pull. The
    // work units go unchecked only for set-clock, which sends nothing to the database.
    const Result<GatewaySettings::Resolved> resolved = GatewaySettings::resolve(
        sources, GatewaySettings::Use{isServe, options.command != Command::SetClock});
    // A value that cannot be used counts as a usage error whichever source it came from, a
    // settings file included.
    if (!resolved)
        return usage(resolved.error().message);
    options.values = resolved->values;
    options.clockLimit = resolved->clockLimitSeconds;
    return options;
}

namespace {

/// How the pull as a whole ended, as an exit code.
int pullExit(const AttendanceTransfer& transfer)
{
    // Punches were lost behind a summary: the run did not succeed.
    if (transfer.lastTally().failed > 0)
        return ExitPullFailed;
    // Reached only when no record failed: a completed pull with one failed record has already
    // returned 4. With no default branch, a compiler can warn about an outcome added later.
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
    // These leave through the end of the function with the terminal's code 2. An invalid work-unit
    // list is normally refused during option parsing, with code 1, before any transfer exists.
    case AttendanceTransfer::Outcome::None:
    case AttendanceTransfer::Outcome::InvalidWorkUnits:
    case AttendanceTransfer::Outcome::NotConnected:
    case AttendanceTransfer::Outcome::Stopped:
        break;
    }
    return ExitTerminal;
}

/// How one terminal's part of the pull ended, as an exit code.
int terminalExit(const AttendanceTransfer::SourceOutcome& terminal)
{
    // Looks at this terminal's outcome alone. Failed records and the error text belong to the pull
    // as a whole, and pullExit() has weighed them.
    switch (terminal.outcome) {
    case AttendanceTransfer::Outcome::Completed:
        return ExitPulled;
    case AttendanceTransfer::Outcome::Failed:
        return ExitPullFailed;
    // Whatever kept this terminal from being read to the end gives 2, which a failure elsewhere in
    // the pull outranks.
    case AttendanceTransfer::Outcome::None:
    case AttendanceTransfer::Outcome::InvalidWorkUnits:
    case AttendanceTransfer::Outcome::NotConnected:
    case AttendanceTransfer::Outcome::NoDevice:
    case AttendanceTransfer::Outcome::ReadRefused:
    case AttendanceTransfer::Outcome::Stopped:
        break;
    }
    return ExitTerminal;
}

} // namespace

// Shared by the single pull and the service. The start time must have been taken before the
// connection attempt, so that the record covers the time spent waiting for it.
int HeadlessCommand::databaseUnreachable(const Fungsi& db, const QString& mode,
                                         const QDateTime& started) const
{
    // Monitoring sees it as the failed pull it is: `ravelin status` must not
    // go on showing the last pull that reached the database.
    const Result<void> recorded = PullStatus::recordUnreachable(
        PullStatus::defaultPath(), mode, started, QDateTime::currentDateTime(), db.lastError().message);
    // A status record that cannot be written is only reported; the exit code still names the
    // database, which is what ended the run.
    if (!recorded)
        writeLine(m_err, QStringLiteral("ravelin: ") + recorded.error().message);
    return ExitDatabase;
}

// Database first, then terminals, then the transfer. The exit code is worked out last, from what
// the transfer has recorded.
int HeadlessCommand::pullOnce(const Options& options)
{
    // Each object is built from earlier ones, and locals are destroyed in reverse, so none
    // outlives what it was built from. Keep this order when adding one.
    StreamUi ui(m_err);
    Fungsi db(ui);
    const CommandClock clock(options.day);
    LineHost host(options.values, db, [this](const QString& line) { writeOut(line); });
    // An empty terminals list stands for the one terminal in the single values, so at least one
    // set of parts is needed: 0 entries give 1, and 3 give 3.
    TransferParts parts(clock, db, host, host, std::max<std::size_t>(1, options.values.terminals.size()));
    PullService service(host, parts);
    parts.transfer().setClockDriftLimit(options.clockLimit);
    AttendanceTransfer& transfer = parts.transfer();

    const QDateTime started = QDateTime::currentDateTime();
    host.ConnectDatabase();
    // The connection attempt hands back no result here, so the database object is asked. Stopping
    // now also avoids contacting terminals whose punches could not be stored.
    if (!db.isOpen())
        return databaseUnreachable(db, PullStatus::modeName(options.mode), started);
    // Each terminal is read as soon as its link is up, not once every link is.
    const bool terminalConnected = service.connectTerminal(transfer.readAhead(options.mode));
    // Called even when the link failed. With several terminals the others may still be read, and
    // with a single one the failed link decides the exit code below.
    transfer.PullAttendanceLog(options.mode);
    service.closeTerminal();
    // For one terminal a failed link always gives 2, whatever the transfer recorded. There are no
    // lines per terminal in this case.
    if (!service.several())
        return terminalConnected ? pullExit(transfer) : ExitTerminal;

    // Several terminals: the worst of the pull's and each terminal's codes,
    // which rank by number (a failed pull over a terminal not read).
    for (const QString& line : service.terminalLines())
        writeOut(line);
    // A completed pull (0) with terminals ending 0 and 2 gives 2; had the pull itself failed, its
    // 4 would stand. This works only while a worse ending has the higher number.
    int code = pullExit(transfer);
    for (const AttendanceTransfer::SourceOutcome& terminal : transfer.lastSourceOutcomes())
        code = std::max(code, terminalExit(terminal));
    return code;
}

// Returns early only when the database cannot be opened or the signal pipe cannot be made;
// otherwise it stays in the event loop until it is told to stop.
int HeadlessCommand::serve(const Options& options)
{
    // Every line a service prints is stamped; failures go to standard error.
    StreamUi ui(m_err, true);
    Fungsi db(ui);
    // The service follows the real clock, whereas a single pull may be given a day.
    const SystemClock clock;
    LineHost host(options.values, db, [this](const QString& line) {
        writeLine(ServiceLines::isFailure(line) ? m_err : m_out, stamped(line));
    });
    TransferParts parts(clock, db, host, host, std::max<std::size_t>(1, options.values.terminals.size()));
    PullService service(host, parts);
    parts.transfer().setClockDriftLimit(options.clockLimit);

    const QDateTime started = QDateTime::currentDateTime();
    host.ConnectDatabase();
    // The service has no mode of its own on the command line, so the failed start is recorded as a
    // pull of today.
    if (!db.isOpen())
        return databaseUnreachable(db, PullStatus::modeName(PullMode::Today), started);
    // The result is left unused on purpose of the flow: a terminal that is down at the start does
    // not end the service, as an unopened database does.
    service.connectTerminal();

    // The one-minute timer of the window, until SIGINT or SIGTERM.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        writeLine(m_err, QStringLiteral("ravelin: cannot set up signal handling"));
        return ExitUsage;
    }
    // The handlers are installed only once the pipe exists, since they write to its second end.
    std::signal(SIGINT, onTerminationSignal);
    std::signal(SIGTERM, onTerminationSignal);
    // Turns a readable pipe into an ordinary event, so the stopping code runs in the event loop,
    // where calls forbidden to a signal handler are allowed.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    AttendanceTransfer& transfer = parts.transfer();
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&transfer, &parts] {
        char byte = 0;
        // Empties the pipe, so that several signals lead to one stop and the notifier does not
        // fire again for leftover bytes. The loop ends because the pipe is non-blocking: on an
        // empty one read() returns -1 instead of waiting.
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        // A pull in progress ends after the record it is merging; a read
        // waiting for a terminal ends at once (this runs among the events of
        // its wait). The event loop ends once the pull has returned.
        transfer.requestStop();
        // Each terminal has its own link that may be waiting, so all of them are interrupted, not
        // just the first.
        for (std::size_t i = 0; i < parts.terminalCount(); ++i)
            parts.termCtl(i).interrupt();
        QCoreApplication::quit();
    });
    QTimer timer;
    // 60000 milliseconds are one minute, and the first tick comes a full minute after the start.
    // The service gets every tick and decides itself whether a pull is due.
    timer.setInterval(60000);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&service] { service.tick(); });
    timer.start();
    // Blocks until quit() is called. A signal caught shortly before this line is not lost, as its
    // byte waits in the pipe until the loop looks.
    QCoreApplication::exec();
    // The links are closed after the loop has ended, so no further tick can start a pull on a
    // closed link.
    service.closeTerminal();
    writeLine(m_out, stamped(QStringLiteral("ravelin: stopped")));
    return ExitPulled;
}

// Judges the last pull from its recorded status alone and contacts neither terminal nor database,
// so it can run beside a window or a service.
int HeadlessCommand::status(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption maxAge(QStringLiteral("max-age"), {}, QStringLiteral("minutes"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption prometheus(QStringLiteral("prometheus"));
    const QCommandLineOption file(QStringLiteral("status-file"), {}, QStringLiteral("path"));
    parser.addOptions({maxAge, json, prometheus, file});
    QStringList argv = arguments;
    // The parser skips the first entry as the program name. Putting a name over the command word
    // keeps "status" from being reported as an unexpected argument.
    argv.front() = QStringLiteral("ravelin");
    if (!parser.parse(argv))
        return printUsageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return printUsageError(QStringLiteral("unexpected argument ") + parser.positionalArguments().first());
    if (parser.isSet(json) && parser.isSet(prometheus))
        return printUsageError(QStringLiteral("--json and --prometheus exclude each other"));
    qint64 minutes = 30;
    if (parser.isSet(maxAge)) {
        bool ok = false;
        minutes = parser.value(maxAge).toLongLong(&ok);
        // Zero and negative ages are refused along with text that is no number. The upper limit
        // equals 365 days of 1440 minutes.
        if (!ok || minutes < 1 || minutes > 525600)
            return printUsageError(
                QStringLiteral("--max-age must be a whole number of minutes, 1 to 525600"));
    }
    const QString path = parser.isSet(file) ? parser.value(file) : PullStatus::defaultPath();

    constexpr int kStale = 1;
    // Taken once, so that the verdict and the metrics refer to the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const Result<PullStatus> loaded = PullStatus::load(path);
    // Without a readable record the output still has the requested format, so a program parsing it
    // gets valid JSON or metrics; the reason goes to the error stream only.
    if (!loaded) {
        writeLine(m_err, QStringLiteral("ravelin status: ") + loaded.error().message);
        if (parser.isSet(json))
            writeOut(QStringLiteral("{\"state\": \"unknown\"}"));
        else if (parser.isSet(prometheus))
            writeText(StatusReport::prometheus(nullptr, now));
        else
            writeOut(QStringLiteral("state: unknown (no pull recorded)"));
        return kStale;
    }
    // Text and JSON show the same verdict that supplies the exit code. The metrics are made from
    // the record and the time alone, yet the command's exit code follows the verdict there too.
    const StatusReport::Verdict verdict = StatusReport::judge(*loaded, now, minutes);
    if (parser.isSet(json))
        writeOut(QString::fromUtf8(
            QJsonDocument(StatusReport::json(*loaded, verdict, minutes)).toJson(QJsonDocument::Compact)));
    else if (parser.isSet(prometheus))
        writeText(StatusReport::prometheus(&*loaded, now));
    else
        writeOut(StatusReport::text(*loaded, verdict, minutes).join(QLatin1Char('\n')));
    return verdict.exitCode;
}

// For text that already has its own line ends, such as the metrics, which must be passed on
// exactly as built.
void HeadlessCommand::writeText(const QString& text) const
{
    const QByteArray bytes = text.toUtf8();
    // The length is that of the UTF-8 bytes, not of the characters: an accented letter is one
    // character but two bytes, and counting characters would cut off the end.
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_out);
    // Empties the stream's buffer, so a program reading from a pipe gets the text now and not when
    // the buffer fills or the process ends.
    std::fflush(m_out);
}
