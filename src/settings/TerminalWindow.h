#pragma once

#include "Result.h"
#include "TerminalConversation.h"
#include "TerminalWork.h"

#include <QWidget>

class QLabel;
class QPushButton;
class TermCtl;
class UiServices;

/// How one command of a terminal window starts and brackets its work.
struct CommandOptions
{
    /// Shown (and painted) before the terminal is asked; empty: nothing.
    QString start = QStringLiteral("Working...");
    Bracket bracket = Bracket::Around;
};

/// The ground of a terminal window: the result line `lblMessage`, the
/// window's own copy of the machine number, the one way to run a terminal
/// command, and the close rule. A window adds its controls (WindowControls)
/// and short handlers.
///
/// While a terminal conversation runs anywhere in the program, the window's
/// commands do nothing and closing it is refused with a line in lblMessage:
/// the running command would otherwise lose its window under its feet.
class TerminalWindow : public QWidget
{
    Q_OBJECT
public:
    ~TerminalWindow() override;

    /// The machine number this window addresses: the main window's when the
    /// window opened, unless the window changed it.
    qint32 machineNumber() const { return m_machineNumber; }

protected:
    TerminalWindow(TermCtl& terminal, UiServices& ui, qint32 machineNumber, const char* objectName,
                   const QString& title, QWidget* parent);

    TermCtl& terminal() const { return m_terminal; }
    UiServices& ui() const { return m_ui; }
    void setMachineNumber(qint32 machineNumber) { m_machineNumber = machineNumber; }

    /// True while a terminal conversation runs: commands do nothing then.
    bool busy() const;
    /// Shows why a box's value was refused; nothing is sent to the terminal.
    void refuse(const Error& error);
    /// Runs one terminal command: takes the conversation (and does nothing
    /// when another runs), shows the start text and lets the window repaint,
    /// runs `beforeBracket`, then `work` in its bracket, and shows what came of it (the success
    /// text, "No Device" or the error's name), then a note when the terminal
    /// was left disabled. True when the work succeeded.
    bool run(const CommandWork& work, const CommandOptions& options = {},
             const std::function<void()>& beforeBracket = {});
    /// "Read" of a table the terminal hands over whole: `read` fills a table
    /// of its own, which replaces `table` (then `show` lists it) only when
    /// the read succeeded, so a failed read never leaves a half-old,
    /// half-new table for the next write. "Waiting..." and the bracket
    /// around, "Success!" at the end.
    template <typename Table, typename Read>
    void readTable(Table& table, Read read, const std::function<void()>& show)
    {
        run(
            [&]() -> std::optional<QString> {
                std::optional<Table> fresh = read();
                if (!fresh)
                    return std::nullopt;
                table = std::move(*fresh);
                show();
                return QStringLiteral("Success!");
            },
            {QStringLiteral("Waiting..."), Bracket::Around});
    }
    /// "Write" of a whole table, as readTable() reads one.
    template <typename Table>
    void writeTable(const Table& table)
    {
        run(
            [&]() -> std::optional<QString> {
                if (!table.write(terminal(), machineNumber()))
                    return std::nullopt;
                return QStringLiteral("Success!");
            },
            {QStringLiteral("Waiting..."), Bracket::Around});
    }
    /// The conversation for a handler that talks to the terminal more than
    /// once (a walk); its note goes to lblMessage.
    TerminalConversation converse();
    /// Talks to the terminal inside a conversation without showing anything
    /// (and does nothing when another conversation runs).
    void runQuietly(const std::function<void()>& work);
    /// "Exit": the default button; it closes the window.
    QPushButton* makeExitButton();
    /// Places the window in the middle of its screen.
    void centreOnScreen();
    /// A fixed single border without minimise and maximise boxes: the
    /// window keeps the size its layout gives it. Call once the layout is set.
    void fixBorder();

    void closeEvent(QCloseEvent* event) override;

    QLabel* lblMessage;
    QPushButton* cmdExit = nullptr;

private:
    TermCtl& m_terminal;
    UiServices& m_ui;
    qint32 m_machineNumber;
};
