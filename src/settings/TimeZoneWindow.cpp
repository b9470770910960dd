/*
 * Lists one time-zone table and edits it an entry at a time. Selecting a line loads its times and
 * mode into the pickers and the drop-down; Update stores them in m_table and lists the table
 * again. Only Read and Write talk to the terminal, and both move the whole table, so an edit stays
 * in memory until Write is clicked. A row of the list doubles as the entry's index in the table,
 * so lines must stay in table order. The three classes at the end supply a kind and a set of names
 * and add no behaviour.
 */
#include "TimeZoneWindow.h"

#include "WindowControls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>

using namespace WindowControls;

namespace {

QTimeEdit* timePicker(QWidget* parent, const char* name)
{
    auto* picker = named(new QTimeEdit(QTime(0, 0), parent), name);
    picker->setDisplayFormat(QStringLiteral("HH:mm"));
    return picker;
}

} // namespace

TimeZoneWindow::TimeZoneWindow(TermCtl& terminal, UiServices& ui, qint32 machineNumber, TimeZoneKind kind,
                               const Names& names, QWidget* parent)
    : TerminalWindow(terminal, ui, machineNumber, names.window, QLatin1String(names.title), parent),
      m_table(kind)
{
    // Qt takes the Tab order from the order of creation, so moving these lines changes how the
    // keyboard walks the window; the grid below only places the controls.
    dtpStart = timePicker(this, "dtpStart");
    lblStart = caption(this, "lblStart", QStringLiteral("Start :"), dtpStart);
    dtpEnd = timePicker(this, "dtpEnd");
    lblEnd = caption(this, "lblEnd", QStringLiteral("End :"), dtpEnd);
    m_modes = dropDown(this, names.modeList, TimeZoneTable::modeNames(kind), false);
    m_modeLabel = caption(this, names.modeLabel, QLatin1String(names.modeCaption), m_modes);
    m_list = WindowControls::entryList(this, names.list, QLatin1String(names.listName),
                                       [this](int row) { list_Click(row); });
    cmdUpdate = button(this, "cmdUpdate", QStringLiteral("Update"));
    makeReadWriteButtons([this] { cmdRead_Click(); }, [this] { cmdWrite_Click(); });

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblMessage, 0, 0, 1, 4);
    grid->addWidget(lblStart, 1, 0);
    grid->addWidget(dtpStart, 1, 1);
    grid->addWidget(lblEnd, 1, 2);
    grid->addWidget(dtpEnd, 1, 3);
    grid->addWidget(m_modeLabel, 2, 0);
    grid->addWidget(m_modes, 2, 1, 1, 2);
    grid->addWidget(cmdUpdate, 2, 3);
    grid->addWidget(m_list, 3, 0, 1, 4);
    grid->addWidget(cmdRead, 4, 0);
    grid->addWidget(cmdWrite, 4, 1);
    grid->addWidget(cmdExit, 4, 3);
    // Wide enough for the longest line without a horizontal scroll.
    const QFontMetrics metrics(m_list->font());
    // Only the first line is measured, which serves for all lines of the same length because the
    // list's font is fixed-pitch. constFirst() needs at least one line, so a table must list its
    // entries even before it is read.
    m_list->setMinimumWidth(metrics.horizontalAdvance(m_table.listLines().constFirst()) +
                            metrics.averageCharWidth() * 6);
    fixBorder();

    connect(cmdUpdate, &QPushButton::clicked, this, [this] { cmdUpdate_Click(); });
    if (kind != TimeZoneKind::Access)
        m_modes->setCurrentIndex(0);
    ListTimeZones();
    // The size must be settled before centring, since the window's position depends on it.
    adjustSize();
    centreOnScreen();
}

// Clearing the list drops the selection, so a caller that wants to keep it passes the row in
// `select`. Selecting that row again fires the list's selection handler: after an update of row 3,
// list_Click(3) runs and the pickers show what the table now holds.
void TimeZoneWindow::ListTimeZones(int select)
{
    m_list->clear();
    m_list->addItems(m_table.listLines());
    // The access list takes each line's verify mode name from the drop-down,
    // which is left showing the last entry's: "System Default VM".
    if (m_table.kind() == TimeZoneKind::Access)
        m_modes->setCurrentIndex(m_table.shownMode(m_table.entryCount() - 1));
    // Comes after the drop-down was moved to the last entry's mode, because selecting the row
    // loads that row's own mode. In the opposite order the drop-down would show the last entry's
    // mode beside another entry's times, and the next Update would store it.
    if (m_table.isEntry(select))
        m_list->setCurrentRow(select);
}

// Also called with -1 when the selection goes away. When the table has no fields for the row, the
// pickers and the drop-down keep what they show.
void TimeZoneWindow::list_Click(int row)
{
    // An hour above 23 or a minute above 59 from the terminal is not put
    // into a picker; its line shows it as it is.
    const std::optional<TimeZoneTable::Fields> fields = m_table.fields(row, dtpStart->time(), dtpEnd->time());
    if (!fields)
        return;
    dtpStart->setTime(fields->start);
    dtpEnd->setTime(fields->end);
    // A mode word without a name shows an empty drop-down; Update keeps it.
    m_modes->setCurrentIndex(fields->mode);
}

void TimeZoneWindow::cmdUpdate_Click()
{
    // Taken before ListTimeZones() clears the list, as the row could not be found afterwards. It
    // is -1 when no line is selected, and update() decides whether the row and the values are
    // accepted; the list is rebuilt only if they are.
    const int row = selectedRow(m_list);
    if (m_table.update(row, {dtpStart->time(), dtpEnd->time(), m_modes->currentIndex()}))
        ListTimeZones(row);
}

void TimeZoneWindow::cmdRead_Click()
{
    // The fresh table is read with the kind of the old one, because the drop-down was filled once,
    // in the constructor, with that kind's mode names. The list is rebuilt without a row, so no
    // entry is selected after a read.
    readTable(
        m_table, [&] { return TimeZoneTable::read(terminal(), machineNumber(), m_table.kind()); },
        [&] { ListTimeZones(); });
}

// Sends m_table as it stands: times or a mode changed in the controls but not yet taken over with
// Update are not part of it.
void TimeZoneWindow::cmdWrite_Click()
{
    writeTable(m_table);
}

// The base constructor makes the controls, so the accessors already return them when these members
// are set; the members are second pointers to the same controls. The strings in braces must follow
// the field order of Names.
frmTzone::frmTzone(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : TimeZoneWindow(
          terminal, ui, machineNumber, TimeZoneKind::Access,
          {"frmTzone", "Tzone", "cboVerifyMode", "Label1", "Verify Mode :", "lstTzone", "Access time zones"},
          parent),
      cboVerifyMode(modeList()), Label1(modeLabel()), lstTzone(entryList())
{}

// As this kind is not Access, the drop-down starts at its first mode and listing the table leaves
// it alone.
frmTmode::frmTmode(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : TimeZoneWindow(terminal, ui, machineNumber, TimeZoneKind::DoorMode,
                     {"frmTmode", "Tmode", "cmbDoorMode", "lblDoorMode", "Door Mode :", "lstTmode",
                      "Door mode time zones"},
                     parent),
      cmbDoorMode(modeList()), lblDoorMode(modeLabel()), lstTmode(entryList())
{}

frmTzLog::frmTzLog(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : TimeZoneWindow(terminal, ui, machineNumber, TimeZoneKind::InOutState,
                     {"frmTzLog", "TzLog", "cmbTrState", "lblFunKey", "In/Out State :", "lstTzLog",
                      "In/out state time zones"},
                     parent),
      cmbTrState(modeList()), lblFunKey(modeLabel()), lstTzLog(entryList())
{}
