// The local backup store: made when missing, refused when it is something
// else, records kept whole and read back with their Nulls, bad rows reported,
// a store that cannot be written read but not changed.
#include "EnrollStore.h"
#include "ReadOnlyPaths.h"
#include "StorePassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

/// The installation's password in these tests.
GivenStorePassword password(QStringLiteral("correct horse battery"), QStringLiteral("the test's password"));

/// Runs statements on the store file through a connection of its own, as
/// another program (or an older version of this one) would.
bool runOn(const QString& path, const QStringList& statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString& statement : statements)
            ok = ok && q.exec(statement);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("outside"));
    return ok;
}

EnrollRecord templateRecord(qint32 enrollNo, qint32 finger)
{
    EnrollRecord r;
    r.eMachineNumber = 1;
    r.enrollNumber = enrollNo;
    r.fingerNumber = finger;
    r.privilege = 2;
    r.fpData = QByteArray(1771, char(enrollNo));
    return r;
}

EnrollRecord cardRecord()
{
    EnrollRecord card;
    card.eMachineNumber = 3;
    card.enrollNumber = 99999999;
    card.fingerNumber = 11;
    card.privilege = 1;
    card.password = -2147483647 - 1;
    return card;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestEnrollStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void livesInTheUsersDataFolder()
    {
        QCOMPARE(EnrollStore::fileName(), QStringLiteral("datEnrollDat.sqlite"));
        QVERIFY(EnrollStore::defaultPath().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)));
    }

    void makesWhatIsMissing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new/folder/") + EnrollStore::fileName());
        {
            EnrollStore store(path, password);
            const auto opened = store.open();
            QVERIFY2(opened, qPrintable(opened.error().message));
            QCOMPARE(*opened, EnrollStore::Created::File);
            QVERIFY(store.isOpen());
            QVERIFY(!store.readOnly());
            QVERIFY(store.add(templateRecord(7, 0)));
        }
        {
            EnrollStore store(path, password);
            QCOMPARE(*store.open(), EnrollStore::Created::Nothing);
            QCOMPARE(store.recordIds()->size(), 1);
        }
        QVERIFY(runOn(path, {QStringLiteral("DROP TABLE tblEnroll")}));
        EnrollStore store(path, password);
        QCOMPARE(*store.open(), EnrollStore::Created::Table);
        QVERIFY(store.recordIds()->isEmpty());
        // Exactly the store's fields, Privilige spelt as the store spells it.
        QSqlRecord columns;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            columns = db.record(QStringLiteral("tblEnroll"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("look"));
        QStringList names;
        for (int i = 0; i < columns.count(); ++i)
            names << columns.fieldName(i);
        QCOMPARE(names, (QStringList{"EMachineNumber", "EnrollNumber", "FingerNumber", "Privilige",
                                     "Password", "FPdata"}));
    }

    void refusesWhatIsNoStore_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a database")
            << QByteArray::fromHex("000100005374616e64617264204a6574204442") + QByteArray(200, '\0')
            << QStringList{} << "not a backup store";
        QTest::newRow("table without FPdata")
            << QByteArray()
            << QStringList{"CREATE TABLE tblEnroll (EMachineNumber, EnrollNumber, FingerNumber, "
                           "Privilige, Password)"}
            << "no field FPdata";
        QTest::newRow("Privilege spelt right")
            << QByteArray()
            << QStringList{"CREATE TABLE tblEnroll (EMachineNumber, EnrollNumber, FingerNumber, "
                           "Privilege, Password, FPdata)"}
            << "no field Privilige";
    }

    void refusesWhatIsNoStore()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, statements);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(EnrollStore::fileName());
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        if (!statements.isEmpty())
            QVERIFY(runOn(path, statements));
        EnrollStore store(path, password);
        const auto opened = store.open();
        QVERIFY(!opened);
        QVERIFY2(opened.error().message.contains(message), qPrintable(opened.error().message));
        QVERIFY(!store.isOpen());
        QVERIFY(!store.recordIds());
        QVERIFY(!store.add(templateRecord(1, 0)));
    }

    void keepsRecordsWhole()
    {
        QTemporaryDir dir;
        EnrollStore store(dir.filePath(EnrollStore::fileName()), password);
        QVERIFY(store.open());
        const QList<EnrollRecord> records = {templateRecord(5, 1), cardRecord(), templateRecord(2, 0)};
        for (const EnrollRecord& r : records)
            QVERIFY(store.add(r));
        const QList<qint64> ids = *store.recordIds();
        QCOMPARE(ids.size(), 3);
        for (int i = 0; i < 3; ++i) // in the order they were added, not sorted
            QCOMPARE(*store.record(ids[i]), records[i]);
        QVERIFY(!store.record(ids[1])->fpData); // a value item's FPdata stays Null

        QCOMPARE(*store.contains(99999999, 3, 11), true);
        QCOMPARE(*store.contains(99999999, 1, 11), false); // another e-machine number
        QCOMPARE(*store.contains(5, 1, 0), false);         // another backup number
        QVERIFY(store.clear());
        QVERIFY(store.recordIds()->isEmpty());
    }

    void readsRowsOthersWrote_data()
    {
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("problem"); // empty: the row reads
        QTest::newRow("unwritten Password reads 0") << "1, 4, 15, 0, NULL, NULL"
                                                    << "";
        QTest::newRow("Password past 32 bits") << "1, 4, 15, 0, 4294967296, NULL"
                                               << "Password holds 4294967296";
        QTest::newRow("text in EnrollNumber") << "1, 'abc', 0, 0, 0, NULL"
                                              << "EnrollNumber holds abc";
        QTest::newRow("fraction in Privilige") << "1, 4, 0, 0.5, 0, NULL"
                                               << "Privilige holds 0.5";
        QTest::newRow("Null FingerNumber") << "1, 4, NULL, 0, 0, NULL"
                                           << "FingerNumber holds Null";
        QTest::newRow("text in FPdata") << "1, 4, 0, 0, 0, 'xyz'"
                                        << "FPdata is not binary";
    }

    void readsRowsOthersWrote()
    {
        QFETCH(QString, values);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(EnrollStore::fileName());
        {
            EnrollStore made(path, password);
            QVERIFY(made.open());
        }
        QVERIFY(runOn(path, {QStringLiteral("INSERT INTO tblEnroll VALUES (") + values + QLatin1Char(')')}));
        EnrollStore store(path, password);
        QVERIFY(store.open());
        const Result<EnrollRecord> record = store.record(store.recordIds()->constFirst());
        if (problem.isEmpty()) {
            QVERIFY(record);
            QCOMPARE(record->password, 0);
        } else {
            QVERIFY(!record);
            QVERIFY2(record.error().message.contains(problem), qPrintable(record.error().message));
        }
    }

    void readOnlyStoreIsReadNotChanged_data()
    {
        QTest::addColumn<bool>("lockFolder");
        QTest::addColumn<bool>("lockFile");
        QTest::addColumn<bool>("writerOpen"); // another connection holds records in its log
        QTest::newRow("read-only folder") << true << false << false;
        QTest::newRow("read-only file") << false << true << false;
        QTest::newRow("read-only folder and file") << true << true << false;
        // Read through the log, not around it.
        QTest::newRow("read-only folder and file beside an open writer") << true << true << true;
    }

    void readOnlyStoreIsReadNotChanged()
    {
        QFETCH(bool, lockFolder);
        QFETCH(bool, lockFile);
        QFETCH(bool, writerOpen);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store/") + EnrollStore::fileName());
        const QList<EnrollRecord> records = {templateRecord(5, 1), cardRecord(), templateRecord(2, 0)};
        auto writer = std::make_unique<EnrollStore>(path, password);
        QVERIFY(writer->open());
        for (const EnrollRecord& r : records)
            QVERIFY(writer->add(r));
        if (!writerOpen)
            writer.reset(); // its log goes into the file
        else
            QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
        const QByteArray before = contentOf(path);

        QList<QString> locked;
        if (lockFolder)
            locked << QFileInfo(path).absolutePath();
        if (lockFile)
            locked << path;
        {
            const ReadOnlyPaths readOnly(locked);
            QVERIFY2(readOnly.leak().isEmpty(), qPrintable(readOnly.leak()));
            EnrollStore store(path, password);
            const auto opened = store.open();
            QVERIFY2(opened, qPrintable(opened.error().message));
            QCOMPARE(*opened, EnrollStore::Created::Nothing);
            QVERIFY(store.isOpen());
            QVERIFY(store.readOnly());

            QList<qint64> ids = *store.recordIds();
            QCOMPARE(ids.size(), records.size());
            for (int i = 0; i < ids.size(); ++i)
                QCOMPARE(*store.record(ids[i]), records[i]);
            QCOMPARE(*store.contains(99999999, 3, 11), true);

            const QString refusal = QStringLiteral("The backup store is read-only: ") + path;
            QCOMPARE(store.writable().error().message, refusal);
            const Result<void> added = store.add(templateRecord(9, 0));
            QVERIFY(!added);
            QCOMPARE(added.error().message, refusal);
            const Result<void> cleared = store.clear();
            QVERIFY(!cleared);
            QCOMPARE(cleared.error().message, refusal);
            QCOMPARE(*store.recordIds(), ids);
        }
        QCOMPARE(contentOf(path), before);
        // Writable again, the same file opens for writing.
        writer.reset();
        EnrollStore store(path, password);
        QCOMPARE(*store.open(), EnrollStore::Created::Nothing);
        QVERIFY(!store.readOnly());
        QVERIFY(store.add(templateRecord(9, 0)));
    }

    void readOnlyFolderMakesNothing_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("message");
        QTest::newRow("no store") << QByteArray() << QStringList{} << "Cannot make the backup store";
        QTest::newRow("not a database") << QByteArray(4096, 'x') << QStringList{} << "is not a backup store";
        QTest::newRow("no table tblEnroll")
            << QByteArray() << QStringList{"CREATE TABLE other (a)"} << "holds no table tblEnroll";
        QTest::newRow("table without FPdata")
            << QByteArray()
            << QStringList{"CREATE TABLE tblEnroll (EMachineNumber, EnrollNumber, FingerNumber, "
                           "Privilige, Password)"}
            << "no field FPdata";
    }

    void readOnlyFolderMakesNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, statements);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(EnrollStore::fileName());
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        if (!statements.isEmpty())
            QVERIFY(runOn(path, statements));
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);
        const QByteArray before = contentOf(path);
        {
            const ReadOnlyPaths readOnly({dir.path()});
            QVERIFY2(readOnly.leak().isEmpty(), qPrintable(readOnly.leak()));
            EnrollStore store(path, password);
            const auto opened = store.open();
            QVERIFY(!opened);
            QVERIFY2(opened.error().message.contains(message), qPrintable(opened.error().message));
            QVERIFY(!store.isOpen());
            QVERIFY(!store.readOnly());
            QVERIFY(!store.add(templateRecord(1, 0)));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesBefore);
        QCOMPARE(contentOf(path), before);
    }
};

QTEST_GUILESS_MAIN(TestEnrollStore)
#include "tst_enrollstore.moc"
