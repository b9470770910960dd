/*
 * Declares a window in which one handler reads the lock's state and another, given the command as
 * its argument, serves six buttons whose pointers the constructor fills from a table.
 */
#pragma once

#include "DoorLock.h"
#include "TerminalWindow.h"

/// "Door Open Control": the door lock's state and its commands.
class frmLockCtl final : public TerminalWindow
{
    Q_OBJECT
public:
    frmLockCtl(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);

private:
    void cmdGetDoorStatus_Click();
    void doorCommand(DoorLock::Command command);

    QPushButton* cmdGetDoorStatus;
    QPushButton* cmdUncondOpen;
    QPushButton* cmdUncondClose;
    QPushButton* cmdDoorOpen;
    QPushButton* cmdAutoRecover;
    QPushButton* cmdRestart;
    QPushButton* cmdWarnCancel;
};
