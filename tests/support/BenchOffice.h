#pragma once

#include "TestDatabase.h"
#include "TestTerminal.h"

#include <QList>
#include <QString>
#include <QStringList>

/// What a pull bench is told on its command line: `[count] [--ravelin PATH]`.
struct BenchArguments
{
    int count = 1;      ///< rounds or runs
    QString executable; ///< the `ravelin` it times
};

/// `count` unless the arguments give a number (kept within 1 to `most`), and
/// `executable` unless --ravelin names another build (an older one, say).
BenchArguments benchArguments(const QStringList& arguments, int count, int most, QString executable);

/// A pull bench's office: the private MariaDB with employees P-1 to P-N, all
/// of unit 1, and a simulated terminal on a loopback port holding a log.
class BenchOffice
{
public:
    /// False when the server, the employees or the terminal cannot be had,
    /// said on standard error after the bench's name.
    bool start(const char* bench, int employees, const QList<Emulator::GLogRecord>& log);

    TestDatabase database;
    TestTerminal terminal;
};
