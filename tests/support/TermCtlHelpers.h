#pragma once

#include "TerminalState.h"

#include <QList>

class TermCtl;
class TestTerminal;

/// The control's last error code, as GetLastError gives it.
qint32 lastError(TermCtl& control);

/// Opens a link from `control` to the simulated terminal.
bool openLink(TermCtl& control, const TestTerminal& terminal, qint32 password = 0, qint32 machine = 1);

/// Every record GetAllGLogData (`all`) or GetGeneralLogData hands out, in
/// order, until it reports no more; the read that fills the buffer
/// (ReadAllGLogData or ReadGeneralLogData) is the caller's.
QList<Emulator::GLogRecord> takeGeneralLog(TermCtl& control, bool all, qint32 machine = 1);
