/*
 * Maps lock state numbers and door commands to fixed message texts, without calling the terminal
 * or keeping any state.
 */
#include "DoorLock.h"

namespace DoorLock {

QString stateText(qint32 state)
{
    static const char* const texts[] = {
        "Uncond Door Open State!", "Uncond Door Close State!", "Door Open State!", "Auto Recover State!",
        "Door Close State!",       "Watching for Close!",      "Illegal open!"};
    // Keeps state - 1 inside the seven entries: 7 picks texts[6], "Illegal open!", while 0 and 8
    // get the general text.
    if (state < 1 || state > 7)
        return QStringLiteral("User State !");
    return QString::fromLatin1(texts[state - 1]);
}

QString successText(Command command)
{
    // There is no default case, so compilers that warn about unhandled enum values can point out a
    // new command without a text.
    switch (command) {
    case Command::UncondOpen:
        return QStringLiteral("Uncond Door Open Success!");
    case Command::UncondClose:
        return QStringLiteral("Uncond Door Close Success!");
    case Command::Open:
        return QStringLiteral("Door Open Success!");
    case Command::AutoRecover:
        return QStringLiteral("Auto Recover Success!");
    case Command::Reboot:
        return QStringLiteral("Reboot Success!");
    case Command::WarnCancel:
        return QStringLiteral("Warning cancel Success!");
    }
    // Reached only by a number outside 1 to 6 cast to Command.
    return {};
}

} // namespace DoorLock
