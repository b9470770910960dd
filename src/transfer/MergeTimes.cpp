#include "MergeTimes.h"

#include "SqlText.h"

#include <array>

namespace MergeTimes {

namespace {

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

Result<qint32> hourOf(const QString& text)
{
    return twoDigits(text.left(2), text);
}

Result<qint32> minuteOf(const QString& text)
{
    return twoDigits(text.right(2), text);
}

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
    if (*ah > *bh || (*ah == *bh && *am > *bm))
        return a;
    return b;
}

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
