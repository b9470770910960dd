/*
 * Shows a management window and attaches an event filter that decides each close: refused with a
 * message while the conversation is busy, otherwise let through after the main window is shown
 * again. The public overloads differ only in whether the filter gets a conversation to watch.
 */
#include "ManagementWindow.h"

#include "TerminalConversation.h"
#include "TerminalWork.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace {

/// Watches the close of one management window.
class CloseGuard final : public QObject
{
public:
    /// `conversation` null: the close is never refused.
    CloseGuard(QWidget& mainWindow, QWidget& window, ConversationLock* conversation)
        : QObject(&window), m_mainWindow(&mainWindow), m_conversation(conversation)
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Close)
            return QObject::eventFilter(watched, event);
        // While a conversation runs the window stays, and says why.
        const ConversationLock* lock = m_conversation.data();
        if (lock != nullptr && lock->busy()) {
            event->ignore();
            if (auto* line = watched->findChild<QLabel*>(QStringLiteral("lblMessage")))
                line->setText(kWaitForCommand);
            // True ends the event here, so the window's own closeEvent does not run.
            return true;
        }
        if (QWidget* mainWindow = m_mainWindow.data(); mainWindow != nullptr)
            mainWindow->show();
        // False hands the close on to the window's own closeEvent.
        return false;
    }

private:
    // QPointer turns null when its object is destroyed, so a late close skips that step.
    QPointer<QWidget> m_mainWindow;
    QPointer<ConversationLock> m_conversation;
};

} // namespace

namespace {

void show(QWidget& mainWindow, QWidget* window, ConversationLock* conversation, bool hideMain)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The guard is a child of the window and is deleted with it.
    window->installEventFilter(new CloseGuard(mainWindow, *window, conversation));
    if (hideMain)
        mainWindow.hide();
    window->show();
}

} // namespace

void showManagementWindow(QWidget& mainWindow, QWidget* window, ConversationLock& conversation, bool hideMain)
{
    show(mainWindow, window, &conversation, hideMain);
}

void showManagementWindow(QWidget& mainWindow, QWidget* window, bool hideMain)
{
    show(mainWindow, window, nullptr, hideMain);
}
