#include "TerminalLanes.h"

#include "TermCtl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

/// One lane: a thread with its event loop, and an object there whose queued
/// calls are the pieces of work.
struct Lane
{
    std::unique_ptr<QThread> thread = std::make_unique<QThread>();
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

    explicit Lane(int number)
    {
        thread->setObjectName(QStringLiteral("TerminalLane%1").arg(number));
        context->moveToThread(thread.get());
        thread->start();
    }
    ~Lane()
    {
        thread->quit();
        thread->wait();
        // The thread has ended: nothing runs on it any more.
        context.reset();
    }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
};

bool canMove(const TermCtl& terminal)
{
    return terminal.parent() == nullptr && terminal.thread() == QThread::currentThread();
}

} // namespace

TerminalLanes::TerminalLanes(int lanes) : m_lanes(std::max(1, lanes)) {}

bool TerminalLanes::sideBySide(const std::vector<TermCtl*>& terminals) const
{
    return m_lanes > 1 && std::count_if(terminals.begin(), terminals.end(),
                                        [](const TermCtl* t) { return t != nullptr; }) > 1;
}

void TerminalLanes::run(const std::vector<TermCtl*>& terminals, const std::function<void(std::size_t)>& work,
                        const Done& done)
{
    const std::size_t count = terminals.size();
    if (!sideBySide(terminals)) {
        for (std::size_t i = 0; i < count; ++i) {
            if (terminals[i])
                work(i);
            if (!done(i))
                return;
        }
        return;
    }

    // Everything below but the work itself runs on this thread: the lanes
    // only post back that a piece has ended, after its control came home.
    QThread* const home = QThread::currentThread();
    QObject receiver;
    std::vector<std::size_t> queue;
    for (std::size_t i = 0; i < count; ++i) {
        if (terminals[i])
            queue.push_back(i);
    }
    std::vector<std::unique_ptr<Lane>> lanes;
    std::vector<std::size_t> freeLanes;
    const std::size_t laneCount = std::min<std::size_t>(std::size_t(m_lanes), queue.size());
    for (std::size_t n = 0; n < laneCount; ++n) {
        lanes.push_back(std::make_unique<Lane>(int(n) + 1));
        freeLanes.push_back(laneCount - 1 - n); // the first lane is taken first
    }
    std::vector<char> ended(count, 0);
    std::size_t next = 0;    // the next piece of the queue to start
    std::size_t nextDue = 0; // the next index whose done() is due
    std::size_t running = 0;
    bool stopped = false;

    const auto start = [&](std::size_t i, std::size_t lane) {
        TermCtl* const terminal = terminals[i];
        if (!canMove(*terminal)) {
            work(i);
            ended[i] = 1;
            freeLanes.push_back(lane);
            return;
        }
        ++running;
        terminal->moveToThread(lanes[lane]->thread.get());
        QMetaObject::invokeMethod(
            lanes[lane]->context.get(),
            [&work, &ended, &freeLanes, &running, &receiver, home, terminal, i, lane] {
                work(i);
                // Pushed home from here, where it lives now, before the
                // caller may touch it again.
                terminal->moveToThread(home);
                QMetaObject::invokeMethod(
                    &receiver,
                    [&ended, &freeLanes, &running, i, lane] {
                        ended[i] = 1;
                        freeLanes.push_back(lane);
                        --running;
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    };

    for (;;) {
        while (!stopped && nextDue < count && (!terminals[nextDue] || ended[nextDue])) {
            if (!done(nextDue++))
                stopped = true;
        }
        while (!stopped && next < queue.size() && !freeLanes.empty()) {
            const std::size_t lane = freeLanes.back();
            freeLanes.pop_back();
            start(queue[next++], lane);
        }
        if (running == 0 && (stopped || nextDue == count))
            break;
        if (running > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

struct TerminalLanePool::State
{
    std::size_t most;
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<Lane>> lanes;
    std::vector<Lane*> free;

    Lane* take()
    {
        std::unique_lock lock(mutex);
        freed.wait(lock, [this] { return !free.empty() || lanes.size() < most; });
        if (free.empty()) {
            lanes.push_back(std::make_unique<Lane>(int(lanes.size()) + 1));
            return lanes.back().get();
        }
        Lane* const lane = free.back();
        free.pop_back();
        return lane;
    }

    void give(Lane* lane)
    {
        {
            const std::lock_guard lock(mutex);
            free.push_back(lane);
        }
        freed.notify_one();
    }
};

TerminalLanePool::TerminalLanePool(int lanes) : d(std::make_unique<State>())
{
    d->most = std::size_t(std::max(1, lanes));
}

// Every work() has returned: the lanes are idle.
TerminalLanePool::~TerminalLanePool() = default;

void TerminalLanePool::work(TermCtl& terminal, const std::function<void()>& piece)
{
    Lane* const lane = d->take();
    if (!canMove(terminal)) {
        piece();
        d->give(lane);
        return;
    }
    // The calling thread only waits meanwhile: the control's events wait
    // with it for the control's return.
    QThread* const home = QThread::currentThread();
    // Shared: the lane may still be inside release() when this returns.
    const auto back = std::make_shared<QSemaphore>();
    terminal.moveToThread(lane->thread.get());
    QMetaObject::invokeMethod(
        lane->context.get(),
        [&terminal, &piece, back, home] {
            piece();
            terminal.moveToThread(home);
            back->release();
        },
        Qt::QueuedConnection);
    back->acquire();
    d->give(lane);
}
