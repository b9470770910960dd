#pragma once

#include <QStringList>

class QTextStream;

namespace Emulator {

/// The ravelin-term tool: "serve", "seed", "add-user", "add-glog", "punch",
/// "fault" and "show". `arguments` starts with the program name. Messages go to
/// `out` and `err`; the result is the process exit code (0 done, 1 failed,
/// 2 wrong usage). "serve" runs the event loop of the running
/// QCoreApplication until it is told to quit.
int runCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace Emulator
