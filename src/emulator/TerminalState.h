#pragma once

#include "Protocol.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <array>

/// The simulated terminal: its data as plain values, its persistence, the
/// request handler and the TCP server.
namespace Emulator {

/// Backup numbers with a meaning of their own; 0..9 are fingerprints.
enum BackupNumber : qint32
{
    BackupPasswordListed = 10, ///< how the user listing numbers a password
    BackupCard = 11,
    BackupUserTimeZones = 14,
    BackupPassword = 15, ///< how enrollment data reads and writes a password
    BackupDepartment = 16,
    BackupLimit = 100, ///< backup numbers run from 0 to BackupLimit - 1
};

/// Words of the data of one fingerprint-like enrollment item: all of them travel.
constexpr int kTemplateWords = TermProtocol::kEnrollDataWireWords;
/// Largest user photo and general log photo, in bytes.
constexpr int kMaxPhotoBytes = 8192;
/// The information parameters 1..24 and the status counters 1..8 (9..24 read 0).
constexpr int kInfoParameters = 24;
constexpr int kStatusCounters = 24;
/// Department lists: kind 0 numbered 0..19, kind 1 (Daigong) numbered 1..20.
constexpr int kDepartmentNames = 20;
constexpr int kMaxDepartmentNameLength = 12;
constexpr int kMaxUserNameLength = 25;
constexpr int kMaxCompanyNameLength = 64;
constexpr int kMaxSleepMessageLength = 256;
/// Capacities; beyond them the terminal answers ERR_MEMORY.
constexpr int kMaxUsers = 50000;
constexpr qsizetype kMaxGeneralLogRecords = 500000;
constexpr qsizetype kMaxManagementLogRecords = 100000;

/// True for the items whose data is a single 32-bit value (card, password,
/// user time zones, department); every other item carries template words.
bool isValueItem(qint32 backupNumber);
/// True for fingerprints (0..9).
inline bool isFingerprint(qint32 backupNumber)
{
    return backupNumber >= 0 && backupNumber <= 9;
}

/// One general (attendance) log record: one verification at the terminal. The
/// fields are its ten words in wire order; the handler packs them as they lie.
struct GLogRecord
{
    qint32 photoNo = -1; ///< -1: no photo
    qint32 enrollNo = 0;
    qint32 eMachineNo = 1;
    qint32 verifyMode = 0; ///< packed: method, attendance status, in/out flag, Daigong
    qint32 year = 2000;
    qint32 month = 1;
    qint32 day = 1;
    qint32 hour = 0;
    qint32 minute = 0;
    qint32 second = 0;

    bool operator==(const GLogRecord&) const = default;
};

/// One management log record: one administrative action at the terminal. The
/// fields are its thirteen words in wire order; the handler packs them as they lie.
struct SLogRecord
{
    qint32 tMachineNo = 1;
    qint32 sEnrollNo = 0; ///< manager who acted
    qint32 sMachineNo = 1;
    qint32 gEnrollNo = 0; ///< user acted upon
    qint32 gMachineNo = 1;
    qint32 manipulation = 0;
    qint32 fpNo = 0;
    qint32 year = 2000;
    qint32 month = 1;
    qint32 day = 1;
    qint32 hour = 0;
    qint32 minute = 0;
    qint32 second = 0;

    bool operator==(const SLogRecord&) const = default;
};

/// Packs the verify-mode word of a general log record.
qint32 packVerifyMode(qint32 method, qint32 attendanceStatus, qint32 inOut, qint32 daigong = 0);

/// One enrollment data item of a user.
struct EnrollItem
{
    qint32 eMachineNo = 1;
    bool enabled = true;
    bool duress = false;
    qint32 value = 0;    ///< card, packed password, packed time zones, department
    QList<qint32> words; ///< template words (kTemplateWords) of the other items

    bool operator==(const EnrollItem&) const = default;
};

/// An enrolled user: items by backup number, name, privilege and photo.
struct TerminalUser
{
    qint32 privilege = 0;
    QString name;
    QByteArray photo; ///< empty: no photo
    QMap<qint32, EnrollItem> items;

    bool operator==(const TerminalUser&) const = default;
};

/// Bell schedule: 24 points of use flag, hour and minute, and the bell count.
struct BellSchedule
{
    std::array<quint8, TermProtocol::kBellBlockBytes> block{}; ///< flags 0..23, hours 24..47, minutes 48..71
    qint32 count = 0;

    bool operator==(const BellSchedule&) const = default;
};

/// The general log search range, applied to the general log reads while used.
struct GLogSearchRange
{
    bool use = false;
    qint32 startYear = 0;
    qint32 startMonth = 0;
    qint32 startDay = 0;
    qint32 endYear = 0;
    qint32 endMonth = 0;
    qint32 endDay = 0;

    bool operator==(const GLogSearchRange&) const = default;
    /// True when the range is off or the record's day lies inside it.
    bool admits(const GLogRecord& record) const;
};

/// Everything the terminal holds apart from users and logs: small, and written
/// as one piece whenever any part of it changes.
struct TerminalSettings
{
    std::array<qint32, kInfoParameters> info{}; ///< parameters 1..24 at index 0..23
    qint32 alarmStatus = 0;
    qint32 commPassword = 0;
    qint64 clockOffsetSecs = 0; ///< terminal clock minus the host's clock
    qint32 doorState = 5;
    qint64 doorOpenedAtSecs = 0; ///< host time (secs since epoch) of the last "Door Open"
    BellSchedule bell;
    std::array<QList<qint32>, 8> tables; ///< device tables by kind (1..7; index 0 unused)
    std::array<QString, kDepartmentNames> departments;
    std::array<QString, kDepartmentNames> daigongDepartments;
    QString companyName;
    QString customerName;
    QString sleepMessage;
    QByteArray sleepMessageGlyphs;
    qint32 glyphWidth = 16;
    qint32 glyphHeight = 24;
    GLogSearchRange searchRange;
    QString serialNumber;
    QString productCode;
    QString deviceId;           ///< 16 hexadecimal characters, for peer-to-peer connects
    qsizetype glogReadMark = 0; ///< records before it count as read by ReadGeneralLogData
    qsizetype slogReadMark = 0;

    bool operator==(const TerminalSettings&) const = default;
};

/// Ranges of the settings the terminal computes with (validateState): the
/// door's opening time and the clock offset keep their sums within 64 bits,
/// the glyph cell keeps its byte count within 32.
constexpr qint64 kEarliestSecs = -62135596800LL; ///< 0001-01-01T00:00:00Z
constexpr qint64 kLatestSecs = 253402300799LL;   ///< 9999-12-31T23:59:59Z
constexpr qint64 kMaxClockOffsetSecs = kLatestSecs - kEarliestSecs;
constexpr int kMaxGlyphSide = 256;

/// Factory settings of a new terminal.
TerminalSettings defaultSettings();
/// A serial number for a new terminal, "RVT2960-nnnn-nnnn" at random.
QString newSerialNumber();

/// Information parameter numbers that the terminal itself relies on.
enum InfoParameter : int
{
    InfoManagerCount = 1,
    InfoDeviceId = 2,
    InfoLockReleaseTime = 5,
    InfoDaylightOffset = 19,
};

/// A whole terminal.
struct TerminalState
{
    TerminalSettings settings = defaultSettings();
    QMap<qint32, TerminalUser> users; ///< by enrollment number
    QList<GLogRecord> glog;
    QMap<qint32, QByteArray> glogPhotos; ///< by photo number
    QList<SLogRecord> slog;

    bool operator==(const TerminalState&) const = default;

    qint32 machineNumber() const { return settings.info[InfoDeviceId - 1]; }
    /// Status counter n (1..kStatusCounters), worked out from the data.
    qint32 statusCounter(int n) const;
};

} // namespace Emulator
