#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

/// A timer on the test's thread that ticks while a piece of work runs: how
/// often it ticked and the longest stretch without a tick (from the start of
/// the work to its end), which is how long the thread's events stood still.
///
///     TickWatch watch;
///     const bool read = watch.during([&] { return control.ReadAllGLogData(1); });
///     QVERIFY(watch.longestGapMs() < 500);
///
/// `onTick` runs at every tick, inside whatever wait let the events run.
class TickWatch
{
public:
    explicit TickWatch(int intervalMs = 20)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }

    template <typename Work>
    auto during(Work&& work)
    {
        m_ticks = 0;
        m_last = 0;
        m_longestGap = 0;
        m_clock.start();
        m_timer.start();
        struct Stop
        {
            TickWatch& watch;
            ~Stop()
            {
                watch.m_timer.stop();
                watch.m_longestGap = std::max(watch.m_longestGap, watch.m_clock.elapsed() - watch.m_last);
                watch.m_elapsed = watch.m_clock.elapsed();
            }
        } stop{*this};
        return std::forward<Work>(work)();
    }

    int ticks() const { return m_ticks; }
    qint64 longestGapMs() const { return m_longestGap; }
    /// How long the last work took.
    qint64 elapsedMs() const { return m_elapsed; }

    std::function<void()> onTick;

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longestGap = std::max(m_longestGap, now - m_last);
        m_last = now;
        ++m_ticks;
        if (onTick)
            onTick();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_ticks = 0;
    qint64 m_last = 0;
    qint64 m_longestGap = 0;
    qint64 m_elapsed = 0;
};
