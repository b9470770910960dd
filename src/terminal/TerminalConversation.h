#pragma once

#include <QObject>
#include <QString>

#include <functional>

class TermCtl;

/// One conversation with the terminal at a time, program-wide.
///
/// A pull, a management window's command or walk and the quick viewer's
/// listing all share the terminal control's log snapshots and its
/// enable/disable state; a second conversation started from the event loop of
/// a running one (a timer tick, a click) would re-enable the terminal or
/// replace the snapshot under it. Everything that talks to the terminal starts
/// a TerminalConversation first and does nothing when it cannot.
///
/// The one lock of the program belongs to the one terminal control
/// (TermCtl::conversation()); each conversation starts by mending what the
/// last one left (TermCtl::resumeLink()). GUI thread only.
class ConversationLock final : public QObject
{
    Q_OBJECT
public:
    /// `terminal`: the control whose conversations the lock orders (its parent).
    explicit ConversationLock(TermCtl* terminal);

    /// True while a conversation runs.
    bool busy() const { return m_busy; }

Q_SIGNALS:
    /// A conversation has ended; the terminal is free again.
    void ended();

private:
    friend class TerminalConversation;
    TermCtl* m_terminal;
    bool m_busy = false;
};

/// Holds the conversation lock for its lifetime, when it was free:
///
///     TerminalConversation conversation(terminal.conversation(), appendTo(lblMessage));
///     if (!conversation)
///         return; // another conversation runs: the command does nothing
///
/// When the conversation ends with the terminal left disabled (it refused the
/// enable that closes a bracket), the note sink, if given, is told so after
/// everything the command itself showed.
class TerminalConversation
{
public:
    using NoteSink = std::function<void(const QString& note)>;

    explicit TerminalConversation(ConversationLock& lock, NoteSink note = {});
    ~TerminalConversation();
    TerminalConversation(const TerminalConversation&) = delete;
    TerminalConversation& operator=(const TerminalConversation&) = delete;

    /// False when another conversation was running; this one then holds nothing.
    bool started() const { return m_started; }
    explicit operator bool() const { return m_started; }

private:
    ConversationLock& m_lock;
    NoteSink m_note;
    bool m_started;
};
