#pragma once

#include "Faults.h"
#include "Protocol.h"
#include "Result.h"
#include "StateChanges.h"
#include "TerminalState.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

class Clock;

namespace Emulator {

/// What one connection to the terminal carries between requests.
struct Session
{
    /// The records of the last log read or user listing, packed for the wire.
    struct Snapshot
    {
        enum Kind
        {
            None,
            GeneralLog,
            ManagementLog,
            UserList
        };
        qint32 id = 0;
        Kind kind = None;
        bool newRecords = false; ///< a "new records" read, which CommitReadMark marks
        qsizetype markStart = 0; ///< the log's read mark when it was taken
        /// Leading records of the snapshot that follow the mark without a gap
        /// (a search range may leave records out); the mark moves over no more.
        qsizetype unbroken = 0;
        quint64 logEpoch = 0; ///< which emptying of the log it belongs to
        qint32 count = 0;
        int wordsPerRecord = 0;
        QList<GLogRecord> glog; ///< a general log snapshot, packed as it is fetched
        QByteArray records;     ///< other snapshots, packed when taken
        qint64 delivered = 0;   ///< records sent so far, for the drop fault
    };

    bool authenticated = false;
    qint32 nextSnapshotId = 1;
    Snapshot snapshot;
};

/// The terminal's answer to one request, and what it changed.
struct Outcome
{
    TermProtocol::Response response;
    StateChanges changes;
    bool closeAfterAnswer = false;
    bool dropWithoutAnswer = false; ///< fault injection: close the link instead of answering
};

/// The terminal's behaviour: takes a request of the wire protocol (already
/// decoded) and the session it came on, changes the state and gives the
/// answer. Holds no socket, so tests drive it directly. One session at a time
/// holds the terminal; the handler tracks which.
class TerminalHandler
{
public:
    TerminalHandler(TerminalState& state, const Clock& clock);

    Outcome handle(Session& session, const TermProtocol::Request& request);
    /// The link of `session` ended: it no longer holds the terminal, which
    /// enables itself if that session had disabled it.
    void sessionClosed(const Session& session);

    /// A verification at the terminal now, by its clock.
    Result<GLogRecord> punch(qint32 enrollNo, std::optional<qint32> verifyMode, StateChanges& changes);

    /// The terminal's clock: the host's time with the terminal's offset.
    QDateTime terminalNow() const;
    bool deviceEnabled() const { return !m_disabled; }
    bool poweredOn() const { return m_poweredOn; }
    /// Address that GetDeviceIpAddress reports.
    void setAddress(const QString& address) { m_address = address; }

    Faults& faults() { return m_faults; }
    const TerminalState& state() const { return m_state; }
    TerminalState& state() { return m_state; }

private:
    using Values = TermProtocol::Values;
    Outcome hello(Session& session, const TermProtocol::Request& request);
    Outcome logOperation(Session& session, quint16 op, const Values& args);
    Outcome userOperation(quint16 op, const Values& args);
    Outcome deviceOperation(quint16 op, const Values& args);
    Outcome settingsOperation(quint16 op, const Values& args);
    Outcome xmlRequest(const Values& args);
    Outcome takeSnapshot(Session& session, quint16 op);
    Outcome fetchChunk(Session& session, const Values& args);
    Outcome commitReadMark(Session& session, const Values& args);
    qint32 doorState() const;
    /// Empties a log with its photos and read mark; reads taken before belong
    /// to the old log from then on.
    void clearGLog(StateChanges& changes);
    void clearSLog(StateChanges& changes);

    TerminalState& m_state;
    const Clock& m_clock;
    Faults m_faults;
    const Session* m_holder = nullptr; ///< the session that holds the terminal
    bool m_disabled = false;
    bool m_poweredOn = true;
    quint64 m_glogEpoch = 0;
    quint64 m_slogEpoch = 0;
    QString m_address = QStringLiteral("127.0.0.1");
};

} // namespace Emulator
