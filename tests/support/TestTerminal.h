#pragma once

#include "Faults.h"
#include "Result.h"
#include "StateEdits.h"
#include "TerminalServer.h"
#include "TerminalState.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <optional>

#include <functional>
#include <memory>
#include <source_location>

class QThread;
class TestTerminalHost;

/// A general-log record of a punch at `minute` since midnight of `day`.
Emulator::GLogRecord glogRecord(int enrollNo, const QDate& day, int minute, qint32 verifyMode = 1,
                                int second = 0);

/// A simulated terminal for tests: served on an ephemeral 127.0.0.1 port from
/// a thread of its own (the terminal control waits for answers on the test's
/// thread and does not run the server's events), with its state file in a
/// temporary folder.
///
///     TestTerminal terminal;
///     QVERIFY(terminal.start());
///     terminal.edit([](Emulator::TerminalState& s) { ... });
///     qint32 machine = 1;
///     QString address = terminal.address();
///     termCtl.OpenTcpConnection(machine, address, terminal.port(), 0);
///
/// Every accessor runs on the terminal's thread and waits for it, so the test
/// never races the server.
class TestTerminal
{
public:
    TestTerminal();
    ~TestTerminal();
    TestTerminal(const TestTerminal&) = delete;
    TestTerminal& operator=(const TestTerminal&) = delete;

    /// Loads the state (a new terminal the first time) and starts serving.
    bool start();
    /// Stops serving and saves the state, as a clean shutdown does.
    void stop();
    /// stop() and start() again on the same port, from what is on disk.
    bool restart();
    bool isRunning() const;

    QString address() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString statePath() const;
    /// The last start's error text.
    QString errorString() const { return m_error; }

    /// A copy of the terminal's whole state.
    Emulator::TerminalState state() const;
    /// Changes the state on the terminal's thread and stores it; while the
    /// terminal is stopped (or not yet started) the change goes to the state
    /// file, so that the next start serves it. When the change cannot be
    /// stored the running test fails at the caller's line (outside a test a
    /// warning is printed) and the result is false.
    bool edit(const std::function<void(Emulator::TerminalState&)>& change,
              std::source_location where = std::source_location::current());
    /// Fills the terminal as "ravelin-term seed" does; fails the running test
    /// (and leaves the state as it was) when the seed cannot be made.
    bool seed(const Emulator::SeedOptions& options,
              std::source_location where = std::source_location::current());
    qint32 machineNumber() const;

    /// Faults: see Emulator::Faults.
    void setFaults(const Emulator::Faults& faults);
    Emulator::Faults faults() const;
    void refuseEnableDevice(bool refuse = true);
    /// False when `operation` names no operation.
    bool failOperation(const QString& operation, qint32 status);
    void dropAfterLogRecords(qint64 records);
    void setAnswerDelay(int milliseconds);
    void clearFaults();

    /// A verification at the terminal now; sent as an event when a target is set.
    Result<Emulator::GLogRecord> punch(qint32 enrollNo, std::optional<qint32> verifyMode = std::nullopt);
    /// Live events go to 127.0.0.1:`port` (0: none).
    void setEventTarget(quint16 port);
    /// Sends one event text of any kind to the event target, as the terminal
    /// sends its live events.
    void sendEvent(const QString& xml);

    /// Fixes the host clock the terminal counts from (an invalid time: the real clock).
    void setHostTime(const QDateTime& now);
    /// The terminal's own clock now.
    QDateTime terminalTime() const;
    /// Stops serving (as stop() does) right after the terminal has answered
    /// its `answers`-th request of operation `op` from now on: a terminal
    /// that goes away at a known point of an exchange.
    void stopAfterAnswer(quint16 op, int answers = 1);
    bool deviceEnabled() const;
    bool poweredOn() const;
    int connectionCount() const;
    /// The server's limits for each link; kept across restarts.
    void setSessionLimits(const Emulator::SessionLimits& limits);
    /// Answer bytes the clients have not taken yet.
    qint64 bufferedAnswerBytes() const;
    /// Closes every link, as a terminal that loses its network does.
    void dropConnections();

    /// Operation numbers answered since the last clearRequests(), in order,
    /// with their status.
    QList<QPair<quint16, qint32>> requests() const;
    void clearRequests();

private:
    void run(const std::function<void()>& work) const;
    bool failTest(const QString& message, const std::source_location& where);

    QTemporaryDir m_dir;
    std::unique_ptr<QThread> m_thread;
    TestTerminalHost* m_host = nullptr;
    quint16 m_port = 0;
    QString m_error;
};
