/*
 * Runs scripts/mariadb to bring up a two-node cluster and reads the nodes' shared host, user and
 * password and their two ports from what it prints. start() has to succeed before node() gives a
 * usable address, and it also sets the folder by which later script calls identify the cluster. A
 * failed script call comes back as an Error.
 */
#include "TestCluster.h"

#include <QDir>
#include <QProcess>

namespace {

QString scriptPath()
{
    return QDir::cleanPath(
        QDir(QStringLiteral(RAVELIN_SOURCE_DIR)).absoluteFilePath(QStringLiteral("scripts/mariadb")));
}

} // namespace

TestCluster::TestCluster() = default;

TestCluster::~TestCluster()
{
    // m_own is set only for a folder made by start(), so a cluster named by the environment is
    // left running. The folder is removed after this body, when the script has finished with it.
    if (m_own) {
        if (const Result<void> stopped = script({QStringLiteral("stop-cluster"), m_dir}); !stopped)
            qWarning("%s", qPrintable(stopped.error().message));
    }
}

Result<void> TestCluster::start()
{
    QString exports;
    const QString given = qEnvironmentVariable("RAVELIN_TEST_GALERA_DIR");
    if (!given.isEmpty()) {
        m_dir = given;
    } else {
        m_own = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/ravelin-cluster-XXXXXX"));
        if (!m_own->isValid())
            return Error{-1, QStringLiteral("no temporary folder for the cluster")};
        m_dir = m_own->path();
    }
    // Also when the variables name a running cluster: both nodes run after it.
    if (Result<void> started = script({QStringLiteral("start-cluster"), m_dir}, &exports); !started)
        return started;
    // One line: export NAME=value NAME=value ...
    for (const QString& word : exports.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // For RAVELIN_TEST_GALERA_PORT1=3307 the sign is at 25, which splits the word into the
        // name and "3307". The leading "export" has none: indexOf() gives -1, left(-1) the whole
        // word, and no name matches.
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        const QString name = word.left(equals);
        const QString value = word.mid(equals + 1);
        if (name == QLatin1String("RAVELIN_TEST_GALERA_HOST"))
            m_host = value;
        else if (name == QLatin1String("RAVELIN_TEST_GALERA_PORT1"))
            m_ports[0] = value.toInt();
        else if (name == QLatin1String("RAVELIN_TEST_GALERA_PORT2"))
            m_ports[1] = value.toInt();
        else if (name == QLatin1String("RAVELIN_TEST_GALERA_USER"))
            m_user = value;
        else if (name == QLatin1String("RAVELIN_TEST_GALERA_PASSWORD"))
            m_password = value;
    }
    // toInt() gives 0 for text that is not a number, so such a port is refused like a missing one.
    // An empty password is accepted.
    if (m_host.isEmpty() || m_ports[0] == 0 || m_ports[1] == 0 || m_user.isEmpty())
        return Error{-1, QStringLiteral("scripts/mariadb start-cluster printed no addresses")};
    return {};
}

TestServerAddress TestCluster::node(int n) const
{
    // Only 2 selects the second port; another number gives node 1.
    return TestServerAddress{m_host, m_ports[n == 2 ? 1 : 0], m_user, m_password};
}

Result<void> TestCluster::stopNode(int n) const
{
    return script({QStringLiteral("stop-cluster"), m_dir, QString::number(n)});
}

Result<void> TestCluster::startNode(int n) const
{
    return script({QStringLiteral("start-cluster"), m_dir, QString::number(n)});
}

Result<void> TestCluster::script(const QStringList& arguments, QString* output) const
{
    QProcess process;
    process.start(scriptPath(), arguments);
    // A first start initialises a node and transfers the other's state.
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished(5000);
        return Error{
            -1, QStringLiteral("scripts/mariadb %1 did not finish").arg(arguments.join(QLatin1Char(' ')))};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return Error{process.exitCode(), QStringLiteral("scripts/mariadb %1 failed: %2")
                                             .arg(arguments.join(QLatin1Char(' ')),
                                                  QString::fromLocal8Bit(process.readAllStandardError()))};
    // Filled only on success; after a failure the caller's string is unchanged.
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return {};
}
