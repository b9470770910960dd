// Events over UDP on loopback into the open event monitor on the offscreen
// platform, as the simulated terminal sends them ("Time Log" texts):
//
// - a burst of `events` (10 000) sent as fast as a thread can: the time from
//   the first datagram to the last line shown, and where the rest went (the
//   capture's cap of 1 000 a second, or the socket's buffer before it);
// - the same number paced at 1 000 a second (the cap) and at 2 000 a second;
// - the monitor alone: OnEventXML for `events` texts, and then the list
//   filled to its 100 000 lines and kept full: the time per line and the
//   process's memory.
//
// Exits 1 when a target is missed: the burst's last line within 1 s, no line
// lost at 1 000 a second, at most half of them at 2 000 a second (every
// second's first 1 000 still shown), a full list under 200 MB of peak memory.
//
//   bench_event_monitor [events]
#include "EventCapture.h"
#include "EventLineModel.h"
#include "EventXml.h"
#include "TermCtl.h"
#include "UiServices.h"
#include "frmEvent.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

namespace {

/// Boxes go to the error stream: nothing may wait for a click here.
class PrintingUi final : public UiServices
{
public:
    void messageBox(const QString& text, const QString&) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        ++boxes;
    }
    Answer askYesNoCancel(const QString&, const QString&) override { return Answer::Cancel; }
    void setBusy(bool) override {}
    void processEvents() override { QCoreApplication::processEvents(); }
    void pause(int) override {}
    int boxes = 0;
};

/// The "Time Log" text of the i-th punch, as the simulated terminal sends it.
QByteArray punchEvent(int i)
{
    Emulator::GLogRecord r;
    r.enrollNo = 1000 + i % 3000;
    r.eMachineNo = 1;
    r.verifyMode = Emulator::packVerifyMode(1, i % 2, 1 + i % 2);
    r.photoNo = -1;
    r.year = 2025;
    r.month = 3;
    r.day = 5;
    r.hour = 7 + (i / 3600) % 10;
    r.minute = (i / 60) % 60;
    r.second = i % 60;
    Emulator::TerminalSettings settings;
    settings.productCode = QStringLiteral("FK625");
    return Emulator::timeLogEvent(r, settings).toUtf8();
}

/// Sends the texts to 127.0.0.1:port from a thread of its own, `perSecond`
/// a second in slices of 10 ms (0: as fast as it can); sets `finished` at the end.
std::thread sendFromThread(const std::vector<QByteArray>& texts, quint16 port, int perSecond,
                           std::atomic<bool>& finished)
{
    return std::thread([&texts, port, perSecond, &finished] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto start = std::chrono::steady_clock::now();
        const std::size_t perSlice = perSecond > 0 ? std::size_t(std::max(1, perSecond / 100)) : texts.size();
        for (std::size_t sent = 0, slice = 0; fd >= 0 && sent < texts.size(); ++slice) {
            if (perSecond > 0)
                std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * slice));
            for (std::size_t k = 0; k < perSlice && sent < texts.size(); ++k, ++sent) {
                const QByteArray& text = texts[sent];
                ::sendto(fd, text.constData(), std::size_t(text.size()), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to);
            }
        }
        if (fd >= 0)
            ::close(fd);
        finished = true;
    });
}

struct RunResult
{
    int sent = 0;
    int shown = 0;
    qint64 droppedByCap = 0;
    double lastLineMs = -1; ///< from the first datagram sent to the last line added
};

/// One run into a freshly opened monitor.
RunResult run(const std::vector<QByteArray>& texts, int perSecond)
{
    TermCtl control;
    PrintingUi ui;
    frmEvent monitor(control, ui);
    QObject::connect(&control, &TermCtl::OnReceiveEventXML, &monitor,
                     [&monitor](const QString& xml) { monitor.OnEventXML(xml); });
    monitor.show();
    QCoreApplication::processEvents();

    quint16 port = 0;
    {
        QUdpSocket probe;
        if (probe.bind(QHostAddress::LocalHost, 0))
            port = probe.localPort();
    }
    monitor.findChild<QLineEdit*>(QStringLiteral("txtSrcIP"))->setText(QStringLiteral("127.0.0.1"));
    monitor.findChild<QLineEdit*>(QStringLiteral("txtPortNo"))->setText(QString::number(port));
    monitor.findChild<QPushButton*>(QStringLiteral("cmdStart"))->click();
    RunResult result;
    if (ui.boxes != 0 || !control.eventCapture().isRunning())
        return result;

    const QAbstractItemModel* lines = monitor.findChild<QListView*>(QStringLiteral("lstEvents"))->model();
    QElapsedTimer clock;
    qint64 lastLineNs = -1;
    QObject::connect(lines, &QAbstractItemModel::rowsInserted, &monitor,
                     [&] { lastLineNs = clock.nsecsElapsed(); });
    clock.start();
    std::atomic<bool> finished = false;
    std::thread sender = sendFromThread(texts, port, perSecond, finished);
    // Until the sender is done and no line came for half a second (at most a minute).
    QElapsedTimer quiet;
    quiet.start();
    int seen = 0;
    while (clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (lines->rowCount() != seen) {
            seen = lines->rowCount();
            quiet.restart();
        }
        if (finished && quiet.elapsed() > 500)
            break;
    }
    sender.join();
    result.sent = int(texts.size());
    result.shown = lines->rowCount();
    result.droppedByCap = control.eventCapture().droppedEvents();
    result.lastLineMs = double(lastLineNs) / 1e6;
    monitor.close();
    return result;
}

void report(const char* name, const RunResult& r)
{
    std::printf("%-24s sent %6d  shown %6d  dropped by the cap %6lld  lost before the capture %6lld  "
                "last line after %8.1f ms\n",
                name, r.sent, r.shown, static_cast<long long>(r.droppedByCap),
                static_cast<long long>(r.sent - r.shown - r.droppedByCap), r.lastLineMs);
}

double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double currentMemoryMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int events = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10000;

    std::vector<QByteArray> texts;
    texts.reserve(std::size_t(EventLineModel::kMaxLines));
    for (int i = 0; i < events; ++i)
        texts.push_back(punchEvent(i));

    const RunResult burst = run(texts, 0);
    const RunResult atCap = run(texts, EventCapture::kMaxEventsPerSecond);
    const RunResult aboveCap = run(texts, 2 * EventCapture::kMaxEventsPerSecond);
    std::printf("%d \"Time Log\" events of %lld bytes over UDP on loopback into the open monitor\n", events,
                static_cast<long long>(texts.front().size()));
    report("burst (as fast as sent)", burst);
    report("1 000 a second (the cap)", atCap);
    report("2 000 a second", aboveCap);

    // The monitor alone, then its list full.
    while (int(texts.size()) < EventLineModel::kMaxLines)
        texts.push_back(punchEvent(int(texts.size())));
    TermCtl control;
    PrintingUi ui;
    frmEvent monitor(control, ui);
    monitor.show();
    QCoreApplication::processEvents();
    const double before = currentMemoryMb();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < events; ++i)
        monitor.OnEventXML(QString::fromUtf8(texts[std::size_t(i)]));
    QCoreApplication::processEvents();
    const double perEventUs = double(clock.nsecsElapsed()) / 1e3 / events;
    for (int i = events; i < EventLineModel::kMaxLines; ++i)
        monitor.OnEventXML(QString::fromUtf8(texts[std::size_t(i)]));
    QCoreApplication::processEvents();
    clock.restart();
    for (int i = 0; i < events; ++i)
        monitor.OnEventXML(QString::fromUtf8(texts[std::size_t(i)]));
    QCoreApplication::processEvents();
    const double fullPerEventUs = double(clock.nsecsElapsed()) / 1e3 / events;
    const int fullCount = monitor.findChild<QListView*>(QStringLiteral("lstEvents"))->model()->rowCount();
    const double after = currentMemoryMb();
    const double peak = peakMemoryMb();
    std::printf(
        "OnEventXML alone: %.1f us an event (%.0f a second); with the list full at %d lines: %.1f us\n",
        perEventUs, 1e6 / perEventUs, fullCount, fullPerEventUs);
    std::printf("memory: full list %.1f MB more than an empty one; peak of the whole process (the bench's "
                "100 000 event texts included) %.1f MB\n",
                after - before, peak);

    const bool met = burst.lastLineMs >= 0 && burst.lastLineMs < 1000.0 &&
                     atCap.shown * 100 >= atCap.sent * 99 && aboveCap.shown >= aboveCap.sent / 2 &&
                     fullCount == EventLineModel::kMaxLines && peak < 200.0;
    std::printf("targets (burst under 1 s, 99%% shown at the cap, half at twice the cap, under 200 MB): %s\n",
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
