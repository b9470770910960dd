// The local backup store: made when missing, refused when it is something
// else, records kept whole and read back with their Nulls, bad rows reported.
#include "EnrollStore.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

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
            EnrollStore store(path);
            const auto opened = store.open();
            QVERIFY2(opened, qPrintable(opened.error().message));
            QCOMPARE(*opened, EnrollStore::Created::File);
            QVERIFY(store.isOpen());
            QVERIFY(store.add(templateRecord(7, 0)));
        }
        {
            EnrollStore store(path);
            QCOMPARE(*store.open(), EnrollStore::Created::Nothing);
            QCOMPARE(store.recordIds()->size(), 1);
        }
        QVERIFY(runOn(path, {QStringLiteral("DROP TABLE tblEnroll")}));
        EnrollStore store(path);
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
        EnrollStore store(path);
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
        EnrollStore store(dir.filePath(EnrollStore::fileName()));
        QVERIFY(store.open());
        EnrollRecord card;
        card.eMachineNumber = 3;
        card.enrollNumber = 99999999;
        card.fingerNumber = 11;
        card.privilege = 1;
        card.password = -2147483647 - 1;
        const QList<EnrollRecord> records = {templateRecord(5, 1), card, templateRecord(2, 0)};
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
            EnrollStore made(path);
            QVERIFY(made.open());
        }
        QVERIFY(runOn(path, {QStringLiteral("INSERT INTO tblEnroll VALUES (") + values + QLatin1Char(')')}));
        EnrollStore store(path);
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
};

QTEST_GUILESS_MAIN(TestEnrollStore)
#include "tst_enrollstore.moc"
