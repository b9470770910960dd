#pragma once

#include "Result.h"

#include <QString>

#include <memory>
#include <optional>

class QSettings;
class PasswordProtector;

/// The operator's entries of the main window, as the texts that are stored.
struct OperatorSettings
{
    /// Machine numbers the "Device No" list offers: 1 to kMachineCount.
    static constexpr qint32 kMachineCount = 9;

    QString ip, port, smsInfo, pwd, device, lokasi, jam1, jam2, skpd;

    /// The machine number "DEVICE" selects. Only the values the program itself
    /// writes ("1".."9", blanks around them allowed) select a number; anything
    /// else (empty, "12", "2.6", "4x", "0") gives machine 1.
    qint32 machineNumber() const;

    bool operator==(const OperatorSettings&) const = default;
};

/// The operator's settings: organisation "KORV", section = the executable's base name.
///
/// Keys "IP", "PORT", "SMSINFO", "PWD", "DEVICE", "LOKASI", "JAM1", "JAM2" and
/// "SKPD" live in the section's group; "PWD" is stored protected.
class StoredSettings
{
public:
    StoredSettings(QSettings& store, QString section, PasswordProtector& protector);

    /// The per-user store: an INI file for organisation and application "KORV".
    static std::unique_ptr<QSettings> openUserStore();

    /// Reads the keys in the order IP, PORT, SMSINFO, PWD, LOKASI, DEVICE, JAM1,
    /// JAM2, SKPD. An absent key gives the empty text. "PWD" is unprotected; a
    /// value that cannot be unprotected is taken as plain text.
    OperatorSettings load() const;

    /// Writes the keys in the order IP, PORT, SMSINFO, PWD, DEVICE, LOKASI, JAM1,
    /// JAM2, SKPD and flushes the store. When the password cannot be protected
    /// "PWD" keeps its earlier value (the secret is never written in plain
    /// text) and the other keys are still written; the failure is returned.
    Result<void> save(const OperatorSettings& s);

    /// The backup store's password that the operator typed ("STOREPWD",
    /// protected as "PWD" is); nullopt when none was kept or it cannot be
    /// unprotected (the key file is gone).
    std::optional<QString> storePassword() const;
    /// Keeps the backup store's password, protected; never in plain text:
    /// fails when it cannot be protected or written.
    Result<void> keepStorePassword(const QString& password);

    /// The section for an executable: its file name without folder and without
    /// the last extension ("C:/x/Ravelin.exe" and "/usr/bin/Ravelin" give "Ravelin").
    static QString sectionFor(const QString& executablePath);

private:
    QString key(const char* name) const;

    QSettings& m_store;
    QString m_section;
    PasswordProtector& m_protector;
};
