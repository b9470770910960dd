#include "HeadlessCommand.h"

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "CommandStreams.h"
#include "Fungsi.h"
#include "GatewayTerminals.h"
#include "HeadlessOptions.h"
#include "InstallSettings.h"
#include "PasswordProtector.h"
#include "PullRules.h"
#include "PullScheduler.h"
#include "PullService.h"
#include "PullStatus.h"
#include "Reconciliation.h"
#include "SqlText.h"
#include "StoredSettings.h"
#include "TermCtl.h"
#include "TerminalClock.h"
#include "TransferParts.h"
#include "UiServices.h"
#include "mdlPublic.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSocketNotifier>
#include <QTime>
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
    if (!argument.startsWith(QLatin1Char('-')))
        return false;
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    // "-style=fusion" and "-qmljsdebugger=port:1234" carry their value.
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        name.truncate(equals);
        takesValue = false;
        return withValue.contains(name) || name == QLatin1String("qmljsdebugger");
    }
    takesValue = withValue.contains(name);
    return takesValue || alone.contains(name);
}

int signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

HeadlessCommand::HeadlessCommand(QString executablePath, std::FILE* out, std::FILE* err)
    : m_executablePath(std::move(executablePath)), m_out(out), m_err(err)
{}

HeadlessCommand::Launch HeadlessCommand::classify(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return Launch::Window;
    const QString& first = arguments.first();
    if (first == QLatin1String("pull") || first == QLatin1String("serve") ||
        first == QLatin1String("status") || first == QLatin1String("reconcile") ||
        first == QLatin1String("purge") || first == QLatin1String("set-clock") ||
        first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help"))
        return Launch::Headless;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        bool takesValue = false;
        if (!isToolkitOption(arguments.at(i), takesValue))
            return Launch::Usage;
        if (takesValue && ++i == arguments.size())
            return Launch::Usage;
    }
    return Launch::Window;
}

QString HeadlessCommand::helpText()
{
    return QStringLiteral(
        "Usage:\n"
        "  ravelin                      open the gateway window\n"
        "  ravelin pull --mode all|month|today [--date YYYY-MM-DD] [options]\n"
        "                               one pull without a window\n"
        "  ravelin serve [options]      the pull scheduler without a window (every 15 minutes and at\n"
        "                               the scheduled times); ends on SIGINT or SIGTERM\n"
        "  ravelin status [--max-age MINUTES] [--json] [--status-file PATH]\n"
        "                               how the last pull ended (any pull: window, pull or serve);\n"
        "                               exit 0 when the last completed pull is younger than\n"
        "                               MINUTES (default 30), 1 when it is older or there is none,\n"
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
        "                               terminal's log; exit 0 emptied, 5 refused (nothing emptied)\n"
        "  ravelin set-clock [options]  sets the terminal's clock to this PC's; prints how far off it\n"
        "                               was before and after\n"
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

int HeadlessCommand::run(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help") ||
        arguments.first() == QLatin1String("-h") || arguments.first() == QLatin1String("help")) {
        writeOut(helpText());
        return arguments.isEmpty() ? ExitUsage : ExitPulled;
    }
    if (arguments.first() == QLatin1String("status"))
        return status(arguments);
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
    }
    return ExitUsage;
}

std::optional<HeadlessCommand::Options> HeadlessCommand::parseOptions(const QStringList& arguments) const
{
    using Command = Options::Command;
    static const std::map<QString, Command> commands{
        {QStringLiteral("pull"), Command::Pull},           {QStringLiteral("serve"), Command::Serve},
        {QStringLiteral("reconcile"), Command::Reconcile}, {QStringLiteral("purge"), Command::Purge},
        {QStringLiteral("set-clock"), Command::SetClock},
    };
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
    parser.addOptions({terminal, terminalPassword, machine, skpd, lokasi, dbHost, dbPort, dbUser, dbName});
    const QCommandLineOption from(QStringLiteral("from"), {}, QStringLiteral("date"));
    const QCommandLineOption to(QStringLiteral("to"), {}, QStringLiteral("date"));
    const QCommandLineOption csv(QStringLiteral("csv"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption acceptUnknown(QStringLiteral("accept-unknown"));
    if (isPull)
        parser.addOptions({mode, date});
    else if (isServe)
        parser.addOptions({jam1, jam2});
    else if (options.command == Command::Reconcile)
        parser.addOptions({from, to, csv, json});
    else if (options.command == Command::Purge)
        parser.addOption(acceptUnknown);

    auto usage = [this](const QString& why) {
        printUsageError(why);
        return std::nullopt;
    };
    if (!parser.parse(QStringList{m_executablePath} + arguments.mid(1)))
        return usage(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument ") + parser.positionalArguments().first());

    if (options.command == Command::Reconcile) {
        for (const auto& [option, into] : {std::pair{&from, &options.from}, std::pair{&to, &options.to}}) {
            const QString name = QStringLiteral("--") + option->names().constFirst();
            if (!parser.isSet(*option))
                return usage(name + QStringLiteral(" is required"));
            *into = QDate::fromString(parser.value(*option), QStringLiteral("yyyy-MM-dd"));
            if (!into->isValid())
                return usage(name + QStringLiteral(" must be a date YYYY-MM-DD"));
        }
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
    options.acceptUnknown = options.command == Command::Purge && parser.isSet(acceptUnknown);

    PullMode& pullMode = options.mode;
    QDate& day = options.day;
    if (isPull) {
        const QString modeText = parser.value(mode);
        if (modeText == QLatin1String("all"))
            pullMode = PullMode::All;
        else if (modeText == QLatin1String("month"))
            pullMode = PullMode::ThisMonth;
        else if (modeText == QLatin1String("today"))
            pullMode = PullMode::Today;
        else
            return usage(QStringLiteral("--mode must be all, month or today"));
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
    const Result<qint64> clockLimit = install.clockDriftLimitSeconds();
    if (!clockLimit)
        return usage(clockLimit.error().message);
    options.clockLimit = *clockLimit;

    GatewayValues& gw = options.values;
    gw.terminalHost = op.ip;
    gw.terminalPort = mdlPublic::WholeNumber(op.port);
    gw.terminalPassword = mdlPublic::WholeNumber(op.pwd);
    gw.terminalName = install.terminalName;
    gw.machine = op.machineNumber();
    gw.workUnits = op.skpd;
    gw.location = op.lokasi;
    gw.scheduleTime1 = op.jam1;
    gw.scheduleTime2 = op.jam2;
    // The installation's [gateway] values take the place of the stored ones.
    gw.workUnits = install.workUnits.value_or(gw.workUnits);
    gw.location = install.location.value_or(gw.location);
    gw.scheduleTime1 = install.pullTime1.value_or(gw.scheduleTime1);
    gw.scheduleTime2 = install.pullTime2.value_or(gw.scheduleTime2);
    gw.db = DbSettings{install.dbHost, install.dbName, install.dbUser, install.dbPassword, install.dbPort};
    const QByteArray envPassword = qgetenv("RAVELIN_DB_PASSWORD");
    if (!envPassword.isNull())
        gw.db.password = QString::fromUtf8(envPassword);

    std::vector<GatewayTerminals::Given> terminals;
    for (const QString& value : parser.values(terminal)) {
        Result<GatewayTerminals::Given> given = GatewayTerminals::parseOption(value);
        if (!given)
            return usage(given.error().message);
        terminals.push_back(std::move(given).value());
    }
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
    const Result<std::optional<qint32>> sharedPassword =
        GatewayTerminals::passwordFromEnvironment(QStringLiteral("RAVELIN_TERMINAL_PASSWORD"));
    if (!sharedPassword)
        return usage(sharedPassword.error().message);
    gw.terminalPassword = sharedPassword->value_or(gw.terminalPassword);
    if (!wholeOption(terminalPassword, gw.terminalPassword, 0, 999999))
        return usage(QStringLiteral("--terminal-password must be a whole number"));
    if (!wholeOption(machine, gw.machine, 1, 9))
        return usage(QStringLiteral("--machine must be 1 to 9"));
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

    // A scheduled time that the clock never shows would silently never pull.
    const auto scheduledTime = [&](const QCommandLineOption& option, const std::optional<QString>& installed,
                                   const char* key, QString& target) -> std::optional<QString> {
        if (parser.isSet(option))
            target = parser.value(option);
        const QString time = target.trimmed();
        if (time.isEmpty() || QTime::fromString(time, QStringLiteral("HH:mm")).isValid())
            return std::nullopt;
        if (parser.isSet(option))
            return QStringLiteral("--%1 must be a time HH:MM").arg(option.names().constFirst());
        if (installed)
            return QStringLiteral("installation settings [gateway] %1 must be a time HH:MM")
                .arg(QLatin1String(key));
        return std::nullopt; // the window's own stored value is used as the window uses it
    };
    if (isServe) {
        if (const auto why = scheduledTime(jam1, install.pullTime1, "pull_time1", gw.scheduleTime1))
            return usage(*why);
        if (const auto why = scheduledTime(jam2, install.pullTime2, "pull_time2", gw.scheduleTime2))
            return usage(*why);
    }

    // The command line's terminals replace the installation's.
    if (terminals.empty()) {
        for (const InstallTerminal& group : install.terminals) {
            Result<GatewayTerminals::Given> given = GatewayTerminals::fromInstall(group);
            if (!given)
                return usage(given.error().message);
            terminals.push_back(std::move(given).value());
        }
    }
    if (const Result<void> applied = GatewayTerminals::apply(terminals, install, gw); !applied)
        return usage(applied.error().message);

    // Nothing is sent to the database with a list that could change a
    // statement (setting a clock sends nothing to it).
    if (options.command != Command::SetClock && !SqlText::isValidWorkUnitList(gw.workUnits))
        return usage(PullRules::invalidWorkUnitsText(gw.workUnits));

    return options;
}

namespace {

/// How the pull as a whole ended, as an exit code.
int pullExit(const AttendanceTransfer& transfer)
{
    // Punches were lost behind a summary: the run did not succeed.
    if (transfer.lastTally().failed > 0)
        return ExitPullFailed;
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
    switch (terminal.outcome) {
    case AttendanceTransfer::Outcome::Completed:
        return ExitPulled;
    case AttendanceTransfer::Outcome::Failed:
        return ExitPullFailed;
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

int HeadlessCommand::pullOnce(const Options& options)
{
    StreamUi ui(m_err);
    Fungsi db(ui);
    const CommandClock clock(options.day);
    LineHost host(options.values, db, [this](const QString& line) { writeOut(line); });
    TransferParts parts(clock, db, host, host, std::max<std::size_t>(1, options.values.terminals.size()));
    PullService service(host, parts);
    parts.transfer().setClockDriftLimit(options.clockLimit);
    AttendanceTransfer& transfer = parts.transfer();

    host.ConnectDatabase();
    if (!db.isOpen())
        return ExitDatabase;
    const bool terminalConnected = service.connectTerminal();
    transfer.PullAttendanceLog(options.mode);
    service.closeTerminal();
    if (!service.several())
        return terminalConnected ? pullExit(transfer) : ExitTerminal;

    // Several terminals: the worst of the pull's and each terminal's codes,
    // which rank by number (a failed pull over a terminal not read).
    for (const QString& line : service.terminalLines())
        writeOut(line);
    int code = pullExit(transfer);
    for (const AttendanceTransfer::SourceOutcome& terminal : transfer.lastSourceOutcomes())
        code = std::max(code, terminalExit(terminal));
    return code;
}

int HeadlessCommand::serve(const Options& options)
{
    // Every line a service prints is stamped; failures go to standard error.
    StreamUi ui(m_err, true);
    Fungsi db(ui);
    const SystemClock clock;
    LineHost host(options.values, db, [this](const QString& line) {
        writeLine(ServiceLines::isFailure(line) ? m_err : m_out, stamped(line));
    });
    TransferParts parts(clock, db, host, host, std::max<std::size_t>(1, options.values.terminals.size()));
    PullService service(host, parts);
    parts.transfer().setClockDriftLimit(options.clockLimit);

    host.ConnectDatabase();
    if (!db.isOpen())
        return ExitDatabase;
    service.connectTerminal();

    // The one-minute timer of the window, until SIGINT or SIGTERM.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        writeLine(m_err, QStringLiteral("ravelin: cannot set up signal handling"));
        return ExitUsage;
    }
    std::signal(SIGINT, onTerminationSignal);
    std::signal(SIGTERM, onTerminationSignal);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    AttendanceTransfer& transfer = parts.transfer();
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&transfer, &parts] {
        char byte = 0;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        // A pull in progress ends after the record it is merging; a read
        // waiting for a terminal ends at once (this runs among the events of
        // its wait). The event loop ends once the pull has returned.
        transfer.requestStop();
        for (std::size_t i = 0; i < parts.terminalCount(); ++i)
            parts.termCtl(i).interrupt();
        QCoreApplication::quit();
    });
    QTimer timer;
    timer.setInterval(60000);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&service] { service.tick(); });
    timer.start();
    QCoreApplication::exec();
    service.closeTerminal();
    writeLine(m_out, stamped(QStringLiteral("ravelin: stopped")));
    return ExitPulled;
}

int HeadlessCommand::status(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption maxAge(QStringLiteral("max-age"), {}, QStringLiteral("minutes"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption file(QStringLiteral("status-file"), {}, QStringLiteral("path"));
    parser.addOptions({maxAge, json, file});
    QStringList argv = arguments;
    argv.front() = QStringLiteral("ravelin");
    if (!parser.parse(argv))
        return printUsageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return printUsageError(QStringLiteral("unexpected argument ") + parser.positionalArguments().first());
    qint64 minutes = 30;
    if (parser.isSet(maxAge)) {
        bool ok = false;
        minutes = parser.value(maxAge).toLongLong(&ok);
        if (!ok || minutes < 1 || minutes > 525600)
            return printUsageError(
                QStringLiteral("--max-age must be a whole number of minutes, 1 to 525600"));
    }
    const QString path = parser.isSet(file) ? parser.value(file) : PullStatus::defaultPath();

    constexpr int kFresh = 0, kStale = 1, kLeftBehind = 2, kClockOff = 3;
    const Result<PullStatus> loaded = PullStatus::load(path);
    if (!loaded) {
        writeLine(m_err, QStringLiteral("ravelin status: ") + loaded.error().message);
        if (parser.isSet(json))
            writeOut(QStringLiteral("{\"state\": \"unknown\"}"));
        else
            writeOut(QStringLiteral("state: unknown (no pull recorded)"));
        return kStale;
    }
    const PullStatus& s = *loaded;
    const QDateTime now = QDateTime::currentDateTime();
    const bool fresh = s.lastSuccess.isValid() && s.lastSuccess.secsTo(now) < minutes * 60;
    const bool leftBehind = s.failed > 0 || s.future > 0;
    const bool clockOff = s.clockOff();
    const int code = leftBehind ? kLeftBehind : !fresh ? kStale : clockOff ? kClockOff : kFresh;
    const QString state = leftBehind ? QStringLiteral("records left behind")
                          : !fresh   ? QStringLiteral("stale")
                          : clockOff ? QStringLiteral("terminal clock off")
                                     : QStringLiteral("ok");
    if (parser.isSet(json)) {
        QJsonObject object = s.toJson();
        object.insert(QStringLiteral("state"), state);
        object.insert(QStringLiteral("maxAgeMinutes"), minutes);
        writeOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        return code;
    }
    const auto time = [](const QDateTime& t) {
        return t.isValid() ? t.toString(Qt::ISODate) : QStringLiteral("never");
    };
    writeOut(QStringLiteral("state: %1 (last completed pull %2, limit %3 minutes)")
                 .arg(state, time(s.lastSuccess))
                 .arg(minutes));
    writeOut(QStringLiteral("last pull: %1 to %2, mode %3, %4")
                 .arg(time(s.started), time(s.ended), s.mode, s.outcome));
    writeOut(QStringLiteral("records pulled: %1").arg(s.pulled));
    writeOut(QStringLiteral("old records skipped: %1").arg(s.skippedOld));
    writeOut(QStringLiteral("future-dated records skipped: %1").arg(s.future));
    writeOut(QStringLiteral("records failed to merge: %1").arg(s.failed));
    writeOut(QStringLiteral("records without a single employee: %1").arg(s.unplaced));
    for (const PullStatus::Clock& c : s.clocks) {
        writeOut(QStringLiteral("terminal clock %1: %2 (limit %3 s)%4")
                     .arg(c.terminal, TerminalClock::signedSeconds(c.driftSeconds))
                     .arg(s.clockLimitSeconds)
                     .arg(TerminalClock::isOff(c.driftSeconds, s.clockLimitSeconds) ? QStringLiteral(", off")
                                                                                    : QString()));
    }
    writeOut(QStringLiteral("consecutive failures: %1").arg(s.consecutiveFailures));
    if (!s.error.isEmpty())
        writeOut(QStringLiteral("error: ") + s.error);
    return code;
}
