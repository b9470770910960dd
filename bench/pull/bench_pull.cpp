// Times one scheduled pull (today's records) over a 150 000-record general log
// that holds 300 punches of today, and splits it into the roster, the bulk
// read of the log, the walk over its records and the merges.
//
//     eval "$(scripts/mariadb start /tmp/bench-db)"
//     build/release/bench/pull/bench_pull [runs]
//
// The first run prepares the day's roster and creates the check-ins; later
// runs find the roster and merge the same punches again. The merge's
// statements commit one by one, so the merge time is mostly the server's
// commits; a second series of runs groups the merges of every 25 records into
// one transaction to show how much of it that is (the product does not).

#include "AttendanceMerge.h"
#include "AttendanceTransfer.h"
#include "Clock.h"
#include "Fungsi.h"
#include "PullRules.h"
#include "TermCtl.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TransferHost.h"
#include "UiRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kEmployees = 150;
constexpr int kTodaysPunches = 2 * kEmployees;
constexpr double kTargetSeconds = 3.0;
const QDate kToday(2025, 3, 12);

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
    log.reserve(PullRules::kMaxRecords);
    const int older = PullRules::kMaxRecords - kTodaysPunches;
    // Old days end before yesterday, which a today-pull merges too.
    const QDate first = kToday.addDays(-401);
    for (int i = 0; i < older; ++i) {
        Emulator::GLogRecord r;
        const QDate day = first.addDays(i * 400 / older);
        r.enrollNo = 1 + i % kEmployees;
        r.verifyMode = 65537;
        r.year = day.year();
        r.month = day.month();
        r.day = day.day();
        r.hour = i % 2 == 0 ? 7 : 16;
        r.minute = i % 60;
        log.append(r);
    }
    for (int i = 0; i < kTodaysPunches; ++i) {
        Emulator::GLogRecord r;
        r.enrollNo = 1 + i % kEmployees;
        r.verifyMode = i % 7 == 0 ? 65539 : 65537;
        r.year = kToday.year();
        r.month = kToday.month();
        r.day = kToday.day();
        r.hour = i < kEmployees ? 7 : 16;
        r.minute = (i * 7) % 60;
        log.append(r);
    }
    return log;
}

double ms(qint64 nsecs)
{
    return double(nsecs) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 20) : 3;
    if (!TestDatabase::configured()) {
        std::fprintf(stderr, "bench_pull: start a server first: eval \"$(scripts/mariadb start DIR)\"\n");
        return 2;
    }
    TestDatabase database;
    if (!database.isReady()) {
        std::fprintf(stderr, "bench_pull: %s\n", qPrintable(database.errorString()));
        return 2;
    }
    for (int n = 1; n <= kEmployees; ++n) {
        if (!database.insertEmployee(TestEmployee::make(QStringLiteral("P-%1").arg(n), n, 1)).ok()) {
            std::fprintf(stderr, "bench_pull: could not insert the employees\n");
            return 2;
        }
    }

    TestTerminal terminal;
    if (!terminal.start()) {
        std::fprintf(stderr, "bench_pull: %s\n", qPrintable(terminal.errorString()));
        return 2;
    }
    const QList<Emulator::GLogRecord> log = makeLog();
    if (!terminal.edit([&log](Emulator::TerminalState& s) { s.glog = log; }))
        return 2;

    UiRecorder ui;
    Fungsi db(ui);
    TermCtl termCtl;
    qint32 machine = 1;
    QString address = terminal.address();
    if (!db.DbOpen(database.connectionString()) ||
        !termCtl.OpenTcpConnection(machine, address, terminal.port(), 0)) {
        std::fprintf(stderr, "bench_pull: could not connect\n");
        return 2;
    }

    ManualClock clock(QDateTime(kToday, QTime(17, 0)));
    QElapsedTimer elapsed;
    TimingHost host(elapsed);
    AttendanceTransfer transfer(clock, db, termCtl, host);
    AttendanceMerge merge(db, host);
    qint64 mergeNs = 0;
    int merged = 0;
    bool grouped = false;
    transfer.setMergeFunction([&](const MergeCall& c) {
        QElapsedTimer t;
        t.start();
        if (grouped && merged % 25 == 0)
            db.DbExecute(QStringLiteral("START TRANSACTION"));
        const Result<void> outcome = merge.MergeAttendanceRecord(c);
        ++merged;
        if (grouped && (merged % 25 == 0 || merged == kTodaysPunches))
            db.DbExecute(QStringLiteral("COMMIT"));
        mergeNs += t.nsecsElapsed();
        return outcome;
    });

    std::printf("bench_pull: mode 3 over %d records, %d of today, %d employees, %d runs\n", int(log.size()),
                kTodaysPunches, kEmployees, runs);
    std::printf("%-5s %10s %10s %10s %10s %10s %10s %8s\n", "run", "total ms", "roster", "read", "walk",
                "merge", "fetch", "merged");
    bool withinTarget = true;
    for (int run = 1; run <= 2 * runs; ++run) {
        grouped = run > runs;
        if (run == runs + 1)
            std::printf("the same pulls with the merges of every 25 records in one transaction:\n");
        mergeNs = 0;
        merged = 0;
        elapsed.start();
        transfer.PullAttendanceLog(PullMode::Today);
        const qint64 total = elapsed.nsecsElapsed();
        const qint64 roster = host.rosterDone;
        const qint64 read = host.readDone - host.rosterDone;
        const qint64 walk = total - host.readDone - mergeNs;
        std::printf("%-5d %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %8d\n", run, ms(total), ms(roster),
                    ms(read), ms(walk), ms(mergeNs), ms(read + walk), merged);
        if (host.lastMessage != PullRules::summaryText(PullRules::kMaxRecords) || merged != kTodaysPunches) {
            std::fprintf(stderr, "bench_pull: unexpected end: %s\n", qPrintable(host.lastMessage));
            return 1;
        }
        if (!grouped)
            withinTarget = withinTarget && double(total) / 1e9 < kTargetSeconds;
    }
    const qint64 rows =
        database.scalar(QStringLiteral("select count(*) from tbRwKehadiran where masuk <> ''")).toLongLong();
    std::printf("rows with a check-in: %lld of %d; report boxes: %lld\n", rows, kEmployees,
                static_cast<long long>(ui.boxes.size()));
    if (!ui.boxes.isEmpty())
        std::printf("last box: %s\n", qPrintable(ui.boxes.last()));
    std::printf("target: every pull under %.1f s: %s\n", kTargetSeconds, withinTarget ? "met" : "MISSED");
    return withinTarget ? 0 : 1;
}
