// Times a month of daily pulls from three terminals in the worst order
// against the same month pulled in time order, and counts the day rows the
// late punches had derived again.
//
//     eval "$(scripts/mariadb start /tmp/bench-db)"
//     build/release/bench/terminals/bench_terminals [employees] [days] [rounds]
//
// Each day ends with a pull of today's and yesterday's records, in four
// ways. In time order every terminal holds the day's records when it is
// pulled; in the worst order the first does and the other two are still a
// day behind (offline, or their gateway stopped), so each of their punches
// arrives after later punches of the same employees were merged and nearly
// every employee's last days are derived again. Each order runs twice: the
// three terminals together in one pull a day (a gateway of three
// terminals), and one pull a terminal (three gateways, or one terminal at a
// time). All four runs must end with the same day rows. The goal is that
// the worst order takes no more than 1.2 times the same pulls in time order,
// both ways. Three pulls a day cost more than one whatever the order (each
// writes the rows its punches change); that ratio is shown apart. The runs
// take turns for a few rounds (5 unless told), and the best time of each
// counts.

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "Fungsi.h"
#include "GeneratedLog.h"
#include "PullRules.h"
#include "QuietHost.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "UiRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <array>
#include <cstdio>
#include <utility>

using namespace GeneratedLog;

namespace {

constexpr int kTerminals = 3;
constexpr double kGoal = 1.2;

struct Run
{
    double seconds = 0;
    qint64 writtenRows = 0;
    qint64 derivedEmployees = 0;
    qint64 failed = 0;
    QStringList rows;
};

class Bench
{
public:
    Bench(TestDatabase& database, int employees, int days)
        : m_database(database), m_employees(employees), m_days(days)
    {}

    bool start()
    {
        const QList<Punch> log = generate(m_employees, m_days, 20250501);
        QRandomGenerator deal(11);
        for (const Punch& p : log)
            m_dealt[deal.bounded(kTerminals)].append(p);
        m_punches = log.size();
        if (!m_db.DbOpen(m_database.connectionString()))
            return false;
        for (int t = 0; t < kTerminals; ++t) {
            if (!m_terminals[t].start())
                return false;
            if (!openLink(m_controls[t], m_terminals[t]))
                return false;
        }
        return true;
    }

    qsizetype punches() const { return m_punches; }

    enum class Order
    {
        Together,          ///< the three terminals in one pull a day
        TogetherTwoBehind, ///< the three in one pull a day, two of them a day behind
        OneByOne,          ///< one pull a terminal, each with the day's records
        TwoBehind,         ///< one pull a terminal, two of them a day behind
    };

    /// The month's daily pulls in `order`.
    Run month(Order order)
    {
        const bool worst = order == Order::TwoBehind || order == Order::TogetherTwoBehind;
        const bool apart = order == Order::OneByOne || order == Order::TwoBehind;
        Run run;
        if (!reset())
            return run;
        ManualClock clock;
        QuietHost host;
        AttendanceTransfer transfer(clock, m_db, m_controls[0], host);
        QElapsedTimer elapsed;
        for (int d = 0; d <= m_days + 1; ++d) {
            const QDateTime end(kFirstDay.addDays(d + 1), QTime(0, 0));
            clock.set(QDateTime(kFirstDay.addDays(d), QTime(23, 59)));
            // Filling the terminals is not the gateway's work: not timed.
            for (int t = 0; t < kTerminals; ++t)
                fill(t, worst && t > 0 && d <= m_days ? end.addDays(-1) : end);
            elapsed.start();
            if (apart) {
                for (int t = 0; t < kTerminals; ++t) {
                    pull(transfer, {t});
                    tally(run, transfer);
                }
            } else {
                pull(transfer, {0, 1, 2});
                tally(run, transfer);
            }
            run.seconds += double(elapsed.nsecsElapsed()) / 1e9;
            if (transfer.lastOutcome() != AttendanceTransfer::Outcome::Completed)
                std::fprintf(stderr, "bench_terminals: a pull ended with: %s\n",
                             qPrintable(host.lastMessage));
        }
        run.rows = snapshot();
        return run;
    }

private:
    bool reset()
    {
        for (const char* table : {"tbRwKehadiran", "tbPegawai", "errLog"}) {
            if (!m_database.exec(QStringLiteral("delete from ") + QLatin1String(table)))
                return false;
        }
        if (!m_database.emptyGatewayTables())
            return false;
        seedEmployees(m_database, m_employees);
        return m_db.DbOpen(m_database.connectionString());
    }

    void fill(int terminal, const QDateTime& until)
    {
        QList<Emulator::GLogRecord> records;
        for (const Punch& p : m_dealt[terminal]) {
            if (QDateTime(p.day, QTime(p.minute / 60, p.minute % 60)) < until)
                records.append(record(p));
        }
        m_terminals[terminal].edit([&records](Emulator::TerminalState& s) { s.glog = records; });
    }

    void pull(AttendanceTransfer& transfer, const std::vector<int>& which)
    {
        std::vector<AttendanceTransfer::Source> sources;
        for (const int t : which)
            sources.push_back(AttendanceTransfer::Source{QStringLiteral("T%1").arg(t + 1), &m_controls[t], 1,
                                                         QStringLiteral("Gerbang %1").arg(t + 1), true});
        transfer.setSources(std::move(sources));
        transfer.PullAttendanceLog(PullMode::Today);
    }

    static void tally(Run& run, const AttendanceTransfer& transfer)
    {
        run.writtenRows += transfer.lastTally().writtenRows;
        run.derivedEmployees += transfer.lastTally().derivedEmployees;
        run.failed += transfer.lastTally().failed;
    }

    QStringList snapshot() const
    {
        QStringList parts;
        for (const QString& c : comparedColumns())
            parts.append(QStringLiteral("IFNULL(CAST(") + c + QStringLiteral(" AS CHAR), 'NULL')"));
        const Result<RecordSet> rows =
            m_database.select(QStringLiteral("select concat_ws(' ', ") + parts.join(QLatin1Char(',')) +
                              QStringLiteral(") as r from tbRwKehadiran order by id_contact, tgl"));
        QStringList out;
        for (int i = 0; rows && i < rows->RecordCount(); ++i)
            out.append(rows->value(i, QStringLiteral("r")).toString());
        return out;
    }

    TestDatabase& m_database;
    int m_employees;
    int m_days;
    qsizetype m_punches = 0;
    UiRecorder m_ui;
    Fungsi m_db{m_ui};
    std::array<QList<Punch>, kTerminals> m_dealt;
    std::array<TestTerminal, kTerminals> m_terminals;
    std::array<TermCtl, kTerminals> m_controls;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int employees = argc > 1 ? qBound(10, QString::fromLocal8Bit(argv[1]).toInt(), 2000) : 300;
    const int days = argc > 2 ? qBound(2, QString::fromLocal8Bit(argv[2]).toInt(), 62) : 30;
    const int rounds = argc > 3 ? qBound(1, QString::fromLocal8Bit(argv[3]).toInt(), 10) : 5;
    if (!TestDatabase::configured()) {
        std::fprintf(stderr,
                     "bench_terminals: start a server first: eval \"$(scripts/mariadb start DIR)\"\n");
        return 2;
    }
    TestDatabase database;
    if (!database.isReady()) {
        std::fprintf(stderr, "bench_terminals: %s\n", qPrintable(database.errorString()));
        return 2;
    }
    Bench bench(database, employees, days);
    if (!bench.start()) {
        std::fprintf(stderr, "bench_terminals: could not start the terminals or open the database\n");
        return 2;
    }
    std::printf("bench_terminals: %d employees, %d days, %lld punches over %d terminals, a pull a day\n",
                employees, days, static_cast<long long>(bench.punches()), kTerminals);

    // The three runs in turn, a few rounds, the best time of each: the load
    // of a shared machine then favours none of them.
    Run ordered;
    Run togetherLate;
    Run oneByOne;
    Run worst;
    for (int round = 0; round < rounds; ++round) {
        for (auto [order, best] :
             {std::pair{Bench::Order::Together, &ordered},
              std::pair{Bench::Order::TogetherTwoBehind, &togetherLate},
              std::pair{Bench::Order::OneByOne, &oneByOne}, std::pair{Bench::Order::TwoBehind, &worst}}) {
            Run run = bench.month(order);
            if (round == 0 || run.seconds < best->seconds)
                *best = std::move(run);
        }
    }
    std::printf("%-38s %10s %14s %10s %8s\n", "", "seconds", "rows derived", "employees", "failed");
    const auto line = [](const char* name, const Run& run) {
        std::printf("%-38s %10.1f %14lld %10lld %8lld\n", name, run.seconds,
                    static_cast<long long>(run.writtenRows), static_cast<long long>(run.derivedEmployees),
                    static_cast<long long>(run.failed));
    };
    line("time order (all together)", ordered);
    line("worst order (all together, two late)", togetherLate);
    line("time order (one by one)", oneByOne);
    line("worst order (one by one, two late)", worst);
    const auto over = [](const Run& late, const Run& inOrder) {
        return inOrder.seconds > 0 ? late.seconds / inOrder.seconds : 0;
    };
    const double ratioTogether = over(togetherLate, ordered);
    const double ratioApart = over(worst, oneByOne);
    const bool same = !ordered.rows.isEmpty() && ordered.rows == togetherLate.rows &&
                      ordered.rows == worst.rows && ordered.rows == oneByOne.rows;
    const bool met = ratioTogether <= kGoal && ratioApart <= kGoal;
    std::printf("day rows: %lld, %s\n", static_cast<long long>(ordered.rows.size()),
                same ? "identical" : "DIFFERENT");
    std::printf("worst / time order, the same pulls: all together %.2f, one by one %.2f (goal: at most %.1f: "
                "%s)\n",
                ratioTogether, ratioApart, kGoal, met ? "met" : "MISSED");
    std::printf("three pulls a day against one: one by one in time order / all together = %.2f\n",
                over(oneByOne, ordered));
    if (!same)
        return 1;
    return met ? 0 : 3;
}
