#pragma once

#include "TerminalState.h"

#include <QByteArray>
#include <QDateTime>

namespace Emulator {

/// The whole state as indented JSON, for people and scripts checking what a
/// terminal holds: users with every enrollment item, every table, the device
/// parameters and clock, the customer texts, the door, and the logs' counts
/// and read marks. Keys come in alphabetical order and lists in the
/// terminal's order, so two dumps of equal states are equal byte for byte
/// apart from "clock.now", the terminal's clock at `hostNow`. Templates,
/// photos and glyphs appear as their size and SHA-256; the communication
/// password only as whether one is set.
QByteArray stateJson(const TerminalState& state, const QDateTime& hostNow);

} // namespace Emulator
