// The main window: load and unload, stored settings, connecting to the
// database and to the simulated terminal.

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "Controls.h"
#include "EventCapture.h"
#include "FrmLog2.h"
#include "Fungsi.h"
#include "InstallFor.h"
#include "InstallSettings.h"
#include "PasswordProtector.h"
#include "PseudoTerminal.h"
#include "StoredSettings.h"
#include "TermCtl.h"
#include "TerminalConversation.h"
#include "TerminalWork.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TickWatch.h"
#include "UiRecorder.h"
#include "WindowControls.h"
#include "frmLog.h"
#include "frmMain.h"

#include <QCheckBox>
#include <QSignalSpy>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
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
    // Members are initialised in the order they are declared, not in the order of this list: the
    // directory has to exist before the store and the key file get paths in it, and settings takes
    // the finished store and protector. No window is made here, so a test can still save settings
    // before open(). The clock stands at 2025-01-06 08:00 until a test moves it.
    explicit Fixture(const QString& executable = QStringLiteral("ravelin"), InstallSettings install = {})
        : store(dir.filePath(QStringLiteral("store.ini")), QSettings::IniFormat),
          protector(dir.filePath(QStringLiteral("key"))), settings(store, executable, protector), db(ui),
          clock(QDateTime(QDate(2025, 1, 6), QTime(8, 0))), m_executable(executable),
          m_install(std::move(install))
    {}

    // Each call builds a new window on the same store, database and clock, and the assignment then
    // destroys the one before. A second call therefore shows what the first window left behind in
    // the store, and a reference from an earlier call is dead after it.
    frmMain& open()
    {
        window =
            std::make_unique<frmMain>(frmMain::Services{ui, db, settings, m_install, clock, m_executable});
        window->show();
        return *window;
    }

    // Declared first and so removed last: QSettings writes what is still pending when it is
    // destroyed, and needs its directory for that.
    QTemporaryDir dir;
    QSettings store;
    PasswordProtector protector;
    StoredSettings settings;
    UiRecorder ui;
    Fungsi db;
    ManualClock clock;
    // Null until open() is called.
    std::unique_ptr<frmMain> window;

private:
    QString m_executable;
    InstallSettings m_install;
};

/// A general log record of one punch.
Emulator::GLogRecord punch(int enrollNo, const QDate& day, int hour, int minute)
{
    Emulator::GLogRecord r;
    r.enrollNo = enrollNo;
    r.verifyMode = 1;
    r.year = day.year();
    r.month = day.month();
    r.day = day.day();
    r.hour = hour;
    r.minute = minute;
    return r;
}

/// The sixteen buttons that work only while the terminal is connected.
QList<QPushButton*> terminalButtons(const frmMain& w)
{
    QList<QPushButton*> buttons;
    // cmdEvent is left out on purpose: loadStartsClosedWithMachineOne() expects it to be enabled
    // with no terminal connected. A button added to the window that needs the connection belongs
    // in this list, and the count of 16 checked in that test changes with it.
    for (const char* name : {"cmdEnrollData", "cmdLogData", "cmdSystemInfo", "cmdProuctCode", "cmdBellInfo",
                             "cmdLockCtl", "cmdDepart", "cmdDaigong", "btnOpModeTZ", "btnTZone", "btnLogTZ",
                             "btnHoliday", "btnDaylight", "btnLockGroup", "cmdScreenSaver", "cmdReconcile"})
        buttons.append(control<QPushButton>(w, name));
    return buttons;
}

/// Types the simulated terminal's address into the window and clicks "Konek ke Device".
void connectTo(frmMain& window, const TestTerminal& terminal)
{
    // The machine list is not touched, so the connect uses the machine number the window already
    // has, which is 1 in a fresh fixture.
    control<QLineEdit>(window, "txtIPAddress")->setText(terminal.address());
    control<QLineEdit>(window, "txtPortNo")->setText(QString::number(terminal.port()));
    control<QLineEdit>(window, "txtPassword")->setText(QStringLiteral("0"));
    // The click returns once the connect has ended, well or badly, so callers look at the result
    // in their next line. Nothing is checked here; a test that depends on the link has to verify
    // gConnected() itself.
    QTest::mouseClick(control<QPushButton>(window, "cmdOpen"), Qt::LeftButton);
}

} // namespace

// Each test builds its own Fixture, and where needed a TestTerminal and a TestDatabase, so no test
// depends on what another left behind. The tests work the window as an operator would, finding
// controls by object name, and then compare three places: what the window shows, what the
// simulated terminal holds, and what the database holds. Time comes from the fixture's
// ManualClock, so waits of minutes are made by moving it.
class TestFrmMain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Sends QStandardPaths to its test locations before any window exists, so that files written
    // under standard paths stay apart from the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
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
    void pullAndEmptyDataUseTheConnectedMachine();
    void windowTimerDrivesAutomaticPull_data();
    void windowTimerDrivesAutomaticPull();
    void pullReopensKilledDatabaseWithFrameValues();
    void getIpFillsAddress();
    void clicksDuringAPullChangeNothing();
    void emptyDataEmptiesTheLog();
    void logWindowsOpenAndGoBack();
    void droppedLinkIsOpenedAgain_data();
    void droppedLinkIsOpenedAgain();
    void enrollWindowOpensAndBringsMainBack();
    void settingsWindowsOpenAndGoBack_data();
    void settingsWindowsOpenAndGoBack();
    void eventMonitorGetsTheControlsEvents();
    void reconcileWindowUsesTheMainConnection();
    void slowTerminalRefusesOtherCommands_data();
    void slowTerminalRefusesOtherCommands();
};

void TestFrmMain::loadStartsClosedWithMachineOne()
{
    Fixture f;
    frmMain& w = f.open();
    // The title before the first connect; a connect replaces it with the executable's name in
    // brackets, as connectToTerminal() and failedConnectStopsTimer() show.
    QCOMPARE(w.windowTitle(), QStringLiteral("Ravelin 30"));
    QCOMPARE(w.gMachineNumber.value(), 1);
    QCOMPARE(control<QComboBox>(w, "cmbMachineNumber")->currentText(), QStringLiteral("1"));
    QVERIFY(!w.gConnected());
    QVERIFY(control<QPushButton>(w, "cmdOpen")->isEnabled());
    QVERIFY(!control<QPushButton>(w, "cmdClose")->isEnabled());
    for (QPushButton* button : terminalButtons(w))
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    // These work without a terminal, so they are enabled from the start, in contrast to the list
    // above.
    for (QPushButton* button : {control<QPushButton>(w, "cmdEvent"), control<QPushButton>(w, "cmdExit"),
                                control<QPushButton>(w, "Command1"), control<QPushButton>(w, "Command4"),
                                control<QPushButton>(w, "Command5"), control<QPushButton>(w, "Command2")})
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    // The one-minute tick already runs after load, with nothing connected. A failed connect, a
    // close or an unload stops it, which other tests here check.
    QVERIFY(control<QTimer>(w, "Timer1")->isActive());
    QCOMPARE(control<QTimer>(w, "Timer1")->interval(), 60000);
    // Loading counts as the last pull, so the wait for an automatic pull starts at load and not at
    // some empty time.
    QCOMPARE(w.gLastPullTime(), f.clock.now());
    // Guards the helper: the loop above would pass without complaint if the list of names became
    // shorter.
    QCOMPARE(terminalButtons(w).size(), 16);
}

void TestFrmMain::firstStartLeavesBoxesEmpty()
{
    Fixture f;
    frmMain& w = f.open();
    // With an empty store the boxes show no default values, so an operator sees that nothing has
    // been set up yet.
    for (QLineEdit* box :
         {control<QLineEdit>(w, "txtIPAddress"), control<QLineEdit>(w, "txtPortNo"),
          control<QLineEdit>(w, "txtPassword"), control<QLineEdit>(w, "txtLokasi"),
          control<QLineEdit>(w, "Text1"), control<QLineEdit>(w, "Text2"), control<QLineEdit>(w, "txtSkpd")})
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    QVERIFY(!control<QCheckBox>(w, "chkSms")->isChecked());
}

void TestFrmMain::storedDeviceSelectsMachine_data()
{
    QTest::addColumn<QString>("stored");
    // The number expected in gMachineNumber. Text that is not a whole number found in the list
    // leaves it at 1, the value of a first start.
    QTest::addColumn<int>("machine");
    QTest::newRow("4") << "4" << 4;
    QTest::newRow("9") << "9" << 9;
    QTest::newRow("empty keeps 1") << "" << 1;
    QTest::newRow("out of range keeps 1") << "12" << 1;
    QTest::newRow("not a number keeps 1") << "x" << 1;
    // Neither cut to 2 nor rounded to 3: a fraction is not a machine number, so 1 stays.
    QTest::newRow("fraction keeps 1") << "2.6" << 1;
    QTest::newRow("trailing letter keeps 1") << "4x" << 1;
    QTest::newRow("zero keeps 1") << "0" << 1;
    QTest::newRow("7") << "7" << 7;
    // Blanks around the number are ignored, unlike the letter in the row "4x", which makes the
    // whole text invalid.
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
    // Has to come before open(), because the window takes over the stored values while it loads.
    QVERIFY(f.settings.save(s).ok());
    frmMain& w = f.open();
    QCOMPARE(w.gMachineNumber.value(), machine);
    // List positions count from 0 and machines from 1, so a stored "4" selects position 3.
    QCOMPARE(control<QComboBox>(w, "cmbMachineNumber")->currentIndex(), machine - 1);
    QCOMPARE(control<QLineEdit>(w, "txtIPAddress")->text(), QStringLiteral("10.0.0.5"));
    QVERIFY(control<QCheckBox>(w, "chkSms")->isChecked());
}

void TestFrmMain::settingsAreSavedOnlyByConnect()
{
    Fixture f;
    {
        // First window: an address is typed and the window closed without a connect. The store
        // must stay empty, so closing alone saves nothing.
        frmMain& w = f.open();
        control<QLineEdit>(w, "txtIPAddress")->setText(QStringLiteral("127.0.0.1"));
        w.close();
    }
    QVERIFY(f.settings.load().ip.isEmpty());

    frmMain& w = f.open();
    control<QLineEdit>(w, "txtIPAddress")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(w, "txtPortNo")->setText(QStringLiteral("1")); // nothing listens on port 1
    control<QLineEdit>(w, "txtPassword")->setText(QStringLiteral("1234"));
    control<QComboBox>(w, "cmbMachineNumber")->setCurrentIndex(2);
    control<QLineEdit>(w, "Text1")->setText(QStringLiteral("07:30"));
    control<QLineEdit>(w, "txtSkpd")->setText(QStringLiteral("1,2"));
    // Nothing answers on port 1, so this connect fails, yet the values are stored: saving goes
    // with the click and not with its success.
    QTest::mouseClick(control<QPushButton>(w, "cmdOpen"), Qt::LeftButton);
    // Read back through StoredSettings and not from the file, so the test does not depend on the
    // form in which the store keeps the values.
    const OperatorSettings saved = f.settings.load();
    QCOMPARE(saved.ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(saved.pwd, QStringLiteral("1234"));
    // The machine number is stored as the text of the list line and not as its position: position
    // 2 gives "3", which storedDeviceSelectsMachine() shows being read back the same way.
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
    // Escape has to arrive as a click of cmdExit. With one way out, whatever Exit does before
    // unloading also happens for the key.
    QSignalSpy exitClicks(control<QPushButton>(w, "cmdExit"), &QPushButton::clicked);
    QTest::keyClick(&w, Qt::Key_Escape);
    QCOMPARE(exitClicks.count(), 1);
    QVERIFY(!w.isVisible());
    // A timer left running would go on ticking for a window that is no longer shown.
    QVERIFY(!control<QTimer>(w, "Timer1")->isActive());
}

void TestFrmMain::hiddenAndOffscreenControls()
{
    Fixture f;
    frmMain& w = f.open();
    // The window itself is shown, so isVisible() is false here only because the control, or a
    // parent inside the window, is hidden. That is different from the groups further down, which
    // are merely placed outside the visible height.
    for (QWidget* hidden : QList<QWidget*>{
             control<QPushButton>(w, "cmdGetIP"), control<QPushButton>(w, "Command3"),
             control<QLabel>(w, "Label2"), control<QCheckBox>(w, "chkSms"), control<QLineEdit>(w, "txtDevId"),
             control<QPushButton>(w, "cmdScreenSaver"), control<QPushButton>(w, "cmdEvent"),
             control<QPushButton>(w, "btnDaylight"), control<QPushButton>(w, "btnHoliday"),
             control<QPushButton>(w, "btnOpModeTZ"), control<QPushButton>(w, "btnLockGroup")})
        QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));

    // The database and management groups lie below the visible area but are
    // still in the focus chain.
    for (QWidget* below :
         QList<QWidget*>{control<QGroupBox>(w, "fraDatabase"), control<QGroupBox>(w, "fraManagement"),
                         control<QPushButton>(w, "Command2")})
        QVERIFY2(below->geometry().top() >= w.height(), qPrintable(below->objectName()));
    // These must lie wholly inside the window: the bottom edge is compared, while the groups below
    // are checked by their top edge.
    for (QWidget* visible :
         QList<QWidget*>{control<QGroupBox>(w, "fraStatus"), control<QGroupBox>(w, "fraTerminal"),
                         control<QGroupBox>(w, "fraParameter")})
        QVERIFY2(visible->geometry().bottom() < w.height(), qPrintable(visible->objectName()));
    QVERIFY(control<QPushButton>(w, "cmdEnrollData")->isVisible());
    // focusPolicy() is a set of bits, so the test is for the tab bit within it and not for one
    // exact policy.
    QVERIFY(control<QPushButton>(w, "cmdEnrollData")->focusPolicy() & Qt::TabFocus);

    // With no device id among the install settings the box still holds a text of 16 characters.
    // The length matters: an id of 15 characters sends the connect down the path that
    // peerToPeerPath() tests.
    QCOMPARE(control<QLineEdit>(w, "txtDevId")->text().size(), 16);
    QCOMPARE(control<QLabel>(w, "Label1")->text(), QStringLiteral("Versi 30 F"));
    for (QPushButton* pull : {control<QPushButton>(w, "Command1"), control<QPushButton>(w, "Command4"),
                              control<QPushButton>(w, "Command5")})
        QCOMPARE(pull->toolTip(), QStringLiteral("Tombol untuk tarik data secara manual"));
}

void TestFrmMain::captionsAreBuddies()
{
    Fixture f;
    frmMain& w = f.open();
    // "Password :" stands here twice, for the terminal and for the database. The caption alone
    // therefore does not identify a box, and the loop below also looks at which box the label
    // belongs to.
    const QList<std::pair<QWidget*, QString>> expected = {
        {control<QComboBox>(w, "cmbMachineNumber"), QStringLiteral("Device No :")},
        {control<QLineEdit>(w, "txtIPAddress"), QStringLiteral("Ip Address :")},
        {control<QLineEdit>(w, "txtPortNo"), QStringLiteral("Port Number :")},
        {control<QLineEdit>(w, "txtPassword"), QStringLiteral("Password :")},
        {control<QLineEdit>(w, "txtLokasi"), QStringLiteral("Lokasi :")},
        {control<QLineEdit>(w, "txtSkpd"), QStringLiteral("ID Satuan Kerja :")},
        {control<QLineEdit>(w, "txtDBHost"), QStringLiteral("Host :")},
        {control<QLineEdit>(w, "txtDBPwd"), QStringLiteral("Password :")},
    };
    for (const auto& [control, caption] : expected) {
        // The name a screen reader gets is derived from the caption and need not equal it, so the
        // expected value goes through the same conversion.
        QCOMPARE(control->accessibleName(), WindowControls::accessibleNameOf(caption));
        bool found = false;
        for (QLabel* label : w.findChildren<QLabel*>()) {
            // One and the same label must have both the buddy and the text; a right caption on a
            // label tied to another box does not count.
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
    // The database name comes from the install settings and is in the box before any connect.
    QCOMPARE(control<QLineEdit>(w, "txtDBName")->text(), database.name());

    w.ConnectDatabase();
    QCOMPARE(control<QLabel>(w, "lblDb")->text(), QStringLiteral("Koneksi Database : Sukses"));
    QVERIFY(f.db.isOpen());

    // The connection is open at this point. A second call with a wrong password must drop it and
    // not go on with the old login, so isOpen() has to turn false as well as the status line.
    control<QLineEdit>(w, "txtDBPwd")->setText(QStringLiteral("wrong password"));
    w.ConnectDatabase();
    QCOMPARE(control<QLabel>(w, "lblDb")->text(), QStringLiteral("Koneksi Database : Gagal"));
    QVERIFY(!f.db.isOpen());
    // A failed database connect is told by the status line alone; a message box would hold up an
    // automatic reconnect until somebody answered it.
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
    // Option2 stands for the "IP local" values, and ConnectDatabase() copies them into the boxes.
    // Whether a server answers does not matter here, because only the boxes are compared.
    control<QRadioButton>(w, "Option2")->setChecked(true);
    w.ConnectDatabase();
    // Going back to Option1 and connecting again does not bring other values into the boxes: the
    // local host, user and password remain. pullReopensKilledDatabaseWithFrameValues() relies on
    // the boxes in a similar way, as the source of the login.
    control<QRadioButton>(w, "Option1")->setChecked(true);
    w.ConnectDatabase();
    QCOMPARE(control<QLineEdit>(w, "txtDBHost")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(control<QLineEdit>(w, "txtDBUser")->text(), QStringLiteral("local-user"));
    QCOMPARE(control<QLineEdit>(w, "txtDBPwd")->text(), QStringLiteral("local-secret"));
}

void TestFrmMain::connectToTerminal()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    Fixture f(QStringLiteral("gate-a"), installFor(database));
    frmMain& w = f.open();
    control<QLineEdit>(w, "txtIPAddress")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(w, "txtPortNo")->setText(QString::number(terminal.port()));
    control<QLineEdit>(w, "txtPassword")->setText(QStringLiteral("0"));
    // Moves the clock from 08:00 to 08:10, so that the last check of this test can tell the time
    // set by the connect from the time set at load.
    f.clock.advanceSecs(600);
    QTest::mouseClick(control<QPushButton>(w, "cmdOpen"), Qt::LeftButton);

    QCOMPARE(control<QLabel>(w, "lblFinger")->text(), QStringLiteral("Koneksi FingerPrint : Sukses"));
    QCOMPARE(control<QLabel>(w, "lblDb")->text(), QStringLiteral("Koneksi Database : Sukses"));
    // The name in brackets is the executable given to the fixture, which lets an operator tell
    // several installations apart by their titles.
    QCOMPARE(w.windowTitle(), QStringLiteral("Ravelin (gate-a)"));
    QVERIFY(w.gConnected());
    QVERIFY(!control<QPushButton>(w, "cmdOpen")->isEnabled());
    QVERIFY(control<QPushButton>(w, "cmdClose")->isEnabled());
    for (QPushButton* button : terminalButtons(w))
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(control<QTimer>(w, "Timer1")->isActive());
    // A successful connect restarts the wait for the automatic pull: the value is now 08:10, not
    // the 08:00 of the load.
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
    // The terminal wants 1234 and the window sends 4321. In the row "closed port" this plays no
    // part, as nothing answers there at all.
    terminal.edit([](Emulator::TerminalState& s) { s.settings.commPassword = 1234; });
    Fixture f(QStringLiteral("gate-b"));
    frmMain& w = f.open();
    control<QLineEdit>(w, "txtIPAddress")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(w, "txtPortNo")
        ->setText(wrongPassword ? QString::number(terminal.port()) : QStringLiteral("1"));
    control<QLineEdit>(w, "txtPassword")->setText(QStringLiteral("4321"));
    QTest::mouseClick(control<QPushButton>(w, "cmdOpen"), Qt::LeftButton);

    QCOMPARE(control<QLabel>(w, "lblFinger")->text(), QStringLiteral("Koneksi FingerPrint : Gagal"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Ravelin (gate-b)"));
    QVERIFY(!w.gConnected());
    // The timer ran since load, so it is the failed connect that stops it. Both kinds of failure
    // must end in the same state: timer off, Konek enabled, close button disabled.
    QVERIFY(!control<QTimer>(w, "Timer1")->isActive());
    QVERIFY(control<QPushButton>(w, "cmdOpen")->isEnabled());
    QVERIFY(!control<QPushButton>(w, "cmdClose")->isEnabled());
    // On this path the failure is shown by lblFinger only, in contrast to the device id path,
    // where each outcome brings a box.
    QVERIFY(f.ui.boxes.isEmpty());
    // The port typed by the operator is stored although the connect failed, so it is there again
    // at the next start.
    QCOMPARE(f.settings.load().port, control<QLineEdit>(w, "txtPortNo")->text());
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

    QTest::mouseClick(control<QPushButton>(w, "cmdClose"), Qt::LeftButton);
    QVERIFY(!w.gConnected());
    QCOMPARE(control<QLabel>(w, "lblFinger")->text(), QStringLiteral("Koneksi FingerPrint : Terputus"));
    // The label says disconnected while the connection object is still open, as the next two
    // checks show. Code that needs to know whether the database can be used has to ask Fungsi and
    // not read this label.
    QCOMPARE(control<QLabel>(w, "lblDb")->text(), QStringLiteral("Koneksi Database : Terputus"));
    QVERIFY(f.db.isOpen());
    // A real query, because isOpen() alone would not prove that the server still answers.
    QVERIFY(f.db.query(QStringLiteral("select 1")).ok());
    QVERIFY(!control<QTimer>(w, "Timer1")->isActive());
    QVERIFY(control<QPushButton>(w, "cmdOpen")->isEnabled());
    for (QPushButton* button : terminalButtons(w))
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
}

void TestFrmMain::chosenMachineReachesTerminal_data()
{
    QTest::addColumn<int>("listPosition");
    QTest::addColumn<bool>("connects");
    // Position 2 is machine 3, the number the terminal is given below; position 0 is machine 1,
    // which the terminal does not answer.
    QTest::newRow("3 reaches machine 3") << 2 << true;
    QTest::newRow("1 does not reach machine 3") << 0 << false;
}

void TestFrmMain::chosenMachineReachesTerminal()
{
    QFETCH(int, listPosition);
    QFETCH(bool, connects);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    // Info numbers start at 1 and the array at 0, hence the minus one.
    terminal.edit([](Emulator::TerminalState& s) { s.settings.info[Emulator::InfoDeviceId - 1] = 3; });
    QCOMPARE(terminal.machineNumber(), 3);
    Fixture f;
    frmMain& w = f.open();
    control<QLineEdit>(w, "txtIPAddress")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(w, "txtPortNo")->setText(QString::number(terminal.port()));
    control<QLineEdit>(w, "txtPassword")->setText(QStringLiteral("0"));
    control<QComboBox>(w, "cmbMachineNumber")->setCurrentIndex(listPosition);
    // Setting the index from code does not emit activated(), which Qt keeps for a choice made by
    // the user. It is emitted by hand so that the window takes the number over into
    // gMachineNumber.
    Q_EMIT control<QComboBox>(w, "cmbMachineNumber")->activated(listPosition);
    QCOMPARE(w.gMachineNumber.value(), listPosition + 1);
    QTest::mouseClick(control<QPushButton>(w, "cmdOpen"), Qt::LeftButton);
    QCOMPARE(w.gConnected(), connects);
    // Only asked when connected: a command addressed to machine 3 must also be accepted after the
    // connect, not just the greeting.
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
    // Two different things have to end: the window's own connected state, and the link held by the
    // control.
    QVERIFY(!w.gConnected());
    QVERIFY(!w.TermCtl1().isConnected());
}

void TestFrmMain::peerToPeerPath_data()
{
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("connects");
    // The text of the single message box expected. Each outcome on this path brings one, the
    // successful connect included.
    QTest::addColumn<QString>("box");
    QTest::newRow("direct") << "5A3C9E01B7D24F6"
                            << "1234" << true << true << "Direct Local Connection!";
    QTest::newRow("other device") << "0123456789ABCDE"
                                  << "1234" << true << false << "Device Not Found!";
    QTest::newRow("password") << "5A3C9E01B7D24F6"
                              << "77" << true << false << "Password Mismatched!";
    // The id and password are right in this row; only the port is wrong, so the message can come
    // from nothing else.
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
    // An id of 15 characters makes the window connect by device id. The terminal has such an id
    // too, and the rows decide whether the two are equal.
    install.deviceId = deviceId;
    Fixture f(QStringLiteral("ravelin"), install);
    frmMain& w = f.open();
    control<QLineEdit>(w, "txtIPAddress")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(w, "txtPortNo")
        ->setText(reachable ? QString::number(terminal.port()) : QStringLiteral("1"));
    control<QLineEdit>(w, "txtPassword")->setText(password);
    QTest::mouseClick(control<QPushButton>(w, "cmdOpen"), Qt::LeftButton);

    // Compares the whole list, so a second box, or one with another text, fails as well.
    QCOMPARE(f.ui.boxes, QStringList{box});
    QCOMPARE(w.gConnected(), connects);
    // As on the ordinary path, the timer goes on after a success and is stopped by a failure.
    QCOMPARE(control<QTimer>(w, "Timer1")->isActive(), connects);
    QCOMPARE(control<QLabel>(w, "lblFinger")->text(),
             QStringLiteral("Koneksi FingerPrint : ")); // not changed on this path
    // The connect's result is the machine number from now on, 0 when it failed.
    QCOMPARE(w.gMachineNumber.value(), connects ? 4 : 0);
}

void TestFrmMain::pullAndEmptyDataUseTheConnectedMachine()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 5, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    // Gives the terminal a number, 4, that differs from the one in the window's list. Pulling and
    // emptying can then succeed only if they use the number the connect returned.
    terminal.edit([](Emulator::TerminalState& s) {
        s.settings.deviceId = QStringLiteral("5A3C9E01B7D24F6");
        s.settings.info[Emulator::InfoDeviceId - 1] = 4;
        s.glog.append(punch(5, QDate(2025, 1, 6), 7, 40));
    });
    InstallSettings install = installFor(database);
    install.deviceId = QStringLiteral("5A3C9E01B7D24F6");
    Fixture f(QStringLiteral("ravelin"), install);
    frmMain& w = f.open();
    // The same 7 that the employee above was made with; it has to be in the box before the pull
    // starts.
    control<QLineEdit>(w, "txtSkpd")->setText(QStringLiteral("7"));
    connectTo(w, terminal);
    QVERIFY(w.gConnected());
    // The list still shows "1"; the terminal answers only to machine 4.
    QCOMPARE(control<QComboBox>(w, "cmbMachineNumber")->currentText(), QStringLiteral("1"));
    QCOMPARE(w.gMachineNumber.value(), 4);

    // The click comes back when the pull has finished, so the labels and the database can be read
    // at once.
    QTest::mouseClick(control<QPushButton>(w, "Command4"), Qt::LeftButton);
    QCOMPARE(control<QLabel>(w, "lblMessage")->text(),
             QStringLiteral("Proses Transfer SELESAI (1 data ditarik)"));
    // The last success has a line of its own (the status line's texts are fixed).
    QVERIFY2(control<QLabel>(w, "lblLastPull")
                 ->text()
                 .startsWith(QStringLiteral("Tarik data sukses terakhir : ") +
                             QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))),
             qPrintable(control<QLabel>(w, "lblLastPull")->text()));
    // The punch of 07:40 arrives as the entry time, written as hours and minutes.
    QCOMPARE(
        database.scalar(QStringLiteral("select masuk from tbRwKehadiran where id_contact='5'")).toString(),
        QStringLiteral("07:40"));

    // Emptying takes the same machine number as the pull; sent to machine 1, as the list shows, it
    // would get no answer and the log would keep its record.
    QTest::mouseClick(control<QPushButton>(w, "Command2"), Qt::LeftButton);
    QCOMPARE(control<QLabel>(w, "lblMessage")->text(), QStringLiteral("EmptyLogData OK"));
    QVERIFY(terminal.state().glog.isEmpty());
}

void TestFrmMain::windowTimerDrivesAutomaticPull_data()
{
    QTest::addColumn<QString>("scheduled");
    QTest::addColumn<int>("minutesAfterConnect");
    // No scheduled time, so only the interval can start the pull: connected at 08:00, due at
    // 08:15.
    QTest::newRow("15 minutes after the connect") << "" << 15;
    // Due after 5 minutes, well before the interval of 15 has passed, so only the scheduled time
    // can be the cause.
    QTest::newRow("at the scheduled time") << "08:05" << 5;
}

void TestFrmMain::windowTimerDrivesAutomaticPull()
{
    QFETCH(QString, scheduled);
    QFETCH(int, minutesAfterConnect);
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 5, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) { s.glog.append(punch(5, QDate(2025, 1, 6), 7, 50)); });
    Fixture f(QStringLiteral("ravelin"), installFor(database));
    frmMain& w = f.open();
    control<QLineEdit>(w, "txtSkpd")->setText(QStringLiteral("7"));
    // Typed before the connect. In the first row it is empty, which means that no time is
    // scheduled.
    control<QLineEdit>(w, "Text1")->setText(scheduled);
    connectTo(w, terminal);
    QVERIFY(w.gConnected());

    // Only the window's own timer runs the pull; its period is shortened so
    // that the test need not wait a minute.
    auto* timer = control<QTimer>(w, "Timer1");
    QVERIFY(timer->isActive());
    timer->setInterval(20);
    // Room for several ticks of 20 ms while the clock still says 08:00. They must not pull,
    // because what counts is the clock's time and not the number of ticks.
    QTest::qWait(100);
    QVERIFY(control<QLabel>(w, "lblMessage")->text().isEmpty()); // not yet time

    f.clock.advanceSecs(minutesAfterConnect * 60);
    // The pull is started by a tick and not by a call from here, so the test has to let events run
    // until the label changes.
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(w, "lblMessage")->text(),
                              QStringLiteral("Proses Transfer SELESAI (1 data ditarik)"), 20000);
    // A later minute: the scheduled time no longer matches and the 15 minutes
    // start again from this pull.
    f.clock.advanceSecs(60);
    // The clock started at 08:00, so the minute of the pull is 15 or 5. It is the time of the pull
    // that is kept, not the present time, which is a minute later by now.
    QCOMPARE(w.gLastPullTime().time().minute(), minutesAfterConnect);
    QCOMPARE(
        database.scalar(QStringLiteral("select masuk from tbRwKehadiran where id_contact='5'")).toString(),
        QStringLiteral("07:50"));
    QVERIFY(timer->isActive());
}

void TestFrmMain::pullReopensKilledDatabaseWithFrameValues()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 5, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) { s.glog.append(punch(5, QDate(2025, 1, 6), 7, 55)); });
    // Only the "IP local" values reach the database; the "Domain" account
    // does not exist.
    InstallSettings install = installFor(database);
    // Copied before the domain account is overwritten below; in the other order the local values
    // would be the unusable ones too.
    install.localHost = install.dbHost;
    install.localUser = install.dbUser;
    install.localPassword = install.dbPassword;
    install.dbUser = QStringLiteral("no-such-domain-user");
    install.dbPassword = QStringLiteral("not the password");
    Fixture f(QStringLiteral("ravelin"), install);
    frmMain& w = f.open();
    control<QLineEdit>(w, "txtSkpd")->setText(QStringLiteral("7"));
    control<QRadioButton>(w, "Option2")->setChecked(true);
    connectTo(w, terminal);
    QCOMPARE(control<QLabel>(w, "lblDb")->text(), QStringLiteral("Koneksi Database : Sukses"));
    // The server's number for this connection. It serves to end the connection from outside, and
    // later to prove that a new one was made.
    const Result<qint64> first = f.db.connectionId();
    QVERIFY(first.ok());
    QVERIFY(database.killConnection(*first).ok());

    // The server has ended the connection without the window being told. The pull has to find that
    // out, open the database again with the values in the boxes, and then still complete.
    QTest::mouseClick(control<QPushButton>(w, "Command4"), Qt::LeftButton);
    QCOMPARE(control<QLabel>(w, "lblDb")->text(), QStringLiteral("Koneksi Database : Sukses"));
    QCOMPARE(control<QLabel>(w, "lblMessage")->text(),
             QStringLiteral("Proses Transfer SELESAI (1 data ditarik)"));
    // The box still shows the local user. Had the reopening used the install settings' domain
    // user, the login would have failed and the pull with it.
    QCOMPARE(control<QLineEdit>(w, "txtDBUser")->text(), install.localUser);
    const Result<qint64> second = f.db.connectionId();
    QVERIFY(second.ok());
    // A different number means a new connection; a success alone could also mean that the old one
    // had never been ended.
    QVERIFY(*second != *first);
    QCOMPARE(
        database.scalar(QStringLiteral("select masuk from tbRwKehadiran where id_contact='5'")).toString(),
        QStringLiteral("07:55"));
    QVERIFY(f.ui.boxes.isEmpty());
}

void TestFrmMain::getIpFillsAddress()
{
    TestTerminal terminal;
    QVERIFY(terminal.start());
    Fixture f;
    frmMain& w = f.open();
    // Not connected: the terminal cannot be asked.
    QTest::mouseClick(control<QPushButton>(w, "cmdGetIP"), Qt::LeftButton);
    QCOMPARE(f.ui.boxes, QStringList{QStringLiteral("Cannot get IP address!")});

    connectTo(w, terminal);
    QVERIFY(w.gConnected());
    // Emptied first, so that an address found there afterwards can only have come from the
    // terminal.
    control<QLineEdit>(w, "txtIPAddress")->clear();
    QTest::mouseClick(control<QPushButton>(w, "cmdGetIP"), Qt::LeftButton);
    // Still the one box from the first, unconnected attempt: the list of boxes grows during a test
    // and is not reset, and the successful request adds none.
    QCOMPARE(f.ui.boxes.size(), 1);
    QVERIFY(!control<QLineEdit>(w, "txtIPAddress")->text().isEmpty());
}

void TestFrmMain::clicksDuringAPullChangeNothing()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P1"), 5, 7)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) {
        // Sixty punches of one person, one for each minute from 07:00 to 07:59. The count comes
        // back in the result line, and the earliest of them is the entry time expected in the
        // database.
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
    control<QLineEdit>(w, "txtSkpd")->setText(QStringLiteral("7"));
    connectTo(w, terminal);
    QVERIFY(w.gConnected());

    // Clicks that arrive while the pull lets window events run.
    int clicksDuringPull = 0;
    // Queued before the pull is started, so it runs when the pull first lets events through.
    // Inside a running pull it tries to close the link, to empty the log and to start another
    // pull.
    QTimer::singleShot(0, &w, [&] {
        // If the callback ran outside a pull, the clicks would be ordinary commands and prove
        // nothing. The counter then stays 0 and the check for 1 below fails.
        if (!w.transfer().isPulling())
            return;
        ++clicksDuringPull;
        control<QPushButton>(w, "cmdClose")->click();
        control<QPushButton>(w, "Command2")->click();
        control<QPushButton>(w, "Command1")->click();
    });
    QTest::mouseClick(control<QPushButton>(w, "Command4"), Qt::LeftButton);

    QCOMPARE(clicksDuringPull, 1);
    // Each refused click would leave its own trace: the close would end the link, the emptying
    // would remove the 60 records, and a second pull could change the result line.
    QVERIFY(w.gConnected());
    QCOMPARE(control<QLabel>(w, "lblMessage")->text(),
             QStringLiteral("Proses Transfer SELESAI (60 data ditarik)"));
    QCOMPARE(terminal.state().glog.size(), 60); // "Empty Data " did not run
    QVERIFY(control<QTimer>(w, "Timer1")->isActive());
    // Of all the punches between 07:00 and 07:59 the first one is kept as the entry time.
    QCOMPARE(
        database.scalar(QStringLiteral("select masuk from tbRwKehadiran where id_contact='5'")).toString(),
        QStringLiteral("07:00"));

    // A manual pull while not connected prepares the roster and leaves the timer off.
    QTest::mouseClick(control<QPushButton>(w, "cmdClose"), Qt::LeftButton);
    QVERIFY(!w.gConnected());
    // The close has stopped the timer, and a pull must not start it again when there is no
    // terminal to pull from.
    QTest::mouseClick(control<QPushButton>(w, "Command4"), Qt::LeftButton);
    QVERIFY(!control<QTimer>(w, "Timer1")->isActive());
}

void TestFrmMain::emptyDataEmptiesTheLog()
{
    TestTerminal terminal;
    QVERIFY(terminal.start());
    // The content of the record does not matter; its presence shows whether the log was emptied.
    terminal.edit([](Emulator::TerminalState& s) { s.glog.append(Emulator::GLogRecord{}); });
    Fixture f;
    frmMain& w = f.open();
    connectTo(w, terminal);

    // First of three stages. When the terminal refuses the opening EnableDevice, the emptying must
    // not be sent at all: the message is "No Device" and the record is still there.
    terminal.refuseEnableDevice();
    QTest::mouseClick(control<QPushButton>(w, "Command2"), Qt::LeftButton);
    QCOMPARE(control<QLabel>(w, "lblMessage")->text(), QStringLiteral("No Device"));
    QCOMPARE(terminal.state().glog.size(), 1);

    terminal.clearFaults();
    // Second stage: the terminal accepts EnableDevice but the emptying itself fails. The window
    // shows the name of the error.
    QVERIFY(terminal.failOperation(QStringLiteral("EmptyGeneralLogData"), ERR_NON_CARRYOUT));
    QTest::mouseClick(control<QPushButton>(w, "Command2"), Qt::LeftButton);
    QCOMPARE(control<QLabel>(w, "lblMessage")->text(), QStringLiteral("ERR_NON_CARRYOUT"));
    // The terminal has to be enabled again after a failure too; left disabled, it would take no
    // more punches from anybody.
    QVERIFY(terminal.deviceEnabled());

    // Faults stay set until they are cleared, so without this the last stage would meet the
    // failure of the one before.
    terminal.clearFaults();
    QTest::mouseClick(control<QPushButton>(w, "Command2"), Qt::LeftButton);
    QCOMPARE(control<QLabel>(w, "lblMessage")->text(), QStringLiteral("EmptyLogData OK"));
    QVERIFY(terminal.state().glog.isEmpty());
    QVERIFY(terminal.deviceEnabled());
}

void TestFrmMain::droppedLinkIsOpenedAgain_data()
{
    QTest::addColumn<bool>("byWindowCommand"); ///< false: by the one-minute tick
    QTest::newRow("the tick") << false;
    QTest::newRow("a window's command") << true;
}

void TestFrmMain::droppedLinkIsOpenedAgain()
{
    QFETCH(bool, byWindowCommand);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) { s.glog.append(Emulator::GLogRecord{}); });
    Fixture f;
    frmMain& w = f.open();
    connectTo(w, terminal);
    QVERIFY(w.gConnected());
    auto* finger = control<QLabel>(w, "lblFinger");
    auto* timer = control<QTimer>(w, "Timer1");
    // Attached after the connect, so the counts start at 0 and cover only the loss and the return
    // of the link.
    QSignalSpy lost(&w.TermCtl1(), &TermCtl::linkLost);
    QSignalSpy restored(&w.TermCtl1(), &TermCtl::linkRestored);

    // The terminal goes away: the tick notices, and cannot open it again yet.
    terminal.stop();
    // Waits while events run, since the control learns of the broken link only through them.
    QTRY_VERIFY(!w.TermCtl1().isConnected());
    timer->setInterval(20);
    QTRY_COMPARE(finger->text(), QStringLiteral("Koneksi FingerPrint : Terputus"));
    QTest::qWait(100); // a few more ticks: still down, the loss said once
    // Several ticks have failed to reopen the link by now, but the signal marks the change from up
    // to down, so it comes once and not once per attempt.
    QCOMPARE(lost.size(), 1);
    QCOMPARE(restored.size(), 0);
    // gConnected() keeps saying that the operator wants a connection, while isConnected() tells
    // whether the link is up. Because the first stays true, the window goes on trying to reopen;
    // clearing it on a loss would end that.
    QVERIFY(w.gConnected());

    QVERIFY(terminal.start());
    if (byWindowCommand) {
        // With the timer off, only the command sent from the log window can open the link again.
        timer->stop();
        QTest::mouseClick(control<QPushButton>(w, "cmdLogData"), Qt::LeftButton);
        auto* log = w.findChild<frmLog*>();
        QVERIFY(log);
        QTest::mouseClick(control<QPushButton>(*log, "cmdAllGLogData"), Qt::LeftButton);
        // The command that finds the link down reopens it and then does its work, so the operator
        // need not press the button twice.
        QCOMPARE(control<QLabel>(*log, "lblMessage")->text(), QStringLiteral("ReadAllGLogData OK"));
    }
    // The main window's label follows in both rows, also when the reopening was caused by another
    // window.
    QTRY_COMPARE(finger->text(), QStringLiteral("Koneksi FingerPrint : Sukses"));
    QCOMPARE(restored.size(), 1);
    QVERIFY(w.TermCtl1().isConnected());

    // "Tutup Koneksi" closes the link on purpose: nothing opens it again.
    if (byWindowCommand)
        return;
    QTest::mouseClick(control<QPushButton>(w, "cmdClose"), Qt::LeftButton);
    {
        // Begins and ends a conversation, which is the occasion on which a dropped link would be
        // opened again. After a close on purpose it has to stay shut.
        const TerminalConversation later(w.TermCtl1().conversation());
    }
    QVERIFY(!w.TermCtl1().isConnected());
    // Still 1: a close asked for by the operator is not reported as a loss.
    QCOMPARE(lost.size(), 1);
}

void TestFrmMain::logWindowsOpenAndGoBack()
{
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) { s.glog.append(Emulator::GLogRecord{}); });
    Fixture f;
    frmMain& w = f.open();
    connectTo(w, terminal);

    for (const bool byExitButton : {true, false}) {
        QTest::mouseClick(control<QPushButton>(w, "cmdLogData"), Qt::LeftButton);
        // The log window is a child of the main window and is found through it. QPointer turns
        // null when the window is deleted, which the end of the loop waits for.
        QPointer<frmLog> log = w.findChild<frmLog*>();
        QVERIFY(log);
        QVERIFY(log->isVisible());
        QVERIFY(!w.isVisible());
        // The number is handed over when the window opens; the log window has to address the same
        // machine as the main window.
        QCOMPARE(log->machineNumber(), w.gMachineNumber.value());
        if (byExitButton)
            QTest::mouseClick(log->findChild<QPushButton*>(QStringLiteral("cmdExit")), Qt::LeftButton);
        else
            log->close();
        QVERIFY(w.isVisible());
        // The closed window is deleted only after events have run. Without the wait, the second
        // round could find the old window instead of the new one.
        QTRY_VERIFY(log.isNull());
    }

    // The hidden "Log" shows the viewer beside the main window.
    control<QPushButton>(w, "Command3")->click();
    auto* viewer = w.findChild<FrmLog2*>();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    // Unlike cmdLogData, which hides the main window, this button leaves it on the screen.
    QVERIFY(w.isVisible());

    // While a conversation runs, "Empty Data " and the close box do nothing.
    {
        // Marks the terminal as busy for as long as the object lives, which is to the end of this
        // block.
        const TerminalConversation reading(w.TermCtl1().conversation());
        // Emptied so that any text found after the click must have been written by the click.
        control<QLabel>(w, "lblMessage")->clear();
        QTest::mouseClick(control<QPushButton>(w, "Command2"), Qt::LeftButton);
        QCOMPARE(terminal.state().glog.size(), 1);
        QCOMPARE(control<QLabel>(w, "lblMessage")->text(), QString());
        w.close();
        // The close is refused as a whole: the window stays and the link with it, since the
        // conversation still needs both.
        QVERIFY(w.isVisible());
        QVERIFY(w.gConnected());
    }
}

void TestFrmMain::settingsWindowsOpenAndGoBack_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("command"); ///< a button of the window that asks the terminal
    // The text expected in the opened window's lblMessage after its command has run.
    QTest::addColumn<QString>("result");
    QTest::newRow("System Info") << "cmdSystemInfo"
                                 << "frmSystemInfo"
                                 << "cmdGetDeviceInfo"
                                 << "(1) = ManagerCount = 5";
    QTest::newRow("Get SN") << "cmdProuctCode"
                            << "frmSerialNo"
                            << "cmdGetSerialNumber"
                            << "Success";
    QTest::newRow("Bell Time") << "cmdBellInfo"
                               << "frmBellInfo"
                               << "cmdRead"
                               << "Success!";
    QTest::newRow("Lock Control") << "cmdLockCtl"
                                  << "frmLockCtl"
                                  << "cmdGetDoorStatus"
                                  << "Door Close State!";
    QTest::newRow("LogTZone") << "btnLogTZ"
                              << "frmTzLog"
                              << "cmdRead"
                              << "Success!";
    QTest::newRow("AccessTZone") << "btnTZone"
                                 << "frmTzone"
                                 << "cmdRead"
                                 << "Success!";
    QTest::newRow("ModeTZone (hidden)") << "btnOpModeTZ"
                                        << "frmTmode"
                                        << "cmdWrite"
                                        << "Success!";
    QTest::newRow("Holiday (hidden)") << "btnHoliday"
                                      << "frmHoliday"
                                      << "cmdRead"
                                      << "Success!";
    QTest::newRow("Daylight (hidden)") << "btnDaylight"
                                       << "frmDayLight"
                                       << "cmdRead"
                                       << "Success!";
    QTest::newRow("Screen Saver (hidden)") << "cmdScreenSaver"
                                           << "frmScreenSaver"
                                           << "cmdGetGlyphSize"
                                           << "GetSleepMsgGlyphSize OK";
    // Without a database connection the comparison sends nothing.
    QTest::newRow("Rekonsiliasi") << "cmdReconcile"
                                  << "frmReconcile"
                                  << "cmdRun"
                                  << "The database is not connected: nothing was compared";
    // The monitor asks the terminal nothing and has no result line.
    QTest::newRow("Event Monitor (hidden)") << "cmdEvent"
                                            << "frmEvent"
                                            << ""
                                            << "";
}

void TestFrmMain::settingsWindowsOpenAndGoBack()
{
    QFETCH(QString, button);
    QFETCH(QString, window);
    QFETCH(QString, command);
    QFETCH(QString, result);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    Fixture f;
    frmMain& w = f.open();
    connectTo(w, terminal);
    QPushButton* opener = control<QPushButton>(w, button.toLatin1().constData());
    QVERIFY(opener->toolTip().isEmpty());

    // Each window is opened twice, left once by its Exit button and once by its close box. The
    // second opening also shows that the first left nothing behind that would prevent it.
    for (const bool byCloseBox : {false, true}) {
        // A hidden button is never shown; it can still be pressed.
        if (opener->isVisible())
            QTest::mouseClick(opener, Qt::LeftButton);
        else
            opener->click();
        // Looked up by object name among the children of the main window, so the same code serves
        // every row; it relies on the window of the last round being gone.
        QWidget& opened = *control<QWidget>(w, window.toLatin1().constData());
        const QPointer<QWidget> watched(&opened);
        QVERIFY(opened.isVisible());
        QVERIFY(!w.isVisible());
        // The row of the event monitor has no command and skips this block; its behaviour during a
        // conversation differs and is checked in eventMonitorGetsTheControlsEvents().
        if (!command.isEmpty()) {
            QTest::mouseClick(control<QPushButton>(opened, command.toLatin1().constData()), Qt::LeftButton);
            QCOMPARE(control<QLabel>(opened, "lblMessage")->text(), result);

            // While a conversation runs the window stays and says why.
            const TerminalConversation running(w.TermCtl1().conversation());
            // Refused while the conversation declared above lives. That object ends with this
            // block, so the real close further down is no longer held back.
            opened.close();
            QVERIFY(opened.isVisible());
            QCOMPARE(control<QLabel>(opened, "lblMessage")->text(), kWaitForCommand);
        }
        // The door window has no Exit button: its close box brings the main window back.
        auto* exit = opened.findChild<QPushButton*>(QStringLiteral("cmdExit"));
        // A window without an Exit button is closed by its close box in both rounds.
        if (byCloseBox || exit == nullptr)
            opened.close();
        else
            QTest::mouseClick(exit, Qt::LeftButton);
        QVERIFY(w.isVisible());
        // Waits for the deletion, so that the next round's lookup by name cannot return this
        // window again.
        QTRY_VERIFY(watched.isNull());
    }
}

void TestFrmMain::reconcileWindowUsesTheMainConnection()
{
    TestDatabase database;
    RAVELIN_REQUIRE_DATABASE(database);
    QVERIFY(database.insertEmployee(TestEmployee::make(QStringLiteral("P-5"), 5)).ok());
    TestTerminal terminal;
    QVERIFY(terminal.start());
    // Both punches lie between the first of the month and the clock's 6 January, the range the
    // window proposes. Number 5 belongs to the employee inserted above, 777 to nobody in the
    // database.
    terminal.edit([](Emulator::TerminalState& s) {
        s.glog.append(punch(5, QDate(2025, 1, 3), 7, 30));
        s.glog.append(punch(777, QDate(2025, 1, 3), 7, 31));
    });
    Fixture f(QStringLiteral("ravelin"), installFor(database));
    frmMain& w = f.open();
    control<QLineEdit>(w, "txtSkpd")->setText(QStringLiteral("1"));
    connectTo(w, terminal);
    QVERIFY(w.gConnected());

    QTest::mouseClick(control<QPushButton>(w, "cmdReconcile"), Qt::LeftButton);
    auto& opened = *control<QWidget>(w, "frmReconcile");
    QVERIFY(opened.isVisible());
    QVERIFY(!w.isVisible());
    // This month up to the clock's today, through the window's database and work units.
    QTest::mouseClick(control<QPushButton>(opened, "cmdRun"), Qt::LeftButton);
    // Nothing pulled yet: both punches are on the terminal and not kept.
    QCOMPARE(control<QLabel>(opened, "lblMessage")->text(),
             QStringLiteral("0 punches from 2025-01-01 to 2025-01-06: 2 findings"));
    // Closing hands the screen back to the main window, as with the other windows opened from it.
    opened.close();
    QVERIFY(w.isVisible());
}

void TestFrmMain::eventMonitorGetsTheControlsEvents()
{
    // COM2 is the pseudo terminal, as an installation whose second serial
    // port is elsewhere than /dev/ttyS1 sets it.
    PseudoTerminal pty;
    QVERIFY2(!pty.slave().isEmpty(), "no pseudo terminal could be made");
    InstallSettings install;
    install.serialDevices[1] = pty.slave();
    Fixture f(QStringLiteral("ravelin"), install);
    frmMain& w = f.open();
    // The control must get the same port list as the install settings hold; the capture opens the
    // device found there for the chosen port.
    QCOMPARE(w.TermCtl1().eventCapture().serialDevices(), install.serialDevices);
    // The message carries no date or time, which is why the line expected below shows zeros for
    // them. The input type is the only part that varies, so it tells the events apart.
    const auto event = [](int input) {
        return QStringLiteral("<Message><EventType>DoorBell</EventType><MachineID>1</MachineID>"
                              "<InputType>%1</InputType></Message>")
            .arg(input);
    };
    const auto line = [](int input) {
        return QStringLiteral("0-0-0 0:0:0 [:1] DoorBell, InputType=%1").arg(input);
    };
    // Reads the lines from the list's model and not from what is painted, so lines scrolled out of
    // view count too.
    const auto linesOf = [](const QWidget& monitor) {
        const QAbstractItemModel* model = control<QListView>(monitor, "lstEvents")->model();
        QStringList lines;
        for (int row = 0; row < model->rowCount(); ++row)
            lines << model->index(row, 0).data().toString();
        return lines;
    };

    // Not connected: the monitor still opens, and captures from COM2.
    control<QPushButton>(w, "cmdEvent")->click();
    QWidget& first = *control<QWidget>(w, "frmEvent");
    const QPointer<QWidget> firstWatched(&first);
    QVERIFY(first.isVisible());
    QVERIFY(!w.isVisible());
    QTest::mouseClick(control<QRadioButton>(first, "optSerialDevice"), Qt::LeftButton);
    // Position 1 is COM2, the entry of serialDevices that was set to the pseudo terminal above.
    control<QComboBox>(first, "cmbComPort")->setCurrentIndex(1);
    QTest::mouseClick(control<QPushButton>(first, "cmdStart"), Qt::LeftButton);
    // A port that could not be opened would be reported in a box; its text is printed if there is
    // one.
    QVERIFY2(f.ui.boxes.isEmpty(), qPrintable(f.ui.boxes.join(u'|')));
    // The zero byte marks the end of the message on the serial line, where nothing else separates
    // one event from the next.
    QVERIFY(pty.write(event(1).toUtf8() + '\0'));
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(first), QStringList{line(1)}, 5000);

    // The monitor runs no conversation: it closes while one runs, and its
    // close stops the capture and brings the main window back.
    {
        // The contrast to settingsWindowsOpenAndGoBack(), where a running conversation keeps the
        // window open.
        const TerminalConversation running(w.TermCtl1().conversation());
        first.close();
        QVERIFY(!first.isVisible());
    }
    QVERIFY(w.isVisible());
    QVERIFY(!w.TermCtl1().eventCapture().isRunning());

    // Opened again before the closed one is deleted: only the open one gets
    // the events; then the closed one goes.
    control<QPushButton>(w, "cmdEvent")->click();
    QWidget* second = nullptr;
    // Both monitors have the same object name while the closed one waits for its deletion, so a
    // lookup by name could return either. The loop keeps the one that is not the first.
    for (auto* monitor : w.findChildren<QWidget*>(QStringLiteral("frmEvent")))
        second = monitor != &first ? monitor : second;
    QVERIFY(second != nullptr);
    // Makes sure that the closed monitor still exists. Otherwise the next checks would not show
    // that it has stopped listening, only that it is gone.
    QVERIFY(!firstWatched.isNull());
    // Emitted by hand, since the capture was stopped when the first monitor closed. The slots run
    // within the emit, so the lists can be compared right after it.
    Q_EMIT w.TermCtl1().OnReceiveEventXML(event(2));
    QCOMPARE(linesOf(*second), QStringList{line(2)});
    // The closed monitor keeps its one old line: it must let go of the signal when it closes and
    // not only when it is deleted.
    QCOMPARE(linesOf(first), QStringList{line(1)});
    QTRY_VERIFY(firstWatched.isNull());
    // Repeated after the deletion: the first monitor's end must not cut the second one off from
    // the events.
    Q_EMIT w.TermCtl1().OnReceiveEventXML(event(3));
    QCOMPARE(linesOf(*second), QStringList({line(2), line(3)}));

    // Once the second is closed and gone, an event has nowhere to go.
    const QPointer<QWidget> secondWatched(second);
    second->close();
    QTRY_VERIFY(secondWatched.isNull());
    Q_EMIT w.TermCtl1().OnReceiveEventXML(event(4));
    // Emitting with no monitor left has to pass without effect, and must not create a window
    // either.
    QVERIFY(w.findChildren<QWidget*>(QStringLiteral("frmEvent")).isEmpty());
}

void TestFrmMain::enrollWindowOpensAndBringsMainBack()
{
    QStandardPaths::setTestModeEnabled(true);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    // Gives the terminal a user 8 whose name the window can fetch only through the connection of
    // the main window.
    terminal.edit([](Emulator::TerminalState& s) { s.users[8].name = QStringLiteral("Agus"); });
    Fixture f;
    frmMain& w = f.open();
    connectTo(w, terminal);

    control<QPushButton>(w, "cmdEnrollData")->click();
    QWidget& enroll = *control<QWidget>(w, "frmEnroll");
    const QPointer<QWidget> watched(&enroll);
    QVERIFY(enroll.isVisible());
    QVERIFY(!w.isVisible());
    control<QLineEdit>(enroll, "txtEnrollNumber")->setText(QStringLiteral("8"));
    control<QPushButton>(enroll, "cmdGetName")->click();
    QCOMPARE(control<QLineEdit>(enroll, "txtName")->text(), QStringLiteral("Agus"));

    // "..." picks an existing photo to send: an open dialog, which asks
    // nothing about replacing the file.
    const QString photo = f.dir.filePath(QStringLiteral("face.jpg"));
    {
        QFile file(photo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Four bytes, which the file size box has to show as "4" in the end.
        file.write("jpeg");
    }
    // Both start with a value other than the expected one, so a dialog that was never looked at
    // cannot pass the comparisons.
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptSave;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    bool seen = false;
    // The click on "..." does not return while the dialog is open, so the dialog has to be
    // answered from inside its own event loop. This timer does that.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The dialog may not be up yet at this tick; the next one looks again.
        if (dialog == nullptr || !dialog->isVisible())
            return;
        // Stopped before the dialog is answered, so that no further tick tries to answer it a
        // second time.
        poll.stop();
        seen = true;
        acceptMode = dialog->acceptMode();
        fileMode = dialog->fileMode();
        if (acceptMode != QFileDialog::AcceptOpen) {
            dialog->reject(); // a save dialog would stop on its replace question
            return;
        }
        dialog->selectFile(photo);
        static_cast<QDialog*>(dialog)->accept(); // public as a QDialog
    });
    poll.start();
    control<QPushButton>(enroll, "cmdUserPhotoBrowse")->click();
    // Ends the polling also in the case where no dialog ever came up; the check of seen then
    // fails.
    poll.stop();
    QVERIFY(seen);
    QCOMPARE(acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(fileMode, QFileDialog::ExistingFile);
    QCOMPARE(control<QLineEdit>(enroll, "txtUserPhotoFileName")->text(), photo);
    QCOMPARE(control<QLineEdit>(enroll, "txtUserPhotoFileSize")->text(), QStringLiteral("4"));

    control<QPushButton>(enroll, "cmdExit")->click();
    QVERIFY(w.isVisible());
    QTRY_VERIFY(watched.isNull());
}

void TestFrmMain::slowTerminalRefusesOtherCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("answerDelayMs");
    // The requests the terminal may see, in this order. Anything more would come from a click that
    // should have been refused.
    QTest::addColumn<QList<quint16>>("answered");
    using Op = TermProtocol::Op;
    // A single Hello, although cmdOpen is clicked again during the wait: the second click must not
    // start another connect.
    QTest::newRow("Konek ke Device") << "cmdOpen" << 1200 << QList<quint16>{quint16(Op::Hello)};
    QTest::newRow("Get IP") << "cmdGetIP" << 1200 << QList<quint16>{quint16(Op::GetDeviceIpAddress)};
    // The emptying stands between two EnableDevice requests, the last of which gives the terminal
    // back to its users.
    QTest::newRow("Empty Data ") << "Command2" << 1000
                                 << QList<quint16>{quint16(Op::EnableDevice),
                                                   quint16(Op::EmptyGeneralLogData),
                                                   quint16(Op::EnableDevice)};
}

void TestFrmMain::slowTerminalRefusesOtherCommands()
{
    // While a command waits for a slow terminal the window's events run, and
    // every command clicked meanwhile (connect, close, Get IP, Empty Data, Exit,
    // the close box) does nothing and sends nothing.
    QFETCH(QString, command);
    QFETCH(int, answerDelayMs);
    QFETCH(QList<quint16>, answered);
    TestTerminal terminal;
    QVERIFY(terminal.start());
    terminal.edit([](Emulator::TerminalState& s) { s.glog.append(Emulator::GLogRecord{}); });
    Fixture f;
    frmMain& w = f.open();
    control<QLineEdit>(w, "txtIPAddress")->setText(terminal.address());
    control<QLineEdit>(w, "txtPortNo")->setText(QString::number(terminal.port()));
    // In the cmdOpen row the connect is itself the slow command, so it is left to the click
    // further down.
    if (command != QLatin1String("cmdOpen")) {
        connectTo(w, terminal);
        QVERIFY(w.gConnected());
    }
    if (command == QLatin1String("cmdGetIP"))
        control<QLineEdit>(w, "txtIPAddress")->clear();
    control<QLabel>(w, "lblMessage")->clear();
    // Forgets the requests of the connect above. The delay is set only after it, so the
    // preparation stays fast and just the tested command is slow.
    terminal.clearRequests();
    terminal.setAnswerDelay(answerDelayMs);

    int ticksWhileWaiting = 0;
    bool tried = false;
    TickWatch watch;
    watch.onTick = [&] {
        // Ticks before and after the wait do not count, since the window is expected to react then
        // anyway.
        if (!w.TermCtl1().waiting())
            return;
        ++ticksWhileWaiting;
        if (tried)
            return;
        // Set before the clicks: should one of them let events run, the next tick must not click
        // everything again.
        tried = true;
        for (const char* name : {"cmdOpen", "cmdClose", "cmdGetIP", "Command2", "cmdExit"})
            control<QPushButton>(w, name)->click();
        w.close();
    };
    // Returns when the command has ended, with the ticks running during its wait.
    watch.during([&] { control<QPushButton>(w, qPrintable(command))->click(); });

    const QString seen = QStringLiteral("%1 ticks while waiting, longest gap %2 ms")
                             .arg(ticksWhileWaiting)
                             .arg(watch.longestGapMs());
    QVERIFY(tried);
    // The two limits belong together: several ticks must come during the wait, and no gap may
    // reach 500 ms. With answer delays of 1000 and 1200 ms, a window that blocked until the answer
    // came would exceed that.
    QVERIFY2(ticksWhileWaiting >= 5, qPrintable(seen));
    QVERIFY2(watch.longestGapMs() < 500, qPrintable(seen));
    QList<quint16> ops;
    for (const auto& [op, status] : terminal.requests())
        ops << op;
    // Compares the order and the number of requests, so even a refused command that sent a single
    // request would be noticed.
    QCOMPARE(ops, answered);
    QVERIFY(w.isVisible());
    QVERIFY(w.gConnected());
    QVERIFY(w.TermCtl1().isConnected());
    // One connection in total: the clicks on connect and close neither added a second nor replaced
    // the first.
    QCOMPARE(terminal.connectionCount(), 1);
    // Only the row that empties the log on purpose ends with 0 records. In the other rows the
    // click on Command2 during the wait must have left the record alone.
    QCOMPARE(terminal.state().glog.size(), command == QLatin1String("Command2") ? 0 : 1);
    // The refused clicks are ignored in silence, without a box for the operator to answer.
    QVERIFY(f.ui.boxes.isEmpty());
    if (command == QLatin1String("Command2"))
        QCOMPARE(control<QLabel>(w, "lblMessage")->text(), QStringLiteral("EmptyLogData OK"));
    if (command == QLatin1String("cmdGetIP"))
        QVERIFY(!control<QLineEdit>(w, "txtIPAddress")->text().isEmpty());
}

QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
