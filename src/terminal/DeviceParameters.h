#pragma once

#include "Result.h"

#include <QString>
#include <QtGlobal>

#include <optional>

/// The terminal's numbered information parameters (GetDeviceInfo,
/// SetDeviceInfo) and status counters (GetDeviceStatus), as the system
/// information window shows and takes them.
namespace DeviceParameters {

/// Parameters and counters are numbered 1 to this.
constexpr qint32 kCount = 24;
/// The parameter that holds the terminal's machine number.
constexpr qint32 kDeviceId = 2;
/// Parameters that hold an IPv4 address.
constexpr qint32 kUdpServer = 20;
constexpr qint32 kManagerAddress = 23;

/// "(n) = Label = " followed by the value: decimal, or a dotted address for
/// 20 and 23; parameter 22 shows its label alone.
QString infoText(qint32 parameter, qint32 value);

/// "(n) = Label = " and the value in decimal for counters 1 to 8; nothing for
/// the counters above, which have no text of their own.
std::optional<QString> statusText(qint32 counter, qint32 value);

/// The value to send for a parameter from the text of its box: a dotted
/// address for 20 and 23, otherwise a whole number that fits a terminal word.
/// A text that is not an address, or a number out of range, is refused with
/// a message that names the box ("Incorrect IP Address!" for an address).
Result<qint32> valueFromText(qint32 parameter, const QString& text);

} // namespace DeviceParameters
