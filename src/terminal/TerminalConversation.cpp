#include "TerminalConversation.h"

#include "TermCtl.h"
#include "TermError.h"

ConversationLock::ConversationLock(TermCtl* terminal) : QObject(terminal), m_terminal(terminal) {}

TerminalConversation::TerminalConversation(ConversationLock& lock, NoteSink note)
    : m_lock(lock), m_note(std::move(note)), m_started(!lock.m_busy)
{
    if (!m_started)
        return;
    m_lock.m_busy = true;
    if (m_lock.m_terminal)
        m_lock.m_terminal->resumeLink();
}

TerminalConversation::~TerminalConversation()
{
    if (!m_started)
        return;
    // Only a terminal that answered and refused is said to be disabled: one
    // whose link dropped is enabled again once the link is back.
    if (TermCtl* terminal = m_lock.m_terminal;
        m_note && terminal && terminal->enableOwed() && terminal->isConnected()) {
        m_note(QStringLiteral("Terminal left disabled: ") + ErrorName(terminal->enableRefusal()));
    }
    m_lock.m_busy = false;
    Q_EMIT m_lock.ended();
}
