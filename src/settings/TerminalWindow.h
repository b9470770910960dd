#pragma once

#include "Result.h"
#include "TerminalConversation.h"
#include "TerminalWork.h"

#include <QWidget>

#include <functional>
#include <initializer_list>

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
    /// The busy pointer from before the terminal is disabled until the
    /// result is shown: a long read.
    bool hourglass = false;
};

/// "Waiting..." and the bracket around: how a table is read or written.
inline const CommandOptions kWaiting{QStringLiteral("Waiting..."), Bracket::Around};

/// One box a command reads before it asks the terminal: its value, or why it
/// was refused. Made from the box's Result; the refusal shows in the result
/// line, or in a message box for the refusals the window shows that way.
class BoxCheck
{
public:
    template <typename T>
    BoxCheck(const Result<T>& box) : m_error(box ? nullptr : &box.error())
    {}
    /// A box whose refusal is a message box.
    template <typename T>
    static BoxCheck inMessageBox(const Result<T>& box)
    {
        BoxCheck check(box);
        check.m_inMessageBox = true;
        return check;
    }

    /// Why the box was refused; null when it read.
    const Error* error() const { return m_error; }
    bool inMessageBox() const { return m_inMessageBox; }

private:
    const Error* m_error;
    bool m_inMessageBox = false;
};

/// The ground of a terminal window: the result line `lblMessage`, the
/// window's own copy of the machine number, the one way to run a terminal
/// command, and the close rule. A window adds its controls (WindowControls)
/// and short handlers.
///
/// While a terminal conversation runs anywhere in the program, the window's
/// commands do nothing and closing it is refused with a line in lblMessage:
/// the running command would otherwise lose its window under its feet.
///
/// The result line's accessible name is its text (it is never given a name
/// of its own), so a screen reader hears every result as Qt announces the
/// change of a label's text.
class TerminalWindow : public QWidget
{
    Q_OBJECT
public:
    /// The main window's machine number, asked at each command.
    using MachineNumberSource = std::function<qint32()>;

    ~TerminalWindow() override;

    /// The machine number this window addresses: the main window's when the
    /// window opened (or, for a window that follows it, when the last
    /// command started), unless the window changed it.
    qint32 machineNumber() const { return m_machineNumber; }

protected:
    TerminalWindow(TermCtl& terminal, UiServices& ui, qint32 machineNumber, const char* objectName,
                   const QString& title, QWidget* parent);
    /// A window without a result line that follows the main window's
    /// machine number: each command asks `machineNumber` right before the
    /// terminal is disabled, shows its result text (when it has one) and the
    /// conversation's note in message boxes, and ends silently when the
    /// terminal cannot be disabled; a refused close says nothing.
    TerminalWindow(TermCtl& terminal, UiServices& ui, MachineNumberSource machineNumber,
                   const char* objectName, const QString& title, QWidget* parent);

    TermCtl& terminal() const { return m_terminal; }
    UiServices& ui() const { return m_ui; }
    void setMachineNumber(qint32 machineNumber) { m_machineNumber = machineNumber; }

    /// True while a terminal conversation runs: commands do nothing then.
    bool busy() const;
    /// Shows why a box's value was refused; nothing is sent to the terminal.
    void refuse(const Error& error);
    /// Runs one terminal command: takes the conversation (and does nothing
    /// when another runs), shows the start text, runs `prepare` (what else
    /// the window shows as the command starts) and lets the window repaint,
    /// then runs `work` in its bracket and shows what came of it (the success
    /// text, "No Device", the error's name, or the description of a run-time
    /// error that ended the work), then a note when the terminal was left
    /// disabled. True when the work succeeded.
    bool run(const CommandWork& work, const CommandOptions& options = {},
             const std::function<void()>& prepare = {});
    /// The start every command that reads boxes shares: nothing while a
    /// conversation runs; the first box refused shows why and nothing is sent;
    /// otherwise run().
    bool runChecked(std::initializer_list<BoxCheck> boxes, const CommandWork& work,
                    const CommandOptions& options = {}, const std::function<void()>& prepare = {});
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
            kWaiting);
    }
    /// "Write" of a whole table made from the window's boxes: refused, with
    /// nothing sent, when a box does not fit it; as readTable() reads one.
    template <typename Table>
    void writeTable(const Result<Table>& table)
    {
        runChecked(
            {table},
            [&]() -> std::optional<QString> {
                if (!table->write(terminal(), machineNumber()))
                    return std::nullopt;
                return QStringLiteral("Success!");
            },
            kWaiting);
    }
    /// "Write" of the window's whole table.
    template <typename Table>
    void writeTable(const Table& table)
    {
        writeTable(Result<Table>(table));
    }
    /// The conversation for a handler that talks to the terminal more than
    /// once (a walk); its note goes where the window's results go.
    TerminalConversation converse();
    /// Talks to the terminal inside a conversation without showing anything
    /// (and does nothing when another conversation runs).
    void runQuietly(const std::function<void()>& work);
    /// "Exit": the default button; it closes the window.
    QPushButton* makeExitButton();
    /// "Read", "Write" and "Exit" of a window that reads and writes a table,
    /// made in that order (the keyboard's): `read` and `write` run at each
    /// click of their buttons.
    void makeReadWriteButtons(const std::function<void()>& read, const std::function<void()>& write);
    /// Places the window in the middle of its screen.
    void centreOnScreen();
    /// A fixed single border without minimise and maximise boxes: the
    /// window keeps the size its layout gives it. Call once the layout is set.
    void fixBorder();

    void closeEvent(QCloseEvent* event) override;

    /// Null in a window without a result line.
    QLabel* lblMessage = nullptr;
    QPushButton* cmdExit = nullptr;
    /// Made by makeReadWriteButtons().
    QPushButton* cmdRead = nullptr;
    QPushButton* cmdWrite = nullptr;

private:
    /// Shows a result, a refusal or a note where the window shows them.
    void report(const QString& text);

    TermCtl& m_terminal;
    UiServices& m_ui;
    qint32 m_machineNumber;
    MachineNumberSource m_followMachineNumber;
};
