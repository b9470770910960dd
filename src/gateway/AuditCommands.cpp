// The commands that check and tend a terminal's log rather than pull it:
// reconcile, purge and set-clock.

#include "AttendanceTransfer.h"
#include "CommandStreams.h"
#include "Fungsi.h"
#include "HeadlessCommand.h"
#include "HeadlessOptions.h"
#include "LogPurge.h"
#include "PullRules.h"
#include "PullService.h"
#include "Reconciliation.h"
#include "TermCtl.h"
#include "TerminalClock.h"
#include "TerminalLanes.h"
#include "TerminalWork.h"
#include "TransferParts.h"

#include <QJsonDocument>

#include <algorithm>

using namespace CommandStreams;

namespace {

/// The gateway's parts for one command: database, terminal controls, links.
struct CommandWorld
{
    // Members are built in the order of their declaration, not of this list, and each one takes
    // references to members declared above it. Moving a declaration could hand out a reference to
    // something not yet constructed. The count given to parts is at least 1, even when no terminal
    // is configured.
    CommandWorld(const GatewayValues& values, std::FILE* err, LineSink lines)
        : ui(err), db(ui), host(values, db, std::move(lines)),
          parts(clock, db, host, host, std::max<std::size_t>(1, values.terminals.size())),
          service(host, parts)
    {}
    // Covers the early returns of the commands. The body runs before any member is destroyed, so
    // the service and what it refers to are still whole.
    ~CommandWorld() { service.closeTerminal(); }
    CommandWorld(const CommandWorld&) = delete;
    CommandWorld& operator=(const CommandWorld&) = delete;

    StreamUi ui;
    Fungsi db;
    // A null date makes this clock return the plain wall time.
    const CommandClock clock{QDate()};
    LineHost host;
    TransferParts parts;
    PullService service;
};

/// The terminal controls of the sources, in their order.
std::vector<TermCtl*> controlsOf(const std::vector<AttendanceTransfer::Source>& sources)
{
    // One entry for each source at the same index, which lets the callbacks use one number for
    // controls, sources and results.
    std::vector<TermCtl*> controls;
    for (const AttendanceTransfer::Source& source : sources)
        controls.push_back(source.terminal);
    return controls;
}

} // namespace

int HeadlessCommand::reconcile(const Options& options)
{
    // The report alone goes to standard output, so that a script can read it.
    CommandWorld world(options.values, m_err, [this](const QString& line) { writeLine(m_err, line); });
    world.host.ConnectDatabase();
    if (!world.db.isOpen())
        return ExitDatabase;
    if (!world.service.connectTerminal())
        return ExitTerminal;
    // Read side by side, reported in the terminals' order: the first that
    // could not be read ends the command, as a walk through them would.
    const std::vector<AttendanceTransfer::Source> sources = world.service.terminals();
    struct Read
    {
        std::vector<Reconciliation::Punch> punches;
        // Starts as false, so a slot counts as failed until its log has been read.
        bool read = false;
        QString result;
    };
    // Sized before the lanes start and never resized while they run. Each reading callback writes
    // only its own slot, so the slots need no lock.
    std::vector<Read> reads(sources.size());
    std::vector<Reconciliation::Punch> punches;
    int code = 0;
    TerminalLanes(options.values.parallelReads)
        .run(
            controlsOf(sources),
            [&](std::size_t i) {
                const AttendanceTransfer::Source& source = sources[i];
                Read& r = reads[i];
                // An empty text tells runCommand that the read succeeded, and no value tells it
                // that the read failed. The returned text is used only for the error line.
                r.result = runCommand(
                    *source.terminal, source.machine, Bracket::Around, [&]() -> std::optional<QString> {
                        r.read = Reconciliation::readLog(*source.terminal, source.machine, options.from,
                                                         options.to, r.punches);
                        return r.read ? std::optional<QString>(QString()) : std::nullopt;
                    });
                // Runs after a failed read too; the punches wanted by then are in the slot.
                source.terminal->releaseRecords();
            },
            [&](std::size_t i) {
                // With three terminals and the second unread, the first one's punches are merged,
                // the second is named in the error and the third is not reported. The code set
                // here ends the command before the comparison, since a partial set of punches
                // would show differences that are not real.
                if (!reads[i].read) {
                    writeLine(m_err, QStringLiteral("ravelin reconcile: terminal ") + sources[i].name +
                                         QStringLiteral(": ") + reads[i].result);
                    code = ExitTerminal;
                    return false;
                }
                punches.insert(punches.end(), reads[i].punches.begin(), reads[i].punches.end());
                // Frees the slot's copy once it is merged, so the punches are not all held twice.
                reads[i] = {};
                return true;
            });
    if (code != 0)
        return code;
    // The comparison needs only the database and the collected punches, so the terminals are
    // released before it starts. The destructor of the world calls this a second time.
    world.service.closeTerminal();

    const Result<Reconciliation::Report> report =
        Reconciliation::compare(world.db, options.values.workUnits, options.from, options.to, punches);
    if (!report) {
        writeLine(m_err, QStringLiteral("ravelin reconcile: ") + report.error().message);
        return ExitPullFailed;
    }
    switch (options.format) {
    case Options::Format::Text:
        writeOut(Reconciliation::text(*report));
        break;
    case Options::Format::Csv: {
        // The rows end in CR LF already.
        const QByteArray bytes = Reconciliation::csv(*report).toUtf8();
        // Written as bytes, without an added line end, so the output is exactly what csv produced.
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_out);
        std::fflush(m_out);
        break;
    }
    case Options::Format::Json:
        writeOut(
            QString::fromUtf8(QJsonDocument(Reconciliation::json(*report)).toJson(QJsonDocument::Indented))
                .trimmed());
        break;
    }
    // A finished comparison ends in 0 or 1 according to the report; commands that could not get
    // this far have returned one of the named exit codes.
    return report->clean() ? 0 : 1;
}

int HeadlessCommand::purge(const Options& options)
{
    // Checked before anything is opened. Only more than one named terminal is refused; an empty
    // list passes on.
    if (options.values.terminals.size() > 1) {
        return printUsageError(
            QStringLiteral("purge empties one terminal at a time: name it with one --terminal"));
    }
    CommandWorld world(options.values, m_err, [this](const QString& line) { writeOut(line); });
    world.host.ConnectDatabase();
    if (!world.db.isOpen()) {
        writeOut(QStringLiteral("purge: not emptied: database unreachable: ") + world.db.lastError().message);
        return ExitDatabase;
    }
    if (!world.service.connectTerminal())
        return ExitTerminal;
    AttendanceTransfer& transfer = world.parts.transfer();
    // Set on the same transfer object that LogPurge receives below, so the limit has to be in
    // place before run.
    transfer.setClockDriftLimit(options.clockLimit);
    // Copied, not bound as a reference: terminals() is used here as a temporary, and a reference
    // to its first element would dangle after this statement.
    const AttendanceTransfer::Source source = world.service.terminals().front();
    LogPurge purge(transfer, world.db, options.values.workUnits);
    const LogPurge::Report report =
        purge.run(LogPurge::Terminal{source.name, source.terminal, source.machine}, options.acceptUnknown);
    // Printed before the outcome is turned into an exit code, so a refused or failed purge shows
    // its lines as well.
    for (const QString& line : report.lines)
        writeOut(QStringLiteral("purge: ") + line);
    switch (report.outcome) {
    case LogPurge::Outcome::Emptied:
        return ExitPulled;
    case LogPurge::Outcome::Refused:
        return ExitRefused;
    case LogPurge::Outcome::PullFailed:
    case LogPurge::Outcome::DatabaseFailed:
        return ExitPullFailed;
    // Leaves the switch for the return below, which also gives the function a value for an outcome
    // not listed here.
    case LogPurge::Outcome::TerminalFailed:
        break;
    }
    return ExitTerminal;
}

int HeadlessCommand::setClock(const Options& options)
{
    CommandWorld world(options.values, m_err, [this](const QString& line) { writeOut(line); });
    // The result is not used: a terminal without a connection gets its own line later and does not
    // keep the others from being set. No database is opened for this command.
    world.service.connectTerminal();
    const bool several = world.service.several();
    const std::vector<AttendanceTransfer::Source> sources = world.service.terminals();
    // Each terminal's line, made side by side and printed in their order.
    std::vector<QString> lines(sources.size());
    // char instead of bool, because vector<bool> packs several flags into one byte and lanes
    // writing neighbouring flags at the same time would race.
    std::vector<char> failed(sources.size(), 0);
    std::vector<TermCtl*> controls = controlsOf(sources);
    // A null control marks a terminal without a connection for the report step. The entry is kept,
    // not removed, so that the indexes still match the sources.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!sources[i].connected)
            controls[i] = nullptr;
    }
    int code = ExitPulled;
    TerminalLanes(options.values.parallelReads)
        .run(
            controls,
            [&](std::size_t i) {
                const AttendanceTransfer::Source& source = sources[i];
                const QString who =
                    several ? QStringLiteral("Terminal ") + source.name : QStringLiteral("Terminal");
                TermCtl& terminal = *source.terminal;
                const std::optional<qint64> before =
                    TerminalClock::drift(terminal, source.machine, QDateTime::currentDateTime());
                // Without a first reading nothing is set, since the line could not say how far off
                // the clock was.
                if (!before) {
                    lines[i] = who + QStringLiteral(": clock not read (") + lastErrorName(terminal) +
                               QLatin1Char(')');
                    failed[i] = 1;
                    return;
                }
                bool set = false;
                const QString result =
                    runCommand(terminal, source.machine, Bracket::Around, [&]() -> std::optional<QString> {
                        set = terminal.SetDeviceTime(source.machine);
                        return set ? std::optional<QString>(QString()) : std::nullopt;
                    });
                // The computer's time is taken anew, because setting the clock took some time
                // itself. The reading is made even if the setting failed, but is used only when it
                // succeeded.
                const std::optional<qint64> after =
                    TerminalClock::drift(terminal, source.machine, QDateTime::currentDateTime());
                QString& line = lines[i];
                line = who + QStringLiteral(": clock off by ") + TerminalClock::signedSeconds(*before);
                if (!set) {
                    line += QStringLiteral("; not set (") + result + QLatin1Char(')');
                    failed[i] = 1;
                } else {
                    line += QStringLiteral(" before setting, ") +
                            (after ? TerminalClock::signedSeconds(*after) : QStringLiteral("unread")) +
                            QStringLiteral(" after");
                    // A clock that was set but could not be read back counts as a failure, as the
                    // new time is unconfirmed.
                    if (!after)
                        failed[i] = 1;
                }
            },
            [&](std::size_t i) {
                // Both paths return true, so every terminal gets its line. One failure fixes the
                // exit code: a later success does not reset it.
                if (!controls[i]) {
                    const QString who =
                        several ? QStringLiteral("Terminal ") + sources[i].name : QStringLiteral("Terminal");
                    writeOut(who + QStringLiteral(": not connected"));
                    code = ExitTerminal;
                    return true;
                }
                writeOut(lines[i]);
                if (failed[i])
                    code = ExitTerminal;
                return true;
            });
    return code;
}
