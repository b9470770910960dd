#include "GatewaySettings.h"

#include "GatewayTerminals.h"
#include "PullRules.h"
#include "SqlText.h"
#include "mdlPublic.h"

#include <QTime>

namespace GatewaySettings {

namespace {

Error usage(const QString& text)
{
    return Error{0, text};
}

/// The option's whole number from low to high into `target`; nothing given
/// leaves it. False when the option holds anything else.
bool wholeOption(const std::optional<QString>& option, qint32& target, qint32 low, qint32 high)
{
    if (!option)
        return true;
    bool ok = false;
    const int value = option->toInt(&ok);
    if (!ok || value < low || value > high)
        return false;
    target = value;
    return true;
}

/// A scheduled time that the clock never shows would silently never pull: the
/// option's or the installation's must be HH:MM or empty. A stored one is used
/// as the window uses it.
std::optional<QString> badScheduledTime(const std::optional<QString>& option, const char* optionName,
                                        const std::optional<QString>& installed, const char* key,
                                        const QString& time)
{
    const QString text = time.trimmed();
    if (text.isEmpty() || QTime::fromString(text, QStringLiteral("HH:mm")).isValid())
        return std::nullopt;
    if (option)
        return QStringLiteral("--%1 must be a time HH:MM").arg(QLatin1String(optionName));
    if (installed)
        return QStringLiteral("installation settings [gateway] %1 must be a time HH:MM")
            .arg(QLatin1String(key));
    return std::nullopt;
}

/// The most terminals read at once: each is a thread and a log in memory.
constexpr qint32 kMostParallelReads = 64;

/// `--parallel-reads`, else `[gateway] parallel_reads`, else the default.
Result<qint32> parallelReads(const std::optional<QString>& option, const std::optional<QString>& installed)
{
    const QString range = QStringLiteral("a whole number 1 to %1").arg(kMostParallelReads);
    qint32 reads = AttendanceTransfer::kParallelReads;
    if (option) {
        if (!wholeOption(option, reads, 1, kMostParallelReads))
            return usage(QStringLiteral("--parallel-reads must be ") + range);
        return reads;
    }
    const QString text = installed.value_or(QString()).trimmed();
    if (!text.isEmpty() && !wholeOption(text, reads, 1, kMostParallelReads))
        return usage(QStringLiteral("installation settings [gateway] parallel_reads must be ") + range +
                     QStringLiteral(": \"") + text + QLatin1Char('"'));
    return reads;
}

} // namespace

Result<Resolved> resolve(const Sources& sources, Use use)
{
    const Arguments& args = sources.arguments;
    const InstallSettings& install = sources.install;
    const OperatorSettings& stored = sources.stored;

    Resolved resolved;
    const Result<qint64> clockLimit = install.clockDriftLimitSeconds();
    if (!clockLimit)
        return clockLimit.error();
    resolved.clockLimitSeconds = *clockLimit;

    // Last source first; each earlier one that holds a value takes its place.
    GatewayValues& gw = resolved.values;
    gw.terminalHost = stored.ip;
    gw.terminalPort = mdlPublic::WholeNumber(stored.port);
    gw.terminalName = install.terminalName;
    gw.machine = stored.machineNumber();
    gw.workUnits = args.workUnits.value_or(install.workUnits.value_or(stored.skpd));
    gw.location = args.location.value_or(install.location.value_or(stored.lokasi));
    gw.scheduleTime1 = args.pullTime1.value_or(install.pullTime1.value_or(stored.jam1));
    gw.scheduleTime2 = args.pullTime2.value_or(install.pullTime2.value_or(stored.jam2));
    gw.db = DbSettings{args.dbHost.value_or(install.dbHost), args.dbName.value_or(install.dbName),
                       args.dbUser.value_or(install.dbUser), install.dbPassword,
                       args.dbPort.value_or(install.dbPort)};
    const QString dbPasswordVariable = QStringLiteral("RAVELIN_DB_PASSWORD");
    if (sources.environment.contains(dbPasswordVariable))
        gw.db.password = sources.environment.value(dbPasswordVariable);

    std::vector<GatewayTerminals::Given> terminals;
    for (const QString& value : args.terminals) {
        Result<GatewayTerminals::Given> given = GatewayTerminals::parseOption(value);
        if (!given)
            return given.error();
        terminals.push_back(std::move(given).value());
    }

    // The password every terminal has unless it has its own.
    const Result<std::optional<qint32>> sharedPassword = GatewayTerminals::passwordFromEnvironment(
        sources.environment, QStringLiteral("RAVELIN_TERMINAL_PASSWORD"));
    if (!sharedPassword)
        return sharedPassword.error();
    gw.terminalPassword = sharedPassword->value_or(mdlPublic::WholeNumber(stored.pwd));
    if (!wholeOption(args.terminalPassword, gw.terminalPassword, 0, 999999))
        return usage(QStringLiteral("--terminal-password must be a whole number"));
    if (!wholeOption(args.machine, gw.machine, 1, 9))
        return usage(QStringLiteral("--machine must be 1 to 9"));
    const Result<qint32> reads = parallelReads(args.parallelReads, install.parallelReads);
    if (!reads)
        return reads.error();
    gw.parallelReads = *reads;

    if (use.schedules) {
        if (const auto why =
                badScheduledTime(args.pullTime1, "jam1", install.pullTime1, "pull_time1", gw.scheduleTime1))
            return usage(*why);
        if (const auto why =
                badScheduledTime(args.pullTime2, "jam2", install.pullTime2, "pull_time2", gw.scheduleTime2))
            return usage(*why);
    }

    // The command line's terminals replace the installation's.
    if (terminals.empty()) {
        for (const InstallTerminal& group : install.terminals) {
            Result<GatewayTerminals::Given> given = GatewayTerminals::fromInstall(group);
            if (!given)
                return given.error();
            terminals.push_back(std::move(given).value());
        }
    }
    if (const Result<void> applied = GatewayTerminals::apply(terminals, install, sources.environment, gw);
        !applied)
        return applied.error();

    // Nothing is sent to the database with a list that could change a
    // statement (setting a clock sends nothing to it).
    if (use.database && !SqlText::isValidWorkUnitList(gw.workUnits))
        return usage(PullRules::invalidWorkUnitsText(gw.workUnits));
    return resolved;
}

} // namespace GatewaySettings
