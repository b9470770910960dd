/*
 * Turns the raw numbers of log records into the texts shown in the log grids' cells. The functions
 * keep nothing between calls. verifyMode() and daigong() both start from VerifyMode::split(),
 * which takes the packed word apart, and then use different parts of it. Numbers without a name of
 * their own fall back to an empty suffix or a fixed text.
 */
#include "LogText.h"

#include "NumberBox.h"
#include "VerifyMode.h"

namespace LogText {

namespace {

bool carriesStatus(qint32 method)
{
    // Both ends of each range count: 7 and 51 carry a status, 8 and 50 do not.
    return (method >= 0 && method <= 7) || (method >= 51 && method <= 53) ||
           (method >= 101 && method <= 103) || (method >= 151 && method <= 153);
}

QString statusSuffix(qint32 status)
{
    switch (status) {
    case 0:
        return QStringLiteral("_DutyOn");
    case 1:
        return QStringLiteral("_DutyOff");
    case 2:
        return QStringLiteral("_OverOn");
    case 3:
        return QStringLiteral("_OverOff");
    case 4:
        return QStringLiteral("_GoIn");
    case 5:
        return QStringLiteral("_GoOut");
    default:
        // An unlisted status adds nothing, so the method's text stands alone.
        return {};
    }
}

QString inOutSuffix(qint32 inOut)
{
    switch (inOut) {
    case 1:
        return QStringLiteral("(AP_In)");
    case 2:
        return QStringLiteral("(AP_Out)");
    default:
        return {};
    }
}

QString twoDigits(qint32 value)
{
    return mdlPublic::FormatNumber(value, u"0#");
}

} // namespace

QString verifyMode(qint32 verifyMode)
{
    const VerifyMode::Parts parts = VerifyMode::split(verifyMode);
    QString text = VerifyMode::methodName(parts.method);
    if (carriesStatus(parts.method))
        text += statusSuffix(parts.status);
    // The in/out suffix does not depend on carriesStatus(): a method without a status can still
    // end in "(AP_In)".
    return text + inOutSuffix(parts.inOut);
}

QString daigong(qint32 verifyMode)
{
    const qint32 number = VerifyMode::split(verifyMode).daigong;
    return number == 0 ? QString() : QString::number(number);
}

QString dateTime(qint32 year, qint32 month, qint32 day, qint32 hour, qint32 minute)
{
    return QString::number(year) + QLatin1Char('/') + twoDigits(month) + QLatin1Char('/') + twoDigits(day) +
           QLatin1Char(' ') + twoDigits(hour) + QLatin1Char(':') + twoDigits(minute);
}

QString photoNo(qint32 photoNo)
{
    return photoNo == -1 ? kNoPhoto : QString::number(photoNo);
}

QString manipulation(qint32 manipulation)
{
    static const char* const names[] = {
        "Enroll User",        "Enroll Manager",      "Delete Fp Data",          "Delete Password",
        "Delete Card Data",   "Delete All LogData",  "Modify System Info",      "Modify System Time",
        "Modify Log Setting", "Modify Comm Setting", "Modify Timezone Setting",
    };
    if (manipulation < 3 || manipulation > 13)
        return QStringLiteral("--Unknown--");
    // The table starts at number 3, hence the shift: 3 reads names[0] and 13 reads names[10], the
    // last entry. The check above keeps the index inside the table.
    return QString::number(manipulation) + QStringLiteral("--") + QLatin1String(names[manipulation - 3]);
}

QString fpNo(qint32 fpNo)
{
    // Negative numbers also take this branch and are shown as they are.
    if (fpNo < 10)
        return QString::number(fpNo);
    return fpNo == 10 ? QStringLiteral("Password") : QStringLiteral("Card");
}

} // namespace LogText
