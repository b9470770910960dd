#pragma once

#include <QString>

/// What the transfer needs from whoever runs it (the main window, the
/// headless command, a test): the operator's current inputs and the places
/// its progress goes to. Report boxes of failing statements go through the
/// database layer's UiServices.
class TransferHost
{
public:
    virtual ~TransferHost() = default;

    /// Current text of the work-unit list box.
    virtual QString workUnits() const = 0;
    /// Current text of the location box.
    virtual QString location() const = 0;
    /// True while the terminal connection is open.
    virtual bool connected() const = 0;
    /// The machine number the terminal was connected as (gMachineNumber).
    virtual qint32 machineNumber() const = 0;
    /// The name the terminal's punches are kept under: the terminal name of
    /// the settings, or its address when none is set.
    virtual QString terminalName() const = 0;

    /// Replaces the status line text.
    virtual void setMessage(const QString& text) = 0;
    /// Shows or clears the busy pointer.
    virtual void setBusy(bool busy) = 0;
    /// Switches the pull timer on or off.
    virtual void setTimerEnabled(bool enabled) = 0;
    /// Lets pending window events run once.
    virtual void processEvents() = 0;
};
