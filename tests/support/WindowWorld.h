#pragma once

#include "Protocol.h"
#include "TermCtl.h"
#include "TestTerminal.h"
#include "UiRecorder.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <type_traits>
#include <utility>

class QAbstractItemView;

/// A terminal window over the simulated terminal on loopback, as a window test
/// uses it: start the terminal, open the window, find controls by object name,
/// click, read lblMessage, and look at what the terminal answered and holds.
///
///     WindowWorld w;
///     QVERIFY(w.start());
///     w.open<frmBellInfo>();
///     w.click("cmdRead");
///     QCOMPARE(w.message(), QStringLiteral("Success!"));
class WindowWorld
{
public:
    WindowWorld();
    virtual ~WindowWorld();
    WindowWorld(const WindowWorld&) = delete;
    WindowWorld& operator=(const WindowWorld&) = delete;

    /// Starts the terminal and links the control to it.
    bool start();

    /// Builds and shows a window made as the main window makes it (control,
    /// UI services, machine number), replacing any window open before. A
    /// window that addresses no terminal (the event monitor) gets no machine
    /// number.
    template <typename Window, typename... More>
    Window& open(qint32 machine = 1, More&&... more)
    {
        window.reset();
        std::unique_ptr<Window> made;
        if constexpr (std::is_constructible_v<Window, TermCtl&, UiServices&>)
            made = std::make_unique<Window>(control, ui, std::forward<More>(more)...);
        else
            made = std::make_unique<Window>(control, ui, machine, std::forward<More>(more)...);
        Window& shown = *made;
        window = std::move(made);
        window->show();
        return shown;
    }

    /// The window's control of this name and type; a missing one ends the
    /// test run with its name.
    template <typename T = QWidget>
    T* find(const char* name) const
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control named %s", name);
        return found;
    }
    /// Clicks the button with the mouse.
    void click(const char* name) const;
    /// Types into a text box (replacing its text).
    void type(const char* name, const QString& text) const;
    /// The window's result line, as it is shown.
    QString message() const;
    /// The window's result line as a screen reader hears it: its name
    /// through Qt's accessibility interface.
    QString heardMessage() const { return heard(find<QWidget>("lblMessage")); }

    /// The control's name through Qt's accessibility interface, as a screen
    /// reader or the operator's automation reads it.
    static QString heard(QWidget* control);
    /// Selects line `row` of a list (cell `column` of a grid) as a screen
    /// reader or automation does: the "Toggle" action of the line's
    /// accessible cell, not a click and not the keyboard.
    static void selectByAccessibility(QAbstractItemView* view, int row, int column = 0);

    /// Makes the terminal refuse `operation` (by name) with ERR_NON_CARRYOUT;
    /// an empty name: the terminal refuses to be disabled ("No Device").
    /// False when the name is no operation.
    bool refuse(const QString& operation);

    /// Operation numbers the terminal answered since the last clearRequests().
    QList<quint16> requestOps() const;
    /// How often the terminal answered `op` since the last clearRequests().
    int answered(TermProtocol::Op op) const;

    TestTerminal terminal;
    UiRecorder ui;
    TermCtl control;
    std::unique_ptr<QWidget> window;
};
