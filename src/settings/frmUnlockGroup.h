#pragma once

#include "TerminalWindow.h"
#include "UnlockGroupTable.h"

#include <array>

class QCheckBox;
class QListWidget;

/// "Unlock Group": the terminal's unlock group table, read and written whole,
/// edited one listed row at a time.
class frmUnlockGroup final : public TerminalWindow
{
    Q_OBJECT
public:
    frmUnlockGroup(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);

private:
    void ListUnlockGroups();
    void lstUnlockGroup_Click(int row);
    void cmdUpdate_Click();
    void cmdRead_Click();
    void cmdWrite_Click();

    UnlockGroupTable m_table;
    std::array<QCheckBox*, UnlockGroupTable::kGroups> chkUse{};
    QListWidget* lstUnlockGroup;
    QPushButton* cmdUpdate;
};
