// The seal of the backup store's values: a value opens only with its key and
// its context, a change anywhere in it is found, every seal has a nonce of
// its own, and a recipe read from a damaged store is refused before use.
#include "StoreSeal.h"

#include <QTest>

namespace {

/// The interactive limits are what the store uses; libsodium's least keep
/// these tests quick and work the same way.
StoreSeal::Recipe quickRecipe()
{
    StoreSeal::Recipe recipe = StoreSeal::newRecipe();
    recipe.opsLimit = 1;
    recipe.memLimit = 8192;
    return recipe;
}

StoreSeal sealFor(const QString& password, const StoreSeal::Recipe& recipe)
{
    Result<StoreSeal> seal = StoreSeal::derive(password, recipe);
    if (!seal)
        qFatal("%s", qPrintable(seal.error().message));
    return std::move(seal).value();
}

} // namespace

class TestStoreSeal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensWithItsKeyAndContextOnly()
    {
        const StoreSeal::Recipe recipe = quickRecipe();
        const StoreSeal seal = sealFor(QStringLiteral("correct horse battery"), recipe);
        const QByteArray plain = QByteArray::fromHex("01000000070000002a");
        const QByteArray sealed = seal.seal(plain, "tblEnroll.FPdata 1 7 0 0");
        QVERIFY(StoreSeal::isSealed(sealed));
        QCOMPARE(sealed.size(), plain.size() + StoreSeal::overhead());
        QVERIFY(!sealed.contains(plain));
        QCOMPARE(seal.unseal(sealed, "tblEnroll.FPdata 1 7 0 0").value_or(QByteArray()), plain);
        // Every seal draws a nonce of its own: the same value twice looks different.
        QVERIFY(seal.seal(plain, "tblEnroll.FPdata 1 7 0 0") != sealed);

        QVERIFY(!seal.unseal(sealed, "tblEnroll.FPdata 1 8 0 0"));
        QVERIFY(!sealFor(QStringLiteral("correct horse batterY"), recipe)
                     .unseal(sealed, "tblEnroll.FPdata 1 7 0 0"));
        // The same password with another salt.
        QVERIFY(!sealFor(QStringLiteral("correct horse battery"), quickRecipe())
                     .unseal(sealed, "tblEnroll.FPdata 1 7 0 0"));
        // A change in the mark, the nonce, the sealed bytes or the tag.
        for (const qsizetype at : {qsizetype(0), qsizetype(10), qsizetype(30), sealed.size() - 1}) {
            QByteArray changed = sealed;
            changed[at] = char(changed[at] ^ 1);
            QVERIFY2(!seal.unseal(changed, "tblEnroll.FPdata 1 7 0 0"), qPrintable(QString::number(at)));
        }
        QVERIFY(!seal.unseal(sealed.left(sealed.size() - 1), "tblEnroll.FPdata 1 7 0 0"));
        // A packed template in the clear starts with its sign byte, 0 or 1.
        QVERIFY(!StoreSeal::isSealed(QByteArray(1771, '\1')));
        QVERIFY(!StoreSeal::isSealed(StoreSeal::mark()));
    }

    void damagedRecipeIsRefused_data()
    {
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<qint64>("opsLimit");
        QTest::addColumn<qint64>("memLimit");
        QTest::addColumn<QString>("problem"); // empty: usable
        const QByteArray salt(16, 's');
        QTest::newRow("interactive") << salt << qint64(2) << qint64(64) * 1024 * 1024 << "";
        QTest::newRow("short salt") << salt.left(15) << qint64(2) << qint64(8192)
                                    << "its salt has 15 bytes, not 16";
        QTest::newRow("no work") << salt << qint64(0) << qint64(8192) << "its work limit 0 is out of range";
        QTest::newRow("a terabyte") << salt << qint64(2) << (qint64(1) << 40) << "its memory limit";
        QTest::newRow("negative memory")
            << salt << qint64(2) << qint64(-1) << "its memory limit -1 is out of range";
    }

    void damagedRecipeIsRefused()
    {
        QFETCH(QByteArray, salt);
        QFETCH(qint64, opsLimit);
        QFETCH(qint64, memLimit);
        QFETCH(QString, problem);
        const StoreSeal::Recipe recipe{salt, opsLimit, memLimit};
        const Result<void> usable = StoreSeal::check(recipe);
        QCOMPARE(usable.ok(), problem.isEmpty());
        if (!problem.isEmpty()) {
            QVERIFY2(usable.error().message.startsWith(problem), qPrintable(usable.error().message));
            QVERIFY(!StoreSeal::derive(QStringLiteral("x"), recipe));
        }
    }
};

QTEST_GUILESS_MAIN(TestStoreSeal)
#include "tst_storeseal.moc"
