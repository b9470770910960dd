#pragma once

#include "Result.h"
#include "TestDatabase.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

/// A private two-node Galera cluster (scripts/mariadb start-cluster) whose
/// nodes a test may stop and start again: the one of the
/// RAVELIN_TEST_GALERA_* variables (scripts/test starts it), else one of the
/// test's own in a temporary folder, stopped by the destructor.
class TestCluster
{
public:
    TestCluster();
    ~TestCluster();
    TestCluster(const TestCluster&) = delete;
    TestCluster& operator=(const TestCluster&) = delete;

    /// Finds or starts the cluster; fails when it does not run.
    Result<void> start();
    /// Node 1 or 2.
    TestServerAddress node(int n) const;
    /// Stops node `n` cleanly: the other stays the cluster.
    Result<void> stopNode(int n) const;
    /// Starts node `n` again; it joins the other and returns once synced.
    Result<void> startNode(int n) const;

private:
    Result<void> script(const QStringList& arguments, QString* output = nullptr) const;

    QString m_dir;
    std::unique_ptr<QTemporaryDir> m_own;
    QString m_host;
    int m_ports[2] = {0, 0};
    QString m_user;
    QString m_password;
};
