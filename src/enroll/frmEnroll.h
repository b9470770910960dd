#pragma once

#include "EnrollBuffer.h"
#include "Result.h"
#include "StorePassword.h"
#include "TerminalWindow.h"

#include <QLocale>

#include <functional>
#include <memory>

class BulkEnroll;
class EnrollNavigator;
class EnrollStore;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TermCtl;
class UiServices;

/// "Manage Enroll Data": one user's enrollment data, names, privileges and
/// photos on the terminal, and the local backup store with its navigator.
class frmEnroll final : public TerminalWindow
{
    Q_OBJECT
public:
    /// Everything the window works with, built by the main window or a test.
    struct Services
    {
        TermCtl& terminal;
        UiServices& ui;
        qint32 machineNumber; ///< the main window's gMachineNumber when the window opens
        QString storePath;    ///< the backup store file
        QString photoPath;    ///< the private file a fetched photo is written to
        /// The file dialog in its open form (an existing file, nothing
        /// overwritten): gets the last chosen name and returns the chosen
        /// one, or an empty text on Cancel.
        std::function<QString(const QString& previous)> chooseOpenFile;
        QLocale::Language systemLanguage = QLocale::system().language();
        /// The password that seals the backup store; without one the operator is asked.
        StorePasswords storePasswords = {};
    };

    explicit frmEnroll(Services services, QWidget* parent = nullptr);
    ~frmEnroll() override;

    /// True while a bulk walk runs; the record display then ignores moves.
    bool gGetState = false;

    /// The item carried from one button to the next.
    const EnrollBuffer& buffer() const { return m_buffer; }

    // Controls, named as the operator's documentation names them (lblMessage
    // and cmdExit are the terminal window's).
    QLabel* lblEnrollNum;
    QLineEdit* txtEnrollNumber;
    QLabel* lblCardNum;
    QLineEdit* txtCardNumber;
    QLabel* lblBackupNumber;
    QComboBox* cmbBackupNumber;
    QLabel* Label1;
    QComboBox* cmbPrivilege;
    QLabel* Label4;
    QComboBox* cmbDuress;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QLineEdit* txtUserTZ1;
    QLineEdit* txtUserTZ2;
    QLineEdit* txtUserTZ3;
    QLineEdit* txtUserTZ4;
    QLineEdit* txtUserTZ5;
    QLabel* Label7;
    QLineEdit* txtUserDepart;
    QLabel* lbName;
    QLineEdit* txtName;
    QCheckBox* chkEnable;
    QCheckBox* chkDupCheck;
    QLabel* lblEnrollData;
    QLabel* Label2;
    QListWidget* lstEnrollData;

    QGroupBox* Frame1;
    QPushButton* cmdUserPhotoBrowse;
    QLineEdit* txtUserPhotoFileName;
    QLabel* Label11;
    QLineEdit* txtUserPhotoFileSize;
    QLabel* imgUserPhoto;

    QPushButton* cmdGetEnrollData;
    QPushButton* cmdSetEnrollData;
    QPushButton* cmdDeleteEnrollData;
    QPushButton* cmdEmptyEnrollData;
    QPushButton* cmdClearData;
    QPushButton* cmdGetAllEnrollData;
    QPushButton* cmdSetAllEnrollData;
    QPushButton* cmdSendAllEnrollData;
    QPushButton* cmdGetEnrollInfo;
    QPushButton* cmdGetName;
    QPushButton* cmdSetName;
    QPushButton* cmdSetCompany;
    QPushButton* cmdDeleteCompany;
    QPushButton* cmdModifyPrivilege;
    QPushButton* cmdEnableUser;
    QPushButton* cmdDuress;
    QPushButton* cmdGetUserPhoto;
    QPushButton* cmdSetUserPhoto;
    QPushButton* cmdDeleteUserPhoto;
    EnrollNavigator* datEnroll;
    QPushButton* cmdDel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class WalkView;

    void buildControls();
    void wireHandlers();
    void Form_Load();
    void datEnroll_Reposition();
    void ShowCurrentRecord();
    void refreshNavigator();

    // Enrollment data of one user and of the whole terminal.
    void cmdGetEnrollData_Click();
    void cmdSetEnrollData_Click();
    void cmdDeleteEnrollData_Click();
    void cmdEmptyEnrollData_Click();
    void cmdClearData_Click();
    void cmdGetAllEnrollData_Click();
    void setAll(bool alwaysPlus20);
    void cmdGetEnrollInfo_Click();
    void cmdDel_Click();

    // User attributes and photos.
    void cmdGetName_Click();
    void cmdSetName_Click();
    void cmdSetCompany_Click(bool set);
    void cmdModifyPrivilege_Click();
    void cmdEnableUser_Click();
    void cmdDuress_Click();
    void chkEnable_Click();
    void cmdGetUserPhoto_Click();
    void cmdSetUserPhoto_Click();
    void cmdDeleteUserPhoto_Click();
    void cmdUserPhotoBrowse_Click();
    void clearPhoto();

    /// "Working..." and pending events, as every terminal command starts.
    void startWork();
    /// Runs one terminal operation as a command once its boxes read
    /// (runChecked()): "Working...", the bracket, and `success` when it
    /// returns true.
    bool runSimple(std::initializer_list<BoxCheck> boxes, const std::function<bool()>& operation,
                   const QString& success, const std::function<void()>& prepare = {});
    /// The whole number of a box or a drop-down, or a refusal shown in lblMessage.
    Result<qint32> enrollNumber();
    Result<qint32> backupNumber();
    Result<qint32> listNumber(QComboBox* box, const QString& caption, qint32 max);
    /// The EnrollValue that "Set Enroll Data" sends for backup number `sent`
    /// (as sent), from its boxes; refused when a box does not read or there
    /// is no template to send.
    Result<qint32> valueToSend(qint32 sent);
    /// True when the store is open; else shows why it is not.
    bool storeReady();
    /// True when the store can be written; else shows why it cannot.
    bool storeWritable();
    /// Says once that the backup walk sealed what an earlier version left plain.
    void sayStoreSealed();

    QString m_photoPath;
    std::function<QString(const QString&)> m_chooseOpenFile;
    QLocale::Language m_language;
    QString m_lastChosenFile;

    EnrollBuffer m_buffer;
    StorePasswordPrompt m_storePassword; ///< before the store, which asks it
    std::unique_ptr<EnrollStore> m_store;
    QString m_storeError; ///< why the store could not be opened
    std::unique_ptr<WalkView> m_walkView;
    std::unique_ptr<BulkEnroll> m_walks;
};
