#pragma once

#include "PullMode.h"

#include <QDateTime>
#include <QString>

class AttendanceTransfer;
class Clock;
class ConversationLock;

/// What the scheduler needs from the window or the headless service that
/// runs it.
class PullSchedulerHost
{
public:
    virtual ~PullSchedulerHost() = default;

    /// Text of the first scheduled time box (Text1), "HH:mm" or empty.
    virtual QString scheduleTime1() const = 0;
    /// Text of the second scheduled time box (Text2), "HH:mm" or empty.
    virtual QString scheduleTime2() const = 0;
    /// True while the terminal connection is open.
    virtual bool connected() const = 0;
    /// Switches the one-minute pull timer (Timer1) on or off.
    virtual void setTimerEnabled(bool enabled) = 0;
    /// Reopens the shared database connection.
    virtual void ConnectDatabase() = 0;
};

/// Decides on each tick of the one-minute timer whether today's records are
/// pulled, and runs the sequence around every pull, for the timer and for the
/// pull buttons alike.
///
/// A pull is one terminal conversation (TerminalConversation.h): a pull button
/// clicked while another conversation runs does nothing, and a pull that falls
/// due on a tick during another conversation (a scheduled time included)
/// runs at the first tick after that conversation has ended.
class PullScheduler
{
public:
    /// The time of the last pull starts at the clock's current time.
    PullScheduler(const Clock& clock, AttendanceTransfer& transfer, PullSchedulerHost& host,
                  ConversationLock& conversation);

    QDateTime gLastPullTime() const { return m_lastPullTime; }
    void setLastPullTime(const QDateTime& when) { m_lastPullTime = when; }

    /// One tick: pulls today's records when the clock's "HH:mm" equals the
    /// trimmed text of a scheduled time box, or when 15 or more minute
    /// boundaries have passed since the last pull. A pull that falls due while
    /// another terminal conversation runs waits for the first tick after it.
    void onTimerTick();

    /// True when a pull fell due during another conversation and waits.
    bool pullWaiting() const { return m_pullWaiting; }

    /// Whether the timer comes back on after a pull: always (the timer), or
    /// only while the terminal is connected (the pull buttons).
    enum class Restart
    {
        Always,
        WhenConnected
    };

    /// Reconnects the database and runs one pull with the timer off, then
    /// restarts the timer by `restart`. Returns at once while a pull or
    /// another terminal conversation runs.
    void RunPull(PullMode mode, Restart restart);

    /// Whole minute boundaries crossed from `from` to `to`, on the wall clock.
    static qint64 minutesBetween(const QDateTime& from, const QDateTime& to);

private:
    const Clock& m_clock;
    AttendanceTransfer& m_transfer;
    PullSchedulerHost& m_host;
    ConversationLock& m_conversation;
    QDateTime m_lastPullTime;
    bool m_running = false;
    bool m_pullWaiting = false;
};
