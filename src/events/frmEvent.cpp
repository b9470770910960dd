/*
 * Runs the window that starts and stops event capture on a borrowed terminal control and lists the
 * events handed to it. The start button reads the selected device option and its boxes, and the
 * two buttons swap their enabled state once capture has begun. Events enter through OnEventXML,
 * are formatted, and go into the model behind the list view. A single timer shared by all events
 * scrolls the list afterwards. Closing the window stops the capture and sets a flag that is never
 * cleared, so a closed window takes no more events.
 */
#include "frmEvent.h"

#include "EventLine.h"
#include "EventLineModel.h"
#include "TermCtl.h"
#include "UiServices.h"
#include "WindowControls.h"
#include "mdlPublic.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <optional>

using namespace WindowControls;

namespace {

constexpr qint32 kNetworkCapture = 0;
constexpr qint32 kSerialCapture = 1;

/// The port box read leniently; a whole number from 1 to 65535 or nothing.
/// Port 0 would listen on a port the system picks, where no terminal sends.
std::optional<qint32> portNumber(const QString& text)
{
    const double value = mdlPublic::Val(text);
    // The range is tested in negated form so that a NaN is refused too. The floor test refuses
    // fractions: 5005.5 gives nothing, while 5005 passes and converts exactly.
    if (!(value >= 1 && value <= 65535) || std::floor(value) != value)
        return std::nullopt;
    return static_cast<qint32>(value);
}

} // namespace

frmEvent::frmEvent(TermCtl& terminal, UiServices& ui, QWidget* parent)
    : QWidget(parent, Qt::Window), m_terminal(terminal), m_ui(ui), m_lines(new EventLineModel(this)),
      m_followEnd(new QTimer(this))
{
    setObjectName(QStringLiteral("frmEvent"));
    setWindowTitle(QStringLiteral("Event Monitor"));

    optSerialDevice = option(this, "optSerialDevice", QStringLiteral("Serial Device"));
    optNetworkDevice = option(this, "optNetworkDevice", QStringLiteral("Network Device"));
    cmbComPort = dropDown(this, "cmbComPort",
                          {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                           QStringLiteral("COM4"), QStringLiteral("COM5"), QStringLiteral("COM6"),
                           QStringLiteral("COM7"), QStringLiteral("COM8")},
                          false);
    cmbBaudrate = dropDown(this, "cmbBaudrate",
                           {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                            QStringLiteral("57600"), QStringLiteral("115200")},
                           false);
    txtSrcIP = textBox(this, "txtSrcIP", QStringLiteral("0.0.0.0"));
    txtPortNo = textBox(this, "txtPortNo", QStringLiteral("5005"));
    cmdStart = button(this, "cmdStart", QStringLiteral("Start Monitor"));
    cmdEnd = button(this, "cmdEnd", QStringLiteral("End Monitor"));
    cmdClear = button(this, "cmdClear", QStringLiteral("Clear"));
    lstEvents = named(new QListView(this), "lstEvents");
    lstEvents->setAccessibleName(QStringLiteral("Events"));
    // The view does not own the model; the window is the parent of both.
    lstEvents->setModel(m_lines);
    // Every line is one row of text: the view lays out 100 000 of them without
    // measuring each.
    lstEvents->setUniformItemSizes(true);
    lstEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstEvents->setMinimumSize(760, 360);

    auto* grid = new QGridLayout(this);
    grid->addWidget(optSerialDevice, 0, 0);
    grid->addWidget(caption(this, "lblComPort", QStringLiteral("ComPort : "), cmbComPort), 0, 1);
    grid->addWidget(cmbComPort, 0, 2);
    grid->addWidget(caption(this, "lblBaudrate", QStringLiteral("Baudrate : "), cmbBaudrate), 0, 3);
    grid->addWidget(cmbBaudrate, 0, 4);
    grid->addWidget(optNetworkDevice, 1, 0);
    grid->addWidget(caption(this, "lblSrcIP", QStringLiteral("Source IP :"), txtSrcIP), 1, 1);
    grid->addWidget(txtSrcIP, 1, 2);
    grid->addWidget(caption(this, "lblPortNo", QStringLiteral("Port Number :"), txtPortNo), 1, 3);
    grid->addWidget(txtPortNo, 1, 4);
    grid->addWidget(cmdStart, 2, 0);
    grid->addWidget(cmdEnd, 2, 1, 1, 2);
    grid->addWidget(cmdClear, 2, 3, 1, 2);
    grid->addWidget(lstEvents, 3, 0, 1, 5);
    fixBorder(*this);

    // With an interval of 0 the timer fires when control returns to the event loop, so several
    // events added in one go lead to a single scroll.
    m_followEnd->setSingleShot(true);
    m_followEnd->setInterval(0);
    // The list is the context object, so the connection ends with it and a late timeout cannot
    // reach a destroyed list.
    connect(m_followEnd, &QTimer::timeout, lstEvents, [this] { lstEvents->scrollToBottom(); });
    // clicked, not toggled: the option's handler runs only when the operator clicks it.
    connect(optNetworkDevice, &QRadioButton::clicked, this, [this] { optNetworkDevice_Click(); });
    connect(optSerialDevice, &QRadioButton::clicked, this, [this] { optSerialDevice_Click(); });
    connect(cmdStart, &QPushButton::clicked, this, [this] { cmdStart_Click(); });
    connect(cmdEnd, &QPushButton::clicked, this, [this] { cmdEnd_Click(); });
    connect(cmdClear, &QPushButton::clicked, this, [this] { cmdClear_Click(); });

    // Needs the widgets and the model to exist already. The size is settled before the window is
    // centred, since the position depends on it.
    Form_Load();
    adjustSize();
    centreOnScreen(*this);
}

// The capture is stopped by the unload, never here: when the program ends,
// the control may already be gone before its windows are.
frmEvent::~frmEvent() = default;

void frmEvent::Form_Load()
{
    // setChecked emits no clicked signal, so SetDeviceKind does not run here and the four boxes
    // keep the enabled state they were built with until an option is clicked.
    optNetworkDevice->setChecked(true);
    cmbComPort->setCurrentIndex(0);
    // The text must match an entry of the list exactly; otherwise findText returns -1 and no baud
    // rate is selected.
    cmbBaudrate->setCurrentIndex(cmbBaudrate->findText(QStringLiteral("115200")));
    cmdStart->setEnabled(true);
    cmdEnd->setEnabled(false);
    m_lines->clear();
}

void frmEvent::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    QWidget::closeEvent(event);
}

void frmEvent::Form_Unload()
{
    // Called whether or not a capture is running, so closing does not depend on the state of the
    // buttons.
    m_terminal.StopEventCapture();
    m_unloaded = true;
}

void frmEvent::SetDeviceKind(bool serial)
{
    cmbBaudrate->setEnabled(serial);
    cmbComPort->setEnabled(serial);
    txtSrcIP->setEnabled(!serial);
    txtPortNo->setEnabled(!serial);
}

void frmEvent::optNetworkDevice_Click()
{
    if (optNetworkDevice->isChecked())
        SetDeviceKind(false);
}

void frmEvent::optSerialDevice_Click()
{
    if (optSerialDevice->isChecked())
        SetDeviceKind(true);
}

void frmEvent::cmdStart_Click()
{
    bool started = false;
    if (optSerialDevice->isChecked()) {
        // The index counts from 0 and the port from 1: COM1 at index 0 is passed as 1, COM8 at
        // index 7 as 8. The list must therefore stay in order and without gaps.
        started = m_terminal.StartEventCapture(kSerialCapture, cmbComPort->currentIndex() + 1,
                                               mdlPublic::WholeNumber(cmbBaudrate->currentText()));
    } else {
        // An unusable port such as 0 or 70000 leaves started false without calling the control,
        // and the operator sees the same message as for a refused start.
        const std::optional<qint32> port = portNumber(txtPortNo->text());
        started = port && m_terminal.StartEventCapture(kNetworkCapture,
                                                       mdlPublic::IpTextToLong(txtSrcIP->text()), *port);
    }
    // The buttons are left alone on failure, so the operator can correct the boxes and press start
    // again.
    if (!started) {
        m_ui.messageBox(QStringLiteral("Cannot start Event capture!"));
        return;
    }
    cmdStart->setEnabled(false);
    cmdEnd->setEnabled(true);
}

void frmEvent::cmdEnd_Click()
{
    // The lines already listed stay. The device boxes are not locked during a capture; changes to
    // them count from the next start.
    cmdStart->setEnabled(true);
    cmdEnd->setEnabled(false);
    m_terminal.StopEventCapture();
}

void frmEvent::cmdClear_Click()
{
    m_lines->clear();
}

void frmEvent::OnEventXML(const QString& strEventXML)
{
    // The object can outlive its closing, and the caller may still hand it events.
    if (m_unloaded)
        return;
    const std::optional<QString> line = EventLine::format(strEventXML);
    if (!line)
        return;
    // A list scrolled to its end follows the new lines; one scrolled back
    // stays where the operator put it.
    const QScrollBar* bar = lstEvents->verticalScrollBar();
    // Judged before the append, because a new row can raise the maximum and make a list at its end
    // look scrolled back. An empty list has value and maximum both 0 and counts as being at its
    // end.
    if (bar->value() >= bar->maximum() && !m_followEnd->isActive())
        m_followEnd->start();
    m_lines->append(*line);
}
