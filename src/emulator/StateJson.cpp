/*
 * Turns a TerminalState into a JSON tree and then into text, without changing the state.
 * stateJson() builds the root object in one expression, and the helpers above it return its
 * fragments: users() calls item() for every enrollment item, logs() calls searchRange(), and
 * numbers() and texts() turn word and string lists into arrays. QJsonObject sorts its keys, so the
 * order in which fields are written here has no effect on the output, whereas array order comes
 * from the containers.
 */
#include "StateJson.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Emulator {

namespace {

// The digest is 64 lowercase hex digits for any input, an empty one included, so the field keeps
// its form when there is nothing to hash.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QJsonArray numbers(std::span<const qint32> words)
{
    QJsonArray array;
    for (const qint32 word : words)
        array.append(word);
    return array;
}

QJsonArray texts(std::span<const QString> values)
{
    QJsonArray array;
    for (const QString& value : values)
        array.append(value);
    return array;
}

QJsonObject blob(const QByteArray& bytes)
{
    return QJsonObject{{QStringLiteral("bytes"), bytes.size()}, {QStringLiteral("sha256"), sha256(bytes)}};
}

// The privilege belongs to the user, not to the item: users() passes the same value for each of a
// user's items, so it repeats in the output.
QJsonObject item(qint32 backupNumber, const EnrollItem& item, qint32 privilege)
{
    QJsonObject json{
        {QStringLiteral("backupNumber"), backupNumber}, {QStringLiteral("eMachineNo"), item.eMachineNo},
        {QStringLiteral("privilege"), privilege},       {QStringLiteral("enabled"), item.enabled},
        {QStringLiteral("duress"), item.duress},        {QStringLiteral("value"), item.value},
    };
    // Value items carry no template; a template is hashed as it travels.
    if (!isValueItem(backupNumber))
        json.insert(QStringLiteral("templateSha256"), sha256(TermProtocol::packWords(item.words)));
    return json;
}

QJsonArray users(const TerminalState& state)
{
    QJsonArray array;
    for (auto user = state.users.cbegin(); user != state.users.cend(); ++user) {
        QJsonArray items;
        for (auto it = user->items.cbegin(); it != user->items.cend(); ++it)
            items.append(item(it.key(), it.value(), user->privilege));
        // The photo is given by its byte count, which is 0 for a user without one.
        array.append(QJsonObject{
            {QStringLiteral("enrollNo"), user.key()},
            {QStringLiteral("name"), user->name},
            {QStringLiteral("privilege"), user->privilege},
            {QStringLiteral("photoBytes"), user->photo.size()},
            {QStringLiteral("items"), items},
        });
    }
    return array;
}

QJsonObject bells(const BellSchedule& bell)
{
    // The block holds three runs of kPoints bytes: all use values, then all hours, then all
    // minutes. Point 2 therefore has its use value at index 2, its hour at kPoints + 2 and its
    // minute at 2 * kPoints + 2. Every point is listed, whatever `count` says.
    constexpr int kPoints = TermProtocol::kBellBlockBytes / 3;
    QJsonArray points;
    for (int i = 0; i < kPoints; ++i)
        points.append(QJsonObject{{QStringLiteral("use"), bell.block[size_t(i)]},
                                  {QStringLiteral("hour"), bell.block[size_t(kPoints + i)]},
                                  {QStringLiteral("minute"), bell.block[size_t(2 * kPoints + i)]}});
    return QJsonObject{{QStringLiteral("count"), bell.count}, {QStringLiteral("points"), points}};
}

/// The device tables by kind, as ReadDeviceTable hands out their words.
QJsonObject tables(const TerminalSettings& s)
{
    // The index is the table's kind. Kind 0 has no name, so the loop below starts at 1. The loop
    // ends at s.tables.size(), so a table added there needs a name here, or the lookup runs past
    // this array.
    static const char* const names[] = {nullptr,           "daylightBegin",     "daylightEnd",
                                        "accessTimeZones", "doorModeTimeZones", "stateTimeZones",
                                        "holidays",        "unlockGroups"};
    QJsonObject json;
    for (size_t kind = 1; kind < s.tables.size(); ++kind)
        json.insert(QLatin1String(names[kind]), numbers(s.tables[kind]));
    return json;
}

QJsonObject searchRange(const GLogSearchRange& r)
{
    return QJsonObject{
        {QStringLiteral("use"), r.use},
        {QStringLiteral("startYear"), r.startYear},
        {QStringLiteral("startMonth"), r.startMonth},
        {QStringLiteral("startDay"), r.startDay},
        {QStringLiteral("endYear"), r.endYear},
        {QStringLiteral("endMonth"), r.endMonth},
        {QStringLiteral("endDay"), r.endDay},
    };
}

QJsonObject logs(const TerminalState& state)
{
    // Summed in 64 bits because the size limit of one photo does not bound the total.
    qint64 photoBytes = 0;
    for (const QByteArray& photo : state.glogPhotos)
        photoBytes += photo.size();
    return QJsonObject{
        {QStringLiteral("general"),
         QJsonObject{{QStringLiteral("records"), state.glog.size()},
                     {QStringLiteral("readMark"), state.settings.glogReadMark},
                     {QStringLiteral("photos"), state.glogPhotos.size()},
                     {QStringLiteral("photoBytes"), photoBytes},
                     {QStringLiteral("searchRange"), searchRange(state.settings.searchRange)}}},
        {QStringLiteral("management"),
         QJsonObject{{QStringLiteral("records"), state.slog.size()},
                     {QStringLiteral("readMark"), state.settings.slogReadMark}}},
    };
}

} // namespace

QByteArray stateJson(const TerminalState& state, const QDateTime& hostNow)
{
    const TerminalSettings& s = state.settings;
    // The terminal's time is derived, not stored: an offset of 3600 with hostNow at 23:30:00 gives
    // 00:30:00 on the next day. The password is reduced to a comparison with 0, so 0 counts as not
    // set.
    const QJsonObject root{
        {QStringLiteral("machineNumber"), state.machineNumber()},
        {QStringLiteral("device"), QJsonObject{{QStringLiteral("parameters"), numbers(s.info)},
                                               {QStringLiteral("alarmStatus"), s.alarmStatus},
                                               {QStringLiteral("commPasswordSet"), s.commPassword != 0},
                                               {QStringLiteral("serialNumber"), s.serialNumber},
                                               {QStringLiteral("productCode"), s.productCode},
                                               {QStringLiteral("deviceId"), s.deviceId}}},
        {QStringLiteral("clock"),
         QJsonObject{{QStringLiteral("offsetSecs"), s.clockOffsetSecs},
                     {QStringLiteral("now"),
                      hostNow.addSecs(s.clockOffsetSecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}}},
        {QStringLiteral("door"), QJsonObject{{QStringLiteral("state"), s.doorState},
                                             {QStringLiteral("openedAtSecs"), s.doorOpenedAtSecs}}},
        {QStringLiteral("bells"), bells(s.bell)},
        {QStringLiteral("tables"), tables(s)},
        {QStringLiteral("departments"),
         QJsonObject{{QStringLiteral("general"), texts(s.departments)},
                     {QStringLiteral("daigong"), texts(s.daigongDepartments)}}},
        {QStringLiteral("customerTexts"),
         QJsonObject{{QStringLiteral("companyName"), s.companyName},
                     {QStringLiteral("customerName"), s.customerName},
                     {QStringLiteral("sleepMessage"), s.sleepMessage},
                     {QStringLiteral("glyphWidth"), s.glyphWidth},
                     {QStringLiteral("glyphHeight"), s.glyphHeight},
                     {QStringLiteral("glyphs"), blob(s.sleepMessageGlyphs)}}},
        {QStringLiteral("users"), users(state)},
        {QStringLiteral("logs"), logs(state)},
    };
    // toJson() returns UTF-8, so names outside ASCII are written as they are.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace Emulator
