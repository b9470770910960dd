/*
 * Builds the argument list and environment of a `ravelin pull` once, in the constructor, and
 * starts a fresh process with them on each run. The folder behind HOME and the state directory
 * lives as long as the object, so a later run finds the status file an earlier one left, unless
 * forget() is called between them.
 */
#include "PullCommand.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

PullCommand::PullCommand(QString executable, const TestDatabase& database, const QString& terminalName,
                         quint16 terminalPort, QString mode, QDate day, QString workUnits)
    : m_executable(std::move(executable))
{
    const DbSettings db = database.settings();
    m_arguments = QStringList{QStringLiteral("pull"),
                              QStringLiteral("--mode"),
                              std::move(mode),
                              QStringLiteral("--terminal"),
                              terminalName + QStringLiteral("=127.0.0.1:") + QString::number(terminalPort),
                              QStringLiteral("--skpd"),
                              std::move(workUnits),
                              QStringLiteral("--lokasi"),
                              QStringLiteral("0"),
                              QStringLiteral("--db-host"),
                              db.host,
                              QStringLiteral("--db-port"),
                              db.port,
                              QStringLiteral("--db-user"),
                              db.user,
                              QStringLiteral("--db-name"),
                              db.database};
    if (day.isValid())
        m_arguments << QStringLiteral("--date") << day.toString(Qt::ISODate);
    m_environment = QProcessEnvironment::systemEnvironment();
    // Nothing of the caller's own setup reaches the command.
    for (const QString& name : m_environment.keys()) {
        // Matched by prefix, so names that carry a suffix go too. keys() returns a list of its
        // own, which removals during the loop do not disturb.
        if (name.startsWith(QLatin1String("RAVELIN_TERMINAL_PASSWORD")))
            m_environment.remove(name);
    }
    m_environment.insert(QStringLiteral("HOME"), m_dir.path());
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    m_environment.insert(QStringLiteral("RAVELIN_INSTALL_SETTINGS"),
                         m_dir.filePath(QStringLiteral("install.ini")));
    m_environment.insert(QStringLiteral("RAVELIN_STATE_DIR"), m_dir.filePath(QStringLiteral("state")));
    // The password travels in the environment and so stays out of the argument list.
    m_environment.insert(QStringLiteral("RAVELIN_DB_PASSWORD"), db.password);
}

void PullCommand::forget() const
{
    QFile::remove(statusFile());
}

QString PullCommand::Run::lastLine() const
{
    // Empty parts are skipped, so "a\nb\n" gives "b" and not the empty text after the final
    // newline.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

PullCommand::Run PullCommand::run(int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    QElapsedTimer timer;
    timer.start();
    process.start(m_executable, m_arguments);
    Run result;
    const bool ended = process.waitForFinished(timeoutMs);
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    // Also false when the executable could not be started; the exit code then stays -1, as after a
    // timeout.
    if (!ended) {
        process.kill();
        // Lets the killed process end before its remaining output is read and the QProcess is
        // destroyed.
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
