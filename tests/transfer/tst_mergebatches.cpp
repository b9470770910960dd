// The pull's derivations written in batches of employees, each in its own
// transaction: the same tables whatever the batches, a batch lost or stopped
// half way, and batches (and the roster statement) that the server rolls
// back on a conflict run again.
#include "AttendanceTransfer.h"
#include "Clock.h"
#include "Fungsi.h"
#include "GeneratedLog.h"
#include "PullRules.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TransferHostRecorder.h"
#include "UiRecorder.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

using namespace GeneratedLog;

namespace {

constexpr int kTerminals = 2;
const QDate kToday(2025, 3, 5); // a Wednesday
// Sixty employees punching in a minute apart, derived in batches of 25
// (101-125, 126-150, 151-160) unless a test says otherwise.
constexpr int kFirstEmployee = 101;
constexpr int kBatch = 25;
constexpr int kEmployees = 60;

/// One database, two simulated terminals and one transfer.
class BatchWorld
{
public:
    BatchWorld()
    {
        if (!db.isReady())
            return;
        for (int t = 0; t < kTerminals; ++t) {
            if (!terminals[t].start())
                return;
            if (!openLink(controls[t], terminals[t]))
                return;
        }
        host.place = QStringLiteral("Kantor");
        linked = true;
    }

    /// Empty tables (the gateway's own too), a new transfer, the connection
    /// opened again with lock waits of one second.
    bool reset()
    {
        for (const char* table : {"tbRwKehadiran", "tbPegawai", "errLog"}) {
            if (!db.exec(QStringLiteral("delete from ") + QLatin1String(table)))
                return false;
        }
        if (!db.emptyGatewayTables())
            return false;
        host.messages.clear();
        host.onProcessEvents = nullptr;
        ui.boxes.clear();
        transfer = std::make_unique<AttendanceTransfer>(clock, fungsi, controls[0], host);
        transfer->setDerivationBatch(kBatch);
        if (!fungsi.DbOpen(db.connectionString()))
            return false;
        return fungsi.DbExecute(QStringLiteral("set session innodb_lock_wait_timeout = 1"), false);
    }

    void setLog(int terminal, const QList<Emulator::GLogRecord>& log)
    {
        terminals[terminal].edit([&log](Emulator::TerminalState& s) { s.glog = log; });
    }

    void pull(const std::vector<int>& which)
    {
        std::vector<AttendanceTransfer::Source> sources;
        for (const int t : which) {
            sources.push_back(AttendanceTransfer::Source{QStringLiteral("T%1").arg(t + 1), &controls[t], 1,
                                                         QStringLiteral("Gerbang %1").arg(t + 1), true});
        }
        transfer->setSources(std::move(sources));
        transfer->PullAttendanceLog(PullMode::All);
    }

    /// Sixty employees of office hours with their absent rows of today, and
    /// their check-ins, a minute apart, on the first terminal.
    void morning()
    {
        QStringList roster;
        QList<Emulator::GLogRecord> log;
        for (int i = 0; i < kEmployees; ++i) {
            const int enrollNo = kFirstEmployee + i;
            QVERIFY(
                db.insertEmployee(TestEmployee::make(QStringLiteral("P-%1").arg(enrollNo), enrollNo)).ok());
            roster.append(QStringLiteral("('%1','%2',1,'Kantor','TK',0,'P-%1',1,'07:30','16:00')")
                              .arg(enrollNo)
                              .arg(kToday.toString(Qt::ISODate)));
            log.append(record(enrollNo, kToday, hm(6, 30) + i));
        }
        const Result<void> seeded = db.exec(
            QStringLiteral(
                "insert into tbRwKehadiran "
                "(id_contact,tgl,id_shift,lokasi,status,hadir,idtbPegawai,skpd,jadwal_masuk,jadwal_keluar) "
                "values ") +
            roster.join(QLatin1Char(',')));
        QVERIFY2(seeded.ok(), qPrintable(seeded.error().message));
        setLog(0, log);
    }

    /// Every column a pull may write, of every row, in employee and day order.
    QStringList snapshot() const
    {
        QStringList parts;
        for (const QString& c :
             comparedColumns() + QStringList{QStringLiteral("ceklog2"), QStringLiteral("ceklog3")})
            parts.append(QStringLiteral("concat('") + c + QStringLiteral("=', IFNULL(CAST(") + c +
                         QStringLiteral(" AS CHAR), 'NULL'))"));
        return column(QStringLiteral("select concat_ws(' ', ") + parts.join(QLatin1Char(',')) +
                      QStringLiteral(") from tbRwKehadiran order by id_contact, tgl"));
    }

    /// The kept punches: each with its state, and what it did in which day's row.
    QStringList ledger() const
    {
        return column(QStringLiteral(
            "select concat_ws(' ', p.terminal, p.enroll_no, p.punched_at, p.state, p.role, p.hold, "
            "ifnull(r.tgl, '-')) from ravelin_punch p left join tbRwKehadiran r on r.id = p.row_id order by "
            "p.terminal, p.enroll_no, p.punched_at"));
    }

    QStringList column(const QString& sql) const
    {
        const Result<RecordSet> rows = db.select(sql);
        if (!rows)
            return {QStringLiteral("<query failed: %1>").arg(rows.error().message)};
        QStringList out;
        for (int i = 0; i < rows->RecordCount(); ++i)
            out.append(rows->value(i, 0).toString());
        return out;
    }

    int count(const QString& where) const
    {
        return db.scalar(QStringLiteral("select count(*) from ") + where).toInt();
    }

    TestDatabase db;
    UiRecorder ui;
    Fungsi fungsi{ui};
    std::array<TestTerminal, kTerminals> terminals;
    std::array<TermCtl, kTerminals> controls;
    ManualClock clock{QDateTime(kToday, QTime(9, 0))};
    TransferHostRecorder host;
    std::unique_ptr<AttendanceTransfer> transfer;
    bool linked = false;
};

/// A second connection, on a thread of its own, that holds row locks in an
/// open transaction as another gateway would, until release(). Given a
/// statement of the gateway to watch for (a LIKE pattern), it also counts the
/// gateway's waits in it and lets go after `releaseAfter` of them; given a
/// deadlock statement, it runs that as soon as the gateway runs the watched
/// statement, asking for a row the gateway holds: the server then rolls back
/// the lighter of the two transactions, the gateway's (this one first writes
/// many rows of its own).
class LockHolder
{
public:
    LockHolder(const TestDatabase& db, qint64 gateway, QStringList locks)
        : m_settings(db.settings()), m_gateway(gateway), m_locks(std::move(locks))
    {}
    ~LockHolder() { release(); }

    void watch(const QString& pattern, int releaseAfter)
    {
        m_pattern = pattern;
        m_releaseAfter = releaseAfter;
    }
    void deadlock(const QString& pattern, const QString& statement)
    {
        m_pattern = pattern;
        m_deadlock = statement;
    }

    /// Starts the thread; true once the locks are held.
    bool start()
    {
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->start();
        QElapsedTimer waited;
        waited.start();
        while (!m_held && !m_done && waited.elapsed() < 20000)
            QThread::msleep(5);
        return m_held;
    }

    /// Rolls the transaction back and ends the thread.
    void release()
    {
        m_stop = true;
        if (m_thread)
            m_thread->wait(30000);
        m_thread.reset();
    }

    /// How many separate waits of the gateway in the watched statement it saw.
    int waitsSeen() const { return m_waitsSeen; }
    bool deadlocked() const { return m_deadlocked; }
    QString error() const { return m_error; }

private:
    void run()
    {
        const QString name = QStringLiteral("lock-holder-%1").arg(QRandomGenerator::global()->generate());
        {
            QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            c.setHostName(m_settings.host);
            c.setPort(m_settings.port.toInt());
            c.setDatabaseName(m_settings.database);
            c.setUserName(m_settings.user);
            c.setPassword(m_settings.password);
            if (c.open())
                hold(c);
            else
                m_error = c.lastError().text();
            c.close();
        }
        QSqlDatabase::removeDatabase(name);
        m_done = true;
    }

    bool exec(QSqlDatabase& c, const QString& sql)
    {
        QSqlQuery q(c);
        if (q.exec(sql))
            return true;
        m_error = sql + QStringLiteral(": ") + q.lastError().text();
        return false;
    }

    void hold(QSqlDatabase& c)
    {
        // A table made inside the transaction would commit it.
        if (!m_deadlock.isEmpty() &&
            !exec(c, QStringLiteral("create table if not exists weight (n INT NOT NULL) ENGINE=InnoDB")))
            return;
        if (!exec(c, QStringLiteral("start transaction")))
            return;
        if (!m_deadlock.isEmpty() &&
            !exec(c, QStringLiteral("insert into weight select seq from seq_1_to_3000")))
            return;
        for (const QString& lock : std::as_const(m_locks)) {
            if (!exec(c, lock))
                return;
        }
        m_held = true;
        // The watched statement's starts, in seconds: each wait runs for the
        // gateway's lock wait timeout, so two of them start a second apart.
        std::vector<double> starts;
        QElapsedTimer held;
        held.start();
        while (!m_stop && held.elapsed() < 60000 && !m_pattern.isEmpty()) {
            QSqlQuery q(c);
            q.prepare(QStringLiteral("select unix_timestamp(now(3)) - time_ms / 1000, time_ms from "
                                     "information_schema.processlist where id = ? and info like ?"));
            q.addBindValue(m_gateway);
            q.addBindValue(m_pattern);
            if (!q.exec()) {
                m_error = q.lastError().text();
                break;
            }
            if (q.next()) {
                if (!m_deadlock.isEmpty()) {
                    m_deadlocked = exec(c, m_deadlock);
                    break;
                }
                const double start = q.value(0).toDouble();
                const bool waiting = q.value(1).toDouble() >= 400;
                if (waiting && std::none_of(starts.begin(), starts.end(),
                                            [&](double s) { return std::abs(s - start) < 0.5; }))
                    starts.push_back(start);
                m_waitsSeen = int(starts.size());
                if (m_releaseAfter > 0 && m_waitsSeen >= m_releaseAfter)
                    break;
            }
            QThread::msleep(5);
        }
        while (!m_stop && held.elapsed() < 60000 && m_releaseAfter == 0 && m_deadlock.isEmpty())
            QThread::msleep(5);
        exec(c, QStringLiteral("rollback"));
    }

    DbSettings m_settings;
    qint64 m_gateway;
    QStringList m_locks;
    QString m_pattern;
    int m_releaseAfter = 0;
    QString m_deadlock;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_deadlocked{false};
    std::atomic<int> m_waitsSeen{0};
    QString m_error;
};

// A shared lock on the employee's row (read whole: a read the unique key
// covers would lock that key only): the merge's update waits for it, the
// punch ledger's reads of the rows do not.
QString rowOf(int enrollNo)
{
    return QStringLiteral("select * from tbRwKehadiran where id_contact = '%1' lock in share mode")
        .arg(enrollNo);
}

} // namespace

#define REQUIRE_WORLD(w)                                                                                     \
    do {                                                                                                     \
        RAVELIN_REQUIRE_DATABASE((w).db);                                                                    \
        QVERIFY2((w).linked, qPrintable((w).terminals[0].errorString() + (w).terminals[1].errorString()));   \
        QVERIFY((w).reset());                                                                                \
    } while (false)

class TestMergeBatches : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void batchesChangeNothing_data();
    void batchesChangeNothing();
    void connectionLostBeforeABatch();
    void stoppedBetweenBatches();
    void conflictRunAgain_data();
    void conflictRunAgain();
    void conflictRetriesSpent();
};

void TestMergeBatches::batchesChangeNothing_data()
{
    QTest::addColumn<std::vector<std::vector<int>>>("pulls");
    // The punches of the second terminal come in late: the employees' days
    // are derived again.
    QTest::newRow("one pull of both") << std::vector<std::vector<int>>{{0, 1}};
    QTest::newRow("second terminal late") << std::vector<std::vector<int>>{{0}, {1}};
    QTest::newRow("pulled twice") << std::vector<std::vector<int>>{{1}, {0, 1}, {0, 1}};
}

void TestMergeBatches::batchesChangeNothing()
{
    QFETCH(std::vector<std::vector<int>>, pulls);
    constexpr int kPeople = 30;
    constexpr int kDays = 10;
    BatchWorld w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.linked);
    const QList<Punch> log = generate(kPeople, kDays, 20250305);
    QRandomGenerator deal(9);
    std::array<QList<Emulator::GLogRecord>, kTerminals> dealt;
    for (const Punch& p : log)
        dealt[deal.bounded(kTerminals)].append(record(p));
    w.clock.set(QDateTime(kFirstDay.addDays(kDays), QTime(9, 0)));

    const std::array<std::size_t, 3> batches{1, 7, 64};
    std::array<QStringList, 3> tables;
    std::array<QStringList, 3> ledgers;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        QVERIFY(w.reset());
        w.transfer->setDerivationBatch(batches[b]);
        seedEmployees(w.db, kPeople);
        for (int d = 0; d < kDays; ++d)
            seedRoster(w.db, kPeople, kFirstDay.addDays(d));
        for (int t = 0; t < kTerminals; ++t)
            w.setLog(t, dealt[t]);
        for (const std::vector<int>& terminals : pulls) {
            w.pull(terminals);
            QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Completed);
            QCOMPARE(w.transfer->lastTally().failed, 0);
        }
        QCOMPARE(w.ui.boxes, QStringList());
        tables[b] = w.snapshot();
        ledgers[b] = w.ledger();
    }
    QVERIFY(tables[0].size() > kPeople * kDays / 2);
    for (std::size_t b = 1; b < batches.size(); ++b) {
        const QStringList differing = differences(log, tables[0], tables[b]);
        for (const QString& row : differing)
            qWarning().noquote() << "batches of" << batches[b] << "differ from batches of one:" << row;
        QVERIFY2(differing.isEmpty() && tables[0].size() == tables[b].size(), "see the rows above");
        QCOMPARE(ledgers[b], ledgers[0]);
    }
}

void TestMergeBatches::connectionLostBeforeABatch()
{
    BatchWorld w;
    REQUIRE_WORLD(w);
    w.morning();
    const Result<qint64> connection = w.fungsi.connectionId();
    QVERIFY(connection.ok());
    int batches = 0;
    w.transfer->setBeforeBatch([&] {
        if (++batches == 2)
            QVERIFY(w.db.killConnection(*connection).ok());
    });

    w.pull({0});

    // The first batch is in, its punches kept with its rows; the others went
    // with the connection, and the next pull takes their punches from the
    // terminal again.
    QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Failed);
    QVERIFY2(w.host.lastMessage().startsWith(QLatin1String("Koneksi DB Terputus saat insert")),
             qPrintable(w.host.lastMessage()));
    QVERIFY(!w.host.messages.contains(PullRules::summaryText(kEmployees)));
    QCOMPARE(w.count(QStringLiteral("tbRwKehadiran where masuk is not null")), kBatch);
    QCOMPARE(w.count(QStringLiteral("ravelin_punch")), kBatch);
    QCOMPARE(w.count(QStringLiteral("ravelin_punch where state = 'M'")), kBatch);

    // The next pull merges them all.
    w.transfer->setBeforeBatch({});
    QVERIFY(w.fungsi.DbOpen(w.db.connectionString()));
    w.pull({0});
    QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QCOMPARE(w.count(QStringLiteral("tbRwKehadiran where masuk is not null")), kEmployees);
    QCOMPARE(w.count(QStringLiteral("ravelin_punch where state = 'M'")), kEmployees);
}

void TestMergeBatches::stoppedBetweenBatches()
{
    BatchWorld w;
    REQUIRE_WORLD(w);
    w.morning();
    // A stop asked for while the pull lets events run after its first batch.
    w.host.onProcessEvents = [&] {
        if (w.count(QStringLiteral("tbRwKehadiran where masuk is not null")) > 0)
            w.transfer->requestStop();
    };

    w.pull({0});

    QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Stopped);
    QCOMPARE(w.count(QStringLiteral("tbRwKehadiran where masuk is not null")), kBatch);
    QCOMPARE(w.count(QStringLiteral("ravelin_punch where state = 'M'")), kBatch);
    QCOMPARE(w.count(QStringLiteral("ravelin_punch")), kBatch);

    w.host.onProcessEvents = nullptr;
    w.pull({0});
    QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QCOMPARE(w.count(QStringLiteral("tbRwKehadiran where masuk is not null")), kEmployees);
}

namespace {

enum class Conflict
{
    MergeWait,  ///< the batch's write waits for a row another transaction holds
    Deadlock,   ///< ... and that transaction then waits for a row of the batch's
    RosterWait, ///< the roster statement reads an employee another transaction holds
};

// The statement that writes a batch's rows.
const QString kRowsWrite = QStringLiteral("update tbRwKehadiran r join ravelin_rows%");

} // namespace

void TestMergeBatches::conflictRunAgain_data()
{
    QTest::addColumn<Conflict>("conflict");
    QTest::newRow("lock wait timeout in a batch") << Conflict::MergeWait;
    QTest::newRow("deadlock in a batch") << Conflict::Deadlock;
    QTest::newRow("lock wait timeout of the roster statement") << Conflict::RosterWait;
}

void TestMergeBatches::conflictRunAgain()
{
    QFETCH(Conflict, conflict);
    BatchWorld w;
    REQUIRE_WORLD(w);
    const auto prepare = [&] {
        QVERIFY(w.reset());
        w.morning();
        if (conflict == Conflict::RosterWait)
            QVERIFY(w.db.exec(QStringLiteral("delete from tbRwKehadiran")).ok());
    };
    prepare();
    w.pull({0});
    QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Completed);
    const QStringList clean = w.snapshot();
    const QStringList cleanLedger = w.ledger();

    prepare();
    const Result<qint64> gateway = w.fungsi.connectionId();
    QVERIFY(gateway.ok());
    std::unique_ptr<LockHolder> holder;
    switch (conflict) {
    case Conflict::MergeWait:
        holder = std::make_unique<LockHolder>(w.db, *gateway, QStringList{rowOf(110)});
        break;
    case Conflict::Deadlock:
        holder = std::make_unique<LockHolder>(w.db, *gateway, QStringList{rowOf(110)});
        holder->deadlock(kRowsWrite,
                         QStringLiteral("update tbRwKehadiran set lokasi = lokasi where id_contact = '105'"));
        break;
    case Conflict::RosterWait:
        holder = std::make_unique<LockHolder>(
            w.db, *gateway,
            QStringList{QStringLiteral("select * from tbPegawai where idelektronik = 130 for update")});
        holder->watch(QStringLiteral("insert into tbRwKehadiran%"), 2);
        break;
    }
    // The lock of the write's conflict goes when employee 110's batch is
    // tried a second time.
    int tries = 0;
    w.transfer->setBeforeBatch([&] {
        if (++tries == 2 && conflict == Conflict::MergeWait)
            holder->release();
    });
    QVERIFY2(holder->start(), qPrintable(holder->error()));
    w.pull({0});
    holder->release();

    QVERIFY2(holder->error().isEmpty(), qPrintable(holder->error()));
    // Three batches; the first of them tried twice when the write met the
    // lock. (Whether the other transaction's statement met a deadlock or the
    // gateway's lock wait ran out first, the batch is rolled back and run
    // again either way.)
    if (conflict == Conflict::RosterWait) {
        QCOMPARE(holder->waitsSeen(), 2);
        QCOMPARE(tries, 3);
    } else {
        QCOMPARE(tries, 4);
    }
    QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QCOMPARE(w.transfer->lastTally().failed, 0);
    QCOMPARE(w.transfer->lastTally().retries, 1);
    QCOMPARE(w.host.lastMessage(), PullRules::summaryText(kEmployees));
    QCOMPARE(w.ui.boxes, QStringList());
    QCOMPARE(w.snapshot(), clean);
    QCOMPARE(w.ledger(), cleanLedger);
}

void TestMergeBatches::conflictRetriesSpent()
{
    BatchWorld w;
    REQUIRE_WORLD(w);
    w.morning();
    w.pull({0});
    const QStringList clean = w.snapshot();

    QVERIFY(w.reset());
    w.morning();
    w.transfer->setDerivationBatch(10);
    const Result<qint64> gateway = w.fungsi.connectionId();
    QVERIFY(gateway.ok());
    int tries = 0;
    w.transfer->setBeforeBatch([&] { ++tries; });
    LockHolder holder(w.db, *gateway, {rowOf(110)});
    QVERIFY2(holder.start(), qPrintable(holder.error()));
    w.pull({0});
    holder.release();

    // The first batch never got its lock: its employees' punches failed and
    // are not kept (the next pull takes them from the terminal again); the
    // other five batches are merged and kept.
    QCOMPARE(tries, PullRules::kConflictRetries + 1 + 5);
    QCOMPARE(w.transfer->lastTally().retries, PullRules::kConflictRetries);
    QCOMPARE(w.transfer->lastTally().failed, 10);
    QCOMPARE(w.host.lastMessage(), QStringLiteral("Proses Transfer SELESAI (60 data ditarik, 10 gagal)"));
    QVERIFY(w.transfer->gstrErrorText().contains(QLatin1String("Lock wait timeout")));
    QVERIFY(w.host.messages.contains(
        QStringLiteral("Proses Transfer :") + w.transfer->gstrErrorText() +
        QStringLiteral(" 1205 (10 data gagal, akan dicoba lagi pada siklus berikutnya)")));
    QCOMPARE(w.ui.boxes, QStringList());
    QCOMPARE(w.count(QStringLiteral("tbRwKehadiran where masuk is not null")), kEmployees - 10);
    QCOMPARE(w.count(QStringLiteral("ravelin_punch where enroll_no <= 110")), 0);
    QCOMPARE(w.count(QStringLiteral("ravelin_punch where state = 'M' and enroll_no > 110")), kEmployees - 10);

    // The next pull merges what was left.
    w.transfer->setBeforeBatch({});
    w.pull({0});
    QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QCOMPARE(w.transfer->lastTally().failed, 0);
    QCOMPARE(w.snapshot(), clean);
}

QTEST_GUILESS_MAIN(TestMergeBatches)
#include "tst_mergebatches.moc"
