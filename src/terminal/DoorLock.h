#pragma once

#include <QString>
#include <QtGlobal>

/// The door lock wired to the terminal: its state texts and the commands
/// DoorControl takes.
namespace DoorLock {

enum class Command : qint32
{
    UncondOpen = 1,
    UncondClose = 2,
    Open = 3,
    AutoRecover = 4,
    Reboot = 5,
    WarnCancel = 6,
};

/// "Uncond Door Open State!" ... "Illegal open!" for states 1 to 7,
/// "User State !" for any other.
QString stateText(qint32 state);
/// "Uncond Door Open Success!" ... "Warning cancel Success!".
QString successText(Command command);

} // namespace DoorLock
