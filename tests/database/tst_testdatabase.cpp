/*
 * Exercises the TestDatabase helper against a real server: what a fresh database contains, how
 * employees are stored, what is left after destruction, and whether a cut connection recovers.
 * Each test builds its own objects, so no state passes between tests. Every test first goes
 * through RAVELIN_REQUIRE_DATABASE for each object it makes, before any query on that object.
 */
#include "TestDatabase.h"

#include <QSqlDatabase>
#include <QTest>

#include <memory>

/// The test database helper: its own schema, seeding, and clean-up.
class TestTestDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void schemaIsLoaded();
    void employeesAreInserted();
    void twoObjectsGetTwoDatabasesAndDropThem();
    void killedHandleReconnects();
};

void TestTestDatabase::schemaIsLoaded()
{
    TestDatabase db;
    RAVELIN_REQUIRE_DATABASE(db);
    // A new object starts with these tables present and empty, which other tests rely on when they
    // count rows.
    for (const char* table : {"tbPegawai", "tbRwKehadiran", "errLog"}) {
        const QVariant count = db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table));
        QCOMPARE(count.toInt(), 0);
    }
    // The day key holds one row per enrollment number, day and work unit.
    const QString insert =
        QStringLiteral("INSERT INTO tbRwKehadiran (id_contact, tgl, skpd) VALUES ('7', '2025-01-05', 3)");
    QVERIFY(db.exec(insert));
    const Result<void> again = db.exec(insert);
    QVERIFY(!again);
    // 1062 is the MySQL error number for a duplicate key. Checking it shows that the key refused
    // the row, not some other fault in the statement.
    QCOMPARE(again.error().code, 1062);
    // Strict mode: a text that is no number does not go into an INT column.
    QVERIFY(!db.exec(QStringLiteral("INSERT INTO tbRwKehadiran (id_contact, tgl, skpd, id_shift) "
                                    "VALUES ('8', '2025-01-05', 3, '')")));
}

void TestTestDatabase::employeesAreInserted()
{
    TestDatabase db;
    RAVELIN_REQUIRE_DATABASE(db);
    TestEmployee e =
        TestEmployee::make(QStringLiteral("P-1"), 42, 3, QStringLiteral("22:00"), QStringLiteral("06:00"));
    // An invalid QVariant must arrive as SQL NULL, not as an empty string or zero.
    e.shift = QVariant();
    // The array counts from 0 and the columns from 1, so m[6] lands in column m7.
    e.m[6] = QVariant();
    QVERIFY(db.insertEmployee(e));
    const Result<RecordSet> rows = db.select(QStringLiteral(
        "SELECT idtbPegawai, idelektronik, skpd, kedudukanHukum, shift, m1, k1, m7 FROM tbPegawai"));
    QVERIFY(rows);
    QCOMPARE(rows->RecordCount(), 1);
    QCOMPARE(rows->value(0, QStringLiteral("idtbPegawai")).toString(), QStringLiteral("P-1"));
    QCOMPARE(rows->value(0, QStringLiteral("idelektronik")).toInt(), 42);
    QCOMPARE(rows->value(0, QStringLiteral("skpd")).toInt(), 3);
    // The test never sets this field, so the value comes from the helper's defaults.
    QCOMPARE(rows->value(0, QStringLiteral("kedudukanHukum")).toString(), QStringLiteral("Aktif"));
    QVERIFY(rows->value(0, QStringLiteral("shift")).isNull());
    QCOMPARE(rows->value(0, QStringLiteral("m1")).toString(), QStringLiteral("22:00"));
    QCOMPARE(rows->value(0, QStringLiteral("k1")).toString(), QStringLiteral("06:00"));
    QVERIFY(rows->value(0, QStringLiteral("m7")).isNull());
}

void TestTestDatabase::twoObjectsGetTwoDatabasesAndDropThem()
{
    // The names are copied out of the inner scope because the objects are gone when they are
    // looked up.
    QString first;
    QString second;
    {
        TestDatabase a;
        RAVELIN_REQUIRE_DATABASE(a);
        TestDatabase b;
        RAVELIN_REQUIRE_DATABASE(b);
        QVERIFY(a.name() != b.name());
        QVERIFY(a.handle().connectionName() != b.handle().connectionName());
        first = a.name();
        second = b.name();
    }
    // A third database supplies the connection for the lookup, since a and b closed theirs on
    // leaving the scope.
    TestDatabase check;
    RAVELIN_REQUIRE_DATABASE(check);
    const QString sql =
        QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME IN ('%1', '%2')");
    QCOMPARE(check.scalar(sql.arg(first, second)).toInt(), 0);
}

void TestTestDatabase::killedHandleReconnects()
{
    TestDatabase db;
    RAVELIN_REQUIRE_DATABASE(db);
    // The server's id for this connection, needed so that the second object can cut exactly this
    // one.
    const qint64 id = db.scalar(QStringLiteral("SELECT CONNECTION_ID()")).toLongLong();
    TestDatabase other;
    RAVELIN_REQUIRE_DATABASE(other);
    QVERIFY(other.killConnection(id));
    // The first statement after the cut has to reconnect by itself and still succeed.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO errLog (msg) VALUES ('x')")));
    // Exactly one row: the insert was neither lost in the reconnect nor run twice.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM errLog")).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestTestDatabase)
#include "tst_testdatabase.moc"
