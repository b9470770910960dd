/*
 * Fills the simulated terminal with general log records and reads the log window's widgets for the
 * tests. Widgets are looked up by object name in the open window, so a test calls open() before it
 * uses them.
 */
#include "LogWindowWorld.h"

#include "LogGridModel.h"
#include "frmLog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTableView>
#include <QTest>

void LogWindowWorld::seedGeneral(int count, qint32 (*photoOf)(int))
{
    terminal.edit([&](Emulator::TerminalState& s) {
        s.glog.reserve(s.glog.size() + count);
        for (int n = 1; n <= count; ++n) {
            Emulator::GLogRecord r;
            r.photoNo = photoOf ? photoOf(n) : -1;
            r.enrollNo = n;
            r.eMachineNo = 1;
            r.verifyMode = Emulator::packVerifyMode(1, 0, 1);
            r.year = 2024;
            r.month = 3;
            r.day = 5;
            r.hour = 8;
            s.glog.append(r);
        }
    });
}

QString LogWindowWorld::total() const
{
    return find<QLabel>("LabelTotal")->text();
}

QTableView* LogWindowWorld::grid(int index) const
{
    static const char* const names[] = {"gridSLogData", "gridSLogData1", "gridSLogData2"};
    return window->findChild<QTableView*>(QLatin1String(names[index]));
}

LogGridModel& LogWindowWorld::model(int index) const
{
    return *dynamic_cast<LogGridModel*>(grid(index)->model());
}

QList<int> LogWindowWorld::heights() const
{
    return {grid(0)->height(), grid(1)->height(), grid(2)->height()};
}

int LogWindowWorld::pixelsY(int twips) const
{
    // An inch has 1440 twips: at 96 DPI, 4800 twips give 320 pixels.
    return qRound(twips * window->logicalDpiY() / 1440.0);
}

void LogWindowWorld::clickCell(int gridRow, int column) const
{
    QTableView* view = grid(0);
    // Grid row 0 is the heading line, which the view's model leaves out, so grid row 1 is model
    // row 0.
    const QModelIndex index = view->model()->index(gridRow - 1, column);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}
