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
double Val(const QString& text);

/// Rounds to the nearest whole number, halves to the even neighbour, and
/// clamps into the signed 32-bit range.
qint32 RoundToInt32(double value);

/// Val() followed by RoundToInt32(): the whole-number value of a box.
qint32 WholeNumber(const QString& text);

/// Dotted IPv4 text to the signed 32-bit address number; 0 when rejected.
qint32 IpTextToLong(const QString& text);

/// Signed 32-bit address number to dotted IPv4 text.
QString IpLongToText(qint32 address);

} // namespace mdlPublic
