/*
 * Turns a whole TerminalState into a flat binary stream and back, and checks a state's values. The
 * format has no field tags: each operator>> reads the fields its operator<< wrote, in the same
 * order, so a change to one side must be made to the other and leaves data already written
 * unreadable. Read errors are not returned but stay in the status of the QDataStream, which the
 * caller of readState has to test. Values that decode well may still be out of range;
 * validateState is the separate step that finds them. crc32 works on plain bytes and is
 * independent of the rest.
 */
#include "StateCodec.h"

#include <QIODevice>

namespace Emulator {

namespace {

/// Reads a count and checks that at least count * minBytes bytes are left.
bool readCount(QDataStream& in, qint64 minBytesEach, qint32& count)
{
    in >> count;
    // After a failed read the count means nothing, and the status already holds the reason.
    if (in.status() != QDataStream::Ok)
        return false;
    // Refusing a count that the remaining bytes cannot hold keeps damaged data from causing a huge
    // allocation: 1000000 words need 4000000 bytes, so with 100 left the read stops here. The
    // product is formed in 64 bits, as it can exceed 32. On a stream without a device only the
    // sign is tested.
    if (count < 0 || (in.device() && qint64(count) * minBytesEach > in.device()->bytesAvailable())) {
        in.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    return true;
}

void writeWords(QDataStream& out, const QList<qint32>& words)
{
    out << qint32(words.size());
    for (qint32 w : words)
        out << w;
}

// The list is cleared first, so a refused count leaves it empty and not with its old words.
void readWords(QDataStream& in, QList<qint32>& words)
{
    qint32 count = 0;
    words.clear();
    if (!readCount(in, 4, count))
        return;
    words.resize(count);
    for (qint32& w : words)
        in >> w;
}

void readBytes(QDataStream& in, QByteArray& bytes)
{
    qint32 count = 0;
    bytes.clear();
    if (!readCount(in, 1, count))
        return;
    bytes.resize(count);
    // A short raw read is turned into a stream error, so that callers need to test only the
    // status.
    if (count > 0 && in.readRawData(bytes.data(), count) != count)
        in.setStatus(QDataStream::ReadPastEnd);
}

// Writes a plain 32-bit length instead of using QDataStream's own operator, which marks null
// arrays apart. Here a null and an empty array both give length 0 and both come back empty.
void writeBytes(QDataStream& out, const QByteArray& bytes)
{
    out << qint32(bytes.size());
    out.writeRawData(bytes.constData(), int(bytes.size()));
}

void readText(QDataStream& in, QString& text)
{
    QByteArray utf8;
    readBytes(in, utf8);
    text = QString::fromUtf8(utf8);
}

// The length in front counts UTF-8 bytes, not characters: "é" is stored as length 2 and two bytes.
void writeText(QDataStream& out, const QString& text)
{
    writeBytes(out, text.toUtf8());
}

} // namespace

QDataStream& operator<<(QDataStream& out, const GLogRecord& r)
{
    return out << r.photoNo << r.enrollNo << r.eMachineNo << r.verifyMode << r.year << r.month << r.day
               << r.hour << r.minute << r.second;
}

QDataStream& operator>>(QDataStream& in, GLogRecord& r)
{
    return in >> r.photoNo >> r.enrollNo >> r.eMachineNo >> r.verifyMode >> r.year >> r.month >> r.day >>
           r.hour >> r.minute >> r.second;
}

QDataStream& operator<<(QDataStream& out, const SLogRecord& r)
{
    return out << r.tMachineNo << r.sEnrollNo << r.sMachineNo << r.gEnrollNo << r.gMachineNo << r.manipulation
               << r.fpNo << r.year << r.month << r.day << r.hour << r.minute << r.second;
}

QDataStream& operator>>(QDataStream& in, SLogRecord& r)
{
    return in >> r.tMachineNo >> r.sEnrollNo >> r.sMachineNo >> r.gEnrollNo >> r.gMachineNo >>
           r.manipulation >> r.fpNo >> r.year >> r.month >> r.day >> r.hour >> r.minute >> r.second;
}

QDataStream& operator<<(QDataStream& out, const EnrollItem& item)
{
    out << item.eMachineNo << item.enabled << item.duress << item.value;
    // The word count is written even when it is 0, so value items and templates share one layout.
    writeWords(out, item.words);
    return out;
}

QDataStream& operator>>(QDataStream& in, EnrollItem& item)
{
    in >> item.eMachineNo >> item.enabled >> item.duress >> item.value;
    readWords(in, item.words);
    return in;
}

QDataStream& operator<<(QDataStream& out, const TerminalUser& user)
{
    out << user.privilege;
    writeText(out, user.name);
    writeBytes(out, user.photo);
    out << qint32(user.items.size());
    for (auto it = user.items.cbegin(); it != user.items.cend(); ++it)
        out << it.key() << it.value();
    return out;
}

QDataStream& operator>>(QDataStream& in, TerminalUser& user)
{
    in >> user.privilege;
    readText(in, user.name);
    readBytes(in, user.photo);
    // The operator may be given a user that already has items; they must not mix with those read.
    user.items.clear();
    qint32 count = 0;
    // 16 is a lower bound for one stored item. It must not exceed the size of the smallest one, or
    // readCount would refuse good data near the end of the stream.
    if (!readCount(in, 16, count))
        return in;
    // Stops at the first error instead of running through the rest of the count on a dead stream.
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        qint32 backup = 0;
        EnrollItem item;
        in >> backup >> item;
        user.items.insert(backup, item);
    }
    return in;
}

QDataStream& operator<<(QDataStream& out, const TerminalSettings& s)
{
    for (qint32 v : s.info)
        out << v;
    out << s.alarmStatus << s.commPassword << s.clockOffsetSecs << s.doorState << s.doorOpenedAtSecs;
    // Raw bytes with no length in front, so writer and reader must be built with the same block
    // size.
    out.writeRawData(reinterpret_cast<const char*>(s.bell.block.data()), int(s.bell.block.size()));
    out << s.bell.count;
    // Tables are numbered from 1, and entry 0 is not stored. Each carries its own word count,
    // which validateState compares with deviceTableWords.
    for (int kind = 1; kind <= 7; ++kind)
        writeWords(out, s.tables[kind]);
    // No count is written for the names: the number of departments is itself part of the format.
    for (const QString& name : s.departments)
        writeText(out, name);
    for (const QString& name : s.daigongDepartments)
        writeText(out, name);
    writeText(out, s.companyName);
    writeText(out, s.customerName);
    writeText(out, s.sleepMessage);
    writeBytes(out, s.sleepMessageGlyphs);
    out << s.glyphWidth << s.glyphHeight;
    const GLogSearchRange& r = s.searchRange;
    out << r.use << r.startYear << r.startMonth << r.startDay << r.endYear << r.endMonth << r.endDay;
    writeText(out, s.serialNumber);
    writeText(out, s.productCode);
    writeText(out, s.deviceId);
    // Written as 64 bits whatever the width of the members' own type, so the format does not
    // depend on the platform.
    out << qint64(s.glogReadMark) << qint64(s.slogReadMark);
    return out;
}

QDataStream& operator>>(QDataStream& in, TerminalSettings& s)
{
    for (qint32& v : s.info)
        in >> v;
    in >> s.alarmStatus >> s.commPassword >> s.clockOffsetSecs >> s.doorState >> s.doorOpenedAtSecs;
    if (in.readRawData(reinterpret_cast<char*>(s.bell.block.data()), int(s.bell.block.size())) !=
        int(s.bell.block.size()))
        in.setStatus(QDataStream::ReadPastEnd);
    in >> s.bell.count;
    for (int kind = 1; kind <= 7; ++kind)
        readWords(in, s.tables[kind]);
    for (QString& name : s.departments)
        readText(in, name);
    for (QString& name : s.daigongDepartments)
        readText(in, name);
    readText(in, s.companyName);
    readText(in, s.customerName);
    readText(in, s.sleepMessage);
    readBytes(in, s.sleepMessageGlyphs);
    in >> s.glyphWidth >> s.glyphHeight;
    GLogSearchRange& r = s.searchRange;
    in >> r.use >> r.startYear >> r.startMonth >> r.startDay >> r.endYear >> r.endMonth >> r.endDay;
    readText(in, s.serialNumber);
    readText(in, s.productCode);
    readText(in, s.deviceId);
    // operator>> picks the width to read from its variable's type, hence the detour through qint64
    // to match what was written.
    qint64 glogMark = 0;
    qint64 slogMark = 0;
    in >> glogMark >> slogMark;
    s.glogReadMark = glogMark;
    s.slogReadMark = slogMark;
    return in;
}

// The sections run in the order settings, users, general log, its photos, management log, and
// readState depends on it. Neither a format version nor a checksum is written here.
void writeState(QDataStream& out, const TerminalState& state)
{
    out << state.settings;
    out << qint32(state.users.size());
    for (auto it = state.users.cbegin(); it != state.users.cend(); ++it)
        out << it.key() << it.value();
    out << qint32(state.glog.size());
    for (const GLogRecord& r : state.glog)
        out << r;
    out << qint32(state.glogPhotos.size());
    for (auto it = state.glogPhotos.cbegin(); it != state.glogPhotos.cend(); ++it) {
        out << it.key();
        writeBytes(out, it.value());
    }
    out << qint32(state.slog.size());
    for (const SLogRecord& r : state.slog)
        out << r;
}

// After an error the state is left partly filled, with the sections read so far, so it may be used
// only if the stream status is still Ok.
void readState(QDataStream& in, TerminalState& state)
{
    // Starts from the defaults, so that nothing old survives in sections that are not reached.
    state = TerminalState{};
    in >> state.settings;
    qint32 count = 0;
    // A user with no name, photo or items takes 20 bytes: number, privilege and three counts of
    // four bytes each.
    if (!readCount(in, 20, count))
        return;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        qint32 enrollNo = 0;
        TerminalUser user;
        in >> enrollNo >> user;
        state.users.insert(enrollNo, user);
    }
    if (!readCount(in, TermProtocol::kGeneralLogWords * 4, count))
        return;
    // The count was checked against the bytes left, so the list can be sized in one go.
    state.glog.resize(count);
    for (GLogRecord& r : state.glog)
        in >> r;
    // Eight bytes are the photo number and the length of an empty photo.
    if (!readCount(in, 8, count))
        return;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        qint32 photoNo = 0;
        QByteArray photo;
        in >> photoNo;
        readBytes(in, photo);
        state.glogPhotos.insert(photoNo, photo);
    }
    if (!readCount(in, TermProtocol::kManagementLogWords * 4, count))
        return;
    state.slog.resize(count);
    for (SLogRecord& r : state.slog)
        in >> r;
}

// Returns the first broken rule as text, or an empty string if the state passes. It corrects
// nothing.
QString validateState(const TerminalState& state)
{
    const TerminalSettings& s = state.settings;
    // Values the handler computes with: outside these ranges its sums overflow.
    if (s.doorState < 1 || s.doorState > 7)
        return QStringLiteral("door state %1").arg(s.doorState);
    if (s.doorOpenedAtSecs < kEarliestSecs || s.doorOpenedAtSecs > kLatestSecs)
        return QStringLiteral("door opened at %1 s").arg(s.doorOpenedAtSecs);
    if (s.clockOffsetSecs < -kMaxClockOffsetSecs || s.clockOffsetSecs > kMaxClockOffsetSecs)
        return QStringLiteral("clock offset of %1 s").arg(s.clockOffsetSecs);
    if (s.glyphWidth < 1 || s.glyphWidth > kMaxGlyphSide || s.glyphHeight < 1 ||
        s.glyphHeight > kMaxGlyphSide)
        return QStringLiteral("glyph cell of %1 x %2").arg(s.glyphWidth).arg(s.glyphHeight);
    if (state.machineNumber() < 1 || state.machineNumber() > 255)
        return QStringLiteral("machine number %1").arg(state.machineNumber());
    for (int kind = 1; kind <= 7; ++kind) {
        // The length must match exactly, so code that indexes a table can rely on it.
        if (s.tables[kind].size() != TermProtocol::deviceTableWords(kind))
            return QStringLiteral("device table %1 has %2 words").arg(kind).arg(s.tables[kind].size());
    }
    // A mark equal to the size is valid: with 3 records 0..3 pass, and an empty log allows only 0.
    if (s.glogReadMark < 0 || s.glogReadMark > state.glog.size() || s.slogReadMark < 0 ||
        s.slogReadMark > state.slog.size())
        return QStringLiteral("log read mark outside the log");
    for (auto it = state.users.cbegin(); it != state.users.cend(); ++it) {
        if (it.key() <= 0)
            return QStringLiteral("user with enrollment number %1").arg(it.key());
        if (it.value().photo.size() > kMaxPhotoBytes)
            return QStringLiteral("photo of user %1 too large").arg(it.key());
        const auto& items = it.value().items;
        for (auto item = items.cbegin(); item != items.cend(); ++item) {
            // BackupPassword is refused as a stored key even where it lies in range; the seeder
            // files passwords under BackupPasswordListed.
            if (item.key() < 0 || item.key() >= BackupLimit || item.key() == BackupPassword)
                return QStringLiteral("user %1 has backup number %2").arg(it.key()).arg(item.key());
            // Value items keep their data in `value` and must have no words, while other items
            // must hold a full template.
            const qsizetype expected = isValueItem(item.key()) ? 0 : kTemplateWords;
            if (item.value().words.size() != expected)
                return QStringLiteral("user %1 item %2 has %3 words")
                    .arg(it.key())
                    .arg(item.key())
                    .arg(item.value().words.size());
        }
    }
    for (const QByteArray& photo : state.glogPhotos) {
        if (photo.size() > kMaxPhotoBytes)
            return QStringLiteral("general log photo too large");
    }
    return {};
}

// The common reflected CRC-32, as used in PNG: the text 123456789 gives 0xCBF43926, and empty data
// gives 0.
quint32 crc32(const QByteArray& data)
{
    // Built on the first call and then kept; C++ guarantees that concurrent first calls build it
    // only once.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            // Eight shifts work out what one byte does to the remainder, so the loop over the data
            // needs one lookup per byte.
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starting from all ones makes leading zero bytes count; from 0 they would leave the remainder
    // unchanged.
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

} // namespace Emulator
