// Times a reconciliation of a month: 300 employees of the generated log
// (about 20 000 punches) are merged into tbRwKehadiran by a whole-log pull
// first (not timed); then the log is read from the simulated terminal over
// loopback inside its bracket and compared with the employees and day rows,
// as "ravelin reconcile" and the "Rekonsiliasi" window do. The best of a few
// rounds counts.
//
//     eval "$(scripts/mariadb start /tmp/bench-db)"
//     build/release/bench/reconcile/bench_reconcile [employees] [rounds]
//
// Prints the time end to end (read and comparison apart as well) and the
// number of queries the gateway's connection sent for one comparison, read
// from the server's own count ("Questions") before and after; exits 1 when
// the target is missed or the comparison fails.

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "Fungsi.h"
#include "GeneratedLog.h"
#include "PullRules.h"
#include "QuietHost.h"
#include "Reconciliation.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TerminalWork.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "UiRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace GeneratedLog;

namespace {

constexpr int kDays = 30;
constexpr double kTargetSeconds = 5.0;

/// The connection's count of statements received, itself included.
std::optional<qint64> questions(Fungsi& db)
{
    const Result<RecordSet> status = db.query(QStringLiteral("show session status like 'Questions'"));
    if (!status || status->RecordCount() != 1)
        return std::nullopt;
    return status->value(0, 1).toLongLong();
}

struct Round
{
    double readSeconds = 0;
    double compareSeconds = 0;
    qint64 queries = -1;
    std::optional<Reconciliation::Report> report;
    QString failure;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int employees = argc > 1 ? qBound(10, QString::fromLocal8Bit(argv[1]).toInt(), 2000) : 300;
    const int rounds = argc > 2 ? qBound(1, QString::fromLocal8Bit(argv[2]).toInt(), 20) : 3;
    if (!TestDatabase::configured()) {
        std::fprintf(stderr,
                     "bench_reconcile: start a server first: eval \"$(scripts/mariadb start DIR)\"\n");
        return 2;
    }
    TestDatabase database;
    if (!database.isReady()) {
        std::fprintf(stderr, "bench_reconcile: %s\n", qPrintable(database.errorString()));
        return 2;
    }
    TestTerminal terminal;
    if (!terminal.start()) {
        std::fprintf(stderr, "bench_reconcile: %s\n", qPrintable(terminal.errorString()));
        return 2;
    }
    TermCtl control;
    {
        if (!openLink(control, terminal)) {
            std::fprintf(stderr, "bench_reconcile: the terminal control does not connect\n");
            return 2;
        }
    }
    UiRecorder ui;
    Fungsi db(ui);
    if (!db.DbOpen(database.connectionString())) {
        std::fprintf(stderr, "bench_reconcile: %s\n", qPrintable(db.lastError().message));
        return 2;
    }

    // Setup, not timed: the employees, the month on the terminal, merged whole.
    const QList<Punch> log = generate(employees, kDays, 20250301);
    seedEmployees(database, employees);
    QList<Emulator::GLogRecord> records;
    records.reserve(log.size());
    for (const Punch& p : log)
        records.append(record(p));
    if (!terminal.edit([&records](Emulator::TerminalState& s) { s.glog = records; }))
        return 2;
    const QDate from = kFirstDay;
    const QDate to = kFirstDay.addDays(kDays - 1);
    {
        const ManualClock clock(QDateTime(to.addDays(2), QTime(9, 0)));
        QuietHost host;
        AttendanceTransfer transfer(clock, db, control, host);
        transfer.PullAttendanceLog(PullMode::All);
        if (transfer.lastOutcome() != AttendanceTransfer::Outcome::Completed) {
            std::fprintf(stderr, "bench_reconcile: the setup pull ended with: %s\n",
                         qPrintable(host.lastMessage));
            return 2;
        }
    }
    const qint64 rows = database.scalar(QStringLiteral("select count(*) from tbRwKehadiran")).toLongLong();
    std::printf("bench_reconcile: %d employees, %d days (%s to %s), %lld punches, %lld day rows merged\n",
                employees, kDays, qPrintable(from.toString(Qt::ISODate)),
                qPrintable(to.toString(Qt::ISODate)), static_cast<long long>(log.size()),
                static_cast<long long>(rows));

    // What two status queries in a row count: the status query's own share.
    const std::optional<qint64> first = questions(db);
    const std::optional<qint64> second = questions(db);
    if (!first || !second) {
        std::fprintf(stderr, "bench_reconcile: the server does not count the session's queries\n");
        return 2;
    }
    const qint64 statusShare = *second - *first;

    std::optional<Round> best;
    for (int r = 0; r < rounds; ++r) {
        Round round;
        QElapsedTimer elapsed;
        std::vector<Reconciliation::Punch> punches;
        const std::optional<qint64> before = questions(db);
        elapsed.start();
        bool read = false;
        const QString result = runCommand(control, 1, Bracket::Around, [&]() -> std::optional<QString> {
            read = Reconciliation::readLog(control, 1, from, to, punches);
            return read ? std::optional<QString>(QString()) : std::nullopt;
        });
        round.readSeconds = double(elapsed.nsecsElapsed()) / 1e9;
        if (!read) {
            std::fprintf(stderr, "bench_reconcile: the log read failed: %s\n", qPrintable(result));
            return 1;
        }
        elapsed.start();
        Result<Reconciliation::Report> report =
            Reconciliation::compare(db, QStringLiteral("1"), from, to, punches);
        round.compareSeconds = double(elapsed.nsecsElapsed()) / 1e9;
        const std::optional<qint64> after = questions(db);
        if (!report) {
            std::fprintf(stderr, "bench_reconcile: the comparison failed: %s\n",
                         qPrintable(report.error().message));
            return 1;
        }
        if (before && after)
            round.queries = *after - *before - statusShare;
        round.report = std::move(report).value();
        std::printf("round %d: read %.2f s, compare %.2f s, %lld queries\n", r + 1, round.readSeconds,
                    round.compareSeconds, static_cast<long long>(round.queries));
        if (!best || round.readSeconds + round.compareSeconds < best->readSeconds + best->compareSeconds)
            best = std::move(round);
    }

    const double total = best->readSeconds + best->compareSeconds;
    std::printf("%s\n", qPrintable(Reconciliation::summary(*best->report)));
    for (const Reconciliation::Kind kind :
         {Reconciliation::Kind::Unknown, Reconciliation::Kind::Shared, Reconciliation::Kind::Unmerged,
          Reconciliation::Kind::Unmatched, Reconciliation::Kind::Review})
        std::printf("  %-64s %6zu\n", qPrintable(Reconciliation::title(kind)), best->report->of(kind).size());
    std::printf("reconcile end to end: %.2f s (read %.2f s, compare %.2f s); %lld queries to the database\n",
                total, best->readSeconds, best->compareSeconds, static_cast<long long>(best->queries));
    const bool met = total < kTargetSeconds;
    std::printf("target: under %.0f s end to end: %s\n", kTargetSeconds, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
