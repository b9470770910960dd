// ravelin-term: the simulated terminal as a command line tool.
#include "CommandLine.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ravelin-term"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return Emulator::runCommandLine(QCoreApplication::arguments(), out, err);
}
