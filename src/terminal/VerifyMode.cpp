/*
 * Unpacks a verify-mode word by plain division and turns its method part into display text.
 */
#include "VerifyMode.h"

namespace VerifyMode {

Parts split(qint32 verifyMode)
{
    // C++ division truncates toward zero and the remainder takes the sign of
    // the dividend, as the packed word is read.
    const qint32 high = verifyMode / 65536;
    const qint32 low = verifyMode % 65536;
    // For example, 327987 is 5 * 65536 + 307, so high 5 gives inOut 1 and daigong 1, and low 307
    // gives method 51 and status 1. A word of -1 gives method -1 and zeros elsewhere.
    return {low % 256, low / 256, high % 4, high / 4};
}

QString methodName(qint32 method)
{
    switch (method) {
    case 0:
        return QStringLiteral("FP+ID");
    case 1:
    // Several numbers share one name, so the method can't be recovered from its text.
    case 51:
    case 101:
    case 151:
        return QStringLiteral("FP");
    case 2:
    case 52:
    case 53:
    case 102:
    case 103:
    case 152:
    case 153:
        return QStringLiteral("Password");
    case 3:
        return QStringLiteral("Card");
    case 4:
        return QStringLiteral("FP+Card");
    case 5:
        return QStringLiteral("FP+Pwd");
    case 6:
        return QStringLiteral("Card+Pwd");
    case 7:
        return QStringLiteral("FP+Card+Pwd");
    case 10:
        return QStringLiteral("Hand Lock");
    case 11:
        return QStringLiteral("Prog Lock");
    case 12:
        return QStringLiteral("Prog Open");
    case 13:
        return QStringLiteral("Prog Close");
    case 14:
        return QStringLiteral("Auto Recover");
    case 20:
        return QStringLiteral("Lock Over");
    case 21:
        return QStringLiteral("Illegal Open");
    case 22:
        return QStringLiteral("Duress alarm");
    case 23:
        return QStringLiteral("Tamper detect");
    // Gaps such as 8, 9 and 15 to 19 land here, as do negative methods from split().
    default:
        return QStringLiteral("--");
    }
}

} // namespace VerifyMode
