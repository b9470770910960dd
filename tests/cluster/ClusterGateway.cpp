/*
 * Runs one gateway's database connection, terminal control and transfer on a worker thread while
 * the test drives it from its own. Work is posted to an object living on that thread, and a
 * semaphore is released when it ends. Starting and tearing down block until then; a pull is only
 * posted, and the test collects it with a later wait. The pull copies its results into the
 * gateway's public fields before the release, so they are read after the wait.
 */
#include "ClusterGateway.h"

#include "Clock.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TransferHostRecorder.h"
#include "UiRecorder.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// A pull, even one that meets many conflicts, ends well within this.
constexpr int kPullLimitMs = 300000;

} // namespace

DbSettings settingsOf(const TestServerAddress& node, const QString& database)
{
    return DbSettings{node.host, database, node.user, node.password, QString::number(node.port)};
}

QStringList readColumn(const TestServerAddress& node, const QString& database, const QString& sql)
{
    // A random connection name keeps this reader apart from other connections in Qt's global
    // registry.
    const QString name = QStringLiteral("reader-%1").arg(QRandomGenerator::global()->generate());
    QStringList out;
    {
        // The inner block destroys the connection handle and the query before removeDatabase,
        // which needs them gone.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        c.setHostName(node.host);
        c.setPort(node.port);
        c.setDatabaseName(database);
        c.setUserName(node.user);
        c.setPassword(node.password);
        if (c.open()) {
            QSqlQuery q(c);
            // Without this, a read right after a commit on the other node could return older rows.
            q.exec(QStringLiteral("set session wsrep_sync_wait = 1"));
            // A failure becomes a row of text, so a comparison of snapshots shows the error
            // instead of an empty list.
            if (!q.exec(sql))
                out.append(QStringLiteral("<query failed: %1>").arg(q.lastError().text()));
            while (q.next())
                out.append(q.value(0).toString());
            c.close();
        } else {
            out.append(QStringLiteral("<no connection: %1>").arg(c.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// Members are built in declaration order and destroyed in reverse: the transfer comes last because
// it is given the clock, the database layer, the control and the host.
struct ClusterGateway::Parts
{
    explicit Parts(const Clock& clock) : transfer(clock, fungsi, control, host) {}
    UiRecorder ui;
    Fungsi fungsi{ui};
    TermCtl control;
    TransferHostRecorder host;
    AttendanceTransfer transfer;
};

ClusterGateway::ClusterGateway(QString name, const Clock& clock) : m_name(std::move(name)), m_clock(clock)
{
    // Calls queued to m_context run on the thread it lives on, so this move is what brings the
    // work over to m_thread.
    m_context.moveToThread(&m_thread);
    m_thread.start();
}

ClusterGateway::~ClusterGateway()
{
    // The parts are destroyed on the thread that made them, while its event loop still runs; after
    // quit the queued call would not be served.
    run([this] { m_parts.reset(); });
    m_thread.quit();
    m_thread.wait(30000);
}

bool ClusterGateway::start(const DbSettings& node)
{
    // Kept because a later pull may have to open the connection again.
    m_settings = node;
    if (!terminal.start()) {
        m_error = terminal.errorString();
        return false;
    }
    bool ok = false;
    run([&] {
        m_parts = std::make_unique<Parts>(m_clock);
        if (!openLink(m_parts->control, terminal)) {
            m_error = QStringLiteral("the terminal control does not connect");
            return;
        }
        m_parts->transfer.setSources({AttendanceTransfer::Source{m_name, &m_parts->control, 1,
                                                                 QStringLiteral("Gerbang ") + m_name, true}});
        // Several batches a pull, so that the two gateways' writes meet.
        m_parts->transfer.setDerivationBatch(kDerivationBatch);
        ok = openDatabase();
    });
    return ok;
}

void ClusterGateway::setLog(const QList<Emulator::GLogRecord>& log)
{
    terminal.edit([&log](Emulator::TerminalState& s) { s.glog = log; });
}

void ClusterGateway::startPull(std::function<void(int yield)> atYield)
{
    launch([this, atYield] {
        // A pull that lost its node leaves the connection closed. If reopening fails too, the pull
        // still runs, and its outcome tells the test.
        if (!m_parts->fungsi.isOpen())
            openDatabase();
        m_parts->host.messages.clear();
        m_parts->host.yields = 0;
        // Replaced for each pull, so a callback from an earlier one is not called again.
        m_parts->host.onProcessEvents = [this, atYield] {
            if (atYield)
                atYield(m_parts->host.yields);
        };
        QElapsedTimer timer;
        timer.start();
        m_parts->transfer.PullAttendanceLog(PullMode::All);
        elapsedMs = timer.elapsed();
        outcome = m_parts->transfer.lastOutcome();
        tally = m_parts->transfer.lastTally();
        errorText = m_parts->transfer.gstrErrorText();
        lastMessage = m_parts->host.lastMessage();
        boxes = m_parts->ui.boxes;
    });
}

// Takes the one permit the pull releases, so each startPull is paired with one wait.
bool ClusterGateway::wait()
{
    return m_done.tryAcquire(1, kPullLimitMs);
}

QString ClusterGateway::describe() const
{
    return QStringLiteral("gateway %1: outcome %2, failed %3, retries %4, last message \"%5\": %6")
        .arg(m_name)
        .arg(int(outcome))
        .arg(tally.failed)
        .arg(tally.retries)
        .arg(lastMessage, errorText);
}

bool ClusterGateway::openDatabase()
{
    if (m_parts->fungsi.DbOpen(Fungsi::BuildConnectionString(m_settings)))
        return true;
    m_error = m_parts->fungsi.lastError().message;
    return false;
}

// The permit is released only after the work has returned, which makes everything it wrote visible
// to the thread that acquires it.
void ClusterGateway::launch(std::function<void()> work)
{
    QMetaObject::invokeMethod(
        &m_context,
        [this, work = std::move(work)] {
            work();
            m_done.release();
        },
        Qt::QueuedConnection);
}

// Shares the semaphore with the pulls: called while a finished pull has not been waited for, it
// would take that pull's permit and return before its own work ran. The callers' lambdas capture
// locals by reference, so a timeout ends the process rather than returning.
void ClusterGateway::run(std::function<void()> work)
{
    launch(std::move(work));
    if (!m_done.tryAcquire(1, kPullLimitMs))
        qFatal("a gateway's thread did not answer");
}
