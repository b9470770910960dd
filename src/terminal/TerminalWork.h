#pragma once

#include "TermCtl.h"
#include "TerminalBracket.h"
#include "TerminalConversation.h"

#include <QString>

#include <functional>
#include <optional>

/// Text shown when the terminal refuses to be disabled for a piece of work.
inline const QString kNoDevice = QStringLiteral("No Device");

/// Shown when a window is closed while a terminal command runs.
inline const QString kWaitForCommand = QStringLiteral("Please wait: a terminal command is running");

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

/// The start of an XML request to the terminal: its name, the message type
/// and the machine number.
QString xmlRequestText(TermCtl& terminal, const QString& request, qint32 machineNumber);

/// How a command treats the disable/enable bracket.
enum class Bracket
{
    Around,                 ///< disabled for the work, enabled again after it
    AroundEnableOnNoDevice, ///< the same, and the enable is sent after "No Device" too
    None,                   ///< the work talks to the terminal as it stands
};

/// The work of one command: its success text, or nothing when an operation
/// failed (the control's last error then names the failure).
using CommandWork = std::function<std::optional<QString>()>;

/// Runs one command's work in its bracket and gives the text that the window
/// shows: the work's success text; "No Device" when the terminal refused to
/// be disabled (the work then does not run); or the name of the failed
/// operation's error, taken before the terminal is enabled again. The closing
/// enable addresses `machineNumber` as it stands when the work has ended, so
/// work that changes the terminal's machine number closes under the new one.
QString runCommand(TermCtl& terminal, const qint32& machineNumber, Bracket bracket, const CommandWork& work);
