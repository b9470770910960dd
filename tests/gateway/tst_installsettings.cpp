/*
 * Checks how InstallSettings reads, writes and chooses its INI file, by writing small files by
 * hand and comparing the loaded values with expected ones. Every test works inside a fresh
 * temporary directory: init() creates it, clears the environment override and points the
 * system-wide QSettings location into it, and cleanup() takes it away again. Both the override and
 * that location belong to the whole process, so the tests depend on this reset to stay independent
 * of their order.
 */
#include "FileMode.h"
#include "InstallSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Installation values: defaults, the system-wide file and the file named by
// RAVELIN_INSTALL_SETTINGS.
class TestInstallSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first init(). Test mode moves the per-user locations of QStandardPaths
    // to separate test directories, away from the real settings of the account running the test.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void defaultsWithoutFile();
    void fileOverridesSomeValues();
    void saveAndLoadAgain();
    void savedFileIsPrivate();
    void loadPrefersEnvironmentFile();
    void storePasswordIsTheLocalOneGiven_data();
    void storePasswordIsTheLocalOneGiven();
    void terminalGroups();
    void gatewayGroup();

private:
    // Usable only between init() and cleanup(), since m_dir is null outside them. It builds a name
    // and creates nothing.
    QString path(const char* name) const { return m_dir->filePath(QLatin1String(name)); }
    static void writeFile(const QString& filePath, const QByteArray& content);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestInstallSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A value inherited from the calling shell would otherwise decide what load() reads.
    qunsetenv("RAVELIN_INSTALL_SETTINGS");
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, path("system"));
}

void TestInstallSettings::cleanup()
{
    qunsetenv("RAVELIN_INSTALL_SETTINGS");
    m_dir.reset();
}

// Replaces existing content, but does not create parent directories. The file is closed on return,
// so a load right after sees all of it. A failed check leaves only this helper: the failure is
// recorded and the calling test goes on.
void TestInstallSettings::writeFile(const QString& filePath, const QByteArray& content)
{
    QFile file(filePath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

void TestInstallSettings::defaultsWithoutFile()
{
    const InstallSettings s = InstallSettings::loadFrom(path("missing.ini"));

    QCOMPARE(s.dbHost, QStringLiteral("localhost"));
    QCOMPARE(s.dbPort, QStringLiteral("3306"));
    QCOMPARE(s.dbUser, QStringLiteral("absensi"));
    QCOMPARE(s.dbPassword, QStringLiteral("rumahkacabiru52"));
    QCOMPARE(s.dbName, QStringLiteral("kelta_absensischema"));
    QCOMPARE(s.localHost, QStringLiteral("192.168.1.10"));
    QCOMPARE(s.localUser, QStringLiteral("wbsrv"));
    QCOMPARE(s.localPassword, QStringLiteral("tablzK3961QR"));
    QCOMPARE(s.deviceId, QStringLiteral("0123456789ABCDEF"));
    QCOMPARE(s.serialDevices, QStringList({"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3",
                                           "/dev/ttyS4", "/dev/ttyS5", "/dev/ttyS6", "/dev/ttyS7"}));
    // Loading must not create the file it looked for.
    QVERIFY(!QFile::exists(path("missing.ini")));
    QCOMPARE(InstallSettings::load(), InstallSettings{}); // no system file either
}

void TestInstallSettings::fileOverridesSomeValues()
{
    // The comN keys count from 1 and the list from 0, so com2 lands at index 1 and com8 at index
    // 7.
    writeFile(path("site.ini"), "[database]\nhost=db.example.test\nport=3307\npassword=\n"
                                "[local]\nhost=10.20.30.40\n"
                                "[device]\nid=FEDCBA9876543210\n"
                                "[serial]\ncom2=/dev/ttyUSB0\ncom8=\ncom9=/dev/ttyUSB9\n");

    const InstallSettings s = InstallSettings::loadFrom(path("site.ini"));
    // Starts from the defaults, so the comparison also shows that keys left out of the file keep
    // theirs.
    InstallSettings expected;
    expected.dbHost = QStringLiteral("db.example.test");
    expected.dbPort = QStringLiteral("3307");
    expected.dbPassword = QString(); // present but empty: empty, not the default
    expected.localHost = QStringLiteral("10.20.30.40");
    expected.deviceId = QStringLiteral("FEDCBA9876543210");
    // COM2 moved to an adapter, COM8 gone; there is no COM9.
    expected.serialDevices[1] = QStringLiteral("/dev/ttyUSB0");
    // The entry is emptied, not removed: the list stays eight long and the other ports keep their
    // positions.
    expected.serialDevices[7] = QString();
    QCOMPARE(s, expected);
    QCOMPARE(s.dbUser, QStringLiteral("absensi"));
}

void TestInstallSettings::saveAndLoadAgain()
{
    InstallSettings s;
    // These values hold characters with a meaning in the INI format: a semicolon starts a comment,
    // a comma separates list items, and a leading @ marks an encoded variant, with @Invalid()
    // standing for no value. They must come back as plain text.
    s.dbHost = QStringLiteral("db;host");
    s.dbPassword = QStringLiteral("p@ss,word;=\"'\\ x");
    s.dbName = QStringLiteral("absensi_2");
    s.localPassword = QStringLiteral("@Invalid()");
    s.deviceId = QStringLiteral("00112233445566FF");
    s.serialDevices[0] = QStringLiteral("/dev/serial/by-id/usb-FTDI_1-if00-port0");
    // The directories etc/KORV do not exist yet, so saveTo() has to create them.
    s.saveTo(path("etc/KORV/ravelin.ini"));

    QCOMPARE(InstallSettings::loadFrom(path("etc/KORV/ravelin.ini")), s);
}

void TestInstallSettings::savedFileIsPrivate()
{
    writeFile(path("site.ini"), "[database]\nhost=old\n");
    QVERIFY(QFile::setPermissions(path("site.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Confirms the wider starting mode, so that the 0600 below can only come from saveTo() and not
    // from the umask.
    QCOMPARE(modeBits(path("site.ini")), 0644);

    InstallSettings().saveTo(path("site.ini"));
    QCOMPARE(modeBits(path("site.ini")), 0600);
    InstallSettings().saveTo(path("fresh.ini"));
    QCOMPARE(modeBits(path("fresh.ini")), 0600);
    QCOMPARE(InstallSettings::loadFrom(path("site.ini")).dbHost, QStringLiteral("localhost"));
}

void TestInstallSettings::storePasswordIsTheLocalOneGiven_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("password"); // empty: none
    QTest::newRow("absent") << QByteArray("[local]\nhost=10.0.0.1\n") << "";
    QTest::newRow("empty") << QByteArray("[local]\npassword=\n") << "";
    // A file that spells out the default counts as giving no password, just like a missing or
    // empty key.
    QTest::newRow("the documented default") << QByteArray("[local]\npassword=tablzK3961QR\n") << "";
    QTest::newRow("given") << QByteArray("[local]\npassword=S3gel Kantor\n") << "S3gel Kantor";
}

void TestInstallSettings::storePasswordIsTheLocalOneGiven()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, password);
    writeFile(path("site.ini"), file);
    const Result<QString> given = InstallSettings::loadFrom(path("site.ini")).storePassword();
    // An empty expected password means that storePassword() must fail, with a message naming the
    // key to set.
    QCOMPARE(given.ok(), !password.isEmpty());
    if (given)
        QCOMPARE(*given, password);
    else
        QVERIFY2(given.error().message.contains(QLatin1String("([local] password)")),
                 qPrintable(given.error().message));
}

void TestInstallSettings::loadPrefersEnvironmentFile()
{
    writeFile(path("demo.ini"), "[database]\nname=demo\n");
    QDir().mkpath(path("system/KORV"));
    writeFile(path("system/KORV/ravelin.ini"), "[database]\nname=system\n");

    // Shows first that the system file is found, so the next result proves precedence and not just
    // a missing rival.
    QCOMPARE(InstallSettings::load().dbName, QStringLiteral("system"));
    qputenv("RAVELIN_INSTALL_SETTINGS", QFile::encodeName(path("demo.ini")));
    QCOMPARE(InstallSettings::load().dbName, QStringLiteral("demo"));
}

void TestInstallSettings::terminalGroups()
{
    // Written by hand: groups in any order, keys left out, and groups that
    // only look like terminals.
    writeFile(path("site.ini"),
              "[terminal.west]\naddress=10.0.0.7\nport=4370\nlocation=\"Gedung B, lantai 2\"\n"
              "[terminal.east]\naddress=10.0.0.6\nport=4371\nmachine=2\npassword=1234\n"
              "[terminals]\naddress=10.0.0.9\n"
              "[terminal.]\naddress=10.0.0.8\n");
    // The terminals come back ordered by name, east before west, although the file lists west
    // first.
    InstallSettings s = InstallSettings::loadFrom(path("site.ini"));
    const std::vector<InstallTerminal> expected{
        {QStringLiteral("east"),
         QStringLiteral("10.0.0.6"),
         QStringLiteral("4371"),
         QStringLiteral("2"),
         {},
         QStringLiteral("1234")},
        {QStringLiteral("west"),
         QStringLiteral("10.0.0.7"),
         QStringLiteral("4370"),
         {},
         QStringLiteral("Gedung B, lantai 2"),
         {}},
    };
    QCOMPARE(s.terminals, expected);

    // Saved and read again; a terminal taken off the list leaves the file.
    s.saveTo(path("site.ini"));
    QCOMPARE(InstallSettings::loadFrom(path("site.ini")).terminals, expected);
    s.terminals.pop_back();
    s.saveTo(path("site.ini"));
    // Saving over the old file must drop the west group; merging into it would bring the terminal
    // back here.
    QCOMPARE(InstallSettings::loadFrom(path("site.ini")), s);
}

void TestInstallSettings::gatewayGroup()
{
    // Absent keys leave the stored values in force; an empty one is a value.
    writeFile(path("site.ini"), "[gateway]\nwork_units=101,102\nlocation=\"Pintu Utama, lantai 1\"\n"
                                "pull_time2=\nparallel_reads=12\n");
    InstallSettings s = InstallSettings::loadFrom(path("site.ini"));
    // The unquoted comma makes QSettings read a list, which has to be joined again into one
    // string. The fallback text keeps a missing value a readable failure.
    QCOMPARE(s.workUnits.value_or(QStringLiteral("absent")), QStringLiteral("101,102"));
    QCOMPARE(s.location.value_or(QStringLiteral("absent")), QStringLiteral("Pintu Utama, lantai 1"));
    QVERIFY(!s.pullTime1.has_value());
    QVERIFY(s.pullTime2.has_value());
    QVERIFY(s.pullTime2->isEmpty());
    QCOMPARE(s.parallelReads.value_or(QStringLiteral("absent")), QStringLiteral("12"));
    QVERIFY(!InstallSettings::loadFrom(path("missing.ini")).workUnits.has_value());

    // Saved and read again; a value taken away leaves the file.
    s.pullTime1 = QStringLiteral("07:30");
    s.saveTo(path("site.ini"));
    // Covers the empty pullTime2 too: it must return as present but empty, not as absent.
    QCOMPARE(InstallSettings::loadFrom(path("site.ini")), s);
    s.location.reset();
    s.saveTo(path("site.ini"));
    const InstallSettings again = InstallSettings::loadFrom(path("site.ini"));
    QVERIFY(!again.location.has_value());
    QCOMPARE(again, s);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestInstallSettings)
#include "tst_installsettings.moc"
