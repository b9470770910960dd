/*
 * Runs the gateway's main window: it builds the widgets in code, connects to the terminal and the
 * database, and opens the management windows. The window is itself the transfer's host, while an
 * inner adapter serves the scheduler, so both work with the boxes as they stand when asked.
 * Connecting, looking up an address and emptying the log first take the conversation lock, which
 * keeps them from overlapping with other terminal work. The widgets must exist before the handlers
 * are wired, and the stored settings are loaded after that. Closing waits for a running
 * conversation, then stops the timer and closes the link.
 */
#include "frmMain.h"

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "ConnectionStatus.h"
#include "EnrollStore.h"
#include "EventCapture.h"
#include "FrmLog2.h"
#include "Fungsi.h"
#include "GlyphRenderer.h"
#include "ManagementWindow.h"
#include "PhotoFile.h"
#include "PullScheduler.h"
#include "PullStatus.h"
#include "StoredSettings.h"
#include "TermCtl.h"
#include "TerminalConversation.h"
#include "TerminalWork.h"
#include "TimeZoneWindow.h"
#include "TransferParts.h"
#include "UiServices.h"
#include "WindowControls.h"
#include "frmBellInfo.h"
#include "frmDayLight.h"
#include "frmDepartment.h"
#include "frmEnroll.h"
#include "frmEvent.h"
#include "frmHoliday.h"
#include "frmLockCtl.h"
#include "frmLog.h"
#include "frmReconcile.h"
#include "frmScreenSaver.h"
#include "frmSerialNo.h"
#include "frmSystemInfo.h"
#include "frmUnlockGroup.h"
#include "mdlPublic.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>

#include <type_traits>

namespace {

// The window's fixed visible area holds the status, terminal and parameter
// frames; the other groups lie below it, reachable only with the keyboard.
constexpr int kVisibleWidth = 520;
constexpr int kVisibleHeight = 565;

using WindowControls::named;

QLabel* captionFor(QWidget* control, const QString& caption, QWidget* parent)
{
    return WindowControls::caption(parent, QString(), caption, control);
}

} // namespace

/// Adapts the window to what the pull scheduler needs from it.
class frmMain::SchedulerHost final : public PullSchedulerHost
{
public:
    explicit SchedulerHost(frmMain& window) : m_window(window) {}
    // Read from the box at each call, so a time the operator has just typed counts at once, before
    // any settings are saved.
    QString scheduleTime1() const override { return m_window.Text1->text(); }
    QString scheduleTime2() const override { return m_window.Text2->text(); }
    bool connected() const override { return m_window.m_connected; }
    void setTimerEnabled(bool enabled) override { m_window.setTimerEnabled(enabled); }
    void ConnectDatabase() override { m_window.ConnectDatabase(); }

private:
    // The window creates this adapter and hands it a reference to itself, so the adapter must not
    // be used after the window is gone.
    frmMain& m_window;
};

// Builds the window in a fixed order: widgets, then the transfer parts, then the handlers, then
// the start state. The later steps use pointers that the earlier ones set, so moving one up would
// use a pointer that is not set yet.
frmMain::frmMain(Services services, QWidget* parent)
    : QWidget(parent), m_ui(services.ui), m_db(services.db), m_settings(services.settings),
      m_install(std::move(services.install)), m_clock(services.clock),
      m_executableName(std::move(services.executableName))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Ravelin 30"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kVisibleWidth, kVisibleHeight);

    // Set before the frames are built, because their red labels start from a copy of this palette
    // and change only the text colour.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);

    buildStatusFrame();
    buildTerminalFrame();
    buildParameterFrame();
    buildDatabaseFrame();
    buildManagementFrame();
    buildLooseControls();

    // The adapter comes first, since the parts are given a reference to it. The window passes
    // itself as the transfer's host in the next step.
    m_schedulerHost = std::make_unique<SchedulerHost>(*this);
    m_parts = std::make_unique<TransferParts>(m_clock, m_db, *this, *m_schedulerHost);
    // Plain pointers into m_parts, kept for short access; they are valid only as long as m_parts
    // holds these objects.
    m_termCtl = &m_parts->termCtl();
    m_termCtl->eventCapture().setSerialDevices(m_install.serialDevices);
    m_termCtl->setGlyphRendering(&GlyphRenderer::renderFromXml);
    m_transfer = &m_parts->transfer();
    m_scheduler = &m_parts->scheduler();
    // Runs when a pull has ended and reads the status again, so the line with the last successful
    // pull follows without a restart.
    m_transfer->setPullEnded([this] { showLastPull(); });
    // A value the service would refuse leaves the window with the default.
    if (const Result<qint64> limit = m_install.clockDriftLimitSeconds())
        m_transfer->setClockDriftLimit(*limit);
    showLastPull();

    // Wiring needs both the widgets and m_termCtl and m_scheduler, which the lines above set.
    wireHandlers();
    Form_Load();
}

frmMain::~frmMain()
{
    // Covers a window destroyed without having been closed. After a normal close the m_unloaded
    // flag makes this call do nothing.
    Form_Unload();
}

void frmMain::buildStatusFrame()
{
    fraStatus =
        named(new QGroupBox(QStringLiteral("-------------------------------------Status Koneksi"), this),
              "fraStatus");
    // The three visible frames are stacked by hand: this one covers 10 to 200, the terminal frame
    // 205 to 400 and the parameter frame 405 to 555, which leaves 10 of the 565 pixels below. A
    // taller frame means moving those under it.
    fraStatus->setGeometry(10, 10, kVisibleWidth - 20, 190);
    auto* grid = new QGridLayout(fraStatus);

    QPalette red = palette();
    red.setColor(QPalette::WindowText, Qt::red);

    lblFinger = named(new QLabel(QStringLiteral("Koneksi FingerPrint : "), fraStatus), "lblFinger");
    lblDb = named(new QLabel(QStringLiteral("Koneksi Database   :"), fraStatus), "lblDb");
    lblFinger->setPalette(red);
    lblDb->setPalette(red);
    Option1 = named(new QRadioButton(QStringLiteral("Domain"), fraStatus), "Option1");
    Option2 = named(new QRadioButton(QStringLiteral("IP local"), fraStatus), "Option2");
    // With this choice ConnectDatabase uses the database boxes as they are; with Option2 it first
    // fills in the local login. Both buttons share a parent, so Qt keeps just one of them checked.
    Option1->setChecked(true);
    cmdOpen = named(new QPushButton(QStringLiteral("Konek ke Device"), fraStatus), "cmdOpen");
    cmdClose = named(new QPushButton(QStringLiteral("Tutup Koneksi"), fraStatus), "cmdClose");
    lblMessage = named(new QLabel(fraStatus), "lblMessage");
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setFrameShape(QFrame::Box);
    lblMessage->setWordWrap(true);
    lblMessage->setPalette(red);
    lblMessage->setMinimumHeight(64);
    // The status line's texts are fixed; when a pull last succeeded has a
    // line of its own.
    lblLastPull = named(new QLabel(fraStatus), "lblLastPull");
    cmdGetIP = named(new QPushButton(QStringLiteral("Get IP"), fraStatus), "cmdGetIP");
    Command3 = named(new QPushButton(QStringLiteral("Log"), fraStatus), "Command3");
    // Only hidden: both buttons are still created and wired to their handlers.
    cmdGetIP->setVisible(false);
    Command3->setVisible(false);

    grid->addWidget(lblFinger, 0, 0, 1, 2);
    grid->addWidget(Option1, 0, 2);
    grid->addWidget(lblDb, 1, 0, 1, 2);
    grid->addWidget(Option2, 1, 2);
    grid->addWidget(cmdOpen, 2, 0);
    grid->addWidget(cmdClose, 2, 1);
    grid->addWidget(lblMessage, 3, 0, 1, 3);
    grid->addWidget(lblLastPull, 4, 0, 1, 3);
}

void frmMain::buildTerminalFrame()
{
    fraTerminal = named(new QGroupBox(QStringLiteral("KONEKSI FINGERPRINT"), this), "fraTerminal");
    fraTerminal->setGeometry(10, 205, kVisibleWidth - 20, 195);
    auto* grid = new QGridLayout(fraTerminal);

    cmbMachineNumber = named(new QComboBox(fraTerminal), "cmbMachineNumber");
    // Entry 0 holds number 1, so the index is one less than the machine number. The code that
    // reads or sets the index adds or takes off that 1.
    for (int i = 1; i <= OperatorSettings::kMachineCount; ++i)
        cmbMachineNumber->addItem(QString::number(i));
    // The texts given here and in the next boxes are only starting values; restoreSettings
    // replaces them before the constructor ends.
    txtIPAddress = named(new QLineEdit(QStringLiteral("192.168.1.200"), fraTerminal), "txtIPAddress");
    txtPortNo = named(new QLineEdit(QStringLiteral("5005"), fraTerminal), "txtPortNo");
    txtPassword = named(new QLineEdit(QStringLiteral("0"), fraTerminal), "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    txtLokasi = named(new QLineEdit(QStringLiteral("0"), fraTerminal), "txtLokasi");
    Label1 = named(new QLabel(QStringLiteral("Versi 30 F"), fraTerminal), "Label1");
    QPalette red = palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);
    Label2 = named(new QLabel(QStringLiteral("Device ID :"), fraTerminal), "Label2");
    Label2->setVisible(false);

    grid->addWidget(captionFor(cmbMachineNumber, QStringLiteral("Device No :"), fraTerminal), 0, 0);
    grid->addWidget(cmbMachineNumber, 0, 1);
    grid->addWidget(captionFor(txtIPAddress, QStringLiteral("Ip Address :"), fraTerminal), 1, 0);
    grid->addWidget(txtIPAddress, 1, 1);
    grid->addWidget(captionFor(txtPortNo, QStringLiteral("Port Number :"), fraTerminal), 2, 0);
    grid->addWidget(txtPortNo, 2, 1);
    grid->addWidget(captionFor(txtPassword, QStringLiteral("Password :"), fraTerminal), 3, 0);
    grid->addWidget(txtPassword, 3, 1);
    grid->addWidget(captionFor(txtLokasi, QStringLiteral("Lokasi :"), fraTerminal), 4, 0);
    grid->addWidget(txtLokasi, 4, 1);
    grid->addWidget(Label1, 5, 1, Qt::AlignRight);
}

void frmMain::buildParameterFrame()
{
    fraParameter = named(new QGroupBox(QStringLiteral("PARAMETER"), this), "fraParameter");
    fraParameter->setGeometry(10, 405, kVisibleWidth - 20, 150);
    auto* grid = new QGridLayout(fraParameter);

    Text1 = named(new QLineEdit(fraParameter), "Text1");
    Text2 = named(new QLineEdit(fraParameter), "Text2");
    Text1->setAlignment(Qt::AlignCenter);
    Text2->setAlignment(Qt::AlignCenter);
    const QString pullTip = QStringLiteral("Tombol untuk tarik data secara manual");
    Command4 = named(new QPushButton(QStringLiteral("Tarik Data Hari ini"), fraParameter), "Command4");
    Command5 = named(new QPushButton(QStringLiteral("Tarik Data Bulan ini"), fraParameter), "Command5");
    Command1 = named(new QPushButton(QStringLiteral("Tarik Semua Data"), fraParameter), "Command1");
    // All three buttons start the same kind of pull and differ only in the range, so they share
    // one tip.
    for (QPushButton* button : {Command4, Command5, Command1})
        button->setToolTip(pullTip);
    txtSkpd = named(new QLineEdit(fraParameter), "txtSkpd");

    grid->addWidget(captionFor(Text1, QStringLiteral("Ambil Data terjadwal pukul : "), fraParameter), 0, 0, 1,
                    3);
    grid->addWidget(Text1, 1, 0);
    grid->addWidget(captionFor(Text2, QStringLiteral("dan"), fraParameter), 1, 1, Qt::AlignCenter);
    grid->addWidget(Text2, 1, 2);
    grid->addWidget(Command4, 2, 0);
    grid->addWidget(Command5, 2, 1);
    grid->addWidget(Command1, 2, 2);
    grid->addWidget(captionFor(txtSkpd, QStringLiteral("ID Satuan Kerja :"), fraParameter), 3, 0);
    grid->addWidget(txtSkpd, 3, 1, 1, 2);
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
}

void frmMain::buildDatabaseFrame()
{
    fraDatabase = named(new QGroupBox(QStringLiteral("KONEKSI MySQL DATABASE"), this), "fraDatabase");
    // Starts at 565 + 20 = 585, below the window's fixed height, so the frame is out of sight
    // although its boxes are in use.
    fraDatabase->setGeometry(10, kVisibleHeight + 20, kVisibleWidth - 20, 200);
    auto* grid = new QGridLayout(fraDatabase);

    // The boxes, not m_install, are what ConnectDatabase reads later. The installed values only
    // fill them at the start, so a change made in a box counts at the next connect.
    txtDBHost = named(new QLineEdit(m_install.dbHost, fraDatabase), "txtDBHost");
    txtDBPort = named(new QLineEdit(m_install.dbPort, fraDatabase), "txtDBPort");
    txtDBUser = named(new QLineEdit(m_install.dbUser, fraDatabase), "txtDBUser");
    txtDBPwd = named(new QLineEdit(m_install.dbPassword, fraDatabase), "txtDBPwd");
    txtDBPwd->setEchoMode(QLineEdit::Password);
    txtDBName = named(new QLineEdit(m_install.dbName, fraDatabase), "txtDBName");

    const std::pair<QLineEdit*, QString> rows[] = {
        {txtDBHost, QStringLiteral("Host :")},      {txtDBPort, QStringLiteral("Port :")},
        {txtDBUser, QStringLiteral("User Name :")}, {txtDBPwd, QStringLiteral("Password :")},
        {txtDBName, QStringLiteral("Database :")},
    };
    int row = 0;
    for (const auto& [box, caption] : rows) {
        grid->addWidget(captionFor(box, caption, fraDatabase), row, 0);
        grid->addWidget(box, row, 1);
        ++row;
    }
}

void frmMain::buildManagementFrame()
{
    fraManagement = named(new QGroupBox(QStringLiteral("Management Group"), this), "fraManagement");
    // Starts at 565 + 240 = 805, clear of the database frame, which ends at 785. With a height of
    // 330 it ends at 1135, and the loose controls follow at 1155.
    fraManagement->setGeometry(10, kVisibleHeight + 240, kVisibleWidth - 20, 330);
    auto* grid = new QGridLayout(fraManagement);

    auto button = [this](const char* name, const QString& caption) {
        return WindowControls::button(fraManagement, name, caption);
    };
    cmdEnrollData = button("cmdEnrollData", QStringLiteral("Enroll Data Management"));
    cmdLogData = button("cmdLogData", QStringLiteral("Log Data Management"));
    cmdSystemInfo = button("cmdSystemInfo", QStringLiteral("System Info"));
    cmdProuctCode = button("cmdProuctCode", QStringLiteral("Get SN"));
    cmdBellInfo = button("cmdBellInfo", QStringLiteral("Bell Time"));
    cmdLockCtl = button("cmdLockCtl", QStringLiteral("Lock Control"));
    btnLogTZ = button("btnLogTZ", QStringLiteral("LogTZone"));
    btnTZone = button("btnTZone", QStringLiteral("AccessTZone"));
    btnOpModeTZ = button("btnOpModeTZ", QStringLiteral("ModeTZone"));
    btnHoliday = button("btnHoliday", QStringLiteral("Holiday"));
    btnDaylight = button("btnDaylight", QStringLiteral("Daylight"));
    btnLockGroup = button("btnLockGroup", QStringLiteral("Unlock Group"));
    cmdDepart = button("cmdDepart", QStringLiteral("Department"));
    cmdDaigong = button("cmdDaigong", QStringLiteral("Daigong"));
    cmdScreenSaver = button("cmdScreenSaver", QStringLiteral("Screen Saver"));
    cmdEvent = button("cmdEvent", QStringLiteral("Event Monitor"));
    cmdReconcile = button("cmdReconcile", QStringLiteral("Rekonsiliasi"));
    cmdExit = WindowControls::button(fraManagement, "cmdExit", QStringLiteral("Exit"));

    const QList<QPushButton*> order = {
        cmdEnrollData, cmdLogData, cmdSystemInfo,  cmdProuctCode, cmdBellInfo,  cmdLockCtl,
        btnLogTZ,      btnTZone,   btnOpModeTZ,    btnHoliday,    btnDaylight,  btnLockGroup,
        cmdDepart,     cmdDaigong, cmdScreenSaver, cmdEvent,      cmdReconcile, cmdExit};
    // Fills two columns row by row: cmdLockCtl has index 5 and lands in row 2, column 1. The order
    // of the list is therefore the order on the screen.
    for (qsizetype i = 0; i < order.size(); ++i)
        grid->addWidget(order.at(i), static_cast<int>(i / 2), static_cast<int>(i % 2));

    for (QPushButton* hidden : {cmdScreenSaver, cmdEvent, btnDaylight, btnHoliday, btnOpModeTZ, btnLockGroup})
        hidden->setVisible(false);
}

void frmMain::buildLooseControls()
{
    Command2 = named(new QPushButton(QStringLiteral("Empty Data "), this), "Command2");
    Command2->setGeometry(10, kVisibleHeight + 590, 160, 30);
    chkSms = named(new QCheckBox(QStringLiteral("Kirim info ke SMS gateway"), this), "chkSms");
    chkSms->setChecked(true);
    chkSms->setVisible(false);
    // Hidden, yet it decides how cmdOpen_Click connects: a text of exactly 15 characters selects
    // ConnectP2p, and any other length selects a TCP connection.
    txtDevId = named(new QLineEdit(m_install.deviceId, this), "txtDevId");
    txtDevId->setGeometry(180, kVisibleHeight + 590, 200, 30);
    txtDevId->setAccessibleName(WindowControls::accessibleNameOf(QStringLiteral("Device ID :")));
    txtDevId->setVisible(false);
    Timer1 = named(new QTimer(this), "Timer1");
    // In milliseconds, so one tick a minute. The timer is only set up here; Form_Load starts it.
    Timer1->setInterval(60000);
}

// The buttons that are usable only while the terminal is connected. cmdEvent and cmdExit are left
// out on purpose of the split: neither is switched with the link. A new window that talks to the
// terminal must be added here as well as in buildManagementFrame and wireHandlers.
QList<QPushButton*> frmMain::terminalButtons() const
{
    return {cmdEnrollData, cmdLogData,   cmdSystemInfo,  cmdProuctCode, cmdBellInfo, cmdLockCtl,
            cmdDepart,     cmdDaigong,   btnOpModeTZ,    btnTZone,      btnLogTZ,    btnHoliday,
            btnDaylight,   btnLockGroup, cmdScreenSaver, cmdReconcile};
}

void frmMain::wireHandlers()
{
    // Qt emits activated only for a choice made by the user. Code that calls setCurrentIndex gets
    // no signal and must call cmbMachineNumber_Click itself, as Form_Load and restoreSettings do.
    connect(cmbMachineNumber, &QComboBox::activated, this, [this] { cmbMachineNumber_Click(); });
    connect(cmdOpen, &QPushButton::clicked, this, [this] { cmdOpen_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(cmdGetIP, &QPushButton::clicked, this, [this] { cmdGetIP_Click(); });
    // The pull buttons go through the scheduler, not straight to the transfer, as the timer's
    // ticks do.
    connect(Command1, &QPushButton::clicked, this,
            [this] { m_scheduler->RunPull(PullMode::All, PullScheduler::Restart::WhenConnected); });
    connect(Command5, &QPushButton::clicked, this,
            [this] { m_scheduler->RunPull(PullMode::ThisMonth, PullScheduler::Restart::WhenConnected); });
    connect(Command4, &QPushButton::clicked, this,
            [this] { m_scheduler->RunPull(PullMode::Today, PullScheduler::Restart::WhenConnected); });
    connect(Command2, &QPushButton::clicked, this, [this] { EmptyLog(); });
    connect(cmdEnrollData, &QPushButton::clicked, this, [this] {
        frmEnroll::Services services{*m_termCtl,
                                     m_ui,
                                     gMachineNumber.value(),
                                     EnrollStore::defaultPath(),
                                     PhotoFile::path(),
                                     [this](const QString& previous) {
                                         return QFileDialog::getOpenFileName(this, QString(), previous);
                                     }};
        // Set apart from the list above, which fills the members by position. It passes on the
        // functions that look up and keep the store password.
        services.storePasswords = storePasswords();
        // A new window is made for each click and deleted when it closes, so nothing typed in the
        // old one carries over.
        showManagementWindow(*this, new frmEnroll(std::move(services), this), m_termCtl->conversation());
    });
    opens<frmLog>(cmdLogData);
    opens<frmSystemInfo>(cmdSystemInfo);
    opens<frmSerialNo>(cmdProuctCode);
    opens<frmBellInfo>(cmdBellInfo);
    opens<frmLockCtl>(cmdLockCtl);
    opens<frmTzLog>(btnLogTZ);
    opens<frmTzone>(btnTZone);
    opens<frmDepartment>(cmdDepart);
    opens<frmDaigong>(cmdDaigong);
    // Hidden, but wired.
    opens<frmTmode>(btnOpModeTZ);
    opens<frmHoliday>(btnHoliday);
    opens<frmDayLight>(btnDaylight);
    opens<frmUnlockGroup>(btnLockGroup);
    opens<frmScreenSaver>(cmdScreenSaver);
    opens<frmEvent>(cmdEvent);
    connect(cmdReconcile, &QPushButton::clicked, this, [this] {
        // The comparison reads through the main window's database connection
        // and its work units as they are now.
        showManagementWindow(*this,
                             new frmReconcile(*m_termCtl, m_ui, gMachineNumber.value(), m_db, workUnits(),
                                              m_clock.now().date(), this),
                             m_termCtl->conversation());
    });
    connect(Command3, &QPushButton::clicked, this, [this] {
        // One viewer, shown beside the main window; a second click brings it forward.
        // A hidden one has been closed and waits for its deletion.
        auto* viewer = findChild<FrmLog2*>(QString(), Qt::FindDirectChildrenOnly);
        if (viewer != nullptr && viewer->isVisible()) {
            viewer->raise();
            return;
        }
        // The main window stays usable beside the viewer, so the viewer gets a function that
        // returns the current machine number, where the other windows get a fixed value. The final
        // false is what keeps the main window from being hidden.
        showManagementWindow(*this,
                             new FrmLog2(
                                 *m_termCtl, m_ui, [this] { return machineNumber(); }, this),
                             m_termCtl->conversation(), false);
    });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    // Events from the terminal arrive here and are passed to an open event monitor.
    connect(m_termCtl, &TermCtl::OnReceiveEventXML, this,
            [this](const QString& eventXml) { TermCtl1_OnReceiveEventXML(eventXml); });
    // A link that dropped is opened again by the next conversation (a tick, a
    // window's command); the status line follows it.
    connect(m_termCtl, &TermCtl::linkLost, this,
            [this] { lblFinger->setText(QStringLiteral("Koneksi FingerPrint : Terputus")); });
    connect(m_termCtl, &TermCtl::linkRestored, this,
            [this] { lblFinger->setText(ConnectionStatus::fingerprintText(true)); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { close(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape presses the Exit button, so it takes the same way out, through close() and the check
    // in closeEvent.
    connect(escape, &QShortcut::activated, cmdExit, [this] { cmdExit->click(); });
}

template <typename Window>
void frmMain::opens(QPushButton* button)
{
    // The kind of window is chosen at compile time from its constructor. One that can be built
    // from the terminal control, the services and a parent alone takes the first branch; the
    // others need the machine number as well. Giving a window's constructor another shape can
    // therefore also change whether its close waits for a conversation.
    connect(button, &QPushButton::clicked, this, [this] {
        if constexpr (std::is_constructible_v<Window, TermCtl&, UiServices&, QWidget*>) {
            // A window that addresses no terminal (the event monitor) takes
            // no machine number, and no conversation holds it open.
            showManagementWindow(*this, new Window(*m_termCtl, m_ui, this));
        } else {
            // Each window gets its own copy of the machine number as it is now.
            showManagementWindow(*this, new Window(*m_termCtl, m_ui, gMachineNumber.value(), this),
                                 m_termCtl->conversation());
        }
    });
}

// Looks among the direct children only, which works because opens() makes this window the parent
// of each monitor. With no monitor open the loop has nothing to do and the event is dropped.
void frmMain::TermCtl1_OnReceiveEventXML(const QString& eventXml)
{
    // The monitor that is open takes it; one closed and waiting for its
    // deletion drops it.
    for (frmEvent* monitor : findChildren<frmEvent*>(QString(), Qt::FindDirectChildrenOnly))
        monitor->OnEventXML(eventXml);
}

// Puts the window into its unconnected state and then loads what the operator last saved. The
// stored values come last so that they replace the first machine number chosen just before.
void frmMain::Form_Load()
{
    // Ticks start before any connection exists. Timer1_Timer checks m_connected before it touches
    // the link, and a failed connect stops the timer again.
    Timer1->start();

    cmdOpen->setEnabled(true);
    cmdClose->setEnabled(false);
    setTerminalButtonsEnabled(false);
    m_connected = false;

    cmbMachineNumber->setCurrentIndex(0);
    cmbMachineNumber_Click();

    restoreSettings();
}

// Copies the stored settings into the boxes. The database boxes are not part of them; those were
// filled from the installation's settings.
void frmMain::restoreSettings()
{
    const OperatorSettings stored = m_settings.load();
    txtIPAddress->setText(stored.ip);
    txtPortNo->setText(stored.port);
    // Any number other than 0 ticks the box, although SaveSettings writes just 1 or 0.
    chkSms->setChecked(mdlPublic::WholeNumber(stored.smsInfo) != 0);
    txtPassword->setText(stored.pwd);
    txtLokasi->setText(stored.lokasi);
    // A stored number 3 selects index 2, and the call below turns that back into 3 for
    // gMachineNumber, since setting the index sends no activated signal.
    cmbMachineNumber->setCurrentIndex(stored.machineNumber() - 1);
    cmbMachineNumber_Click();
    Text1->setText(stored.jam1);
    Text2->setText(stored.jam2);
    txtSkpd->setText(stored.skpd);
}

// Collects the operator's entries from the boxes and stores them. A failed save is shown in the
// message line and does not stop the caller.
void frmMain::SaveSettings()
{
    OperatorSettings s;
    s.ip = txtIPAddress->text();
    s.port = txtPortNo->text();
    s.smsInfo = chkSms->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    s.pwd = txtPassword->text();
    // Taken from the list and not from gMachineNumber, which a failed ConnectP2p leaves at 0; the
    // operator's own choice is what gets stored.
    s.device = QString::number(cmbMachineNumber->currentIndex() + 1);
    s.lokasi = txtLokasi->text();
    s.jam1 = Text1->text();
    s.jam2 = Text2->text();
    s.skpd = txtSkpd->text();
    // The connect goes on; the operator learns that the entries were not kept.
    if (const Result<void> saved = m_settings.save(s); !saved)
        setMessage(QStringLiteral("Pengaturan tidak tersimpan: ") + saved.error().message);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // Unloading closes the terminal link under a running conversation (the
    // quick viewer's listing, a pull's report box); the close waits for it.
    if (m_termCtl->conversation().busy()) {
        // The window stays open and nothing has been shut down yet, so the timer keeps ticking and
        // the operator can close again later.
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
}

// Stops the timer and closes an open link. Both closeEvent and the destructor come here, and the
// flag lets only the first call do the work.
void frmMain::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    // The timer stops before the link closes, so no later tick tries to open it again.
    Timer1->stop();
    if (m_connected) {
        m_termCtl->CloseConnection();
        m_connected = false;
    }
}

void frmMain::setTerminalButtonsEnabled(bool enabled)
{
    for (QPushButton* button : terminalButtons())
        button->setEnabled(enabled);
}

// Publishes the chosen number for the rest of the program: index 0 gives machine 1. Windows opened
// later take their number from there, while those already open keep theirs, apart from the quick
// viewer.
void frmMain::cmbMachineNumber_Click()
{
    gMachineNumber.set(cmbMachineNumber->currentIndex() + 1);
}

// Opens the database with the values in the boxes and reports the outcome in the status frame. It
// is called by cmdOpen_Click and, through the adapter, by the scheduler, so it must not rely on a
// click having come first.
void frmMain::ConnectDatabase()
{
    if (Option2->isChecked()) {
        // The local choice replaces host, user and password in the boxes themselves. The port and
        // the database name stay as they are and are used for both choices.
        txtDBHost->setText(m_install.localHost);
        txtDBUser->setText(m_install.localUser);
        txtDBPwd->setText(m_install.localPassword);
    }
    const DbSettings values{txtDBHost->text(), txtDBName->text(), txtDBUser->text(), txtDBPwd->text(),
                            txtDBPort->text()};
    const bool opened = m_db.DbOpen(Fungsi::BuildConnectionString(values));
    lblDb->setText(ConnectionStatus::databaseText(opened));
}

// Connects in one go: stores the entries, opens the database, then opens the terminal link by one
// of two routes. Only the outcome of the terminal link decides whether the buttons and the timer
// are switched on; a database that fails to open shows in its own label.
void frmMain::cmdOpen_Click()
{
    // A second click while the connect waits for the terminal (or while
    // another conversation runs) does nothing, as the other commands do.
    const TerminalConversation conversation(m_termCtl->conversation(), appendTo(lblMessage));
    if (!conversation)
        return;
    // Saved before the connect is tried, so the entries are kept even when the terminal cannot be
    // reached.
    SaveSettings();
    ConnectDatabase();
    setWindowTitle(QStringLiteral("Ravelin (") + m_executableName + QLatin1Char(')'));

    QString deviceId = txtDevId->text();
    QString address = txtIPAddress->text();
    // A port or password that is not a whole number is read leniently; an
    // empty box gives 0.
    const qint32 port = mdlPublic::WholeNumber(txtPortNo->text());
    const qint32 password = mdlPublic::WholeNumber(txtPassword->text());

    bool connectedNow = false;
    // The length alone picks the route; the content of the identifier is not checked here.
    if (deviceId.size() == 15) {
        // Read after the call to choose the text. If it is still 0, a failure ends in the default
        // branch and a success shows no box.
        qint32 mode = 0;
        // The result is the machine number from now on, 0 when the connect failed.
        gMachineNumber.set(m_termCtl->ConnectP2p(deviceId, address, port, password, mode));
        if (gMachineNumber.value() != 0) {
            connectedNow = true;
            if (mode == 4)
                m_ui.messageBox(QStringLiteral("Relayed Connection!"));
            else if (mode == 5)
                m_ui.messageBox(QStringLiteral("Direct Local Connection!"));
        } else {
            switch (mode) {
            case 1:
                m_ui.messageBox(QStringLiteral("Cannot Connect To Server!"));
                break;
            case 2:
                m_ui.messageBox(QStringLiteral("Device Not Found!"));
                break;
            case 3:
                m_ui.messageBox(QStringLiteral("Password Mismatched!"));
                break;
            default:
                m_ui.messageBox(QStringLiteral("Unknown Error!"));
            }
        }
    } else {
        // The call works on a local copy that is stored back afterwards, so whatever number it
        // leaves there becomes the shared one.
        qint32 machine = gMachineNumber.value();
        connectedNow = m_termCtl->OpenTcpConnection(machine, address, port, password);
        gMachineNumber.set(machine);
        lblFinger->setText(ConnectionStatus::fingerprintText(connectedNow));
    }

    // Swaps the two connection buttons, so a connected window offers only closing. The flag is set
    // together with them because the timer, the close button and the unloading all go by it.
    if (connectedNow) {
        m_connected = true;
        cmdOpen->setEnabled(false);
        cmdClose->setEnabled(true);
        setTerminalButtonsEnabled(true);
    }
    // The scheduler counts from the moment of connecting as if a pull had just taken place.
    if (m_connected)
        m_scheduler->setLastPullTime(m_clock.now());
    // After a failed connect this also stops the ticks that Form_Load started, so no scheduled
    // pull is tried until a connect succeeds.
    setTimerEnabled(m_connected);
}

// Closes the link at the operator's request and returns the buttons to the state Form_Load gave
// them. Unlike a dropped link, this one is not opened again by a tick: the flag is cleared and the
// timer is stopped.
void frmMain::cmdClose_Click()
{
    if (!m_connected)
        return;
    // Closing the link in the middle of a pull or of another conversation
    // would cut it off (its call may be waiting for the terminal); the click
    // is refused until it has ended.
    if (m_transfer->isPulling() || m_termCtl->conversation().busy())
        return;
    // The link is closed while the flag still says connected; clearing the flag afterwards keeps
    // Form_Unload from closing it a second time.
    m_termCtl->CloseConnection();
    m_connected = false;
    cmdOpen->setEnabled(true);
    cmdClose->setEnabled(false);
    setTerminalButtonsEnabled(false);
    lblFinger->setText(QStringLiteral("Koneksi FingerPrint : Terputus"));
    lblDb->setText(QStringLiteral("Koneksi Database : Terputus"));
    Timer1->stop();
}

// Asks for the address of the selected machine and puts it into the address box. It does not
// connect, and the new address is stored only when cmdOpen_Click saves the settings.
void frmMain::cmdGetIP_Click()
{
    const TerminalConversation conversation(m_termCtl->conversation(), appendTo(lblMessage));
    if (!conversation)
        return;
    // Takes the number from the list's text, so the lookup follows the operator's choice even when
    // gMachineNumber has been set to 0.
    qint32 machine = mdlPublic::WholeNumber(cmbMachineNumber->currentText());
    QString product = QStringLiteral("TA2960");
    QString address;
    if (m_termCtl->GetDeviceIpAddress(product, machine, address))
        txtIPAddress->setText(address);
    else
        m_ui.messageBox(QStringLiteral("Cannot get IP address!"));
}

// Shows when a pull last succeeded, as read from the status file. A file that cannot be loaded and
// one without a valid time both give the text for no pull yet, so a first start needs no special
// case.
void frmMain::showLastPull()
{
    const Result<PullStatus> status = PullStatus::load(PullStatus::defaultPath());
    const QDateTime last = status ? status->lastSuccess : QDateTime();
    lblLastPull->setText(QStringLiteral("Tarik data sukses terakhir : ") +
                         (last.isValid() ? last.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                         : QStringLiteral("belum ada")));
}

// Handles the one-minute tick: first tries to bring back a link that has dropped, then lets the
// scheduler decide whether a pull is due.
void frmMain::Timer1_Timer()
{
    // A terminal that restarted, or a network that blinked, closed the link
    // while the window still counted it as open: starting a conversation
    // opens it again. A running conversation holds the link; it waits.
    if (m_connected && !m_termCtl->isConnected()) {
        // The object exists only for its effect at the start and ends with this block. The lock is
        // thus released before the scheduler, which was given the same lock, gets the tick.
        const TerminalConversation resume(m_termCtl->conversation(), appendTo(lblMessage));
    }
    m_scheduler->onTimerTick();
}

// Deletes the terminal's general log and shows the outcome in the message line. The conversation
// is held until the method returns, so it covers the whole command.
void frmMain::EmptyLog()
{
    // A second conversation with the terminal in the middle of a pull or a
    // log read would break it; the click does nothing then.
    const TerminalConversation conversation(m_termCtl->conversation(), appendTo(lblMessage));
    if (!conversation || m_transfer->isPulling())
        return;
    setMessage(QStringLiteral("Working..."));
    // Lets the message be painted before the command blocks. Clicks waiting in the queue are
    // handled here too, but the lock is already taken, so a second click on this button is turned
    // away.
    processEvents();
    // Read once, so the bracket around the command and the command itself address the same machine
    // even if the selection changes in between.
    const qint32 machine = machineNumber();
    setMessage(runCommand(*m_termCtl, machine, Bracket::Around, [&]() -> std::optional<QString> {
        // An empty optional reports the failure to runCommand; the text is returned only on
        // success.
        if (!m_termCtl->EmptyGeneralLogData(machine))
            return std::nullopt;
        return QStringLiteral("EmptyLogData OK");
    }));
}

QDateTime frmMain::gLastPullTime() const
{
    return m_scheduler->gLastPullTime();
}

const QString& frmMain::gstrErrorText() const
{
    return m_transfer->gstrErrorText();
}

QString frmMain::workUnits() const
{
    return txtSkpd->text();
}

// The installed name wins. Without one the name is the address box, a colon and the port box, the
// same form LineHost builds, so punches pulled with or without the window are kept under one name.
// Changing the form in one place alone would split them.
QString frmMain::terminalName() const
{
    if (!m_install.terminalName.isEmpty())
        return m_install.terminalName;
    return txtIPAddress->text() + QLatin1Char(':') + txtPortNo->text();
}

QString frmMain::location() const
{
    return txtLokasi->text();
}

// Returns two functions: one finds a known password, the other keeps a new one. They capture this
// window, which is the parent of the enroll window that receives them and so outlives it.
StorePasswords frmMain::storePasswords()
{
    // Tries the installation's settings first and the operator's own second, and returns each
    // password with a text saying where it came from. Nothing is cached: each call looks again, so
    // a password kept meanwhile is found.
    const auto known = [this]() -> std::optional<StorePassword> {
        if (const Result<QString> installed = m_install.storePassword())
            return StorePassword{*installed, InstallSettings::storePasswordOrigin()};
        if (std::optional<QString> kept = m_settings.storePassword())
            return StorePassword{*kept, QStringLiteral("the password kept in your settings (STOREPWD)")};
        return std::nullopt;
    };
    // A new password goes to the operator's settings only, so one set by the installation still
    // comes first at the next lookup.
    return {known, [this](const QString& password) {
                return m_settings.keepStorePassword(password);
            }};
}

// May be 0 after a failed ConnectP2p, until a number is chosen or a later connect sets it.
qint32 frmMain::machineNumber() const
{
    return gMachineNumber.value();
}

void frmMain::setMessage(const QString& text)
{
    lblMessage->setText(text);
}

void frmMain::setBusy(bool busy)
{
    m_ui.setBusy(busy);
}

// Called after a connect and by the scheduler through its host. QTimer::start() on a running timer
// begins the interval anew, so 50 seconds into a minute it would put the next tick off by another
// 60.
void frmMain::setTimerEnabled(bool enabled)
{
    // Enabling a running timer keeps its current period, as switching an
    // enabled timer on again should.
    if (!enabled)
        Timer1->stop();
    else if (!Timer1->isActive())
        Timer1->start();
}

void frmMain::processEvents()
{
    // Other handlers can run inside this call, so callers must hold their conversation before they
    // use it.
    m_ui.processEvents();
}
