#pragma once

#include "TermCtl.h"
#include "TestTerminal.h"
#include "UiRecorder.h"
#include "frmLog.h"

#include <QList>
#include <QString>

#include <memory>

class LogGridModel;
class QTableView;

/// A log window on a simulated terminal over loopback, with a recorder for
/// boxes, the busy pointer and the window's event yields.
struct LogWindowWorld
{
    LogWindowWorld();
    ~LogWindowWorld();

    /// Starts the terminal and links the control to it.
    bool start();
    /// Builds and shows the window with the machine number.
    frmLog& open(qint32 machine = 1);

    /// Appends `count` general log records: enrollment number n, FP, duty on,
    /// in, 5 March 2024 08:00; `photoOf(n)` gives the photo number (-1 none).
    void seedGeneral(int count, qint32 (*photoOf)(int) = nullptr);

    template <typename T>
    T* find(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }
    void click(const char* name) const;
    QString message() const;
    QString total() const;
    QTableView* grid(int index) const;
    LogGridModel& model(int index) const;
    /// Heights of the three grids, in pixels.
    QList<int> heights() const;
    /// Twips in pixels at the window's vertical DPI.
    int pixelsY(int twips) const;
    /// Clicks cell (grid row, column) of gridSLogData.
    void clickCell(int gridRow, int column = 1) const;
    /// How often the terminal answered `op` since the last clearRequests().
    int answered(quint16 op) const;

    TestTerminal terminal;
    UiRecorder ui;
    TermCtl control;
    std::unique_ptr<frmLog> window;
};
