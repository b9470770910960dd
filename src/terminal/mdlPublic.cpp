#include "mdlPublic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace mdlPublic {

namespace {

bool isDroppedBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

int hexDigitValue(char16_t c)
{
    if (isAsciiDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Nearest whole number, halves to the even neighbour, independent of the
// floating-point rounding mode.
double roundHalfEven(double value)
{
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return std::round(value);
}

double nonNegativeZero(double value)
{
    return value == 0 ? 0.0 : value;
}

// "&H..." or "&O...": the whole integer, however long, as a double.
double readRadixInteger(const QString& text, qsizetype pos, int radix)
{
    double value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = hexDigitValue(text.at(pos).unicode());
        if (digit < 0 || digit >= radix)
            break;
        value = value * radix + digit;
    }
    return value;
}

// Sign, digits, decimal point, digits, exponent. The digits are copied into a
// plain ASCII text for std::from_chars, which reads it without regard to the
// process locale.
double readDecimal(const QString& text, qsizetype pos)
{
    const qsizetype size = text.size();
    std::string number;
    if (pos < size && (text.at(pos) == u'+' || text.at(pos) == u'-')) {
        number += text.at(pos) == u'-' ? '-' : '+';
        ++pos;
    }

    bool seenNonZero = false;
    qint64 leadingPower = 0; // decimal power of the first non-zero digit
    qsizetype digitCount = 0;
    for (; pos < size && isAsciiDigit(text.at(pos).unicode()); ++pos, ++digitCount) {
        const char digit = static_cast<char>(text.at(pos).unicode());
        number += digit;
        if (seenNonZero)
            ++leadingPower;
        else if (digit != '0')
            seenNonZero = true;
    }
    if (pos < size && text.at(pos) == u'.') {
        number += '.';
        ++pos;
        for (; pos < size && isAsciiDigit(text.at(pos).unicode()); ++pos, ++digitCount) {
            const char digit = static_cast<char>(text.at(pos).unicode());
            number += digit;
            if (!seenNonZero) {
                --leadingPower;
                if (digit != '0')
                    seenNonZero = true;
            }
        }
    }
    if (digitCount == 0 || !seenNonZero)
        return 0;

    // The exponent counts only when at least one digit follows E/D and its sign.
    if (pos < size) {
        const char16_t marker = text.at(pos).unicode();
        if (marker == u'E' || marker == u'e' || marker == u'D' || marker == u'd') {
            qsizetype expPos = pos + 1;
            bool negative = false;
            if (expPos < size && (text.at(expPos) == u'+' || text.at(expPos) == u'-')) {
                negative = text.at(expPos) == u'-';
                ++expPos;
            }
            if (expPos < size && isAsciiDigit(text.at(expPos).unicode())) {
                // Far beyond the range of a double; saturating keeps the
                // arithmetic below safe for any length of exponent text.
                constexpr qint64 saturated = 1'000'000;
                qint64 exponent = 0;
                for (; expPos < size && isAsciiDigit(text.at(expPos).unicode()); ++expPos)
                    exponent = std::min(saturated, exponent * 10 + (text.at(expPos).unicode() - u'0'));
                if (negative)
                    exponent = -exponent;
                number += 'e';
                number += std::to_string(exponent);
                leadingPower += exponent;
            }
        }
    }

    const bool negativeNumber = number.front() == '-';
    const char* first = number.data() + ((number.front() == '-' || number.front() == '+') ? 1 : 0);
    double magnitude = 0;
    const std::from_chars_result read = std::from_chars(first, number.data() + number.size(), magnitude);
    if (read.ec == std::errc::result_out_of_range)
        magnitude = leadingPower > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (read.ec != std::errc())
        magnitude = 0;
    return nonNegativeZero(negativeNumber ? -magnitude : magnitude);
}

} // namespace

double Val(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (!isDroppedBlank(c))
            kept.append(c);
    }

    if (kept.size() >= 2 && kept.at(0) == u'&') {
        const char16_t radixMark = kept.at(1).toUpper().unicode();
        if (radixMark == u'H')
            return readRadixInteger(kept, 2, 16);
        if (radixMark == u'O')
            return readRadixInteger(kept, 2, 8);
        return 0;
    }
    return readDecimal(kept, 0);
}

qint32 RoundToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = roundHalfEven(value);
    constexpr double lowest = std::numeric_limits<qint32>::min();
    constexpr double highest = std::numeric_limits<qint32>::max();
    if (rounded <= lowest)
        return std::numeric_limits<qint32>::min();
    if (rounded >= highest)
        return std::numeric_limits<qint32>::max();
    return static_cast<qint32>(rounded);
}

qint32 WholeNumber(const QString& text)
{
    return RoundToInt32(Val(text));
}

qint32 IpTextToLong(const QString& text)
{
    const qsizetype firstDot = text.indexOf(u'.');
    if (firstDot < 0)
        return 0;
    const double a = Val(text.left(firstDot));
    if (a < 0 || a > 255)
        return 0;

    const qsizetype secondDot = text.indexOf(u'.', firstDot + 1);
    if (secondDot < 0)
        return 0;
    const double b = Val(text.mid(firstDot + 1, secondDot - firstDot - 1));
    if (b < 0 || b > 255)
        return 0;

    const qsizetype thirdDot = text.indexOf(u'.', secondDot + 1);
    if (thirdDot < 0)
        return 0;
    const double c = Val(text.mid(secondDot + 1, thirdDot - secondDot - 1));
    const double d = Val(text.mid(thirdDot + 1));
    if (c > 255 || d > 255 || c < 0 || d < 0)
        return 0;

    // Every part is at most 255, so the sum lies in 0..4294967295 and is exact
    // enough in a double. Rounding before folding keeps a sum just above
    // 2147483647 (a fractional first part) inside the signed range.
    const double n = ((a * 256 + b) * 256 + c) * 256 + d;
    double whole = roundHalfEven(n);
    if (whole > 2147483647.0)
        whole -= 4294967296.0;
    return static_cast<qint32>(whole);
}

QString IpLongToText(qint32 address)
{
    const auto bits = static_cast<quint32>(address);
    return QString::number((bits >> 24) & 0xFF) + u'.' + QString::number((bits >> 16) & 0xFF) + u'.' +
           QString::number((bits >> 8) & 0xFF) + u'.' + QString::number(bits & 0xFF);
}

} // namespace mdlPublic
