#pragma once

#include "Fungsi.h"
#include "RecordSet.h"
#include "Result.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <optional>

/// One employee row of tbPegawai for a test to insert. A null QVariant is
/// written as a database NULL.
struct TestEmployee
{
    QVariant idtbPegawai;
    QVariant idelektronik;
    QVariant skpd = 1;
    QVariant kedudukanHukum = QStringLiteral("Aktif");
    QVariant shift = 1;
    std::array<QVariant, 7> m; ///< scheduled start, Monday (index 0) to Sunday
    std::array<QVariant, 7> k; ///< scheduled end, Monday (index 0) to Sunday

    /// An active employee with the same schedule on every weekday.
    static TestEmployee make(const QString& id, int enrollNo, int skpd = 1,
                             const QString& start = QStringLiteral("07:30"),
                             const QString& end = QStringLiteral("16:00"));
};

/// Where a MariaDB test server answers and the account that may create
/// databases and users there.
struct TestServerAddress
{
    QString host;
    int port = 0;
    QString user;
    QString password;

    /// The server named by RAVELIN_TEST_DB_HOST, _PORT, _USER and _PASSWORD.
    static std::optional<TestServerAddress> fromEnvironment();
};

/// A MariaDB server of one test's own, for what the shared server must not
/// be put through: being stopped and started again, or other server options.
/// Runs scripts/mariadb in a temporary folder; the destructor stops it.
class PrivateMariaDb
{
public:
    /// serverOptions are extra mariadbd options (such as "--sql-mode=...").
    explicit PrivateMariaDb(QStringList serverOptions = {});
    ~PrivateMariaDb();
    PrivateMariaDb(const PrivateMariaDb&) = delete;
    PrivateMariaDb& operator=(const PrivateMariaDb&) = delete;

    /// Starts the server (again); the port may differ from the last start.
    Result<TestServerAddress> start();
    /// Stops the server; its data stay for the next start.
    Result<void> stop();

private:
    QTemporaryDir m_dir;
    QStringList m_options;
};

/// A fresh attendance database of its own on the private MariaDB server named
/// by RAVELIN_TEST_DB_HOST, _PORT, _USER and _PASSWORD (see scripts/mariadb).
/// The constructor creates a database with a unique name and loads
/// tests/fixtures/attendance-schema.sql into it; the destructor drops it.
///
/// Use RAVELIN_REQUIRE_DATABASE(db) at the start of a test function (or in
/// initTestCase) to skip when the variables are missing and fail with the
/// reason when the database could not be made. Under scripts/test (which sets
/// RAVELIN_REQUIRE_TEST_DB=1) missing variables fail the test too.
class TestDatabase
{
public:
    /// A database on the server of the RAVELIN_TEST_DB_* variables.
    TestDatabase();
    /// A database on the given server.
    explicit TestDatabase(const TestServerAddress& server);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    /// True when the RAVELIN_TEST_DB_* variables name a server.
    static bool configured();
    /// True when a test without a database must fail rather than skip
    /// (RAVELIN_REQUIRE_TEST_DB=1).
    static bool required();

    /// True when the database exists with the schema loaded.
    bool isReady() const { return m_ready; }
    /// Why the database is not ready.
    const QString& errorString() const { return m_error; }

    /// This database's name.
    const QString& name() const { return m_name; }
    /// The values of the database frame that reach this database.
    DbSettings settings() const;
    /// The connection-string text for settings().
    QString connectionString() const { return Fungsi::BuildConnectionString(settings()); }

    /// A direct connection to this database, for seeding and checking rows.
    QSqlDatabase handle() const;

    /// Runs one statement on the direct connection.
    Result<void> exec(const QString& sql) const;
    /// Runs a query on the direct connection and returns its rows.
    Result<RecordSet> select(const QString& sql) const;
    /// The first column of the first row of a query; an invalid QVariant when
    /// the query fails or returns no row.
    QVariant scalar(const QString& sql) const;
    /// Empties the gateway's own tables (the kept punches and what it keeps
    /// of day rows), those that exist, so that a test starts with none kept.
    Result<void> emptyGatewayTables() const;

    /// Inserts one employee into tbPegawai with bound values.
    Result<void> insertEmployee(const TestEmployee& employee) const;

    /// Ends a server connection by its id (CONNECTION_ID() on that connection),
    /// as a server restart or a network failure would.
    Result<void> killConnection(qint64 connectionId) const;

private:
    bool create();
    bool loadSchema();

    QString m_host;
    int m_port = 0;
    QString m_user;
    QString m_password;
    QString m_name;
    QString m_connectionName;
    QString m_error;
    bool m_ready = false;
};

/// Skips the test when no server is configured (fails it when a database is
/// required), fails it when the database could not be made.
#define RAVELIN_REQUIRE_DATABASE(db)                                                                         \
    do {                                                                                                     \
        if (!TestDatabase::configured() && TestDatabase::required())                                         \
            QFAIL("RAVELIN_TEST_DB_* are not set, and RAVELIN_REQUIRE_TEST_DB asks for a database");         \
        if (!TestDatabase::configured())                                                                     \
            QSKIP("RAVELIN_TEST_DB_* are not set: start a server with scripts/mariadb start DIR");           \
        if (!(db).isReady())                                                                                 \
            QFAIL(qPrintable((db).errorString()));                                                           \
    } while (false)
