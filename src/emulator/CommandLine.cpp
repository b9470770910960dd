/*
 * Reads the emulator's command line and carries out one command on a terminal state file.
 * runCommandLine registers the options that fit the command, parses them, insists on --state and
 * hands over to serve, seed, edit, fault or show. seed, add-user and add-glog lock and load the
 * state, change it in memory and write it back with compact. punch and fault leave the file alone
 * and send text lines through AdminChannel to the process running serve. serve takes the same
 * lock, opens the network side and the admin channel, and then stays in the Qt event loop until a
 * signal ends it.
 */
#include "CommandLine.h"

#include "AdminChannel.h"
#include "Clock.h"
#include "StateEdits.h"
#include "StateJson.h"
#include "StateStore.h"
#include "TerminalServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace Emulator {

namespace {

// Exit codes: kFailed for a well-formed command that could not be carried out, kUsage for a
// command line that is wrong in itself.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: ravelin-term COMMAND --state FILE [options]\n"
    "\n"
    "commands:\n"
    "  serve     run the terminal: --listen ADDRESS (127.0.0.1) --port N (5005) --password N\n"
    "            (else RAVELIN_TERMINAL_PASSWORD) --machine N --events-to HOST:PORT\n"
    "            --idle-limit SECONDS (7200, at least 3600); faults: --refuse-enable\n"
    "            --fail OP=STATUS --drop-after N --delay-ms MS --chunk-records N\n"
    "  seed      fill the terminal: --users N --days D [--from YYYY-MM-DD] [--photos] [--seed S]\n"
    "            [--items fingers|all]  (all: passwords, cards, time zones, departments, items 12-49)\n"
    "  add-user  --enroll E [--name TEXT] [--privilege P]\n"
    "  add-glog  --enroll E --time \"YYYY-MM-DD HH:MM[:SS]\" [--verify-mode V] [--photo N]\n"
    "  punch     --enroll E [--verify-mode V]   (a punch at the running terminal)\n"
    "  fault     --refuse-enable on|off | --fail OP=STATUS | --pass OP | --drop-after N\n"
    "            | --delay-ms MS | --clear      (changes the running terminal)\n"
    "  show      a summary of the state; --json: the whole state as JSON\n";

// Returns the exit code, so that a caller can report and leave in one statement.
int usage(QTextStream& err, const QString& problem)
{
    err << "ravelin-term: " << problem << "\n\n" << kUsageText;
    err.flush();
    return kUsage;
}

// Leaves out the usage text, because here the command line itself was understood.
int failed(QTextStream& err, const QString& problem)
{
    err << "ravelin-term: " << problem << "\n";
    err.flush();
    return kFailed;
}

/// A whole number option within [low, high].
bool number(const QCommandLineParser& parser, const char* name, qint64 low, qint64 high, qint64& value)
{
    bool ok = false;
    // An option left out without a default yields an empty text, which does not parse. So a bare
    // call also enforces that a needed option is present (--users, --enroll), while optional ones
    // are tested with isSet first.
    value = parser.value(QLatin1String(name)).toLongLong(&ok);
    return ok && value >= low && value <= high;
}

// Global because a signal handler receives no context: onSignal writes to [1], the notifier in the
// event loop watches [0].
int fdPair[2] = {-1, -1};

// Runs in signal context, where write is permitted but Qt calls are not. It therefore only sends a
// byte, and the event loop does the quitting.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(fdPair[1], &byte, 1);
}

/// Quits the event loop on SIGINT and SIGTERM, so that the state is saved.
void quitOnSignals(QObject* context)
{
    // Without the pair no handler is installed, and the signals keep their default action of
    // ending the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fdPair) != 0)
        return;
    auto* notifier = new QSocketNotifier(fdPair[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] { QCoreApplication::quit(); });
    // Installed last, so that a signal cannot reach onSignal while fdPair still holds -1 or nobody
    // watches the other end.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

/// Loads the state for an edit: takes its lock first.
Result<TerminalState> openForEdit(StateStore& store)
{
    // Locking before loading keeps other holders of the lock from changing the file between this
    // read and the later write. The caller's store is used, as the same object must do the saving.
    if (auto locked = store.lock(); !locked)
        return locked.error();
    return store.load();
}

QString summary(const TerminalState& state)
{
    return QStringLiteral("machine %1, %2 users, %3 general log records, %4 management log records")
        .arg(state.machineNumber())
        .arg(state.users.size())
        .arg(state.glog.size())
        .arg(state.slog.size());
}

// All options are checked before the state is opened, so a wrong command line neither takes the
// lock nor changes the file. After that the order is: save the overrides, build the server,
// listen, open the admin channel, install the signal handlers, run the loop.
int serve(const QCommandLineParser& parser, const QString& statePath, QTextStream& out, QTextStream& err)
{
    qint64 port = 0;
    qint64 password = 0;
    qint64 machine = 0;
    // Port 0 is accepted; by TCP convention it asks for any free port, and the start message
    // prints the server's own port rather than this value.
    if (!number(parser, "port", 0, 65535, port))
        return usage(err, QStringLiteral("--port must be 0..65535"));
    // QHostAddress parses numeric addresses and looks up no names, so a host name such as
    // "localhost" is null here and refused.
    const QHostAddress listenAddress(parser.value(QStringLiteral("listen")));
    if (listenAddress.isNull())
        return usage(err, QStringLiteral("--listen needs an IP address"));
    // The password from the environment keeps it out of the process list.
    const QString passwordText = parser.isSet(QStringLiteral("password"))
                                     ? parser.value(QStringLiteral("password"))
                                     : qEnvironmentVariable("RAVELIN_TERMINAL_PASSWORD");
    // An empty text counts as no password given, and the one stored in the state then stays in
    // force.
    const bool passwordGiven = !passwordText.isEmpty();
    if (passwordGiven) {
        bool ok = false;
        password = passwordText.toLongLong(&ok);
        // The upper bound is the largest qint32, the type the password is cast to when it is
        // stored.
        if (!ok || password < 0 || password > 0x7FFFFFFF)
            return usage(err, parser.isSet(QStringLiteral("password"))
                                  ? QStringLiteral("--password must be a whole number 0..2147483647")
                                  : QStringLiteral("RAVELIN_TERMINAL_PASSWORD must be a whole number "
                                                   "0..2147483647"));
    }
    SessionLimits limits;
    if (parser.isSet(QStringLiteral("idle-limit"))) {
        qint64 seconds = 0;
        // The largest value, 2000000 seconds, becomes 2000000000 ms, which still fits a signed
        // 32-bit number (at most 2147483647).
        if (!number(parser, "idle-limit", 3600, 2000000, seconds))
            return usage(err, QStringLiteral("--idle-limit must be 3600..2000000 seconds"));
        limits.idleMs = seconds * 1000;
    }
    if (parser.isSet(QStringLiteral("machine")) && !number(parser, "machine", 1, 255, machine))
        return usage(err, QStringLiteral("--machine must be 1..255"));
    QHostAddress eventAddress;
    quint16 eventPort = 0;
    if (parser.isSet(QStringLiteral("events-to"))) {
        const QString target = parser.value(QStringLiteral("events-to"));
        // The last colon separates the port, so an IPv6 address keeps its own: "::1:7000" splits
        // into "::1" and 7000.
        const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const uint p = target.mid(colon + 1).toUInt(&ok);
        eventAddress = QHostAddress(target.left(colon));
        // colon is -1 when there is none and 0 when the host is empty; both are refused. The port
        // is checked as a wider uint first, since a cast to quint16 would turn 65537 into 1.
        if (colon <= 0 || !ok || p == 0 || p > 65535 || eventAddress.isNull())
            return usage(err, QStringLiteral("--events-to needs HOST:PORT with an IP address"));
        eventPort = quint16(p);
    }

    // Collected in a local object because the server does not exist yet; it is copied into the
    // server's handler once that is built.
    Faults faults;
    faults.refuseEnableDevice(parser.isSet(QStringLiteral("refuse-enable")));
    for (const QString& fail : parser.values(QStringLiteral("fail"))) {
        const QStringList parts = fail.split(QLatin1Char('='));
        bool ok = false;
        const int status = parts.value(1).toInt(&ok);
        // Without "=" the second part is an empty text and toInt fails. "A=1=2" fails on the
        // number of parts. failOperation stands last because it already records the fault, and it
        // refuses an unknown operation name.
        if (parts.size() != 2 || !ok || status <= 0 || !faults.failOperation(parts[0], status))
            return usage(
                err, QStringLiteral("--fail needs OPERATION=STATUS, e.g. ReadAllGLogData=1; operations: ") +
                         operationNames().join(QLatin1Char(' ')));
    }
    qint64 value = 0;
    // Each of the following options overwrites its field only when given, so the defaults of
    // Faults hold otherwise.
    if (parser.isSet(QStringLiteral("drop-after"))) {
        if (!number(parser, "drop-after", 0, 1 << 30, value))
            return usage(err, QStringLiteral("--drop-after must be a record count"));
        faults.dropAfterLogRecords = value;
    }
    if (parser.isSet(QStringLiteral("delay-ms"))) {
        if (!number(parser, "delay-ms", 0, 60000, value))
            return usage(err, QStringLiteral("--delay-ms must be 0..60000"));
        faults.answerDelayMs = int(value);
    }
    if (parser.isSet(QStringLiteral("chunk-records"))) {
        // The protocol's own chunk size is the upper bound, so this option can make chunks smaller
        // but not larger.
        if (!number(parser, "chunk-records", 1, TermProtocol::kChunkRecords, value))
            return usage(err,
                         QStringLiteral("--chunk-records must be 1..%1").arg(TermProtocol::kChunkRecords));
        faults.mostRecordsPerChunk = qint32(value);
    }

    StateStore store(statePath);
    auto loaded = openForEdit(store);
    if (!loaded)
        return failed(err, loaded.error().message);
    // A reference into loaded, so the overrides below land in the very object that is saved and
    // then given to the server. loaded must outlive the server for that reason.
    TerminalState& state = loaded.value();
    // Given options replace the stored settings and are saved by compact below, so a later start
    // without them finds the same values.
    if (passwordGiven)
        state.settings.commPassword = qint32(password);
    // The info numbers count from 1 and the array from 0, hence the subtraction.
    if (parser.isSet(QStringLiteral("machine")))
        state.settings.info[InfoDeviceId - 1] = qint32(machine);
    if (auto saved = store.compact(state); !saved)
        return failed(err, saved.error().message);

    SystemClock clock;
    QObject context;
    // The server is handed the state, store and clock declared above it, and admin below refers to
    // the server. Locals are destroyed in reverse order, so each one goes before what it depends
    // on; keep this order of declarations.
    TerminalServer server(state, &store, clock);
    server.handler().faults() = faults;
    server.setLimits(limits);
    server.setEventTarget(eventAddress, eventPort);
    if (auto listening = server.listen(listenAddress, quint16(port)); !listening)
        return failed(err, listening.error().message);
    // Comes after the lock was taken, because listen removes any socket left under this state's
    // name and must not do so to a live terminal.
    AdminChannel admin(server);
    if (auto channel = admin.listen(statePath); !channel)
        return failed(err, channel.error().message);
    quitOnSignals(&context);
    out << "ravelin-term: listening on " << server.serverAddress().toString() << ":" << server.serverPort()
        << " (" << summary(state) << ")\n";
    // Flushed now, because exec blocks until shutdown and a buffered line would stay unseen until
    // then.
    out.flush();
    QCoreApplication::exec();
    out << "ravelin-term: stopped, state saved to " << statePath << "\n";
    out.flush();
    return 0;
}

// Fills a state from SeedOptions. --users and --days are required, the rest keeps the defaults of
// SeedOptions when left out. The ranges are checked before the lock is taken.
int seed(const QCommandLineParser& parser, const QString& statePath, QTextStream& out, QTextStream& err)
{
    SeedOptions options;
    qint64 value = 0;
    if (!number(parser, "users", 0, kMaxUsers, value))
        return usage(err, QStringLiteral("--users N is needed, 0..%1").arg(kMaxUsers));
    options.users = int(value);
    if (!number(parser, "days", 0, 3660, value))
        return usage(err, QStringLiteral("--days D is needed, 0..3660"));
    options.days = int(value);
    if (parser.isSet(QStringLiteral("from"))) {
        // fromString gives an invalid date for a wrong form as well as for an impossible day such
        // as 2024-02-30.
        options.from = QDate::fromString(parser.value(QStringLiteral("from")), QStringLiteral("yyyy-MM-dd"));
        if (!options.from.isValid())
            return usage(err, QStringLiteral("--from needs a date YYYY-MM-DD"));
    }
    if (parser.isSet(QStringLiteral("seed"))) {
        // The bound is the largest quint32, so the cast below loses nothing.
        if (!number(parser, "seed", 0, 0xFFFFFFFFLL, value))
            return usage(err, QStringLiteral("--seed must be a whole number"));
        options.seed = quint32(value);
    }
    options.photos = parser.isSet(QStringLiteral("photos"));
    if (parser.isSet(QStringLiteral("items"))) {
        const QString items = parser.value(QStringLiteral("items"));
        if (items != QLatin1String("fingers") && items != QLatin1String("all"))
            return usage(err, QStringLiteral("--items must be fingers or all"));
        options.allItems = items == QLatin1String("all");
    }
    StateStore store(statePath);
    auto loaded = openForEdit(store);
    if (!loaded)
        return failed(err, loaded.error().message);
    TerminalState& state = loaded.value();
    // A failure returns before compact, so a half-seeded state stays in memory and is not written.
    if (auto seeded = seedTerminal(state, options); !seeded)
        return failed(err, seeded.error().message);
    if (auto saved = store.compact(state); !saved)
        return failed(err, saved.error().message);
    out << "ravelin-term: seeded " << statePath << ": " << summary(state) << "\n";
    return 0;
}

// Serves punch, add-user and add-glog. punch returns early, since it needs a running terminal and
// that process holds the lock; the other two take the lock themselves and edit the file directly.
int edit(const QString& command, const QCommandLineParser& parser, const QString& statePath, QTextStream& out,
         QTextStream& err)
{
    qint64 enrollNo = 0;
    // The same range that AdminChannel accepts for a punch.
    if (!number(parser, "enroll", 1, 99999999, enrollNo))
        return usage(err, QStringLiteral("--enroll E is needed, 1..99999999"));
    // Any 32-bit verify-mode word, negative ones included (a Daigong number
    // that reaches bit 31).
    std::optional<qint32> verifyMode;
    if (parser.isSet(QStringLiteral("verify-mode"))) {
        qint64 word = 0;
        if (!number(parser, "verify-mode", -0x80000000LL, 0x7FFFFFFF, word))
            return usage(err, QStringLiteral("--verify-mode must be a whole number -2147483648..2147483647"));
        verifyMode = qint32(word);
    }

    if (command == QLatin1String("punch")) {
        // Builds the line AdminChannel::execute parses: --enroll 12 --verify-mode 1 becomes "punch
        // 12 1". Without a mode the third word is left out, not sent as 0.
        QString line = QStringLiteral("punch %1").arg(enrollNo);
        if (verifyMode)
            line += QStringLiteral(" %1").arg(*verifyMode);
        const auto answer = AdminChannel::send(statePath, line);
        if (!answer)
            return failed(err, answer.error().message);
        out << "ravelin-term: punch logged: " << *answer << "\n";
        return 0;
    }

    // Filled from the options before the state is opened, so that a bad time is reported without
    // touching the lock. The fields that depend on the state follow after loading.
    GLogRecord record;
    qint64 privilege = 0;
    if (command == QLatin1String("add-user")) {
        if (parser.isSet(QStringLiteral("privilege")) && !number(parser, "privilege", 0, 2, privilege))
            return usage(err, QStringLiteral("--privilege must be 0, 1 or 2"));
    } else {
        const QString text = parser.value(QStringLiteral("time"));
        // The form with seconds is tried first, then the one without, which leaves the seconds at
        // 0: "2024-03-05 08:07" becomes 08:07:00.
        QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!when.isValid())
            when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
        if (!when.isValid())
            return usage(err, QStringLiteral("--time \"YYYY-MM-DD HH:MM[:SS]\" is needed"));
        // Stays -1 when no photo is given, a value the option itself cannot take since its range
        // starts at 0.
        qint64 photo = -1;
        if (parser.isSet(QStringLiteral("photo")) && !number(parser, "photo", 0, 0x7FFFFFFF, photo))
            return usage(err, QStringLiteral("--photo must be a photo number 0..2147483647"));
        record.enrollNo = qint32(enrollNo);
        record.photoNo = qint32(photo);
        record.year = when.date().year();
        record.month = when.date().month();
        record.day = when.date().day();
        record.hour = when.time().hour();
        record.minute = when.time().minute();
        record.second = when.time().second();
    }

    StateStore store(statePath);
    auto loaded = openForEdit(store);
    if (!loaded)
        return failed(err, loaded.error().message);
    TerminalState& state = loaded.value();
    // Starts as an empty success only to have a value; both branches replace it. Just its success
    // is looked at here, because compact is given the whole state.
    Result<StateChanges> changes = StateChanges{};
    if (command == QLatin1String("add-user")) {
        // Seeded with the enroll number, so the generator yields the same sequence each time the
        // same user is added.
        QRandomGenerator random{quint32(enrollNo)};
        changes =
            addUser(state, qint32(enrollNo), parser.value(QStringLiteral("name")), qint32(privilege), random);
    } else {
        // Known only now, as it comes from the loaded state.
        record.eMachineNo = state.machineNumber();
        const auto user = state.users.constFind(record.enrollNo);
        // A given mode wins, then the known user's usual mode for that time of day. For an enroll
        // number without a user the hour decides: 07:30 gives packVerifyMode(1, 0, 1), and from
        // 12:00 on it is packVerifyMode(1, 1, 2).
        record.verifyMode = verifyMode ? *verifyMode
                            : user != state.users.cend()
                                ? usualVerifyMode(*user, QTime(record.hour, record.minute))
                                : packVerifyMode(1, record.hour < 12 ? 0 : 1, record.hour < 12 ? 1 : 2);
        changes = addGLog(state, record);
    }
    if (!changes)
        return failed(err, changes.error().message);
    // Reached only when the edit succeeded, so a refused user or record leaves the file as it was.
    if (auto saved = store.compact(state); !saved)
        return failed(err, saved.error().message);
    out << "ravelin-term: " << command << " done: " << summary(state) << "\n";
    return 0;
}

// Translates options into the text lines of AdminChannel. Values are passed on unchecked and
// judged by the terminal, so a bad one ends as kFailed with the terminal's message, not as a usage
// error.
int fault(const QCommandLineParser& parser, const QString& statePath, QTextStream& out, QTextStream& err)
{
    QStringList lines;
    // Goes first, so that --clear combined with --fail drops the old faults and keeps the new one.
    if (parser.isSet(QStringLiteral("clear")))
        lines << QStringLiteral("fault clear");
    if (parser.isSet(QStringLiteral("refuse-enable")))
        lines << QStringLiteral("fault refuse-enable ") + parser.value(QStringLiteral("refuse-enable"));
    // "ReadAllGLogData=1" becomes "fault fail ReadAllGLogData 1". The copy is needed because
    // replace works in place and fail is const.
    for (const QString& fail : parser.values(QStringLiteral("fail")))
        lines << QStringLiteral("fault fail ") + QString(fail).replace(QLatin1Char('='), QLatin1Char(' '));
    for (const QString& pass : parser.values(QStringLiteral("pass")))
        lines << QStringLiteral("fault pass ") + pass;
    if (parser.isSet(QStringLiteral("drop-after")))
        lines << QStringLiteral("fault drop-after ") + parser.value(QStringLiteral("drop-after"));
    if (parser.isSet(QStringLiteral("delay-ms")))
        lines << QStringLiteral("fault delay ") + parser.value(QStringLiteral("delay-ms"));
    if (lines.isEmpty())
        return usage(err, QStringLiteral("fault needs at least one fault option"));
    // Each line is sent on its own and takes effect at once. When one is refused the rest are not
    // sent, but the earlier ones stay in force.
    for (const QString& line : lines) {
        const auto answer = AdminChannel::send(statePath, line);
        if (!answer)
            return failed(err, answer.error().message);
    }
    out << "ravelin-term: faults changed\n";
    return 0;
}

// Only reads, and takes no lock, so a terminal that is running on the file and holds the lock does
// not stand in the way.
int show(const QString& statePath, bool json, QTextStream& out, QTextStream& err)
{
    StateStore store(statePath);
    const auto loaded = store.load();
    if (!loaded)
        return failed(err, loaded.error().message);
    const TerminalState& state = loaded.value();
    if (json) {
        out << QString::fromUtf8(stateJson(state, SystemClock().now()));
        return 0;
    }
    out << statePath << ": " << summary(state) << "\n";
    // constLast needs a list that is not empty. The record shown is the last in log order, which
    // need not be the latest in time.
    if (!state.glog.isEmpty()) {
        const GLogRecord& last = state.glog.constLast();
        out << QStringLiteral("last punch: enroll %1 at %2-%3-%4 %5:%6\n")
                   .arg(last.enrollNo)
                   .arg(last.year)
                   .arg(last.month, 2, 10, QLatin1Char('0'))
                   .arg(last.day, 2, 10, QLatin1Char('0'))
                   .arg(last.hour, 2, 10, QLatin1Char('0'))
                   .arg(last.minute, 2, 10, QLatin1Char('0'));
    }
    return 0;
}

} // namespace

// Expects the program name at index 0 and the command at index 1. The command must come before its
// options.
int runCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const QString command = arguments.value(1);
    static const QStringList commands = {QStringLiteral("serve"),    QStringLiteral("seed"),
                                         QStringLiteral("add-user"), QStringLiteral("add-glog"),
                                         QStringLiteral("punch"),    QStringLiteral("fault"),
                                         QStringLiteral("show")};
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        out << kUsageText;
        return 0;
    }
    // From here on the command is one of the seven, which lets the closing else branches below
    // stand for add-user, add-glog and punch. It also guarantees that index 1 exists when it is
    // removed later.
    if (!commands.contains(command))
        return usage(err, command.isEmpty() ? QStringLiteral("no command given")
                                            : QStringLiteral("unknown command ") + command);

    QCommandLineParser parser;
    // With a value name the option takes a value; without one it is a plain switch.
    const auto option = [&parser](const char* name, const char* value = nullptr) {
        parser.addOption(value ? QCommandLineOption(QLatin1String(name), QString(), QLatin1String(value))
                               : QCommandLineOption(QLatin1String(name)));
    };
    option("state", "FILE");
    // Options are registered per command, so one that belongs elsewhere, such as show --users 3,
    // is refused by the parser as unknown.
    if (command == QLatin1String("serve")) {
        // Written out in full because listen and port carry defaults, which value() returns when
        // the option is left out.
        parser.addOption(QCommandLineOption(QStringLiteral("listen"), QString(), QStringLiteral("ADDRESS"),
                                            QStringLiteral("127.0.0.1")));
        parser.addOption(QCommandLineOption(QStringLiteral("port"), QString(), QStringLiteral("N"),
                                            QStringLiteral("5005")));
        option("password", "N");
        option("machine", "N");
        option("events-to", "HOST:PORT");
        option("refuse-enable");
        option("fail", "OP=STATUS");
        option("drop-after", "N");
        option("delay-ms", "MS");
        option("chunk-records", "N");
        option("idle-limit", "SECONDS");
    } else if (command == QLatin1String("seed")) {
        option("users", "N");
        option("days", "D");
        option("from", "YYYY-MM-DD");
        option("photos");
        option("seed", "S");
        option("items", "KIND");
    } else if (command == QLatin1String("fault")) {
        // Takes on or off here, while under serve the same name is a plain switch: a running
        // terminal must also be able to turn it off.
        parser.addOption(
            QCommandLineOption(QStringLiteral("refuse-enable"), QString(), QStringLiteral("on|off")));
        option("fail", "OP=STATUS");
        option("pass", "OP");
        option("drop-after", "N");
        option("delay-ms", "MS");
        option("clear");
    } else if (command == QLatin1String("show")) {
        option("json");
    } else {
        option("enroll", "E");
        option("name", "TEXT");
        option("privilege", "P");
        option("time", "TIME");
        option("verify-mode", "V");
        option("photo", "N");
    }
    QStringList rest = arguments;
    // The parser skips the first entry as the program name; a command left in the list would be
    // counted as a positional argument and refused below.
    rest.removeAt(1);
    // parse reports an error to the caller, whereas process would print it and end the program
    // itself, bypassing err and the exit code.
    if (!parser.parse(rest))
        return usage(err, parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usage(err, QStringLiteral("unexpected argument ") + parser.positionalArguments().constFirst());
    const QString statePath = parser.value(QStringLiteral("state"));
    if (statePath.isEmpty())
        return usage(err, QStringLiteral("--state FILE is needed"));

    int result = 0;
    if (command == QLatin1String("serve"))
        result = serve(parser, statePath, out, err);
    else if (command == QLatin1String("seed"))
        result = seed(parser, statePath, out, err);
    else if (command == QLatin1String("fault"))
        result = fault(parser, statePath, out, err);
    else if (command == QLatin1String("show"))
        result = show(statePath, parser.isSet(QStringLiteral("json")), out, err);
    else
        result = edit(command, parser, statePath, out, err);
    // Both streams belong to the caller; flushing here puts the output out before the exit code is
    // returned.
    out.flush();
    err.flush();
    return result;
}

} // namespace Emulator
