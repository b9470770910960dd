#pragma once

#include "TermCtl.h"
#include "TerminalBracket.h"
#include "TerminalConversation.h"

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

/// True when the control's last error is `code`.
inline bool lastErrorIs(TermCtl& terminal, qint32 code)
{
    qint32 last = 0;
    return terminal.GetLastError(last) && last == code;
}

/// A command's result text with a further remark after it.
inline QString withNote(const QString& result, const QString& note)
{
    return note.isEmpty() ? result : result + QStringLiteral("; ") + note;
}

/// A conversation's note sink that adds the note to what a label shows.
template <typename Label>
TerminalConversation::NoteSink appendTo(Label* label)
{
    return [label](const QString& note) {
        label->setText(withNote(label->text(), note));
    };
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
