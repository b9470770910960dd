#pragma once

#include "DepartmentNames.h"
#include "TerminalWindow.h"

class QLineEdit;
class QListWidget;

/// The window of one of the terminal's department name lists: the 20 names
/// held in memory and listed, edited one at a time, and read or written all
/// at once. frmDepartment and frmDaigong differ only in caption and list.
class DepartmentWindow : public TerminalWindow
{
    Q_OBJECT
protected:
    DepartmentWindow(TermCtl& terminal, UiServices& ui, qint32 machineNumber, DepartmentList list,
                     const char* objectName, const QString& title, QWidget* parent);

private:
    void ListDeparts(int select = -1);
    void lstDepart_Click(int row);
    void cmdUpdate_Click();
    void cmdRead_Click();
    void cmdWrite_Click();

    DepartmentNames m_names;
    QLineEdit* txtDepart;
    QListWidget* lstDepart;
    QPushButton* cmdUpdate;
};

/// "Depart Management": the department names, numbered 0 to 19.
class frmDepartment final : public DepartmentWindow
{
public:
    frmDepartment(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);
};

/// "Daigong Depart": the Daigong department names, numbered 1 to 20.
class frmDaigong final : public DepartmentWindow
{
public:
    frmDaigong(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);
};
