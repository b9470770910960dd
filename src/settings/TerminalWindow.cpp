/*
 * Gives terminal windows a common command sequence: runChecked() refuses bad input, and run()
 * claims the terminal's conversation, prepares the window, passes the work to runCommand() and
 * shows the one result text. Texts go to lblMessage where the window has one, otherwise to a
 * message box. busy() asks the terminal rather than the window, so a command started elsewhere
 * also blocks this window's commands and its closing.
 */
#include "TerminalWindow.h"

#include "TermCtl.h"
#include "TerminalConversation.h"
#include "UiServices.h"
#include "WindowControls.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

#include <exception>

TerminalWindow::TerminalWindow(TermCtl& terminal, UiServices& ui, qint32 machineNumber,
                               const char* objectName, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), m_terminal(terminal), m_ui(ui), m_machineNumber(machineNumber)
{
    setObjectName(QString::fromLatin1(objectName));
    setWindowTitle(title);
    lblMessage = WindowControls::messageLine(this);
}

// Creates no message line here. The machine number stays 0 until run() asks the source for it.
TerminalWindow::TerminalWindow(TermCtl& terminal, UiServices& ui, MachineNumberSource machineNumber,
                               const char* objectName, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), m_terminal(terminal), m_ui(ui), m_machineNumber(0),
      m_followMachineNumber(std::move(machineNumber))
{
    setObjectName(QString::fromLatin1(objectName));
    setWindowTitle(title);
}

TerminalWindow::~TerminalWindow() = default;

bool TerminalWindow::busy() const
{
    return m_terminal.conversation().busy();
}

void TerminalWindow::report(const QString& text)
{
    if (lblMessage != nullptr)
        lblMessage->setText(text);
    else
        m_ui.messageBox(text);
}

void TerminalWindow::refuse(const Error& error)
{
    report(error.message);
}

bool TerminalWindow::run(const CommandWork& work, const CommandOptions& options,
                         const std::function<void()>& prepare)
{
    // Declared first so that it is destroyed last: a note the conversation adds on ending then
    // follows the result text instead of being overwritten by it.
    const TerminalConversation conversation = converse();
    if (!conversation)
        return false;
    if (!options.start.isEmpty() && lblMessage != nullptr)
        lblMessage->setText(options.start);
    // Runs only once the conversation is claimed, so a command that is turned away changes nothing
    // in the window.
    if (prepare)
        prepare();
    // Lets the start text and the prepared controls be painted before the work blocks. A click
    // handled here finds the conversation taken.
    if (!options.start.isEmpty())
        m_ui.processEvents();
    if (options.hourglass)
        m_ui.setBusy(true);
    // A guard, so the pointer is also restored when an exception leaves this function.
    const auto normalPointer = qScopeGuard([&] {
        if (options.hourglass)
            m_ui.setBusy(false);
    });
    // Asked anew for each command, so a number changed since the last one is used.
    if (m_followMachineNumber)
        m_machineNumber = m_followMachineNumber();

    // Tells whether runCommand() got as far as calling the work; without a message line, the
    // result is boxed only then.
    bool ran = false;
    bool succeeded = false;
    const QString result =
        runCommand(m_terminal, m_machineNumber, options.bracket, [&]() -> std::optional<QString> {
            ran = true;
            // A run-time error ends the command with its description; the
            // bracket closes as after any other end.
            try {
                std::optional<QString> text = work();
                // Any text counts as success, even one that words a failure. No text, or an
                // exception, leaves this false.
                succeeded = text.has_value();
                return text;
            } catch (const std::exception& failure) {
                return QString::fromLocal8Bit(failure.what());
            }
        });
    // Written even when empty, which clears the start text.
    if (lblMessage != nullptr)
        lblMessage->setText(result);
    else if (ran && !result.isEmpty())
        m_ui.messageBox(result);
    return succeeded;
}

bool TerminalWindow::runChecked(std::initializer_list<BoxCheck> boxes, const CommandWork& work,
                                const CommandOptions& options, const std::function<void()>& prepare)
{
    // Checked first, so that no complaint about input appears while another command runs.
    if (busy())
        return false;
    for (const BoxCheck& box : boxes) {
        if (const Error* error = box.error()) {
            if (box.inMessageBox())
                m_ui.messageBox(error->message);
            else
                refuse(*error);
            return false;
        }
    }
    return run(work, options, prepare);
}

TerminalConversation TerminalWindow::converse()
{
    if (lblMessage != nullptr)
        return TerminalConversation(m_terminal.conversation(), appendTo(lblMessage));
    return TerminalConversation(m_terminal.conversation(),
                                [this](const QString& note) { m_ui.messageBox(note); });
}

// Holds the conversation around the work without bracket, busy pointer or result text, and
// silently skips the work when the terminal is taken.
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
    // Goes through close(), so closeEvent() holds back the button as it does the close box.
    connect(cmdExit, &QPushButton::clicked, this, [this] { close(); });
    return cmdExit;
}

void TerminalWindow::makeReadWriteButtons(const std::function<void()>& read,
                                          const std::function<void()>& write)
{
    cmdRead = WindowControls::button(this, "cmdRead", QStringLiteral("Read"));
    cmdWrite = WindowControls::button(this, "cmdWrite", QStringLiteral("Write"));
    makeExitButton();
    // The callbacks are captured by copy, because the referenced arguments may be gone by the time
    // of a click.
    connect(cmdRead, &QPushButton::clicked, this, [read] { read(); });
    connect(cmdWrite, &QPushButton::clicked, this, [write] { write(); });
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
        // A window without a result line keeps still: a box now would stop
        // the running command until it is answered.
        event->ignore();
        if (lblMessage != nullptr)
            lblMessage->setText(kWaitForCommand);
        return;
    }
    QWidget::closeEvent(event);
}
