#pragma once

#include "Result.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

/// Reading numbers typed into boxes, and writing numbers into list lines.
namespace mdlPublic {

/// The whole numbers a value may take, both ends included.
struct NumberRange
{
    qint64 min = 0;
    qint64 max = 0;

    /// A signed 32-bit terminal word.
    static constexpr NumberRange int32() { return {-2147483647LL - 1, 2147483647LL}; }
    /// One byte, 0 to 255.
    static constexpr NumberRange byte() { return {0, 255}; }
    /// A period (a count of minutes, seconds, days ...) of 0 to `longest`.
    static constexpr NumberRange period(qint64 longest) { return {0, longest}; }
};

/// The checked whole-number value of a box: the lenient reading of Val(),
/// rounded to the nearest whole number (halves to the even neighbour), then
/// checked against `range` before it is narrowed, so it never wraps or
/// overflows. Out of range gives an Error whose message names the range
/// ("Value out of range: 300 (0 to 255)"); show the window's own refusal text
/// instead where it has one, and send nothing.
Result<qint32> CheckedNumber(const QString& text, NumberRange range);

/// A number under a pattern of "0" and "#" digit positions ("0#", "00#",
/// "0000#"): a "0" position always prints a digit, a "#" position prints one
/// only when the number has a digit there. The units digit always exists, so
/// a "#" in the units position prints 0 for zero: 0 under "00#" is "000",
/// 7 under "0#" is "07", 12345 under "00#" is "12345". A negative number
/// gets a leading "-". Characters other than "0" and "#" are not supported.
QString FormatNumber(qint64 value, QStringView pattern);

} // namespace mdlPublic
