#pragma once

#include "AttendanceTransfer.h"
#include "Fungsi.h"
#include "InstallSettings.h"
#include "Result.h"
#include "StoredSettings.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

/// One terminal of a gateway with several.
struct TerminalValues
{
    QString name; ///< the name its punches are kept under and its lines show
    QString host;
    qint32 port = 0;
    qint32 password = 0;
    qint32 machine = 1;
    QString location; ///< the location its punches are merged with

    bool operator==(const TerminalValues&) const = default;
};

/// The values a command without a window runs with: the operator's values as
/// the window would hold them, after the installation's and the command
/// line's.
struct GatewayValues
{
    QString terminalHost;
    qint32 terminalPort = 0;
    /// The name the terminal's punches are kept under; empty: host:port.
    QString terminalName;
    qint32 terminalPassword = 0;
    qint32 machine = 1;
    QString workUnits;
    QString location;
    QString scheduleTime1;
    QString scheduleTime2;
    DbSettings db;
    /// A gateway of several terminals: each one's values (the terminal
    /// values above are then unused). Empty for the one terminal above.
    std::vector<TerminalValues> terminals;
    /// How many terminals are read at once (1: one after another).
    qint32 parallelReads = AttendanceTransfer::kParallelReads;
};

/// Where each value of `ravelin pull`, `serve`, `reconcile`, `purge`,
/// `set-clock` and `explain` comes from: the first of its sources that holds it.
///
/// | value                  | sources, first first                                              |
/// |------------------------|-------------------------------------------------------------------|
/// | terminals              | every `--terminal`; the installation's `[terminal.NAME]` groups;  |
/// |                        | the stored `IP` and `PORT` (one terminal)                         |
/// | a terminal's name      | `--terminal NAME=`; the group's NAME; `[device] name` (one        |
/// |                        | terminal); HOST:PORT                                              |
/// | a terminal's password  | `RAVELIN_TERMINAL_PASSWORD_<NAME>`; the `password` of the group   |
/// |                        | of its name; `--terminal-password`; `RAVELIN_TERMINAL_PASSWORD`;  |
/// |                        | the stored `PWD`                                                  |
/// | a terminal's machine   | `machine=` of its `--terminal` or group; `--machine`; the stored  |
/// |                        | `DEVICE`                                                          |
/// | a terminal's location  | `location=` of its `--terminal` or group; `--lokasi`;             |
/// |                        | `[gateway] location`; the stored `LOKASI`                         |
/// | work units             | `--skpd`; `[gateway] work_units`; the stored `SKPD`               |
/// | scheduled times        | `--jam1`, `--jam2`; `[gateway] pull_time1`, `pull_time2`; the     |
/// |                        | stored `JAM1`, `JAM2`                                             |
/// | database host, port,   | `--db-host`, `--db-port`, `--db-user`, `--db-name`; `[database]`  |
/// | user, name             | (with its defaults)                                               |
/// | database password      | `RAVELIN_DB_PASSWORD` (set, even empty); `[database] password`    |
/// | clock drift limit      | `[gateway] clock_drift_limit`; 2 minutes                          |
/// | terminals read at once | `--parallel-reads` (pull, serve, reconcile); `[gateway]`          |
/// |                        | `parallel_reads`; 8                                               |
namespace GatewaySettings {

/// What the command line gave, as written; nothing: the option was not given.
struct Arguments
{
    QStringList terminals;                   ///< every `--terminal`, in order
    std::optional<QString> terminalPassword; ///< `--terminal-password`
    std::optional<QString> machine;          ///< `--machine`
    std::optional<QString> workUnits;        ///< `--skpd`
    std::optional<QString> location;         ///< `--lokasi`
    std::optional<QString> dbHost;           ///< `--db-host`
    std::optional<QString> dbPort;           ///< `--db-port`
    std::optional<QString> dbUser;           ///< `--db-user`
    std::optional<QString> dbName;           ///< `--db-name`
    std::optional<QString> pullTime1;        ///< `--jam1` (serve)
    std::optional<QString> pullTime2;        ///< `--jam2` (serve)
    std::optional<QString> parallelReads;    ///< `--parallel-reads` (pull, serve, reconcile)
};

/// Every source of the values.
struct Sources
{
    Arguments arguments;
    QProcessEnvironment environment;
    InstallSettings install;
    OperatorSettings stored;
};

/// What the command does with the values, which decides what is checked.
struct Use
{
    /// `serve`: the scheduled times must be times HH:MM (a stored one is
    /// used as the window uses it).
    bool schedules = false;
    /// Every command but `set-clock`: the work units are spliced into
    /// statements, so the list must have a form that cannot change one.
    bool database = true;
};

/// The values and the drift a terminal's clock may have before a pull warns.
struct Resolved
{
    GatewayValues values;
    qint64 clockLimitSeconds = 0;
};

/// Each value from its sources in the order of the table above. The error
/// is the usage text of the first value that cannot be used (never a
/// password itself).
Result<Resolved> resolve(const Sources& sources, Use use);

} // namespace GatewaySettings
