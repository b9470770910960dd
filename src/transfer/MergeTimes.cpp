/*
 * Works out minutes late and minutes of early leave in two parallel forms: as SQL text for the
 * server to evaluate, and as numbers computed here. Both forms take the same cases in the same
 * order, so a change to one expression has to be mirrored in its counterpart. The numeric form
 * models SQL's NULL and three-valued logic, which lets a text that gives no time fall through the
 * cases as it would in a CASE. Clock texts are read by position, the first two characters as the
 * hour and the last two as the minute.
 */
#include "MergeTimes.h"

#include "SqlText.h"

#include <array>

namespace MergeTimes {

namespace {

// Digits are tested by code value against ASCII '0' to '9', because the arithmetic below subtracts
// '0'; QChar::isDigit would also let digits of other scripts through. The range is not checked:
// "99" gives 99. The whole text is passed along just for the error message.
Result<qint32> twoDigits(const QString& part, const QString& text)
{
    const auto digit = [](QChar c) {
        return c.unicode() >= '0' && c.unicode() <= '9';
    };
    if (part.size() != 2 || !digit(part.at(0)) || !digit(part.at(1))) {
        return Error{kTypeMismatch,
                     QStringLiteral("Type mismatch: time text \"%1\" is not in the form HH:mm").arg(text)};
    }
    return (part.at(0).unicode() - '0') * 10 + (part.at(1).unicode() - '0');
}

// Wraps a clock text as a quoted literal inside TIME_TO_SEC. The expressions below take their
// texts through here, so this is where the escaping happens.
QString secs(const QString& time)
{
    return QStringLiteral("TIME_TO_SEC('") + SqlText::escape(time) + QStringLiteral("')");
}

} // namespace

QString punchTime(qint32 hour, qint32 minute)
{
    QString h = QString::number(hour);
    QString m = QString::number(minute);
    if (h.size() == 1)
        h.prepend(QLatin1Char('0'));
    if (m.size() == 1)
        m.prepend(QLatin1Char('0'));
    return h + QLatin1Char(':') + m;
}

// The separator is not looked at: "07.30" gives 7, while "7:30" fails because its first two
// characters are "7:".
Result<qint32> hourOf(const QString& text)
{
    return twoDigits(text.left(2), text);
}

Result<qint32> minuteOf(const QString& text)
{
    return twoDigits(text.right(2), text);
}

// The length is tested first so that at(2) stays within the text. Hour and minute are checked for
// digits but not for range, so "99:99" passes.
bool isClockText(const QString& text)
{
    return text.size() == 5 && text.at(2) == QLatin1Char(':') && hourOf(text).ok() && minuteOf(text).ok();
}

Result<qint32> minutesOfDay(const QString& text)
{
    const Result<qint32> hour = hourOf(text);
    if (!hour)
        return hour.error();
    const Result<qint32> minute = minuteOf(text);
    if (!minute)
        return minute.error();
    return *hour * 60 + *minute;
}

// The texts are read only when both are set; a text that stands alone is returned as it is.
Result<QString> LaterTime(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b.isEmpty() ? a : b;
    if (b.isEmpty())
        return a;
    const Result<qint32> ah = hourOf(a);
    if (!ah)
        return ah.error();
    const Result<qint32> am = minuteOf(a);
    if (!am)
        return am.error();
    const Result<qint32> bh = hourOf(b);
    if (!bh)
        return bh.error();
    const Result<qint32> bm = minuteOf(b);
    if (!bm)
        return bm.error();
    // Minutes decide only between equal hours: 07:45 against 08:10 gives 08:10, although 45 is
    // greater than 10.
    if (*ah > *bh || (*ah == *bh && *am > *bm))
        return a;
    return b;
}

// For an overnight shift, a punch before the start time may belong to the next morning. It counts
// so up to four hours (14400 s) after the scheduled end. With 22:00 to 06:00, a punch at 00:30
// gives (86400 - 79200 + 1800) DIV 60 = 150 minutes late, while one at 21:00 lies past 10:00 and
// before the start and gives 0.
QString LateExpression(const QString& p, const Schedule& s)
{
    const QString pt = secs(p);
    const QString st = secs(s.start);
    if (!s.overnight) {
        return QStringLiteral("CASE WHEN ") + pt + QStringLiteral(" - ") + st +
               QStringLiteral(" < 0 THEN 0 ELSE (") + pt + QStringLiteral(" - ") + st +
               QStringLiteral(") DIV 60 END");
    }
    const QString et = secs(s.end);
    return QStringLiteral("CASE WHEN ") + pt + QStringLiteral(" < ") + st + QStringLiteral(" AND ") + pt +
           QStringLiteral(" <= ") + et + QStringLiteral(" + 14400 THEN (86400 - ") + st +
           QStringLiteral(" + ") + pt + QStringLiteral(") DIV 60 WHEN ") + pt + QStringLiteral(" >= ") + st +
           QStringLiteral(" THEN (") + pt + QStringLiteral(" - ") + st +
           QStringLiteral(") DIV 60 ELSE 0 END");
}

// For an overnight shift, a check-out from six hours (21600 s) before the start counts as made
// before midnight, so the time to the end runs across it. With 22:00 to 06:00, 23:00 gives (86400
// - 82800 + 21600) DIV 60 = 420, 05:30 gives 30, and 07:00 matches neither case and gives 0.
QString EarlyExpression(const QString& p, const Schedule& s)
{
    const QString pt = secs(p);
    const QString et = secs(s.end);
    if (!s.overnight) {
        return QStringLiteral("CASE WHEN ") + et + QStringLiteral(" - ") + pt +
               QStringLiteral(" < 0 THEN 0 ELSE (") + et + QStringLiteral(" - ") + pt +
               QStringLiteral(") DIV 60 END");
    }
    const QString st = secs(s.start);
    return QStringLiteral("CASE WHEN ") + pt + QStringLiteral(" >= ") + st + QStringLiteral(" - 21600 AND ") +
           pt + QStringLiteral(" >= ") + et + QStringLiteral(" THEN (86400 - ") + pt + QStringLiteral(" + ") +
           et + QStringLiteral(") DIV 60 WHEN ") + pt + QStringLiteral(" < ") + et +
           QStringLiteral(" THEN (") + et + QStringLiteral(" - ") + pt +
           QStringLiteral(") DIV 60 ELSE 0 END");
}

// Takes no account of midnight: both times are read as lying on the same morning. An end of 06:00
// and a check-out at 05:30 give 30.
QString PreviousNightEarlyExpression(const QString& p, const QString& end)
{
    const QString et = secs(end);
    const QString pt = secs(p);
    return QStringLiteral("CASE WHEN ") + et + QStringLiteral(" - ") + pt + QStringLiteral(" < 0 THEN 0 ") +
           QStringLiteral("ELSE (") + et + QStringLiteral(" - ") + pt + QStringLiteral(")/60 END");
}

namespace {

// SQL's three-valued logic over numbers that may be NULL.
using Number = std::optional<qint64>;
// Unknown is kept apart from False because a NULL operand makes a comparison neither. A WHEN is
// taken only on True, so the callers compare with Truth::True.
enum class Truth
{
    False,
    True,
    Unknown
};

Truth compare(const Number& a, const Number& b, bool (*holds)(qint64, qint64))
{
    if (!a || !b)
        return Truth::Unknown;
    return holds(*a, *b) ? Truth::True : Truth::False;
}

// SQL's AND: one False settles the result even when the other side is Unknown.
Truth both(Truth a, Truth b)
{
    if (a == Truth::False || b == Truth::False)
        return Truth::False;
    return a == Truth::True && b == Truth::True ? Truth::True : Truth::Unknown;
}

// NULL on either side makes the result NULL, here and in plus().
Number minus(const Number& a, const Number& b)
{
    return a && b ? Number(*a - *b) : std::nullopt;
}

Number plus(const Number& a, const Number& b)
{
    return a && b ? Number(*a + *b) : std::nullopt;
}

// DIV 60: whole minutes, rounded toward zero as the server's DIV does.
Number minutes(const Number& seconds)
{
    return seconds ? Number(*seconds / 60) : std::nullopt;
}

bool less(qint64 a, qint64 b)
{
    return a < b;
}

bool lessOrEqual(qint64 a, qint64 b)
{
    return a <= b;
}

bool greaterOrEqual(qint64 a, qint64 b)
{
    return a >= b;
}

// CASE WHEN x < 0 THEN 0 ELSE x DIV 60 END
Number wholeMinutesNotNegative(const Number& x)
{
    // A NULL x compares as Unknown, so it takes the ELSE side and stays NULL instead of becoming
    // 0.
    return compare(x, 0, less) == Truth::True ? Number(0) : minutes(x);
}

} // namespace

// The hour has no upper limit, so "25:00" gives 90000, but a minute past 59 gives NULL. "08:30"
// gives 30600.
std::optional<qint64> secondsOfDay(const QString& clockText)
{
    const Result<qint32> hour = hourOf(clockText);
    const Result<qint32> minute = minuteOf(clockText);
    if (!hour || !minute || *minute > 59)
        return std::nullopt;
    return qint64(*hour) * 3600 + qint64(*minute) * 60;
}

// A time that cannot be read gives NULL for a day shift, as the ELSE side divides NULL. For an
// overnight shift an unreadable punch leaves both tests Unknown and the result is 0, the ELSE of
// the SQL form.
std::optional<qint64> lateMinutes(const QString& p, const Schedule& s)
{
    const Number pt = secondsOfDay(p);
    const Number st = secondsOfDay(s.start);
    if (!s.overnight)
        return wholeMinutesNotNegative(minus(pt, st));
    const Number et = secondsOfDay(s.end);
    if (both(compare(pt, st, less), compare(pt, plus(et, 14400), lessOrEqual)) == Truth::True)
        return minutes(plus(minus(86400, st), pt));
    if (compare(pt, st, greaterOrEqual) == Truth::True)
        return minutes(minus(pt, st));
    return 0;
}

std::optional<qint64> earlyMinutes(const QString& p, const Schedule& s)
{
    const Number pt = secondsOfDay(p);
    const Number et = secondsOfDay(s.end);
    if (!s.overnight)
        return wholeMinutesNotNegative(minus(et, pt));
    const Number st = secondsOfDay(s.start);
    // Both bounds are needed: when the end lies later than six hours before the start, the second
    // one keeps a punch before the end out of this case, and it goes to the plain difference
    // below.
    if (both(compare(pt, minus(st, 21600), greaterOrEqual), compare(pt, et, greaterOrEqual)) == Truth::True)
        return minutes(plus(minus(86400, pt), et));
    if (compare(pt, et, less) == Truth::True)
        return minutes(minus(et, pt));
    return 0;
}

std::optional<qint64> previousNightEarlyMinutes(const QString& p, const QString& end)
{
    // "/60" of a difference of whole minutes is itself whole.
    const Number difference = minus(secondsOfDay(end), secondsOfDay(p));
    return wholeMinutesNotNegative(difference);
}

// The list is built once, on the first call. The comparison folds nothing, so "Sakit" does not
// match "SAKIT".
bool isExemptStatus(const QString& status)
{
    static const std::array<QString, 10> exempt = {
        QStringLiteral("SAKIT"),       QStringLiteral("Tugas Belajar"),
        QStringLiteral("TB"),          QStringLiteral("IJIN"),
        QStringLiteral("IZIN"),        QStringLiteral("CUTI"),
        QStringLiteral("Lepas Piket"), QStringLiteral("DD"),
        QStringLiteral("LP"),          QStringLiteral("DL")};
    for (const QString& s : exempt) {
        if (s == status)
            return true;
    }
    return false;
}

} // namespace MergeTimes
