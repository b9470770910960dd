#pragma once

#include "TerminalState.h"

#include <QString>

namespace Emulator {

/// The event XML of a "Time Log" event for a logged verification.
QString timeLogEvent(const GLogRecord& record, const TerminalSettings& settings);

} // namespace Emulator
