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
    m_opened = false;
    m_terminal.EnableDevice(m_machineNumber, true);
}
