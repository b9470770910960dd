#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

/// Exit codes of `ravelin pull` and `ravelin serve`.
enum HeadlessExit : int
{
    ExitPulled = 0,     ///< the pull reached its summary
    ExitUsage = 1,      ///< the command line could not be understood
    ExitTerminal = 2,   ///< terminal unreachable, "No Device", or an error name
    ExitDatabase = 3,   ///< the database could not be opened
    ExitPullFailed = 4, ///< the pull ended on its failure path (for example the database went away)
};

/// The command-line side of the gateway: `ravelin pull` (one pull, no window)
/// and `ravelin serve` (the scheduler without a window). Status texts go to
/// `out` one per line, report boxes to `err`.
class HeadlessCommand
{
public:
    HeadlessCommand(QString executablePath, std::FILE* out = stdout, std::FILE* err = stderr);

    /// True when the arguments (without the program name) ask for a headless
    /// command or for help rather than the window.
    static bool wantsHeadless(const QStringList& arguments);
    static QString helpText();

    /// Runs the command; returns the process exit code.
    int run(const QStringList& arguments);

private:
    QString m_executablePath;
    std::FILE* m_out;
    std::FILE* m_err;
};
