#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

/// The event monitor's line for one event XML text from the terminal.
namespace EventLine {

/// The longest event text read: a terminal's events are a few hundred
/// characters; a longer text is no terminal's event and is not worth the
/// time to read it.
constexpr qsizetype kMaxEventLength = 4096;
/// The longest line kept: a longer one is cut to this length, its last three
/// characters "...", so that a full list stays within bounds.
constexpr qsizetype kMaxLineLength = 512;

/// "2024-3-5 8:7:9 [T:1] Alarm On, User ID=U, AlarmType=A": the date and time,
/// the machine type and number and the event type, then the fields of its
/// type ("Management Log", "Time Log", "Verification Success", "Verification
/// Failure", "Alarm On", "Alarm Off", "DoorBell", compared exactly); any other
/// type ends the line with ", ". Numbers are plain decimal; a number element
/// that is missing or not a number reads as 0, a missing text element as
/// empty.
///
/// Nothing (the event is dropped) when the text is longer than
/// kMaxEventLength or not well-formed XML, or its MachineID is there but is no
/// 16-bit integer (-32768 to 32767).
std::optional<QString> format(const QString& eventXml);

} // namespace EventLine
