// The local backup store: made when missing, refused when it is something
// else, records kept whole and read back with their Nulls, bad rows reported,
// a store that cannot be written read but not changed; its secret values
// sealed, a store of an earlier version sealed when asked, a damaged value
// or another password named, the files its owner's only.
#include "EnrollPacking.h"
#include "EnrollStore.h"
#include "FileMode.h"
#include "PlainStore.h"
#include "ReadOnlyPaths.h"
#include "StorePassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

/// The installation's password in these tests.
GivenStorePassword password(QStringLiteral("correct horse battery"), QStringLiteral("the test's password"));

// Gives a fingerprint record whose blob is 1771 bytes, each equal to the enroll number cut to a
// char: templateRecord(5, 1) holds 1771 bytes of value 5. Two records made with different small
// numbers therefore differ in their blobs too, so a mix-up between rows shows in a comparison.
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

// Gives a value record: fpData is never set, so it must come back as Null and not as an empty
// blob. The numbers sit at the edges on purpose, with an eight-digit enroll number and the lowest
// 32-bit value as the password.
EnrollRecord cardRecord()
{
    EnrollRecord card;
    card.eMachineNumber = 3;
    card.enrollNumber = 99999999;
    card.fingerNumber = 11;
    card.privilege = 1;
    // Written as a subtraction because 2147483648 does not fit an int, so the literal with a minus
    // sign would have a wider type. The result is -2147483648, which a store that drops the sign
    // or narrows the value would not give back.
    card.password = -2147483647 - 1;
    return card;
}

// Reads the file's raw bytes, past the store and SQLite. A file that cannot be opened gives an
// empty array, so a missing log counts as one that holds nothing.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Gives one password and counts how often the store asked for it.
class CountingPassword final : public StorePasswordSource
{
public:
    explicit CountingPassword(QString text) : m_text(std::move(text)) {}
    // Ignores both arguments and gives the same text at each call, so the counter shows how long
    // the store remembers a password or its refusal.
    Result<StorePassword> password(const QString&, bool) override
    {
        ++asked;
        return StorePassword{m_text, QStringLiteral("the other installation's local password")};
    }
    Result<void> proved(const StorePassword&) override { return {}; }
    int asked = 0;

private:
    QString m_text;
};

/// Records whose secrets are easy to find in a file: a template of random
/// words, a six-digit password and a card number that take four bytes each.
QList<EnrollRecord> secretRecords()
{
    // The fixed seed gives the same words on each run, so a pattern found or missed in the file
    // can be reproduced.
    QRandomGenerator random(11);
    EnrollData words{};
    for (qint32& word : words)
        word = qint32(random.generate());
    EnrollRecord finger;
    finger.eMachineNumber = 1;
    finger.enrollNumber = 501;
    finger.fingerNumber = 0;
    finger.fpData = EnrollPacking::packedBytes(EnrollPacking::PackEnrollData(words));
    // Copied from the fingerprint, so the three records share e-machine number 1 and enroll number
    // 501 and differ in backup number (0, 15, 11) and value. Tests pick a row by FingerNumber
    // alone and rely on these staying distinct.
    EnrollRecord pin = finger;
    pin.fingerNumber = 15;
    pin.fpData.reset();
    // Packing puts each digit plus one into four bits, the first digit lowest, which gives
    // 0xA6789A here. SQLite's three-byte integers end at 0x7FFFFF, so this value takes four bytes
    // and matches the big-endian pattern searched for. A smaller last digit could make it shorter.
    pin.password = *EnrollPacking::packPassword(QStringLiteral("987659"));
    EnrollRecord card = pin;
    card.fingerNumber = 11;
    card.password = 0x7A5C3E19;
    return {finger, pin, card};
}

/// What a file holding those secrets in the clear would hold: slices of the
/// template, and each value as SQLite writes a number and as four bytes in
/// the machine's order.
QList<QByteArray> secretPatterns(const QList<EnrollRecord>& records)
{
    QList<QByteArray> patterns;
    for (const EnrollRecord& r : records) {
        if (r.fpData) {
            // Short slices are searched for instead of the whole template, because SQLite may
            // split a long value over pages and a whole-value search would then miss it. The last
            // slice ends at byte 1424, so the blob must be at least that long for it to be full.
            for (const qsizetype offset : {0, 400, 900, 1400})
                patterns << r.fpData->mid(offset, 24);
        }
        // A zero password is left out: four zero bytes occur in practically any SQLite file and
        // would be reported as a find. The three secret records give eight patterns: four slices,
        // then two byte orders for each of the two numbers.
        if (r.password != 0) {
            QByteArray bigEndian(4, '\0');
            QByteArray littleEndian(4, '\0');
            qToBigEndian(r.password, bigEndian.data());
            qToLittleEndian(r.password, littleEndian.data());
            patterns << bigEndian << littleEndian;
        }
    }
    return patterns;
}

/// The patterns found in the store's file and its log, as hexadecimal text.
QStringList foundInStore(const QString& path, const QList<QByteArray>& patterns)
{
    QStringList found;
    // Both files are searched because committed pages stay in the write-ahead log until they are
    // written into the main file. Looking at the main file alone while a store is open could miss
    // a secret that is already on disk.
    for (const QString& file : QStringList{path, path + QStringLiteral("-wal")}) {
        const QByteArray content = contentOf(file);
        for (const QByteArray& pattern : patterns) {
            if (content.contains(pattern))
                found << QFileInfo(file).fileName() + QLatin1Char(':') + QString::fromLatin1(pattern.toHex());
        }
    }
    return found;
}

/// The whole store, read through `store`; empty when a record does not read.
QList<EnrollRecord> recordsOf(const EnrollStore& store)
{
    QList<EnrollRecord> records;
    const Result<QList<qint64>> ids = store.recordIds();
    for (const qint64 id : ids ? *ids : QList<qint64>()) {
        // One unreadable record empties the whole result, so a comparison with a non-empty
        // expected list fails instead of passing on the readable part.
        const Result<EnrollRecord> r = store.record(id);
        if (!r)
            return {};
        records << *r;
    }
    return records;
}

} // namespace

// Each test that opens a store does so in a temporary folder of its own. Where a store sits in an
// inner block, the block's end is part of the test: it closes the connection, which brings the log
// into the main file, and raw reads or a second opening after it depend on that.
class TestEnrollStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Moves QStandardPaths to its test locations before any test asks for a path, so the user's
    // real data folder is not involved.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void livesInTheUsersDataFolder()
    {
        QCOMPARE(EnrollStore::fileName(), QStringLiteral("datEnrollDat.sqlite"));
        QVERIFY(EnrollStore::defaultPath().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)));
    }

    // Opens the same path three times and expects a different answer each time: File when nothing
    // exists, Nothing when the store is complete, Table when the database is there without
    // tblEnroll.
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
            // The record must be written, and the store still open, before the modes are looked
            // at: the log exists while the connection is in use and goes when the store closes.
            QVERIFY(store.add(templateRecord(7, 0)));
            // The owner's only, with the log beside it, and every folder it made.
            for (const QString& file : QStringList{path, path + QStringLiteral("-wal")})
                QCOMPARE(modeBits(file), 0600);
            QCOMPARE(modeBits(dir.filePath(QStringLiteral("new"))), 0700);
            QCOMPARE(modeBits(dir.filePath(QStringLiteral("new/folder"))), 0700);
        }
        {
            EnrollStore store(path, password);
            QCOMPARE(*store.open(), EnrollStore::Created::Nothing);
            QCOMPARE(store.recordIds()->size(), 1);
        }
        // Runs while no store is open, so the dropped table is already in the file when the next
        // store looks at it.
        QVERIFY(runOn(path, {QStringLiteral("DROP TABLE tblEnroll")}));
        EnrollStore store(path, password);
        QCOMPARE(*store.open(), EnrollStore::Created::Table);
        QVERIFY(store.recordIds()->isEmpty());
        // Exactly the store's fields, Privilige spelt as the store spells it.
        QSqlRecord columns;
        {
            // The handle lives in its own block because Qt wants no copy of a connection left when
            // removeDatabase is called. The columns are kept in a variable outside the block for
            // that reason.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            columns = db.record(QStringLiteral("tblEnroll"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("look"));
        QStringList names;
        for (int i = 0; i < columns.count(); ++i)
            names << columns.fieldName(i);
        // Compares names and order together. The order matters to callers that insert values
        // without naming columns, as the test of rows written by others does.
        QCOMPARE(names, (QStringList{"EMachineNumber", "EnrollNumber", "FingerNumber", "Privilige",
                                     "Password", "FPdata"}));
    }

    void refusesWhatIsNoStore_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("message");
        // This row writes raw bytes and runs no statement, so the file is there but SQLite cannot
        // take it for a database. The other two rows leave the content empty and let SQLite build
        // a proper database with the wrong table.
        QTest::newRow("not a database")
            << QByteArray::fromHex("000100005374616e64617264204a6574204442") + QByteArray(200, '\0')
            << QStringList{} << "not a backup store";
        QTest::newRow("table without FPdata")
            << QByteArray()
            << QStringList{"CREATE TABLE tblEnroll (EMachineNumber, EnrollNumber, FingerNumber, "
                           "Privilige, Password)"}
            << "no field FPdata";
        // The store's field is spelt Privilige, so a table with the usual spelling lacks a field
        // and is refused, not silently adapted.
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
        // After a refused open, the reading and writing calls must return errors of their own,
        // since a caller may go on without having looked at the result of open.
        QVERIFY(!store.isOpen());
        QVERIFY(!store.recordIds());
        QVERIFY(!store.add(templateRecord(1, 0)));
    }

    void keepsRecordsWhole()
    {
        QTemporaryDir dir;
        EnrollStore store(dir.filePath(EnrollStore::fileName()), password);
        QVERIFY(store.open());
        // The enroll numbers run 5, 99999999, 2, so neither a rising nor a falling sort gives the
        // order of adding, and a store that sorted its ids would fail the loop below.
        const QList<EnrollRecord> records = {templateRecord(5, 1), cardRecord(), templateRecord(2, 0)};
        for (const EnrollRecord& r : records)
            QVERIFY(store.add(r));
        const QList<qint64> ids = *store.recordIds();
        QCOMPARE(ids.size(), 3);
        for (int i = 0; i < 3; ++i) // in the order they were added, not sorted
            QCOMPARE(*store.record(ids[i]), records[i]);
        QVERIFY(!store.record(ids[1])->fpData); // a value item's FPdata stays Null

        // The arguments are enroll number, e-machine number and backup number, which is not the
        // order of the table's columns. The next two calls change one part of the key each, so a
        // search that ignored that part would wrongly answer true.
        QCOMPARE(*store.contains(99999999, 3, 11), true);
        QCOMPARE(*store.contains(99999999, 1, 11), false); // another e-machine number
        QCOMPARE(*store.contains(5, 1, 0), false);         // another backup number
        QVERIFY(store.clear());
        QVERIFY(store.recordIds()->isEmpty());
    }

    void secretsAreSealedInTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(EnrollStore::fileName());
        const QList<EnrollRecord> records = secretRecords();
        const QList<QByteArray> patterns = secretPatterns(records);
        {
            // The scope ends before the second search, so the secrets are looked for twice: in the
            // log while the store is open, and in the main file after closing has moved the pages
            // there.
            CountingPassword given(QStringLiteral("correct horse battery"));
            EnrollStore store(path, given);
            QVERIFY(store.open());
            for (const EnrollRecord& r : records)
                QVERIFY(store.add(r));
            QCOMPARE(recordsOf(store), records);
            QCOMPARE(given.asked, 1); // one key for every value, made with the first
            QCOMPARE(foundInStore(path, patterns), QStringList{}); // in the log
        }
        QCOMPARE(foundInStore(path, patterns), QStringList{}); // in the file, the log written into it
        // The numbers stay readable: the store is listed and searched without the key.
        CountingPassword unused(QStringLiteral("never asked"));
        // The second store gets a password that does not match, so any step that needed the key
        // would count as asked or fail. Listing the ids and searching by number do neither.
        EnrollStore store(path, unused);
        QVERIFY(store.open());
        QCOMPARE(store.recordIds()->size(), records.size());
        QCOMPARE(*store.contains(501, 1, 15), true);
        QCOMPARE(unused.asked, 0);
    }

    // A store carried to another PC of the same installation opens there; a
    // store of another installation is refused and left as it is.
    void copiedStoreOpensWithItsPasswordOnly()
    {
        QTemporaryDir here;
        QTemporaryDir there;
        const QString original = here.filePath(EnrollStore::fileName());
        const QList<EnrollRecord> records = secretRecords();
        {
            EnrollStore store(original, password);
            QVERIFY(store.open());
            for (const EnrollRecord& r : records)
                QVERIFY(store.add(r));
        }
        // The copy lies under another folder name, so a seal tied to the store's path would not
        // open here.
        const QString copy = there.filePath(QStringLiteral("other settings/") + EnrollStore::fileName());
        // QFile::copy does not make missing folders, so the target's folder has to exist first.
        QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
        QVERIFY(QFile::copy(original, copy));
        {
            CountingPassword same(QStringLiteral("correct horse battery"));
            EnrollStore store(copy, same);
            QVERIFY(store.open());
            QCOMPARE(recordsOf(store), records);
        }

        // Taken after the matching store has closed and before the other password is tried. The
        // comparison at the end then covers the failed reads, the refused add, the refused sealing
        // and the retry together.
        const QByteArray before = contentOf(copy);
        {
            CountingPassword other(QStringLiteral("another installation"));
            EnrollStore store(copy, other);
            QVERIFY(store.open());
            const QList<qint64> ids = *store.recordIds();
            QCOMPARE(ids.size(), records.size());
            const QString refusal =
                QStringLiteral("The backup store %1 was sealed with another password than the "
                               "other installation's local password")
                    .arg(copy);
            // Each record must name itself and end with the same refusal. The middle of the
            // message is left open, so the test binds the record's identity and the cause but not
            // the words between them.
            for (qsizetype i = 0; i < ids.size(); ++i) {
                const Result<EnrollRecord> r = store.record(ids[i]);
                QVERIFY(!r);
                const QString record =
                    QStringLiteral("Record %1 of tblEnroll (enroll number 501, backup number %2): ")
                        .arg(ids[i])
                        .arg(records[i].fingerNumber);
                QVERIFY2(r.error().message.startsWith(record) && r.error().message.endsWith(refusal),
                         qPrintable(r.error().message));
            }
            QCOMPARE(other.asked, 1); // not asked again for every record
            // An add under the wrong password is refused too. If it went through, one store would
            // hold values sealed with two passwords, and neither would read it whole.
            const Result<void> added = store.add(records[0]);
            QVERIFY(!added);
            QCOMPARE(added.error().message, refusal);
            QVERIFY(!store.sealPlainValues());
            // The store remembers a refused password and does not ask again, so the count stays at
            // 1 over three reads and two writes. This call drops that memory, and the next read
            // asks once more, which makes 2.
            store.retryPassword();
            QVERIFY(!store.record(ids[0]));
            QCOMPARE(other.asked, 2);
        }
        QCOMPARE(contentOf(copy), before);
    }

    void plainStoreOfAnEarlierVersionIsReadThenSealed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(EnrollStore::fileName());
        QList<EnrollRecord> records = secretRecords();
        // The fourth record adds a fingerprint of another user, so the store holds two templates,
        // one password and one card: four values to seal in four records.
        records << templateRecord(7, 1);
        QVERIFY(writePlainStore(path, records));
        // Readable by everyone, as the earlier version left it, with a log beside it.
        QFile log(path + QStringLiteral("-wal"));
        // Leaves an empty log beside the store. SQLite finds nothing to replay in it, but the file
        // is there for its permissions to be tightened.
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.close();
        const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(path, everyone) && QFile::setPermissions(log.fileName(), everyone));
        const QList<QByteArray> patterns = secretPatterns(records);
        // The search finds what is in the clear: all but the two passwords in the machine's order.
        QCOMPARE(foundInStore(path, patterns).size(), patterns.size() - 2);

        CountingPassword given(QStringLiteral("correct horse battery"));
        EnrollStore store(path, given);
        QVERIFY(store.open());
        // Opening alone narrows the permissions from readable by everyone to the owner's, before
        // any value is sealed.
        QCOMPARE(modeBits(path), 0600);
        QCOMPARE(modeBits(log.fileName()), 0600);
        QCOMPARE(recordsOf(store), records);
        QCOMPARE(given.asked, 0); // plain values need no key

        const Result<qint64> sealed = store.sealPlainValues();
        QVERIFY2(sealed, qPrintable(sealed.error().message));
        QCOMPARE(*sealed, 4); // two templates, the password and the card
        QCOMPARE(given.asked, 1);
        QCOMPARE(recordsOf(store), records);
        // Also covers what SQLite may leave behind: overwritten values can survive in freed space
        // or in the log, so replacing the column values alone would not be enough to pass.
        QCOMPARE(foundInStore(path, patterns), QStringList{});
        // The second run finds nothing plain and reports 0, so sealing may be asked for again at
        // any time without sealing values twice.
        QCOMPARE(*store.sealPlainValues(), 0);
    }

    void damageNamesItsRecord_data()
    {
        QTest::addColumn<QString>("damage"); // "flip COLUMN" flips a byte of that column's value in the file
        QTest::addColumn<int>("hit");        // the record it hits; -1: every record
        QTest::addColumn<QString>("problem");
        QTest::newRow("a byte of a template flipped")
            << "flip FPdata" << 0 << "FPdata is damaged: its seal does not open";
        QTest::newRow("a byte of a password flipped")
            << "flip Password" << 1 << "Password is damaged: its seal does not open";
        // The blob itself is untouched here, yet its seal no longer opens: the seal covers the
        // row's privilege along with the value, so a raised privilege is noticed as damage to
        // FPdata.
        QTest::newRow("privilege raised") << "UPDATE tblEnroll SET Privilige = 2 WHERE FingerNumber = 0" << 0
                                          << "FPdata is damaged: its seal does not open";
        // The same holds for the enroll number. A card's number is kept in the Password column, so
        // that is the column the message names.
        QTest::newRow("card moved to another user")
            << "UPDATE tblEnroll SET EnrollNumber = 777 WHERE FingerNumber = 11" << 2
            << "Password is damaged: its seal does not open";
        // Damage to tblSeal touches what the key is derived from and not one row, so each record
        // fails, and hit is -1.
        QTest::newRow("seal's salt damaged") << "UPDATE tblSeal SET Salt = X'00'" << -1
                                             << "(tblSeal) is damaged: its salt has 1 bytes, not 16";
        QTest::newRow("seal removed") << "DROP TABLE tblSeal" << -1 << "has no seal (tblSeal)";
    }

    void damageNamesItsRecord()
    {
        QFETCH(QString, damage);
        QFETCH(int, hit);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(EnrollStore::fileName());
        const QList<EnrollRecord> records = secretRecords();
        {
            EnrollStore store(path, password);
            QVERIFY(store.open());
            for (const EnrollRecord& r : records)
                QVERIFY(store.add(r));
        }
        if (damage.startsWith(QLatin1String("flip "))) {
            // Drops the five characters of "flip ", leaving the column's name, which goes into the
            // query as it stands.
            const QString column = damage.mid(5);
            // Declared outside the block so the value outlives the query and the handle, which
            // must be gone before the connection is removed and the file is rewritten.
            QByteArray sealed;
            {
                QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("SELECT %1 FROM tblEnroll WHERE FingerNumber = %2")
                                   .arg(column)
                                   .arg(records[hit].fingerNumber)) &&
                        q.next());
                sealed = q.value(0).toByteArray();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("look"));
            QByteArray content = contentOf(path);
            const qsizetype at = content.indexOf(sealed);
            // indexOf gives -1 when the value is not in one piece in the file, and a flip would
            // then land in the wrong place. The length check makes sure a sealed value was read: a
            // plain number as text would be far shorter than 40 bytes.
            QVERIFY(at > 0 && sealed.size() > 40);
            // Changes one bit in the middle of the value. The length stays the same, so SQLite
            // still reads the row and the damage is left for the seal to find.
            content[at + sealed.size() / 2] = char(content[at + sealed.size() / 2] ^ 0x10);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        } else {
            QVERIFY(runOn(path, {damage}));
        }

        const QByteArray before = contentOf(path);
        {
            EnrollStore store(path, password);
            QVERIFY(store.open());
            const QList<qint64> ids = *store.recordIds();
            QCOMPARE(ids.size(), records.size());
            for (qsizetype i = 0; i < ids.size(); ++i) {
                const Result<EnrollRecord> r = store.record(ids[i]);
                // The other records must still read whole: damage to one row stays with that row.
                // With hit at -1 this branch is never taken and each record has to fail.
                if (hit >= 0 && i != hit) {
                    QCOMPARE(*r, records[i]);
                    continue;
                }
                QVERIFY(!r);
                // The expected start stops before the enroll number, because one row of the data
                // changes it to 777 and the message then names the changed number.
                QVERIFY2(r.error().message.startsWith(
                             QStringLiteral("Record %1 of tblEnroll (enroll number ").arg(ids[i])) &&
                             r.error().message.contains(problem),
                         qPrintable(r.error().message));
            }
            // A seal that cannot be opened is not replaced by a new one.
            if (hit < 0)
                QVERIFY(!store.add(templateRecord(9, 0)));
        }
        QCOMPARE(contentOf(path), before);
    }

    void emptiedStoreTakesANewPassword()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(EnrollStore::fileName());
        const QList<EnrollRecord> records = secretRecords();
        {
            EnrollStore store(path, password);
            QVERIFY(store.open());
            QVERIFY(store.add(records[0]));
            // Clearing must also release the store from its old password. If the old seal stayed,
            // the adds with another password below would be refused, as they are for a store that
            // still holds records.
            QVERIFY(store.clear());
        }
        CountingPassword other(QStringLiteral("another installation"));
        EnrollStore store(path, other);
        QVERIFY(store.open());
        for (const EnrollRecord& r : records)
            QVERIFY(store.add(r));
        QCOMPARE(recordsOf(store), records);
        QCOMPARE(other.asked, 1);
    }

    void unusableFolderIsSaid()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The path runs through a plain file as if it were a folder, so the folder can neither be
        // used nor made, whatever rights the user has.
        EnrollStore store(file.fileName() + QLatin1Char('/') + EnrollStore::fileName(), password);
        const auto opened = store.open();
        QVERIFY(!opened);
        QCOMPARE(opened.error().message,
                 QStringLiteral("The folder of the backup store is not a folder: ") + file.fileName());
    }

    void readsRowsOthersWrote_data()
    {
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("problem"); // empty: the row reads
        // The values follow the table's column order: e-machine, enroll, finger, privilege,
        // password, blob. A Null password is accepted as 0, while a Null backup number in a later
        // row is an error, since a record without it cannot be identified.
        QTest::newRow("unwritten Password reads 0") << "1, 4, 15, 0, NULL, NULL"
                                                    << "";
        // 4294967296 is 2 to the power 32, so cutting it to 32 bits would give 0, a plausible
        // password value. The row checks that the store reports the number and does not narrow it.
        QTest::newRow("Password past 32 bits") << "1, 4, 15, 0, 4294967296, NULL"
                                               << "Password holds 4294967296";
        QTest::newRow("text in EnrollNumber") << "1, 'abc', 0, 0, 0, NULL"
                                              << "EnrollNumber holds abc";
        // SQLite does not hold a column to whole numbers, so 0.5 can be stored here. Read as an
        // integer it would quietly become 0, an ordinary privilege.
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
            // A store is opened and closed first, so the foreign row lands in a table the store
            // made itself, with its own column types.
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
        // Held by pointer so the test can choose when it closes: before the paths are locked, to
        // bring its log into the file, or after the read-only checks, to leave the records in the
        // log.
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
            // Write rights are taken away for the life of this object. Some accounts can write in
            // spite of the mode bits, so the leak is checked first; without that, the read-only
            // checks below would fail for the wrong reason.
            const ReadOnlyPaths readOnly(locked);
            QVERIFY2(readOnly.leak().isEmpty(), qPrintable(readOnly.leak()));
            EnrollStore store(path, password);
            const auto opened = store.open();
            QVERIFY2(opened, qPrintable(opened.error().message));
            QCOMPARE(*opened, EnrollStore::Created::Nothing);
            QVERIFY(store.isOpen());
            QVERIFY(store.readOnly());

            QList<qint64> ids = *store.recordIds();
            // With the writer still open the records are in its log, so a store that read the main
            // file alone would come up short here.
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
        // The list of names is compared as well as the content, so a log, an index or a new store
        // left behind by the failed opening would show.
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
            // Stays false after a refusal: being read-only is a property of a store that did open,
            // so callers must look at isOpen first.
            QVERIFY(!store.readOnly());
            QVERIFY(!store.add(templateRecord(1, 0)));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesBefore);
        QCOMPARE(contentOf(path), before);
    }
};

// The store needs no widgets, so the tests run with a core application and no display. The moc
// output is included below because the test class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestEnrollStore)
#include "tst_enrollstore.moc"
