// Where each value of the commands without a window comes from: every value
// from each of its sources, the sources above it left out, and the values that
// cannot be used, named by their source.

#include "GatewaySettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

namespace {

using Resolved = GatewaySettings::Resolved;

/// The sources a row gives, each as "SOURCE=VALUE":
///   --OPTION=VALUE          the command line (`--terminal` may repeat)
///   env:NAME=VALUE          the environment
///   install:GROUP/KEY=VALUE the installation settings file
///   stored:KEY=VALUE        the settings the window stored
/// Nothing else is set: an empty environment, an installation file with no
/// other key, stored work units "1".
class World
{
public:
    // Turns a row's items into the inputs of resolve. Repeated `--terminal` items add up in order;
    // for the other keys a later item replaces an earlier one.
    GatewaySettings::Sources sources(const QStringList& given)
    {
        GatewaySettings::Sources s;
        // Resolving for the database checks the work units, so rows about other values start from
        // a usable list. It is set before the loop so that a `stored:SKPD` item can replace it.
        s.stored.skpd = QStringLiteral("1");
        // A new file name for each call keeps keys of an earlier row out of this one.
        const QString iniPath = m_dir.filePath(QStringLiteral("install%1.ini").arg(++m_files));
        {
            // The inner block matters: QSettings writes its pending values at the latest when it
            // is destroyed, and the file is loaded right after.
            QSettings ini(iniPath, QSettings::IniFormat);
            for (const QString& item : given) {
                const qsizetype equals = item.indexOf(QLatin1Char('='));
                const QString key = item.left(equals);
                const QString value = item.mid(equals + 1);
                // The number passed to mid is the prefix's length: 8 for "install:", 4 for "env:",
                // 7 for "stored:". What is left of "install:terminal.hall/port" is the group
                // terminal.hall and its key port.
                if (key.startsWith(QLatin1String("install:")))
                    ini.setValue(key.mid(8), value);
                else if (key.startsWith(QLatin1String("env:")))
                    s.environment.insert(key.mid(4), value);
                else if (key.startsWith(QLatin1String("stored:")))
                    storedField(s.stored, key.mid(7)) = value;
                else if (key == QLatin1String("--terminal"))
                    s.arguments.terminals.append(value);
                else
                    argument(s.arguments, key) = value;
            }
        }
        s.install = InstallSettings::loadFrom(iniPath);
        return s;
    }

private:
    // Returns a reference into the given settings, so the caller assigns straight to the field.
    // The table holds pointers to members, not to one object's fields, and so can be static and
    // serve each call.
    static QString& storedField(OperatorSettings& stored, const QString& key)
    {
        static const std::map<QString, QString OperatorSettings::*> fields{
            {QStringLiteral("IP"), &OperatorSettings::ip},
            {QStringLiteral("PORT"), &OperatorSettings::port},
            {QStringLiteral("PWD"), &OperatorSettings::pwd},
            {QStringLiteral("DEVICE"), &OperatorSettings::device},
            {QStringLiteral("LOKASI"), &OperatorSettings::lokasi},
            {QStringLiteral("JAM1"), &OperatorSettings::jam1},
            {QStringLiteral("JAM2"), &OperatorSettings::jam2},
            {QStringLiteral("SKPD"), &OperatorSettings::skpd},
        };
        const auto found = fields.find(key);
        // A mistyped key in a row ends the test program here; ignoring it would let the row pass
        // or fail for the wrong reason.
        if (found == fields.end())
            qFatal("no stored key %s", qPrintable(key));
        return stored.*(found->second);
    }

    // Like storedField, but the fields are optional: assigning even an empty text marks the option
    // as given, which differs from leaving it out. `--terminal` is not in the table because it
    // goes to a list.
    static std::optional<QString>& argument(GatewaySettings::Arguments& arguments, const QString& option)
    {
        using A = GatewaySettings::Arguments;
        static const std::map<QString, std::optional<QString> A::*> options{
            {QStringLiteral("--terminal-password"), &A::terminalPassword},
            {QStringLiteral("--machine"), &A::machine},
            {QStringLiteral("--skpd"), &A::workUnits},
            {QStringLiteral("--lokasi"), &A::location},
            {QStringLiteral("--db-host"), &A::dbHost},
            {QStringLiteral("--db-port"), &A::dbPort},
            {QStringLiteral("--db-user"), &A::dbUser},
            {QStringLiteral("--db-name"), &A::dbName},
            {QStringLiteral("--jam1"), &A::pullTime1},
            {QStringLiteral("--jam2"), &A::pullTime2},
            {QStringLiteral("--parallel-reads"), &A::parallelReads},
        };
        const auto found = options.find(option);
        if (found == options.end())
            qFatal("no option %s", qPrintable(option));
        return arguments.*(found->second);
    }

    // Removes the installation files when the test object goes.
    QTemporaryDir m_dir;
    int m_files = 0;
};

/// Each terminal of a gateway with several: "NAME HOST:PORT machine M
/// location L password P", joined by "; ".
QString terminalsText(const GatewayValues& gw)
{
    QStringList terminals;
    for (const TerminalValues& t : gw.terminals) {
        // The first arg call fills %1 and %2 in one pass, so a percent sign in the name cannot be
        // taken for the host's place. Each later call fills the lowest number left, so the calls
        // must stay in the order port, machine, location, password.
        terminals << QStringLiteral("%1 %2:%3 machine %4 location %5 password %6")
                         .arg(t.name, t.host)
                         .arg(t.port)
                         .arg(t.machine)
                         .arg(t.location)
                         .arg(t.password);
    }
    return terminals.join(QStringLiteral("; "));
}

/// The value a row looks at, by name.
QString valueOf(const Resolved& r, const QString& name)
{
    // Each reader gives text, numbers included, so that one string column can hold the expected
    // value of whichever setting a row names.
    static const std::map<QString, std::function<QString(const Resolved&)>> values{
        {QStringLiteral("terminal host"),
         [](const Resolved& x) {
             return x.values.terminalHost;
         }},
        {QStringLiteral("terminal port"),
         [](const Resolved& x) {
             return QString::number(x.values.terminalPort);
         }},
        {QStringLiteral("terminal name"),
         [](const Resolved& x) {
             return x.values.terminalName;
         }},
        {QStringLiteral("terminal password"),
         [](const Resolved& x) {
             return QString::number(x.values.terminalPassword);
         }},
        {QStringLiteral("machine"),
         [](const Resolved& x) {
             return QString::number(x.values.machine);
         }},
        {QStringLiteral("location"),
         [](const Resolved& x) {
             return x.values.location;
         }},
        {QStringLiteral("work units"),
         [](const Resolved& x) {
             return x.values.workUnits;
         }},
        {QStringLiteral("pull time 1"),
         [](const Resolved& x) {
             return x.values.scheduleTime1;
         }},
        {QStringLiteral("pull time 2"),
         [](const Resolved& x) {
             return x.values.scheduleTime2;
         }},
        {QStringLiteral("database host"),
         [](const Resolved& x) {
             return x.values.db.host;
         }},
        {QStringLiteral("parallel reads"),
         [](const Resolved& x) {
             return QString::number(x.values.parallelReads);
         }},
        {QStringLiteral("database port"),
         [](const Resolved& x) {
             return x.values.db.port;
         }},
        {QStringLiteral("database user"),
         [](const Resolved& x) {
             return x.values.db.user;
         }},
        {QStringLiteral("database name"),
         [](const Resolved& x) {
             return x.values.db.database;
         }},
        {QStringLiteral("database password"),
         [](const Resolved& x) {
             return x.values.db.password;
         }},
        {QStringLiteral("clock limit"),
         [](const Resolved& x) {
             // This one sits beside the gateway values rather than in them, and is in seconds
             // although the installation file gives minutes.
             return QString::number(x.clockLimitSeconds);
         }},
        {QStringLiteral("terminals"),
         [](const Resolved& x) {
             return terminalsText(x.values);
         }},
    };
    const auto found = values.find(name);
    // As with the keys, an unknown name in a row stops the program instead of comparing against
    // nothing.
    if (found == values.end())
        qFatal("no value %s", qPrintable(name));
    return found->second(r);
}

} // namespace

class TestGatewaySettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name ending in _data, runs that first, and
    // then calls the test once for each row it added.
    void eachValueFromItsSources_data();
    void eachValueFromItsSources();
    void valuesThatCannotBeUsed_data();
    void valuesThatCannotBeUsed();
    void checksFollowTheCommand();

private:
    // Shared by the rows of both tables; they stay apart because each call to sources starts from
    // fresh values and a fresh file.
    World m_world;
};

void TestGatewaySettings::eachValueFromItsSources_data()
{
    // The column names and types must match the QFETCH lines of the test, which look them up by
    // name at run time.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // One terminal: the command line's, the installation's one group, the stored one.
    const QStringList stored{"stored:IP=10.0.0.3", "stored:PORT=4370", "stored:PWD=333", "stored:DEVICE=3",
                             "stored:LOKASI=stored place"};
    // The stored terminal stays among the sources, so the row shows that the command line wins and
    // not merely that it is read.
    QTest::newRow("host: --terminal") << (stored + QStringList{"--terminal=10.0.0.1:5005"}) << "terminal host"
                                      << "10.0.0.1";
    QTest::newRow("host: stored") << stored << "terminal host"
                                  << "10.0.0.3";
    QTest::newRow("port: --terminal") << (stored + QStringList{"--terminal=10.0.0.1:5005"}) << "terminal port"
                                      << "5005";
    QTest::newRow("port: stored") << stored << "terminal port"
                                  << "4370";
    // A stored port that is not a number becomes 0 without an error, whereas port 0 in an
    // installation group is refused in the other table.
    QTest::newRow("port: stored, not a number") << QStringList{"stored:PORT=x"} << "terminal port"
                                                << "0";
    // The name written before the address wins over the [device] name, which is also given here.
    QTest::newRow("name: --terminal NAME=")
        << (stored + QStringList{"--terminal=gate=10.0.0.1:5005", "install:device/name=front"})
        << "terminal name"
        << "gate";
    QTest::newRow("name: [device] name")
        << (stored + QStringList{"install:device/name=front"}) << "terminal name"
        << "front";
    // With a single terminal the name stays empty; the rows with several terminals show the
    // address put in its place.
    QTest::newRow("name: none (the address is used)") << stored << "terminal name"
                                                      << "";
    // The name is the part of the group's title after "terminal.", and it goes before the [device]
    // name.
    QTest::newRow("name: the one group's")
        << (stored + QStringList{"install:terminal.hall/address=10.0.0.2", "install:terminal.hall/port=4370",
                                 "install:device/name=front"})
        << "terminal name"
        << "hall";
    QTest::newRow("host: the one group's")
        << (stored + QStringList{"install:terminal.hall/address=10.0.0.2", "install:terminal.hall/port=4370"})
        << "terminal host"
        << "10.0.0.2";
    QTest::newRow("host: --terminal over the group")
        << (stored + QStringList{"install:terminal.hall/address=10.0.0.2", "install:terminal.hall/port=4370",
                                 "--terminal=10.0.0.1:5005"})
        << "terminal host"
        << "10.0.0.1";

    // Ordered from the strongest source to the weakest, each with its position counted from 1 as
    // the password. The variable and the group belong to the terminal named gate; the variable's
    // name has it in capitals.
    const QStringList passwords{"env:RAVELIN_TERMINAL_PASSWORD_GATE=1", "install:terminal.gate/password=2",
                                "--terminal-password=3", "env:RAVELIN_TERMINAL_PASSWORD=4", "stored:PWD=5"};
    // Each round drops the sources above the one tested. With first = 2 what remains is 3, 4 and
    // 5, and `--terminal-password` must give 3. In the last round the stored password serves a
    // terminal named on the command line.
    for (int first = 0; first < passwords.size(); ++first) {
        // The row's name is the text before the first equals sign, so the password itself is left
        // out.
        QTest::addRow("password: %s", qPrintable(passwords[first].section(QLatin1Char('='), 0, 0)))
            << (QStringList{"--terminal=gate=10.0.0.1:5005"} + passwords.mid(first)) << "terminal password"
            << QString::number(first + 1);
    }
    QTest::newRow("password: none") << QStringList{"--terminal=gate=10.0.0.1:5005"} << "terminal password"
                                    << "0";
    // The terminal's own variable holds one space, which counts as not set, so the shared variable
    // supplies 4. The database password's variable behaves differently: set empty, it is used.
    QTest::newRow("password: a blank variable is unset")
        << QStringList{"--terminal=gate=10.0.0.1:5005",
                       "env:RAVELIN_TERMINAL_PASSWORD_GATE= ", "env:RAVELIN_TERMINAL_PASSWORD=4"}
        << "terminal password"
        << "4";
    QTest::newRow("password: stored, for the stored terminal")
        << QStringList{"stored:PWD=777"} << "terminal password"
        << "777";

    // The machine number inside the terminal's own option beats `--machine`, which beats the
    // stored one: 7 over 8 over 9.
    QTest::newRow("machine: --terminal machine=")
        << QStringList{"--terminal=10.0.0.1:5005,machine=7", "--machine=8", "stored:DEVICE=9"} << "machine"
        << "7";
    // A group's own number also beats `--machine`, even though that comes from the command line:
    // what is said of one terminal goes before what is said for them all.
    QTest::newRow("machine: the group's")
        << QStringList{"install:terminal.hall/address=10.0.0.2", "install:terminal.hall/port=4370",
                       "install:terminal.hall/machine=6", "--machine=8", "stored:DEVICE=9"}
        << "machine"
        << "6";
    QTest::newRow("machine: --machine") << QStringList{"--machine=8", "stored:DEVICE=9"} << "machine"
                                        << "8";
    QTest::newRow("machine: stored") << QStringList{"stored:DEVICE=9"} << "machine"
                                     << "9";
    // A stored 12 is outside 1 to 9 and quietly becomes 1, while `--machine=10` is an error.
    QTest::newRow("machine: stored, not one the window writes")
        << QStringList{"stored:DEVICE=12"} << "machine"
        << "1";

    // The same scheme as the passwords, with letters: the item at position first carries 'a' +
    // first, so at first = 2 the [gateway] location must give "c".
    const QStringList locations{"--terminal=10.0.0.1:5005,location=a", "--lokasi=b",
                                "install:gateway/location=c", "stored:LOKASI=d"};
    for (int first = 0; first < locations.size(); ++first) {
        QTest::addRow("location: %s", qPrintable(locations[first].section(QLatin1Char('='), 0, 0)))
            << locations.mid(first) << "location" << QString(QLatin1Char(char('a' + first)));
    }
    QTest::newRow("location: the group's")
        << QStringList{"install:terminal.hall/address=10.0.0.2", "install:terminal.hall/port=4370",
                       "install:terminal.hall/location=hall", "--lokasi=b"}
        << "location"
        << "hall";
    // The key is present, so its empty value counts and hides the stored "d".
    QTest::newRow("location: [gateway] location set empty")
        << QStringList{"install:gateway/location=", "stored:LOKASI=d"} << "location"
        << "";

    QTest::newRow("work units: --skpd")
        << QStringList{"--skpd=1,2", "install:gateway/work_units=3", "stored:SKPD=4"} << "work units"
        << "1,2";
    QTest::newRow("work units: [gateway] work_units")
        << QStringList{"install:gateway/work_units=3", "stored:SKPD=4"} << "work units"
        << "3";
    QTest::newRow("work units: stored") << QStringList{"stored:SKPD=4"} << "work units"
                                        << "4";

    // Both pull times have the same three sources, so the rows are built from the digit: 2 gives
    // `--jam2`, gateway/pull_time2 and JAM2. The hours 06, 07 and 08 tell which source was used.
    for (const char* n : {"1", "2"}) {
        const QString value = QStringLiteral("pull time ") + QLatin1String(n);
        QTest::addRow("pull time %s: --jam%s", n, n)
            << QStringList{QStringLiteral("--jam%1=06:00").arg(n),
                           QStringLiteral("install:gateway/pull_time%1=07:00").arg(n),
                           QStringLiteral("stored:JAM%1=08:00").arg(n)}
            << value << "06:00";
        QTest::addRow("pull time %s: [gateway] pull_time%s", n, n)
            << QStringList{QStringLiteral("install:gateway/pull_time%1=07:00").arg(n),
                           QStringLiteral("stored:JAM%1=08:00").arg(n)}
            << value << "07:00";
        QTest::addRow("pull time %s: stored", n)
            << QStringList{QStringLiteral("stored:JAM%1=08:00").arg(n)} << value << "08:00";
    }

    // Maps each [database] key to its option's name, without the dashes, and to the default
    // expected when neither is given. The key name goes with `--db-name`.
    const std::map<QString, std::pair<QString, QString>> database{
        {QStringLiteral("host"), {QStringLiteral("db-host"), QStringLiteral("localhost")}},
        {QStringLiteral("port"), {QStringLiteral("db-port"), QStringLiteral("3306")}},
        {QStringLiteral("user"), {QStringLiteral("db-user"), QStringLiteral("absensi")}},
        {QStringLiteral("name"), {QStringLiteral("db-name"), QStringLiteral("kelta_absensischema")}},
    };
    // The port's rows use the same words as the rest: it is kept as text, and resolve accepts
    // "from-option" for it.
    for (const auto& [key, option] : database) {
        const QString value = QStringLiteral("database ") + key;
        QTest::addRow("database %s: --%s", qPrintable(key), qPrintable(option.first))
            << QStringList{QStringLiteral("--%1=from-option").arg(option.first),
                           QStringLiteral("install:database/%1=from-file").arg(key)}
            << value << "from-option";
        QTest::addRow("database %s: [database]", qPrintable(key))
            << QStringList{QStringLiteral("install:database/%1=from-file").arg(key)} << value << "from-file";
        // No sources at all beyond the stored work units, so the built-in default must appear.
        QTest::addRow("database %s: default", qPrintable(key)) << QStringList{} << value << option.second;
    }
    QTest::newRow("database password: RAVELIN_DB_PASSWORD")
        << QStringList{"env:RAVELIN_DB_PASSWORD=secret", "install:database/password=file"}
        << "database password"
        << "secret";
    // Being set is what counts here, not having content: the empty variable hides the file's
    // password.
    QTest::newRow("database password: RAVELIN_DB_PASSWORD set empty")
        << QStringList{"env:RAVELIN_DB_PASSWORD=", "install:database/password=file"} << "database password"
        << "";
    QTest::newRow("database password: [database]")
        << QStringList{"install:database/password=file"} << "database password"
        << "file";

    // The file gives minutes and the result is in seconds: 5 * 60 = 300. The default of 120 below
    // is two minutes.
    QTest::newRow("clock limit: [gateway] clock_drift_limit")
        << QStringList{"install:gateway/clock_drift_limit=5"} << "clock limit"
        << "300";
    QTest::newRow("clock limit: default") << QStringList{} << "clock limit"
                                          << "120";

    QTest::newRow("parallel reads: --parallel-reads")
        << QStringList{"--parallel-reads=1", "install:gateway/parallel_reads=16"} << "parallel reads"
        << "1";
    QTest::newRow("parallel reads: [gateway] parallel_reads")
        << QStringList{"install:gateway/parallel_reads=16"} << "parallel reads"
        << "16";
    // An empty number falls back to the default of 8, unlike an empty [gateway] location, which is
    // kept as a value.
    QTest::newRow("parallel reads: [gateway] parallel_reads empty")
        << QStringList{"install:gateway/parallel_reads="} << "parallel reads"
        << "8";
    QTest::newRow("parallel reads: default") << QStringList{} << "parallel reads"
                                             << "8";

    // Several terminals: each one's own values over the shared ones.
    const QStringList shared{"--machine=2", "--lokasi=main", "--terminal-password=9"};
    QTest::newRow("terminals: --terminal, shared values")
        << (shared + QStringList{"--terminal=a=10.0.0.1:1", "--terminal=10.0.0.2:2"}) << "terminals"
        << "a 10.0.0.1:1 machine 2 location main password 9; 10.0.0.2:2 10.0.0.2:2 machine 2 location main "
           "password 9";
    // Terminal b takes its password, 12, from the group of the same name, but the group's address
    // and port give way to those on the command line. Terminal a finds 11 in the variable ending
    // in its capitalised name, ahead of the shared 9.
    QTest::newRow("terminals: --terminal, own values")
        << (shared + QStringList{"--terminal=a=10.0.0.1:1,machine=3,location=gate",
                                 "env:RAVELIN_TERMINAL_PASSWORD_A=11", "--terminal=b=10.0.0.2:2",
                                 "install:terminal.b/address=10.9.9.9", "install:terminal.b/port=9",
                                 "install:terminal.b/password=12"})
        << "terminals"
        << "a 10.0.0.1:1 machine 3 location gate password 11; b 10.0.0.2:2 machine 2 location main password "
           "12";
    // Without `--terminal` each group becomes a terminal, and what a group leaves out comes from
    // the shared options: east has no location and gets main, west has no machine and gets 2.
    QTest::newRow("terminals: the installation's groups")
        << (shared + QStringList{"install:terminal.east/address=10.0.0.5", "install:terminal.east/port=5",
                                 "install:terminal.east/machine=4", "install:terminal.west/address=10.0.0.6",
                                 "install:terminal.west/port=6", "install:terminal.west/location=yard"})
        << "terminals"
        << "east 10.0.0.5:5 machine 4 location main password 9; west 10.0.0.6:6 machine 2 location yard "
           "password 9";
}

void TestGatewaySettings::eachValueFromItsSources()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // Both flags are on, so the pull times and the work units are checked as well, and a row must
    // leave them usable.
    const Result<Resolved> resolved =
        GatewaySettings::resolve(m_world.sources(sources), GatewaySettings::Use{true, true});
    // Stops the row with the resolver's own message; the value may be read only after this.
    QVERIFY2(resolved, qPrintable(resolved.error().message));
    QCOMPARE(valueOf(*resolved, value), expected);
}

void TestGatewaySettings::valuesThatCannotBeUsed_data()
{
    // The second column is the whole message, compared exactly, so a change of wording in the
    // settings code must be made here too.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("why");
    QTest::newRow("clock drift limit") << QStringList{"install:gateway/clock_drift_limit=soon"}
                                       << "installation settings [gateway] clock_drift_limit must be a whole "
                                          "number of minutes, 0 to 525600: \"soon\"";
    // The message quotes what followed the option and then names the part that failed.
    QTest::newRow("--terminal")
        << QStringList{"--terminal=host"}
        << "--terminal must be [NAME=]HOST:PORT[,machine=N][,location=TEXT] (\"host\": "
           "HOST:PORT expected)";
    QTest::newRow("shared password variable")
        << QStringList{"env:RAVELIN_TERMINAL_PASSWORD=abc"}
        << "RAVELIN_TERMINAL_PASSWORD must be a whole number 0 to 999999";
    QTest::newRow("--terminal-password")
        << QStringList{"--terminal-password=1234567"} << "--terminal-password must be a whole number";
    QTest::newRow("--machine") << QStringList{"--machine=10"} << "--machine must be 1 to 9";
    // The file's usable 4 does not rescue the option: a bad value in the strongest source is an
    // error and is not passed over for the next one.
    QTest::newRow("--parallel-reads") << QStringList{"--parallel-reads=0", "install:gateway/parallel_reads=4"}
                                      << "--parallel-reads must be a whole number 1 to 64";
    // One above the upper limit of 64. The message for a file value names the section and key and
    // quotes the text.
    QTest::newRow("parallel_reads") << QStringList{"install:gateway/parallel_reads=65"}
                                    << "installation settings [gateway] parallel_reads must be a whole "
                                       "number 1 to 64: \"65\"";
    QTest::newRow("--jam1") << QStringList{"--jam1=25:00"} << "--jam1 must be a time HH:MM";
    QTest::newRow("pull_time2") << QStringList{"install:gateway/pull_time2=noon"}
                                << "installation settings [gateway] pull_time2 must be a time HH:MM";
    QTest::newRow("a group's port") << QStringList{"install:terminal.hall/address=10.0.0.2",
                                                   "install:terminal.hall/port=0"}
                                    << "installation settings [terminal.hall]: port must be 1 to 65535";
    // The variable for hall holds a usable 5 that would win, yet the group's "x" is still refused:
    // groups are checked whole, whether or not their password is used.
    QTest::newRow("a group's password, whichever password is used")
        << QStringList{"install:terminal.hall/address=10.0.0.2", "install:terminal.hall/port=1",
                       "install:terminal.hall/password=x", "env:RAVELIN_TERMINAL_PASSWORD_HALL=5"}
        << "installation settings [terminal.hall]: password must be a whole number 0 to 999999";
    QTest::newRow("a terminal's password variable")
        << QStringList{"--terminal=gate=10.0.0.1:1", "env:RAVELIN_TERMINAL_PASSWORD_GATE=-1"}
        << "RAVELIN_TERMINAL_PASSWORD_GATE must be a whole number 0 to 999999";
    // Hosts are compared without regard to case, so h:1 and H:1 are one address; the message shows
    // the second as it was written.
    QTest::newRow("two terminals of one address")
        << QStringList{"--terminal=a=h:1", "--terminal=b=H:1"} << "terminal address H:1 given twice";
    // The list may hold numbers or texts in single quotes, parted by commas, so the parentheses
    // are refused and the message quotes the whole list.
    QTest::newRow("work units")
        << QStringList{"--skpd=1) or (1=1"}
        << "Daftar SKPD tidak valid: \"1) or (1=1\". Isi dengan angka atau teks berkutip "
           "tunggal, dipisah koma. Data tidak ditarik.";
    // The first value that cannot be used is the one named.
    QTest::newRow("first of several") << QStringList{"--machine=0", "--skpd=x"} << "--machine must be 1 to 9";
}

void TestGatewaySettings::valuesThatCannotBeUsed()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, why);
    const Result<Resolved> resolved =
        GatewaySettings::resolve(m_world.sources(sources), GatewaySettings::Use{true, true});
    // The result must be a failure before its error is read.
    QVERIFY(!resolved);
    QCOMPARE(resolved.error().message, why);
}

void TestGatewaySettings::checksFollowTheCommand()
{
    // Only `serve` runs the schedule; only what sends to the database needs
    // the work units; a stored time is used as the window uses it.
    const GatewaySettings::Sources badTime = m_world.sources({"install:gateway/pull_time1=noon"});
    // The first flag of Use stands for running the schedule and the second for sending to the
    // database. With the first off, the unusable time goes unnoticed; with it on, the same sources
    // fail.
    QVERIFY(GatewaySettings::resolve(badTime, GatewaySettings::Use{false, true}));
    QVERIFY(!GatewaySettings::resolve(badTime, GatewaySettings::Use{true, true}));
    // The same word as a stored time is accepted even with the schedule on, so only the
    // installation file's time is held to HH:MM here.
    QVERIFY(
        GatewaySettings::resolve(m_world.sources({"stored:JAM1=noon"}), GatewaySettings::Use{true, true}));
    // Here the second flag decides: the semicolon makes the list unusable, which matters only when
    // the database is involved.
    const GatewaySettings::Sources badUnits = m_world.sources({"stored:SKPD=1;drop"});
    QVERIFY(GatewaySettings::resolve(badUnits, GatewaySettings::Use{true, false}));
    QVERIFY(!GatewaySettings::resolve(badUnits, GatewaySettings::Use{true, true}));
}

// Builds a main around QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestGatewaySettings)
#include "tst_gatewaysettings.moc"
