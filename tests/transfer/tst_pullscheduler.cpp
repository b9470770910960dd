/*
 * Drives a PullScheduler with a hand-set clock and checks when it starts a pull, what that does to
 * the timer, and what becomes of requests that arrive while the terminal is in use. Each test
 * builds its own SchedulerWorld, sets the clock and the time boxes, then calls onTimerTick or
 * RunPull. A started pull shows up as a counted database connect, a report box and a new last pull
 * time. Because the box appears in the middle of the pull, its onBox callback is where a test
 * plays events that overlap a running pull.
 */
#include "AttendanceTransfer.h"
#include "Clock.h"
#include "Fungsi.h"
#include "PullScheduler.h"
#include "TermCtl.h"
#include "TerminalConversation.h"
#include "TransferHostRecorder.h"
#include "UiRecorder.h"

#include <QTest>

namespace {

const QDate kDay(2025, 1, 6);

// Takes exactly HH:mm:ss. Text that does not parse would not fail here: QDateTime replaces an
// invalid time on a valid date with midnight.
QDateTime at(const QString& hhmmss, int dayOffset = 0)
{
    return QDateTime(kDay.addDays(dayOffset), QTime::fromString(hhmmss, QStringLiteral("HH:mm:ss")));
}

/// The window's side of the scheduler: the two time boxes, the connected
/// flag (shared with the transfer's host), Timer1 and the database connect.
class SchedulerHost final : public PullSchedulerHost
{
public:
    explicit SchedulerHost(TransferHostRecorder& transferHost) : m_transferHost(transferHost) {}

    QString scheduleTime1() const override { return text1; }
    QString scheduleTime2() const override { return text2; }
    // Reads the transfer host's own flag instead of a copy, so the scheduler and the transfer
    // cannot disagree about the connection.
    bool connected() const override { return m_transferHost.isConnected; }
    void setTimerEnabled(bool enabled) override
    {
        timerEnabled = enabled;
        // Records every call, also one that repeats the current state, so a test can compare the
        // exact sequence of stops and starts.
        timerChanges.append(enabled);
    }
    void ConnectDatabase() override { ++connects; }

    QString text1;
    QString text2;
    // Starts as true so that a pull which leaves the timer stopped can be told from one that
    // starts it again.
    bool timerEnabled = true;
    QList<bool> timerChanges;
    int connects = 0; ///< one per pull that started

private:
    TransferHostRecorder& m_transferHost;
};

/// A scheduler over a real transfer whose database is not reachable: every
/// pull prepares the roster, which reports the lost connection in a box.
struct SchedulerWorld
{
    explicit SchedulerWorld(const QDateTime& start) : clock(start) {}

    UiRecorder ui; ///< report boxes are modal: onBox plays a click or a tick under one
    ManualClock clock;
    Fungsi db{ui};
    TermCtl terminal;
    TransferHostRecorder transferHost;
    // Members are built in the order they are declared. The transfer keeps company with the clock,
    // database, terminal and host passed here, so those must stand above it, and the scheduler,
    // which takes nearly all of them, comes last.
    AttendanceTransfer transfer{clock, db, terminal, transferHost};
    SchedulerHost host{transferHost};
    PullScheduler scheduler{clock, transfer, host, terminal.conversation()};
};

} // namespace

class TestPullScheduler : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lastPullTimeStartsAtConstruction();
    void tick_data();
    void tick();
    void pullRestartsTheFifteenMinutes();
    void scheduledMinuteDuringAPullIsNotCaughtUp();
    void clickDuringAPullChangesNothing();
    void pullDuringAnotherConversationWaits_data();
    void pullDuringAnotherConversationWaits();
    void restartRule_data();
    void restartRule();
};

// The fifteen minutes count from construction, so with empty boxes a new scheduler does not pull
// at its first tick. The setter checked here is what the other tests use to place the last pull in
// the past.
void TestPullScheduler::lastPullTimeStartsAtConstruction()
{
    SchedulerWorld w(at(QStringLiteral("08:17:42")));
    QCOMPARE(w.scheduler.gLastPullTime(), at(QStringLiteral("08:17:42")));
    w.scheduler.setLastPullTime(at(QStringLiteral("06:00:00")));
    QCOMPARE(w.scheduler.gLastPullTime(), at(QStringLiteral("06:00:00")));
}

// A tick pulls for either of two reasons: a box, with blanks trimmed, equals the current minute as
// HH:mm text, or at least fifteen minute boundaries lie between the last pull and now. Boundaries
// are counted, not elapsed seconds, and the rows with empty boxes probe the difference.
void TestPullScheduler::tick_data()
{
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<QDateTime>("lastPull");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("pulls");

    // Ten boundaries before 07:30, too few for the interval rule, so a pull in the rows using it
    // can come only from a box.
    const QDateTime recent = at(QStringLiteral("07:20:00"));
    const QDateTime half = at(QStringLiteral("07:30:00"));
    QTest::newRow("Text1 07:30 at 07:30") << QStringLiteral("07:30") << QString() << recent << half << true;
    QTest::newRow("Text1 07:30 late in the minute")
        << QStringLiteral("07:30") << QString() << recent << at(QStringLiteral("07:30:59")) << true;
    // The comparison is between texts, not times: the clock gives 07:30 with its leading zero, and
    // 7:30 differs from that.
    QTest::newRow("Text1 7:30 never matches 07:30")
        << QStringLiteral("7:30") << QString() << recent << half << false;
    QTest::newRow("Text1 with blanks around")
        << QStringLiteral(" 07:30  ") << QString() << recent << half << true;
    QTest::newRow("Text2 alone") << QString() << QStringLiteral("07:30") << recent << half << true;
    QTest::newRow("Text1 07:30 at 07:31")
        << QStringLiteral("07:30") << QString() << recent << at(QStringLiteral("07:31:00")) << false;
    QTest::newRow("Text1 07:30 in the afternoon")
        << QStringLiteral("07:30") << QString() << at(QStringLiteral("19:20:00"))
        << at(QStringLiteral("19:30:00")) << false;
    QTest::newRow("blank boxes, 10 minutes") << QStringLiteral("   ") << QString() << recent << half << false;
    // Crosses 07:01 to 07:14, which is fourteen boundaries, so one second short of the next minute
    // there is still no pull.
    QTest::newRow("empty boxes, 14 boundaries in 14:59")
        << QString() << QString() << at(QStringLiteral("07:00:00")) << at(QStringLiteral("07:14:59"))
        << false;
    // Crosses 07:01 to 07:15, fifteen boundaries, although only 14 minutes and 1 second have
    // passed.
    QTest::newRow("empty boxes, 15 boundaries in 14:01")
        << QString() << QString() << at(QStringLiteral("07:00:59")) << at(QStringLiteral("07:15:00")) << true;
    QTest::newRow("empty boxes, 14 boundaries in 14:59 again")
        << QString() << QString() << at(QStringLiteral("07:00:01")) << at(QStringLiteral("07:15:00")) << true;
    QTest::newRow("empty boxes, 15 boundaries exactly")
        << QString() << QString() << at(QStringLiteral("07:00:00")) << at(QStringLiteral("07:15:00")) << true;
    QTest::newRow("empty boxes, an hour")
        << QString() << QString() << at(QStringLiteral("07:00:00")) << at(QStringLiteral("08:00:00")) << true;
    // Nine boundaries from 23:51 to 23:59 and six from 00:00 to 00:05 make fifteen. The count must
    // use the date as well as the time of day.
    QTest::newRow("across midnight") << QString() << QString() << at(QStringLiteral("23:50:30"))
                                     << at(QStringLiteral("00:05:00"), 1) << true;
    // Eight boundaries from 23:52 to 23:59 and six from 00:00 to 00:05 make fourteen, one too few.
    QTest::newRow("across midnight, 14 boundaries")
        << QString() << QString() << at(QStringLiteral("23:51:00")) << at(QStringLiteral("00:05:59"), 1)
        << false;
}

void TestPullScheduler::tick()
{
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    QFETCH(QDateTime, lastPull);
    QFETCH(QDateTime, now);
    QFETCH(bool, pulls);
    SchedulerWorld w(now);
    w.host.text1 = text1;
    w.host.text2 = text2;
    w.scheduler.setLastPullTime(lastPull);

    w.scheduler.onTimerTick();

    QCOMPARE(w.host.connects, pulls ? 1 : 0);
    QCOMPARE(w.ui.boxes.size(), pulls ? 1 : 0); // the roster was prepared
    QCOMPARE(w.scheduler.gLastPullTime(), pulls ? now : lastPull);
    // A pull stops the timer first and starts it again at the end, even though nothing is
    // connected here. A tick that does not pull leaves the timer alone.
    QCOMPARE(w.host.timerChanges, (pulls ? QList<bool>{false, true} : QList<bool>{}));
}

// A pull started by a box also resets the interval. With the last pull moved to 07:30 the next one
// is due at 07:45; had it stayed at 07:20, the tick at 07:35 would already pull.
void TestPullScheduler::pullRestartsTheFifteenMinutes()
{
    SchedulerWorld w(at(QStringLiteral("07:30:00")));
    w.host.text1 = QStringLiteral("07:30");
    w.scheduler.setLastPullTime(at(QStringLiteral("07:20:00")));
    w.scheduler.onTimerTick(); // scheduled
    QCOMPARE(w.host.connects, 1);

    // Fourteen ticks, the last of them fourteen boundaries after 07:30. Starting at 31 also keeps
    // the minute at two digits without padding.
    for (int minute = 31; minute <= 44; ++minute) {
        w.clock.set(at(QStringLiteral("07:%1:00").arg(minute)));
        w.scheduler.onTimerTick();
    }
    QCOMPARE(w.host.connects, 1);
    w.clock.set(at(QStringLiteral("07:45:00")));
    w.scheduler.onTimerTick();
    QCOMPARE(w.host.connects, 2);
}

// The first pull comes from the interval, since 07:14 to 07:29 is fifteen boundaries. The tick at
// 07:30:05 matches the box but falls inside that pull and is dropped, not remembered. At 07:32:20
// the minute no longer matches and only three boundaries have passed, so nothing starts.
void TestPullScheduler::scheduledMinuteDuringAPullIsNotCaughtUp()
{
    SchedulerWorld w(at(QStringLiteral("07:29:10")));
    w.host.text1 = QStringLiteral("07:30");
    w.scheduler.setLastPullTime(at(QStringLiteral("07:14:00")));
    // The pull started at 07:29 is still running through the whole of 07:30.
    w.ui.onBox = [&](const QString&) {
        w.clock.set(at(QStringLiteral("07:30:05")));
        w.scheduler.onTimerTick();
        w.clock.set(at(QStringLiteral("07:31:20")));
    };

    w.scheduler.onTimerTick();
    QCOMPARE(w.host.connects, 1);
    QCOMPARE(w.ui.boxes.size(), 1);

    // Cleared so that a box under the next tick could not set the clock back to 07:30.
    w.ui.onBox = nullptr;
    w.clock.set(at(QStringLiteral("07:32:20")));
    w.scheduler.onTimerTick();
    QCOMPARE(w.host.connects, 1);
    // The last pull time is the moment the pull began, not 07:31:20 when it ended.
    QCOMPARE(w.scheduler.gLastPullTime(), at(QStringLiteral("07:29:10")));
}

void TestPullScheduler::clickDuringAPullChangesNothing()
{
    SchedulerWorld w(at(QStringLiteral("09:00:00")));
    QList<bool> timerDuringPull;
    w.ui.onBox = [&](const QString&) {
        // Taken before the nested calls, so the comparison below shows whether they touched the
        // timer.
        timerDuringPull = w.host.timerChanges;
        w.clock.set(at(QStringLiteral("09:03:00")));
        w.scheduler.RunPull(PullMode::All, PullScheduler::Restart::WhenConnected);
        // The transfer itself also turns down a second pull while one is running, not just the
        // scheduler in front of it.
        w.transfer.PullAttendanceLog(PullMode::ThisMonth);
        QCOMPARE(w.host.timerChanges, timerDuringPull);
    };

    w.scheduler.RunPull(PullMode::Today, PullScheduler::Restart::Always);

    QCOMPARE(w.host.connects, 1);
    QCOMPARE(w.ui.boxes.size(), 1);
    QCOMPARE(timerDuringPull, (QList<bool>{false}));
    // The ignored click at 09:03 must not move the last pull time, or the next interval pull would
    // come three minutes late.
    QCOMPARE(w.scheduler.gLastPullTime(), at(QStringLiteral("09:00:00")));
    QCOMPARE(w.host.timerChanges, (QList<bool>{false, true}));
    QVERIFY(!w.transfer.isPulling());

    // Once it has ended the next click pulls again.
    w.scheduler.RunPull(PullMode::All, PullScheduler::Restart::WhenConnected);
    // The onBox callback is still installed, so the nested attempts run again under this pull's
    // box. They are ignored again, which keeps the count at two.
    QCOMPARE(w.host.connects, 2);
}

// Unlike a tick inside a running pull, one that finds the terminal held by another conversation is
// kept for later. The first row proves it: at 07:32 the box no longer matches and only twelve
// boundaries have passed since 07:20, so only the waiting pull can explain the connect.
void TestPullScheduler::pullDuringAnotherConversationWaits_data()
{
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QDateTime>("lastPull");
    QTest::newRow("scheduled time passes during a log read")
        << QStringLiteral("07:30") << at(QStringLiteral("07:20:00"));
    QTest::newRow("fifteen minutes pass during a log read") << QString() << at(QStringLiteral("07:15:00"));
}

void TestPullScheduler::pullDuringAnotherConversationWaits()
{
    QFETCH(QString, text1);
    QFETCH(QDateTime, lastPull);
    SchedulerWorld w(at(QStringLiteral("07:30:00")));
    w.host.text1 = text1;
    w.scheduler.setLastPullTime(lastPull);

    {
        // A log window's read holds the terminal across several ticks.
        const TerminalConversation read(w.terminal.conversation());
        QVERIFY(read);
        w.scheduler.onTimerTick();
        w.clock.set(at(QStringLiteral("07:31:00")));
        w.scheduler.onTimerTick();
        // A click is held back in the same way as the two ticks before it.
        w.scheduler.RunPull(PullMode::All, PullScheduler::Restart::WhenConnected);
        QCOMPARE(w.host.connects, 0);
        QVERIFY(w.scheduler.pullWaiting());
    }
    QCOMPARE(w.host.connects, 0); // not at the read's end, at the next tick

    w.clock.set(at(QStringLiteral("07:32:00")));
    w.scheduler.onTimerTick();
    // One pull answers both ticks and the click; they are not queued one by one.
    QCOMPARE(w.host.connects, 1);
    QCOMPARE(w.scheduler.gLastPullTime(), at(QStringLiteral("07:32:00")));
    QVERIFY(!w.scheduler.pullWaiting());
    // The pull must give the terminal back even though it ended early on the lost database, or
    // later pulls would wait forever.
    QVERIFY(!w.terminal.conversation().busy());

    w.clock.set(at(QStringLiteral("07:33:00")));
    // The waiting mark was used up at 07:32 and just one boundary has passed since, so this tick
    // does nothing.
    w.scheduler.onTimerTick();
    QCOMPARE(w.host.connects, 1);
}

// Restart::Always turns the timer back on whatever the connection. Restart::WhenConnected does so
// only when connected, so a button pull without a connection leaves the timer stopped.
void TestPullScheduler::restartRule_data()
{
    QTest::addColumn<bool>("timerPath");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("timerAfter");
    QTest::newRow("timer, not connected") << true << false << true;
    QTest::newRow("timer, connected") << true << true << true;
    QTest::newRow("button, not connected") << false << false << false;
    QTest::newRow("button, connected") << false << true << true;
}

void TestPullScheduler::restartRule()
{
    QFETCH(bool, timerPath);
    QFETCH(bool, connected);
    QFETCH(bool, timerAfter);
    SchedulerWorld w(at(QStringLiteral("10:00:00")));
    // "Connected" with no terminal behind the control: the pull meets a
    // terminal that does not answer and ends with "No Device".
    w.transferHost.isConnected = connected;

    w.scheduler.RunPull(PullMode::Today,
                        timerPath ? PullScheduler::Restart::Always : PullScheduler::Restart::WhenConnected);

    QCOMPARE(w.host.connects, 1);
    QCOMPARE(w.host.timerChanges.value(0), false);
    QCOMPARE(w.host.timerEnabled, timerAfter);
    // The message tells how far the pull got: connected, it went on to the terminal and failed
    // there; not connected, it never reported one.
    QCOMPARE(w.transferHost.lastMessage(), connected ? QStringLiteral("No Device") : QString());
}

QTEST_GUILESS_MAIN(TestPullScheduler)
#include "tst_pullscheduler.moc"
