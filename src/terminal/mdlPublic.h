#pragma once

#include <QString>
#include <QtGlobal>

/// Shared number and IPv4 helpers used wherever the operator types a number
/// or an address into a box.
namespace mdlPublic {

/// Lenient numeric reading of a box's text: blanks, tabs and line feeds are
/// dropped wherever they stand; then an optional sign, digits with an optional
/// decimal point and an optional exponent (E or D), or after a leading &H / &O
/// a hexadecimal / octal integer. Reading stops at the first other character;
/// no number at all gives 0.
///
/// Hexadecimal and octal integers keep their full value as a double ("&HFFFF"
/// is 65535, not -1). A number too large for a double gives +/- infinity, one
/// too small gives 0; the result is never NaN and never -0.
double Val(const QString& text);

/// Rounds to the nearest whole number, halves to the even neighbour, and
/// clamps into the signed 32-bit range. NaN gives 0.
qint32 RoundToInt32(double value);

/// Val() followed by RoundToInt32(): the whole-number value of a box.
qint32 WholeNumber(const QString& text);

/// Dotted IPv4 text to the signed 32-bit address number; 0 when rejected.
/// Each of the four parts is read with Val() and must lie in 0..255; extra
/// dots belong to the last part. The sum is rounded (halves to even) before it
/// is folded into the signed range, so every accepted text gives a number.
qint32 IpTextToLong(const QString& text);

/// Signed 32-bit address number to dotted IPv4 text, most significant byte
/// first, each byte in plain decimal.
QString IpLongToText(qint32 address);

} // namespace mdlPublic
