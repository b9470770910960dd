/*
 * Moves the installation's settings between an INI file and an InstallSettings object. Both load()
 * and loadFrom() end in readFrom(), which starts from a default-constructed object and lays over
 * it the keys the file holds. saveTo() writes the same keys back, so a key added or renamed in one
 * must change in the other. Values are kept as the text that was read; clockDriftLimitSeconds()
 * and storePassword() check theirs when called, so a bad value there does not stop the loading.
 */
#include "InstallSettings.h"

#include "EventCapture.h"
#include "SqlText.h"
#include "TerminalClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

constexpr char environmentVariable[] = "RAVELIN_INSTALL_SETTINGS";
constexpr char terminalGroupPrefix[] = "terminal.";

/// "serial/com3": the key of COM n (1-based).
QString serialKey(qsizetype n)
{
    return QStringLiteral("serial/com%1").arg(n);
}

void readInto(const QSettings& file, const QString& key, QString& target)
{
    // A missing key leaves the target alone, so the default already in it stands. A key that is
    // present but empty is still a valid value and replaces the default with an empty text.
    const QVariant value = file.value(key);
    if (!value.isValid())
        return;
    // An unquoted value with a comma comes back as a list; keep it as written.
    target = value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
}

void readInto(const QSettings& file, const QString& key, std::optional<QString>& target)
{
    // The optional stays unset when the key is missing, which keeps "not in the file" apart from
    // "set to empty". The text itself goes through the QString overload, so values with commas are
    // joined here too.
    if (!file.contains(key))
        return;
    QString value;
    readInto(file, key, value);
    target = value;
}

} // namespace

Result<qint64> InstallSettings::clockDriftLimitSeconds() const
{
    // Unset, empty and blank settings all mean the default limit, not an error.
    const QString text = clockDriftLimit.value_or(QString()).trimmed();
    if (text.isEmpty())
        return TerminalClock::kDefaultLimitSeconds;
    bool ok = false;
    const qint64 minutes = text.toLongLong(&ok);
    // toLongLong() returns 0 for text it cannot read, and 0 is an allowed limit, so only `ok`
    // tells the two apart.
    if (!ok || minutes < 0 || minutes > 525600 || !SqlText::isPlainNumber(text))
        return Error{
            1, QStringLiteral("installation settings [gateway] clock_drift_limit must be a whole number "
                              "of minutes, 0 to 525600: \"%1\"")
                   .arg(text)};
    // The file counts in minutes, callers in seconds: "5" gives 300, and the largest allowed value
    // 31536000, far from overflowing.
    return minutes * 60;
}

Result<QString> InstallSettings::storePassword() const
{
    // A password equal to the one a default-constructed object carries counts as not given,
    // because readFrom() leaves that value in place when the file has no such key.
    if (localPassword.isEmpty() || localPassword == InstallSettings().localPassword)
        return Error{1, QStringLiteral("The installation settings give no local password ([local] password): "
                                       "the enrollment backup store cannot be sealed without one")};
    return localPassword;
}

QString InstallSettings::storePasswordOrigin()
{
    return QStringLiteral("the installation's local password ([local] password)");
}

QStringList InstallSettings::defaultSerialDevices()
{
    return EventCapture::defaultSerialDevices();
}

InstallSettings InstallSettings::load()
{
    // An environment variable that is set but empty counts as unset.
    const QString overridePath = qEnvironmentVariable(environmentVariable);
    if (!overridePath.isEmpty())
        return loadFrom(overridePath);
    // The system-wide file is read, not one belonging to the user who runs the program.
    const QSettings file(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("KORV"),
                         QStringLiteral("ravelin"));
    return readFrom(file);
}

InstallSettings InstallSettings::loadFrom(const QString& iniPath)
{
    const QSettings file(iniPath, QSettings::IniFormat);
    return readFrom(file);
}

InstallSettings InstallSettings::readFrom(const QSettings& file)
{
    InstallSettings s;
    readInto(file, "database/host", s.dbHost);
    readInto(file, "database/port", s.dbPort);
    readInto(file, "database/user", s.dbUser);
    readInto(file, "database/password", s.dbPassword);
    readInto(file, "database/name", s.dbName);
    readInto(file, "local/host", s.localHost);
    readInto(file, "local/user", s.localUser);
    readInto(file, "local/password", s.localPassword);
    readInto(file, "device/id", s.deviceId);
    readInto(file, "device/name", s.terminalName);
    readInto(file, "gateway/work_units", s.workUnits);
    readInto(file, "gateway/location", s.location);
    readInto(file, "gateway/pull_time1", s.pullTime1);
    readInto(file, "gateway/pull_time2", s.pullTime2);
    readInto(file, "gateway/clock_drift_limit", s.clockDriftLimit);
    readInto(file, "gateway/parallel_reads", s.parallelReads);
    // The default list's length decides how many keys are looked up. Keys count from 1 and the
    // list from 0, so "serial/com3" fills serialDevices[2].
    for (qsizetype n = 1; n <= s.serialDevices.size(); ++n)
        readInto(file, serialKey(n), s.serialDevices[n - 1]);
    const QLatin1String prefix(terminalGroupPrefix);
    for (const QString& group : file.childGroups()) {
        // A group named by the bare prefix would give a terminal without a name, so it is skipped.
        // "terminal.gate" becomes the terminal "gate", with its address under
        // "terminal.gate/address".
        if (!group.startsWith(prefix) || group.size() == prefix.size())
            continue;
        // The reference holds for this pass only: the next emplace_back() may move the elements.
        InstallTerminal& t = s.terminals.emplace_back();
        t.name = group.mid(prefix.size());
        // A QString, not a string builder that would outlive its pieces.
        const auto key = [&group](const char* name) -> QString {
            return group + u'/' + QLatin1String(name);
        };
        readInto(file, key("address"), t.address);
        readInto(file, key("port"), t.port);
        readInto(file, key("machine"), t.machine);
        readInto(file, key("location"), t.location);
        readInto(file, key("password"), t.password);
    }
    return s;
}

void InstallSettings::saveTo(const QString& iniPath) const
{
    // Created empty and private before QSettings writes the passwords into it.
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
    {
        QFile file(iniPath);
        // Append keeps the contents of an existing file, which WriteOnly alone would cut to
        // nothing; keys that saveTo() does not handle survive the save.
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    {
        QSettings file(iniPath, QSettings::IniFormat);
        file.setValue(QStringLiteral("database/host"), dbHost);
        file.setValue(QStringLiteral("database/port"), dbPort);
        file.setValue(QStringLiteral("database/user"), dbUser);
        file.setValue(QStringLiteral("database/password"), dbPassword);
        file.setValue(QStringLiteral("database/name"), dbName);
        file.setValue(QStringLiteral("local/host"), localHost);
        file.setValue(QStringLiteral("local/user"), localUser);
        file.setValue(QStringLiteral("local/password"), localPassword);
        file.setValue(QStringLiteral("device/id"), deviceId);
        file.setValue(QStringLiteral("device/name"), terminalName);
        // The stored value applies where the file has none.
        const auto optional = [&file](const QString& key, const std::optional<QString>& value) {
            // An unset value removes its key, so the next load finds it unset again rather than
            // empty.
            if (value)
                file.setValue(key, *value);
            else
                file.remove(key);
        };
        optional(QStringLiteral("gateway/work_units"), workUnits);
        optional(QStringLiteral("gateway/location"), location);
        optional(QStringLiteral("gateway/pull_time1"), pullTime1);
        optional(QStringLiteral("gateway/pull_time2"), pullTime2);
        optional(QStringLiteral("gateway/clock_drift_limit"), clockDriftLimit);
        optional(QStringLiteral("gateway/parallel_reads"), parallelReads);
        for (qsizetype n = 1; n <= serialDevices.size(); ++n)
            file.setValue(serialKey(n), serialDevices[n - 1]);
        // The file's terminals are exactly these afterwards.
        for (const QString& group : file.childGroups()) {
            // childGroups() returned its own list, so removing groups while walking it is fine.
            // Without this step, a terminal dropped from `terminals` would come back on the next
            // load.
            if (group.startsWith(QLatin1String(terminalGroupPrefix)))
                file.remove(group);
        }
        for (const InstallTerminal& t : terminals) {
            // Keys up to endGroup() are relative to this group; without that call the next
            // terminal's group would nest inside this one.
            file.beginGroup(QLatin1String(terminalGroupPrefix) + t.name);
            file.setValue(QStringLiteral("address"), t.address);
            file.setValue(QStringLiteral("port"), t.port);
            file.setValue(QStringLiteral("machine"), t.machine);
            file.setValue(QStringLiteral("location"), t.location);
            file.setValue(QStringLiteral("password"), t.password);
            file.endGroup();
        }
        file.sync();
    }
    // Set again once QSettings is done with the file, so that the owner-only permissions hold even
    // if the write put a new file in its place.
    QFile::setPermissions(iniPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
