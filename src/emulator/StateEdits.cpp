/*
 * Builds users, log records and generated sample data in memory and puts them into a
 * TerminalState; nothing here touches the disk. addUser and addGLog run every check before their
 * first insertion, then return a StateChanges naming what they added, the form
 * StateStore::record() takes. makePunch only reads the state and hands back a record; passing that
 * to addGLog is what logs it. makeTemplate draws from the caller's generator, while makePhoto
 * seeds its own, so a picture depends on its seed alone.
 */
#include "StateEdits.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include "TermCtl.h"

namespace Emulator {

namespace {

Error invalid(const QString& text)
{
    return Error{ERR_INVALID_PARAM, text};
}

// Refuses dates that do not exist as well as out-of-range fields: 2023-02-29 and 24:00:00 both
// fail.
bool validTime(const GLogRecord& r)
{
    return QDate(r.year, r.month, r.day).isValid() && QTime(r.hour, r.minute, r.second).isValid();
}

} // namespace

Result<StateChanges> addUser(TerminalState& state, qint32 enrollNo, const QString& name, qint32 privilege,
                             QRandomGenerator& random)
{
    if (enrollNo <= 0 || enrollNo > 99999999)
        return invalid(QStringLiteral("enrollment number %1 is outside 1..99999999").arg(enrollNo));
    if (privilege < 0 || privilege > 2)
        return invalid(QStringLiteral("privilege %1 is outside 0..2").arg(privilege));
    if (name.size() > kMaxUserNameLength)
        return invalid(QStringLiteral("name longer than %1 characters").arg(kMaxUserNameLength));
    if (state.users.contains(enrollNo))
        return invalid(QStringLiteral("user %1 is already enrolled").arg(enrollNo));
    if (state.users.size() >= kMaxUsers)
        return Error{ERR_MEMORY, QStringLiteral("the terminal holds %1 users, its maximum").arg(kMaxUsers)};
    TerminalUser user;
    user.privilege = privilege;
    user.name = name;
    EnrollItem finger;
    finger.eMachineNo = state.machineNumber();
    finger.words = makeTemplate(random);
    user.items.insert(0, finger);
    state.users.insert(enrollNo, user);
    StateChanges changes;
    changes.users.insert(enrollNo);
    return changes;
}

Result<StateChanges> addGLog(TerminalState& state, const GLogRecord& record)
{
    if (record.enrollNo <= 0)
        return invalid(QStringLiteral("enrollment number %1 is not positive").arg(record.enrollNo));
    if (!validTime(record))
        return invalid(QStringLiteral("%1-%2-%3 %4:%5:%6 is not a valid time")
                           .arg(record.year)
                           .arg(record.month)
                           .arg(record.day)
                           .arg(record.hour)
                           .arg(record.minute)
                           .arg(record.second));
    if (record.photoNo < -1)
        return invalid(QStringLiteral("photo number %1 is below -1").arg(record.photoNo));
    if (state.glog.size() >= kMaxGeneralLogRecords)
        return Error{ERR_MEMORY,
                     QStringLiteral("the general log is full (%1 records)").arg(kMaxGeneralLogRecords)};
    StateChanges changes;
    // A photo already stored under this number is kept, so several records can share one. A photo
    // number of -1 passes the check above but gets no picture.
    if (record.photoNo >= 0 && !state.glogPhotos.contains(record.photoNo))
        state.glogPhotos.insert(record.photoNo, makePhoto(quint32(record.photoNo)));
    state.glog.append(record);
    // The journal writer takes this many records from the end of the log, so the count is right
    // only because the record was appended last.
    changes.glogAppended = 1;
    return changes;
}

qint32 usualVerifyMode(const TerminalUser& user, const QTime& time)
{
    bool finger = false;
    for (auto it = user.items.cbegin(); it != user.items.cend(); ++it)
        finger = finger || isFingerprint(it.key());
    // Stays 1 for a user without any items too, and a card wins over a password. A card without a
    // fingerprint at 13:30 gives packVerifyMode(3, 1, 2), a fingerprint at 09:00 gives (1, 0, 1).
    // Noon itself counts as afternoon.
    qint32 method = 1;
    if (!finger && user.items.contains(BackupCard))
        method = 3;
    else if (!finger && user.items.contains(BackupPasswordListed))
        method = 2;
    const bool morning = time.hour() < 12;
    return packVerifyMode(method, morning ? 0 : 1, morning ? 1 : 2);
}

Result<GLogRecord> makePunch(const TerminalState& state, qint32 enrollNo, const QDateTime& terminalNow,
                             std::optional<qint32> verifyMode)
{
    const auto user = state.users.constFind(enrollNo);
    if (user == state.users.cend())
        return invalid(QStringLiteral("no user %1 is enrolled on this terminal").arg(enrollNo));
    GLogRecord r;
    r.enrollNo = enrollNo;
    r.eMachineNo = state.machineNumber();
    // Tests whether a word was given, not its value, so an explicit 0 is kept.
    r.verifyMode = verifyMode ? *verifyMode : usualVerifyMode(user.value(), terminalNow.time());
    const QDate d = terminalNow.date();
    const QTime t = terminalNow.time();
    r.year = d.year();
    r.month = d.month();
    r.day = d.day();
    r.hour = t.hour();
    r.minute = t.minute();
    r.second = t.second();
    return r;
}

QList<qint32> makeTemplate(QRandomGenerator& random)
{
    QList<qint32> words(kTemplateWords);
    // Words 0 and 1 are drawn too, although they are overwritten below; changing the number of
    // draws would shift what a seeded generator yields afterwards.
    for (qint32& w : words)
        w = qint32(random.generate());
    // A template starts with its own size and quality, as stored templates do.
    words[0] = kTemplateWords * 4;
    words[1] = qint32(random.bounded(60, 100));
    return words;
}

QByteArray makePhoto(quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(96, 128, QImage::Format_RGB32);
    const int hue = int(random.bounded(360));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int dx = x - 48;
            const int dy = y - 52;
            // An ellipse around (48, 52), 26 pixels to each side and about 34.7 up and down: at dx
            // = 0, dy = 34 gives 10404 < 10816 and is inside, dy = 35 gives 11025 and is not.
            const bool face = dx * dx * 16 + dy * dy * 9 < 26 * 26 * 16;
            const bool body = y > 90 && dx * dx < (y - 70) * (y - 70);
            const QColor c = face   ? QColor::fromHsv(30, 90, 220)
                             : body ? QColor::fromHsv(hue, 160, 120)
                                    : QColor::fromHsv((hue + 180) % 360, 40, 150 + y / 2);
            image.setPixel(x, y, c.rgb());
        }
    }
    QByteArray bytes;
    // Tries qualities 70, 50, 30 and 10 and returns the first result that fits the limit.
    for (int quality = 70; quality >= 10; quality -= 20) {
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, "JPG", quality) && bytes.size() <= kMaxPhotoBytes)
            return bytes;
    }
    return bytes.left(kMaxPhotoBytes);
}

} // namespace Emulator
