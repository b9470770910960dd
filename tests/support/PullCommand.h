#pragma once

#include "TestDatabase.h"

#include <QDate>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

/// `ravelin pull` as an operator's script runs it, against a test database
/// and a terminal on a loopback port, in a home, configuration and state
/// folder of its own (so its status file carries over from run to run).
class PullCommand
{
public:
    /// `executable` is the path of the built `ravelin`; `terminalName` what
    /// the terminal's punches are kept under (as a pull in process names it,
    /// so that the two meet the same punches); `day` the pull's --date (none:
    /// today).
    PullCommand(QString executable, const TestDatabase& database, const QString& terminalName,
                quint16 terminalPort, QString mode, QDate day = {}, QString workUnits = QStringLiteral("1"));

    /// Forgets the earlier pulls (the status file), as a gateway set up anew.
    void forget() const;
    /// The status file the command writes after every pull.
    QString statusFile() const { return m_dir.filePath(QStringLiteral("state/status.json")); }

    struct Run
    {
        int exitCode = -1; ///< -1: it did not end in time or crashed
        double seconds = 0;
        QString out;
        QString err;
        /// The last line of standard output.
        QString lastLine() const;
    };
    Run run(int timeoutMs = 120000) const;

private:
    QString m_executable;
    QStringList m_arguments;
    QProcessEnvironment m_environment;
    QTemporaryDir m_dir;
};
