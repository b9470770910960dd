// "Read All GLogData" of a 90 000-record general log into the log window on
// the offscreen platform: the time from the click to "ReadAllGLogData OK" and
// the process's peak memory, beside the fetch alone (ReadAllGLogData and
// every GetAllGLogData on a bare control). Exits 1 when a target is missed
// (under 2 s, under 200 MB).
//
//   bench_log_window [records] [rounds]
#include "Clock.h"
#include "QtUiServices.h"
#include "TermCtl.h"
#include "TerminalServer.h"
#include "frmLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using Emulator::GLogRecord;

namespace {

// Runs work on the thread that context lives in and returns only once it has finished, so the
// callers' lambdas may capture locals by reference. That thread's event loop must be running, and
// the caller must be on another thread, or the blocking call deadlocks.
template <typename Work>
void onThread(QObject* context, Work work)
{
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

bool link(TermCtl& control, quint16 port)
{
    qint32 machine = 1;
    QString address = QStringLiteral("127.0.0.1");
    return control.OpenTcpConnection(machine, address, port, 0);
}

/// The fetch alone, in ms; negative on failure.
double fetchMs(quint16 port, int expected)
{
    TermCtl control;
    if (!link(control, port))
        return -1;
    QElapsedTimer timer;
    // Started after the link is up, so connecting is not part of the time.
    timer.start();
    if (!control.ReadAllGLogData(1))
        return -1;
    GLogRecord r;
    int count = 0;
    // The first false ends the loop, whether the log is used up or a read failed; the count below
    // tells the two apart.
    while (control.GetAllGLogData(1, r.photoNo, r.enrollNo, r.eMachineNo, r.verifyMode, r.year, r.month,
                                  r.day, r.hour, r.minute, r.second))
        ++count;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    return count == expected ? ms : -1;
}

/// Click on "Read All GLogData" to "ReadAllGLogData OK", in ms; negative on failure.
double windowMs(quint16 port, int expected)
{
    TermCtl control;
    if (!link(control, port))
        return -1;
    QtUiServices ui;
    frmLog window(control, ui, 1);
    window.show();
    // Lets the window's pending show events run before the timer starts.
    QCoreApplication::processEvents();
    auto* button = window.findChild<QPushButton*>(QStringLiteral("cmdAllGLogData"));
    auto* message = window.findChild<QLabel*>(QStringLiteral("lblMessage"));
    auto* total = window.findChild<QLabel*>(QStringLiteral("LabelTotal"));
    QElapsedTimer timer;
    timer.start();
    // click() runs directly connected slots before it returns; the labels read afterwards confirm
    // that the whole read ended within the measured time.
    button->click();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // The total is expected to stop at 90000: a run with 100000 records must show "Total : 90000",
    // one with 500 "Total : 500".
    const bool ok = message->text() == QLatin1String("ReadAllGLogData OK") &&
                    total->text() == QStringLiteral("Total : %1").arg(std::min(expected, 90000));
    return ok ? ms : -1;
}

double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is a high-water mark that never falls, so it covers
    // everything the process has done so far.
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Must come before QApplication, which picks its platform plugin on construction; a platform
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1.
    const int records = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 90000;
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;

    Emulator::TerminalState state;
    state.glog.reserve(records);
    for (int i = 0; i < records; ++i) {
        GLogRecord r;
        r.photoNo = i % 3 == 0 ? i : -1;
        r.enrollNo = 1 + i % 500;
        r.verifyMode = Emulator::packVerifyMode(i % 7 == 0 ? 3 : 1, (i / 500) % 2, 1 + (i / 500) % 2, i % 11);
        r.year = 2025;
        r.month = 1 + (i / 30000) % 12;
        // The day moves on every 1000 records and wraps after 28, so it is valid in any month:
        // record 29000 gets 1 + 29 % 28 = 2, still in January.
        r.day = 1 + (i / 1000) % 28;
        r.hour = 7 + i % 10;
        r.minute = i % 60;
        state.glog.append(r);
    }

    QThread terminalThread;
    terminalThread.start();
    SystemClock clock;
    QObject terminalContext;
    terminalContext.moveToThread(&terminalThread);
    std::unique_ptr<Emulator::TerminalServer> server;
    quint16 port = 0;
    // The server is created on the terminal's thread so that its events are handled there while
    // the main thread is busy fetching. If listening fails, port stays 0 and no round runs.
    onThread(&terminalContext, [&] {
        server = std::make_unique<Emulator::TerminalServer>(state, nullptr, clock);
        if (server->listen(QHostAddress::LocalHost, 0))
            port = server->serverPort();
    });

    double bestFetch = -1;
    double bestWindow = -1;
    bool failed = port == 0;
    for (int round = 0; round < rounds && !failed; ++round) {
        const double f = fetchMs(port, records);
        const double w = windowMs(port, records);
        failed = f < 0 || w < 0;
        if (failed)
            break;
        // A negative best means no round has been counted yet.
        bestFetch = bestFetch < 0 ? f : std::min(bestFetch, f);
        bestWindow = bestWindow < 0 ? w : std::min(bestWindow, w);
        std::printf("round %d: window %.1f ms, fetch alone %.1f ms\n", round + 1, w, f);
    }
    // The server is destroyed on its own thread, and before quit(): once the event loop has ended,
    // this blocking call would never return. Failed runs pass through here too.
    onThread(&terminalContext, [&] { server.reset(); });
    terminalThread.quit();
    terminalThread.wait();
    if (failed) {
        std::fprintf(stderr, "bench_log_window: a round failed\n");
        return 1;
    }

    const double peak = peakMemoryMb();
    std::printf("records: %d, best of %d rounds\n", records, rounds);
    std::printf("click to \"ReadAllGLogData OK\": %.1f ms\n", bestWindow);
    std::printf("fetch alone: %.1f ms\n", bestFetch);
    std::printf("peak memory (whole process, terminal included): %.1f MB\n", peak);
    const bool met = bestWindow < 2000.0 && peak < 200.0;
    std::printf("targets (under 2 s, under 200 MB): %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
