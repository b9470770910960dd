#pragma once

#include <QWidget>

class EventLineModel;
class QComboBox;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;
class QTimer;
class TermCtl;
class UiServices;

/// "Event Monitor": starts and ends the terminal control's event capture, from
/// a network port or a serial port, and lists every event the main window
/// hands to OnEventXML as one line.
///
/// It addresses no terminal: it takes no machine number, runs no terminal
/// conversation and has no result line, so it is a plain window made of the
/// same controls as the terminal windows rather than a TerminalWindow.
class frmEvent final : public QWidget
{
    Q_OBJECT
public:
    frmEvent(TermCtl& terminal, UiServices& ui, QWidget* parent = nullptr);
    ~frmEvent() override;

    /// Adds the event's line (EventLine::format) at the end of lstEvents; an
    /// event that cannot be read is dropped. After the window is closed every
    /// event is dropped.
    void OnEventXML(const QString& strEventXML);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void SetDeviceKind(bool serial);
    void optNetworkDevice_Click();
    void optSerialDevice_Click();
    void cmdStart_Click();
    void cmdEnd_Click();
    void cmdClear_Click();

    TermCtl& m_terminal;
    UiServices& m_ui;
    EventLineModel* m_lines;
    /// Scrolls to the newest line once the lines that came together are laid out.
    QTimer* m_followEnd;
    bool m_unloaded = false;

    QRadioButton* optSerialDevice;
    QRadioButton* optNetworkDevice;
    QComboBox* cmbComPort;
    QComboBox* cmbBaudrate;
    QLineEdit* txtSrcIP;
    QLineEdit* txtPortNo;
    QPushButton* cmdStart;
    QPushButton* cmdEnd;
    QPushButton* cmdClear;
    QListView* lstEvents;
};
