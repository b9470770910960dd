#include "EnrollStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <limits>

namespace {

const QString kTable = QStringLiteral("tblEnroll");
const QStringList kFields = {QStringLiteral("EMachineNumber"), QStringLiteral("EnrollNumber"),
                             QStringLiteral("FingerNumber"),   QStringLiteral("Privilige"),
                             QStringLiteral("Password"),       QStringLiteral("FPdata")};

/// Carries SQLite's result code, extended or primary.
Error sqlError(const QString& what, const QSqlError& error)
{
    return Error{error.nativeErrorCode().toLongLong(), what + QStringLiteral(": ") + error.text()};
}

// SQLite's primary result codes that say the file cannot be written.
constexpr qint64 kSqlitePerm = 3;
constexpr qint64 kSqliteReadOnly = 8;
constexpr qint64 kSqliteCantOpen = 14; ///< a journal or shared-memory file cannot be made beside it

bool writeRefused(qint64 code)
{
    const qint64 primary = code & 0xff; // the low byte of an extended code
    return primary == kSqlitePerm || primary == kSqliteReadOnly || primary == kSqliteCantOpen;
}

bool writeRefused(const Error& error)
{
    return writeRefused(error.code);
}

bool writeRefused(const QSqlError& error)
{
    return writeRefused(error.nativeErrorCode().toLongLong());
}

QSqlDatabase connection(const QString& name)
{
    return QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
}

Result<void> checkFields(const QSqlRecord& columns, const QString& path)
{
    for (const QString& field : kFields) {
        if (!columns.contains(field))
            return Error{0, QStringLiteral("The table tblEnroll of %1 has no field %2").arg(path, field)};
    }
    return {};
}

/// A number field as a 32-bit number; Null reads as `null` when given.
Result<qint32> number(const QSqlQuery& query, int column, std::optional<qint32> null = std::nullopt)
{
    const QVariant value = query.value(column);
    if (value.isNull() && null)
        return *null;
    const int type = value.metaType().id();
    const bool whole = type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::ULongLong;
    const qint64 n = value.toLongLong();
    if (value.isNull() || !whole || n < std::numeric_limits<qint32>::min() ||
        n > std::numeric_limits<qint32>::max())
        return Error{0,
                     QStringLiteral("%1 holds %2, not a 32-bit number")
                         .arg(kFields[column], value.isNull() ? QStringLiteral("Null") : value.toString())};
    return qint32(n);
}

} // namespace

struct EnrollStore::Queries
{
    explicit Queries(const QSqlDatabase& db) : ids(db), one(db), find(db), insert(db) {}
    QSqlQuery ids;
    QSqlQuery one;
    QSqlQuery find;
    QSqlQuery insert;
};

QString EnrollStore::fileName()
{
    return QStringLiteral("datEnrollDat.sqlite");
}

QString EnrollStore::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(fileName());
}

EnrollStore::EnrollStore(QString path) : m_path(std::move(path))
{
    static std::atomic<int> serial{0};
    m_connectionName = QStringLiteral("ravelin-enroll-store-%1").arg(++serial);
}

EnrollStore::~EnrollStore()
{
    close();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

bool EnrollStore::isOpen() const
{
    return m_queries != nullptr;
}

Result<EnrollStore::Created> EnrollStore::open()
{
    const bool existed = QFileInfo::exists(m_path);
    Result<Created> opened = openForWriting();
    if (opened || !existed || !writeRefused(opened.error()))
        return opened;
    // A store on a read-only mount or in a locked-down folder still holds a
    // backup worth restoring.
    const Result<void> reading = openForReading();
    if (!reading)
        return reading.error();
    return Created::Nothing;
}

void EnrollStore::close()
{
    m_queries.reset();
    m_readOnly = false;
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::database(m_connectionName, false).close();
}

Result<EnrollStore::Created> EnrollStore::openForWriting()
{
    close();
    Created created = Created::Nothing;
    const QFileInfo file(m_path);
    if (!file.exists()) {
        if (!QDir().mkpath(file.absolutePath()))
            return Error{0, QStringLiteral("Cannot make the folder %1").arg(file.absolutePath())};
        created = Created::File;
    }
    QSqlDatabase db = connection(m_connectionName);
    db.setConnectOptions(QString());
    db.setDatabaseName(m_path);
    if (!db.open())
        return sqlError(QStringLiteral("Cannot open the backup store %1").arg(m_path), db.lastError());

    QSqlQuery query(db);
    // Write-ahead logging without a flush at every commit: a backup walk adds
    // thousands of records one at a time; the file stays whole if the program
    // dies, only the last records of a power cut may be missing.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        if (writeRefused(query.lastError()))
            return sqlError(QStringLiteral("Cannot write the backup store %1").arg(m_path),
                            query.lastError());
        return sqlError(QStringLiteral("%1 is not a backup store").arg(m_path), query.lastError());
    }

    const QSqlRecord columns = db.record(kTable);
    if (columns.isEmpty()) {
        if (!query.exec(
                QStringLiteral("CREATE TABLE tblEnroll (EMachineNumber INTEGER, EnrollNumber INTEGER, "
                               "FingerNumber INTEGER, Privilige INTEGER, Password INTEGER DEFAULT 0, "
                               "FPdata BLOB)")))
            return sqlError(QStringLiteral("Cannot make the table tblEnroll"), query.lastError());
        if (created == Created::Nothing)
            created = Created::Table;
    } else if (const Result<void> fields = checkFields(columns, m_path); !fields) {
        return fields.error();
    }
    // The backup walk looks every item up before adding it.
    if (!query.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS tblEnrollItem ON tblEnroll "
                                   "(EnrollNumber, EMachineNumber, FingerNumber)")))
        return sqlError(QStringLiteral("Cannot index the table tblEnroll"), query.lastError());
    // SQLite quietly opens a file it may not write (mode 0444, a read-only
    // mount) for reading only; a write that changes nothing tells.
    if (!db.transaction())
        return sqlError(QStringLiteral("Cannot write the backup store %1").arg(m_path), db.lastError());
    const bool wrote = query.exec(QStringLiteral("DELETE FROM tblEnroll WHERE 0"));
    const QSqlError refusal = query.lastError();
    query.finish();
    db.rollback();
    if (!wrote && writeRefused(refusal))
        return sqlError(QStringLiteral("Cannot write the backup store %1").arg(m_path), refusal);

    if (const Result<void> prepared = prepareQueries(); !prepared)
        return prepared.error();
    return created;
}

Result<void> EnrollStore::openForReading()
{
    close();
    QSqlDatabase db = connection(m_connectionName);
    const auto readable = [&]() -> Result<void> {
        if (!db.open())
            return sqlError(QStringLiteral("Cannot read the backup store %1").arg(m_path), db.lastError());
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            return sqlError(QStringLiteral("Cannot read the backup store %1").arg(m_path), query.lastError());
        return {};
    };
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    db.setDatabaseName(m_path);
    Result<void> opened = readable();
    if (!opened && QFileInfo(m_path + QStringLiteral("-wal")).size() == 0) {
        // A store in write-ahead-log mode needs its shared-memory file beside
        // it, which cannot be made in a folder that cannot be written. With no
        // log beside it the file holds every record: read it as unchanging.
        db.close();
        QUrl unchanging = QUrl::fromLocalFile(QFileInfo(m_path).absoluteFilePath());
        unchanging.setQuery(QStringLiteral("immutable=1"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        db.setDatabaseName(unchanging.toString(QUrl::FullyEncoded));
        opened = readable();
    }
    if (!opened) {
        db.close();
        return opened.error();
    }
    const QSqlRecord columns = db.record(kTable);
    Result<void> fields =
        columns.isEmpty() ? Result<void>(Error{0, QStringLiteral("The backup store %1 cannot be written and "
                                                                 "holds no table tblEnroll")
                                                      .arg(m_path)})
                          : checkFields(columns, m_path);
    if (fields)
        fields = prepareQueries();
    if (!fields) {
        close();
        return fields.error();
    }
    m_readOnly = true;
    return {};
}

Result<void> EnrollStore::prepareQueries()
{
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    auto queries = std::make_unique<Queries>(db);
    if (!queries->ids.prepare(QStringLiteral("SELECT rowid FROM tblEnroll ORDER BY rowid")) ||
        !queries->one.prepare(QStringLiteral("SELECT EMachineNumber, EnrollNumber, FingerNumber, Privilige, "
                                             "Password, FPdata FROM tblEnroll WHERE rowid = ?")) ||
        !queries->find.prepare(QStringLiteral("SELECT 1 FROM tblEnroll WHERE EnrollNumber = ? AND "
                                              "EMachineNumber = ? AND FingerNumber = ? LIMIT 1")) ||
        !queries->insert.prepare(QStringLiteral("INSERT INTO tblEnroll (EMachineNumber, EnrollNumber, "
                                                "FingerNumber, Privilige, Password, FPdata) "
                                                "VALUES (?, ?, ?, ?, ?, ?)")))
        return sqlError(QStringLiteral("Cannot read the table tblEnroll"), db.lastError());
    for (QSqlQuery* q : {&queries->ids, &queries->one, &queries->find})
        q->setForwardOnly(true);
    m_queries = std::move(queries);
    return {};
}

Result<void> EnrollStore::writable() const
{
    if (!m_queries)
        return Error{0, QStringLiteral("The backup store is not open")};
    if (m_readOnly)
        return Error{0, QStringLiteral("The backup store is read-only: %1").arg(m_path)};
    return {};
}

Result<QList<qint64>> EnrollStore::recordIds() const
{
    if (!m_queries)
        return Error{0, QStringLiteral("The backup store is not open")};
    QSqlQuery& q = m_queries->ids;
    if (!q.exec())
        return sqlError(QStringLiteral("Cannot read tblEnroll"), q.lastError());
    QList<qint64> ids;
    while (q.next())
        ids.append(q.value(0).toLongLong());
    q.finish();
    return ids;
}

Result<EnrollRecord> EnrollStore::record(qint64 id) const
{
    if (!m_queries)
        return Error{0, QStringLiteral("The backup store is not open")};
    QSqlQuery& q = m_queries->one;
    q.bindValue(0, id);
    if (!q.exec())
        return sqlError(QStringLiteral("Cannot read tblEnroll"), q.lastError());
    if (!q.next())
        return Error{0, QStringLiteral("Record %1 is no longer in tblEnroll").arg(id)};
    EnrollRecord r;
    Result<qint32> fields[5] = {number(q, 0), number(q, 1), number(q, 2), number(q, 3), number(q, 4, 0)};
    const QVariant blob = q.value(5);
    q.finish();
    for (const Result<qint32>& field : fields) {
        if (!field)
            return Error{0, QStringLiteral("Record %1 of tblEnroll: %2").arg(id).arg(field.error().message)};
    }
    r.eMachineNumber = *fields[0];
    r.enrollNumber = *fields[1];
    r.fingerNumber = *fields[2];
    r.privilege = *fields[3];
    r.password = *fields[4];
    if (!blob.isNull()) {
        if (blob.metaType().id() != QMetaType::QByteArray)
            return Error{0, QStringLiteral("Record %1 of tblEnroll: FPdata is not binary data").arg(id)};
        r.fpData = blob.toByteArray();
    }
    return r;
}

Result<bool> EnrollStore::contains(qint32 enrollNumber, qint32 eMachineNumber, qint32 fingerNumber) const
{
    if (!m_queries)
        return Error{0, QStringLiteral("The backup store is not open")};
    QSqlQuery& q = m_queries->find;
    q.bindValue(0, enrollNumber);
    q.bindValue(1, eMachineNumber);
    q.bindValue(2, fingerNumber);
    if (!q.exec())
        return sqlError(QStringLiteral("Cannot search tblEnroll"), q.lastError());
    const bool found = q.next();
    q.finish();
    return found;
}

Result<void> EnrollStore::add(const EnrollRecord& record)
{
    if (const Result<void> open = writable(); !open)
        return open.error();
    QSqlQuery& q = m_queries->insert;
    q.bindValue(0, record.eMachineNumber);
    q.bindValue(1, record.enrollNumber);
    q.bindValue(2, record.fingerNumber);
    q.bindValue(3, record.privilege);
    q.bindValue(4, record.password);
    q.bindValue(5, record.fpData ? QVariant(*record.fpData) : QVariant(QMetaType(QMetaType::QByteArray)));
    if (!q.exec())
        return sqlError(QStringLiteral("Cannot add to tblEnroll"), q.lastError());
    return {};
}

Result<void> EnrollStore::clear()
{
    if (const Result<void> open = writable(); !open)
        return open.error();
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    if (!q.exec(QStringLiteral("DELETE FROM tblEnroll")))
        return sqlError(QStringLiteral("Cannot empty tblEnroll"), q.lastError());
    return {};
}
