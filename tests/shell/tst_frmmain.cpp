// The main window: load and unload, stored settings, connecting to the
// database and to the simulated terminal.

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "Fungsi.h"
#include "InstallFor.h"
#include "InstallSettings.h"
#include "PasswordProtector.h"
#include "StoredSettings.h"
#include "TermCtl.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "UiRecorder.h"
#include "frmMain.h"

#include <QCheckBox>
#include <QSignalSpy>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

/// One main window with its own settings store, key file and clock.
struct Fixture
{
    explicit Fixture(const QString& executable = QStringLiteral("ravelin"), InstallSettings install = {})
        : store(dir.filePath(QStringLiteral("store.ini")), QSettings::IniFormat),
          protector(dir.filePath(QStringLiteral("key"))), settings(store, executable, protector), db(ui),
          clock(QDateTime(QDate(2025, 1, 6), QTime(8, 0))), m_executable(executable),
          m_install(std::move(install))
    {}

    frmMain& open()
    {
        window =
            std::make_unique<frmMain>(frmMain::Services{ui, db, settings, m_install, clock, m_executable});
        window->show();
        return *window;
    }

    QTemporaryDir dir;
    QSettings store;
    PasswordProtector protector;
    StoredSettings settings;
    UiRecorder ui;
    Fungsi db;
    ManualClock clock;
    std::unique_ptr<frmMain> window;

private:
    QString m_executable;
    InstallSettings m_install;
};

/// A control of a window by its object name; the test cannot go on without it.
template <typename T>
T& childOf(const QObject& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr)
        qFatal("no control %s", name);
    return *child;
}

/// Types the simulated terminal's address into the window and clicks "Konek ke Device".
void connectTo(frmMain& window, const TestTerminal& terminal)
{
    window.txtIPAddress->setText(terminal.address());
    window.txtPortNo->setText(QString::number(terminal.port()));
    window.txtPassword->setText(QStringLiteral("0"));
    QTest::mouseClick(window.cmdOpen, Qt::LeftButton);
}

} // namespace

class TestFrmMain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadStartsClosedWithMachineOne();
    void firstStartLeavesBoxesEmpty();
    void storedDeviceSelectsMachine_data();
    void storedDeviceSelectsMachine();
    void settingsAreSavedOnlyByConnect();
    void escapeUnloadsThroughExit();
    void hiddenAndOffscreenControls();
    void captionsAreBuddies();

    void databaseStatusLines();
    void ipLocalValuesStayAfterDomain();

    void connectToTerminal();
    void failedConnectStopsTimer_data();
    void failedConnectStopsTimer();
    void closeKeepsDatabaseButShowsDisconnected();
    void chosenMachineReachesTerminal_data();
    void chosenMachineReachesTerminal();
    void escapeClosesOpenConnection();
    void peerToPeerPath_data();
    void peerToPeerPath();
    void getIpFillsAddress();
    void clicksDuringAPullChangeNothing();
    void emptyDataEmptiesTheLog();
    void enrollWindowOpensAndBringsMainBack();
};

void TestFrmMain::loadStartsClosedWithMachineOne()
{
    Fixture f;
    frmMain& w = f.open();
    QCOMPARE(w.windowTitle(), QStringLiteral("Ravelin 30"));
    QCOMPARE(w.gMachineNumber, 1);
    QCOMPARE(w.cmbMachineNumber->currentText(), QStringLiteral("1"));
    QVERIFY(!w.gConnected());
    QVERIFY(w.cmdOpen->isEnabled());
    QVERIFY(!w.cmdClose->isEnabled());
    for (QPushButton* button : w.terminalButtons())
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    for (QPushButton* button : {w.cmdEvent, w.cmdExit, w.Command1, w.Command4, w.Command5, w.Command2})
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.Timer1->interval(), 60000);
    QCOMPARE(w.gLastPullTime(), f.clock.now());
    QCOMPARE(w.terminalButtons().size(), 15);
}

void TestFrmMain::firstStartLeavesBoxesEmpty()
{
    Fixture f;
    frmMain& w = f.open();
    for (QLineEdit* box :
         {w.txtIPAddress, w.txtPortNo, w.txtPassword, w.txtLokasi, w.Text1, w.Text2, w.txtSkpd})
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    QVERIFY(!w.chkSms->isChecked());
}

void TestFrmMain::storedDeviceSelectsMachine_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("machine");
    QTest::newRow("4") << "4" << 4;
    QTest::newRow("9") << "9" << 9;
    QTest::newRow("empty keeps 1") << "" << 1;
    QTest::newRow("out of range keeps 1") << "12" << 1;
    QTest::newRow("not a number keeps 1") << "x" << 1;
    QTest::newRow("fraction keeps 1") << "2.6" << 1;
    QTest::newRow("trailing letter keeps 1") << "4x" << 1;
    QTest::newRow("zero keeps 1") << "0" << 1;
    QTest::newRow("7") << "7" << 7;
    QTest::newRow("blanks around 5") << " 5 " << 5;
}

void TestFrmMain::storedDeviceSelectsMachine()
{
    QFETCH(QString, stored);
    QFETCH(int, machine);
    Fixture f;
    OperatorSettings s;
    s.device = stored;
    s.ip = QStringLiteral("10.0.0.5");
    s.smsInfo = QStringLiteral("1");
    f.settings.save(s);
    frmMain& w = f.open();
    QCOMPARE(w.gMachineNumber, machine);
    QCOMPARE(w.cmbMachineNumber->currentIndex(), machine - 1);
    QCOMPARE(w.txtIPAddress->text(), QStringLiteral("10.0.0.5"));
    QVERIFY(w.chkSms->isChecked());
}

void TestFrmMain::settingsAreSavedOnlyByConnect()
{
    Fixture f;
    {
        frmMain& w = f.open();
        w.txtIPAddress->setText(QStringLiteral("127.0.0.1"));
        w.close();
    }
    QVERIFY(f.settings.load().ip.isEmpty());

    frmMain& w = f.open();
    w.txtIPAddress->setText(QStringLiteral("127.0.0.1"));
    w.txtPortNo->setText(QStringLiteral("1")); // nothing listens on port 1
    w.txtPassword->setText(QStringLiteral("1234"));
    w.cmbMachineNumber->setCurrentIndex(2);
    w.Text1->setText(QStringLiteral("07:30"));
    w.txtSkpd->setText(QStringLiteral("1,2"));
    QTest::mouseClick(w.cmdOpen, Qt::LeftButton);
    const OperatorSettings saved = f.settings.load();
    QCOMPARE(saved.ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(saved.pwd, QStringLiteral("1234"));
    QCOMPARE(saved.device, QStringLiteral("3"));
    QCOMPARE(saved.jam1, QStringLiteral("07:30"));
    QCOMPARE(saved.skpd, QStringLiteral("1,2"));
    QCOMPARE(saved.smsInfo, QStringLiteral("0"));
}

void TestFrmMain::escapeUnloadsThroughExit()
{
    Fixture f;
    frmMain& w = f.open();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy exitClicks(w.cmdExit, &QPushButton::clicked);
    QTest::keyClick(&w, Qt::Key_Escape);
    QCOMPARE(exitClicks.count(), 1);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.Timer1->isActive());
}

void TestFrmMain::hiddenAndOffscreenControls()
{
    Fixture f;
    frmMain& w = f.open();
    for (QWidget* hidden :
         QList<QWidget*>{w.cmdGetIP, w.Command3, w.Label2, w.chkSms, w.txtDevId, w.cmdScreenSaver, w.cmdEvent,
                         w.btnDaylight, w.btnHoliday, w.btnOpModeTZ, w.btnLockGroup})
        QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));

    // The database and management groups lie below the visible area but are
    // still in the focus chain.
    for (QWidget* below : QList<QWidget*>{w.fraDatabase, w.fraManagement, w.Command2})
        QVERIFY2(below->geometry().top() >= w.height(), qPrintable(below->objectName()));
    for (QWidget* visible : QList<QWidget*>{w.fraStatus, w.fraTerminal, w.fraParameter})
        QVERIFY2(visible->geometry().bottom() < w.height(), qPrintable(visible->objectName()));
    QVERIFY(w.cmdEnrollData->isVisible());
    QVERIFY(w.cmdEnrollData->focusPolicy() & Qt::TabFocus);

    QCOMPARE(w.txtDevId->text().size(), 16);
    QCOMPARE(w.Label1->text(), QStringLiteral("Versi 30 F"));
    for (QPushButton* pull : {w.Command1, w.Command4, w.Command5})
        QCOMPARE(pull->toolTip(), QStringLiteral("Tombol untuk tarik data secara manual"));
}

void TestFrmMain::captionsAreBuddies()
{
    Fixture f;
    frmMain& w = f.open();
    const QList<std::pair<QWidget*, QString>> expected = {
        {w.cmbMachineNumber, QStringLiteral("Device No :")},
        {w.txtIPAddress, QStringLiteral("Ip Address :")},
        {w.txtPortNo, QStringLiteral("Port Number :")},
        {w.txtPassword, QStringLiteral("Password :")},
        {w.txtLokasi, QStringLiteral("Lokasi :")},
        {w.txtSkpd, QStringLiteral("ID Satuan Kerja :")},
        {w.txtDBHost, QStringLiteral("Host :")},
        {w.txtDBPwd, QStringLiteral("Password :")},
    };
    for (const auto& [control, caption] : expected) {
        QCOMPARE(control->accessibleName(), caption);
        bool found = false;
        for (QLabel* label : w.findChildren<QLabel*>()) {
            if (label->buddy() == control && label->text() == caption)
                found = true;
        }
        QVERIFY2(found, qPrintable(control->objectName()));
    }
}

void TestFrmMain::databaseStatusLines()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    Fixture f(QStringLiteral("ravelin"), installFor(database));
    frmMain& w = f.open();
    QCOMPARE(w.txtDBName->text(), database.name());

    w.ConnectDatabase();
    QCOMPARE(w.lblDb->text(), QStringLiteral("Koneksi Database : Sukses"));
    QVERIFY(f.db.isOpen());

    w.txtDBPwd->setText(QStringLiteral("wrong password"));
    w.ConnectDatabase();
    QCOMPARE(w.lblDb->text(), QStringLiteral("Koneksi Database : Gagal"));
    QVERIFY(!f.db.isOpen());
    QVERIFY(f.ui.boxes.isEmpty());
}

void TestFrmMain::ipLocalValuesStayAfterDomain()
{
    InstallSettings install;
    install.localHost = QStringLiteral("127.0.0.1");
    install.localUser = QStringLiteral("local-user");
    install.localPassword = QStringLiteral("local-secret");
    Fixture f(QStringLiteral("ravelin"), install);
    frmMain& w = f.open();
    w.Option2->setChecked(true);
    w.ConnectDatabase();
    w.Option1->setChecked(true);
    w.ConnectDatabase();
    QCOMPARE(w.txtDBHost->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(w.txtDBUser->text(), QStringLiteral("local-user"));
    QCOMPARE(w.txtDBPwd->text(), QStringLiteral("local-secret"));
}

void TestFrmMain::connectToTerminal()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    Fixture f(QStringLiteral("gate-a"), installFor(database));
    frmMain& w = f.open();
    w.txtIPAddress->setText(QStringLiteral("127.0.0.1"));
    w.txtPortNo->setText(QString::number(terminal.port()));
    w.txtPassword->setText(QStringLiteral("0"));
    f.clock.advanceSecs(600);
    QTest::mouseClick(w.cmdOpen, Qt::LeftButton);

    QCOMPARE(w.lblFinger->text(), QStringLiteral("Koneksi FingerPrint : Sukses"));
    QCOMPARE(w.lblDb->text(), QStringLiteral("Koneksi Database : Sukses"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Ravelin (gate-a)"));
    QVERIFY(w.gConnected());
    QVERIFY(!w.cmdOpen->isEnabled());
    QVERIFY(w.cmdClose->isEnabled());
    for (QPushButton* button : w.terminalButtons())
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.gLastPullTime(), f.clock.now());
}

void TestFrmMain::failedConnectStopsTimer_data()
{
    QTest::addColumn<bool>("wrongPassword");
    QTest::newRow("wrong password") << true;
    QTest::newRow("closed port") << false;
}

void TestFrmMain::failedConnectStopsTimer()
{
    QFETCH(bool, wrongPassword);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) { s.settings.commPassword = 1234; });
    Fixture f(QStringLiteral("gate-b"));
    frmMain& w = f.open();
    w.txtIPAddress->setText(QStringLiteral("127.0.0.1"));
    w.txtPortNo->setText(wrongPassword ? QString::number(terminal.port()) : QStringLiteral("1"));
    w.txtPassword->setText(QStringLiteral("4321"));
    QTest::mouseClick(w.cmdOpen, Qt::LeftButton);

    QCOMPARE(w.lblFinger->text(), QStringLiteral("Koneksi FingerPrint : Gagal"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Ravelin (gate-b)"));
    QVERIFY(!w.gConnected());
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(w.cmdOpen->isEnabled());
    QVERIFY(!w.cmdClose->isEnabled());
    QVERIFY(f.ui.boxes.isEmpty());
    QCOMPARE(f.settings.load().port, w.txtPortNo->text());
}

void TestFrmMain::closeKeepsDatabaseButShowsDisconnected()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    Fixture f(QStringLiteral("ravelin"), installFor(database));
    frmMain& w = f.open();
    connectTo(w, terminal);
    QVERIFY(w.gConnected());

    QTest::mouseClick(w.cmdClose, Qt::LeftButton);
    QVERIFY(!w.gConnected());
    QCOMPARE(w.lblFinger->text(), QStringLiteral("Koneksi FingerPrint : Terputus"));
    QCOMPARE(w.lblDb->text(), QStringLiteral("Koneksi Database : Terputus"));
    QVERIFY(f.db.isOpen());
    QVERIFY(f.db.query(QStringLiteral("select 1")).ok());
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(w.cmdOpen->isEnabled());
    for (QPushButton* button : w.terminalButtons())
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
}

void TestFrmMain::chosenMachineReachesTerminal_data()
{
    QTest::addColumn<int>("listPosition");
    QTest::addColumn<bool>("connects");
    QTest::newRow("3 reaches machine 3") << 2 << true;
    QTest::newRow("1 does not reach machine 3") << 0 << false;
}

void TestFrmMain::chosenMachineReachesTerminal()
{
    QFETCH(int, listPosition);
    QFETCH(bool, connects);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) { s.settings.info[Emulator::InfoDeviceId - 1] = 3; });
    QCOMPARE(terminal.machineNumber(), 3);
    Fixture f;
    frmMain& w = f.open();
    w.txtIPAddress->setText(QStringLiteral("127.0.0.1"));
    w.txtPortNo->setText(QString::number(terminal.port()));
    w.txtPassword->setText(QStringLiteral("0"));
    w.cmbMachineNumber->setCurrentIndex(listPosition);
    Q_EMIT w.cmbMachineNumber->activated(listPosition);
    QCOMPARE(w.gMachineNumber, listPosition + 1);
    QTest::mouseClick(w.cmdOpen, Qt::LeftButton);
    QCOMPARE(w.gConnected(), connects);
    if (connects)
        QVERIFY(w.TermCtl1().EnableDevice(3, true));
}

void TestFrmMain::escapeClosesOpenConnection()
{
    TestTerminal terminal;
    QVERIFY(terminal.start());
    Fixture f;
    frmMain& w = f.open();
    connectTo(w, terminal);
    QVERIFY(w.gConnected());
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.gConnected());
    QVERIFY(!w.TermCtl1().isConnected());
}

void TestFrmMain::peerToPeerPath_data()
{
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("box");
    QTest::newRow("direct") << "5A3C9E01B7D24F6"
                            << "1234" << true << true << "Direct Local Connection!";
    QTest::newRow("other device") << "0123456789ABCDE"
                                  << "1234" << true << false << "Device Not Found!";
    QTest::newRow("password") << "5A3C9E01B7D24F6"
                              << "77" << true << false << "Password Mismatched!";
    QTest::newRow("no server") << "5A3C9E01B7D24F6"
                               << "1234" << false << false << "Cannot Connect To Server!";
}

void TestFrmMain::peerToPeerPath()
{
    QFETCH(QString, deviceId);
    QFETCH(QString, password);
    QFETCH(bool, reachable);
    QFETCH(bool, connects);
    QFETCH(QString, box);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) {
        s.settings.deviceId = QStringLiteral("5A3C9E01B7D24F6"); // a 15-character id takes this path
        s.settings.info[Emulator::InfoDeviceId - 1] = 4;
        s.settings.commPassword = 1234;
    });
    InstallSettings install;
    install.deviceId = deviceId;
    Fixture f(QStringLiteral("ravelin"), install);
    frmMain& w = f.open();
    w.txtIPAddress->setText(QStringLiteral("127.0.0.1"));
    w.txtPortNo->setText(reachable ? QString::number(terminal.port()) : QStringLiteral("1"));
    w.txtPassword->setText(password);
    QTest::mouseClick(w.cmdOpen, Qt::LeftButton);

    QCOMPARE(f.ui.boxes, QStringList{box});
    QCOMPARE(w.gConnected(), connects);
    QCOMPARE(w.Timer1->isActive(), connects);
    QCOMPARE(w.lblFinger->text(), QStringLiteral("Koneksi FingerPrint : ")); // not changed on this path
    if (connects)
        QCOMPARE(w.gMachineNumber, 4);
}

void TestFrmMain::getIpFillsAddress()
{
    TestTerminal terminal;
    QVERIFY(terminal.start());
    Fixture f;
    frmMain& w = f.open();
    // Not connected: the terminal cannot be asked.
    QTest::mouseClick(w.cmdGetIP, Qt::LeftButton);
    QCOMPARE(f.ui.boxes, QStringList{QStringLiteral("Cannot get IP address!")});

    connectTo(w, terminal);
    QVERIFY(w.gConnected());
    w.txtIPAddress->clear();
    QTest::mouseClick(w.cmdGetIP, Qt::LeftButton);
    QCOMPARE(f.ui.boxes.size(), 1);
    QVERIFY(!w.txtIPAddress->text().isEmpty());
}

void TestFrmMain::clicksDuringAPullChangeNothing()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 5, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) {
        for (int i = 0; i < 60; ++i) {
            Emulator::GLogRecord r;
            r.enrollNo = 5;
            r.year = 2025;
            r.month = 1;
            r.day = 6;
            r.hour = 7;
            r.minute = i;
            s.glog.append(r);
        }
    });
    Fixture f(QStringLiteral("ravelin"), installFor(database));
    frmMain& w = f.open();
    w.txtSkpd->setText(QStringLiteral("7"));
    connectTo(w, terminal);
    QVERIFY(w.gConnected());

    // Clicks that arrive while the pull lets window events run.
    int clicksDuringPull = 0;
    QTimer::singleShot(0, &w, [&] {
        if (!w.transfer().isPulling())
            return;
        ++clicksDuringPull;
        w.cmdClose->click();
        w.Command2->click();
        w.Command1->click();
    });
    QTest::mouseClick(w.Command4, Qt::LeftButton);

    QCOMPARE(clicksDuringPull, 1);
    QVERIFY(w.gConnected());
    QCOMPARE(w.lblMessage->text(), QStringLiteral("Proses Transfer SELESAI (60 data ditarik)"));
    QCOMPARE(terminal.state().glog.size(), 60); // "Empty Data " did not run
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(
        database.scalar(QStringLiteral("select masuk from tbRwKehadiran where id_contact='5'")).toString(),
        QStringLiteral("07:00"));

    // A manual pull while not connected prepares the roster and leaves the timer off.
    QTest::mouseClick(w.cmdClose, Qt::LeftButton);
    QVERIFY(!w.gConnected());
    QTest::mouseClick(w.Command4, Qt::LeftButton);
    QVERIFY(!w.Timer1->isActive());
}

void TestFrmMain::emptyDataEmptiesTheLog()
{
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) { s.glog.append(Emulator::GLogRecord{}); });
    Fixture f;
    frmMain& w = f.open();
    connectTo(w, terminal);

    terminal.refuseEnableDevice();
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    QCOMPARE(w.lblMessage->text(), QStringLiteral("No Device"));
    QCOMPARE(terminal.state().glog.size(), 1);

    terminal.clearFaults();
    QVERIFY(terminal.failOperation(QStringLiteral("EmptyGeneralLogData"), ERR_NON_CARRYOUT));
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    QCOMPARE(w.lblMessage->text(), QStringLiteral("ERR_NON_CARRYOUT"));
    QVERIFY(terminal.deviceEnabled());

    terminal.clearFaults();
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    QCOMPARE(w.lblMessage->text(), QStringLiteral("EmptyLogData OK"));
    QVERIFY(terminal.state().glog.isEmpty());
    QVERIFY(terminal.deviceEnabled());
}

void TestFrmMain::enrollWindowOpensAndBringsMainBack()
{
    QStandardPaths::setTestModeEnabled(true);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) { s.users[8].name = QStringLiteral("Agus"); });
    Fixture f;
    frmMain& w = f.open();
    connectTo(w, terminal);

    childOf<QPushButton>(w, "cmdEnrollData").click();
    QWidget& enroll = childOf<QWidget>(w, "frmEnroll");
    const QPointer<QWidget> watched(&enroll);
    QVERIFY(enroll.isVisible());
    QVERIFY(!w.isVisible());
    childOf<QLineEdit>(enroll, "txtEnrollNumber").setText(QStringLiteral("8"));
    childOf<QPushButton>(enroll, "cmdGetName").click();
    QCOMPARE(childOf<QLineEdit>(enroll, "txtName").text(), QStringLiteral("Agus"));

    childOf<QPushButton>(enroll, "cmdExit").click();
    QVERIFY(w.isVisible());
    QTRY_VERIFY(watched.isNull());
}

QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
