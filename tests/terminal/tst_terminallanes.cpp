// Several terminals worked side by side: at most the lanes' number at a time,
// each control on a thread of its own while it works and back on the test's
// thread after, the results taken in the list's order whatever order the
// work ended in.

#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TermError.h"
#include "TerminalLanes.h"
#include "TestTerminal.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <QtTest>

#include <array>
#include <atomic>
#include <memory>

namespace {

constexpr qint32 kMachine = 1;
constexpr int kTerminals = 4;

/// Four simulated terminals, each with its own control connected to it.
struct Terminals
{
    std::array<TestTerminal, kTerminals> terminals;
    std::array<std::unique_ptr<TermCtl>, kTerminals> controls;

    bool start()
    {
        for (int t = 0; t < kTerminals; ++t) {
            if (!terminals[t].start())
                return false;
            controls[t] = std::make_unique<TermCtl>();
            if (!openLink(*controls[t], terminals[t], 0, kMachine))
                return false;
        }
        return true;
    }

    std::vector<TermCtl*> list() const
    {
        std::vector<TermCtl*> out;
        for (const auto& c : controls)
            out.push_back(c.get());
        return out;
    }
};

/// Lets pieces of work wait for each other: each arrives, then waits until
/// `expected` have arrived or the time is up.
class Meeting
{
public:
    explicit Meeting(int expected) : m_expected(expected) {}
    /// True when the others came in time.
    bool arriveAndWait()
    {
        QMutexLocker locker(&m_mutex);
        ++m_arrived;
        m_cond.wakeAll();
        const QDeadlineTimer deadline(20000);
        while (m_arrived < m_expected) {
            if (!m_cond.wait(&m_mutex, deadline))
                return false;
        }
        return true;
    }

private:
    QMutex m_mutex;
    QWaitCondition m_cond;
    int m_arrived = 0;
    int m_expected;
};

} // namespace

class TestTerminalLanes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void sideBySideAtMostTheLanes();
    void oneLaneIsAPlainLoop();
    void doneInOrderAndStops();
    void controlThatCannotMoveWorksHere();
    void interruptedFromTheCallersThread();
    void poolTakesWorkFromManyThreads();

private:
    std::unique_ptr<Terminals> m_world;
};

void TestTerminalLanes::init()
{
    m_world = std::make_unique<Terminals>();
    QVERIFY(m_world->start());
}

void TestTerminalLanes::sideBySideAtMostTheLanes()
{
    // Two lanes: the first two pieces meet (they run at once), and no more
    // than two ever run.
    const std::vector<TermCtl*> controls = m_world->list();
    TerminalLanes lanes(2);
    QVERIFY(lanes.sideBySide(controls));
    Meeting firstTwo(2);
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::array<bool, kTerminals> met{};
    std::array<bool, kTerminals> answered{};
    std::array<bool, kTerminals> onOwnThread{};
    QThread* const here = QThread::currentThread();
    lanes.run(
        controls,
        [&](std::size_t i) {
            const int now = ++running;
            int seen = most;
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            onOwnThread[i] =
                QThread::currentThread() != here && controls[i]->thread() == QThread::currentThread();
            met[i] = i >= 2 || firstTwo.arriveAndWait();
            qint32 value = 0;
            answered[i] = controls[i]->GetDeviceInfo(kMachine, 1, value);
            --running;
        },
        [&](std::size_t) { return true; });
    QCOMPARE(most.load(), 2);
    for (int t = 0; t < kTerminals; ++t) {
        QVERIFY2(met[t] && answered[t] && onOwnThread[t], qPrintable(QString::number(t)));
        // Home again, with a link that works from here.
        QCOMPARE(controls[t]->thread(), here);
        qint32 value = 0;
        QVERIFY(controls[t]->GetDeviceInfo(kMachine, 1, value));
        QVERIFY(controls[t]->isConnected());
    }
}

void TestTerminalLanes::oneLaneIsAPlainLoop()
{
    // One lane, or one control to work on: on this thread, work and done
    // alternating as in a loop.
    QThread* const here = QThread::currentThread();
    std::vector<TermCtl*> one(kTerminals, nullptr);
    one[2] = m_world->controls[2].get();
    for (const auto& [laneCount, list] : {std::pair{1, m_world->list()}, std::pair{8, one}}) {
        const std::vector<TermCtl*> controls = list;
        TerminalLanes l(laneCount);
        QVERIFY(!l.sideBySide(controls));
        QStringList steps;
        l.run(
            controls,
            [&](std::size_t i) {
                QCOMPARE(QThread::currentThread(), here);
                steps << QStringLiteral("work %1").arg(i);
            },
            [&](std::size_t i) {
                steps << QStringLiteral("done %1").arg(i);
                return true;
            });
        QStringList expected;
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (controls[i])
                expected << QStringLiteral("work %1").arg(i);
            expected << QStringLiteral("done %1").arg(i);
        }
        QCOMPARE(steps, expected);
    }
}

void TestTerminalLanes::doneInOrderAndStops()
{
    // The last terminal answers first and the first one last; done() comes in
    // the list's order all the same, a null control's with the others. A
    // done() that says stop ends the run: the work still running ends and
    // its control comes home, nothing further starts or is done.
    m_world->terminals[0].setAnswerDelay(300);
    const std::vector<TermCtl*> all = m_world->list();
    std::vector<TermCtl*> controls{all[0], nullptr, all[1], all[2], all[3]};
    std::vector<int> worked(controls.size(), 0);
    std::vector<std::size_t> done;
    TerminalLanes(8).run(
        controls,
        [&](std::size_t i) {
            qint32 value = 0;
            worked[i] = controls[i]->GetDeviceInfo(kMachine, 1, value) ? 1 : -1;
        },
        [&](std::size_t i) {
            done.push_back(i);
            return true;
        });
    QCOMPARE(done, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    QCOMPARE(worked, (std::vector<int>{1, 0, 1, 1, 1}));

    // Two lanes; the second piece says stop while the first still waits for
    // its slow terminal: the last two never start.
    m_world->terminals[0].setAnswerDelay(0);
    m_world->terminals[1].setAnswerDelay(300);
    controls = m_world->list();
    std::vector<int> started(controls.size(), 0);
    done.clear();
    TerminalLanes(2).run(
        controls,
        [&](std::size_t i) {
            started[i] = 1;
            qint32 value = 0;
            controls[i]->GetDeviceInfo(kMachine, 1, value);
        },
        [&](std::size_t i) {
            done.push_back(i);
            return i != 0;
        });
    QCOMPARE(done, std::vector<std::size_t>{0});
    QCOMPARE(started[2] + started[3], 0);
    for (TermCtl* control : controls)
        QCOMPARE(control->thread(), QThread::currentThread());
}

void TestTerminalLanes::controlThatCannotMoveWorksHere()
{
    // A control with a parent stays where it is: its work runs on this
    // thread, the others' on their lanes.
    QObject owner;
    m_world->controls[1]->setParent(&owner);
    const std::vector<TermCtl*> controls = m_world->list();
    std::array<bool, kTerminals> here{};
    TerminalLanes(4).run(
        controls, [&](std::size_t i) { here[i] = QThread::currentThread() == thread(); },
        [](std::size_t) { return true; });
    m_world->controls[1]->setParent(nullptr);
    QCOMPARE(here, (std::array<bool, kTerminals>{false, true, false, false}));
}

void TestTerminalLanes::interruptedFromTheCallersThread()
{
    // A program that stops interrupts every control from its own thread: a
    // read waiting on a lane for a terminal that answers in a minute ends
    // at once, with the interruption as its error.
    m_world->terminals[1].setAnswerDelay(60000);
    m_world->controls[1]->setReceiveTimeout(120000);
    const std::vector<TermCtl*> controls = m_world->list();
    // One byte each: the lanes write them at the same time.
    std::vector<char> ok(controls.size(), 0);
    TerminalLanes(4).run(
        controls,
        [&](std::size_t i) {
            qint32 value = 0;
            ok[i] = controls[i]->GetDeviceInfo(kMachine, 1, value) ? 1 : 0;
        },
        [&](std::size_t i) {
            if (i == 0) // the slow one still waits
                controls[1]->interrupt();
            return true;
        });
    QCOMPARE(ok, (std::vector<char>{1, 0, 1, 1}));
    QVERIFY2(m_world->controls[1]->lastErrorDetail().contains(QLatin1String("interrupted")),
             qPrintable(m_world->controls[1]->lastErrorDetail()));
    qint32 code = 0;
    m_world->controls[1]->GetLastError(code);
    QCOMPARE(code, qint32(ERR_READ_FAIL));
}

void TestTerminalLanes::poolTakesWorkFromManyThreads()
{
    // Four lanes hand their controls to a pool of two: the first two pieces
    // meet, no more than two ever run, each on a pool's thread, and every
    // control is back where it was handed over from, then home.
    const std::vector<TermCtl*> controls = m_world->list();
    TerminalLanes lanes(kTerminals);
    TerminalLanePool pool(2);
    Meeting firstTwo(2);
    std::atomic<int> started = 0;
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::array<bool, kTerminals> met{};
    std::array<bool, kTerminals> answered{};
    std::array<bool, kTerminals> onPoolThread{};
    std::array<bool, kTerminals> handedBack{};
    lanes.run(
        controls,
        [&](std::size_t i) {
            QThread* const lane = QThread::currentThread();
            pool.work(*controls[i], [&, i, lane] {
                const int now = ++running;
                int seen = most;
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                onPoolThread[i] =
                    QThread::currentThread() != lane && controls[i]->thread() == QThread::currentThread();
                met[i] = ++started > 2 || firstTwo.arriveAndWait();
                qint32 value = 0;
                answered[i] = controls[i]->GetDeviceInfo(kMachine, 1, value);
                --running;
            });
            handedBack[i] = controls[i]->thread() == lane;
        },
        [&](std::size_t) { return true; });
    QCOMPARE(most.load(), 2);
    for (int t = 0; t < kTerminals; ++t) {
        QVERIFY2(met[t] && answered[t] && onPoolThread[t] && handedBack[t], qPrintable(QString::number(t)));
        QCOMPARE(controls[t]->thread(), QThread::currentThread());
        qint32 value = 0;
        QVERIFY(controls[t]->GetDeviceInfo(kMachine, 1, value));
    }
}

QTEST_GUILESS_MAIN(TestTerminalLanes)
#include "tst_terminallanes.moc"
