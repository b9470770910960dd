// A simulated day of the pull service, as `ravelin serve` runs it: the
// one-minute tick from 00:00 to 23:59 on an injected clock, a pull every 15
// minutes and at two scheduled times, against a terminal holding 300 000
// records (each pull takes the newest 150 000) and a database of 2 000
// employees with a month of day rows. Punches of the day arrive on the
// terminal as the clock passes their time.
//
//     eval "$(scripts/mariadb start /tmp/bench-db)"
//     build/release/bench/serve/bench_serve
//
// Prints the time of every pull and the process's resident memory after it
// (the simulated terminal runs in this process too). Memory follows the
// pull's work, which grows as the day's punches arrive; the bench fails when
// it keeps growing once every punch of the day is in and each pull has the
// same work.

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "Fungsi.h"
#include "PullRules.h"
#include "PullScheduler.h"
#include "PullService.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TransferParts.h"
#include "UiRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEmployees = 2000;
constexpr int kLogRecords = 300000;
constexpr int kMonthDays = 31;
const QDate kToday(2025, 3, 12); // a Wednesday
/// Memory may grow this much from the first pull that finds all of the
/// day's punches to the last pull (the same work each time), no more.
constexpr double kGrowthLimitMb = 8.0;

/// The terminal's log before the day: two punches per employee and working
/// day, going back from yesterday until the log holds kLogRecords.
QList<Emulator::GLogRecord> history()
{
    QList<Emulator::GLogRecord> log;
    log.reserve(kLogRecords);
    int daysBack = (kLogRecords + 2 * kEmployees - 1) / (2 * kEmployees);
    for (QDate day = kToday.addDays(-daysBack); day < kToday && log.size() < kLogRecords;
         day = day.addDays(1)) {
        for (int e = 1; e <= kEmployees && log.size() < kLogRecords; ++e)
            log.append(glogRecord(e, day, 7 * 60 + e % 50, 65537, e % 60));
        for (int e = 1; e <= kEmployees && log.size() < kLogRecords; ++e)
            log.append(glogRecord(e, day, 16 * 60 + e % 50, 65537, e % 60));
    }
    return log;
}

/// Today's punches in time order: check-ins from 06:30, check-outs from 16:00.
std::vector<Emulator::GLogRecord> todaysPunches()
{
    std::vector<Emulator::GLogRecord> punches;
    for (int e = 1; e <= kEmployees; ++e)
        punches.push_back(glogRecord(e, kToday, 6 * 60 + 30 + e % 120, 65537, e % 60));
    for (int e = 1; e <= kEmployees; ++e)
        punches.push_back(glogRecord(e, kToday, 16 * 60 + e % 150, 65537, e % 60));
    std::stable_sort(punches.begin(), punches.end(), [](const auto& a, const auto& b) {
        return a.hour * 60 + a.minute < b.hour * 60 + b.minute;
    });
    return punches;
}

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

bool seedDatabase(const TestDatabase& database)
{
    QStringList employees;
    for (int e = 1; e <= kEmployees; ++e) {
        employees.append(
            QStringLiteral("('P-%1', 'Pegawai %1', %1, 1, 'Aktif', 1, '07:30', '16:00', '07:30', "
                           "'16:00', '07:30', '16:00', '07:30', '16:00', '07:30', '16:00')")
                .arg(e));
    }
    if (!database.exec(
            QStringLiteral("insert into tbPegawai (idtbPegawai, nama, idelektronik, skpd, "
                           "kedudukanHukum, shift, m1, k1, m2, k2, m3, k3, m4, k4, m5, k5) values ") +
            employees.join(QLatin1Char(','))))
        return false;
    // A month of day rows before today, as earlier pulls left them.
    for (int d = kMonthDays; d >= 1; --d) {
        const QString day = kToday.addDays(-d).toString(Qt::ISODate);
        if (!database.exec(
                QStringLiteral("insert into tbRwKehadiran (id_contact, tgl, skpd, idtbPegawai, status, "
                               "hadir, masuk, keluar, jadwal_masuk, jadwal_keluar, terlambat, lokasi, "
                               "lokasi_keluar) select idelektronik, '%1', skpd, idtbPegawai, '', 1, "
                               "'07:25', '16:10', '07:30', '16:00', 0, 'Kantor', 'Kantor' from "
                               "tbPegawai")
                    .arg(day)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir state;
    qputenv("RAVELIN_STATE_DIR", state.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    if (!TestDatabase::configured()) {
        std::fprintf(stderr, "bench_serve: start a server first: eval \"$(scripts/mariadb start DIR)\"\n");
        return 2;
    }
    TestDatabase database;
    if (!database.isReady() || !seedDatabase(database)) {
        std::fprintf(stderr, "bench_serve: could not prepare the database: %s\n",
                     qPrintable(database.errorString()));
        return 2;
    }
    TestTerminal terminal;
    const QList<Emulator::GLogRecord> log = history();
    if (!terminal.start() || !terminal.edit([&log](Emulator::TerminalState& s) { s.glog = log; })) {
        std::fprintf(stderr, "bench_serve: %s\n", qPrintable(terminal.errorString()));
        return 2;
    }

    GatewayValues values;
    values.terminalHost = terminal.address();
    values.terminalPort = terminal.port();
    values.terminalName = QStringLiteral("bench");
    values.workUnits = QStringLiteral("1");
    values.location = QStringLiteral("Kantor");
    values.scheduleTime1 = QStringLiteral("08:05");
    values.scheduleTime2 = QStringLiteral("16:35");
    values.db = database.settings();

    UiRecorder ui;
    Fungsi db(ui);
    ManualClock clock(QDateTime(kToday, QTime(0, 0)));
    // The last line only: a pull prints thousands of progress lines.
    QString lastLine;
    LineHost host(values, db, [&lastLine](const QString& line) { lastLine = line; });
    TransferParts parts(clock, db, host, host);
    PullService service(host, parts);
    AttendanceTransfer& transfer = parts.transfer();
    host.ConnectDatabase();
    if (!db.isOpen() || !service.connectTerminal()) {
        std::fprintf(stderr, "bench_serve: could not connect: %s\n", qPrintable(lastLine));
        return 2;
    }
    // The service's first pull is 15 minutes after it starts.
    parts.scheduler().setLastPullTime(clock.now());

    const std::vector<Emulator::GLogRecord> today = todaysPunches();
    std::size_t arrived = 0;
    std::printf("bench_serve: %d records on the terminal, %d employees, %d days of rows; a day of ticks\n",
                kLogRecords, kEmployees, kMonthDays);
    std::printf("%-6s %-6s %9s %9s %8s %7s %9s\n", "pull", "time", "ms", "RSS MB", "fetched", "failed",
                "merged");
    std::vector<double> rss;
    std::vector<double> times;
    // The first pull that met every punch of the day; from there on each
    // pull has the same work.
    std::optional<std::size_t> allIn;
    int pulls = 0;
    bool failed = false;
    for (int minute = 0; minute < 24 * 60; ++minute) {
        clock.set(QDateTime(kToday, QTime(minute / 60, minute % 60)));
        // The punches made since the last tick reach the terminal's log.
        QList<Emulator::GLogRecord> fresh;
        while (arrived < today.size() && today[arrived].hour * 60 + today[arrived].minute <= minute)
            fresh.append(today[arrived++]);
        if (!fresh.isEmpty())
            terminal.edit([&fresh](Emulator::TerminalState& s) { s.glog.append(fresh); });

        const QDateTime before = parts.scheduler().gLastPullTime();
        QElapsedTimer elapsed;
        elapsed.start();
        service.tick();
        if (parts.scheduler().gLastPullTime() == before)
            continue;
        const double ms = double(elapsed.nsecsElapsed()) / 1e6;
        ++pulls;
        times.push_back(ms);
        rss.push_back(residentMb());
        if (!allIn && arrived == today.size())
            allIn = rss.size() - 1;
        const PullRules::PullTally& tally = transfer.lastTally();
        std::printf("%-6d %-6s %9.1f %9.1f %8d %7d %9zu\n", pulls,
                    qPrintable(clock.now().toString(QStringLiteral("HH:mm"))), ms, rss.back(), tally.fetched,
                    tally.failed, arrived);
        std::fflush(stdout);
        if (transfer.lastOutcome() != AttendanceTransfer::Outcome::Completed || tally.failed > 0) {
            std::fprintf(stderr, "bench_serve: pull %d did not complete: %s\n", pulls,
                         qPrintable(transfer.gstrErrorText()));
            failed = true;
            break;
        }
    }
    service.closeTerminal();
    if (failed || !allIn || rss.size() - *allIn < 10)
        return 1;

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double growth = rss.back() - rss[*allIn];
    const qint64 present =
        database
            .scalar(QStringLiteral("select count(*) from tbRwKehadiran where tgl = '%1' and hadir = 1")
                        .arg(kToday.toString(Qt::ISODate)))
            .toLongLong();
    std::printf("pulls: %d; per pull: median %.0f ms, slowest %.0f ms\n", pulls, sorted[sorted.size() / 2],
                sorted.back());
    std::printf("resident memory: after pull 1 %.1f MB, after pull %zu (the first with all of the day's "
                "punches) %.1f MB, "
                "after the last %.1f MB, most %.1f MB\n",
                rss.front(), *allIn + 1, rss[*allIn], rss.back(), *std::max_element(rss.begin(), rss.end()));
    std::printf("today's rows present: %lld of %d; report boxes: %lld\n", present, kEmployees,
                static_cast<long long>(ui.boxes.size()));
    const bool steady = growth <= kGrowthLimitMb && present == kEmployees;
    std::printf("target: memory from pull %zu to the last grows %.1f MB (limit %.0f MB), every employee "
                "present: %s\n",
                *allIn + 1, growth, kGrowthLimitMb, steady ? "met" : "MISSED");
    return steady ? 0 : 1;
}
