// One gateway, fifty terminals: a today-pull end to end (`ravelin pull`)
// with the terminals read one after another (--parallel-reads 1) against
// the default, in the same run, with the peak resident memory of each.
//
//     eval "$(scripts/mariadb start /tmp/bench-db)"
//     build/release/bench/terminals/bench_fifty_terminals [--delay-ms MS] [--parallel-reads N]
//                                                         [--ravelin PATH]
//
// Fifty simulated terminals on loopback, one office of 40 employees each;
// each log holds the office's last 30 days, about 4 000 records, of which a
// today-pull keeps yesterday's and today's. Ten terminals are silent (a
// socket that listens and never answers: the connect waits for its time
// limit) and ten are slow (every answer delayed, as `ravelin-term fault
// --delay-ms` does; 200 ms unless told). Before the two, the forty that
// answer are pulled without faults: that pull's time is the merge and what
// every pull costs besides reading.
//
// Goal: the default at most the slowest single terminal's read plus one
// connect timeout plus that fault-free pull, and at least 5 times faster
// than one after another; both leave the same day rows and print the same
// lines. The memory of the default may exceed that of one after another by
// no more than the whole logs of all terminals. --parallel-reads N times
// side by side with N instead of the default.

#include "Clock.h"
#include "InstallSettings.h"
#include "TermCtl.h"
#include "TerminalReader.h"
#include "TestDatabase.h"
#include "TestTerminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kTerminals = 50;
constexpr int kEmployees = 40;
constexpr int kDays = 30;
constexpr double kGoalRatio = 5.0;
const QDate kToday(2025, 3, 12); // a Wednesday

bool isSilent(int t)
{
    return t % 5 == 2;
}

bool isSlow(int t)
{
    return t % 5 == 4;
}

int enrollNo(int terminal, int employee)
{
    return 1000 + terminal * 100 + employee;
}

/// An office's punches: in, lunch out and back, out, on the workdays of the
/// days up to `kToday`.
QList<Emulator::GLogRecord> officeLog(int terminal)
{
    QList<Emulator::GLogRecord> log;
    for (int d = kDays - 1; d >= 0; --d) {
        const QDate day = kToday.addDays(-d);
        if (day.dayOfWeek() == 7)
            continue;
        for (const int minute : {7 * 60 + 10, 12 * 60, 12 * 60 + 40, 16 * 60 + 5}) {
            for (int e = 0; e < kEmployees; ++e)
                log.append(glogRecord(enrollNo(terminal, e), day, minute + (e * 7 + d) % 25, 1, e % 60));
        }
    }
    return log;
}

/// One run of the command: its time, the peak of its resident memory, how
/// it ended and what it printed.
struct Run
{
    double seconds = 0;
    long peakKb = 0;
    int exitCode = -1;
    QString out;
    QStringList rows;
};

class Bench
{
public:
    Bench(TestDatabase& database, QString executable, int delayMs)
        : m_database(database), m_executable(std::move(executable)), m_delayMs(delayMs)
    {}

    bool start()
    {
        for (int t = 0; t < kTerminals; ++t) {
            for (int e = 0; e < kEmployees; ++e) {
                if (!m_database
                         .insertEmployee(
                             TestEmployee::make(QStringLiteral("P-%1").arg(enrollNo(t, e)), enrollNo(t, e)))
                         .ok())
                    return false;
            }
            if (isSilent(t)) {
                m_silent[t] = std::make_unique<QTcpServer>();
                if (!m_silent[t]->listen(QHostAddress::LocalHost))
                    return false;
                m_ports[t] = m_silent[t]->serverPort();
                continue;
            }
            m_terminals[t] = std::make_unique<TestTerminal>();
            if (!m_terminals[t]->start())
                return false;
            const QList<Emulator::GLogRecord> log = officeLog(t);
            m_logRecords += log.size();
            if (!m_terminals[t]->edit([&log](Emulator::TerminalState& s) { s.glog = log; }))
                return false;
            m_ports[t] = m_terminals[t]->port();
        }
        InstallSettings install;
        const DbSettings db = m_database.settings();
        install.dbHost = db.host;
        install.dbPort = db.port;
        install.dbUser = db.user;
        install.dbName = db.database;
        install.saveTo(m_dir.filePath(QStringLiteral("install.ini")));
        return true;
    }

    qsizetype logRecords() const { return m_logRecords; }

    void slowDown(bool slow)
    {
        for (int t = 0; t < kTerminals; ++t) {
            if (isSlow(t))
                m_terminals[t]->setAnswerDelay(slow ? m_delayMs : 0);
        }
    }

    /// The slowest single read: a slow terminal's connect and read alone.
    double slowestRead()
    {
        const int t = 4;
        QElapsedTimer timer;
        timer.start();
        TermCtl control;
        qint32 machine = 1;
        QString address = QStringLiteral("127.0.0.1");
        if (!control.OpenTcpConnection(machine, address, m_ports[t], 0))
            return -1;
        const SystemClock clock;
        TerminalReader::Request request;
        request.name = QStringLiteral("T05");
        request.today = kToday;
        request.clock = &clock;
        request.wallNow = [] {
            return QDateTime::currentDateTime();
        };
        KeptProgress progress;
        const TerminalReader::Read read = TerminalReader::read(control, request, progress);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        control.CloseConnection();
        return read.outcome == AttendanceTransfer::Outcome::Completed ? seconds : -1;
    }

    /// How long a connect to a silent terminal takes to give up.
    double connectTimeout()
    {
        QElapsedTimer timer;
        timer.start();
        TermCtl control;
        qint32 machine = 1;
        QString address = QStringLiteral("127.0.0.1");
        const bool opened = control.OpenTcpConnection(machine, address, m_ports[2], 0);
        return opened ? -1 : double(timer.nsecsElapsed()) / 1e9;
    }

    /// `ravelin pull --mode today` of the terminals, into a database as it
    /// was before the first pull.
    Run pull(bool withFaulty, const QStringList& extra)
    {
        Run run;
        if (!m_database.exec(QStringLiteral("delete from tbRwKehadiran")) || !m_database.emptyGatewayTables())
            return run;
        QDir(m_dir.filePath(QStringLiteral("state"))).removeRecursively();
        QStringList arguments{QStringLiteral("pull"),       QStringLiteral("--mode"),
                              QStringLiteral("today"),      QStringLiteral("--date"),
                              kToday.toString(Qt::ISODate), QStringLiteral("--skpd"),
                              QStringLiteral("1")};
        for (int t = 0; t < kTerminals; ++t) {
            if (withFaulty || !isSilent(t))
                arguments
                    << QStringLiteral("--terminal")
                    << QStringLiteral("T%1=127.0.0.1:%2").arg(t + 1, 2, 10, QLatin1Char('0')).arg(m_ports[t]);
        }
        arguments += extra;
        const QString outPath = m_dir.filePath(QStringLiteral("out.txt"));
        QElapsedTimer timer;
        timer.start();
        const pid_t pid = spawn(arguments, outPath);
        if (pid <= 0)
            return run;
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) != pid)
            return run;
        run.seconds = double(timer.nsecsElapsed()) / 1e9;
        run.peakKb = usage.ru_maxrss;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        QFile out(outPath);
        if (out.open(QIODevice::ReadOnly))
            run.out = QString::fromUtf8(out.readAll());
        run.rows = snapshot();
        return run;
    }

private:
    // The child gets the bench's environment with the command's own folders
    // and the database password; its output goes to a file.
    pid_t spawn(const QStringList& arguments, const QString& outPath)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("RAVELIN_INSTALL_SETTINGS"), m_dir.filePath(QStringLiteral("install.ini")));
        env.insert(QStringLiteral("RAVELIN_STATE_DIR"), m_dir.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("RAVELIN_DB_PASSWORD"), m_database.settings().password);
        std::vector<QByteArray> envBytes;
        for (const QString& item : env.toStringList())
            envBytes.push_back(item.toLocal8Bit());
        std::vector<QByteArray> argBytes{QFile::encodeName(m_executable)};
        for (const QString& a : arguments)
            argBytes.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& a : argBytes)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (QByteArray& e : envBytes)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const QByteArray out = QFile::encodeName(outPath);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return failed == 0 ? pid : -1;
    }

    QStringList snapshot() const
    {
        const Result<RecordSet> rows = m_database.select(QStringLiteral(
            "select concat_ws(' ', id_contact, tgl, status, hadir, IFNULL(masuk, '-'), IFNULL(keluar, '-'), "
            "IFNULL(terlambat, '-'), IFNULL(pulang_awal, '-'), IFNULL(lembur, '-'), IFNULL(ceklog2, '-'), "
            "IFNULL(ceklog3, '-'), IFNULL(lokasi, '-')) as r from tbRwKehadiran order by id_contact, tgl"));
        QStringList out;
        for (int i = 0; rows && i < rows->RecordCount(); ++i)
            out.append(rows->value(i, QStringLiteral("r")).toString());
        return out;
    }

    TestDatabase& m_database;
    QString m_executable;
    int m_delayMs;
    QTemporaryDir m_dir;
    std::array<std::unique_ptr<TestTerminal>, kTerminals> m_terminals;
    std::array<std::unique_ptr<QTcpServer>, kTerminals> m_silent;
    std::array<quint16, kTerminals> m_ports{};
    qsizetype m_logRecords = 0;
};

void print(const char* name, const Run& run)
{
    std::printf("%-34s %9.1f %12.1f %6d %8lld\n", name, run.seconds, double(run.peakKb) / 1024.0,
                run.exitCode, static_cast<long long>(run.rows.size()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int delayMs = 200;
    QStringList lanes; // the gateway's default
    QString executable = QStringLiteral(RAVELIN_EXECUTABLE);
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--delay-ms"))
            delayMs = qBound(0, arguments[++i].toInt(), 10000);
        else if (arguments[i] == QLatin1String("--ravelin"))
            executable = arguments[++i];
        else if (arguments[i] == QLatin1String("--parallel-reads")) {
            lanes = QStringList{arguments[i], arguments[i + 1]};
            ++i;
        }
    }
    if (!TestDatabase::configured()) {
        std::fprintf(stderr,
                     "bench_fifty_terminals: start a server first: eval \"$(scripts/mariadb start DIR)\"\n");
        return 2;
    }
    TestDatabase database;
    if (!database.isReady()) {
        std::fprintf(stderr, "bench_fifty_terminals: %s\n", qPrintable(database.errorString()));
        return 2;
    }
    Bench bench(database, executable, delayMs);
    if (!bench.start()) {
        std::fprintf(stderr, "bench_fifty_terminals: could not start the terminals or seed the database\n");
        return 2;
    }
    std::printf("bench_fifty_terminals: %d terminals (%d silent, %d slow by %d ms an answer), %d employees "
                "each, %lld records in the logs; a today-pull\n",
                kTerminals, kTerminals / 5, kTerminals / 5, delayMs, kEmployees,
                static_cast<long long>(bench.logRecords()));

    const Run faultFree = bench.pull(false, {});
    bench.slowDown(true);
    const double slowest = bench.slowestRead();
    const double timeout = bench.connectTimeout();
    const Run oneByOne = bench.pull(true, {QStringLiteral("--parallel-reads"), QStringLiteral("1")});
    const Run sideBySide = bench.pull(true, lanes);

    std::printf("%-34s %9s %12s %6s %8s\n", "ravelin pull --mode today", "seconds", "peak MiB", "exit",
                "rows");
    print("the 40 that answer, no faults", faultFree);
    print("all 50, --parallel-reads 1", oneByOne);
    print(lanes.isEmpty() ? "all 50, default" : qPrintable(QStringLiteral("all 50, ") + lanes.join(u' ')),
          sideBySide);
    std::printf("slowest single read %.1f s, connect timeout %.1f s\n", slowest, timeout);

    const double bound = slowest + timeout + faultFree.seconds;
    const double ratio = sideBySide.seconds > 0 ? oneByOne.seconds / sideBySide.seconds : 0;
    // Every record of every log held at once, as the terminal control keeps
    // them (ten 32-bit words each).
    const double logsMiB = double(bench.logRecords()) * 40 / (1024.0 * 1024.0);
    const double extraMiB = double(sideBySide.peakKb - oneByOne.peakKb) / 1024.0;
    const bool sameRows =
        !sideBySide.rows.isEmpty() && sideBySide.rows == oneByOne.rows && sideBySide.rows == faultFree.rows;
    const bool sameLines = sideBySide.out == oneByOne.out && !sideBySide.out.isEmpty();
    const bool fast = sideBySide.seconds <= bound;
    const bool faster = ratio >= kGoalRatio;
    const bool lean = extraMiB <= logsMiB;
    std::printf(
        "default %.1f s against at most %.1f s (slowest read + connect timeout + fault-free pull): %s\n",
        sideBySide.seconds, bound, fast ? "met" : "MISSED");
    std::printf("one after another / default = %.1f (goal: at least %.0f): %s\n", ratio, kGoalRatio,
                faster ? "met" : "MISSED");
    std::printf("memory: the default's peak %+.1f MiB over one after another's (at most the whole logs, "
                "%.1f MiB): %s\n",
                extraMiB, logsMiB, lean ? "met" : "MISSED");
    std::printf("day rows: %lld, %s; lines printed: %s\n", static_cast<long long>(sideBySide.rows.size()),
                sameRows ? "identical" : "DIFFERENT", sameLines ? "identical" : "DIFFERENT");
    if (!sameRows || !sameLines || faultFree.exitCode != 0 || sideBySide.exitCode != 2) {
        std::fprintf(stderr, "bench_fifty_terminals: the default run printed:\n%s\n",
                     qPrintable(sideBySide.out));
        return 1;
    }
    return fast && faster && lean ? 0 : 3;
}
