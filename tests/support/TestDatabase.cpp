#include "TestDatabase.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QAtomicInteger<int> g_counter;

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

QString schemaPath()
{
    // This file lives in tests/support; the fixture in tests/fixtures.
    const QDir support = QFileInfo(QStringLiteral(__FILE__)).absoluteDir();
    return support.absoluteFilePath(QStringLiteral("../fixtures/attendance-schema.sql"));
}

Error errorOf(const QSqlError& error)
{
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
    for (int day = 0; day < 7; ++day) {
        e.m[day] = start;
        e.k[day] = end;
    }
    return e;
}

TestDatabase::TestDatabase()
{
    if (!configured()) {
        m_error = QStringLiteral("RAVELIN_TEST_DB_HOST, _PORT, _USER and _PASSWORD are not set");
        return;
    }
    m_host = env("RAVELIN_TEST_DB_HOST");
    m_port = env("RAVELIN_TEST_DB_PORT").toInt();
    m_user = env("RAVELIN_TEST_DB_USER");
    m_password = env("RAVELIN_TEST_DB_PASSWORD");
    const int serial = ++g_counter;
    m_name = QStringLiteral("ravelin_t%1_%2_%3")
                 .arg(QCoreApplication::applicationPid())
                 .arg(serial)
                 .arg(QRandomGenerator::global()->bounded(1000000));
    m_connectionName = QStringLiteral("ravelin-testdb-") + m_name;
    m_ready = create() && loadSchema();
}

TestDatabase::~TestDatabase()
{
    if (!m_name.isEmpty() && QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            if (db.isOpen() || db.open()) {
                QSqlQuery drop(db);
                drop.exec(QStringLiteral("DROP DATABASE IF EXISTS `") + m_name + QLatin1Char('`'));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

bool TestDatabase::configured()
{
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
    if (!db.open()) {
        m_error = QStringLiteral("cannot reach the test server: ") + db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE DATABASE `") + m_name + QStringLiteral("` CHARACTER SET utf8mb4"))) {
        m_error = QStringLiteral("cannot create the test database: ") + q.lastError().text();
        return false;
    }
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
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (db.isValid() && !db.isOpen())
        db.open();
    return db;
}

Result<void> TestDatabase::exec(const QString& sql) const
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlQuery q(handle());
        if (q.exec(sql))
            return {};
        const Error error = errorOf(q.lastError());
        // A killed direct connection ("gone away", "lost connection") is opened again once.
        if (attempt > 0 || (error.code != 2006 && error.code != 2013))
            return error;
        QSqlDatabase::database(m_connectionName, false).close();
    }
    return {};
}

Result<RecordSet> TestDatabase::select(const QString& sql) const
{
    QSqlQuery q(handle());
    q.setForwardOnly(true);
    if (!q.exec(sql))
        return errorOf(q.lastError());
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
