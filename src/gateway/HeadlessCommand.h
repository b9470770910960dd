#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

class Fungsi;
struct GatewayValues;
enum class PullMode : qint16;

/// Exit codes of `ravelin pull` and `ravelin serve` (`ravelin status` has
/// its own: 0 fresh, 1 stale, no status or the database unreachable, 2
/// records left behind, 3 a terminal's clock off).
enum HeadlessExit : int
{
    ExitPulled = 0,     ///< the pull reached its summary
    ExitUsage = 1,      ///< the command line could not be understood
    ExitTerminal = 2,   ///< terminal unreachable, "No Device", or an error name
    ExitDatabase = 3,   ///< the database could not be opened
    ExitPullFailed = 4, ///< the pull ended on its failure path (for example the database went away)
    ExitRefused = 5,    ///< purge: a check found records that could be lost; nothing was emptied
};

/// The command-line side of the gateway: `ravelin pull` (one pull, no window)
/// and `ravelin serve` (the scheduler without a window). Status texts go to
/// `out` one per line, report boxes to `err`.
class HeadlessCommand
{
public:
    HeadlessCommand(QString executablePath, std::FILE* out = stdout, std::FILE* err = stderr);

    /// What a command line (without the program name) asks for.
    enum class Launch
    {
        Window,   ///< no command; only the window toolkit's own options
        Headless, ///< a command or help: run() handles it
        Usage,    ///< an unknown command or option: printUsageError() and exit 1
    };
    static Launch classify(const QStringList& arguments);
    static QString helpText();

    /// Runs the command; returns the process exit code.
    int run(const QStringList& arguments);
    /// Prints why the command line was not understood and the usage text on
    /// the error stream; returns ExitUsage.
    int printUsageError(const QString& why) const;

private:
    struct Options;

    /// Reads the command's options over the stored and installation settings;
    /// prints the usage error and gives nothing when they are not understood.
    std::optional<Options> parseOptions(const QStringList& arguments) const;
    int pullOnce(const Options& options);
    /// A pull or service that could not open the database: recorded in the
    /// status file as a failed pull of `mode`; returns ExitDatabase.
    int databaseUnreachable(const Fungsi& db, const QString& mode, const QDateTime& started) const;
    /// `ravelin status`: prints the last pull's status file (as text, JSON or
    /// Prometheus metrics); exits as StatusReport::judge() says, 1 when
    /// there is no status file.
    int status(const QStringList& arguments);
    int serve(const Options& options);
    /// `ravelin reconcile`: the terminal's log against the attendance table.
    int reconcile(const Options& options);
    /// `ravelin purge`: empties the terminal's log once every record is safe.
    int purge(const Options& options);
    /// `ravelin set-clock`: sets the terminal's clock to the PC's.
    int setClock(const Options& options);
    /// `ravelin explain`: one day row explained from its punches (reads only).
    int explain(const Options& options);
    void writeOut(const QString& text) const;
    /// Writes the text to `out` as it is (it ends its own lines).
    void writeText(const QString& text) const;

    QString m_executablePath;
    std::FILE* m_out;
    std::FILE* m_err;
};
