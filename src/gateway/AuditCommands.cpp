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
#include "TerminalWork.h"
#include "TransferParts.h"

#include <QJsonDocument>

#include <algorithm>

using namespace CommandStreams;

namespace {

/// The gateway's parts for one command: database, terminal controls, links.
struct CommandWorld
{
    CommandWorld(const GatewayValues& values, std::FILE* err, LineSink lines)
        : ui(err), db(ui), host(values, db, std::move(lines)),
          parts(clock, db, host, host, std::max<std::size_t>(1, values.terminals.size())),
          service(host, parts)
    {}
    ~CommandWorld() { service.closeTerminal(); }
    CommandWorld(const CommandWorld&) = delete;
    CommandWorld& operator=(const CommandWorld&) = delete;

    StreamUi ui;
    Fungsi db;
    const CommandClock clock{QDate()};
    LineHost host;
    TransferParts parts;
    PullService service;
};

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
    std::vector<Reconciliation::Punch> punches;
    for (const AttendanceTransfer::Source& source : world.service.terminals()) {
        std::vector<Reconciliation::Punch> own;
        bool read = false;
        const QString result =
            runCommand(*source.terminal, source.machine, Bracket::Around, [&]() -> std::optional<QString> {
                read =
                    Reconciliation::readLog(*source.terminal, source.machine, options.from, options.to, own);
                return read ? std::optional<QString>(QString()) : std::nullopt;
            });
        if (!read) {
            writeLine(m_err, QStringLiteral("ravelin reconcile: terminal ") + source.name +
                                 QStringLiteral(": ") + result);
            return ExitTerminal;
        }
        punches.insert(punches.end(), own.begin(), own.end());
    }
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
    return report->clean() ? 0 : 1;
}

int HeadlessCommand::purge(const Options& options)
{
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
    transfer.setClockDriftLimit(options.clockLimit);
    const AttendanceTransfer::Source source = world.service.terminals().front();
    LogPurge purge(transfer, world.db, options.values.workUnits);
    const LogPurge::Report report =
        purge.run(LogPurge::Terminal{source.name, source.terminal, source.machine}, options.acceptUnknown);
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
    case LogPurge::Outcome::TerminalFailed:
        break;
    }
    return ExitTerminal;
}

int HeadlessCommand::setClock(const Options& options)
{
    CommandWorld world(options.values, m_err, [this](const QString& line) { writeOut(line); });
    world.service.connectTerminal();
    int code = ExitPulled;
    const bool several = world.service.several();
    for (const AttendanceTransfer::Source& source : world.service.terminals()) {
        const QString who = several ? QStringLiteral("Terminal ") + source.name : QStringLiteral("Terminal");
        if (!source.connected) {
            writeOut(who + QStringLiteral(": not connected"));
            code = ExitTerminal;
            continue;
        }
        TermCtl& terminal = *source.terminal;
        const std::optional<qint64> before =
            TerminalClock::drift(terminal, source.machine, QDateTime::currentDateTime());
        if (!before) {
            writeOut(who + QStringLiteral(": clock not read (") + lastErrorName(terminal) + QLatin1Char(')'));
            code = ExitTerminal;
            continue;
        }
        bool set = false;
        const QString result =
            runCommand(terminal, source.machine, Bracket::Around, [&]() -> std::optional<QString> {
                set = terminal.SetDeviceTime(source.machine);
                return set ? std::optional<QString>(QString()) : std::nullopt;
            });
        const std::optional<qint64> after =
            TerminalClock::drift(terminal, source.machine, QDateTime::currentDateTime());
        QString line = who + QStringLiteral(": clock off by ") + TerminalClock::signedSeconds(*before);
        if (!set) {
            line += QStringLiteral("; not set (") + result + QLatin1Char(')');
            code = ExitTerminal;
        } else {
            line += QStringLiteral(" before setting, ") +
                    (after ? TerminalClock::signedSeconds(*after) : QStringLiteral("unread")) +
                    QStringLiteral(" after");
            if (!after)
                code = ExitTerminal;
        }
        writeOut(line);
    }
    return code;
}
