// Two gateways, each pulling a whole log of 20 000 punches from its own
// simulated terminal at the same time into its own node of a two-node Galera
// cluster, against one gateway pulling its log alone into one node. The two
// logs are the same employees' days: the first terminal holds their arrivals
// and lunch-outs, the second their lunch-ins and departures, so the two
// gateways write the same day rows and meet in certification conflicts.
// Default durability on both nodes.
//
//   eval "$(scripts/mariadb start-cluster /tmp/bench-cluster)"   # else it starts its own
//   build/<tree>/bench/cluster/bench_cluster [employees]
//
// Prints records per second of the pair and of the one gateway alone,
// conflicts run again per thousand records, and whether both nodes end with
// the same tables; exits 1 when a record failed or the nodes differ.
#include "Clock.h"
#include "ClusterGateway.h"
#include "TestCluster.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace {

int g_employees = 400; // 400 unless the first argument says otherwise
constexpr int kWorkingDays = 25;

using Record = Emulator::GLogRecord;

// Each terminal's log in time order: every working day the first holds
// everyone's arrival and lunch-out, the second the lunch-in and departure.
std::array<QList<Record>, 2> makeLogs()
{
    QRandomGenerator random(20250115);
    std::array<QList<Record>, 2> logs;
    QDate day(2025, 1, 6);
    for (int worked = 0; worked < kWorkingDays; day = day.addDays(1)) {
        if (day.dayOfWeek() > 5)
            continue;
        ++worked;
        const int bases[4][2] = {{7, 0}, {12, 0}, {12, 50}, {16, 0}};
        for (int slot = 0; slot < 4; ++slot) {
            QList<Record> punches;
            for (int e = 0; e < g_employees; ++e)
                punches.append(glogRecord(
                    1001 + e, day, bases[slot][0] * 60 + bases[slot][1] + int(random.bounded(45)), 65537));
            std::sort(punches.begin(), punches.end(), [](const Record& a, const Record& b) {
                return a.hour * 60 + a.minute < b.hour * 60 + b.minute;
            });
            logs[slot == 0 || slot == 1 ? 0 : 1] += punches;
        }
    }
    for (QList<Record>& log : logs) {
        std::stable_sort(log.begin(), log.end(), [](const Record& a, const Record& b) {
            return std::tie(a.year, a.month, a.day, a.hour, a.minute) <
                   std::tie(b.year, b.month, b.day, b.hour, b.minute);
        });
    }
    return logs;
}

bool seedEmployees(const TestDatabase& db)
{
    QStringList rows;
    for (int e = 0; e < g_employees; ++e) {
        QString row = QStringLiteral("('P-%1',%2,1,'Aktif',1").arg(e).arg(1001 + e);
        for (int d = 0; d < 7; ++d)
            row += QStringLiteral(",'07:30','16:00'");
        rows.append(row + QLatin1Char(')'));
    }
    const Result<void> seeded =
        db.exec(QStringLiteral("insert into tbPegawai (idtbPegawai,idelektronik,skpd,kedudukanHukum,shift,"
                               "m1,k1,m2,k2,m3,k3,m4,k4,m5,k5,m6,k6,m7,k7) values ") +
                rows.join(QLatin1Char(',')));
    if (!seeded)
        std::fprintf(stderr, "seeding failed: %s\n", qPrintable(seeded.error().message));
    return seeded.ok();
}

// A digest of the day rows on one node, after it applied everything.
QString digestOn(const TestServerAddress& node, const QString& database)
{
    return readColumn(
               node, database,
               QStringLiteral("select concat(count(*), '/', sum(crc32(concat_ws('|', id, id_contact, tgl, "
                              "id_shift, idtbPegawai, status, hadir, masuk, keluar, jadwal_masuk, "
                              "jadwal_keluar, terlambat, pulang_awal, lembur, ceklog2, ceklog3, lokasi, "
                              "lokasi_keluar, verifikasi)))) from tbRwKehadiran"))
        .join(QLatin1Char(' '));
}

struct Run
{
    qint64 wallMs = 0;
    qint32 records = 0;
    qint32 failed = 0;
    qint32 retries = 0;
    QString digests;
    bool completed = true;
};

// Pulls the given gateways' logs at the same time into a fresh database, each
// gateway into its own node.
Run pullTogether(const TestCluster& cluster, const Clock& clock, const std::array<QList<Record>, 2>& logs,
                 int gateways)
{
    Run run;
    const TestDatabase db(cluster.node(1));
    if (!db.isReady() || !seedEmployees(db)) {
        std::fprintf(stderr, "no benchmark database: %s\n", qPrintable(db.errorString()));
        run.completed = false;
        return run;
    }
    std::array<std::unique_ptr<ClusterGateway>, 2> pair;
    for (int g = 0; g < gateways; ++g) {
        pair[g] = std::make_unique<ClusterGateway>(QStringLiteral("T%1").arg(g + 1), clock);
        if (!pair[g]->start(settingsOf(cluster.node(g + 1), db.name()))) {
            std::fprintf(stderr, "gateway %d does not start: %s\n", g + 1,
                         qPrintable(pair[g]->errorString()));
            run.completed = false;
            return run;
        }
        pair[g]->setLog(logs[g]);
        run.records += qint32(logs[g].size());
    }
    QElapsedTimer timer;
    timer.start();
    for (int g = 0; g < gateways; ++g)
        pair[g]->startPull();
    for (int g = 0; g < gateways; ++g) {
        if (!pair[g]->wait()) {
            std::fprintf(stderr, "gateway %d did not end in time\n", g + 1);
            std::exit(2);
        }
    }
    run.wallMs = timer.elapsed();
    for (int g = 0; g < gateways; ++g) {
        run.failed += pair[g]->tally.failed;
        run.retries += pair[g]->tally.retries;
        if (pair[g]->outcome != AttendanceTransfer::Outcome::Completed || pair[g]->tally.failed > 0) {
            std::fprintf(stderr, "%s\n", qPrintable(pair[g]->describe()));
            for (const QString& box : std::as_const(pair[g]->boxes))
                std::fprintf(stderr, "  report box: %s\n", qPrintable(box.left(300)));
            run.completed = run.completed && pair[g]->outcome == AttendanceTransfer::Outcome::Completed;
        }
    }
    run.digests =
        digestOn(cluster.node(1), db.name()) + QStringLiteral(" | ") + digestOn(cluster.node(2), db.name());
    return run;
}

double perSecond(const Run& run)
{
    return run.wallMs > 0 ? run.records * 1000.0 / double(run.wallMs) : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]).toInt() > 0)
        g_employees = QByteArray(argv[1]).toInt();
    TestCluster cluster;
    if (const Result<void> started = cluster.start(); !started) {
        std::fprintf(stderr, "no cluster: %s\n", qPrintable(started.error().message));
        return 2;
    }
    const std::array<QList<Record>, 2> logs = makeLogs();
    // "Today" is a day after the logs, so the roster's rows stand apart.
    const ManualClock clock(QDateTime(QDate(2025, 3, 3), QTime(9, 0)));

    const Run alone = pullTogether(cluster, clock, logs, 1);
    const Run pair = pullTogether(cluster, clock, logs, 2);

    const QStringList pairDigests = pair.digests.split(QStringLiteral(" | "));
    const bool same = pairDigests.size() == 2 && pairDigests[0] == pairDigests[1];
    QTextStream out(stdout);
    out << "one gateway, one node:   " << alone.records << " records in " << alone.wallMs << " ms, "
        << qRound(perSecond(alone)) << " records/s, " << alone.retries << " conflicts run again\n"
        << "two gateways, two nodes: " << pair.records << " records in " << pair.wallMs << " ms, "
        << qRound(perSecond(pair)) << " records/s ("
        << QString::number(alone.wallMs > 0 ? perSecond(pair) / perSecond(alone) : 0.0, 'f', 2)
        << " x one gateway), " << pair.retries << " conflicts run again ("
        << QString::number(pair.records > 0 ? pair.retries * 1000.0 / pair.records : 0.0, 'f', 2)
        << " per thousand records), " << pair.failed << " failed\n"
        << "day rows on the nodes:   " << pair.digests << (same ? " (the same)" : " (DIFFERENT)") << "\n";
    out.flush();
    return alone.completed && pair.completed && alone.failed == 0 && pair.failed == 0 && same ? 0 : 1;
}
