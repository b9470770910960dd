#pragma once

#include "InstallSettings.h"
#include "MachineNumber.h"
#include "TransferHost.h"

#include <QDateTime>
#include <QWidget>

#include <memory>

class AttendanceTransfer;
class Clock;
class Fungsi;
class PullScheduler;
class TransferParts;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class StoredSettings;
struct StorePasswords;
class TermCtl;
class UiServices;

/// The start-up window and hub: terminal and database status, the terminal's
/// address, the pull schedule, the manual pulls and the management buttons.
/// It owns the one terminal control TermCtl1. Its controls are private; they
/// are found by their object names (as the operator's automation finds them).
class frmMain final : public QWidget, public TransferHost
{
    Q_OBJECT
public:
    /// Everything the window works with, built by main() or by a test.
    struct Services
    {
        UiServices& ui;
        Fungsi& db;
        StoredSettings& settings;
        InstallSettings install;
        const Clock& clock;
        QString executableName; ///< base name of the running program
    };

    explicit frmMain(Services services, QWidget* parent = nullptr);
    ~frmMain() override;

    /// Machine number of the terminal: written by the "Device No" list and by a
    /// peer-to-peer connect, read by the pull, "Empty Data " and every window.
    MachineNumber gMachineNumber;

    bool gConnected() const { return m_connected; }
    QDateTime gLastPullTime() const;
    const QString& gstrErrorText() const;
    TermCtl& TermCtl1() { return *m_termCtl; }
    AttendanceTransfer& transfer() { return *m_transfer; }

    /// Writes the nine operator settings in their save order.
    void SaveSettings();
    /// Builds the connection string from the database frame and (re)opens the
    /// shared database connection; reports in lblDb.
    void ConnectDatabase();
    /// Empties the terminal's general log ("Empty Data ").
    void EmptyLog();

    // TransferHost
    QString workUnits() const override;
    QString location() const override;
    bool connected() const override { return m_connected; }
    qint32 machineNumber() const override;
    QString terminalName() const override;
    void setMessage(const QString& text) override;
    void setBusy(bool busy) override;
    void setTimerEnabled(bool enabled) override;
    void processEvents() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class SchedulerHost;

    /// The sixteen buttons that work only while the terminal is connected.
    QList<QPushButton*> terminalButtons() const;

    void buildStatusFrame();
    void buildTerminalFrame();
    void buildParameterFrame();
    void buildDatabaseFrame();
    void buildManagementFrame();
    void buildLooseControls();
    void wireHandlers();
    /// `button` opens a new Window (a terminal window) over the main window.
    template <typename Window>
    void opens(QPushButton* button);
    void Form_Load();
    void Form_Unload();
    void restoreSettings();
    void setTerminalButtonsEnabled(bool enabled);
    /// The enrollment backup store's password: the installation's, else the one the operator typed and kept.
    StorePasswords storePasswords();

    void cmbMachineNumber_Click();
    void cmdOpen_Click();
    void cmdClose_Click();
    void cmdGetIP_Click();
    void Timer1_Timer();
    void showLastPull();
    /// The control's event: hands the event's text to the open event monitor.
    void TermCtl1_OnReceiveEventXML(const QString& eventXml);

    UiServices& m_ui;
    Fungsi& m_db;
    StoredSettings& m_settings;
    InstallSettings m_install;
    const Clock& m_clock;
    QString m_executableName;

    bool m_connected = false;
    bool m_unloaded = false;
    std::unique_ptr<SchedulerHost> m_schedulerHost;
    std::unique_ptr<TransferParts> m_parts;
    TermCtl* m_termCtl = nullptr;
    AttendanceTransfer* m_transfer = nullptr;
    PullScheduler* m_scheduler = nullptr;

    // Controls, named as the operator's documentation names them.
    QGroupBox* fraStatus;
    QLabel* lblFinger;
    QLabel* lblDb;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QPushButton* cmdOpen;
    QPushButton* cmdClose;
    QLabel* lblMessage;
    QLabel* lblLastPull;
    QPushButton* cmdGetIP;
    QPushButton* Command3;

    QGroupBox* fraTerminal;
    QComboBox* cmbMachineNumber;
    QLineEdit* txtIPAddress;
    QLineEdit* txtPortNo;
    QLineEdit* txtPassword;
    QLineEdit* txtLokasi;
    QLabel* Label1;
    QLabel* Label2;

    QGroupBox* fraParameter;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QPushButton* Command4;
    QPushButton* Command5;
    QPushButton* Command1;
    QLineEdit* txtSkpd;

    QGroupBox* fraDatabase;
    QLineEdit* txtDBHost;
    QLineEdit* txtDBPort;
    QLineEdit* txtDBUser;
    QLineEdit* txtDBPwd;
    QLineEdit* txtDBName;

    QGroupBox* fraManagement;
    QPushButton* cmdEnrollData;
    QPushButton* cmdLogData;
    QPushButton* cmdSystemInfo;
    QPushButton* cmdProuctCode;
    QPushButton* cmdBellInfo;
    QPushButton* cmdLockCtl;
    QPushButton* cmdDepart;
    QPushButton* cmdDaigong;
    QPushButton* btnOpModeTZ;
    QPushButton* btnTZone;
    QPushButton* btnLogTZ;
    QPushButton* btnHoliday;
    QPushButton* btnDaylight;
    QPushButton* btnLockGroup;
    QPushButton* cmdScreenSaver;
    QPushButton* cmdEvent;
    QPushButton* cmdReconcile;
    QPushButton* cmdExit;

    QPushButton* Command2;
    QCheckBox* chkSms;
    QLineEdit* txtDevId;
    QTimer* Timer1;
};
