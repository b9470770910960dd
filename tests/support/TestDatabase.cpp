/*
 * Gives each test a database of its own on a MariaDB server, and can start such a server through
 * scripts/mariadb. A TestDatabase takes its server address from the environment or the caller,
 * creates a uniquely named database, loads the schema fixture into it and drops it on destruction.
 * The helpers for statements, queries and employees share one named Qt connection through
 * handle(), so they belong on the thread that made the object. Setup failures are kept in m_error,
 * while later ones are returned as an Error with the server's code.
 */
#include "TestDatabase.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Counts the databases made in this process, as one part of their names; atomic, so that two
// threads cannot get the same number.
QAtomicInteger<int> g_counter;

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// The fixture and the server script, found from the source tree's root (not
// from __FILE__, which a compiler cache may have made relative to the build).
QString sourcePath(const QString& relative)
{
    return QDir::cleanPath(QDir(QStringLiteral(RAVELIN_SOURCE_DIR)).absoluteFilePath(relative));
}

QString schemaPath()
{
    return sourcePath(QStringLiteral("tests/fixtures/attendance-schema.sql"));
}

QString scriptPath()
{
    return sourcePath(QStringLiteral("scripts/mariadb"));
}

Error errorOf(const QSqlError& error)
{
    // Qt gives the native code as text. An error without a number there, such as one raised by Qt
    // itself, becomes -1.
    bool ok = false;
    const qint64 code = error.nativeErrorCode().toLongLong(&ok);
    return Error{ok ? code : -1, error.text()};
}

} // namespace

TestEmployee TestEmployee::make(const QString& id, int enrollNo, int skpd, const QString& start,
                                const QString& end)
{
    TestEmployee e;
    e.idtbPegawai = id;
    e.idelektronik = enrollNo;
    e.skpd = skpd;
    // Index 0 goes to columns m1 and k1, and index 6 to m7 and k7, so every day gets the same
    // hours.
    for (int day = 0; day < 7; ++day) {
        e.m[day] = start;
        e.k[day] = end;
    }
    return e;
}

std::optional<TestServerAddress> TestServerAddress::fromEnvironment()
{
    if (!TestDatabase::configured())
        return std::nullopt;
    return TestServerAddress{env("RAVELIN_TEST_DB_HOST"), env("RAVELIN_TEST_DB_PORT").toInt(),
                             env("RAVELIN_TEST_DB_USER"), env("RAVELIN_TEST_DB_PASSWORD")};
}

PrivateMariaDb::PrivateMariaDb(QStringList serverOptions) : m_options(std::move(serverOptions)) {}

PrivateMariaDb::~PrivateMariaDb()
{
    // Runs even if start() was not called or failed. A destructor cannot return the error, so it
    // is only logged.
    if (const Result<void> stopped = stop(); !stopped)
        qWarning("%s", qPrintable(stopped.error().message));
}

Result<TestServerAddress> PrivateMariaDb::start()
{
    if (!m_dir.isValid())
        return Error{-1, QStringLiteral("no temporary folder for the server")};
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RAVELIN_MARIADB_OPTIONS"), m_options.join(QLatin1Char(' ')));
    script.setProcessEnvironment(environment);
    script.start(scriptPath(), {QStringLiteral("start"), m_dir.path()});
    if (!script.waitForFinished(120000)) {
        script.kill();
        script.waitForFinished(5000);
        return Error{-1, QStringLiteral("scripts/mariadb start did not finish")};
    }
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return Error{script.exitCode(), QStringLiteral("scripts/mariadb start failed: ") +
                                            QString::fromLocal8Bit(script.readAllStandardError())};
    // One line: export NAME=value NAME=value ...
    TestServerAddress address;
    const QString out = QString::fromLocal8Bit(script.readAllStandardOutput()).trimmed();
    for (const QString& word : out.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // "export" has no equals sign, so it is compared as a whole and matches no name below.
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        const QString name = word.left(equals);
        const QString value = word.mid(equals + 1);
        if (name == QLatin1String("RAVELIN_TEST_DB_HOST"))
            address.host = value;
        else if (name == QLatin1String("RAVELIN_TEST_DB_PORT"))
            address.port = value.toInt();
        else if (name == QLatin1String("RAVELIN_TEST_DB_USER"))
            address.user = value;
        else if (name == QLatin1String("RAVELIN_TEST_DB_PASSWORD"))
            address.password = value;
    }
    // A port that is not a number has become 0 and is refused here too. The password may be empty.
    if (address.host.isEmpty() || address.port == 0 || address.user.isEmpty())
        return Error{-1, QStringLiteral("scripts/mariadb start printed no address")};
    return address;
}

Result<void> PrivateMariaDb::stop()
{
    if (!m_dir.isValid())
        return {};
    QProcess script;
    script.start(scriptPath(), {QStringLiteral("stop"), m_dir.path()});
    if (!script.waitForFinished(90000)) {
        script.kill();
        script.waitForFinished(5000);
        return Error{-1, QStringLiteral("scripts/mariadb stop did not finish")};
    }
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return Error{script.exitCode(), QStringLiteral("scripts/mariadb stop failed")};
    return {};
}

// Without a configured server a default address is passed on, and the other constructor turns
// missing parts into m_error.
TestDatabase::TestDatabase()
    : TestDatabase(TestServerAddress::fromEnvironment().value_or(TestServerAddress{}))
{}

TestDatabase::TestDatabase(const TestServerAddress& server)
{
    if (server.host.isEmpty() || server.port == 0 || server.user.isEmpty()) {
        // m_name is still empty at this return, which tells the destructor that there is nothing
        // to drop.
        m_error = QStringLiteral("RAVELIN_TEST_DB_HOST, _PORT, _USER and _PASSWORD are not set");
        return;
    }
    m_host = server.host;
    m_port = server.port;
    m_user = server.user;
    m_password = server.password;
    const int serial = ++g_counter;
    // The first database of process 4321 might be ravelin_t4321_1_77. The process id keeps test
    // programs running side by side apart, the serial the databases of one program, and the random
    // part, 0 to 999999, lowers the chance of meeting a leftover from a process with the same id.
    m_name = QStringLiteral("ravelin_t%1_%2_%3")
                 .arg(QCoreApplication::applicationPid())
                 .arg(serial)
                 .arg(QRandomGenerator::global()->bounded(1000000));
    m_connectionName = QStringLiteral("ravelin-testdb-") + m_name;
    // The order matters: loadSchema() uses the connection and the current database that create()
    // sets up, and is not run if create() fails.
    m_ready = create() && loadSchema();
}

TestDatabase::~TestDatabase()
{
    if (!m_name.isEmpty() && QSqlDatabase::contains(m_connectionName)) {
        {
            // The handle and the query live in this inner block because removeDatabase() needs
            // them gone; a connection still in use there draws a warning from Qt. The false keeps
            // database() from opening it by itself.
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            // A connection closed in the meantime is opened again, so that the database is still
            // dropped. IF EXISTS covers a setup that failed before creating it.
            if (db.isOpen() || db.open()) {
                QSqlQuery drop(db);
                drop.exec(QStringLiteral("DROP DATABASE IF EXISTS `") + m_name + QLatin1Char('`'));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

bool TestDatabase::required()
{
    return env("RAVELIN_REQUIRE_TEST_DB") == QLatin1String("1");
}

bool TestDatabase::configured()
{
    // The password is not asked for, since a server may have a user without one.
    return !env("RAVELIN_TEST_DB_HOST").isEmpty() && !env("RAVELIN_TEST_DB_PORT").isEmpty() &&
           !env("RAVELIN_TEST_DB_USER").isEmpty();
}

bool TestDatabase::create()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
    if (!db.isValid()) {
        m_error = QStringLiteral("the QMYSQL driver is not available");
        return false;
    }
    db.setHostName(m_host);
    db.setPort(m_port);
    db.setUserName(m_user);
    db.setPassword(m_password);
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10"));
    // Opened without a database name, as the database does not exist until the statement below has
    // run.
    if (!db.open()) {
        m_error = QStringLiteral("cannot reach the test server: ") + db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE DATABASE `") + m_name + QStringLiteral("` CHARACTER SET utf8mb4"))) {
        m_error = QStringLiteral("cannot create the test database: ") + q.lastError().text();
        return false;
    }
    // Needed besides setDatabaseName(), which takes effect only at the next open and not on this
    // session.
    if (!q.exec(QStringLiteral("USE `") + m_name + QLatin1Char('`'))) {
        m_error = QStringLiteral("cannot use the test database: ") + q.lastError().text();
        return false;
    }
    // Reconnects (after a killed connection) land in this database too.
    db.setDatabaseName(m_name);
    return true;
}

bool TestDatabase::loadSchema()
{
    QFile file(schemaPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_error = QStringLiteral("cannot read ") + file.fileName();
        return false;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QString statement;
    // Statements are sent one at a time, and one ends at a line whose last visible character is a
    // semicolon. The fixture therefore must not end a line with a semicolon inside a statement,
    // and needs one after its last statement, because leftover text is not sent. Blank lines and
    // whole-line comments are left out even in the middle of a statement.
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        statement += line + QLatin1Char('\n');
        if (!trimmed.endsWith(QLatin1Char(';')))
            continue;
        const Result<void> done = exec(statement);
        if (!done) {
            m_error = QStringLiteral("cannot load the schema: ") + done.error().message;
            return false;
        }
        statement.clear();
    }
    return true;
}

DbSettings TestDatabase::settings() const
{
    return DbSettings{m_host, m_name, m_user, m_password, QString::number(m_port)};
}

QSqlDatabase TestDatabase::handle() const
{
    // Invalid when the connection was never added, as after a constructor that found no server
    // address; it is then returned as it is, and queries on it fail.
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (db.isValid() && !db.isOpen())
        db.open();
    return db;
}

Result<void> TestDatabase::exec(const QString& sql) const
{
    // The second round comes only after error 2006 or 2013; other errors return at once. The
    // statement is then sent again in full, in a new session without the old one's variables or
    // open transaction.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlQuery q(handle());
        if (q.exec(sql))
            return {};
        const Error error = errorOf(q.lastError());
        // A killed direct connection ("gone away", "lost connection") is opened again once.
        if (attempt > 0 || (error.code != 2006 && error.code != 2013))
            return error;
        // Closing is what makes handle() reconnect, as Qt still counts the lost connection as
        // open.
        QSqlDatabase::database(m_connectionName, false).close();
    }
    // Not reached, because the second round returns on success and on error alike.
    return {};
}

Result<RecordSet> TestDatabase::select(const QString& sql) const
{
    QSqlQuery q(handle());
    // Rows are read once from first to last, so the driver need not keep them for going back.
    q.setForwardOnly(true);
    if (!q.exec(sql))
        return errorOf(q.lastError());
    // Taken before the first next(), so a result without rows still has its column names.
    const QSqlRecord record = q.record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns.append(record.fieldName(i));
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row.append(q.value(i));
        rows.append(row);
    }
    return RecordSet(columns, rows);
}

QVariant TestDatabase::scalar(const QString& sql) const
{
    const Result<RecordSet> rows = select(sql);
    // A failed query and one without rows both give an invalid QVariant; a test that has to tell
    // them apart uses select().
    if (!rows || rows->isEmpty())
        return {};
    return rows->value(0, 0);
}

Result<void> TestDatabase::insertEmployee(const TestEmployee& e) const
{
    QSqlQuery q(handle());
    q.prepare(QStringLiteral("INSERT INTO tbPegawai (idtbPegawai, idelektronik, skpd, kedudukanHukum, shift, "
                             "m1, k1, m2, k2, m3, k3, m4, k4, m5, k5, m6, k6, m7, k7) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(e.idtbPegawai);
    q.addBindValue(e.idelektronik);
    q.addBindValue(e.skpd);
    q.addBindValue(e.kedudukanHukum);
    q.addBindValue(e.shift);
    // Values are bound by position, so this has to follow the column list: five fixed values, then
    // m1, k1, m2, k2 and so on to k7, 19 in all.
    for (int day = 0; day < 7; ++day) {
        q.addBindValue(e.m[day]);
        q.addBindValue(e.k[day]);
    }
    if (!q.exec())
        return errorOf(q.lastError());
    return {};
}

Result<void> TestDatabase::killConnection(qint64 connectionId) const
{
    return exec(QStringLiteral("KILL CONNECTION ") + QString::number(connectionId));
}

Result<void> TestDatabase::emptyGatewayTables() const
{
    // In LIKE a bare underscore matches any character. The escaped one matches only itself, so a
    // table named ravelinx is left alone. The alias fixes the column name that the loop below
    // looks up.
    const Result<RecordSet> tables =
        select(QStringLiteral("select table_name as t from information_schema.tables where table_schema = "
                              "database() and table_name like 'ravelin\\_%'"));
    if (!tables)
        return tables.error();
    // Stops at the first table that cannot be emptied; those before it are already empty and those
    // after it keep their rows.
    for (int i = 0; i < tables->RecordCount(); ++i) {
        if (Result<void> emptied =
                exec(QStringLiteral("delete from ") + tables->value(i, QStringLiteral("t")).toString());
            !emptied)
            return emptied;
    }
    return {};
}
