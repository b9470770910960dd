#pragma once

#include <QString>

#include <optional>

/// The few things that business code and windows ask of the desktop besides
/// their own controls: modal message boxes, the file dialog, a password, the
/// busy pointer, and letting pending window events run inside a long handler.
///
/// The desktop implementation shows real boxes; tests and the headless
/// commands use implementations that answer without blocking.
class UiServices
{
public:
    enum class Answer
    {
        Ok,
        Yes,
        No,
        Cancel
    };

    virtual ~UiServices() = default;

    /// A message box with an OK button only.
    virtual void messageBox(const QString& text, const QString& title = {}) = 0;
    /// A question with Yes, No and Cancel buttons.
    virtual Answer askYesNoCancel(const QString& text, const QString& title = {}) = 0;
    /// Shows or clears the busy (hourglass) pointer.
    virtual void setBusy(bool busy) = 0;
    /// Lets pending window events run once (clicks, timer ticks, repaints).
    virtual void processEvents() = 0;
    /// Waits about `milliseconds` while window events go on running.
    virtual void pause(int milliseconds) = 0;
    /// Asks where to save a file: `suggested` is the path offered first,
    /// `filter` the dialog's file types ("CSV files (*.csv)"). Empty when
    /// the operator cancelled. Without a desktop nothing can be chosen.
    virtual QString saveFileName(const QString& title, const QString& suggested, const QString& filter)
    {
        Q_UNUSED(title);
        Q_UNUSED(suggested);
        Q_UNUSED(filter);
        return {};
    }
    /// Asks for a password in a box that masks what is typed. nullopt when
    /// the operator cancelled; without a desktop nothing can be typed.
    virtual std::optional<QString> askPassword(const QString& text, const QString& title)
    {
        Q_UNUSED(text);
        Q_UNUSED(title);
        return std::nullopt;
    }
};
