#include "Fungsi.h"

#include "ConnectionString.h"
#include "UiServices.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <dlfcn.h>

namespace {

QAtomicInteger<quint32> g_connectionSerial;

const QString kLostText = QStringLiteral("Lost connection to MySQL server");

// Client and server error numbers that mean the connection is gone.
bool isConnectionLoss(qint64 code)
{
    switch (code) {
    case 1053: // server shutdown in progress
    case 1927: // connection was killed
    case 2006: // server has gone away
    case 2013: // lost connection during query
    case 2055: // lost connection at a stage
    case 4031: // disconnected by the server for inactivity
        return true;
    default:
        return false;
    }
}

Error errorOf(const QSqlError& error)
{
    bool ok = false;
    const qint64 code = error.nativeErrorCode().toLongLong(&ok);
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    if (ok && isConnectionLoss(code))
        return Error{kConnectionLostError, kLostText + QStringLiteral(" (") + text + QLatin1Char(')')};
    return Error{ok ? code : -1, text};
}

Error closedError()
{
    return Error{kConnectionLostError, kLostText + QStringLiteral(" (the connection is not open)")};
}

Error emptyStatementError()
{
    return Error{1065, QStringLiteral("Query was empty")};
}

// Qt's MySQL driver always asks for several statements per text; the
// statement runner sends one statement at a time, so that a text holding a
// second statement fails as a whole. The driver offers no option to turn
// that off, so the client library's own call does it. That library is the
// one the driver has already loaded: it is found through the driver's own
// code (the plugin or library that holds it), whose dependencies dlsym
// searches, so nothing depends on what the library file is called.
using SetServerOption = int (*)(void*, int);

SetServerOption serverOptionCall(const QSqlDriver& driver)
{
    Dl_info where{};
    if (dladdr(static_cast<const void*>(driver.metaObject()), &where) == 0 || !where.dli_fname)
        return nullptr;
    void* holder = dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!holder)
        return nullptr;
    void* symbol = dlsym(holder, "mysql_set_server_option");
    // RTLD_NOLOAD took a reference of its own on an object that stays loaded
    // while the driver lives.
    dlclose(holder);
    return reinterpret_cast<SetServerOption>(symbol);
}

bool allowOneStatementOnly(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    // Qt 6 names the type after the struct behind the MYSQL typedef.
    const char* type = handle.typeName();
    if (!handle.isValid() || (qstrcmp(type, "MYSQL*") != 0 && qstrcmp(type, "st_mysql*") != 0))
        return false;
    void* mysql = *static_cast<void* const*>(handle.constData());
    const SetServerOption setServerOption = serverOptionCall(*db.driver());
    constexpr int kMultiStatementsOff = 1;
    return mysql && setServerOption && setServerOption(mysql, kMultiStatementsOff) == 0;
}

bool namesMySql(const QString& driver)
{
    return driver.isEmpty() || driver.contains(QLatin1String("mysql"), Qt::CaseInsensitive) ||
           driver.contains(QLatin1String("mariadb"), Qt::CaseInsensitive);
}

} // namespace

struct Fungsi::Private
{
    QString connectionName;
    Error lastError;

    QSqlDatabase db() const { return QSqlDatabase::database(connectionName, false); }

    bool fail(Error error)
    {
        if (error.code == kConnectionLostError)
            db().close();
        lastError = std::move(error);
        return false;
    }
};

Fungsi::Fungsi(UiServices& ui) : d(std::make_unique<Private>()), m_ui(ui)
{
    d->connectionName = QStringLiteral("ravelin-gConn-%1").arg(++g_connectionSerial);
    QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), d->connectionName);
}

Fungsi::~Fungsi()
{
    close();
    QSqlDatabase::removeDatabase(d->connectionName);
}

QString Fungsi::BuildConnectionString(const DbSettings& s)
{
    const auto q = &ConnectionString::quoteValue;
    return QStringLiteral("DRIVER={MySQL ODBC 3.51 Driver};SERVER=") + q(s.host) +
           QStringLiteral(";DATABASE=") + q(s.database) + QStringLiteral(";UID=") + q(s.user) +
           QStringLiteral(";PWD=") + q(s.password) + QStringLiteral(";PORT=") + q(s.port) +
           QStringLiteral(";OPTION=3");
}

bool Fungsi::DbOpen(const QString& connectionString)
{
    close();
    d->lastError = {};
    QSqlDatabase db = d->db();
    if (!db.isValid())
        return d->fail(Error{-1, QStringLiteral("The MySQL driver of Qt SQL (QMYSQL) is not available")});

    const Result<ConnectionString> parsed = ConnectionString::parse(connectionString);
    if (!parsed)
        return d->fail(parsed.error());
    const ConnectionString& cs = parsed.value();
    if (!namesMySql(cs.value(QStringLiteral("DRIVER"))))
        return d->fail(Error{-1, QStringLiteral("The connection string names a driver other than MySQL")});

    int port = kDefaultMySqlPort;
    const QString portText = cs.value(QStringLiteral("PORT")).trimmed();
    if (!portText.isEmpty()) {
        bool ok = false;
        port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return d->fail(Error{-1, QStringLiteral("The port is not a number from 1 to 65535")});
    }
    // OPTION bit 2 reports rows matched rather than rows changed by an update.
    const bool foundRows = (cs.value(QStringLiteral("OPTION")).trimmed().toLongLong() & 2) != 0;

    db.setHostName(cs.value(QStringLiteral("SERVER")));
    db.setPort(port);
    db.setDatabaseName(cs.value(QStringLiteral("DATABASE")));
    db.setUserName(cs.value(QStringLiteral("UID")));
    db.setPassword(cs.value(QStringLiteral("PWD")));
    // No automatic reconnect: a lost connection must show as a failure. The
    // timeouts bound a server that stops answering (a read that times out
    // counts as a lost connection).
    QString options = QStringLiteral("MYSQL_OPT_RECONNECT=0;MYSQL_OPT_CONNECT_TIMEOUT=15;"
                                     "MYSQL_OPT_READ_TIMEOUT=30;MYSQL_OPT_WRITE_TIMEOUT=30");
    if (foundRows)
        options += QStringLiteral(";CLIENT_FOUND_ROWS");
    db.setConnectOptions(options);

    if (!db.open()) {
        const Error error = errorOf(db.lastError());
        db.close();
        db.setPassword(QString());
        return d->fail(error);
    }
    // The client keeps what it needs; the object need not hold the password.
    db.setPassword(QString());
    if (!allowOneStatementOnly(db)) {
        db.close();
        return d->fail(
            Error{-1, QStringLiteral("The connection cannot be limited to one statement per text")});
    }
    // Values are escaped with backslashes, which a server running with
    // NO_BACKSLASH_ESCAPES would read as plain characters.
    QSqlQuery mode(db);
    if (!mode.exec(QStringLiteral("SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', "
                                  "@@SESSION.sql_mode, ','), ',NO_BACKSLASH_ESCAPES,', ','))"))) {
        const Error error = errorOf(mode.lastError());
        db.close();
        return d->fail(error);
    }
    return true;
}

bool Fungsi::DbExecute(const QString& statement, bool report)
{
    Error error;
    if (!isOpen()) {
        error = closedError();
    } else if (statement.trimmed().isEmpty()) {
        error = emptyStatementError();
    } else {
        QSqlQuery q(d->db());
        if (q.exec(statement)) {
            d->lastError = {};
            return true;
        }
        error = errorOf(q.lastError());
    }
    d->fail(error);
    if (report)
        reportFailure(statement, error);
    return false;
}

void Fungsi::reportFailure(const QString& statement, const Error& error)
{
    const QString crlf = QStringLiteral("\r\n");
    m_ui.messageBox(QStringLiteral("Operation Failed........!") + crlf +
                    QStringLiteral("Chek This Query ->") + crlf + statement + crlf +
                    QStringLiteral("With Reason Number :") + QString::number(error.code) + crlf +
                    QStringLiteral("With Description : ") + error.message);
}

Result<RecordSet> Fungsi::query(const QString& sql)
{
    if (!isOpen()) {
        d->fail(closedError());
        return d->lastError;
    }
    if (sql.trimmed().isEmpty()) {
        d->fail(emptyStatementError());
        return d->lastError;
    }
    QSqlQuery q(d->db());
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        d->fail(errorOf(q.lastError()));
        return d->lastError;
    }
    const QSqlRecord record = q.record();
    const int columnCount = record.count();
    QStringList columns;
    columns.reserve(columnCount);
    for (int i = 0; i < columnCount; ++i)
        columns.append(record.fieldName(i));
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        row.reserve(columnCount);
        for (int i = 0; i < columnCount; ++i)
            row.append(q.value(i));
        rows.append(std::move(row));
    }
    // Rows come from the client's stored result, so a failure here means
    // the connection broke while the result was read.
    if (q.lastError().isValid()) {
        d->fail(errorOf(q.lastError()));
        return d->lastError;
    }
    d->lastError = {};
    return RecordSet(std::move(columns), std::move(rows));
}

bool Fungsi::isOpen() const
{
    return d->db().isOpen();
}

void Fungsi::close()
{
    QSqlDatabase db = d->db();
    if (db.isValid())
        db.close();
}

const Error& Fungsi::lastError() const
{
    return d->lastError;
}

Result<qint64> Fungsi::connectionId()
{
    const Result<RecordSet> rows = query(QStringLiteral("SELECT CONNECTION_ID()"));
    if (!rows)
        return rows.error();
    if (rows->isEmpty())
        return Error{-1, QStringLiteral("The server returned no connection id")};
    return rows->value(0, 0).toLongLong();
}
