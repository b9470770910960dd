// Several terminals writing into one attendance table: whatever order their
// punches arrive in, the day rows end as one pull of all of them in time
// order would leave them.
#include "AttendanceTransfer.h"
#include "Clock.h"
#include "ExplainedRows.h"
#include "Fungsi.h"
#include "GeneratedLog.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TransferHostRecorder.h"
#include "UiRecorder.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <array>
#include <memory>
#include <random>

using namespace GeneratedLog;

namespace {

constexpr int kTerminals = 3;
const QDate kWorkDay(2025, 3, 5); // a Wednesday

/// One database, three simulated terminals each behind its own control, and
/// one transfer that pulls any of them.
class TerminalsWorld
{
public:
    explicit TerminalsWorld(const TestServerAddress& server) : db(server) {}

    bool start()
    {
        if (!db.isReady() || !fungsi.DbOpen(db.connectionString()))
            return false;
        for (int t = 0; t < kTerminals; ++t) {
            if (!terminals[t].start())
                return false;
            if (!openLink(controls[t], terminals[t]))
                return false;
        }
        host.place = QStringLiteral("Kantor");
        return true;
    }

    /// Empties the attendance tables and the gateway's own.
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
        return fungsi.DbOpen(db.connectionString());
    }

    void setLog(int terminal, const QList<Emulator::GLogRecord>& log)
    {
        terminals[terminal].edit([&log](Emulator::TerminalState& s) { s.glog = log; });
    }

    /// The generated punches dealt to the terminals at random, each
    /// terminal's log in time order.
    void dealLog(const QList<Punch>& log, quint32 seed)
    {
        QRandomGenerator random(seed);
        std::array<QList<Emulator::GLogRecord>, kTerminals> logs;
        for (const Punch& p : log)
            logs[random.bounded(kTerminals)].append(record(p));
        for (int t = 0; t < kTerminals; ++t)
            setLog(t, logs[t]);
    }

    /// Pulls the given terminals together in one pull.
    void pull(const std::vector<int>& which, PullMode mode = PullMode::All)
    {
        std::vector<AttendanceTransfer::Source> sources;
        for (const int t : which) {
            sources.push_back(AttendanceTransfer::Source{QStringLiteral("T%1").arg(t + 1), &controls[t], 1,
                                                         QStringLiteral("Gerbang %1").arg(t + 1), true});
        }
        transfer->setSources(std::move(sources));
        transfer->PullAttendanceLog(mode);
    }

    /// The compared columns of every day row as "column=value ...", sorted
    /// by employee and day.
    QStringList snapshot() const
    {
        QStringList parts;
        for (const QString& c : comparedColumns())
            parts.append(QStringLiteral("concat('") + c + QStringLiteral("=', IFNULL(CAST(") + c +
                         QStringLiteral(" AS CHAR), 'NULL'))"));
        const Result<RecordSet> rows =
            db.select(QStringLiteral("select concat_ws(' ', ") + parts.join(QLatin1Char(',')) +
                      QStringLiteral(") as r from tbRwKehadiran order by id_contact, tgl"));
        QStringList out;
        if (!rows)
            return {QStringLiteral("<query failed: %1>").arg(rows.error().message)};
        for (int i = 0; i < rows->RecordCount(); ++i)
            out.append(rows->value(i, QStringLiteral("r")).toString());
        return out;
    }

    QString column(int enrollNo, QDate day, const QString& name) const
    {
        return db
            .scalar(QStringLiteral("select IFNULL(CAST(%1 AS CHAR),'NULL') from tbRwKehadiran where "
                                   "id_contact='%2' and tgl='%3'")
                        .arg(name)
                        .arg(enrollNo)
                        .arg(day.toString(Qt::ISODate)))
            .toString();
    }

    TestDatabase db;
    UiRecorder ui;
    Fungsi fungsi{ui};
    std::array<TestTerminal, kTerminals> terminals;
    std::array<TermCtl, kTerminals> controls;
    ManualClock clock{QDateTime(kWorkDay.addDays(1), QTime(9, 0))};
    TransferHostRecorder host;
    std::unique_ptr<AttendanceTransfer> transfer;
};

/// Rows (as snapshot() gives them) that differ, at most ten, for the failure
/// message.
QStringList rowDifferences(const QStringList& expected, const QStringList& actual)
{
    QStringList out;
    for (qsizetype i = 0; i < std::max(expected.size(), actual.size()) && out.size() < 10; ++i) {
        const QString e = expected.value(i, QStringLiteral("<none>"));
        const QString a = actual.value(i, QStringLiteral("<none>"));
        if (e != a)
            out.append(QStringLiteral("\n  expected: %1\n  actual:   %2").arg(e, a));
    }
    return out;
}

} // namespace

class TestSeveralTerminals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void exitTerminalPulledFirst_data();
    void exitTerminalPulledFirst();
    void connectionLostInTheMiddleOfARederivation();
    void secondGatewayPullsMeanwhile();
    void clockSetBackOnOneTerminal();
    void anyOrderEndsAsTimeOrder();
    void pullsThroughTheDaysWithTerminalsLate();

private:
    /// 40 office employees: terminal 1 holds their check-ins, terminal 2
    /// their check-outs and some lunch punches. Employee 1007 is on leave.
    void entranceAndExit();
    /// The same punches, all on the third terminal: its log as it is after
    /// the check-outs only and after all of them.
    QList<Emulator::GLogRecord> m_exitPart;
    QList<Emulator::GLogRecord> m_entrancePart;
    bool compare(const QStringList& expected, const QStringList& actual, const char* what);

    /// Thousands of merges: a server of the test's own that does not flush
    /// its log at every commit keeps that to seconds.
    PrivateMariaDb m_server{{QStringLiteral("--innodb-flush-log-at-trx-commit=2")}};
    std::unique_ptr<TerminalsWorld> m_world;
};

void TestSeveralTerminals::initTestCase()
{
    const Result<TestServerAddress> address = m_server.start();
    QVERIFY2(address, qPrintable(address.error().message));
    m_world = std::make_unique<TerminalsWorld>(*address);
    QVERIFY2(m_world->start(), qPrintable(m_world->db.errorString() + m_world->terminals[0].errorString()));
}

void TestSeveralTerminals::init()
{
    QVERIFY(m_world);
    QVERIFY(m_world->reset());
    m_world->clock.set(QDateTime(kWorkDay.addDays(1), QTime(9, 0)));
}

bool TestSeveralTerminals::compare(const QStringList& expected, const QStringList& actual, const char* what)
{
    const QStringList differing = rowDifferences(expected, actual);
    for (const QString& row : differing)
        qWarning().noquote() << what << row;
    return differing.isEmpty();
}

void TestSeveralTerminals::entranceAndExit()
{
    TerminalsWorld& w = *m_world;
    QList<Emulator::GLogRecord> entrance;
    QList<Emulator::GLogRecord> exit;
    QStringList roster;
    for (int i = 0; i < 40; ++i) {
        const int enrollNo = 1000 + i;
        TestEmployee employee = TestEmployee::make(QStringLiteral("P-%1").arg(enrollNo), enrollNo);
        for (std::size_t d = 0; d < 7; ++d) {
            employee.m[d] = QStringLiteral("07:30");
            employee.k[d] = QStringLiteral("16:00");
        }
        QVERIFY(w.db.insertEmployee(employee).ok());
        roster.append(
            QStringLiteral("('%1','%2',1,'Kantor','%3',0,'P-%1',1,'07:30','16:00')")
                .arg(enrollNo)
                .arg(kWorkDay.toString(Qt::ISODate), i == 7 ? QStringLiteral("CUTI") : QStringLiteral("TK")));
        entrance.append(record(enrollNo, kWorkDay, hm(7, 11) + i));
        if (i % 5 == 0) {
            exit.append(record(enrollNo, kWorkDay, hm(12, 5)));
            exit.append(record(enrollNo, kWorkDay, hm(12, 40)));
        }
    }
    for (int i = 0; i < 40; ++i)
        exit.append(record(1000 + i, kWorkDay, hm(16, 1) + i));
    std::stable_sort(exit.begin(), exit.end(), [](const auto& a, const auto& b) {
        return std::tie(a.hour, a.minute) < std::tie(b.hour, b.minute);
    });
    const Result<void> seeded = w.db.exec(
        QStringLiteral(
            "insert into tbRwKehadiran "
            "(id_contact,tgl,id_shift,lokasi,status,hadir,idtbPegawai,skpd,jadwal_masuk,jadwal_keluar) "
            "values ") +
        roster.join(QLatin1Char(',')));
    QVERIFY2(seeded.ok(), qPrintable(seeded.error().message));
    w.setLog(0, entrance);
    w.setLog(1, exit);
    m_entrancePart = entrance;
    m_exitPart = exit;
}

void TestSeveralTerminals::exitTerminalPulledFirst_data()
{
    QTest::addColumn<std::vector<std::vector<int>>>("pulls");
    QTest::newRow("entrance, then exit") << std::vector<std::vector<int>>{{0}, {1}};
    QTest::newRow("exit, then entrance") << std::vector<std::vector<int>>{{1}, {0}};
    QTest::newRow("exit, then both") << std::vector<std::vector<int>>{{1}, {0, 1}};
}

void TestSeveralTerminals::exitTerminalPulledFirst()
{
    QFETCH(std::vector<std::vector<int>>, pulls);
    TerminalsWorld& w = *m_world;

    entranceAndExit();
    w.pull({0, 1});
    QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Completed);
    const QStringList together = w.snapshot();
    QCOMPARE(w.column(1003, kWorkDay, QStringLiteral("concat(masuk,'-',keluar,' ',terlambat,' ',lokasi)")),
             QStringLiteral("07:14-16:04 0 Gerbang 1"));
    QCOMPARE(w.column(1007, kWorkDay, QStringLiteral("status")), QStringLiteral("CUTI"));

    QVERIFY(w.reset());
    entranceAndExit();
    for (const std::vector<int>& terminals : pulls) {
        w.pull(terminals);
        QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Completed);
    }
    // The last pull derived the days of every employee it found new punches of.
    QCOMPARE(w.transfer->lastTally().derivedEmployees, 40);
    QVERIFY2(compare(together, w.snapshot(), "differs from one pull of both:"), "see the rows above");
    // HR's leave stays leave on a day derived again.
    QCOMPARE(w.column(1007, kWorkDay, QStringLiteral("status")), QStringLiteral("CUTI"));
    QCOMPARE(w.ui.boxes, QStringList());

    // Pulled twice = pulled once, and nothing is derived again.
    w.pull({0, 1});
    QCOMPARE(w.transfer->lastTally().derivedEmployees, 0);
    QVERIFY2(compare(together, w.snapshot(), "changed by a second pull:"), "see the rows above");
}

void TestSeveralTerminals::connectionLostInTheMiddleOfARederivation()
{
    TerminalsWorld& w = *m_world;
    entranceAndExit();
    w.pull({0, 1});
    const QStringList together = w.snapshot();

    QVERIFY(w.reset());
    entranceAndExit();
    w.pull({1});
    const QStringList exitOnly = w.snapshot();

    // The connection goes while the entrance's pull derives the days again,
    // a few employees at a time: before its third batch.
    w.transfer->setDerivationBatch(8);
    const Result<qint64> connection = w.fungsi.connectionId();
    QVERIFY(connection.ok());
    int batches = 0;
    w.transfer->setBeforeBatch([&] {
        if (++batches == 3) {
            const Result<void> killed = w.db.killConnection(*connection);
            if (!killed)
                qWarning() << killed.error().message;
        }
    });
    w.pull({0});
    QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Failed);
    QCOMPARE(batches, 3);

    // Every day row is the old one or the new one, never a mix.
    const QStringList afterLoss = w.snapshot();
    QCOMPARE(afterLoss.size(), together.size());
    int renewed = 0;
    for (qsizetype i = 0; i < afterLoss.size(); ++i) {
        QVERIFY2(afterLoss[i] == together[i] || afterLoss[i] == exitOnly[i],
                 qPrintable(QStringLiteral("a mixed row: %1\n  old: %2\n  new: %3")
                                .arg(afterLoss[i], exitOnly[i], together[i])));
        renewed += afterLoss[i] == together[i] && together[i] != exitOnly[i] ? 1 : 0;
    }
    QVERIFY2(renewed > 0 && renewed < 39, qPrintable(QString::number(renewed)));

    // The next pull completes what was left.
    w.transfer->setBeforeBatch({});
    QVERIFY(w.fungsi.DbOpen(w.db.connectionString()));
    w.pull({0, 1});
    QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QVERIFY2(compare(together, w.snapshot(), "differs after the next pull:"), "see the rows above");
    QCOMPARE(w.db.scalar(QStringLiteral("select count(*) from ravelin_punch where state = 'N'")).toInt(), 0);
}

void TestSeveralTerminals::secondGatewayPullsMeanwhile()
{
    // Two gateways on one database, each with its own connection: while the
    // first merges the entrance's punches, the second pulls the exit
    // terminal whole. Each sees the other's punches stored meanwhile and
    // derives those employees' days again after its merges.
    TerminalsWorld& w = *m_world;
    entranceAndExit();
    w.pull({0, 1});
    const QStringList together = w.snapshot();

    QVERIFY(w.reset());
    entranceAndExit();
    UiRecorder ui;
    Fungsi fungsi(ui);
    QVERIFY(fungsi.DbOpen(w.db.connectionString()));
    TransferHostRecorder host;
    host.place = w.host.place;
    AttendanceTransfer second(w.clock, fungsi, w.controls[1], host);
    second.setSources({AttendanceTransfer::Source{QStringLiteral("T2"), &w.controls[1], 1,
                                                  QStringLiteral("Gerbang 2"), true}});
    // The first gateway's yields: before reading, after 25 records read, after
    // its first batch of employees (committed).
    w.transfer->setDerivationBatch(8);
    const int yields = w.host.yields;
    w.host.onProcessEvents = [&] {
        if (w.host.yields - yields == 3)
            second.PullAttendanceLog(PullMode::All);
    };
    w.pull({0});
    w.host.onProcessEvents = nullptr;

    QCOMPARE(second.lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QCOMPARE(w.transfer->lastOutcome(), AttendanceTransfer::Outcome::Completed);
    QVERIFY(second.lastTally().derivedEmployees > 0);
    QVERIFY(w.transfer->lastTally().derivedEmployees > 0);
    QVERIFY2(compare(together, w.snapshot(), "differs from one pull of both:"), "see the rows above");
    QCOMPARE(w.ui.boxes + ui.boxes, QStringList());
}

void TestSeveralTerminals::clockSetBackOnOneTerminal()
{
    // A terminal whose clock ran ahead in the morning and was set back logs
    // the afternoon's punches before the morning's. Pulled as its log grows,
    // its days end as the log in time order leaves them.
    TerminalsWorld& w = *m_world;
    entranceAndExit();
    QList<Emulator::GLogRecord> inOrder = m_entrancePart + m_exitPart;
    std::stable_sort(inOrder.begin(), inOrder.end(), [](const auto& a, const auto& b) {
        return std::tie(a.hour, a.minute) < std::tie(b.hour, b.minute);
    });
    w.setLog(2, inOrder);
    w.pull({2});
    const QStringList expected = w.snapshot();

    QVERIFY(w.reset());
    entranceAndExit();
    w.setLog(2, m_exitPart);
    w.pull({2});
    w.setLog(2, m_exitPart + m_entrancePart);
    w.pull({2});
    QCOMPARE(w.transfer->lastTally().derivedEmployees, 40);
    QVERIFY2(compare(expected, w.snapshot(), "differs from the log in order:"), "see the rows above");
}

void TestSeveralTerminals::anyOrderEndsAsTimeOrder()
{
    // A generated fortnight dealt to three terminals at random, pulled one
    // terminal at a time in each of the six orders.
    constexpr int kEmployees = 120;
    constexpr int kDays = 14;
    TerminalsWorld& w = *m_world;
    const QList<Punch> log = generate(kEmployees, kDays, 20250318);
    w.clock.set(QDateTime(kFirstDay.addDays(kDays + 1), QTime(9, 0)));
    const auto prepare = [&] {
        QVERIFY(w.reset());
        seedEmployees(w.db, kEmployees);
        for (int d = 0; d < kDays; ++d)
            seedRoster(w.db, kEmployees, kFirstDay.addDays(d));
        w.dealLog(log, 77);
    };

    prepare();
    w.pull({0, 1, 2});
    const QStringList together = w.snapshot();
    QCOMPARE(w.ui.boxes, QStringList());

    std::array<int, kTerminals> order{0, 1, 2};
    do {
        prepare();
        for (const int t : order)
            w.pull({t});
        const QString name =
            QStringLiteral("order T%1 T%2 T%3:").arg(order[0] + 1).arg(order[1] + 1).arg(order[2] + 1);
        const QStringList rows = w.snapshot();
        const QStringList differing = differences(log, together, rows);
        for (const QString& row : differing)
            qWarning().noquote() << name << row;
        QVERIFY2(differing.isEmpty() && rows.size() == together.size(), qPrintable(name));
        QCOMPARE(w.ui.boxes, QStringList());
    } while (std::next_permutation(order.begin(), order.end()));
}

void TestSeveralTerminals::pullsThroughTheDaysWithTerminalsLate()
{
    // Pulls twice a day of each terminal alone, in a random order, with a
    // terminal now and then a day behind (offline, or its gateway stopped);
    // the last day's pulls find every terminal caught up.
    constexpr int kEmployees = 30;
    constexpr int kDays = 10;
    TerminalsWorld& w = *m_world;
    const QList<Punch> log = generate(kEmployees, kDays, 20250402);
    QRandomGenerator deal(31);
    std::array<QList<Punch>, kTerminals> dealt;
    for (const Punch& p : log)
        dealt[deal.bounded(kTerminals)].append(p);
    const auto upTo = [&](int t, const QDateTime& until) {
        QList<Emulator::GLogRecord> records;
        for (const Punch& p : dealt[t]) {
            if (QDateTime(p.day, QTime(p.minute / 60, p.minute % 60)) < until)
                records.append(record(p));
        }
        w.setLog(t, records);
    };

    seedEmployees(w.db, kEmployees);
    QRandomGenerator random(5);
    for (int d = 0; d <= kDays + 1; ++d) {
        for (const QTime at : {QTime(12, 0), QTime(23, 59)}) {
            const QDateTime now(kFirstDay.addDays(d), at);
            w.clock.set(now);
            std::array<int, kTerminals> order{0, 1, 2};
            std::shuffle(order.begin(), order.end(), std::mt19937(random.generate()));
            for (const int t : order) {
                const bool behind = d < kDays && random.bounded(4) == 0;
                upTo(t, behind ? now.addDays(-1) : now);
                w.pull({t}, PullMode::Today);
            }
        }
    }
    const QStringList asTheDaysWent = w.snapshot();
    QCOMPARE(w.ui.boxes, QStringList());
    // Every row is what its explanation's punches give, however its
    // punches arrived.
    int explained = 0;
    const QStringList unexplained = rowsNotExplained(w.fungsi, w.db, QStringLiteral("1"), &explained);
    for (const QString& row : unexplained)
        qWarning().noquote() << "not what its explanation gives:" << row;
    QVERIFY2(unexplained.isEmpty(), "rows differ from their explanations (listed above)");
    QCOMPARE(explained, int(asTheDaysWent.size()));

    // One pull of everything at the end, after the same rosters.
    QVERIFY(w.reset());
    seedEmployees(w.db, kEmployees);
    for (int d = 0; d <= kDays + 1; ++d) {
        w.clock.set(QDateTime(kFirstDay.addDays(d), QTime(12, 0)));
        w.transfer->setSources({});
        w.host.isConnected = false;
        w.transfer->PullAttendanceLog(PullMode::Today); // the roster only
        w.host.isConnected = true;
    }
    for (int t = 0; t < kTerminals; ++t)
        upTo(t, QDateTime(kFirstDay.addDays(kDays + 2), QTime(0, 0)));
    w.pull({0, 1, 2});
    const QStringList once = w.snapshot();

    const QStringList differing = differences(log, once, asTheDaysWent);
    for (const QString& row : differing)
        qWarning().noquote() << "differs from one pull:" << row;
    QVERIFY2(differing.isEmpty() && once.size() == asTheDaysWent.size(), "see the rows above");
}

QTEST_GUILESS_MAIN(TestSeveralTerminals)
#include "tst_severalterminals.moc"
