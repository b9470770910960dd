// Fetches a 150 000-record general log from the simulated terminal over
// loopback (ReadAllGLogData, then GetAllGLogData for every record) and times a
// bare loopback TCP transfer of the same number of record bytes in the same
// run. Prints records per second, the ratio and the peak memory; exits 1 when
// a target is missed (fetch under 1 s, within 3x of the bare transfer, peak
// memory under 100 MB).
//
// Every round opens a fresh control and connection. The first rounds also pay
// for the process touching its memory for the first time (page faults are
// costly on a virtual machine), so the best round is the one compared.
//
//   bench_glog_fetch [records] [rounds]
#include "Clock.h"
#include "TermCtl.h"
#include "TerminalServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using Emulator::GLogRecord;

namespace {

constexpr int kRecordBytes = 40;

/// A bare loopback TCP transfer: a sender thread writes `bytes` bytes on
/// plain blocking sockets as soon as the receiver connects; returns the
/// receiver's time from connect to the last byte, in ms (-1 on failure).
double bareTransferMs(qint64 bytes)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    std::thread sender([listener, bytes] {
        const int peer = ::accept(listener, nullptr, nullptr);
        const std::vector<char> block(1 << 20, '\x5A');
        for (qint64 sent = 0; peer >= 0 && sent < bytes;) {
            const ssize_t n =
                ::send(peer, block.data(), size_t(std::min<qint64>(bytes - sent, qint64(block.size()))), 0);
            if (n <= 0)
                break;
            sent += n;
        }
        if (peer >= 0)
            ::close(peer);
    });
    QElapsedTimer timer;
    timer.start();
    const int receiver = ::socket(AF_INET, SOCK_STREAM, 0);
    qint64 received = 0;
    if (receiver >= 0 && ::connect(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::vector<char> buffer(1 << 20);
        for (ssize_t n = 1; n > 0 && received < bytes; received += std::max<ssize_t>(n, 0))
            n = ::recv(receiver, buffer.data(), buffer.size(), 0);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (receiver >= 0)
        ::close(receiver);
    sender.join();
    ::close(listener);
    return received == bytes ? ms : -1;
}

/// Runs `work` on `thread` and waits for it.
template <typename Work>
void onThread(QObject* context, Work work)
{
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

/// Times of one fetch, in ms: the read (ReadAllGLogData) and the walk (every
/// GetAllGLogData); negative on failure.
struct FetchTimes
{
    double read = -1;
    double walk = -1;
    double total() const { return read + walk; }
};

FetchTimes fetch(quint16 port, int expected)
{
    TermCtl control;
    qint32 machine = 1;
    QString address = QStringLiteral("127.0.0.1");
    if (!control.OpenTcpConnection(machine, address, port, 0))
        return {};
    QElapsedTimer timer;
    timer.start();
    if (!control.ReadAllGLogData(1))
        return {};
    const double readMs = double(timer.nsecsElapsed()) / 1e6;
    GLogRecord r;
    int count = 0;
    while (control.GetAllGLogData(1, r.photoNo, r.enrollNo, r.eMachineNo, r.verifyMode, r.year, r.month,
                                  r.day, r.hour, r.minute, r.second))
        ++count;
    const double totalMs = double(timer.nsecsElapsed()) / 1e6;
    control.CloseConnection();
    if (count != expected)
        return {};
    return {readMs, totalMs - readMs};
}

double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 150000;
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 10;

    Emulator::TerminalState state;
    state.glog.reserve(records);
    for (int i = 0; i < records; ++i) {
        GLogRecord r;
        r.enrollNo = 1 + i % 500;
        r.verifyMode = Emulator::packVerifyMode(i % 7 == 0 ? 3 : 1, (i / 500) % 2, 1 + (i / 500) % 2);
        r.year = 2025;
        r.month = 1 + (i / 30000) % 12;
        r.day = 1 + (i / 1000) % 28;
        r.hour = 7 + i % 10;
        r.minute = i % 60;
        r.second = (i * 7) % 60;
        state.glog.append(r);
    }

    // The terminal serves from a thread of its own: the control blocks this one.
    QThread terminalThread;
    terminalThread.start();
    SystemClock clock;
    QObject terminalContext;
    terminalContext.moveToThread(&terminalThread);
    std::unique_ptr<Emulator::TerminalServer> server;
    quint16 terminalPort = 0;
    onThread(&terminalContext, [&] {
        server = std::make_unique<Emulator::TerminalServer>(state, nullptr, clock);
        if (server->listen(QHostAddress::LocalHost, 0))
            terminalPort = server->serverPort();
    });

    FetchTimes best;
    double bestBare = -1;
    for (int round = 0; round < rounds; ++round) {
        const FetchTimes f = fetch(terminalPort, records);
        const double b = bareTransferMs(qint64(records) * kRecordBytes);
        if (f.read < 0 || b < 0) {
            std::fprintf(stderr, "bench_glog_fetch: round %d failed (bare %.1f ms)\n", round, b);
            onThread(&terminalContext, [&] { server.reset(); });
            terminalThread.quit();
            terminalThread.wait();
            return 1;
        }
        if (best.read < 0 || f.total() < best.total())
            best = f;
        bestBare = bestBare < 0 ? b : std::min(bestBare, b);
        std::printf("round %d: fetch %.1f ms (read %.1f, walk %.1f), bare transfer %.1f ms\n", round + 1,
                    f.total(), f.read, f.walk, b);
    }
    onThread(&terminalContext, [&] { server.reset(); });
    terminalThread.quit();
    terminalThread.wait();

    const double bestFetch = best.total();
    const double ratio = bestFetch / bestBare;
    const double peak = peakMemoryMb();
    std::printf("records: %d (%lld bytes of records), best of %d rounds\n", records,
                qint64(records) * kRecordBytes, rounds);
    std::printf("fetch: %.1f ms (read %.1f, walk %.1f), %.0f records/s\n", bestFetch, best.read, best.walk,
                records / (bestFetch / 1000.0));
    std::printf("bare loopback transfer of the same bytes: %.1f ms\n", bestBare);
    std::printf("ratio fetch / bare: %.2f\n", ratio);
    std::printf("peak memory (whole process, terminal included): %.1f MB\n", peak);
    const bool met = bestFetch < 1000.0 && ratio <= 3.0 && peak < 100.0;
    std::printf("targets (under 1 s, within 3x, under 100 MB): %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
