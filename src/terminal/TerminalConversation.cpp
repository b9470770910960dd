#include "TerminalConversation.h"

TerminalConversation::TerminalConversation(ConversationLock& lock) : m_lock(lock), m_started(!lock.m_busy)
{
    if (m_started)
        m_lock.m_busy = true;
}

TerminalConversation::~TerminalConversation()
{
    if (!m_started)
        return;
    m_lock.m_busy = false;
    Q_EMIT m_lock.ended();
}
