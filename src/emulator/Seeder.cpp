/*
 * Fills a terminal with made-up data: users with templates, cards, passwords and photos, a general
 * log of their daily punches, and a management log of enrolments and settings changes. The users
 * come first, since the punches are drawn for them and the verify method depends on their items.
 * The punches are then sorted, and only after that turned into log records with photo numbers. The
 * draws here come from one generator seeded by the options and handed to the helpers, so adding,
 * removing or moving a draw changes what follows it.
 */
#include "StateEdits.h"

#include "TermError.h"

#include <QRandomGenerator>

#include <algorithm>

namespace Emulator {

namespace {

// seedTerminal draws from the two name lists with the literal bounds 21 and 12, so a change in the
// length of either list must be made there too.
const char* const kFirstNames[] = {"Agus", "Budi",  "Citra", "Dewi",    "Eko",     "Fitri", "Gita",
                                   "Hadi", "Indah", "Joko",  "Kartika", "Lestari", "Made",  "Nur",
                                   "Oki",  "Putri", "Rina",  "Sari",    "Teguh",   "Wahyu", "Yanti"};
const char* const kLastNames[] = {"Santoso", "Wijaya",  "Saputra", "Hidayat",  "Kusuma",  "Pratama",
                                  "Siregar", "Nugroho", "Lubis",   "Setiawan", "Harahap", "Gunawan"};

/// Minutes after midnight drawn around `mean` with a rough bell shape.
int aroundMinute(QRandomGenerator& random, int mean, int spread)
{
    // Four draws from -spread..spread are added and halved, so the result lies within 2 * spread
    // of the mean and crowds near it. Mean 455 (07:35) and spread 30 give 395 to 515, that is
    // 06:35 to 08:35.
    int sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += int(random.bounded(2 * spread + 1)) - spread;
    // Keeps the minute inside one day: 1440 would give hour 24, which QTime does not accept.
    return std::clamp(mean + sum / 2, 0, 24 * 60 - 1);
}

// Holds the time as one QDateTime, so that punches can be filtered and sorted before it is split
// into the date fields of a log record.
struct Punch
{
    QDateTime when;
    qint32 enrollNo;
    qint32 verifyMode;
};

// A card holder gets 3 in 70 of 100 cases, a user with a password but no card gets 2 in half of
// them. The fallback 1 needs no test, as each seeded user has at least template item 0.
qint32 methodFor(const TerminalUser& user, QRandomGenerator& random)
{
    const quint32 roll = random.bounded(100u);
    if (user.items.contains(BackupCard) && roll < 70)
        return 3;
    if (user.items.contains(BackupPasswordListed) && roll < 50)
        return 2;
    return 1;
}

/// User time zones, department and up to two template items of 12..49 (not
/// 20..29, which writes take for fingerprints). User n takes items 12 + n and
/// 31 + n (mod 38), so any 19 users in a row hold every such item.
void addOtherItems(TerminalUser& user, qint32 enrollNo, qint32 machine, QRandomGenerator& random)
{
    EnrollItem zones;
    zones.eMachineNo = machine;
    // Five numbers of 0..63 take six bits each, the first one lowest: 1 followed by 2 gives 1 + 2
    // * 64 = 129. They fill bits 0..29, so the sign bit stays clear.
    for (int zone = 0; zone < 5; ++zone)
        zones.value |= qint32(random.bounded(64)) << (6 * zone);
    user.items.insert(BackupUserTimeZones, zones);

    EnrollItem department;
    department.eMachineNo = machine;
    department.value = qint32(random.bounded(kDepartmentNames));
    user.items.insert(BackupDepartment, department);

    constexpr int kFirst = 12;
    constexpr int kKinds = 50 - kFirst;
    for (const int offset : {0, kKinds / 2}) {
        // User 30 works out at 12 + 30 = 42 and 12 + 49 % 38 = 23, and the 23 is then skipped
        // below.
        const qint32 backup = kFirst + (enrollNo + offset) % kKinds;
        if (backup == BackupUserTimeZones || backup == BackupPassword || backup == BackupDepartment)
            continue; // value items, given above
        if (backup >= 20 && backup <= 29)
            continue; // on writes these name fingerprints 0..9 sent without the duplication check
        EnrollItem item;
        item.eMachineNo = machine;
        item.words = makeTemplate(random);
        user.items.insert(backup, item);
    }
}

} // namespace

// Discards the users and logs of `state` but keeps its settings, apart from the read marks.
// Options out of range and punches that exceed the general log come back as an Error.
Result<void> seedTerminal(TerminalState& state, const SeedOptions& options)
{
    if (options.users < 0 || options.users > kMaxUsers)
        return Error{ERR_INVALID_PARAM, QStringLiteral("--users must lie in 0..%1").arg(kMaxUsers)};
    if (options.days < 0 || options.days > 3660)
        return Error{ERR_INVALID_PARAM, QStringLiteral("--days must lie in 0..3660")};
    QRandomGenerator random(options.seed);
    // Without a start date the period ends today: 30 days give today - 29 as the first, and d = 29
    // reaches today.
    const QDate first =
        options.from.isValid() ? options.from : QDate::currentDate().addDays(1 - qint64(options.days));
    const qint32 machine = state.machineNumber();

    // Built apart and taken over whole at the end: an error leaves `state` as it was.
    TerminalState seeded;
    seeded.settings = state.settings;
    // The marks refer to logs that are being replaced. An old mark could lie beyond the end of the
    // new log, which validateState refuses.
    seeded.settings.glogReadMark = 0;
    seeded.settings.slogReadMark = 0;

    // One user in 50 is a manager, and at least one if there are users: 10 users give 1, 120 give
    // 2. Managers take the lowest numbers, so user 1 is one whenever users exist, and the
    // management log records below rely on that.
    const int managers = options.users > 0 ? std::max(1, options.users / 50) : 0;
    const QDateTime enrolledAt(first.addDays(-7), QTime(9, 15));
    for (qint32 enrollNo = 1; enrollNo <= options.users; ++enrollNo) {
        TerminalUser user;
        user.privilege = enrollNo <= managers ? 1 : 0;
        user.name = QStringLiteral("%1 %2").arg(QLatin1String(kFirstNames[random.bounded(21)]),
                                                QLatin1String(kLastNames[random.bounded(12)]));
        const int fingers = random.bounded(100) < 70 ? 2 : 1;
        for (int f = 0; f < fingers; ++f) {
            EnrollItem item;
            item.eMachineNo = machine;
            item.words = makeTemplate(random);
            user.items.insert(f, item);
        }
        // Without allItems every fifth user gets a card and every seventh a password, so user 35
        // has both.
        if (options.allItems || enrollNo % 5 == 0) {
            EnrollItem card;
            card.eMachineNo = machine;
            card.value = qint32(random.bounded(1000000, 2000000000));
            user.items.insert(BackupCard, card);
        }
        if (options.allItems || enrollNo % 7 == 0) {
            EnrollItem password;
            password.eMachineNo = machine;
            // Four to six digits, packed one digit + 1 per four bits.
            const int digits = options.allItems ? 4 + int(random.bounded(3)) : 4;
            // The + 1 tells a digit 0 from an unused position, so the length can be read from the
            // value. Digits 1, 2, 3, 0 become 2, 3, 4, 1 from the lowest four bits up, that is
            // 0x1432. Six digits fill 24 bits.
            for (int digit = 0; digit < digits; ++digit)
                password.value |= qint32(random.bounded(10) + 1) << (4 * digit);
            user.items.insert(BackupPasswordListed, password);
        }
        if (options.allItems)
            addOtherItems(user, enrollNo, machine, random);
        if (enrollNo % 10 == 0)
            user.photo = makePhoto(quint32(enrollNo) * 7919u);
        seeded.users.insert(enrollNo, user);

        SLogRecord enrolled;
        enrolled.tMachineNo = machine;
        enrolled.sEnrollNo = enrollNo <= managers ? 0 : 1;
        enrolled.sMachineNo = machine;
        enrolled.gEnrollNo = enrollNo;
        enrolled.gMachineNo = machine;
        enrolled.manipulation = user.privilege > 0 ? 4 : 3;
        enrolled.fpNo = 0;
        // Enrolments lie 37 seconds apart, a week before the first day: user 1 at 09:15:37, user
        // 100 at 10:16:40.
        const QDateTime at = enrolledAt.addSecs(qint64(enrollNo) * 37);
        enrolled.year = at.date().year();
        enrolled.month = at.date().month();
        enrolled.day = at.date().day();
        enrolled.hour = at.time().hour();
        enrolled.minute = at.time().minute();
        enrolled.second = at.time().second();
        seeded.slog.append(enrolled);
        if (user.items.contains(BackupCard)) {
            // The card gets a second record with the same time; `enrolled` is reused, so only the
            // fields that differ are set.
            enrolled.manipulation = 3;
            enrolled.fpNo = 11;
            seeded.slog.append(enrolled);
        }
    }

    QList<Punch> punches;
    for (int d = 0; d < options.days; ++d) {
        const QDate day = first.addDays(d);
        if (day.dayOfWeek() == 7)
            continue;
        const bool saturday = day.dayOfWeek() == 6;
        for (auto it = seeded.users.cbegin(); it != seeded.users.cend(); ++it) {
            if (random.bounded(100) < (saturday ? 70 : 5))
                continue; // absent
            const int in = aroundMinute(random, 7 * 60 + 35, 30);
            // The earliest result is 15:00 on weekdays and 10:50 on Saturdays, while the latest
            // arrival is 08:35, so a punch out follows the punch in.
            const int out = aroundMinute(random, saturday ? 12 * 60 + 10 : 16 * 60 + 20, 40);
            const qint32 method = methodFor(it.value(), random);
            const auto at = [&](int minute) {
                return QDateTime(day, QTime(minute / 60, minute % 60, int(random.bounded(60))));
            };
            punches.append({at(in), it.key(), packVerifyMode(method, 0, 1)});
            if (random.bounded(100) < 8) // a second try a little later
                punches.append({at(std::min(in + 1, 24 * 60 - 1)), it.key(), packVerifyMode(method, 0, 1)});
            if (random.bounded(100) < 15) // out for lunch and back
                punches.append(
                    {at(aroundMinute(random, 12 * 60 + 5, 10)), it.key(), packVerifyMode(1, 5, 2)});
            if (random.bounded(100) < 5) // forgot to punch out
                continue;
            punches.append({at(out), it.key(), packVerifyMode(method, 1, 2)});
        }
    }
    // Without a chosen first day the period ends now: no punches from the future.
    if (!options.from.isValid()) {
        const QDateTime now = QDateTime::currentDateTime();
        // Drops what is left of today: seeding at 10:00 removes this afternoon's punches.
        punches.removeIf([&now](const Punch& p) { return p.when > now; });
    }
    // Punches were made user by user within a day, but the log runs in time order. The stable sort
    // keeps punches of the same second in the order they were made.
    std::stable_sort(punches.begin(), punches.end(),
                     [](const Punch& a, const Punch& b) { return a.when < b.when; });
    if (punches.size() > kMaxGeneralLogRecords)
        return Error{ERR_MEMORY, QStringLiteral("%1 punches do not fit the general log (at most %2)")
                                     .arg(punches.size())
                                     .arg(kMaxGeneralLogRecords)};
    seeded.glog.reserve(punches.size());
    qint32 photoNo = 1;
    QList<QByteArray> pictures; // a few faces, shared by the records that carry a photo
    for (const Punch& p : punches) {
        GLogRecord r;
        r.enrollNo = p.enrollNo;
        r.eMachineNo = machine;
        r.verifyMode = p.verifyMode;
        r.year = p.when.date().year();
        r.month = p.when.date().month();
        r.day = p.when.date().day();
        r.hour = p.when.time().hour();
        r.minute = p.when.time().minute();
        r.second = p.when.time().second();
        if (options.photos && random.bounded(100) < 5) {
            // Once 16 pictures exist, later records reuse them: photo 17 takes pictures[17 % 16],
            // the second. The append comes first, so the modulus is not 0. Copies of a QByteArray
            // share their data, so the reuse costs little memory.
            if (pictures.size() < 16)
                pictures.append(makePhoto(quint32(photoNo)));
            r.photoNo = photoNo;
            seeded.glogPhotos.insert(photoNo, pictures[photoNo % pictures.size()]);
            ++photoNo;
        }
        seeded.glog.append(r);
    }

    // A few settings changes at the terminal over the period.
    for (int d = 0; d < options.days; d += 14) {
        SLogRecord change;
        change.tMachineNo = machine;
        change.sEnrollNo = managers > 0 ? 1 : 0;
        change.sMachineNo = machine;
        change.gMachineNo = machine;
        // One record every 14 days: a period of 30 days gives d = 0, 14 and 28, the first with 10
        // and the other two with 11.
        change.manipulation = d == 0 ? 10 : 11;
        const QDate day = first.addDays(d);
        change.year = day.year();
        change.month = day.month();
        change.day = day.day();
        change.hour = 6;
        change.minute = 50;
        change.second = 12;
        seeded.slog.append(change);
    }
    // The one write to the caller's state; no error return follows it.
    state = std::move(seeded);
    return {};
}

} // namespace Emulator
