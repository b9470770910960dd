/*
 * Reads the installation's database, local login and device values from an INI file and writes
 * them back. Loading first picks the file, named by the environment variable or else the
 * system-wide one, and both routes end in the same reader. That reader fills a default-constructed
 * object, so a key the file lacks keeps its default. Saving uses the same keys, so a saved file
 * can be loaded again.
 */
#include "InstallSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

constexpr char environmentVariable[] = "RAVELIN_INSTALL_SETTINGS";

void readInto(const QSettings& file, const char* key, QString& target)
{
    // A missing key gives an invalid QVariant and leaves the target alone; a key that is present
    // but empty does replace the default.
    const QVariant value = file.value(QLatin1String(key));
    if (!value.isValid())
        return;
    // An unquoted value with a comma comes back as a list; keep it as written.
    target = value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
}

} // namespace

InstallSettings InstallSettings::load()
{
    // A variable that is set but empty counts as not set.
    const QString overridePath = qEnvironmentVariable(environmentVariable);
    if (!overridePath.isEmpty())
        return loadFrom(overridePath);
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
    return s;
}

void InstallSettings::saveTo(const QString& iniPath) const
{
    // Created empty and private before QSettings writes the passwords into it.
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
    {
        // Append creates a missing file and keeps the content of an existing one; WriteOnly alone
        // would truncate it, and keys not written below would be lost.
        QFile file(iniPath);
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
        file.sync();
    }
    // Set once more because QSettings may write a new file in place of the old one.
    QFile::setPermissions(iniPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
