// Two gateways, each with its own terminal and its own connection to one node
// of a Galera cluster, pulling at the same time: the certification conflicts
// between them are run again, both nodes end with the same tables, and those
// are the tables one pull of both logs in time order leaves. A node stopped
// in the middle of a pull ends that gateway's pull on its failure path; the
// other goes on, and the next pull after the node is back completes the days.
#include "AttendanceTransfer.h"
#include "Clock.h"
#include "ClusterGateway.h"
#include "Fungsi.h"
#include "GeneratedLog.h"
#include "PullRules.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestCluster.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TransferHostRecorder.h"
#include "UiRecorder.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <array>
#include <memory>

using namespace GeneratedLog;

namespace {

constexpr int kEmployees = 40;
constexpr int kDays = 10;
/// The compared columns of every day row on one node, sorted by employee and
/// day.
QStringList snapshotOn(const TestServerAddress& node, const QString& database)
{
    QStringList parts;
    for (const QString& column : comparedColumns())
        parts.append(QStringLiteral("concat('") + column + QStringLiteral("=', IFNULL(CAST(") + column +
                     QStringLiteral(" AS CHAR), 'NULL'))"));
    return readColumn(node, database,
                      QStringLiteral("select concat_ws(' ', ") + parts.join(QLatin1Char(',')) +
                          QStringLiteral(") from tbRwKehadiran order by id_contact, tgl"));
}

} // namespace

class TestSeveralGateways : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pullingTogether();
    void nodeStoppedInAPull();

private:
    /// A fresh attendance database on the cluster with the generated
    /// employees and their rosters.
    std::unique_ptr<TestDatabase> seededDatabase();
    /// The tables one gateway with both terminals leaves after one pull.
    QStringList onePullOfBoth();
    bool startGateways(const TestDatabase& db);

    TestCluster m_cluster;
    ManualClock m_clock{QDateTime(kFirstDay.addDays(kDays), QTime(9, 0))};
    QList<Punch> m_log;
    /// The two terminals' logs: the generated punches dealt at random, one in
    /// eight of them on both (the second terminal's two seconds later, as a
    /// person punching at one terminal and then at the other).
    std::array<QList<Emulator::GLogRecord>, 2> m_logs;
    std::unique_ptr<TestDatabase> m_db;
    std::array<std::unique_ptr<ClusterGateway>, 2> m_gateways;
};

void TestSeveralGateways::initTestCase()
{
    const Result<void> started = m_cluster.start();
    QVERIFY2(started, qPrintable(started.error().message));
    m_log = generate(kEmployees, kDays, 20250406);
    QRandomGenerator deal(17);
    for (const Punch& p : std::as_const(m_log)) {
        const quint32 where = deal.bounded(8);
        if (where == 0 || where % 2 == 1)
            m_logs[0].append(record(p));
        if (where == 0 || where % 2 == 0)
            m_logs[1].append(record(p, where == 0 ? 9 : 7));
    }
}

void TestSeveralGateways::init()
{
    m_db = seededDatabase();
    QVERIFY(m_db);
    QVERIFY(startGateways(*m_db));
}

void TestSeveralGateways::cleanup()
{
    for (auto& gateway : m_gateways)
        gateway.reset();
    m_db.reset();
}

std::unique_ptr<TestDatabase> TestSeveralGateways::seededDatabase()
{
    auto db = std::make_unique<TestDatabase>(m_cluster.node(1));
    if (!db->isReady()) {
        QTest::qFail(qPrintable(db->errorString()), __FILE__, __LINE__);
        return nullptr;
    }
    seedEmployees(*db, kEmployees);
    for (int d = 0; d < kDays; ++d)
        seedRoster(*db, kEmployees, kFirstDay.addDays(d));
    return db;
}

bool TestSeveralGateways::startGateways(const TestDatabase& db)
{
    for (int g = 0; g < 2; ++g) {
        m_gateways[g] = std::make_unique<ClusterGateway>(QStringLiteral("T%1").arg(g + 1), m_clock);
        if (!m_gateways[g]->start(settingsOf(m_cluster.node(g + 1), db.name()))) {
            qWarning().noquote() << "gateway" << g + 1 << m_gateways[g]->errorString();
            return false;
        }
        m_gateways[g]->setLog(m_logs[g]);
    }
    return true;
}

QStringList TestSeveralGateways::onePullOfBoth()
{
    const std::unique_ptr<TestDatabase> db = seededDatabase();
    if (!db)
        return {};
    UiRecorder ui;
    Fungsi fungsi(ui);
    if (!fungsi.DbOpen(db->connectionString()))
        return {QStringLiteral("<no connection>")};
    std::array<TestTerminal, 2> terminals;
    std::array<TermCtl, 2> controls;
    TransferHostRecorder host;
    AttendanceTransfer transfer(m_clock, fungsi, controls[0], host);
    std::vector<AttendanceTransfer::Source> sources;
    for (int t = 0; t < 2; ++t) {
        if (!terminals[t].start() || !openLink(controls[t], terminals[t]))
            return {QStringLiteral("<no terminal>")};
        terminals[t].edit([&](Emulator::TerminalState& s) { s.glog = m_logs[t]; });
        const QString name = QStringLiteral("T%1").arg(t + 1);
        sources.push_back(
            AttendanceTransfer::Source{name, &controls[t], 1, QStringLiteral("Gerbang ") + name, true});
    }
    transfer.setSources(std::move(sources));
    transfer.PullAttendanceLog(PullMode::All);
    if (transfer.lastOutcome() != AttendanceTransfer::Outcome::Completed || transfer.lastTally().failed > 0)
        return {QStringLiteral("<the pull of both failed: %1>").arg(transfer.gstrErrorText())};
    return snapshotOn(m_cluster.node(1), db->name());
}

void TestSeveralGateways::pullingTogether()
{
    const QStringList expected = onePullOfBoth();
    QVERIFY(expected.size() > kEmployees * kDays / 2);

    qint32 retries = 0;
    for (int round = 1; round <= 2; ++round) {
        for (auto& gateway : m_gateways)
            gateway->startPull();
        for (auto& gateway : m_gateways) {
            QVERIFY2(gateway->wait(), "a pull did not end in time");
            QVERIFY2(gateway->outcome == AttendanceTransfer::Outcome::Completed && gateway->tally.failed == 0,
                     qPrintable(gateway->describe()));
            QCOMPARE(gateway->boxes, QStringList());
            retries += gateway->tally.retries;
        }
    }
    qInfo() << "conflicts run again:" << retries;

    const QStringList first = snapshotOn(m_cluster.node(1), m_db->name());
    const QStringList second = snapshotOn(m_cluster.node(2), m_db->name());
    QCOMPARE(second, first);
    const QStringList differing = differences(m_log, expected, first);
    for (const QString& row : differing)
        qWarning().noquote() << "differs from one pull of both:" << row;
    QVERIFY2(differing.isEmpty() && first.size() == expected.size(), "see the rows above");
}

void TestSeveralGateways::nodeStoppedInAPull()
{
    const QStringList expected = onePullOfBoth();
    QVERIFY(!expected.isEmpty());

    // Node 1 stops while its gateway derives its days, after its second
    // batch (its yields: one before reading, one every 25 records read, one
    // after every batch of employees).
    const int atYield = 1 + int(m_logs[0].size()) / PullRules::kProgressEvery + 2;
    Result<void> stopped = Error{-1, QStringLiteral("node 1 was not stopped")};
    m_gateways[0]->startPull([&](int yield) {
        if (yield == atYield)
            stopped = m_cluster.stopNode(1);
    });
    m_gateways[1]->startPull();
    QVERIFY2(m_gateways[0]->wait() && m_gateways[1]->wait(), "a pull did not end in time");
    QVERIFY2(stopped, qPrintable(stopped.error().message));

    // The gateway on the stopped node ends on its failure path; the other
    // completes.
    QVERIFY2(m_gateways[0]->outcome == AttendanceTransfer::Outcome::Failed,
             qPrintable(m_gateways[0]->describe()));
    QVERIFY(!m_gateways[0]->lastMessage.startsWith(QLatin1String("Proses Transfer SELESAI")));
    QVERIFY2(m_gateways[1]->outcome == AttendanceTransfer::Outcome::Completed &&
                 m_gateways[1]->tally.failed == 0,
             qPrintable(m_gateways[1]->describe()));

    // Back in the cluster, node 1's gateway pulls again and completes the days.
    const Result<void> back = m_cluster.startNode(1);
    QVERIFY2(back, qPrintable(back.error().message));
    m_gateways[0]->startPull();
    QVERIFY2(m_gateways[0]->wait(), "the pull did not end in time");
    QVERIFY2(m_gateways[0]->outcome == AttendanceTransfer::Outcome::Completed &&
                 m_gateways[0]->tally.failed == 0,
             qPrintable(m_gateways[0]->describe()));

    const QStringList first = snapshotOn(m_cluster.node(1), m_db->name());
    QCOMPARE(snapshotOn(m_cluster.node(2), m_db->name()), first);
    const QStringList differing = differences(m_log, expected, first);
    for (const QString& row : differing)
        qWarning().noquote() << "differs from one pull of both:" << row;
    QVERIFY2(differing.isEmpty() && first.size() == expected.size(), "see the rows above");
}

QTEST_GUILESS_MAIN(TestSeveralGateways)
#include "tst_severalgateways.moc"
