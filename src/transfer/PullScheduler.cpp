#include "PullScheduler.h"

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "TerminalConversation.h"

namespace {

constexpr qint64 kPullEveryMinutes = 15;

// Minutes since an arbitrary epoch of the time's local date and time, with the
// seconds dropped, so that a difference counts minute boundaries as the wall
// clock shows them.
qint64 wallClockMinute(const QDateTime& when)
{
    const QTime time = when.time();
    return when.date().toJulianDay() * 24 * 60 + time.hour() * 60 + time.minute();
}

} // namespace

PullScheduler::PullScheduler(const Clock& clock, AttendanceTransfer& transfer, PullSchedulerHost& host,
                             ConversationLock& conversation)
    : m_clock(clock), m_transfer(transfer), m_host(host), m_conversation(conversation),
      m_lastPullTime(clock.now())
{}

qint64 PullScheduler::minutesBetween(const QDateTime& from, const QDateTime& to)
{
    return wallClockMinute(to) - wallClockMinute(from);
}

void PullScheduler::onTimerTick()
{
    const QDateTime now = m_clock.now();
    const QString nowText = now.toString(QStringLiteral("HH:mm"));
    const QString time2 = m_host.scheduleTime2().trimmed();
    const QString time1 = m_host.scheduleTime1().trimmed();
    const bool scheduled = (!time2.isEmpty() && time2 == nowText) || (!time1.isEmpty() && time1 == nowText);
    const bool due = scheduled || minutesBetween(m_lastPullTime, now) >= kPullEveryMinutes;
    // A tick during a pull does nothing, as a click does; a scheduled minute
    // that passes during a pull is not caught up.
    if (m_running || m_transfer.isPulling())
        return;
    if (!due && !m_pullWaiting)
        return;
    // Another conversation (a log window's read, the quick viewer) holds the
    // terminal: the pull waits for the first tick after it.
    if (m_conversation.busy()) {
        m_pullWaiting = true;
        return;
    }
    m_pullWaiting = false;
    RunPull(PullMode::Today, Restart::Always);
}

void PullScheduler::RunPull(PullMode mode, Restart restart)
{
    if (m_running || m_transfer.isPulling())
        return;
    const TerminalConversation conversation(m_conversation);
    if (!conversation)
        return;
    m_running = true;
    m_host.setTimerEnabled(false);
    m_lastPullTime = m_clock.now();
    m_host.ConnectDatabase();
    m_transfer.PullAttendanceLog(mode);
    if (restart == Restart::Always || m_host.connected())
        m_host.setTimerEnabled(true);
    m_running = false;
}
