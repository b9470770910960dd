// Runs a whole-log pull (mode 1: every record merged) of 200 employees over
// 25 working days, 4 punches a day, from the simulated terminal on a loopback
// port into an empty tbRwKehadiran, then replays the statement texts that
// pull sent, in the same order, on a bare connection (Qt's MySQL driver and
// nothing else): the server's share of the pull. The texts are captured once
// from the server's general log; pull and replay then run in two
// alternating rounds, each from an empty table and punch ledger, and the
// best round of each is reported. The pull's time includes fetching every
// record from the terminal and the roster of its "today" (a day after the
// log). Last, the same pull end to end as `ravelin pull --mode all`, and,
// with --baseline, the same with another build of the command (an older
// one, say) in the same run, each with the statements it sent per record.
// Meant for the server's default durability.
//
//   eval "$(scripts/mariadb start /tmp/bench-db)"
//   build/<tree>/bench/merge/bench_merge [employees] [--baseline PATH]
//
// Prints merged records per second and statements per record; exits 1 when
// a target is missed (10 000 records a second, in process and end to end)
// or the runs leave different tables.
#include "AttendanceTransfer.h"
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
#include <QDate>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

int g_employees = 200; // 200 unless the first argument says otherwise
constexpr int kWorkingDays = 25;
constexpr int kPunchesPerDay = 4;
constexpr double kTargetPerSecond = 10000.0;

using Record = Emulator::GLogRecord;

class BenchHost final : public TransferHost
{
public:
    QString workUnits() const override { return QStringLiteral("1"); }
    QString location() const override { return QStringLiteral("0"); }
    bool connected() const override { return true; }
    qint32 machineNumber() const override { return 1; }
    QString terminalName() const override { return QStringLiteral("bench"); }
    void setMessage(const QString& text) override { last = text; }
    void setBusy(bool) override {}
    void setTimerEnabled(bool) override {}
    void processEvents() override {}
    QString last;
};

// CPU time of this thread, which runs the client side of both measurements.
qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "failed: %s\n  %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

bool seedEmployees(QSqlDatabase& db)
{
    QStringList rows;
    for (int e = 0; e < g_employees; ++e) {
        QString row = QStringLiteral("('P-%1',%2,1,'Aktif',1").arg(e).arg(1001 + e);
        for (int d = 0; d < 7; ++d)
            row += QStringLiteral(",'07:30','16:00'");
        rows.append(row + QLatin1Char(')'));
    }
    return run(db, QStringLiteral("insert into tbPegawai (idtbPegawai,idelektronik,skpd,kedudukanHukum,shift,"
                                  "m1,k1,m2,k2,m3,k3,m4,k4,m5,k5,m6,k6,m7,k7) values ") +
                       rows.join(QLatin1Char(',')));
}

// The terminal keeps its log in time order: every day, everyone's arrival,
// the lunch break out and in, and the departure.
QList<Record> makeLog()
{
    QRandomGenerator random(20250115);
    QList<Record> log;
    QDate day(2025, 1, 6);
    for (int worked = 0; worked < kWorkingDays; day = day.addDays(1)) {
        if (day.dayOfWeek() > 5)
            continue;
        ++worked;
        const int bases[kPunchesPerDay][2] = {{7, 0}, {12, 0}, {12, 50}, {16, 0}};
        for (const auto& base : bases) {
            QList<Record> slot;
            for (int e = 0; e < g_employees; ++e) {
                const int minutes = base[0] * 60 + base[1] + int(random.bounded(70));
                slot.append(glogRecord(1001 + e, day, minutes, 65537));
            }
            std::sort(slot.begin(), slot.end(), [](const Record& a, const Record& b) {
                return a.hour * 60 + a.minute < b.hour * 60 + b.minute;
            });
            log += slot;
        }
    }
    return log;
}

QString tableDigest(QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral(
        "select count(*), sum(crc32(concat_ws('|',id,id_contact,tgl,id_shift,idtbPegawai,status,"
        "hadir,masuk,keluar,jadwal_masuk,jadwal_keluar,terlambat,pulang_awal,lembur,ceklog2,"
        "ceklog3,lokasi,lokasi_keluar,verifikasi))) from tbRwKehadiran"));
    if (!q.next())
        return q.lastError().text();
    return q.value(0).toString() + QLatin1Char('/') + q.value(1).toString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // An optional number sets the employees (for quick runs).
    QString baseline;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--baseline") && i + 1 < arguments.size())
            baseline = arguments[++i];
        else if (arguments[i].toInt() > 0)
            g_employees = arguments[i].toInt();
    }
    if (!TestDatabase::configured()) {
        std::fprintf(stderr, "RAVELIN_TEST_DB_* are not set: eval \"$(scripts/mariadb start DIR)\" first\n");
        return 2;
    }
    const TestDatabase database;
    if (!database.isReady()) {
        std::fprintf(stderr, "no benchmark database: %s\n", qPrintable(database.errorString()));
        return 2;
    }
    QSqlDatabase admin = database.handle();
    if (!seedEmployees(admin))
        return 2;

    const QList<Record> log = makeLog();
    TestTerminal terminal;
    if (!terminal.start()) {
        std::fprintf(stderr, "the simulated terminal does not start: %s\n",
                     qPrintable(terminal.errorString()));
        return 2;
    }
    if (!terminal.edit([&log](Emulator::TerminalState& s) { s.glog = log; }))
        return 2;
    TermCtl termCtl;
    {
        if (!openLink(termCtl, terminal)) {
            std::fprintf(stderr, "the terminal control does not connect\n");
            return 2;
        }
    }

    UiRecorder ui;
    BenchHost host;
    Fungsi fungsi(ui);
    // "Today" is a day after the log, so the roster's rows stand apart.
    const ManualClock clock(QDateTime(QDate(2025, 3, 3), QTime(9, 0)));
    AttendanceTransfer transfer(clock, fungsi, termCtl, host);
    const DbSettings settings = database.settings();
    const QString summary = PullRules::summaryText(qint32(log.size()));
    bool pullsOk = true;
    const auto pull = [&] {
        transfer.PullAttendanceLog(PullMode::All);
        if (host.last != summary || !transfer.gstrErrorText().isEmpty()) {
            std::fprintf(stderr, "the pull ended with \"%s\" (%s)\n", qPrintable(host.last),
                         qPrintable(transfer.gstrErrorText()));
            pullsOk = false;
        }
    };

    // Every run starts from an empty attendance table and an empty punch
    // ledger (once it exists), as the first whole pull of a gateway does.
    const auto emptyTables = [&admin] {
        for (const char* table : {"tbRwKehadiran", "ravelin_punch", "ravelin_day", "ravelin_terminal"}) {
            QSqlQuery q(admin);
            q.exec(QStringLiteral("truncate table ") + QLatin1String(table));
        }
    };

    int status = 0;
    // 1. Capture the statement texts of one pull from the server's general log.
    emptyTables();
    if (!fungsi.DbOpen(Fungsi::BuildConnectionString(settings))) {
        std::fprintf(stderr, "the merge's connection does not open: %s\n",
                     qPrintable(fungsi.lastError().message));
        return 2;
    }
    const Result<qint64> id = fungsi.connectionId();
    const qint64 connectionId = id ? *id : -1;
    run(admin, QStringLiteral("truncate table mysql.general_log"));
    run(admin, QStringLiteral("set global log_output='TABLE'"));
    run(admin, QStringLiteral("set global general_log=1"));
    pull();
    run(admin, QStringLiteral("set global general_log=0"));
    QStringList statements;
    {
        QSqlQuery q(admin);
        q.setForwardOnly(true);
        q.exec(QStringLiteral(
                   "select argument from mysql.general_log where command_type='Query' and thread_id=") +
               QString::number(connectionId));
        while (q.next())
            statements.append(QString::fromUtf8(q.value(0).toByteArray()));
    }
    run(admin, QStringLiteral("truncate table mysql.general_log"));
    const QString capturedDigest = tableDigest(admin);

    // 2. The pull and the bare replay, each from empty tables, in
    // alternating rounds; the best round of each counts, which keeps the load
    // of a shared machine from favouring either side.
    QSqlDatabase bare = QSqlDatabase::cloneDatabase(admin, QStringLiteral("bare"));
    bare.open();
    const auto replay = [&] {
        qint64 values = 0;
        for (const QString& sql : std::as_const(statements)) {
            QSqlQuery q(bare);
            q.setForwardOnly(true);
            q.exec(sql);
            while (q.next()) {
                for (int c = 0, n = q.record().count(); c < n; ++c)
                    values += q.value(c).isNull() ? 0 : 1;
            }
        }
        return values;
    };
    constexpr int kRounds = 2;
    qint64 pullMs = -1, replayMs = -1, pullCpuMs = -1, replayCpuMs = -1, values = 0;
    QString pullDigest, replayDigest;
    QElapsedTimer timer;
    for (int round = 0; round < kRounds; ++round) {
        emptyTables();
        fungsi.DbOpen(Fungsi::BuildConnectionString(settings));
        qint64 cpu = threadCpuMs();
        timer.start();
        pull();
        qint64 wall = timer.elapsed();
        cpu = threadCpuMs() - cpu;
        if (pullMs < 0 || wall < pullMs)
            pullMs = wall;
        if (pullCpuMs < 0 || cpu < pullCpuMs)
            pullCpuMs = cpu;
        pullDigest = tableDigest(admin);

        emptyTables();
        cpu = threadCpuMs();
        timer.restart();
        values = replay();
        wall = timer.elapsed();
        cpu = threadCpuMs() - cpu;
        if (replayMs < 0 || wall < replayMs)
            replayMs = wall;
        if (replayCpuMs < 0 || cpu < replayCpuMs)
            replayCpuMs = cpu;
        replayDigest = tableDigest(admin);
    }

    // 3. The same pull end to end: `ravelin pull --mode all`, a process of
    // its own (its start, the terminal's link and the roster included),
    // from an empty table and an empty punch ledger; the statements it sent
    // counted in the server's general log.
    termCtl.CloseConnection(); // the terminal talks to one client at a time
    struct EndToEnd
    {
        PullCommand::Run run;
        qint64 statements = 0;
        QString digest;
        bool ok = false;
    };
    const auto endToEnd = [&](const QString& executable) {
        emptyTables();
        run(admin, QStringLiteral("truncate table mysql.general_log"));
        run(admin, QStringLiteral("set global general_log=1"));
        const PullCommand command(executable, database, QStringLiteral("bench"), terminal.port(),
                                  QStringLiteral("all"), clock.now().date());
        EndToEnd e;
        e.run = command.run();
        run(admin, QStringLiteral("set global general_log=0"));
        QSqlQuery q(admin);
        q.exec(
            QStringLiteral("select count(*) from mysql.general_log where command_type='Query' and "
                           "thread_id <> connection_id() and argument not like 'set global general_log%'"));
        e.statements = q.next() ? q.value(0).toLongLong() : -1;
        run(admin, QStringLiteral("truncate table mysql.general_log"));
        e.digest = tableDigest(admin);
        e.ok = e.run.exitCode == 0 && e.run.lastLine() == summary;
        if (!e.ok)
            std::fprintf(stderr, "%s pull ended with exit %d:\n%s%s\n", qPrintable(executable),
                         e.run.exitCode, qPrintable(e.run.out), qPrintable(e.run.err));
        return e;
    };
    const EndToEnd command = endToEnd(QStringLiteral(RAVELIN_EXECUTABLE));
    std::optional<EndToEnd> older;
    if (!baseline.isEmpty())
        older = endToEnd(baseline);
    const auto perSecondOf = [&log](const EndToEnd& e) {
        return e.run.seconds > 0 ? double(log.size()) / e.run.seconds : 0.0;
    };
    const auto perRecord = [&log](qint64 sent) {
        return QString::number(double(sent) / double(log.size()), 'f', 4);
    };

    const double perSecond = pullMs > 0 ? log.size() * 1000.0 / double(pullMs) : 0.0;
    const double commandPerSecond = perSecondOf(command);
    QTextStream out(stdout);
    out << "records pulled:     " << log.size() << " (all merged)\n"
        << "pull:               " << pullMs << " ms, " << qRound(perSecond)
        << " records/s in process (target >= " << kTargetPerSecond << "), " << statements.size()
        << " statements, " << perRecord(statements.size()) << " a record\n"
        << "ravelin pull:       " << qRound64(command.run.seconds * 1000) << " ms, "
        << qRound(commandPerSecond) << " records/s end to end (target >= " << kTargetPerSecond << "), "
        << command.statements << " statements, " << perRecord(command.statements) << " a record\n";
    if (older) {
        out << "baseline pull:      " << qRound64(older->run.seconds * 1000) << " ms, "
            << qRound(perSecondOf(*older)) << " records/s end to end, " << older->statements
            << " statements, " << perRecord(older->statements) << " a record (" << baseline << ")\n";
    }
    out << "bare replay:        " << replayMs << " ms, "
        << qRound(replayMs > 0 ? log.size() * 1000.0 / double(replayMs) : 0.0)
        << " records/s (the server's share; " << values << " values read)\n"
        << "client CPU:         pull " << pullCpuMs << " ms (at most "
        << qRound(pullCpuMs > 0 ? log.size() * 1000.0 / double(pullCpuMs) : 0.0)
        << " records/s on a server that answers at once), replay " << replayCpuMs << " ms\n"
        << "report boxes:       " << ui.boxes.size()
        << (ui.boxes.isEmpty() ? QString() : QStringLiteral(" (first: ") + ui.boxes.first() + u')') << "\n"
        << "table digests:      capture " << capturedDigest << ", pull " << pullDigest << ", replay "
        << replayDigest << ", ravelin pull " << command.digest
        << (older ? QStringLiteral(", baseline ") + older->digest : QString()) << "\n";
    if (pullDigest != replayDigest || pullDigest != capturedDigest || pullDigest != command.digest) {
        out << "FAIL: the runs left different tables\n";
        status = 1;
    }
    if (older && older->digest != pullDigest)
        out << "note: the baseline left other rows\n";
    if (perSecond < kTargetPerSecond || commandPerSecond < kTargetPerSecond || !ui.boxes.isEmpty() ||
        !pullsOk || !command.ok) {
        out << "FAIL: a target is missed\n";
        status = 1;
    }
    out.flush();

    fungsi.close();
    bare.close();
    return status;
}
