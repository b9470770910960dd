/*
 * Disables a terminal on construction and enables it again once, through close() or the
 * destructor.
 */
#include "TerminalBracket.h"

#include "TermCtl.h"

TerminalBracket::TerminalBracket(TermCtl& terminal, qint32 machineNumber)
    : m_terminal(terminal), m_machineNumber(machineNumber),
      m_opened(terminal.EnableDevice(machineNumber, false))
{}

TerminalBracket::~TerminalBracket()
{
    close();
}

void TerminalBracket::close()
{
    if (!m_opened)
        return;
    // Cleared before the enable, so the destructor after an explicit close() sends nothing more.
    m_opened = false;
    // A terminal left disabled takes no punches: the next conversation tries again.
    if (!m_terminal.EnableDevice(m_machineNumber, true))
        m_terminal.oweEnable(m_machineNumber);
}

void TerminalBracket::setMachineNumber(qint32 machineNumber)
{
    m_machineNumber = machineNumber;
}
