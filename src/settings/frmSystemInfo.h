#pragma once

#include "TerminalWindow.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

/// "Manage System Info": the terminal's information parameters and status
/// counters, its clock, power, and the enable flag.
class frmSystemInfo final : public TerminalWindow
{
    Q_OBJECT
public:
    frmSystemInfo(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    /// The parameter or counter number chosen in cmbSatus.
    qint32 chosenNumber() const;

    void cmdGetDeviceInfo_Click();
    void cmdGetDeviceStaus_Click();
    void cmdSetDeviceInfo_Click();
    void cmdGetDeviceTime_Click();
    void cmdSetDeviceTime_Click();
    void cmdPowerOn_Click();
    void PowerOffDevice_Click();
    void cmdEnableDevice_Click();

    QPushButton* cmdGetDeviceTime;
    QPushButton* cmdSetDeviceTime;
    QPushButton* cmdPowerOn;
    QPushButton* PowerOffDevice;
    QPushButton* cmdEnableDevice;
    QCheckBox* chkEnableDevice;
    QLabel* lblStatus;
    QComboBox* cmbSatus;
    QLabel* Label1;
    QLineEdit* txtSetDevInfo;
    QPushButton* cmdGetDeviceInfo;
    QPushButton* cmdSetDeviceInfo;
    QPushButton* cmdGetDeviceStaus;
};
