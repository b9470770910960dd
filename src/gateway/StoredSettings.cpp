/*
 * Keeps the operator's entries and two passwords in one group of a QSettings store. Passwords pass
 * through the protector on their way in and out, while the other entries are stored as they are.
 * Both writing methods follow the same path: protect, set the values, narrow the file's
 * permissions, sync, narrow again, then check the store's status. They report failure through the
 * returned Result.
 */
#include "StoredSettings.h"

#include "PasswordProtector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

qint32 OperatorSettings::machineNumber() const
{
    bool isNumber = false;
    // toInt() takes the whole text or nothing, so "4x" and "2.6" clear isNumber. "12" is a number
    // but above kMachineCount and so falls back to 1 as well.
    const int number = device.trimmed().toInt(&isNumber);
    return isNumber && number >= 1 && number <= kMachineCount ? number : 1;
}

namespace {

/// The stored settings hold the terminal password (sealed with the key beside
/// them) and where the database is: like the key, for their owner only. A
/// file made before this rule is narrowed too; the atomic write keeps the mode
/// of the file it replaces.
void keepForOwnerOnly(const QString& path)
{
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Creating the file here with mode 0600 leaves no moment in which it exists with wider
        // permissions. O_EXCL makes open() fail if another process created it meanwhile; the
        // setPermissions() below then narrows that file.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

// Keeps references to the store and the protector, so both must outlive this object.
StoredSettings::StoredSettings(QSettings& store, QString section, PasswordProtector& protector)
    : m_store(store), m_section(std::move(section)), m_protector(protector)
{}

std::unique_ptr<QSettings> StoredSettings::openUserStore()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("KORV"),
                                       QStringLiteral("KORV"));
}

QString StoredSettings::key(const char* name) const
{
    // The slash makes the section a group of the store: section "Ravelin" and name "IP" give
    // "Ravelin/IP".
    return m_section + u'/' + QLatin1String(name);
}

OperatorSettings StoredSettings::load() const
{
    const auto text = [this](const char* name) {
        const QVariant value = m_store.value(key(name));
        // An INI line edited by hand as "SKPD=1,2,3" comes back as a list.
        if (value.typeId() == QMetaType::QStringList)
            return value.toStringList().join(u',');
        return value.toString();
    };

    OperatorSettings s;
    s.ip = text("IP");
    s.port = text("PORT");
    s.smsInfo = text("SMSINFO");
    const QString storedPwd = text("PWD");
    // An empty entry is not handed to the protector, so an absent password stays empty.
    s.pwd = storedPwd.isEmpty() ? QString() : m_protector.unprotect(storedPwd).value_or(storedPwd);
    s.lokasi = text("LOKASI");
    s.device = text("DEVICE");
    s.jam1 = text("JAM1");
    s.jam2 = text("JAM2");
    s.skpd = text("SKPD");
    return s;
}

Result<void> StoredSettings::save(const OperatorSettings& s)
{
    // An empty result is the sign of failure. It is tested twice below: once to leave the old
    // "PWD" alone, and once, after the other keys are written, to report the failure.
    const QString protectedPwd = m_protector.protect(s.pwd);

    m_store.setValue(key("IP"), s.ip);
    m_store.setValue(key("PORT"), s.port);
    m_store.setValue(key("SMSINFO"), s.smsInfo);
    if (!protectedPwd.isEmpty())
        m_store.setValue(key("PWD"), protectedPwd);
    m_store.setValue(key("DEVICE"), s.device);
    m_store.setValue(key("LOKASI"), s.lokasi);
    m_store.setValue(key("JAM1"), s.jam1);
    m_store.setValue(key("JAM2"), s.jam2);
    m_store.setValue(key("SKPD"), s.skpd);
    // Before the sync this makes sure the file exists with the narrow mode, so the secrets are not
    // written into a wider one. The call after the sync covers a file that the sync itself created
    // or replaced.
    keepForOwnerOnly(m_store.fileName());
    m_store.sync();
    keepForOwnerOnly(m_store.fileName());

    // When both the protection and the writing failed, only the password's failure is returned.
    if (protectedPwd.isEmpty())
        return Error{0, QStringLiteral("The terminal password was not saved: ") + m_protector.errorString()};
    if (m_store.status() != QSettings::NoError)
        return Error{static_cast<qint64>(m_store.status()),
                     QStringLiteral("The settings cannot be written to ") + m_store.fileName()};
    return {};
}

std::optional<QString> StoredSettings::storePassword() const
{
    const QString stored = m_store.value(key("STOREPWD")).toString();
    if (stored.isEmpty())
        return std::nullopt;
    // Unlike load(), this does not fall back to the stored text, so a value that cannot be
    // unprotected is not passed off as a password.
    return m_protector.unprotect(stored);
}

Result<void> StoredSettings::keepStorePassword(const QString& password)
{
    const QString protectedPassword = m_protector.protect(password);
    // Returns before anything is set, so an earlier stored password stays in place.
    if (protectedPassword.isEmpty())
        return Error{0, m_protector.errorString()};
    m_store.setValue(key("STOREPWD"), protectedPassword);
    keepForOwnerOnly(m_store.fileName());
    m_store.sync();
    keepForOwnerOnly(m_store.fileName());
    if (m_store.status() != QSettings::NoError)
        return Error{static_cast<qint64>(m_store.status()),
                     QStringLiteral("The settings cannot be written to ") + m_store.fileName()};
    return {};
}

QString StoredSettings::sectionFor(const QString& executablePath)
{
    // A path from the other platform's conventions is cut at either separator.
    QString name = executablePath;
    // Outside Windows QFileInfo does not treat a backslash as a separator, and C:\x\Ravelin.exe
    // would stay one file name. Only the last extension is cut afterwards: "tool.v2.exe" gives
    // "tool.v2".
    name.replace(u'\\', u'/');
    return QFileInfo(name).completeBaseName();
}
