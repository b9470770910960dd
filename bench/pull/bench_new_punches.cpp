// Times the 15-minute pull of an afternoon: a day of 2 000 employees is
// merged already (their arrivals and lunch punches, 4 000 records of today
// beside yesterday's 8 000), and the pull finds ten new punches. Each round
// puts ten more punches on the simulated terminal and runs `ravelin pull
// --mode today` as the service's timer would, a process of its own each
// time, against the private MariaDB.
//
//     eval "$(scripts/mariadb start /tmp/bench-db)"
//     build/release/bench/pull/bench_new_punches [rounds] [--ravelin PATH]
//
// --ravelin times another build of the command (an older one, say). Exits 1
// when the best round misses its target (0.6 s end to end) or a pull does
// not merge its ten punches.

#include "BenchOffice.h"
#include "PullCommand.h"
#include "PullRules.h"
#include "TestDatabase.h"
#include "TestTerminal.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kEmployees = 2000;
constexpr int kNewPerRound = 10;
constexpr double kTarget = 0.6;
const QDate kToday(2025, 3, 12); // a Wednesday: yesterday was a working day

/// Yesterday's four punches and today's first two of every employee.
QList<Emulator::GLogRecord> makeLog()
{
    QList<Emulator::GLogRecord> log;
    const QDate yesterday = kToday.addDays(-1);
    for (const int hour : {7, 12, 13, 16}) {
        for (int e = 1; e <= kEmployees; ++e)
            log.append(glogRecord(e, yesterday, hour * 60 + (e * 7) % 60, 65537));
    }
    for (const int hour : {7, 12}) {
        for (int e = 1; e <= kEmployees; ++e)
            log.append(glogRecord(e, kToday, hour * 60 + (e * 11) % 60, 65537));
    }
    return log;
}

qint64 mergedCheckOuts(const TestDatabase& database)
{
    return database
        .scalar(QStringLiteral("select count(*) from tbRwKehadiran where tgl = '%1' and keluar is not null "
                               "and keluar >= '16:00'")
                    .arg(kToday.toString(Qt::ISODate)))
        .toLongLong();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchArguments told =
        benchArguments(app.arguments().mid(1), 5, 50, QStringLiteral(RAVELIN_EXECUTABLE));
    const int rounds = told.count;
    const QString& executable = told.executable;
    const QList<Emulator::GLogRecord> log = makeLog();
    BenchOffice office;
    if (!office.start("bench_new_punches", kEmployees, log))
        return 2;
    TestDatabase& database = office.database;
    TestTerminal& terminal = office.terminal;

    const PullCommand command(executable, database, QStringLiteral("bench"), terminal.port(),
                              QStringLiteral("today"), kToday);
    std::printf("bench_new_punches: %d employees, %lld records on the terminal, %d new punches a round, %s\n",
                kEmployees, static_cast<long long>(log.size()), kNewPerRound, qPrintable(executable));
    // The day as the earlier pulls left it.
    for (int priming = 0; priming < 2; ++priming) {
        const PullCommand::Run pull = command.run(600000);
        std::printf("%-24s %10.1f ms\n", priming == 0 ? "(the day merged)" : "(no new punch)",
                    pull.seconds * 1000);
        if (pull.exitCode != 0) {
            std::fprintf(stderr, "bench_new_punches: the priming pull failed (exit %d):\n%s%s\n",
                         pull.exitCode, qPrintable(pull.out), qPrintable(pull.err));
            return 1;
        }
    }
    std::vector<double> seconds;
    bool expected = true;
    for (int round = 0; round < rounds; ++round) {
        const qint64 before = mergedCheckOuts(database);
        terminal.edit([round](Emulator::TerminalState& s) {
            for (int i = 0; i < kNewPerRound; ++i) {
                const int employee = 1 + (round * kNewPerRound + i) % kEmployees;
                s.glog.append(glogRecord(employee, kToday, 16 * 60 + 5 + round, 65537));
            }
        });
        const PullCommand::Run pull = command.run();
        const qint64 after = mergedCheckOuts(database);
        std::printf("%-24s %10.1f ms  (%lld check-outs merged)\n", "ten new punches", pull.seconds * 1000,
                    static_cast<long long>(after - before));
        if (pull.exitCode != 0 || after - before != kNewPerRound) {
            std::fprintf(stderr, "bench_new_punches: the pull did not merge its punches (exit %d):\n%s%s\n",
                         pull.exitCode, qPrintable(pull.out), qPrintable(pull.err));
            expected = false;
        }
        seconds.push_back(pull.seconds);
    }
    const double best = *std::min_element(seconds.begin(), seconds.end());
    const double worst = *std::max_element(seconds.begin(), seconds.end());
    const bool met = best <= kTarget;
    std::printf("ten new punches on a merged day: best %.3f s, worst %.3f s (target at most %.1f s: %s)\n",
                best, worst, kTarget, met ? "met" : "MISSED");
    return expected && met ? 0 : 1;
}
