/*
 * Lists one set of department names, lets the user change them one at a time and exchanges the
 * whole set with the terminal. The names live in m_names; the list box is a view of it that
 * ListDeparts rebuilds after a change. A click copies a name into the text box, Update puts the
 * text back into m_names, and only Write sends anything to the terminal. The two concrete windows
 * at the end just choose the list, the object name and the caption.
 */
#include "frmDepartment.h"

#include "TermError.h"
#include "WindowControls.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace WindowControls;

DepartmentWindow::DepartmentWindow(TermCtl& terminal, UiServices& ui, qint32 machineNumber,
                                   DepartmentList list, const char* objectName, const QString& title,
                                   QWidget* parent)
    : TerminalWindow(terminal, ui, machineNumber, objectName, title, parent), m_names(list)
{
    // A sizable window with minimise and maximise boxes, placed where the
    // system places new windows.
    setWindowFlag(Qt::WindowMinMaxButtonsHint);
    txtDepart = textBox(this, "txtDepart");
    txtDepart->setMaxLength(DepartmentNames::kMaxLength);
    QLabel* label1 = caption(this, "Label1", QStringLiteral("Department Name"), txtDepart);
    cmdUpdate = button(this, "cmdUpdate", QStringLiteral("Update"));
    lstDepart = entryList(this, "lstDepart", QStringLiteral("Department names"),
                          [this](int row) { lstDepart_Click(row); });
    makeReadWriteButtons([this] { cmdRead_Click(); }, [this] { cmdWrite_Click(); });

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblMessage, 0, 0, 1, 3);
    grid->addWidget(label1, 1, 0);
    grid->addWidget(txtDepart, 1, 1);
    grid->addWidget(cmdUpdate, 1, 2);
    grid->addWidget(lstDepart, 2, 0, 1, 3);
    grid->addWidget(cmdRead, 3, 0);
    grid->addWidget(cmdWrite, 3, 1);
    grid->addWidget(cmdExit, 3, 2);

    connect(cmdUpdate, &QPushButton::clicked, this, [this] { cmdUpdate_Click(); });
    // This comes last because it needs the list box; it shows m_names as it stands before any
    // read.
    ListDeparts();
}

// Clearing the list loses the selection, so a caller that wants to keep its row passes it as
// `select`. A value that is not a valid index, such as the default -1, selects nothing.
void DepartmentWindow::ListDeparts(int select)
{
    lstDepart->clear();
    lstDepart->addItems(m_names.listLines());
    if (DepartmentNames::isIndex(select))
        lstDepart->setCurrentRow(select);
}

void DepartmentWindow::lstDepart_Click(int row)
{
    if (DepartmentNames::isIndex(row))
        txtDepart->setText(m_names.name(row));
}

void DepartmentWindow::cmdUpdate_Click()
{
    // The row is fetched before ListDeparts clears the list. When setName refuses the row or the
    // text, the list and its selection stay as they were.
    const int row = selectedRow(lstDepart);
    if (m_names.setName(row, txtDepart->text()))
        ListDeparts(row);
}

void DepartmentWindow::cmdRead_Click()
{
    run(
        [&]() -> std::optional<QString> {
            const qint32 failure = m_names.read(terminal(), machineNumber());
            // Relisting comes before the failure is judged, so the names that did arrive are shown
            // even if another one failed.
            ListDeparts();
            // The read goes on after a failed name, and the names read after
            // it clear the control's last error: the failure names itself.
            return failure == SUCCESS ? QStringLiteral("Success!") : ErrorName(failure);
        },
        kWaiting);
}

void DepartmentWindow::cmdWrite_Click()
{
    run(
        [&]() -> std::optional<QString> {
            if (!m_names.write(terminal(), machineNumber()))
                return std::nullopt;
            ListDeparts();
            return QStringLiteral("Success!");
        },
        kWaiting);
}

frmDepartment::frmDepartment(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : DepartmentWindow(terminal, ui, machineNumber, DepartmentList::Departments, "frmDepartment",
                       QStringLiteral("Depart Management"), parent)
{}

frmDaigong::frmDaigong(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : DepartmentWindow(terminal, ui, machineNumber, DepartmentList::Daigong, "frmDaigong",
                       QStringLiteral("Daigong Depart"), parent)
{}
