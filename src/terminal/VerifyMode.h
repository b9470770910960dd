#pragma once

#include <QString>
#include <QtGlobal>

/// The packed verify-mode word of a general log record, as both ends of the
/// link read it: the log windows, the quick viewer and the terminal's own
/// events (the simulated terminal's "Time Log") take its parts and its
/// method's name from here.
namespace VerifyMode {

/// The word split with truncating division, the remainder taking the
/// dividend's sign (so a negative word gives negative parts):
/// high = v / 65536, low = v % 65536.
struct Parts
{
    qint32 method = 0;  ///< low % 256
    qint32 status = 0;  ///< low / 256: the attendance status
    qint32 inOut = 0;   ///< high % 4
    qint32 daigong = 0; ///< high / 4
};

Parts split(qint32 verifyMode);

/// The name of a verify method (the low byte): "FP+ID", "FP", "Password",
/// "Card", ... "Hand Lock" (10) to "Tamper detect" (23) for the door's own
/// records; "--" for a method without a name.
QString methodName(qint32 method);

} // namespace VerifyMode
