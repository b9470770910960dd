#pragma once

#include "Protocol.h"
#include "TerminalState.h"

/// The simulated terminal's side of the harnesses: a small seeded state and
/// the requests that open a session on it.
namespace FuzzTerminal {

/// A terminal with a few users of every item kind, two days of punches with
/// photos and a management log, as "ravelin-term seed" makes it; the same
/// every time.
const Emulator::TerminalState& seededState();

/// The handshake request of the terminal control (sequence 1) for a
/// terminal with this password.
TermProtocol::Request hello(qint32 password = 0);

} // namespace FuzzTerminal
