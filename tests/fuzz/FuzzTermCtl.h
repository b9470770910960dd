#pragma once

#include <QtGlobal>

class TermCtl;

/// Modes of the termctl_answers harness: 0 and 1 fuzz the handshake's answer
/// (OpenTcpConnection, ConnectP2p), the others one operation after it.
constexpr quint8 kFuzzTermCtlModes = 21;
/// Connects the control to 127.0.0.1:`port` and runs the mode's operation;
/// the corpus capture runs the same against the real simulated terminal.
void fuzzTermCtlOperation(TermCtl& control, quint8 mode, quint16 port);
