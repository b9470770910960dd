#include "TerminalWindow.h"

#include "TermCtl.h"
#include "TerminalConversation.h"
#include "UiServices.h"
#include "WindowControls.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

TerminalWindow::TerminalWindow(TermCtl& terminal, UiServices& ui, qint32 machineNumber,
                               const char* objectName, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), m_terminal(terminal), m_ui(ui), m_machineNumber(machineNumber)
{
    setObjectName(QString::fromLatin1(objectName));
    setWindowTitle(title);
    lblMessage = WindowControls::messageLine(this);
}

TerminalWindow::~TerminalWindow() = default;

bool TerminalWindow::busy() const
{
    return m_terminal.conversation().busy();
}

void TerminalWindow::refuse(const Error& error)
{
    lblMessage->setText(error.message);
}

bool TerminalWindow::run(const CommandWork& work, const CommandOptions& options,
                         const std::function<void()>& beforeBracket)
{
    const TerminalConversation conversation = converse();
    if (!conversation)
        return false;
    if (!options.start.isEmpty()) {
        lblMessage->setText(options.start);
        m_ui.processEvents();
    }
    if (beforeBracket)
        beforeBracket();
    bool succeeded = false;
    const QString result = runCommand(m_terminal, m_machineNumber, options.bracket, [&] {
        std::optional<QString> text = work();
        succeeded = text.has_value();
        return text;
    });
    lblMessage->setText(result);
    return succeeded;
}

TerminalConversation TerminalWindow::converse()
{
    return TerminalConversation(m_terminal.conversation(), appendTo(lblMessage));
}

void TerminalWindow::runQuietly(const std::function<void()>& work)
{
    const TerminalConversation conversation = converse();
    if (conversation)
        work();
}

QPushButton* TerminalWindow::makeExitButton()
{
    cmdExit = WindowControls::button(this, "cmdExit", QStringLiteral("Exit"));
    cmdExit->setDefault(true);
    connect(cmdExit, &QPushButton::clicked, this, [this] { close(); });
    return cmdExit;
}

void TerminalWindow::centreOnScreen()
{
    WindowControls::centreOnScreen(*this);
}

void TerminalWindow::fixBorder()
{
    WindowControls::fixBorder(*this);
}

void TerminalWindow::closeEvent(QCloseEvent* event)
{
    if (busy()) {
        event->ignore();
        lblMessage->setText(kWaitForCommand);
        return;
    }
    QWidget::closeEvent(event);
}
