/*
 * Prepares the surroundings of a benchmark: a database with employees and a simulated terminal
 * with a given log. The database is filled before the terminal starts, and the log is set last.
 * The first step that fails prints one line under the benchmark's name and ends the setup with
 * false.
 */
#include "BenchOffice.h"

#include <cstdio>

BenchArguments benchArguments(const QStringList& arguments, int count, int most, QString executable)
{
    BenchArguments told{count, std::move(executable)};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--ravelin") && i + 1 < arguments.size())
            told.executable = arguments[++i];
        else
            told.count = qBound(1, arguments[i].toInt(), most);
    }
    return told;
}

bool BenchOffice::start(const char* bench, int employees, const QList<Emulator::GLogRecord>& log)
{
    if (!TestDatabase::configured()) {
        std::fprintf(stderr, "%s: start a server first: eval \"$(scripts/mariadb start DIR)\"\n", bench);
        return false;
    }
    if (!database.isReady()) {
        std::fprintf(stderr, "%s: %s\n", bench, qPrintable(database.errorString()));
        return false;
    }
    for (int n = 1; n <= employees; ++n) {
        if (!database.insertEmployee(TestEmployee::make(QStringLiteral("P-%1").arg(n), n, 1)).ok()) {
            std::fprintf(stderr, "%s: could not insert the employees\n", bench);
            return false;
        }
    }
    if (!terminal.start()) {
        std::fprintf(stderr, "%s: %s\n", bench, qPrintable(terminal.errorString()));
        return false;
    }
    if (!terminal.edit([&log](Emulator::TerminalState& s) { s.glog = log; })) {
        std::fprintf(stderr, "%s: could not fill the terminal's log\n", bench);
        return false;
    }
    return true;
}
