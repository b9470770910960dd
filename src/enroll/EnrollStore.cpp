/*
 * Keeps enrollment records in an SQLite table, with passwords and FPdata sealed under a key
 * derived from a store password. open() tries to open the file for writing and falls back to
 * reading only; either way prepareQueries() comes last, and the queries it leaves in m_queries
 * mark the store as open. add() seals values on their way in and record() unseals them on their
 * way out, both binding each value to its record's numbers. The key is fetched by key() when first
 * needed, and it or the refusal to give it is remembered until close() or clear().
 */
#include "EnrollStore.h"

#include "StorePassword.h"
#include "StoreSeal.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTable = QStringLiteral("tblEnroll");
// The order is that of the columns in the `one` query: number() takes the name for its message
// from kFields[column], so another order would blame the wrong field.
const QStringList kFields = {QStringLiteral("EMachineNumber"), QStringLiteral("EnrollNumber"),
                             QStringLiteral("FingerNumber"),   QStringLiteral("Privilige"),
                             QStringLiteral("Password"),       QStringLiteral("FPdata")};

/// Carries SQLite's result code, extended or primary.
Error sqlError(const QString& what, const QSqlError& error)
{
    // A native code that is not a number reads as 0, which writeRefused() does not take for a
    // refusal.
    return Error{error.nativeErrorCode().toLongLong(), what + QStringLiteral(": ") + error.text()};
}

// SQLite's primary result codes that say the file cannot be written.
constexpr qint64 kSqlitePerm = 3;
constexpr qint64 kSqliteReadOnly = 8;
constexpr qint64 kSqliteCantOpen = 14; ///< a journal or shared-memory file cannot be made beside it

// Decides whether open() may fall back to reading only. Errors made here with code 0, such as a
// missing field, do not count as a refused write and so reach the caller as they are.
bool writeRefused(qint64 code)
{
    // For example, the extended code 1544 is 6 * 256 + 8, so its primary code is 8, read-only.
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

// Gives the connection registered under the name, or registers it. Adding a name a second time
// would replace the connection in use, hence the look first; the `false` keeps database() from
// opening it before its options are set.
QSqlDatabase connection(const QString& name)
{
    return QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
}

// Checks only that the fields are there. SQLite lets a column hold values of other types, so
// number() and record() check the type of each value they read.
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
    // The stored type counts, not what it could be turned into: the text "12" would convert to 12
    // but is refused.
    const bool whole = type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::ULongLong;
    const qint64 n = value.toLongLong();
    if (value.isNull() || !whole || n < std::numeric_limits<qint32>::min() ||
        n > std::numeric_limits<qint32>::max())
        return Error{0,
                     QStringLiteral("%1 holds %2, not a 32-bit number")
                         .arg(kFields[column], value.isNull() ? QStringLiteral("Null") : value.toString())};
    return qint32(n);
}

/// A failure of the system; its code stays 0, as writeRefused() reads SQLite's codes.
Error systemError(const QString& what, const QString& path, int number)
{
    return Error{0, what + QLatin1Char(' ') + QDir::toNativeSeparators(path) + QStringLiteral(": ") +
                        QString::fromLocal8Bit(std::strerror(number))};
}

/// Makes the missing folders up to `folder`, each its owner's only.
Result<void> makePrivateFolder(const QString& folder)
{
    // Filled from the front while walking up, so parents come before their children: with /a there
    // and /a/b/c wanted, it ends as /a/b, /a/b/c.
    QStringList missing;
    QString current = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        // The root is its own parent; without this stop the walk would not end.
        if (parent == current)
            break;
        current = parent;
    }
    // With nothing missing, the path itself exists and may still be a file. A file further up the
    // path makes mkdir() fail below instead.
    if (missing.isEmpty() && !QFileInfo(current).isDir())
        return Error{0, QStringLiteral("The folder of the backup store is not a folder: %1")
                            .arg(QDir::toNativeSeparators(current))};
    for (const QString& made : missing) {
        const QByteArray name = QFile::encodeName(made);
        // EEXIST is accepted because another process may have made the folder since the walk. The
        // mode of a folder that was there already is left alone.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return systemError(QStringLiteral("Cannot make the folder"), made, errno);
    }
    return {};
}

/// Makes the empty store file, its owner's only; false when it exists already.
Result<bool> makePrivateFile(const QString& path)
{
    // O_EXCL makes the test for an existing file and its making one step, and the mode 0600 holds
    // from the first moment. SQLite takes the resulting empty file for an empty database.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST
                   ? Result<bool>(false)
                   : Result<bool>(systemError(QStringLiteral("Cannot make the backup store"), path, errno));
    ::close(fd);
    return true;
}

/// Takes the group's and the others' permissions off a file that exists.
Result<void> narrow(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {};
    // A missing file is no failure: the log and its index are often not there.
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT ? Result<void>()
                               : systemError(QStringLiteral("Cannot read the permissions of"), path, errno);
    // A file that is private already needs no chmod(), so one on a read-only mount gets past this
    // point.
    if ((info.st_mode & 077) == 0)
        return {};
    // Keeps the owner's bits as they are: 0644 becomes 0600 and 0444 becomes 0400, so a file its
    // owner may not write stays that way.
    if (::chmod(name.constData(), info.st_mode & 0700) != 0)
        return systemError(QStringLiteral("Cannot make %1 private to its owner (mode %2):")
                               .arg(QFileInfo(path).fileName())
                               .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')),
                           path, errno);
    return {};
}

/// Everything SQLite keeps of the store: the file, its log and the log's index.
QStringList storeFiles(const QString& path)
{
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
}

const QString kSealTable = QStringLiteral("tblSeal");
/// Sealed in the seal's row: opening it proves the password.
constexpr char kKeyCheckText[] = "tblEnroll key check";
// Begins differently from what sealContext() builds, so a value from tblEnroll cannot pass as the
// key check. Changing this text would make existing stores refuse their right password.
constexpr char kKeyCheckContext[] = "tblSeal.KeyCheck";
// The size of a qint32. record() refuses an unsealed password of another length before it reads
// the number.
constexpr qsizetype kPasswordBytes = 4;

/// Where a sealed value belongs: its column and its record's numbers. A value
/// moved to another record, or a record whose numbers or privilege were
/// changed, does not open.
QByteArray sealContext(const char* column, const EnrollRecord& r)
{
    // A password of machine 1, enroll number 25, finger number 0 and privilege 0 gets
    // "tblEnroll.Password 1 25 0 0". The spaces keep 1 25 apart from 12 5. Sealing and unsealing
    // must build the same text, so a change of format shuts every value sealed before it.
    return QByteArray("tblEnroll.") + column + ' ' + QByteArray::number(r.eMachineNumber) + ' ' +
           QByteArray::number(r.enrollNumber) + ' ' + QByteArray::number(r.fingerNumber) + ' ' +
           QByteArray::number(r.privilege);
}

// The byte order is fixed, so a store reads the same on any machine: 50 becomes the bytes 50, 0,
// 0, 0.
QByteArray passwordBytes(qint32 password)
{
    QByteArray bytes(kPasswordBytes, Qt::Uninitialized);
    qToLittleEndian(password, bytes.data());
    return bytes;
}

/// A whole number of 32 bits, or nullopt.
std::optional<qint32> int32Of(const QVariant& value)
{
    // Unlike number(), this gives no error: sealPlainValues() uses the nullopt to pass over a
    // value it cannot treat as a number.
    const int type = value.metaType().id();
    if (value.isNull() || (type != QMetaType::LongLong && type != QMetaType::Int))
        return std::nullopt;
    const qint64 n = value.toLongLong();
    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(n);
}

// The one row of tblSeal: the recipe turns the password into the key, and the key check shows
// whether that key is the right one.
struct SealRow
{
    StoreSeal::Recipe recipe;
    QByteArray keyCheck;
};

/// The seal of the store; nullopt when it has none yet.
Result<std::optional<SealRow>> readSeal(const QSqlDatabase& db, const QString& path)
{
    // A missing table and a table without row 1 both mean that there is no seal yet, which lets
    // key() make one when writing.
    if (!db.tables().contains(kSealTable))
        return std::optional<SealRow>();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT Salt, OpsLimit, MemLimit, KeyCheck FROM tblSeal WHERE Id = 1")))
        return sqlError(QStringLiteral("Cannot read the seal of the backup store %1").arg(path),
                        q.lastError());
    if (!q.next())
        return std::optional<SealRow>();
    SealRow row;
    row.recipe.salt = q.value(0).toByteArray();
    row.recipe.opsLimit = q.value(1).toLongLong();
    row.recipe.memLimit = q.value(2).toLongLong();
    row.keyCheck = q.value(3).toByteArray();
    // The recipe comes from the file, so it is checked before a key is derived with it. A damaged
    // one is an error and not nullopt; otherwise key() would go on to make a new seal.
    if (const Result<void> usable = StoreSeal::check(row.recipe); !usable)
        return Error{0, QStringLiteral("The seal of the backup store %1 (tblSeal) is damaged: %2")
                            .arg(path, usable.error().message)};
    return std::optional<SealRow>(row);
}

} // namespace

// The statements prepared once per opening and used again for each call. They belong to the
// connection and must be gone before it is closed or removed, which close() sees to.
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

EnrollStore::EnrollStore(QString path, StorePasswordSource& passwords)
    : m_path(std::move(path)), m_passwords(passwords)
{
    // Qt keeps connections by name for the whole process, so each store needs a name of its own.
    // The counter is atomic so that stores made in different threads do not share one.
    static std::atomic<int> serial{0};
    m_connectionName = QStringLiteral("ravelin-enroll-store-%1").arg(++serial);
}

EnrollStore::~EnrollStore()
{
    // Frees the prepared queries first, since a connection must not be removed while queries still
    // use it. The name is registered only at the first opening, hence the test below.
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
    // Read before openForWriting(), which may make the file itself.
    const bool existed = QFileInfo::exists(m_path);
    Result<Created> opened = openForWriting();
    // Reading only is tried just for a file that was there before and whose error says it cannot
    // be written. Other failures, such as a file that is no database, go back to the caller
    // unchanged.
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
    // The queries go before the connection they use is closed. Dropping the key and the remembered
    // refusal means that the next opening asks for the password afresh.
    m_queries.reset();
    m_readOnly = false;
    m_key.reset();
    m_keyRefusal.reset();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::database(m_connectionName, false).close();
}

// Prepares the file, then the database, then the table, and the queries last. The first two steps
// come before SQLite opens the file, so that it is private before any data are written.
Result<EnrollStore::Created> EnrollStore::openForWriting()
{
    close();
    Created created = Created::Nothing;
    const QFileInfo file(m_path);
    if (!file.exists()) {
        if (const Result<void> folder = makePrivateFolder(file.absolutePath()); !folder)
            return folder.error();
        const Result<bool> made = makePrivateFile(m_path);
        if (!made)
            return made.error();
        // When another process made the file since the test above, makePrivateFile() gives false
        // and the file does not count as created here.
        if (*made)
            created = Created::File;
    }
    // SQLite gives its log and the log's index the mode of the store.
    for (const QString& kept : storeFiles(m_path)) {
        if (const Result<void> narrowed = narrow(kept); !narrowed)
            return narrowed.error();
    }
    QSqlDatabase db = connection(m_connectionName);
    // The connection is used again under the same name, so the options of an earlier read-only
    // opening must be cleared or this one could not write.
    db.setConnectOptions(QString());
    db.setDatabaseName(m_path);
    if (!db.open())
        return sqlError(QStringLiteral("Cannot open the backup store %1").arg(m_path), db.lastError());

    QSqlQuery query(db);
    // Write-ahead logging without a flush at every commit: a backup walk adds
    // thousands of records one at a time; the file stays whole if the program
    // dies, only the last records of a power cut may be missing. Deleted and
    // replaced values are overwritten with zeros, not left in free pages.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !query.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) ||
        !query.exec(QStringLiteral("PRAGMA secure_delete=ON"))) {
        // Both branches return SQLite's code, and it is the code that open() goes by; only the
        // message differs. The journal mode comes first and has to read the file, so a file of
        // another kind shows itself here.
        if (writeRefused(query.lastError()))
            return sqlError(QStringLiteral("Cannot write the backup store %1").arg(m_path),
                            query.lastError());
        return sqlError(QStringLiteral("%1 is not a backup store").arg(m_path), query.lastError());
    }

    const QSqlRecord columns = db.record(kTable);
    // An empty record means that the table does not exist, as in a file just made.
    if (columns.isEmpty()) {
        if (!query.exec(
                QStringLiteral("CREATE TABLE tblEnroll (EMachineNumber INTEGER, EnrollNumber INTEGER, "
                               "FingerNumber INTEGER, Privilige INTEGER, Password INTEGER DEFAULT 0, "
                               "FPdata BLOB)")))
            return sqlError(QStringLiteral("Cannot make the table tblEnroll"), query.lastError());
        // A new file stays reported as File although its table is new too; Table is for a table
        // added to a file that was there.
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
    // The condition matches no row, yet SQLite must get write access to run the statement.
    const bool wrote = query.exec(QStringLiteral("DELETE FROM tblEnroll WHERE 0"));
    // Copied now, because finishing the query and rolling back come before the error is used.
    const QSqlError refusal = query.lastError();
    query.finish();
    db.rollback();
    // Only a refusal to write counts here. Another failure, such as a lock held by another process
    // for the moment, does not stop the opening.
    if (!wrote && writeRefused(refusal))
        return sqlError(QStringLiteral("Cannot write the backup store %1").arg(m_path), refusal);

    // Comes last, so that isOpen() turns true only after the checks above have passed.
    if (const Result<void> prepared = prepareQueries(); !prepared)
        return prepared.error();
    return created;
}

// Opens an existing store without changing it, first in the usual way and then, if there is no log
// to lose, as an unchanging file. It makes no table or index, so the table must be there with its
// fields.
Result<void> EnrollStore::openForReading()
{
    close();
    QSqlDatabase db = connection(m_connectionName);
    // Opening alone may succeed without reading the file, so a first SELECT proves that it can be
    // read. The query lives only in here and is gone before the db.close() calls below.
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
    // The size is 0 for a missing log as well as for an empty one. A log with content may hold
    // records that the main file lacks, and an unchanging opening would pass over them, so the
    // first error stands then.
    if (!opened && QFileInfo(m_path + QStringLiteral("-wal")).size() == 0) {
        // A store in write-ahead-log mode needs its shared-memory file beside
        // it, which cannot be made in a folder that cannot be written. With no
        // log beside it the file holds every record: read it as unchanging.
        db.close();
        QUrl unchanging = QUrl::fromLocalFile(QFileInfo(m_path).absoluteFilePath());
        unchanging.setQuery(QStringLiteral("immutable=1"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        // SQLite takes the immutable setting only from a URI. The full encoding keeps a space, '?'
        // or '#' in the path from being read as part of the URI's syntax.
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
        // Undoes what was opened, so that a failed attempt leaves the store closed.
        close();
        return fields.error();
    }
    // Set only now, because close() at the top resets it. From here on writable() refuses add(),
    // clear() and sealPlainValues().
    m_readOnly = true;
    return {};
}

Result<void> EnrollStore::prepareQueries()
{
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // Built aside and moved into m_queries only when all of them are prepared, so a failure leaves
    // the store closed rather than half ready.
    auto queries = std::make_unique<Queries>(db);
    // Column and placeholder positions are a contract: `one` is read by number in record(), and
    // `find` and `insert` are bound by number in contains() and add(). A change here must be made
    // there too.
    if (!queries->ids.prepare(QStringLiteral("SELECT rowid FROM tblEnroll ORDER BY rowid")) ||
        !queries->one.prepare(QStringLiteral("SELECT EMachineNumber, EnrollNumber, FingerNumber, Privilige, "
                                             "Password, FPdata FROM tblEnroll WHERE rowid = ?")) ||
        !queries->find.prepare(QStringLiteral("SELECT 1 FROM tblEnroll WHERE EnrollNumber = ? AND "
                                              "EMachineNumber = ? AND FingerNumber = ? LIMIT 1")) ||
        !queries->insert.prepare(QStringLiteral("INSERT INTO tblEnroll (EMachineNumber, EnrollNumber, "
                                                "FingerNumber, Privilige, Password, FPdata) "
                                                "VALUES (?, ?, ?, ?, ?, ?)")))
        return sqlError(QStringLiteral("Cannot read the table tblEnroll"), db.lastError());
    // Rows are read once from front to back, so Qt need not keep earlier ones in memory.
    for (QSqlQuery* q : {&queries->ids, &queries->one, &queries->find})
        q->setForwardOnly(true);
    m_queries = std::move(queries);
    return {};
}

// The gate for the methods that change the store; they call it before they ask for a key, so a
// read-only store does not lead to a question for the password.
Result<void> EnrollStore::writable() const
{
    if (!m_queries)
        return Error{0, QStringLiteral("The backup store is not open")};
    if (m_readOnly)
        return Error{0, QStringLiteral("The backup store is read-only: %1").arg(m_path)};
    return {};
}

// The ids are SQLite's rowids in rising order, the ones record() takes. An empty table gives an
// empty list, not an error.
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
    // Ends the reading; a statement left open would hold on to its view of the database.
    q.finish();
    return ids;
}

// Reads the row, checks its numbers, and only then unseals the password and FPdata, because the
// numbers are part of what the seals are bound to. Any value that does not check out fails the
// whole record.
Result<EnrollRecord> EnrollStore::record(qint64 id) const
{
    if (!m_queries)
        return Error{0, QStringLiteral("The backup store is not open")};
    QSqlQuery& q = m_queries->one;
    q.bindValue(0, id);
    if (!q.exec())
        return sqlError(QStringLiteral("Cannot read tblEnroll"), q.lastError());
    // The id may come from an older list, and its row may have been deleted since.
    if (!q.next())
        return Error{0, QStringLiteral("Record %1 is no longer in tblEnroll").arg(id)};
    EnrollRecord r;
    const QVariant password = q.value(4);
    // The stored type tells the two forms apart: a sealed password is binary and a plain one is a
    // number. A sealed one stands as 0 until it is unsealed below, and a Null one reads as 0.
    const bool sealedPassword = password.metaType().id() == QMetaType::QByteArray;
    Result<qint32> fields[5] = {number(q, 0), number(q, 1), number(q, 2), number(q, 3),
                                sealedPassword ? Result<qint32>(0) : number(q, 4, 0)};
    const QVariant blob = q.value(5);
    // All values have been copied out by now. Finishing here matters because key() may run queries
    // of its own.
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
    // Uses the numbers in `r`, so it may only be called after they are set.
    const auto named = [&](const QString& problem) {
        return Error{0, QStringLiteral("Record %1 of tblEnroll (enroll number %2, backup number %3): %4")
                            .arg(id)
                            .arg(r.enrollNumber)
                            .arg(r.fingerNumber)
                            .arg(problem)};
    };
    const auto unseal = [&](const QByteArray& sealed, const char* column) -> Result<QByteArray> {
        // Reading asks with `false`, so it does not make a seal: a new one could not open values
        // that are already sealed.
        const Result<const StoreSeal*> seal = key(false);
        if (!seal)
            return Error{
                0,
                QStringLiteral("%1 cannot be unsealed: %2").arg(QLatin1String(column), seal.error().message)};
        std::optional<QByteArray> plain = (*seal)->unseal(sealed, sealContext(column, r));
        if (!plain)
            return Error{0,
                         QStringLiteral("%1 is damaged: its seal does not open").arg(QLatin1String(column))};
        return std::move(*plain);
    };

    if (sealedPassword) {
        const QByteArray sealed = password.toByteArray();
        // Plain passwords are stored as numbers, so binary data without the seal's mark is neither
        // form and is refused.
        if (!StoreSeal::isSealed(sealed))
            return named(QStringLiteral("Password holds binary data that is not sealed"));
        const Result<QByteArray> plain = unseal(sealed, "Password");
        if (!plain)
            return named(plain.error().message);
        if (plain->size() != kPasswordBytes)
            return named(QStringLiteral("Password is damaged: it holds %1 bytes").arg(plain->size()));
        r.password = qFromLittleEndian<qint32>(plain->constData());
    }
    // A Null leaves fpData without a value, the counterpart of the Null that add() stores for a
    // record without data.
    if (!blob.isNull()) {
        if (blob.metaType().id() != QMetaType::QByteArray)
            return Error{0, QStringLiteral("Record %1 of tblEnroll: FPdata is not binary data").arg(id)};
        QByteArray bytes = blob.toByteArray();
        // Unsealed data are accepted and returned as stored; sealPlainValues() is what seals them
        // in place.
        if (StoreSeal::isSealed(bytes)) {
            Result<QByteArray> plain = unseal(bytes, "FPdata");
            if (!plain)
                return named(plain.error().message);
            bytes = std::move(plain).value();
        }
        r.fpData = std::move(bytes);
    }
    return r;
}

Result<bool> EnrollStore::contains(qint32 enrollNumber, qint32 eMachineNumber, qint32 fingerNumber) const
{
    if (!m_queries)
        return Error{0, QStringLiteral("The backup store is not open")};
    QSqlQuery& q = m_queries->find;
    // The enroll number comes first here, before the machine number, as in the query and its
    // index, while `insert` starts with the machine number.
    q.bindValue(0, enrollNumber);
    q.bindValue(1, eMachineNumber);
    q.bindValue(2, fingerNumber);
    if (!q.exec())
        return sqlError(QStringLiteral("Cannot search tblEnroll"), q.lastError());
    const bool found = q.next();
    q.finish();
    return found;
}

// Adds the record without looking for one with the same numbers; contains() is there for that.
Result<void> EnrollStore::add(const EnrollRecord& record)
{
    if (const Result<void> open = writable(); !open)
        return open.error();
    QVariant password = record.password;
    // A Null of the binary type, which stays in place when the record has no data.
    QVariant fpData = QVariant(QMetaType(QMetaType::QByteArray));
    // A record with password 0 and no data has nothing to seal, so it is stored without a key and
    // nobody is asked for a password. The 0 itself is stored as a plain number.
    if (record.password != 0 || record.fpData) {
        // Asks with `true`, so the first value worth sealing makes the seal of a store that has
        // none.
        const Result<const StoreSeal*> seal = key(true);
        if (!seal)
            return seal.error();
        if (record.password != 0)
            password = (*seal)->seal(passwordBytes(record.password), sealContext("Password", record));
        if (record.fpData)
            fpData = (*seal)->seal(*record.fpData, sealContext("FPdata", record));
    }
    QSqlQuery& q = m_queries->insert;
    q.bindValue(0, record.eMachineNumber);
    q.bindValue(1, record.enrollNumber);
    q.bindValue(2, record.fingerNumber);
    q.bindValue(3, record.privilege);
    q.bindValue(4, password);
    q.bindValue(5, fpData);
    if (!q.exec())
        return sqlError(QStringLiteral("Cannot add to tblEnroll"), q.lastError());
    return {};
}

// Empties the table and drops the seal in one transaction: a failure between the two would
// otherwise leave a seal and records that do not belong together.
Result<void> EnrollStore::clear()
{
    if (const Result<void> open = writable(); !open)
        return open.error();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q(db);
    if (!db.transaction())
        return sqlError(QStringLiteral("Cannot empty tblEnroll"), db.lastError());
    // The seal goes with the values it sealed: the next value makes a new one.
    if (!q.exec(QStringLiteral("DELETE FROM tblEnroll")) ||
        !q.exec(QStringLiteral("DROP TABLE IF EXISTS tblSeal"))) {
        // Kept before the rollback, so that the message tells the cause.
        const QSqlError failure = q.lastError();
        q.finish();
        db.rollback();
        return sqlError(QStringLiteral("Cannot empty tblEnroll"), failure);
    }
    if (!db.commit())
        return sqlError(QStringLiteral("Cannot empty tblEnroll"), db.lastError());
    // Only after the commit: if it fails, the old seal is still in the file and the key still fits
    // it. The refusal goes too, as it concerned the seal just dropped.
    m_key.reset();
    m_keyRefusal.reset();
    return {};
}

// Gives the key from memory, or derives it from the password and proves it against the seal's key
// check. The store owns the result, so the pointer must not be used after close() or clear().
Result<const StoreSeal*> EnrollStore::key(bool writing) const
{
    if (m_key)
        return m_key.get();
    // A refusal is repeated without asking again, so a walk over thousands of records does not
    // bring up the question for each one.
    if (m_keyRefusal)
        return *m_keyRefusal;
    if (!m_queries)
        return Error{0, QStringLiteral("The backup store is not open")};
    const Result<std::optional<SealRow>> row =
        readSeal(QSqlDatabase::database(m_connectionName, false), m_path);
    // Not remembered, unlike a refused password, so the next call reads the seal again.
    if (!row)
        return row.error();
    if (!row->has_value()) {
        // Not remembered either, since a later add() may make the seal.
        if (!writing)
            return Error{
                0, QStringLiteral("the backup store %1 has no seal (tblSeal) to open it with").arg(m_path)};
        Result<StoreSeal> made = makeSeal();
        if (!made)
            return made.error();
        m_key = std::make_unique<StoreSeal>(std::move(made).value());
        return m_key.get();
    }
    const SealRow& seal = **row;
    const Result<StorePassword> given = m_passwords.password(m_path, false);
    if (!given) {
        m_keyRefusal = given.error();
        return given.error();
    }
    Result<StoreSeal> derived = StoreSeal::derive(given->text, seal.recipe);
    if (!derived)
        return derived.error();
    // Only the success of the opening counts: a key from another password does not open the check,
    // so the text inside need not be compared.
    if (!derived->unseal(seal.keyCheck, kKeyCheckContext)) {
        m_keyRefusal = Error{0, QStringLiteral("The backup store %1 was sealed with another password than %2")
                                    .arg(m_path, given->origin)};
        return *m_keyRefusal;
    }
    // A typed password that cannot be kept is not used: the store would open
    // today and not tomorrow. It is not asked again for every record either.
    if (const Result<void> proved = m_passwords.proved(*given); !proved) {
        // Set before returning, while m_key stays empty, so later calls get this refusal and not
        // the derived key.
        m_keyRefusal = proved.error();
        return proved.error();
    }
    m_key = std::make_unique<StoreSeal>(std::move(derived).value());
    return m_key.get();
}

// Makes the seal of a store that has none: looks for sealed values left behind, gets a password,
// derives the key, and writes the recipe with a key check. The key is returned only once the row
// is stored, since values sealed under an unstored recipe could not be opened later.
Result<StoreSeal> EnrollStore::makeSeal() const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q(db);
    // Sealed values whose seal is gone can never be opened again; a new seal
    // would hide that they are there.
    q.prepare(QStringLiteral("SELECT 1 FROM tblEnroll WHERE (typeof(Password) = 'blob' AND "
                             "substr(Password, 1, 4) = :mark) OR (typeof(FPdata) = 'blob' AND "
                             "substr(FPdata, 1, 4) = :mark) LIMIT 1"));
    // One binding serves both places where the query names the mark.
    q.bindValue(QStringLiteral(":mark"), StoreSeal::mark());
    if (!q.exec())
        return sqlError(QStringLiteral("Cannot read tblEnroll"), q.lastError());
    const bool orphans = q.next();
    q.finish();
    if (orphans)
        return Error{0, QStringLiteral("The backup store %1 holds sealed values but no seal (tblSeal): "
                                       "nothing more is written to it")
                            .arg(m_path)};

    // The `true` marks a password for a new seal; key() passes `false` when it needs the password
    // of an existing one.
    const Result<StorePassword> given = m_passwords.password(m_path, true);
    if (!given) {
        m_keyRefusal = given.error();
        return given.error();
    }
    const StoreSeal::Recipe recipe = StoreSeal::newRecipe();
    Result<StoreSeal> derived = StoreSeal::derive(given->text, recipe);
    if (!derived)
        return derived.error();
    // Comes before the table is written, so a password that is refused here leaves no seal in the
    // store.
    if (const Result<void> proved = m_passwords.proved(*given); !proved) {
        m_keyRefusal = proved.error();
        return proved.error();
    }
    const QByteArray keyCheck = derived->seal(QByteArrayView(kKeyCheckText), kKeyCheckContext);
    // The CHECK and the primary key allow a single row. If another process has stored a seal in
    // the meantime, the INSERT below fails, and the key derived here is not used.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tblSeal (Id INTEGER PRIMARY KEY CHECK (Id = 1), "
                               "Salt BLOB NOT NULL, OpsLimit INTEGER NOT NULL, MemLimit INTEGER NOT NULL, "
                               "KeyCheck BLOB NOT NULL)")) ||
        !q.prepare(QStringLiteral("INSERT INTO tblSeal (Id, Salt, OpsLimit, MemLimit, KeyCheck) "
                                  "VALUES (1, ?, ?, ?, ?)")))
        return sqlError(QStringLiteral("Cannot write the seal of the backup store %1").arg(m_path),
                        q.lastError());
    q.bindValue(0, recipe.salt);
    q.bindValue(1, recipe.opsLimit);
    q.bindValue(2, recipe.memLimit);
    q.bindValue(3, keyCheck);
    if (!q.exec())
        return sqlError(QStringLiteral("Cannot write the seal of the backup store %1").arg(m_path),
                        q.lastError());
    return derived;
}

// Seals the plain passwords and data already in the table, all in one transaction. It returns the
// number of values and not of records: a record with a plain password and plain data counts 2.
Result<qint64> EnrollStore::sealPlainValues()
{
    if (const Result<void> open = writable(); !open)
        return open.error();
    // Fetched before the search for plain values, so the password is needed, and a missing seal is
    // made, even when there turns out to be nothing to seal.
    const Result<const StoreSeal*> seal = key(true);
    if (!seal)
        return seal.error();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);

    // A row to rewrite. `numbers` carries only the four numbers that sealContext() needs; the two
    // values stay as read, so that one needing no seal can be written back as it was.
    struct Plain
    {
        qint64 id = 0;
        EnrollRecord numbers;
        QVariant password;
        QVariant fpData;
    };
    QList<Plain> plain;
    {
        // The block ends this query before the updates start, so the table is not changed while it
        // is still being read.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(
            QStringLiteral("SELECT rowid, EMachineNumber, EnrollNumber, FingerNumber, Privilige, Password, "
                           "FPdata FROM tblEnroll WHERE (typeof(Password) = 'integer' AND Password <> 0) "
                           "OR (typeof(FPdata) = 'blob' AND substr(FPdata, 1, 4) <> :mark)"));
        q.bindValue(QStringLiteral(":mark"), StoreSeal::mark());
        if (!q.exec())
            return sqlError(QStringLiteral("Cannot read tblEnroll"), q.lastError());
        while (q.next()) {
            const std::optional<qint32> numbers[4] = {int32Of(q.value(1)), int32Of(q.value(2)),
                                                      int32Of(q.value(3)), int32Of(q.value(4))};
            // Without four 32-bit numbers there is no context to seal with, and record() would
            // refuse the row anyway. It stays as it is and is not counted.
            if (!numbers[0] || !numbers[1] || !numbers[2] || !numbers[3])
                continue;
            Plain row{q.value(0).toLongLong(), {}, q.value(5), q.value(6)};
            row.numbers.eMachineNumber = *numbers[0];
            row.numbers.enrollNumber = *numbers[1];
            row.numbers.fingerNumber = *numbers[2];
            row.numbers.privilege = *numbers[3];
            plain.append(row);
        }
    }
    if (plain.isEmpty())
        return 0;

    qint64 sealed = 0;
    if (!db.transaction())
        return sqlError(QStringLiteral("Cannot seal the backup store %1").arg(m_path), db.lastError());
    QSqlQuery update(db);
    bool ok = update.prepare(QStringLiteral("UPDATE tblEnroll SET Password = ?, FPdata = ? WHERE rowid = ?"));
    // The first failing update ends the loop through `ok`, and the rollback below then undoes the
    // updates before it.
    for (qsizetype i = 0; ok && i < plain.size(); ++i) {
        Plain& row = plain[i];
        // A password that is 0, Null or already sealed fails this test and is written back
        // unchanged.
        if (const std::optional<qint32> password = int32Of(row.password); password && *password != 0) {
            row.password = (*seal)->seal(passwordBytes(*password), sealContext("Password", row.numbers));
            ++sealed;
        }
        // The row may have been picked for its password alone, so the data are tested again;
        // sealing them a second time would make record() return sealed bytes.
        if (row.fpData.metaType().id() == QMetaType::QByteArray &&
            !StoreSeal::isSealed(row.fpData.toByteArray())) {
            row.fpData = (*seal)->seal(row.fpData.toByteArray(), sealContext("FPdata", row.numbers));
            ++sealed;
        }
        update.bindValue(0, row.password);
        update.bindValue(1, row.fpData);
        update.bindValue(2, row.id);
        ok = update.exec();
    }
    if (!ok) {
        // Saved first, since finishing the query and rolling back could replace the error.
        const QSqlError failure = update.lastError();
        update.finish();
        db.rollback();
        return sqlError(QStringLiteral("Cannot seal the backup store %1").arg(m_path), failure);
    }
    if (!db.commit())
        return sqlError(QStringLiteral("Cannot seal the backup store %1").arg(m_path), db.lastError());
    // The plain values are zeroed in the pages they left (secure_delete); the
    // log, which may hold older copies of those pages, is emptied into the file.
    QSqlQuery checkpoint(db);
    // Runs after the commit, because a checkpoint cannot run inside a transaction. If it fails the
    // caller gets an error, but the values in the store are sealed all the same.
    if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        return sqlError(QStringLiteral("Cannot write the sealed backup store %1").arg(m_path),
                        checkpoint.lastError());
    return sealed;
}
