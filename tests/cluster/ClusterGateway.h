#pragma once

#include "AttendanceTransfer.h"
#include "Fungsi.h"
#include "PullRules.h"
#include "TestDatabase.h"
#include "TestTerminal.h"

#include <QObject>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

class Clock;

/// The values of the database frame that reach `database` on `node`.
DbSettings settingsOf(const TestServerAddress& node, const QString& database);

/// The first column of a query's rows on one node, read once the node has
/// applied everything the cluster committed before.
QStringList readColumn(const TestServerAddress& node, const QString& database, const QString& sql);

/// One gateway of several: its own simulated terminal and, on a thread of its
/// own (a database connection and a socket belong to the thread that made
/// them), its terminal control, its connection to one node and its
/// transfer, whose punches are kept under the gateway's name.
class ClusterGateway
{
public:
    /// Employees whose days a gateway derives in one transaction.
    static constexpr std::size_t kDerivationBatch = 8;

    ClusterGateway(QString name, const Clock& clock);
    ~ClusterGateway();
    ClusterGateway(const ClusterGateway&) = delete;
    ClusterGateway& operator=(const ClusterGateway&) = delete;

    /// Starts the terminal, opens the link to it and the connection to
    /// `node`; false with errorString() when one does not.
    bool start(const DbSettings& node);
    void setLog(const QList<Emulator::GLogRecord>& log);

    /// Starts a whole-log pull on the gateway's thread, the database
    /// connection opened again first when it was lost; `atYield` runs on that
    /// thread at each of the pull's yields, with their count.
    void startPull(std::function<void(int yield)> atYield = {});
    /// Waits for the pull, at most five minutes; false when it did not end.
    bool wait();

    /// The last pull's outcome, counts and texts, for a failure message.
    QString describe() const;
    QString errorString() const { return m_error; }

    TestTerminal terminal;
    // What the last pull left (read after wait()).
    AttendanceTransfer::Outcome outcome = AttendanceTransfer::Outcome::None;
    PullRules::PullTally tally;
    QString errorText;
    QString lastMessage;
    QStringList boxes;
    qint64 elapsedMs = 0;

private:
    struct Parts;
    bool openDatabase();
    void launch(std::function<void()> work);
    void run(std::function<void()> work);

    QString m_name;
    const Clock& m_clock;
    DbSettings m_settings;
    QThread m_thread;
    QObject m_context;
    QSemaphore m_done;
    std::unique_ptr<Parts> m_parts;
    QString m_error;
};
