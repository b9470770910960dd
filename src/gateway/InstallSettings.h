#pragma once

#include "Result.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QSettings;

/// One `[terminal.NAME]` group of the installation settings: a terminal of a
/// gateway with several. Values are kept as written; the command that uses
/// them checks them. An absent key gives the empty text.
struct InstallTerminal
{
    QString name; ///< NAME of the group
    QString address;
    QString port;
    QString machine;  ///< empty: the shared machine number
    QString location; ///< empty: the shared location
    QString password; ///< empty: the shared terminal password

    bool operator==(const InstallTerminal&) const = default;
};

/// Installation-wide values with the documented defaults: a system-wide INI file
/// (QSettings::SystemScope, "KORV"/"ravelin", i.e. /etc/xdg/KORV/ravelin.ini), or the file named by the
/// environment variable RAVELIN_INSTALL_SETTINGS when set (tests and the demo use that).
///
/// A key absent from the file keeps its default; a key present with an empty
/// value gives the empty text. The groups and keys are listed in
/// docs/installation-settings.md.
struct InstallSettings
{
    QString dbHost = QStringLiteral("localhost");
    QString dbPort = QStringLiteral("3306");
    QString dbUser = QStringLiteral("absensi");
    QString dbPassword = QStringLiteral("rumahkacabiru52");
    QString dbName = QStringLiteral("kelta_absensischema");
    QString localHost = QStringLiteral("192.168.1.10");
    QString localUser = QStringLiteral("wbsrv");
    QString localPassword = QStringLiteral("tablzK3961QR");
    QString deviceId = QStringLiteral("0123456789ABCDEF"); // 16 hexadecimal characters
    /// The name the terminal's punches are kept under; empty: its address.
    QString terminalName;
    /// The `[terminal.NAME]` groups, in the order of their names.
    std::vector<InstallTerminal> terminals;
    /// `[gateway]`: values of `ravelin pull` and `ravelin serve` that take the
    /// place of the operator's stored ones (a service has none). Absent: the
    /// stored value; present and empty: the empty text.
    std::optional<QString> workUnits; ///< `work_units`, in place of `SKPD`
    std::optional<QString> location;  ///< `location`, in place of `LOKASI`
    std::optional<QString> pullTime1; ///< `pull_time1`, HH:MM, in place of `JAM1`
    std::optional<QString> pullTime2; ///< `pull_time2`, HH:MM, in place of `JAM2`
    /// `clock_drift_limit`: whole minutes a terminal's clock may be off
    /// before a pull warns; absent or empty: 2.
    std::optional<QString> clockDriftLimit;
    /// `parallel_reads`: how many terminals `ravelin pull`, `serve`,
    /// `reconcile` and `set-clock` read at once; absent or empty: 8.
    std::optional<QString> parallelReads;
    /// The device paths of COM1 to COM8 for the event monitor's serial
    /// capture (`[serial]` `com1` ... `com8`).
    QStringList serialDevices = defaultSerialDevices();

    bool operator==(const InstallSettings&) const = default;

    /// clockDriftLimit in seconds; an error names a value that is not a
    /// whole number of minutes from 0 to 525600.
    Result<qint64> clockDriftLimitSeconds() const;

    /// The installation's local password that seals the enrollment backup
    /// store: `[local] password` when the file gives one other than the
    /// default above (a password printed in the documentation seals
    /// nothing). Else an error that names the setting.
    Result<QString> storePassword() const;
    /// How the messages name that password.
    static QString storePasswordOrigin();

    /// /dev/ttyS0 for COM1 ... /dev/ttyS7 for COM8.
    static QStringList defaultSerialDevices();

    /// The values of this installation (see above for where they come from).
    static InstallSettings load();

    /// The values of the INI file at iniPath; defaults for what it lacks,
    /// all defaults when the file does not exist.
    static InstallSettings loadFrom(const QString& iniPath);

    /// Writes every value to the INI file at iniPath, readable and writable by
    /// its owner only (mode 0600), as the file holds passwords.
    void saveTo(const QString& iniPath) const;

private:
    static InstallSettings readFrom(const QSettings& file);
};
