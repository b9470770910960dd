#pragma once

#include "TerminalState.h"

#include <QString>

namespace Emulator {

/// The event XML of a "Time Log" event for a logged verification.
QString timeLogEvent(const GLogRecord& record, const TerminalSettings& settings);

/// The text of a verify method (low byte of the verify-mode word), "--" for
/// an unknown one.
QString verifyMethodText(qint32 method);

} // namespace Emulator
