#pragma once

#include "TermCtl.h"
#include "TerminalBracket.h"

#include <QString>

#include <utility>

/// Text shown when the terminal refuses to be disabled for a piece of work.
inline const QString kNoDevice = QStringLiteral("No Device");

/// The name of the terminal control's last error, as the windows show it.
inline QString lastErrorName(TermCtl& terminal)
{
    qint32 code = 0;
    terminal.GetLastError(code);
    return ErrorName(code);
}

/// Runs one piece of terminal work inside the disable/enable bracket: disables
/// the terminal, runs `work`, and enables the terminal again whether the work
/// succeeded or not. Returns "No Device" when the terminal could not be
/// disabled (the work is then not run); otherwise what `work` returns, which is
/// the window's result text (a success text or lastErrorName()).
template <typename Work>
QString runBracketed(TermCtl& terminal, qint32 machineNumber, Work&& work)
{
    TerminalBracket bracket(terminal, machineNumber);
    if (!bracket)
        return kNoDevice;
    return std::forward<Work>(work)();
}
