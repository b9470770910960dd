/*
 * Runs a command's work inside or outside a disable/enable bracket and turns the outcome into
 * display text; it also builds the opening of XML requests.
 */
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
    // machineNumber is a reference, so this reads what the work left in it; the enable follows
    // when held goes out of scope.
    held.setMachineNumber(machineNumber);
    return text;
}

QString xmlRequestText(TermCtl& terminal, const QString& request, qint32 machineNumber)
{
    QString xml;
    terminal.XmlAddText(xml, QStringLiteral("REQUEST"), request);
    terminal.XmlAddText(xml, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
    terminal.XmlAddInt(xml, QStringLiteral("MachineID"), machineNumber);
    return xml;
}
