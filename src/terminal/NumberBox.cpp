#include "NumberBox.h"

#include "mdlPublic.h"

#include <cmath>

namespace mdlPublic {

namespace {

double roundHalfEven(double value)
{
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return std::round(value);
}

} // namespace

Result<qint32> CheckedNumber(const QString& text, NumberRange range)
{
    const double rounded = roundHalfEven(Val(text));
    // Compared as doubles: every bound of a 32-bit range is exact in a double.
    if (!std::isfinite(rounded) || rounded < static_cast<double>(range.min) ||
        rounded > static_cast<double>(range.max)) {
        const QString shown = std::isfinite(rounded) ? QString::number(rounded, 'f', 0) : text.trimmed();
        return Error{0, QStringLiteral("Value out of range: %1 (%2 to %3)")
                            .arg(shown, QString::number(range.min), QString::number(range.max))};
    }
    return static_cast<qint32>(rounded);
}

QString FormatNumber(qint64 value, QStringView pattern)
{
    // Magnitude as digits; qint64's minimum has no positive counterpart.
    const bool negative = value < 0;
    QString digits = negative ? QString::number(value).mid(1) : QString::number(value);
    qsizetype width = 0;
    // Positions count from the units digit leftwards; the widest "0" position
    // decides how many leading zeros are printed. A "#" prints only a digit
    // the number has, and the units digit is always there.
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const qsizetype position = pattern.size() - i; // 1 = units
        if (pattern.at(i) == u'0' || (pattern.at(i) == u'#' && position == 1))
            width = std::max(width, position);
    }
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), u'0'));
    return negative ? QLatin1Char('-') + digits : digits;
}

} // namespace mdlPublic
