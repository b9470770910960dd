/*
 * Offers one button that asks for the door lock's state and six that send a command to it. The
 * command buttons come from a table in the constructor that ties each member, object name and
 * caption to a DoorLock::Command. They all lead to doorCommand, while the state button has its own
 * handler. Both handlers return the text to show, or no text when the terminal call fails.
 */
#include "frmLockCtl.h"

#include "TermCtl.h"
#include "WindowControls.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

using namespace WindowControls;
using DoorLock::Command;

frmLockCtl::frmLockCtl(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : TerminalWindow(terminal, ui, machineNumber, "frmLockCtl", QStringLiteral("Door Open Control"), parent)
{
    cmdGetDoorStatus = button(this, "cmdGetDoorStatus", QStringLiteral("Get DoorStatus"));
    // Each entry holds the address of a member pointer, so the loop below can store the button it
    // makes in the right member.
    const std::pair<QPushButton**, std::tuple<const char*, const char*, Command>> commands[] = {
        {&cmdUncondOpen, {"cmdUncondOpen", "Uncond Open", Command::UncondOpen}},
        {&cmdUncondClose, {"cmdUncondClose", "Uncond Close", Command::UncondClose}},
        {&cmdDoorOpen, {"cmdDoorOpen", "Door Open", Command::Open}},
        {&cmdAutoRecover, {"cmdAutoRecover", "Auto Recover", Command::AutoRecover}},
        {&cmdRestart, {"cmdRestart", "Reboot", Command::Reboot}},
        {&cmdWarnCancel, {"cmdWarnCancel", "Warn Cancel", Command::WarnCancel}},
    };
    auto* grid = new QGridLayout(this);
    grid->addWidget(lblMessage, 0, 0, 1, 2);
    grid->addWidget(cmdGetDoorStatus, 1, 0, 1, 2);
    int row = 2;
    int column = 0;
    for (const auto& [member, entry] : commands) {
        const auto& [name, text, command] = entry;
        QPushButton* b = button(this, name, QLatin1String(text));
        *member = b;
        // The command is copied into the lambda, because the click comes long after the loop and
        // its table are gone.
        connect(b, &QPushButton::clicked, this, [this, c = command] { doorCommand(c); });
        grid->addWidget(b, row, column);
        // The column flips between 0 and 1 and the row advances after each right-hand button, so
        // the six commands fill rows 2 to 4.
        column = 1 - column;
        row += column == 0 ? 1 : 0;
    }
    connect(cmdGetDoorStatus, &QPushButton::clicked, this, [this] { cmdGetDoorStatus_Click(); });
    // No Exit button: the close box brings the main window back.
}

void frmLockCtl::cmdGetDoorStatus_Click()
{
    run([&]() -> std::optional<QString> {
        qint32 state = 0;
        if (!terminal().GetDoorStatus(machineNumber(), state))
            return std::nullopt;
        return DoorLock::stateText(state);
    });
}

void frmLockCtl::doorCommand(Command command)
{
    run([&]() -> std::optional<QString> {
        // The enumerator's number is what is sent, so renumbering DoorLock::Command would change
        // what the buttons do.
        if (!terminal().DoorControl(machineNumber(), static_cast<qint32>(command)))
            return std::nullopt;
        return DoorLock::successText(command);
    });
}
