#pragma once

#include "WindowWorld.h"
#include "frmLog.h"

#include <QList>
#include <QString>

class LogGridModel;
class QTableView;

/// The log window in the window test world, with its grids.
struct LogWindowWorld : WindowWorld
{
    /// Builds and shows the window with the machine number.
    frmLog& open(qint32 machine = 1) { return WindowWorld::open<frmLog>(machine); }

    /// Appends `count` general log records: enrollment number n, FP, duty on,
    /// in, 5 March 2024 08:00; `photoOf(n)` gives the photo number (-1 none).
    void seedGeneral(int count, qint32 (*photoOf)(int) = nullptr);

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
    int answered(quint16 op) const { return WindowWorld::answered(TermProtocol::Op(op)); }
};
