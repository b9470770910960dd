/*
 * Hosts an emulated terminal server on a worker thread and lets a test drive it through calls that
 * block until the work there is done. TestTerminal stays on the test's thread and hands lambdas to
 * run(); TestTerminalHost executes them where the server lives, so captured locals can be filled
 * by reference. Starting loads the state file and builds a new server, and stopping destroys it,
 * so faults, limits and event port are kept in the host and applied again at the next start. The
 * clock is set without run() and has its own mutex.
 */
#include "TestTerminal.h"

#include "Clock.h"
#include "StateStore.h"
#include "TerminalServer.h"

#include <QMutex>
#include <QTest>
#include <QThread>

/// The real clock, or a fixed time while a test sets one.
class FixableClock final : public Clock
{
public:
    QDateTime now() const override
    {
        QMutexLocker lock(&m_mutex);
        // A default-constructed QDateTime is invalid, so the real time is used until fix() is
        // given a valid one, and again after an invalid one.
        return m_fixed.isValid() ? m_fixed : QDateTime::currentDateTime();
    }
    void fix(const QDateTime& when)
    {
        QMutexLocker lock(&m_mutex);
        m_fixed = when;
    }

private:
    mutable QMutex m_mutex;
    QDateTime m_fixed;
};

/// Lives on the terminal's thread and owns everything the server touches.
class TestTerminalHost : public QObject
{
public:
    // The server is built from this object, the clock and a raw pointer to the store. Members are
    // destroyed in reverse order, so declaring the server after all three makes it go first.
    Emulator::TerminalState state;
    FixableClock clock;
    std::unique_ptr<Emulator::StateStore> store;
    std::unique_ptr<Emulator::TerminalServer> server;
    Emulator::Faults faults;
    Emulator::SessionLimits limits;
    quint16 eventPort = 0;
    QList<QPair<quint16, qint32>> requests;
    /// stopAfterAnswer(): the operation, and its answers still to come.
    quint16 stopOp = 0;
    int stopCountdown = 0;

    // Returns an empty text on success, otherwise the error. A failure can leave the store or
    // server set, so the caller has to call stop() then.
    QString start(const QString& path, quint16 port, quint16& boundPort)
    {
        store = std::make_unique<Emulator::StateStore>(path);
        if (auto locked = store->lock(); !locked)
            return locked.error().message;
        auto loaded = store->load();
        if (!loaded)
            return loaded.error().message;
        state = std::move(loaded.value());
        if (auto saved = store->compact(state); !saved)
            return saved.error().message;
        server = std::make_unique<Emulator::TerminalServer>(state, store.get(), clock);
        // Faults, limits and the event target are set before listen(), so the first client already
        // meets them.
        server->handler().faults() = faults;
        server->setLimits(limits);
        if (eventPort != 0)
            server->setEventTarget(QHostAddress::LocalHost, eventPort);
        QObject::connect(server.get(), &Emulator::TerminalServer::answered, this,
                         [this](quint16 op, qint32 status) {
                             requests.append({op, status});
                             // The operation is compared before the decrement, so other operations
                             // do not count. With a countdown of 2, the first matching answer
                             // leaves 1 and the second reaches 0 and queues the stop; at 0 the
                             // first test keeps it disarmed.
                             if (stopCountdown > 0 && op == stopOp && --stopCountdown == 0) {
                                 // Not from inside the server's own signal.
                                 QMetaObject::invokeMethod(
                                     this, [this] { stop(); }, Qt::QueuedConnection);
                             }
                         });
        if (auto listening = server->listen(QHostAddress::LocalHost, port); !listening)
            return listening.error().message;
        boundPort = server->serverPort();
        return {};
    }

    /// Applies `change` and stores the result: through the running server's
    /// store, or straight in the state file while no server runs.
    QString edit(const QString& path, const std::function<void(Emulator::TerminalState&)>& change)
    {
        // A store exists only between a successful start and the next stop, so it tells whether
        // the change belongs in the live state or in the file.
        if (store) {
            change(state);
            const auto saved = store->compact(state);
            return saved ? QString() : saved.error().message;
        }
        Emulator::StateStore offline(path);
        if (auto locked = offline.lock(); !locked)
            return locked.error().message;
        auto loaded = offline.load();
        if (!loaded)
            return loaded.error().message;
        change(loaded.value());
        if (auto saved = offline.compact(loaded.value()); !saved)
            return saved.error().message;
        // Replaced only after the file was written, so a failed offline edit leaves the state in
        // memory as it was.
        state = std::move(loaded.value());
        return {};
    }

    void stop()
    {
        // Disarms a pending stopAfterAnswer(), which would otherwise carry over to the next
        // server.
        stopCountdown = 0;
        // The handler works on its own faults while serving; they are copied back so that the next
        // start continues with them as they stand now.
        if (server)
            faults = server->handler().faults();
        // The server holds a raw pointer to the store and must go first.
        server.reset();
        store.reset();
    }
};

Emulator::GLogRecord glogRecord(int enrollNo, const QDate& day, int minute, qint32 verifyMode, int second)
{
    Emulator::GLogRecord r;
    r.enrollNo = enrollNo;
    r.verifyMode = verifyMode;
    r.year = day.year();
    r.month = day.month();
    r.day = day.day();
    // Minute 450 gives 450 / 60 = 7 and 450 % 60 = 30, so 07:30. The range is not checked: 1440
    // would give hour 24.
    r.hour = minute / 60;
    r.minute = minute % 60;
    r.second = second;
    return r;
}

TestTerminal::TestTerminal() : m_thread(std::make_unique<QThread>()), m_host(new TestTerminalHost)
{
    m_thread->setObjectName(QStringLiteral("TestTerminal"));
    // The host has no parent because Qt does not move an object that has one. From here on, calls
    // queued to it run on the worker thread.
    m_host->moveToThread(m_thread.get());
    m_thread->start();
}

TestTerminal::~TestTerminal()
{
    // The server has to be destroyed on its own thread while that event loop still runs; after
    // quit() a blocking call would wait forever. Once wait() returns, nothing runs there and the
    // host can be deleted from this thread.
    stop();
    m_thread->quit();
    m_thread->wait();
    delete m_host;
}

void TestTerminal::run(const std::function<void()>& work) const
{
    // Blocking from the terminal's own thread would deadlock, so neither `work` nor an edit
    // callback may call back into a TestTerminal method that uses run().
    QMetaObject::invokeMethod(m_host, work, Qt::BlockingQueuedConnection);
}

QString TestTerminal::statePath() const
{
    return m_dir.filePath(QStringLiteral("terminal.rvt"));
}

bool TestTerminal::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    run([this] {
        if (m_host->server) {
            m_error.clear(); // already serving
            return;
        }
        quint16 bound = 0;
        // The port is 0 at the first start, which lets the system choose one. The bound port is
        // then kept and asked for again, so clients can reconnect to the same address after a
        // restart.
        m_error = m_host->start(statePath(), m_port, bound);
        if (m_error.isEmpty())
            m_port = bound;
        else
            m_host->stop();
    });
    if (!m_error.isEmpty())
        qWarning("TestTerminal: %s", qPrintable(m_error));
    return m_error.isEmpty();
}

void TestTerminal::stop()
{
    run([this] { m_host->stop(); });
}

bool TestTerminal::restart()
{
    stop();
    return start();
}

bool TestTerminal::isRunning() const
{
    bool running = false;
    // Asked on the terminal's thread because a countdown from stopAfterAnswer() can destroy the
    // server there at any moment.
    run([&] { running = m_host->server != nullptr; });
    return running;
}

Emulator::TerminalState TestTerminal::state() const
{
    Emulator::TerminalState copy;
    run([&] { copy = m_host->state; });
    return copy;
}

// qFail() records the failure but does not leave the test function, so the test goes on unless it
// checks the result, which is false in every case.
bool TestTerminal::failTest(const QString& message, const std::source_location& where)
{
    const QString text = QStringLiteral("TestTerminal: ") + message;
    // Outside a test function (a benchmark) there is no test to fail; the
    // caller sees the result.
    if (QTest::currentTestFunction())
        QTest::qFail(qPrintable(text), where.file_name(), int(where.line()));
    else
        qWarning("%s", qPrintable(text));
    return false;
}

bool TestTerminal::edit(const std::function<void(Emulator::TerminalState&)>& change,
                        std::source_location where)
{
    if (!m_dir.isValid())
        return failTest(QStringLiteral("no temporary folder for the state"), where);
    QString error;
    run([&] { error = m_host->edit(statePath(), change); });
    return error.isEmpty() || failTest(QStringLiteral("the edit was not stored: ") + error, where);
}

bool TestTerminal::seed(const Emulator::SeedOptions& options, std::source_location where)
{
    // The edit callback returns nothing, so a seeding error is carried out through this variable.
    // It is checked apart from `stored`, which only tells whether the state was written.
    QString seedError;
    const bool stored = edit(
        [&](Emulator::TerminalState& s) {
            if (auto seeded = Emulator::seedTerminal(s, options); !seeded)
                seedError = seeded.error().message;
        },
        where);
    if (!seedError.isEmpty())
        return failTest(QStringLiteral("the seed was not made: ") + seedError, where);
    return stored;
}

qint32 TestTerminal::machineNumber() const
{
    qint32 machine = 0;
    run([&] { machine = m_host->state.machineNumber(); });
    return machine;
}

void TestTerminal::setFaults(const Emulator::Faults& faults)
{
    // Sets both copies: the host's for the next start and, while serving, the handler's for
    // requests from now on.
    run([&] {
        m_host->faults = faults;
        if (m_host->server)
            m_host->server->handler().faults() = faults;
    });
}

Emulator::Faults TestTerminal::faults() const
{
    Emulator::Faults faults;
    run([&] { faults = m_host->server ? m_host->server->handler().faults() : m_host->faults; });
    return faults;
}

void TestTerminal::refuseEnableDevice(bool refuse)
{
    // Starts from the current faults so that the others stay set; the setters below work the same
    // way.
    Emulator::Faults f = faults();
    f.refuseEnableDevice(refuse);
    setFaults(f);
}

bool TestTerminal::failOperation(const QString& operation, qint32 status)
{
    Emulator::Faults f = faults();
    // An unknown operation returns before setFaults(), so the faults in force stay unchanged.
    if (!f.failOperation(operation, status))
        return false;
    setFaults(f);
    return true;
}

void TestTerminal::dropAfterLogRecords(qint64 records)
{
    Emulator::Faults f = faults();
    f.dropAfterLogRecords = records;
    setFaults(f);
}

void TestTerminal::setAnswerDelay(int milliseconds)
{
    Emulator::Faults f = faults();
    f.answerDelayMs = milliseconds;
    setFaults(f);
}

void TestTerminal::clearFaults()
{
    setFaults(Emulator::Faults{});
}

Result<Emulator::GLogRecord> TestTerminal::punch(qint32 enrollNo, std::optional<qint32> verifyMode)
{
    // Stays as the result when no server runs to replace it.
    Result<Emulator::GLogRecord> result = Error{0, QStringLiteral("the terminal is not running")};
    run([&] {
        if (m_host->server)
            result = m_host->server->punch(enrollNo, verifyMode);
    });
    return result;
}

void TestTerminal::setEventTarget(quint16 port)
{
    run([&] {
        m_host->eventPort = port;
        if (m_host->server)
            m_host->server->setEventTarget(port ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(),
                                           port);
    });
}

void TestTerminal::sendEvent(const QString& xml)
{
    run([&] {
        if (m_host->server)
            m_host->server->sendEvent(xml);
    });
}

void TestTerminal::setHostTime(const QDateTime& now)
{
    // Called directly, without waiting for the terminal's thread; the clock's mutex makes that
    // possible.
    m_host->clock.fix(now);
}

QDateTime TestTerminal::terminalTime() const
{
    QDateTime now;
    // With the host clock at 08:00:00 and an offset of -90 seconds this gives 07:58:30. It also
    // works while stopped, since clock and state outlive the server.
    run([&] { now = m_host->clock.now().addSecs(m_host->state.settings.clockOffsetSecs); });
    return now;
}

void TestTerminal::stopAfterAnswer(quint16 op, int answers)
{
    // A new call replaces the earlier one, and 0 answers disarms it. Call it after stop() or
    // restart(), since stopping resets the countdown.
    run([&] {
        m_host->stopOp = op;
        m_host->stopCountdown = answers;
    });
}

bool TestTerminal::deviceEnabled() const
{
    bool enabled = true;
    // Without a server this reports true, as poweredOn() does, so use isRunning() to tell a
    // stopped terminal from an enabled one.
    run([&] { enabled = !m_host->server || m_host->server->handler().deviceEnabled(); });
    return enabled;
}

bool TestTerminal::poweredOn() const
{
    bool on = true;
    run([&] { on = !m_host->server || m_host->server->handler().poweredOn(); });
    return on;
}

void TestTerminal::setSessionLimits(const Emulator::SessionLimits& limits)
{
    run([&] {
        m_host->limits = limits;
        if (m_host->server)
            m_host->server->setLimits(limits);
    });
}

qint64 TestTerminal::bufferedAnswerBytes() const
{
    qint64 bytes = 0;
    run([&] {
        if (m_host->server)
            bytes = m_host->server->bufferedAnswerBytes();
    });
    return bytes;
}

int TestTerminal::connectionCount() const
{
    int count = 0;
    run([&] { count = m_host->server ? m_host->server->connectionCount() : 0; });
    return count;
}

void TestTerminal::dropConnections()
{
    run([&] {
        if (m_host->server)
            m_host->server->dropConnections();
    });
}

QList<QPair<quint16, qint32>> TestTerminal::requests() const
{
    QList<QPair<quint16, qint32>> copy;
    // The list lives in the host and goes on growing across restarts until clearRequests().
    run([&] { copy = m_host->requests; });
    return copy;
}

void TestTerminal::clearRequests()
{
    run([&] { m_host->requests.clear(); });
}
