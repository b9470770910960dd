/*
 * Works out the parts of the simulated terminal's state that are not simply stored: factory
 * settings, a random serial number, the verify-mode word of a log record, the day filter of
 * general log reads and the status counters. A new TerminalState takes its settings from
 * defaultSettings(). Apart from the alarm status, the counters are derived from users and logs at
 * each call, so no code that changes those has a counter to update.
 */
#include "TerminalState.h"

#include <QDate>
#include <QRandomGenerator>

namespace Emulator {

bool isValueItem(qint32 backupNumber)
{
    return backupNumber == BackupPasswordListed || backupNumber == BackupCard ||
           backupNumber == BackupUserTimeZones || backupNumber == BackupPassword ||
           backupNumber == BackupDepartment;
}

qint32 packVerifyMode(qint32 method, qint32 attendanceStatus, qint32 inOut, qint32 daigong)
{
    // From the low end: 8 bits method, 8 bits attendance status, 2 bits in/out, then daigong from
    // bit 18. Method 1, status 2, in/out 1 and daigong 3 give 1 + 512 + 65536 + 786432 = 852481.
    // Daigong is not masked, so only its low 14 bits survive the shift. The work is done unsigned
    // to keep large values clear of signed overflow.
    const quint32 word = (quint32(daigong) << 18) | ((quint32(inOut) & 3u) << 16) |
                         ((quint32(attendanceStatus) & 0xFFu) << 8) | (quint32(method) & 0xFFu);
    return qint32(word);
}

bool GLogSearchRange::admits(const GLogRecord& record) const
{
    if (!use)
        return true;
    // Turns a date into one number that sorts by day: 5 March 2024 becomes 20240305. The 64-bit
    // parameters keep any 32-bit year from overflowing. Both end days belong to the range, and the
    // time of day plays no part.
    const auto key = [](qint64 y, qint64 m, qint64 d) {
        return (y * 100 + m) * 100 + d;
    };
    const qint64 day = key(record.year, record.month, record.day);
    return day >= key(startYear, startMonth, startDay) && day <= key(endYear, endMonth, endDay);
}

TerminalSettings defaultSettings()
{
    TerminalSettings s;
    // Parameters 1..24 in order; see the system information window for their names.
    s.info = {5, 1, 0, 0, 10, 1000, 100, 0, 3, 0, 0, 0, 0, 1, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0};
    // The lists get their length here because the indexed writes below cannot grow them; table 3
    // is written up to index 399 * 5 + 4 = 1999.
    for (int kind = 1; kind <= 7; ++kind)
        s.tables[kind] = QList<qint32>(TermProtocol::deviceTableWords(kind), 0);
    for (int entry = 0; entry < 400; ++entry) {
        QList<qint32>& t = s.tables[3];
        t[entry * 5 + 2] = 23;
        t[entry * 5 + 3] = 59;
        t[entry * 5 + 4] = entry < 80 ? 5 : 0;
    }
    for (int entry = 0; entry < 10; ++entry) {
        s.tables[4][entry * 5 + 3] = 23;
        s.tables[4][entry * 5 + 4] = 59;
    }
    for (int entry = 0; entry < 256; ++entry) {
        s.tables[6][entry * 3] = 1;
        s.tables[6][entry * 3 + 1] = 1;
    }
    s.tables[1] = {3, 31, 2, 0};
    s.tables[2] = {10, 27, 3, 0};
    s.serialNumber = QStringLiteral("RVT2960-0001-7731");
    s.productCode = QStringLiteral("TA2960");
    s.deviceId = QStringLiteral("5A3C9E01B7D24F60");
    return s;
}

QString newSerialNumber()
{
    // bounded(10000) yields 0 to 9999, and the padding keeps four digits, so 42 becomes 0042.
    QRandomGenerator* random = QRandomGenerator::global();
    return QStringLiteral("RVT2960-%1-%2")
        .arg(random->bounded(10000), 4, 10, QLatin1Char('0'))
        .arg(random->bounded(10000), 4, 10, QLatin1Char('0'));
}

qint32 TerminalState::statusCounter(int n) const
{
    qint32 managers = 0;
    qint32 fingerprints = 0;
    qint32 passwords = 0;
    qint32 cards = 0;
    for (const TerminalUser& user : users) {
        if (user.privilege > 0)
            ++managers;
        for (auto it = user.items.cbegin(); it != user.items.cend(); ++it) {
            // A user with several fingerprints adds one for each, while a password counts only
            // under number 10.
            if (isFingerprint(it.key()))
                ++fingerprints;
            else if (it.key() == BackupPasswordListed)
                ++passwords;
            else if (it.key() == BackupCard)
                ++cards;
        }
    }
    switch (n) {
    case 1:
        return managers;
    case 2:
        return qint32(users.size());
    case 3:
        return fingerprints;
    case 4:
        return passwords;
    case 5:
        return qint32(slog.size());
    case 6:
        return qint32(glog.size());
    case 7:
        return cards;
    case 8:
        return settings.alarmStatus;
    default:
        return 0;
    }
}

} // namespace Emulator
