#pragma once

#include "Result.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>
#include <vector>

struct GatewayValues;
struct InstallSettings;
struct InstallTerminal;

/// The terminals of `ravelin pull` and `ravelin serve`: one or several, from
/// the command line's `--terminal` options, else the installation settings'
/// `[terminal.NAME]` groups, else the operator's one stored terminal.
namespace GatewayTerminals {

/// How a `--terminal` value is written.
inline QString optionForm()
{
    return QStringLiteral("[NAME=]HOST:PORT[,machine=N][,location=TEXT]");
}

/// One terminal as given; what was not given stays empty.
struct Given
{
    QString name; ///< empty: none given
    QString host;
    qint32 port = 0;
    std::optional<qint32> machine;
    std::optional<QString> location;
};

/// Reads a `--terminal` value; the error is the usage text.
Result<Given> parseOption(const QString& value);
/// Reads a `[terminal.NAME]` group (its password too is checked); the error
/// names the group and the key.
Result<Given> fromInstall(const InstallTerminal& group);

/// The environment variable holding the password of terminal `name`:
/// RAVELIN_TERMINAL_PASSWORD_ followed by the name in capitals, every
/// character other than a letter or a digit written "_"
/// ("gate-2" gives RAVELIN_TERMINAL_PASSWORD_GATE_2).
QString passwordVariable(const QString& name);

/// A terminal password held by an environment variable: nothing when the
/// variable is unset or empty; an error naming the variable (never its
/// value) when it is not a whole number 0 to 999999.
Result<std::optional<qint32>> passwordFromEnvironment(const QProcessEnvironment& environment,
                                                      const QString& variable);

/// Puts the terminals into `gw`, whose own terminal values (address, port,
/// name, password, machine, location) hold the stored settings and the
/// command line's shared options. No terminal given keeps the stored one; one
/// given replaces it; several fill `gw.terminals`, each with the shared
/// machine and location unless it names its own, and a name (HOST:PORT
/// unless given) that must differ from the others' as must its address.
///
/// Each terminal's password is the first that is set of: its environment
/// variable (passwordVariable()), the `password` of the installation's
/// `[terminal.NAME]` group of its name, and the shared password already in
/// `gw`. The error is the usage text.
Result<void> apply(const std::vector<Given>& given, const InstallSettings& install,
                   const QProcessEnvironment& environment, GatewayValues& gw);

} // namespace GatewayTerminals
