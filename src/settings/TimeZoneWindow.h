#pragma once

#include "TerminalWindow.h"
#include "TimeZoneTable.h"

class QComboBox;
class QListWidget;
class QTimeEdit;

/// The window of one of the terminal's time-zone tables: the table held in
/// memory and listed, one entry edited at a time with the start and end
/// pickers and the mode list, and the whole table read or written at once.
/// frmTzone, frmTmode and frmTzLog differ in their table and control names.
class TimeZoneWindow : public TerminalWindow
{
    Q_OBJECT
protected:
    /// The names that differ from window to window.
    struct Names
    {
        const char* window;
        const char* title;
        const char* modeList; ///< the drop-down of modes
        const char* modeLabel;
        const char* modeCaption;
        const char* list; ///< the list of entries
        const char* listName;
    };

    TimeZoneWindow(TermCtl& terminal, UiServices& ui, qint32 machineNumber, TimeZoneKind kind,
                   const Names& names, QWidget* parent);

    QComboBox* modeList() const { return m_modes; }
    QLabel* modeLabel() const { return m_modeLabel; }
    QListWidget* entryList() const { return m_list; }

private:
    void ListTimeZones(int select = -1);
    void list_Click(int row);
    void cmdUpdate_Click();
    void cmdRead_Click();
    void cmdWrite_Click();

    TimeZoneTable m_table;
    QTimeEdit* dtpStart;
    QTimeEdit* dtpEnd;
    QComboBox* m_modes;
    QLabel* m_modeLabel;
    QListWidget* m_list;
    QLabel* lblStart;
    QLabel* lblEnd;
    QPushButton* cmdUpdate;
};

/// "Tzone": the 50 access time zones of 8 periods, each with a verify mode.
class frmTzone final : public TimeZoneWindow
{
public:
    frmTzone(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);

private:
    QComboBox* cboVerifyMode;
    QLabel* Label1;
    QListWidget* lstTzone;
};

/// "Tmode": the 10 door mode time zones.
class frmTmode final : public TimeZoneWindow
{
public:
    frmTmode(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);

private:
    QComboBox* cmbDoorMode;
    QLabel* lblDoorMode;
    QListWidget* lstTmode;
};

/// "TzLog": the 10 in/out state time zones.
class frmTzLog final : public TimeZoneWindow
{
public:
    frmTzLog(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);

private:
    QComboBox* cmbTrState;
    QLabel* lblFunKey;
    QListWidget* lstTzLog;
};
