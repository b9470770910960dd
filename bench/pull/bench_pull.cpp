// Times the scheduled pull of today's records (mode 3) over a 109 000-record
// general log: yesterday a working day of 150 employees (four punches each),
// today 300 punches, the rest older days. Each pull reads the whole log from
// the simulated terminal on a loopback port and merges into the private
// MariaDB, twice over:
//
//  - the first pull of a gateway that knows nothing of earlier pulls: it
//    merges all of yesterday's punches again (as every pull once did);
//  - repeated pulls, as the 15-minute pulls run: each takes yesterday only
//    from where the last pull that merged without a failure read the log.
//
// Both in process (the transfer itself) and end to end (`ravelin pull --mode
// today`, a process of its own each time, which finds the last pull in its
// status file).
//
//     eval "$(scripts/mariadb start /tmp/bench-db)"
//     build/release/bench/pull/bench_pull [runs] [--ravelin PATH]
//
// --ravelin times another build of the command (an older one, say) end to
// end. Exits 1 when the best repeated pull misses its target (under 0.3 s in
// process and end to end) or a pull does not end as it should.

#include "AttendanceMerge.h"
#include "AttendanceTransfer.h"
#include "BenchOffice.h"
#include "Clock.h"
#include "Fungsi.h"
#include "PullCommand.h"
#include "PullRules.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TransferHost.h"
#include "UiRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kEmployees = 150;
constexpr int kLogSize = 109000;
constexpr int kYesterdaysPunches = 4 * kEmployees;
constexpr int kTodaysPunches = 2 * kEmployees;
constexpr double kTargetInProcess = 0.3;
constexpr double kTargetEndToEnd = 0.3;
const QDate kToday(2025, 3, 12); // a Wednesday: yesterday was a working day

/// Notes when the pull passes its landmarks: the terminal-connected check
/// comes right after the roster, "Getting..." right after the bulk read.
class TimingHost final : public TransferHost
{
public:
    explicit TimingHost(const QElapsedTimer& clock) : m_clock(clock) {}
    QString workUnits() const override { return QStringLiteral("1"); }
    QString location() const override { return QStringLiteral("0"); }
    bool connected() const override
    {
        rosterDone = m_clock.nsecsElapsed();
        return true;
    }
    qint32 machineNumber() const override { return 1; }
    QString terminalName() const override { return QStringLiteral("bench"); }
    void setMessage(const QString& text) override
    {
        if (text == PullRules::kGetting)
            readDone = m_clock.nsecsElapsed();
        lastMessage = text;
    }
    void setBusy(bool) override {}
    void setTimerEnabled(bool) override {}
    void processEvents() override {}

    mutable qint64 rosterDone = 0;
    qint64 readDone = 0;
    QString lastMessage;

private:
    const QElapsedTimer& m_clock;
};

QList<Emulator::GLogRecord> makeLog()
{
    QList<Emulator::GLogRecord> log;
    log.reserve(kLogSize);
    const int older = kLogSize - kYesterdaysPunches - kTodaysPunches;
    // Older days end the day before yesterday.
    const QDate first = kToday.addDays(-402);
    for (int i = 0; i < older; ++i)
        log.append(glogRecord(1 + i % kEmployees, first.addDays(i * 400 / older),
                              (i % 2 == 0 ? 7 : 16) * 60 + i % 60, 65537));
    const QDate yesterday = kToday.addDays(-1);
    for (const int hour : {7, 12, 13, 16}) {
        for (int e = 1; e <= kEmployees; ++e)
            log.append(glogRecord(e, yesterday, hour * 60 + (e * 7) % 60, 65537));
    }
    for (const int hour : {7, 16}) {
        for (int e = 1; e <= kEmployees; ++e)
            log.append(glogRecord(e, kToday, hour * 60 + (e * 11) % 60, 65537));
    }
    return log;
}

double ms(qint64 nsecs)
{
    return double(nsecs) / 1e6;
}

struct Series
{
    std::vector<double> seconds;
    double best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double worst() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchArguments told =
        benchArguments(app.arguments().mid(1), 3, 20, QStringLiteral(RAVELIN_EXECUTABLE));
    const int runs = told.count;
    const QString& executable = told.executable;
    const QList<Emulator::GLogRecord> log = makeLog();
    BenchOffice office;
    if (!office.start("bench_pull", kEmployees, log))
        return 2;
    TestDatabase& database = office.database;
    TestTerminal& terminal = office.terminal;

    UiRecorder ui;
    Fungsi db(ui);
    TermCtl termCtl;
    if (!db.DbOpen(database.connectionString()) || !openLink(termCtl, terminal)) {
        std::fprintf(stderr, "bench_pull: could not connect\n");
        return 2;
    }

    ManualClock clock(QDateTime(kToday, QTime(17, 0)));
    QElapsedTimer elapsed;
    TimingHost host(elapsed);
    int merged = 0;
    const auto counted = [&merged](const MergeCall&) {
        ++merged;
    };

    std::printf("bench_pull: mode 3 over %d records (yesterday %d, today %d), %d employees, %d runs\n",
                int(log.size()), kYesterdaysPunches, kTodaysPunches, kEmployees, runs);
    std::printf("in process:\n%-28s %10s %10s %10s %10s %8s\n", "pull", "total ms", "roster", "read",
                "keep+derive", "kept");
    bool expected = true;
    Series firstOfDay;
    Series repeated;
    AttendanceTransfer kept(clock, db, termCtl, host);
    kept.setRecordObserver(counted);
    for (int run = 0; run < 2 * runs + 1; ++run) {
        // A gateway set up anew for the first series; one that keeps its
        // pulls for the other (its first pull only primes it).
        const bool fresh = run < runs;
        AttendanceTransfer anew(clock, db, termCtl, host);
        anew.setRecordObserver(counted);
        AttendanceTransfer& transfer = fresh ? anew : kept;
        merged = 0;
        elapsed.start();
        transfer.PullAttendanceLog(PullMode::Today);
        const qint64 total = elapsed.nsecsElapsed();
        const bool priming = run == runs;
        const char* name = fresh ? "first of the day" : priming ? "(priming)" : "repeated";
        std::printf("%-28s %10.1f %10.1f %10.1f %10.1f %8d\n", name, ms(total), ms(host.rosterDone),
                    ms(host.readDone - host.rosterDone), ms(total - host.readDone), merged);
        const int wanted = fresh || priming ? kYesterdaysPunches + kTodaysPunches : kTodaysPunches;
        if (host.lastMessage != PullRules::summaryText(kLogSize) || merged != wanted) {
            std::fprintf(stderr, "bench_pull: unexpected end (%d merged, %d expected): %s\n", merged, wanted,
                         qPrintable(host.lastMessage));
            expected = false;
        }
        if (!priming)
            (fresh ? firstOfDay : repeated).seconds.push_back(double(total) / 1e9);
    }
    if (!ui.boxes.isEmpty()) {
        std::printf("report boxes: %lld, the last: %s\n", static_cast<long long>(ui.boxes.size()),
                    qPrintable(ui.boxes.last()));
        expected = false;
    }

    // The terminal talks to one client at a time.
    termCtl.CloseConnection();
    std::printf("end to end (%s):\n", qPrintable(executable));
    const PullCommand command(executable, database, QStringLiteral("bench"), terminal.port(),
                              QStringLiteral("today"), kToday);
    Series commandFirst;
    Series commandRepeated;
    for (int run = 0; run < 2 * runs + 1; ++run) {
        const bool fresh = run < runs;
        if (fresh)
            command.forget();
        const PullCommand::Run pull = command.run();
        const double seconds = pull.seconds;
        if (pull.exitCode != 0 || pull.lastLine() != PullRules::summaryText(kLogSize)) {
            std::fprintf(stderr, "bench_pull: the command did not end with its summary (exit %d):\n%s%s\n",
                         pull.exitCode, qPrintable(pull.out), qPrintable(pull.err));
            return 1;
        }
        const bool priming = run == runs;
        std::printf("%-28s %10.1f\n",
                    fresh     ? "first of the day"
                    : priming ? "(priming)"
                              : "repeated",
                    seconds * 1000);
        if (!priming)
            (fresh ? commandFirst : commandRepeated).seconds.push_back(seconds);
    }

    const bool inProcess = repeated.best() < kTargetInProcess;
    const bool endToEnd = commandRepeated.best() < kTargetEndToEnd;
    std::printf("in process: first of the day best %.3f s, repeated best %.3f s worst %.3f s "
                "(target under %.1f s: %s)\n",
                firstOfDay.best(), repeated.best(), repeated.worst(), kTargetInProcess,
                inProcess ? "met" : "MISSED");
    std::printf("end to end: first of the day best %.3f s, repeated best %.3f s worst %.3f s "
                "(target under %.1f s: %s)\n",
                commandFirst.best(), commandRepeated.best(), commandRepeated.worst(), kTargetEndToEnd,
                endToEnd ? "met" : "MISSED");
    return expected && inProcess && endToEnd ? 0 : 1;
}
