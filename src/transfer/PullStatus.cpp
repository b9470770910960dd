/*
 * Keeps the state of the last pull in a small JSON file and brings it back with each value
 * checked. toJson() and fromJson() are a pair: a key or time format changed in one has to change
 * in the other. save() and load() put them on disk, and the three record and mark functions each
 * load the file, change part of it and save it again. They differ in what they do when the file
 * cannot be loaded: one starts anew, one gives up, and one starts anew only if no file exists.
 */
#include "PullStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>

namespace {

// A status file is a few hundred bytes; anything much larger is not one.
constexpr qint64 kMaxFileBytes = 64 * 1024;

// An unset time is written as an empty string, which fromJson() reads back as unset.
QString timeText(const QDateTime& time)
{
    return time.isValid() ? time.toString(Qt::ISODate) : QString();
}

// A terminal's clock knows no time zone: its times are kept as it shows them.
const QString kTerminalTime = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

} // namespace

// A drift equal to the limit is still accepted, in either direction. Without any clocks the result
// is false.
bool PullStatus::clockOff() const
{
    return std::any_of(clocks.begin(), clocks.end(), [this](const Clock& c) {
        return c.driftSeconds > clockLimitSeconds || c.driftSeconds < -clockLimitSeconds;
    });
}

QJsonObject PullStatus::toJson() const
{
    QJsonArray clockList;
    // JSON numbers are doubles, so the 64-bit drift is converted explicitly; whole seconds stay
    // exact far beyond the range that fromJson() accepts.
    for (const Clock& c : clocks)
        clockList.append(QJsonObject{{QStringLiteral("terminal"), c.terminal},
                                     {QStringLiteral("driftSeconds"), double(c.driftSeconds)}});
    QJsonArray mergedList;
    // The time carries no zone or offset and is parsed with the same pattern in fromJson(), so the
    // terminal's own reading comes back unchanged.
    for (const Merged& m : merged)
        mergedList.append(QJsonObject{{QStringLiteral("terminal"), m.terminal},
                                      {QStringLiteral("until"), m.until.toString(kTerminalTime)},
                                      {QStringLiteral("day"), m.day.toString(Qt::ISODate)}});
    QJsonArray retryList;
    for (const Retry& r : retrying)
        retryList.append(QJsonObject{{QStringLiteral("terminal"), r.terminal},
                                     {QStringLiteral("failures"), r.failures},
                                     {QStringLiteral("waitMinutes"), double(r.waitMinutes)},
                                     {QStringLiteral("nextTry"), timeText(r.nextTry)}});
    QJsonObject object{
        {QStringLiteral("started"), timeText(started)},
        {QStringLiteral("ended"), timeText(ended)},
        {QStringLiteral("mode"), mode},
        {QStringLiteral("pulled"), pulled},
        {QStringLiteral("skippedOld"), skippedOld},
        {QStringLiteral("future"), future},
        {QStringLiteral("failed"), failed},
        {QStringLiteral("unplaced"), unplaced},
        {QStringLiteral("outcome"), outcome},
        {QStringLiteral("error"), error},
        {QStringLiteral("consecutiveFailures"), consecutiveFailures},
        {QStringLiteral("lastSuccess"), timeText(lastSuccess)},
        {QStringLiteral("clocks"), clockList},
        {QStringLiteral("clockLimitSeconds"), double(clockLimitSeconds)},
        {QStringLiteral("merged"), mergedList},
    };
    // Only while there is something to say: a gateway that is not served has
    // nothing to retry.
    if (!retryList.isEmpty())
        object.insert(QStringLiteral("retrying"), retryList);
    return object;
}

// Reads all fields before it reports: the helpers note a bad key in "wrong" and carry on. One bad
// value is enough to refuse the whole file, so a half-read status is not returned.
Result<PullStatus> PullStatus::fromJson(const QJsonObject& object)
{
    PullStatus s;
    QString wrong;
    // A missing or null key leaves the field at its default, so a file that lacks some keys still
    // loads. A value of another type is refused.
    const auto text = [&](const char* key, QString& into) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        if (!v.isString())
            wrong = QLatin1String(key);
        else
            into = v.toString();
    };
    const auto number = [&](const char* key, qint32& into) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        // The default of -1 stands for a value that is not a number. The range is tested before
        // the cast to qint64, because converting a double that does not fit is undefined; the last
        // test refuses fractions such as 2.5.
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d > 2147483647.0 || d != double(qint64(d)))
            wrong = QLatin1String(key);
        else
            into = qint32(d);
    };
    // Relies on text() for the type check: a value that is not a string leaves t empty and has
    // already been noted as wrong.
    const auto time = [&](const char* key, QDateTime& into) {
        QString t;
        text(key, t);
        if (t.isEmpty())
            return;
        into = QDateTime::fromString(t, Qt::ISODate);
        if (!into.isValid())
            wrong = QLatin1String(key);
    };
    time("started", s.started);
    time("ended", s.ended);
    text("mode", s.mode);
    number("pulled", s.pulled);
    number("skippedOld", s.skippedOld);
    number("future", s.future);
    number("failed", s.failed);
    text("outcome", s.outcome);
    text("error", s.error);
    number("consecutiveFailures", s.consecutiveFailures);
    time("lastSuccess", s.lastSuccess);
    number("unplaced", s.unplaced);
    // Seconds either way, up to about a century.
    const auto seconds = [&](const QJsonValue& v, const char* key, qint64& into) {
        constexpr double kMax = 100.0 * 366 * 86400;
        // The default lies outside the accepted range, like the -1 in number(), but negative
        // values are valid here because a clock may run slow or fast.
        const double d = v.toDouble(kMax * 2);
        if (!v.isDouble() || d < -kMax || d > kMax || d != double(qint64(d)))
            wrong = QLatin1String(key);
        else
            into = qint64(d);
    };
    // Only a missing key keeps the default here; an explicit null goes to seconds() and is
    // refused, unlike in text() and number().
    if (const QJsonValue limit = object.value(QLatin1String("clockLimitSeconds")); !limit.isUndefined())
        seconds(limit, "clockLimitSeconds", s.clockLimitSeconds);
    if (const QJsonValue list = object.value(QLatin1String("clocks")); !list.isUndefined()) {
        if (!list.isArray())
            wrong = QStringLiteral("clocks");
        // toArray() gives an empty array for any other type, so the loop is skipped after the
        // error has been noted. A bad item is still appended, which does no harm because the whole
        // result is dropped at the end.
        for (const QJsonValue& item : list.toArray()) {
            const QJsonValue terminal = item.toObject().value(QLatin1String("terminal"));
            Clock c;
            if (!item.isObject() || !terminal.isString())
                wrong = QStringLiteral("clocks");
            c.terminal = terminal.toString();
            seconds(item.toObject().value(QLatin1String("driftSeconds")), "clocks", c.driftSeconds);
            s.clocks.push_back(c);
        }
    }
    if (const QJsonValue list = object.value(QLatin1String("merged")); !list.isUndefined()) {
        if (!list.isArray())
            wrong = QStringLiteral("merged");
        for (const QJsonValue& item : list.toArray()) {
            const QJsonObject o = item.toObject();
            Merged m{o.value(QLatin1String("terminal")).toString(),
                     QDateTime::fromString(o.value(QLatin1String("until")).toString(), kTerminalTime),
                     QDate::fromString(o.value(QLatin1String("day")).toString(), Qt::ISODate)};
            // The type of "terminal" is tested separately because toString() turns a value that is
            // not a string into an empty one. The two times need no such test: an empty text
            // parses to an invalid time.
            if (!o.value(QLatin1String("terminal")).isString() || !m.until.isValid() || !m.day.isValid())
                wrong = QStringLiteral("merged");
            s.merged.push_back(m);
        }
    }
    if (const QJsonValue list = object.value(QLatin1String("retrying")); !list.isUndefined()) {
        if (!list.isArray())
            wrong = QStringLiteral("retrying");
        for (const QJsonValue& item : list.toArray()) {
            const QJsonObject o = item.toObject();
            const double failures = o.value(QLatin1String("failures")).toDouble(-1);
            const double wait = o.value(QLatin1String("waitMinutes")).toDouble(-1);
            // The values are clamped before the casts, since a double out of range cannot be
            // converted safely. The checks below then use the raw numbers, so a clamped or
            // fractional value is refused and not silently altered: 2.5 failures become 2 here and
            // no longer match.
            Retry r{o.value(QLatin1String("terminal")).toString(), qint32(std::clamp(failures, 0.0, 1e9)),
                    qint64(std::clamp(wait, 0.0, 1e9)),
                    QDateTime::fromString(o.value(QLatin1String("nextTry")).toString(), Qt::ISODate)};
            if (!o.value(QLatin1String("terminal")).isString() || failures < 1 || failures > 1e9 ||
                failures != double(r.failures) || wait < 0 || wait > 1e9 || wait != double(r.waitMinutes) ||
                !r.nextTry.isValid())
                wrong = QStringLiteral("retrying");
            s.retrying.push_back(r);
        }
    }
    // A later bad key overwrites an earlier one, so the message names the last one found.
    if (!wrong.isEmpty())
        return Error{1, QStringLiteral("status file: \"%1\" does not hold a valid value").arg(wrong)};
    return s;
}

QString PullStatus::modeName(PullMode mode)
{
    switch (mode) {
    case PullMode::All:
        return QStringLiteral("all");
    case PullMode::ThisMonth:
        return QStringLiteral("month");
    case PullMode::Today:
        return QStringLiteral("today");
    }
    // A value outside the enumeration is named by its number.
    return QString::number(qint16(mode));
}

// A folder in RAVELIN_STATE_DIR holds status.json directly, while the shared state folder gets a
// "ravelin" subfolder. A relative XDG_STATE_HOME is ignored, as the XDG base directory rules ask,
// and .local/state in the home folder is used instead.
QString PullStatus::defaultPath()
{
    const QString own = qEnvironmentVariable("RAVELIN_STATE_DIR");
    if (!own.isEmpty())
        return QDir(own).filePath(QStringLiteral("status.json"));
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("ravelin/status.json"));
}

// Error code 2 means that the file could not be opened, whether missing or unreadable; code 1
// means that its content was refused.
Result<PullStatus> PullStatus::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{2, QStringLiteral("no status file at %1: %2").arg(path, file.errorString())};
    // Tested before readAll(), so that a huge file is not drawn into memory.
    if (file.size() > kMaxFileBytes)
        return Error{1, QStringLiteral("%1 is too large to be a status file").arg(path)};
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parsed);
    // Well-formed JSON with an array at the top parses without an error, hence the separate test
    // for an object.
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        return Error{1, QStringLiteral("%1 is not a status file: %2").arg(path, parsed.errorString())};
    return fromJson(document.object());
}

// QSaveFile writes to a temporary file and commit() puts it in place of the old one, so a reader
// finds either the old status or the complete new one. The folder is made first because opening
// the file does not create it.
Result<void> PullStatus::save(const QString& path) const
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return Error{1, QStringLiteral("cannot make the folder %1").arg(info.absolutePath())};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error{1, QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
    file.write(QJsonDocument(toJson()).toJson(QJsonDocument::Indented));
    // A failed write is reported here as well: QSaveFile remembers it and commit() then returns
    // false, leaving the old file in place.
    if (!file.commit())
        return Error{1, QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
    return {};
}

// Builds a new status for a pull that did not reach the database. Only the values that span
// several pulls are carried over; record counts, clocks and the retry list go back to their
// defaults. If the old file cannot be loaded, for whatever reason, the failure count starts afresh
// and the file is replaced.
Result<void> PullStatus::recordUnreachable(const QString& path, const QString& mode, const QDateTime& started,
                                           const QDateTime& ended, const QString& why)
{
    PullStatus s;
    if (const Result<PullStatus> previous = load(path)) {
        s.consecutiveFailures = previous->consecutiveFailures;
        s.lastSuccess = previous->lastSuccess;
        s.clockLimitSeconds = previous->clockLimitSeconds;
        s.merged = previous->merged;
    }
    s.started = started;
    s.ended = ended;
    s.mode = mode;
    s.outcome = databaseUnreachable();
    s.error = QStringLiteral("database unreachable: ") + why;
    ++s.consecutiveFailures;
    return s.save(path);
}

// Changes the outcome and error of the status already on disk and keeps everything else. The
// failure count is not raised, unlike in recordUnreachable(). Without a loadable file it returns
// the error and writes nothing.
Result<void> PullStatus::markUnreachable(const QString& path, const QString& why)
{
    Result<PullStatus> last = load(path);
    if (!last)
        return last.error();
    PullStatus s = std::move(last).value();
    s.outcome = databaseUnreachable();
    s.error = QStringLiteral("database unreachable: ") + why;
    return s.save(path);
}

// Replaces just the retry list. If there is no file yet, a status with default values is started
// to carry it.
Result<void> PullStatus::recordRetrying(const QString& path, const std::vector<Retry>& retrying)
{
    PullStatus s;
    if (Result<PullStatus> last = load(path))
        s = std::move(last).value();
    else if (QFileInfo::exists(path))
        return last.error(); // not a status file: left as it is
    // An unchanged list, compared in order, costs no write.
    if (s.retrying == retrying)
        return {};
    s.retrying = retrying;
    return s.save(path);
}
