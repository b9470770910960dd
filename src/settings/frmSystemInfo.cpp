/*
 * Builds a fixed-size window of buttons and turns a click into one call on the terminal. Most
 * handlers give the inherited run or runChecked a lambda that returns the text to show, or nullopt
 * when the terminal refuses. The choice in cmbSatus counts as a parameter number for information
 * and as a counter number for status. The enable check box is shared state: a successful enable or
 * disable flips it, and closing the window reads it to decide whether the terminal has to be
 * enabled again.
 */
#include "frmSystemInfo.h"

#include "DeviceClock.h"
#include "DeviceParameters.h"
#include "TermCtl.h"
#include "UiServices.h"
#include "WindowControls.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace WindowControls;

namespace {

const QString kSuccess = QStringLiteral("Success!");
/// How long the window waits after the terminal took a new machine number.
constexpr int kDeviceIdPauseMs = 1000;

// The entries run from "1" to kCount without a gap. chosenNumber relies on that when it turns a
// list position into a number.
QStringList numbers()
{
    QStringList items;
    for (int n = 1; n <= DeviceParameters::kCount; ++n)
        items << QString::number(n);
    return items;
}

} // namespace

frmSystemInfo::frmSystemInfo(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : TerminalWindow(terminal, ui, machineNumber, "frmSystemInfo", QStringLiteral("Manage System Info"),
                     parent)
{
    // CustomizeWindowHint switches off the default title bar parts, so the title and the close
    // button have to be named here; without them the window would have neither.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    cmdGetDeviceTime = button(this, "cmdGetDeviceTime", QStringLiteral("GetDeviceTime"));
    cmdSetDeviceTime = button(this, "cmdSetDeviceTime", QStringLiteral("SetDeviceTime"));
    cmdPowerOn = button(this, "cmdPowerOn", QStringLiteral("PowerOnDevice"));
    PowerOffDevice = button(this, "PowerOffDevice", QStringLiteral("PowerOffDevice"));
    cmdEnableDevice = button(this, "cmdEnableDevice", QStringLiteral("DisableDevice"));
    chkEnableDevice = checkBox(this, "chkEnableDevice", QString(), QStringLiteral("Enable flag"));
    cmbSatus = dropDown(this, "cmbSatus", numbers(), false);
    lblStatus = caption(this, "lblStatus", QStringLiteral("Status Paramerter:  Info Paramerter:"), cmbSatus);
    lblStatus->setWordWrap(true);
    txtSetDevInfo = textBox(this, "txtSetDevInfo");
    Label1 = caption(this, "Label1", QStringLiteral("Status Value:"), txtSetDevInfo);
    cmdGetDeviceInfo = button(this, "cmdGetDeviceInfo", QStringLiteral("GetDeviceInfo"));
    cmdSetDeviceInfo = button(this, "cmdSetDeviceInfo", QStringLiteral("SetDeviceInfo"));
    cmdGetDeviceStaus = button(this, "cmdGetDeviceStaus", QStringLiteral("GetDeviceStatus"));
    makeExitButton();

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblMessage, 0, 0, 1, 4);
    grid->addWidget(lblStatus, 1, 0, 1, 2);
    grid->addWidget(cmbSatus, 1, 2, 1, 2);
    grid->addWidget(Label1, 2, 0, 1, 2);
    grid->addWidget(txtSetDevInfo, 2, 2, 1, 2);
    grid->addWidget(cmdGetDeviceInfo, 3, 0);
    grid->addWidget(cmdSetDeviceInfo, 3, 1);
    grid->addWidget(cmdGetDeviceStaus, 3, 2, 1, 2);
    grid->addWidget(cmdGetDeviceTime, 4, 0);
    grid->addWidget(cmdSetDeviceTime, 4, 1);
    grid->addWidget(cmdPowerOn, 4, 2, 1, 2);
    grid->addWidget(PowerOffDevice, 5, 0);
    grid->addWidget(cmdEnableDevice, 5, 1);
    grid->addWidget(chkEnableDevice, 5, 2);
    grid->addWidget(cmdExit, 6, 3);
    // The layout pins the window to its size hint, so the operator cannot resize it, while a
    // longer message can still make it grow.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdGetDeviceInfo, &QPushButton::clicked, this, [this] { cmdGetDeviceInfo_Click(); });
    connect(cmdGetDeviceStaus, &QPushButton::clicked, this, [this] { cmdGetDeviceStaus_Click(); });
    connect(cmdSetDeviceInfo, &QPushButton::clicked, this, [this] { cmdSetDeviceInfo_Click(); });
    connect(cmdGetDeviceTime, &QPushButton::clicked, this, [this] { cmdGetDeviceTime_Click(); });
    connect(cmdSetDeviceTime, &QPushButton::clicked, this, [this] { cmdSetDeviceTime_Click(); });
    connect(cmdPowerOn, &QPushButton::clicked, this, [this] { cmdPowerOn_Click(); });
    connect(PowerOffDevice, &QPushButton::clicked, this, [this] { PowerOffDevice_Click(); });
    connect(cmdEnableDevice, &QPushButton::clicked, this, [this] { cmdEnableDevice_Click(); });

    // With an entry selected from the start, chosenNumber gives 1; an empty selection has index -1
    // and would give 0.
    cmbSatus->setCurrentIndex(0);
    // The size has to be settled before centring, because the centre position depends on it.
    adjustSize();
    centreOnScreen();
}

// List positions start at 0 and the terminal's numbers at 1: the first entry, index 0, gives 1,
// and index 4 gives 5.
qint32 frmSystemInfo::chosenNumber() const
{
    return cmbSatus->currentIndex() + 1;
}

void frmSystemInfo::cmdGetDeviceInfo_Click()
{
    // Taken once before the conversation, so the number asked for and the number that words the
    // answer stay the same.
    const qint32 n = chosenNumber();
    run([&]() -> std::optional<QString> {
        qint32 value = 0;
        if (!terminal().GetDeviceInfo(machineNumber(), n, value))
            return std::nullopt;
        return DeviceParameters::infoText(n, value);
    });
}

void frmSystemInfo::cmdGetDeviceStaus_Click()
{
    const qint32 n = chosenNumber();
    run([&]() -> std::optional<QString> {
        qint32 value = 0;
        if (!terminal().GetDeviceStatus(machineNumber(), n, value))
            return std::nullopt;
        // Counters without a text of their own leave the start text standing.
        return DeviceParameters::statusText(n, value).value_or(lblMessage->text());
    });
}

void frmSystemInfo::cmdSetDeviceInfo_Click()
{
    const qint32 n = chosenNumber();
    // The text is converted for the chosen number before the terminal is asked anything. The
    // lambda dereferences value without a test of its own, so it depends on runChecked not calling
    // it when value holds an error.
    const Result<qint32> value = DeviceParameters::valueFromText(n, txtSetDevInfo->text());
    runChecked({value}, [&]() -> std::optional<QString> {
        if (!terminal().SetDeviceInfo(machineNumber(), n, *value))
            return std::nullopt;
        // This comes after SetDeviceInfo has succeeded: a refused change must leave the window
        // talking to the old number.
        if (n == DeviceParameters::kDeviceId) {
            // The terminal answers under its new number from now on; the
            // bracket closes under it too. Other windows keep theirs.
            setMachineNumber(*value);
            // The pause is still inside runChecked, so the closing of the bracket waits for it as
            // well.
            ui().pause(kDeviceIdPauseMs);
        }
        return kSuccess;
    });
}

void frmSystemInfo::cmdGetDeviceTime_Click()
{
    run([&]() -> std::optional<QString> {
        const std::optional<DeviceClock> clock = DeviceClock::read(terminal(), machineNumber());
        if (!clock)
            return std::nullopt;
        return clock->text();
    });
}

// The window supplies no time of its own; the call carries just the machine number.
void frmSystemInfo::cmdSetDeviceTime_Click()
{
    run([&]() -> std::optional<QString> {
        if (!terminal().SetDeviceTime(machineNumber()))
            return std::nullopt;
        return kSuccess;
    });
}

void frmSystemInfo::cmdPowerOn_Click()
{
    // No message and no bracket; the result is not used.
    runQuietly([this] { static_cast<void>(terminal().PowerOn()); });
}

void frmSystemInfo::PowerOffDevice_Click()
{
    run(
        [&]() -> std::optional<QString> {
            if (!terminal().PowerOff(machineNumber()))
                return std::nullopt;
            return kSuccess;
        },
        {QStringLiteral("Working..."), Bracket::None});
}

// The box holds the flag the next click will send. Unchecked, a click sends false, shows "Disable
// Device Success!" and checks the box; the following click then sends true and unchecks it. After
// a refusal the box keeps its state, so another click repeats the same request.
void frmSystemInfo::cmdEnableDevice_Click()
{
    const bool enable = chkEnableDevice->isChecked();
    const bool done = run(
        [&]() -> std::optional<QString> {
            if (!terminal().EnableDevice(machineNumber(), enable))
                return std::nullopt;
            return enable ? QStringLiteral("Enable Device Success!")
                          : QStringLiteral("Disable Device Success!");
        },
        {QStringLiteral("Working..."), Bracket::None});
    if (done)
        chkEnableDevice->setChecked(!enable);
}

void frmSystemInfo::closeEvent(QCloseEvent* event)
{
    // The base class decides first whether the window may close. If it ignores the event the
    // window stays open and nothing is sent.
    TerminalWindow::closeEvent(event);
    if (!event->isAccepted() || !chkEnableDevice->isChecked())
        return;
    // A terminal left disabled by "DisableDevice" takes no punches.
    // When it refuses now, the next conversation asks again.
    runQuietly([this] {
        // Unchecking after success keeps a second close of the same window from sending the
        // request again.
        if (terminal().EnableDevice(machineNumber(), true))
            chkEnableDevice->setChecked(false);
        else
            terminal().oweEnable(machineNumber());
    });
}
