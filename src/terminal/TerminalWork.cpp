#include "TerminalWork.h"

QString runCommand(TermCtl& terminal, const qint32& machineNumber, Bracket bracket, const CommandWork& work)
{
    const auto attempt = [&] {
        const std::optional<QString> done = work();
        return done ? *done : lastErrorName(terminal);
    };
    if (bracket == Bracket::None)
        return attempt();
    TerminalBracket held(terminal, machineNumber);
    if (!held) {
        if (bracket == Bracket::AroundEnableOnNoDevice)
            terminal.EnableDevice(machineNumber, true);
        return kNoDevice;
    }
    const QString text = attempt();
    held.setMachineNumber(machineNumber);
    return text;
}
