/*
 * Turns the terminals that were given, as text from the command line or as installation groups,
 * into checked host, port, machine, location and password values. parseOption() and fromInstall()
 * each check one terminal and leave open what it did not give. apply() then takes the whole list
 * and fills the gaps from the shared values, so the caller must have put host, port, name,
 * password, machine and location into the GatewayValues before. Passwords are looked up by the
 * terminal's final name, which is why apply() settles the name first. Every refusal is returned as
 * an Error with a readable text.
 */
#include "GatewayTerminals.h"

#include "GatewaySettings.h"
#include "InstallSettings.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace GatewayTerminals {

namespace {

// The refusal texts for passwords and machines spell these two limits out in words, so a changed
// limit needs its texts changed too.
constexpr qint32 kMaxPassword = 999999;
constexpr qint32 kMaxMachine = 9;

/// A whole number from low to high, written without anything around it.
std::optional<qint32> wholeIn(const QString& text, qint32 low, qint32 high)
{
    bool ok = false;
    // Empty text, letters and numbers too large for an int all leave ok false, so they are refused
    // like a number out of range.
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// The name goes into lines, the punch ledger and an environment variable's
// name: plain characters only.
bool isValidName(const QString& name)
{
    // The first character must be a letter or digit and up to 63 more may follow, which makes 64
    // at most. Neither '=' nor ',' nor ':' can occur, so a name cannot be confused with the
    // separators of a --terminal value.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    return form.match(name).hasMatch();
}

const QString kNameRule = QStringLiteral("a name is 1 to 64 letters, digits, '.', '_' or '-'");

Error usage(const QString& text)
{
    return Error{0, text};
}

// Serves both as the name of a terminal that was given none and, with the host in small letters,
// as the key that finds repeated addresses.
QString addressOf(const QString& host, qint32 port)
{
    return host + QLatin1Char(':') + QString::number(port);
}

Error groupError(const QString& name, const QString& why)
{
    return usage(QStringLiteral("installation settings [terminal.") + name + QStringLiteral("]: ") + why);
}

// Has three results: an error for text that is no valid password, an empty optional for a blank
// one, and otherwise the number. Callers must tell the first two apart, because only a blank
// password lets the next source decide. The error names the group and the key but leaves out the
// value.
Result<std::optional<qint32>> groupPassword(const InstallTerminal& group)
{
    const QString text = group.password.trimmed();
    if (text.isEmpty())
        return std::optional<qint32>();
    const std::optional<qint32> password = wholeIn(text, 0, kMaxPassword);
    if (!password)
        return groupError(group.name, QStringLiteral("password must be a whole number 0 to 999999"));
    return password;
}

// The order of the steps is the order of precedence, and an invalid value stops the search with
// its error instead of falling through to the next source.
Result<qint32> passwordFor(const QString& name, const InstallSettings& install,
                           const QProcessEnvironment& environment, qint32 shared)
{
    const Result<std::optional<qint32>> own = passwordFromEnvironment(environment, passwordVariable(name));
    if (!own)
        return own.error();
    // Tests whether a number is there, not whether it is nonzero: a password of 0 is a set
    // password and ends the search.
    if (own->has_value())
        return **own;
    // A terminal of the command line, too, may have its password in the
    // group of its name.
    for (const InstallTerminal& group : install.terminals) {
        if (group.name != name)
            continue;
        const Result<std::optional<qint32>> kept = groupPassword(group);
        if (!kept)
            return kept.error();
        if (kept->has_value())
            return **kept;
    }
    return shared;
}

} // namespace

// Takes the value apart from left to right. "east=gate:4370,machine=2" splits at the comma into
// "east=gate:4370" and "machine=2"; the first gives name "east", host "gate" and port 4370, the
// second machine 2.
Result<Given> parseOption(const QString& value)
{
    const auto refuse = [&value](const QString& why) {
        return usage(QStringLiteral("--terminal must be ") + optionForm() + QStringLiteral(" (\"") + value +
                     QStringLiteral("\": ") + why + QLatin1Char(')'));
    };
    Given given;
    const QStringList fields = value.split(QLatin1Char(','));
    QString address = fields.first();
    // Only the first field is searched, so the '=' of "machine=2" is not taken for the end of a
    // name. A leading '=' gives an empty name, which isValidName() refuses.
    if (const qsizetype equals = address.indexOf(QLatin1Char('=')); equals >= 0) {
        given.name = address.left(equals);
        address = address.mid(equals + 1);
        if (!isValidName(given.name))
            return refuse(kNameRule);
    }
    // The last colon separates the port, so a host may contain colons itself. Position -1 means no
    // colon and 0 means no host; both are refused.
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return refuse(QStringLiteral("HOST:PORT expected"));
    const std::optional<qint32> port = wholeIn(address.mid(colon + 1), 1, 65535);
    if (!port)
        return refuse(QStringLiteral("the port must be 1 to 65535"));
    given.host = address.left(colon);
    given.port = *port;

    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QString& field = fields.at(i);
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        // Without an '=' the position is -1 and left() returns the whole field, so a bare
        // "machine" does yield the key "machine". The test for equals > 0 below sends it to the
        // unknown-field refusal.
        const QString key = field.left(equals);
        const QString text = equals < 0 ? QString() : field.mid(equals + 1);
        if (key == QLatin1String("machine") && equals > 0) {
            // The optional doubles as the mark that the field was seen, which works because a
            // refused number returns at once and leaves no empty machine behind.
            if (given.machine)
                return refuse(QStringLiteral("machine given twice"));
            given.machine = wholeIn(text, 1, kMaxMachine);
            if (!given.machine)
                return refuse(QStringLiteral("machine must be 1 to 9"));
        } else if (key == QLatin1String("location") && equals > 0) {
            if (given.location)
                return refuse(QStringLiteral("location given twice"));
            // "location=" with nothing after it stores an empty text, which counts as given:
            // apply() takes it instead of the shared location.
            given.location = text;
        } else {
            return refuse(QStringLiteral("unknown field \"") + field +
                          QStringLiteral("\"; a location with a comma belongs in the installation settings"));
        }
    }
    return given;
}

// Unlike a --terminal value, address, port and machine are trimmed first, and a blank machine
// means that the shared one applies.
Result<Given> fromInstall(const InstallTerminal& group)
{
    const auto refuse = [&group](const QString& why) {
        return groupError(group.name, why);
    };
    if (!isValidName(group.name))
        return refuse(kNameRule);
    Given given;
    given.name = group.name;
    given.host = group.address.trimmed();
    if (given.host.isEmpty())
        return refuse(QStringLiteral("address is missing"));
    const std::optional<qint32> port = wholeIn(group.port.trimmed(), 1, 65535);
    if (!port)
        return refuse(QStringLiteral("port must be 1 to 65535"));
    given.port = *port;
    if (!group.machine.trimmed().isEmpty()) {
        given.machine = wholeIn(group.machine.trimmed(), 1, kMaxMachine);
        if (!given.machine)
            return refuse(QStringLiteral("machine must be 1 to 9"));
    }
    // An empty location counts as not given here, so the shared location stays in force.
    if (!group.location.isEmpty())
        given.location = group.location;
    // Checked here so that a mistyped password is reported whichever
    // password the terminal ends up with.
    if (const Result<std::optional<qint32>> password = groupPassword(group); !password)
        return password.error();
    return given;
}

QString passwordVariable(const QString& name)
{
    // Capitals come first, since the loop keeps only A to Z and 0 to 9 and would turn small
    // letters into '_'. A terminal named by its address works too: "gate:4370" becomes GATE_4370.
    QString suffix = name.toUpper();
    for (QChar& c : suffix) {
        if (!(c >= QLatin1Char('A') && c <= QLatin1Char('Z')) &&
            !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            c = QLatin1Char('_');
    }
    return QStringLiteral("RAVELIN_TERMINAL_PASSWORD_") + suffix;
}

Result<std::optional<qint32>> passwordFromEnvironment(const QProcessEnvironment& environment,
                                                      const QString& variable)
{
    // An unset variable reads as empty text, so unset, empty and blank all end in the same empty
    // result.
    const QString text = environment.value(variable).trimmed();
    if (text.isEmpty())
        return std::optional<qint32>();
    const std::optional<qint32> password = wholeIn(text, 0, kMaxPassword);
    if (!password)
        return usage(variable + QStringLiteral(" must be a whole number 0 to 999999"));
    return password;
}

Result<void> apply(const std::vector<Given>& given, const InstallSettings& install,
                   const QProcessEnvironment& environment, GatewayValues& gw)
{
    // No terminal or one stays in the single values of gw, and gw.terminals remains empty, which
    // is how later code tells one terminal from several.
    if (given.size() <= 1) {
        const Given one = given.empty() ? Given{} : given.front();
        if (!given.empty()) {
            gw.terminalHost = one.host;
            gw.terminalPort = one.port;
            if (!one.name.isEmpty())
                gw.terminalName = one.name;
            gw.machine = one.machine.value_or(gw.machine);
            gw.location = one.location.value_or(gw.location);
        }
        // The name must be final before the password is looked up. A terminal given without a name
        // keeps the one already in gw, and only when that is empty too does HOST:PORT serve.
        const QString name =
            gw.terminalName.isEmpty() ? addressOf(gw.terminalHost, gw.terminalPort) : gw.terminalName;
        const Result<qint32> password = passwordFor(name, install, environment, gw.terminalPassword);
        if (!password)
            return password.error();
        gw.terminalPassword = *password;
        return {};
    }

    QHash<QString, QString> nameOfVariable;
    QSet<QString> addresses;
    for (const Given& g : given) {
        // The entry is added before its checks, so after an error gw.terminals holds a partly
        // filled list and gw must not be used.
        TerminalValues& t = gw.terminals.emplace_back();
        t.host = g.host;
        t.port = g.port;
        t.name = g.name.isEmpty() ? addressOf(g.host, g.port) : g.name;
        t.machine = g.machine.value_or(gw.machine);
        t.location = g.location.value_or(gw.location);
        // Two names with one password variable would share its password.
        const QString variable = passwordVariable(t.name);
        // "gate-2" and "gate.2" both lead to GATE_2 and are refused as sharing a variable. Equal
        // names give the same variable as well, so this one lookup finds both cases.
        if (const auto other = nameOfVariable.constFind(variable); other != nameOfVariable.cend()) {
            if (*other == t.name)
                return usage(QStringLiteral("terminal name ") + t.name + QStringLiteral(" given twice"));
            return usage(QStringLiteral("terminal names ") + *other + QStringLiteral(" and ") + t.name +
                         QStringLiteral(" share the password variable ") + variable);
        }
        // Host names do not depend on case, so "GATE:4370" under one name and "gate:4370" under
        // another count as the same terminal.
        const QString address = addressOf(t.host.toLower(), t.port);
        if (addresses.contains(address))
            return usage(QStringLiteral("terminal address ") + addressOf(t.host, t.port) +
                         QStringLiteral(" given twice"));
        nameOfVariable.insert(variable, t.name);
        addresses.insert(address);
        // The loop writes only to the entry's own password, so gw.terminalPassword is still the
        // shared one for each terminal.
        const Result<qint32> password = passwordFor(t.name, install, environment, gw.terminalPassword);
        if (!password)
            return password.error();
        t.password = *password;
    }
    return {};
}

} // namespace GatewayTerminals
