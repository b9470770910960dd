/*
 * Saves operator settings to an INI store, reads them back, and checks that passwords reach the
 * disk only sealed under a key kept in a file of its own. Most cases build the same chain: a
 * QSettings on the store file, a PasswordProtector on the key file, and a StoredSettings that
 * joins the two under a section name. save() carries values down that chain and load() brings them
 * back; building the chain again on the same files stands for a later start of the program. Other
 * cases write the store or the key file directly, to fix how old, foreign or damaged content is
 * treated.
 */
#include "FileMode.h"
#include "PasswordProtector.h"
#include "StoredSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets the struct be the type of a test data column, as saveAndRestore_data() and its QFETCH need.
// It has to stand before the first such use.
Q_DECLARE_METATYPE(OperatorSettings)

char* toString(const OperatorSettings& s)
{
    // QCOMPARE prints both values through this function when they differ, and Qt Test frees the
    // text with delete[], which is why it is allocated with qstrdup. A field missing from this
    // list would leave a mismatch in it invisible in the message.
    return qstrdup(QStringList{s.ip, s.port, s.smsInfo, s.pwd, s.device, s.lokasi, s.jam1, s.jam2, s.skpd}
                       .join(QStringLiteral(" | "))
                       .toUtf8()
                       .constData());
}

namespace {

// A file that cannot be opened gives an empty array, which also satisfies a check that some text
// is absent. The cases that look for a leaked password therefore first check that the stored entry
// is present.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The operator's stored settings and the protection of the terminal password.
// Every case works in its own temporary folder: the user store, the key file
// and the home folder (QStandardPaths in test mode) all point there.
class TestStoredSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartWithEmptyStore();
    void saveAndRestore_data();
    void saveAndRestore();
    void executablesKeepSeparateSettings();
    void passwordIsNotPlainTextInStore();
    void storePasswordIsKeptProtected();
    void storedValueNotOursIsPlainText_data();
    void storedValueNotOursIsPlainText();
    void valueOfAnotherKeyIsNotOpened();
    void keyFileIsPrivateAndKept();
    void storeFileIsPrivate_data();
    void storeFileIsPrivate();
    void noKeyLocationRefusesToProtect();
    void damagedKeyFileKeepsStoredPassword();
    void handEditedListIsReadAsText();
    void sectionFor_data();
    void sectionFor();
    void userStoreLivesInConfigFolder();

private:
    QString storePath() const { return m_dir->filePath(QStringLiteral("store.ini")); }
    // No test creates the "keys" folder, so protect() has to make it along with the key file.
    QString keyPath() const { return m_dir->filePath(QStringLiteral("keys/ravelin.key")); }
    static OperatorSettings sample();
    QString storedText(const QString& key) const;

    // Replaced by init() and emptied by cleanup(), so storePath() and keyPath() may be used only
    // while a case is running.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStoredSettings::initTestCase()
{
    // Once is enough, as the mode holds for the whole process. The test locations lie under the
    // home folder, which init() moves for each case.
    QStandardPaths::setTestModeEnabled(true);
}

void TestStoredSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    // This affects only QSettings objects created afterwards, so it has to happen before a case
    // calls openUserStore().
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir->filePath(QStringLiteral("user")));
}

void TestStoredSettings::cleanup()
{
    // Destroying the QTemporaryDir deletes the folder with the store and key in it. Qt Test calls
    // cleanup() after a failed case too, so nothing carries over to the next one.
    m_dir.reset();
}

OperatorSettings TestStoredSettings::sample()
{
    // Every field is filled and no two values are equal, so a field that is lost or swapped with
    // another on the way through the store shows up in a comparison.
    OperatorSettings s;
    s.ip = QStringLiteral("192.168.1.200");
    s.port = QStringLiteral("5005");
    s.smsInfo = QStringLiteral("1");
    s.pwd = QStringLiteral("4711");
    s.device = QStringLiteral("4");
    s.lokasi = QStringLiteral("GEDUNG-A");
    s.jam1 = QStringLiteral("07:30");
    s.jam2 = QStringLiteral("16:15");
    s.skpd = QStringLiteral("12,13,27");
    return s;
}

QString TestStoredSettings::storedText(const QString& key) const
{
    // Reads the raw entry, without StoredSettings undoing the protection. QSettings objects on the
    // same file within one process share their data, so this sees changes another one has not yet
    // written out.
    const QSettings store(storePath(), QSettings::IniFormat);
    return store.value(key).toString();
}

void TestStoredSettings::firstStartWithEmptyStore()
{
    QSettings store(storePath(), QSettings::IniFormat);
    PasswordProtector protector(keyPath());
    const StoredSettings settings(store, QStringLiteral("ravelin"), protector);

    // Missing entries load as a default-constructed struct, not as an error.
    QCOMPARE(settings.load(), OperatorSettings{});
    QVERIFY2(!QFileInfo::exists(keyPath()), "reading must not create the key file");
}

void TestStoredSettings::saveAndRestore_data()
{
    QTest::addColumn<OperatorSettings>("saved");

    QTest::newRow("typical") << sample();
    QTest::newRow("all empty") << OperatorSettings{};

    // These texts have a meaning of their own in the INI format: commas separate list items, a
    // semicolon starts a comment, "@Invalid()" is how QSettings writes an invalid value, outer
    // spaces are dropped unless quoted, and a raw line break before "x=1" would begin a new entry.
    // All must come back unchanged.
    OperatorSettings awkward = sample();
    awkward.pwd = QStringLiteral("p;w=d,\"x\\y' \u00e9\u4e2d");
    awkward.lokasi = QStringLiteral("@Invalid()");
    awkward.skpd = QStringLiteral("'1', '2'");
    awkward.ip = QStringLiteral("  10.0.0.1 ");
    awkward.jam1 = QStringLiteral("[General]\nx=1");
    QTest::newRow("texts QSettings treats specially") << awkward;

    OperatorSettings emptyPassword = sample();
    emptyPassword.pwd.clear();
    QTest::newRow("empty password") << emptyPassword;

    OperatorSettings longPassword = sample();
    // 5000 characters, to show that neither the sealing nor the store cuts a long value short.
    longPassword.pwd = QString(5000, u'k');
    QTest::newRow("long password") << longPassword;
}

void TestStoredSettings::saveAndRestore()
{
    QFETCH(OperatorSettings, saved);

    {
        // The inner block ends the first start: destroying the QSettings writes its pending
        // changes, and the protector goes with it, so the load below can rely only on what is in
        // the files.
        QSettings store(storePath(), QSettings::IniFormat);
        PasswordProtector protector(keyPath());
        StoredSettings settings(store, QStringLiteral("ravelin"), protector);
        const Result<void> written = settings.save(saved);
        QVERIFY2(written.ok(), qPrintable(written.error().message));
    }
    // A later start: a new store object and a new protector on the same files.
    QSettings store(storePath(), QSettings::IniFormat);
    PasswordProtector protector(keyPath());
    const StoredSettings settings(store, QStringLiteral("ravelin"), protector);
    QCOMPARE(settings.load(), saved);
}

void TestStoredSettings::executablesKeepSeparateSettings()
{
    QSettings store(storePath(), QSettings::IniFormat);
    PasswordProtector protector(keyPath());
    StoredSettings first(store, StoredSettings::sectionFor(QStringLiteral("/opt/ravelin/ravelin")),
                         protector);
    // Both programs share one store and one key file; only the section derived from the program's
    // file name keeps them apart.
    StoredSettings second(store, StoredSettings::sectionFor(QStringLiteral("/opt/ravelin/ravelin-gedung2")),
                          protector);

    OperatorSettings one = sample();
    OperatorSettings two = sample();
    two.ip = QStringLiteral("10.1.1.9");
    two.pwd = QStringLiteral("9999");
    two.device = QStringLiteral("2");
    two.skpd = QStringLiteral("44");
    QVERIFY(first.save(one).ok());
    QVERIFY(second.save(two).ok());

    QCOMPARE(first.load(), one);
    QCOMPARE(second.load(), two);
    // A section that was never saved gives defaults, not values from its neighbours, even though
    // the store is no longer empty.
    const StoredSettings third(store, QStringLiteral("ravelin-other"), protector);
    QCOMPARE(third.load(), OperatorSettings{});
}

void TestStoredSettings::passwordIsNotPlainTextInStore()
{
    const QString secret = QStringLiteral("Rahasia-4711");
    {
        QSettings store(storePath(), QSettings::IniFormat);
        PasswordProtector protector(keyPath());
        StoredSettings settings(store, QStringLiteral("ravelin"), protector);
        OperatorSettings s = sample();
        s.pwd = secret;
        QVERIFY(settings.save(s).ok());
    }

    const QByteArray content = fileContent(storePath());
    // Proves that the entry was written, without which the absence of the plain text would mean
    // nothing.
    QVERIFY(content.contains("PWD="));
    QVERIFY2(!content.contains(secret.toUtf8()), content.constData());
    QVERIFY(!storedText(QStringLiteral("ravelin/PWD")).isEmpty());
    QVERIFY(storedText(QStringLiteral("ravelin/PWD")) != secret);

    QSettings store(storePath(), QSettings::IniFormat);
    PasswordProtector protector(keyPath());
    QCOMPARE(StoredSettings(store, QStringLiteral("ravelin"), protector).load().pwd, secret);
}

void TestStoredSettings::storePasswordIsKeptProtected()
{
    const QString secret = QStringLiteral("Gudang-Sidik-Jari");
    {
        QSettings store(storePath(), QSettings::IniFormat);
        PasswordProtector protector(keyPath());
        StoredSettings settings(store, QStringLiteral("ravelin"), protector);
        // Before anything is kept there is no value at all, which differs from an empty password.
        QVERIFY(!settings.storePassword());
        QVERIFY(settings.keepStorePassword(secret).ok());
        QVERIFY(settings.save(sample()).ok()); // the operator's settings leave it alone
    }
    const QByteArray content = fileContent(storePath());
    // The prefix marks a sealed value; unprotect() and load() use it to tell one from plain text.
    QVERIFY(content.contains("STOREPWD=sbx1"));
    QVERIFY2(!content.contains(secret.toUtf8()), content.constData());
    QCOMPARE(modeBits(storePath()), 0600);

    QSettings store(storePath(), QSettings::IniFormat);
    PasswordProtector protector(keyPath());
    QCOMPARE(StoredSettings(store, QStringLiteral("ravelin"), protector).storePassword().value_or(QString()),
             secret);
    // Without its key nothing is opened; without a place for a key nothing is kept.
    QVERIFY(QFile::remove(keyPath()));
    // The same protector opened this value a moment ago, so this also requires that it does not go
    // on using a key whose file has gone.
    QVERIFY(!StoredSettings(store, QStringLiteral("ravelin"), protector).storePassword());
    // An empty path means there is no place for a key.
    PasswordProtector nowhere{QString()};
    StoredSettings settings(store, QStringLiteral("ravelin"), nowhere);
    QVERIFY(!settings.keepStorePassword(QStringLiteral("another secret")));
    QVERIFY(!fileContent(storePath()).contains("another secret"));
}

void TestStoredSettings::storedValueNotOursIsPlainText_data()
{
    QTest::addColumn<QString>("stored");

    // None of these is a complete sealed value, even where the prefix matches: "AAAA", for
    // instance, decodes to just three bytes. Each must load exactly as stored, so that a plain
    // password which happens to begin with the prefix is not lost.
    QTest::newRow("earlier installation") << QStringLiteral("1234");
    QTest::newRow("prefix only") << QStringLiteral("sbx1:");
    QTest::newRow("prefix with bad base64") << QStringLiteral("sbx1:***not base64***");
    QTest::newRow("prefix with short data") << QStringLiteral("sbx1:AAAA");
    QTest::newRow("non-Latin-1 after prefix") << QStringLiteral("sbx1:\u4e2d\u6587");
}

void TestStoredSettings::storedValueNotOursIsPlainText()
{
    QFETCH(QString, stored);

    QSettings store(storePath(), QSettings::IniFormat);
    store.setValue(QStringLiteral("ravelin/PWD"), stored);
    store.setValue(QStringLiteral("ravelin/IP"), QStringLiteral("10.0.0.5"));
    PasswordProtector protector(keyPath());
    // Creates the key first, so that falling back to plain text is caused by the value itself and
    // not by a missing key.
    QVERIFY(!protector.protect(QStringLiteral("make a key")).isEmpty());

    const OperatorSettings loaded = StoredSettings(store, QStringLiteral("ravelin"), protector).load();
    QCOMPARE(loaded.pwd, stored);
    QCOMPARE(loaded.ip, QStringLiteral("10.0.0.5"));
}

void TestStoredSettings::valueOfAnotherKeyIsNotOpened()
{
    PasswordProtector mine(keyPath());
    PasswordProtector theirs(m_dir->filePath(QStringLiteral("other/ravelin.key")));
    const QString protectedText = theirs.protect(QStringLiteral("4711"));
    QVERIFY(!protectedText.isEmpty());
    // Makes this protector create its own key. Without it, the refusal below could come from
    // having no key rather than from having a different one.
    QVERIFY(!mine.protect(QStringLiteral("x")).isEmpty());

    QCOMPARE(theirs.unprotect(protectedText).value_or(QString()), QStringLiteral("4711"));
    QVERIFY(!mine.unprotect(protectedText).has_value());

    // A changed byte in the sealed data is detected, not decrypted to garbage.
    QByteArray sealed = QByteArray::fromBase64(protectedText.mid(5).toLatin1());
    // The five characters of "sbx1:" were cut off before decoding and are put back below, so the
    // only difference is the lowest bit of the last byte. The right key must still refuse the
    // value.
    sealed[sealed.size() - 1] = static_cast<char>(sealed.at(sealed.size() - 1) ^ 0x01);
    QVERIFY(!theirs.unprotect(QStringLiteral("sbx1:") + QString::fromLatin1(sealed.toBase64())).has_value());
}

void TestStoredSettings::keyFileIsPrivateAndKept()
{
    PasswordProtector protector(keyPath());
    // Trying to open a value must not create a key, as a new one could not open anything sealed
    // earlier. Only protect() makes the file.
    QVERIFY(!protector.unprotect(QStringLiteral("sbx1:AAAA")).has_value());
    QVERIFY(!QFileInfo::exists(keyPath()));

    const QString first = protector.protect(QStringLiteral("4711"));
    QVERIFY2(!first.isEmpty(), qPrintable(protector.errorString()));
    QCOMPARE(modeBits(keyPath()), 0600);
    // The key is stored as 32 raw bytes, with no header or line end.
    QCOMPARE(QFileInfo(keyPath()).size(), 32);
    const QByteArray keyBytes = fileContent(keyPath());
    QCOMPARE(keyBytes.size(), 32);

    // A second protector (a later start) uses the same key and keeps the file.
    PasswordProtector later(keyPath());
    QVERIFY(!later.protect(QStringLiteral("other")).isEmpty());
    // Compares the bytes and not just the size: a replaced key would be just as long but would
    // make every stored password unreadable.
    QCOMPARE(fileContent(keyPath()), keyBytes);
    QCOMPARE(later.unprotect(first).value_or(QString()), QStringLiteral("4711"));
    // No temporary file is left beside the key.
    QCOMPARE(QDir(QFileInfo(keyPath()).absolutePath()).entryList(QDir::Files),
             QStringList{QStringLiteral("ravelin.key")});
}

void TestStoredSettings::storeFileIsPrivate_data()
{
    // -1: no file before the first save; else the mode an older version left.
    QTest::addColumn<int>("modeBefore");
    QTest::newRow("first save") << -1;
    QTest::newRow("readable by everyone before") << 0644;
}

void TestStoredSettings::storeFileIsPrivate()
{
    QFETCH(int, modeBefore);
    if (modeBefore >= 0) {
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The foreign section lets the end of the test check that tightening the mode did not cost
        // the file its other content.
        file.write("[other]\nKEEP=1\n");
        file.close();
        // The mode is set explicitly because the one a new file gets depends on the umask of the
        // process.
        QVERIFY(::chmod(QFile::encodeName(storePath()).constData(), mode_t(modeBefore)) == 0);
    }
    // The second round saves over a file that already exists and is private, where rewriting or
    // replacing it could bring back a wider mode.
    for (int save = 0; save < 2; ++save) {
        QSettings store(storePath(), QSettings::IniFormat);
        PasswordProtector protector(keyPath());
        StoredSettings settings(store, QStringLiteral("ravelin"), protector);
        QVERIFY(settings.save(sample()).ok());
        QCOMPARE(modeBits(storePath()), 0600);
    }
    QCOMPARE(modeBits(keyPath()), 0600);
    if (modeBefore >= 0)
        QCOMPARE(storedText(QStringLiteral("other/KEEP")), QStringLiteral("1"));
}

void TestStoredSettings::noKeyLocationRefusesToProtect()
{
    PasswordProtector protector{QString()};
    // Refusal is an empty string with a reason in errorString(), never the plain text handed back.
    // A caller must check for the empty result before storing it.
    QCOMPARE(protector.protect(QStringLiteral("4711")), QString());
    QVERIFY(!protector.errorString().isEmpty());
    QVERIFY(!protector.unprotect(QStringLiteral("sbx1:AAAA")).has_value());
}

void TestStoredSettings::damagedKeyFileKeepsStoredPassword()
{
    QSettings store(storePath(), QSettings::IniFormat);
    {
        PasswordProtector protector(keyPath());
        QVERIFY(StoredSettings(store, QStringLiteral("ravelin"), protector).save(sample()).ok());
    }
    // Kept so the test can show that the sealed entry is the same, character for character, after
    // the failed save.
    const QString storedBefore = storedText(QStringLiteral("ravelin/PWD"));

    QFile key(keyPath());
    QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Five bytes in place of the 32 a key has, so the file exists but cannot be used.
    key.write("short");
    key.close();

    PasswordProtector protector(keyPath());
    StoredSettings settings(store, QStringLiteral("ravelin"), protector);
    OperatorSettings changed = sample();
    changed.pwd = QStringLiteral("new-secret");
    changed.ip = QStringLiteral("10.9.9.9");
    // This save succeeds in part: the new address is stored, while the password cannot be sealed,
    // so its old entry stays and the result is an error that names the password. A failed result
    // therefore does not mean that nothing was written.
    const Result<void> written = settings.save(changed);

    QVERIFY(!written.ok());
    QVERIFY2(written.error().message.contains(QStringLiteral("password")),
             qPrintable(written.error().message));
    QCOMPARE(storedText(QStringLiteral("ravelin/IP")), QStringLiteral("10.9.9.9"));
    QCOMPARE(storedText(QStringLiteral("ravelin/PWD")), storedBefore);
    QCOMPARE(QFileInfo(keyPath()).size(), 5); // the damaged key is left for the operator to look at
    QVERIFY(!fileContent(storePath()).contains("new-secret"));
}

void TestStoredSettings::handEditedListIsReadAsText()
{
    QFile file(storePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // QSettings reads an unquoted value with commas as a list, here "12", "13" and "27", and a
    // list of several items converts to an empty string. load() has to join the items again to
    // give "12,13,27".
    file.write("[ravelin]\nSKPD=12,13,27\nDEVICE=3\n");
    file.close();

    QSettings store(storePath(), QSettings::IniFormat);
    PasswordProtector protector(keyPath());
    const OperatorSettings loaded = StoredSettings(store, QStringLiteral("ravelin"), protector).load();
    QCOMPARE(loaded.skpd, QStringLiteral("12,13,27"));
    QCOMPARE(loaded.device, QStringLiteral("3"));
}

void TestStoredSettings::sectionFor_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("section");

    QTest::newRow("unix path") << "/usr/bin/ravelin"
                               << "ravelin";
    QTest::newRow("bare name") << "ravelin"
                               << "ravelin";
    // Backslashes count as separators on every platform, so the result does not depend on where
    // the test runs.
    QTest::newRow("windows path") << "C:\\Program Files\\Ravelin\\Ravelin30.exe"
                                  << "Ravelin30";
    // Only the final ".exe" is removed. Cutting at the first dot would give this copy the same
    // section as plain "ravelin", and the two would overwrite each other's settings.
    QTest::newRow("dots in name") << "./ravelin.gedung.2.exe"
                                  << "ravelin.gedung.2";
    QTest::newRow("relative") << "bin/copy-b"
                              << "copy-b";
}

void TestStoredSettings::sectionFor()
{
    QFETCH(QString, path);
    QFETCH(QString, section);

    QCOMPARE(StoredSettings::sectionFor(path), section);
}

void TestStoredSettings::userStoreLivesInConfigFolder()
{
    const std::unique_ptr<QSettings> store = StoredSettings::openUserStore();
    QCOMPARE(store->format(), QSettings::IniFormat);
    // The "user" part comes from the path set in init(); the rest is the folder and file name that
    // openUserStore() chooses.
    QCOMPARE(store->fileName(), m_dir->filePath(QStringLiteral("user/KORV/KORV.ini")));
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Confirms that the redirected home folder took effect, so that the default key path checked
    // next lies inside the temporary folder and not in the real configuration of whoever runs the
    // tests.
    QVERIFY2(config.startsWith(m_dir->path() + QLatin1Char('/')), qPrintable(config));
    QVERIFY(PasswordProtector::defaultKeyFilePath().startsWith(config + QStringLiteral("/KORV/")));
}

QTEST_GUILESS_MAIN(TestStoredSettings)
#include "tst_storedsettings.moc"
