/*
 * Edits a table of unlock groups held in m_table through one row of check boxes. Read replaces the
 * table from the terminal, a click on a listed row copies its flags into the boxes, Update stores
 * the boxes in the selected row, and Write hands over the whole table. Edits therefore stay in
 * this window until Write, and box changes not stored with Update are overwritten by the next row
 * click.
 */
#include "frmUnlockGroup.h"

#include "WindowControls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using namespace WindowControls;

frmUnlockGroup::frmUnlockGroup(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : TerminalWindow(terminal, ui, machineNumber, "frmUnlockGroup", QStringLiteral("Unlock Group"), parent)
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(lblMessage, 0, 0, 1, UnlockGroupTable::kGroups);
    // Index k stands for group k + 1: k = 0 makes the box "G1" in column 0. The row handlers use
    // the same k for Boxes, so the order must match.
    for (int k = 0; k < UnlockGroupTable::kGroups; ++k) {
        const QString group = QStringLiteral("G%1").arg(k + 1);
        QCheckBox* box = checkBox(this, elementName("chkUse", k), QString(), group);
        chkUse[size_t(k)] = box;
        grid->addWidget(caption(this, elementName("lblGroup", k), group, box), 1, k, Qt::AlignHCenter);
        grid->addWidget(box, 2, k, Qt::AlignHCenter);
    }
    lstUnlockGroup = entryList(this, "lstUnlockGroup", QStringLiteral("Unlock groups"),
                               [this](int row) { lstUnlockGroup_Click(row); });
    lstUnlockGroup->setFont(QFont(QStringLiteral("Courier New"), 9));
    grid->addWidget(lstUnlockGroup, 3, 0, 1, UnlockGroupTable::kGroups);
    cmdUpdate = button(this, "cmdUpdate", QStringLiteral("Update"));
    makeReadWriteButtons([this] { cmdRead_Click(); }, [this] { cmdWrite_Click(); });
    grid->addWidget(cmdUpdate, 4, 0);
    grid->addWidget(cmdRead, 4, 1);
    grid->addWidget(cmdWrite, 4, 2);
    grid->addWidget(cmdExit, 4, 4);

    connect(cmdUpdate, &QPushButton::clicked, this, [this] { cmdUpdate_Click(); });
    // Lists the table as it stands before a first read, so the list box mirrors m_table from the
    // start.
    ListUnlockGroups();
    adjustSize();
    centreOnScreen();
}

void frmUnlockGroup::ListUnlockGroups()
{
    lstUnlockGroup->clear();
    lstUnlockGroup->addItems(m_table.listLines());
}

void frmUnlockGroup::lstUnlockGroup_Click(int row)
{
    const std::optional<UnlockGroupTable::Boxes> boxes = m_table.boxes(row);
    // A row the table does not know leaves the boxes as they are.
    if (!boxes)
        return;
    for (int k = 0; k < UnlockGroupTable::kGroups; ++k)
        chkUse[size_t(k)]->setChecked((*boxes)[size_t(k)]);
}

void frmUnlockGroup::cmdUpdate_Click()
{
    UnlockGroupTable::Boxes boxes{};
    for (int k = 0; k < UnlockGroupTable::kGroups; ++k)
        boxes[size_t(k)] = chkUse[size_t(k)]->isChecked();
    // The list is rebuilt just when the table took the row; otherwise its lines still match.
    if (m_table.setRow(selectedRow(lstUnlockGroup), boxes))
        ListUnlockGroups();
}

void frmUnlockGroup::cmdRead_Click()
{
    readTable(
        m_table, [&] { return UnlockGroupTable::read(terminal(), machineNumber()); },
        [&] { ListUnlockGroups(); });
}

void frmUnlockGroup::cmdWrite_Click()
{
    writeTable(m_table);
}
