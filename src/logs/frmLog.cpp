/*
 * Runs the window that reads, lists and empties a terminal's general and management logs. A read
 * button leads to runRead(), which has the terminal read its log, fetches record after record
 * through a list callback into the grid models, flushes these into rows, commits the read mark
 * and, if asked, empties the log. General records are split over up to three stacked grids;
 * management records share the first one. Selecting a general record in the first grid fetches its
 * photo. Events are processed during a read, so handlers check busy() and the command buttons are
 * disabled.
 */
#include "frmLog.h"

#include "LogGridModel.h"
#include "PhotoFile.h"
#include "TermCtl.h"
#include "TerminalBracket.h"
#include "TerminalConversation.h"
#include "TerminalWork.h"
#include "UiServices.h"
#include "WindowControls.h"
#include "mdlPublic.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <array>

using WindowControls::named;

namespace {

// A twip is 1/1440 inch, so at 96 dpi this is 320 pixels.
constexpr int kFullGridHeight = 4800; // twips
// The two offsets here are pixels, unlike the twips around them, and must not go through twipsX()
// or twipsY().
constexpr int kGridTop = 36;
constexpr int kGridLeft = 10;
constexpr int kRowHeight = 240; // twips
// Widths of the columns 0..8, in twips.
constexpr std::array<int, 9> kGeneralWidths = {600, 1200, 1200, 1200, 2000, 2000, 1500, 700, 700};
constexpr std::array<int, 9> kManagementWidths = {600, 900, 900, 900, 900, 900, 2000, 800, 2000};
// The general widths add up to 11100 twips, the management widths to 9900, so the general layout
// sets the width. A change to either table has to be carried over here by hand.
constexpr int kGridWidth = 11100 + 400; // the wider layout and room for a scroll bar

// Both date pickers start on this date. It reaches the terminal only through
// cmdGLogSearchRange_Click(), and only with the range box ticked.
const QDate kPickerDate(2011, 7, 30);
// At most about 25 updates of the total per second.
constexpr qint64 kTotalEveryMs = 40;
/// A log read: "Waiting...", the bracket, the busy pointer while it lasts.
const CommandOptions kReading{QStringLiteral("Waiting..."), Bracket::Around, true};
// The terminal's status counters of the management and the general log's records.
constexpr qint32 kManagementLogCounter = 5;
constexpr qint32 kGeneralLogCounter = 6;

} // namespace

frmLog::frmLog(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : TerminalWindow(terminal, ui, machineNumber, "frmLog", QStringLiteral("Manage Log Data"), parent)
{
    // CustomizeWindowHint switches off the default title bar buttons, so the title and the close
    // button have to be asked for by name.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The controls come first: Form_Load() ticks chkReadMark and relies on it being built and
    // connected.
    buildControls();
    Form_Load();
}

frmLog::~frmLog() = default;

int frmLog::twipsX(int twips) const
{
    // The division is done in floating point and rounded once at the end: 600 twips at 96 dpi give
    // 40 pixels.
    return qRound(twips * logicalDpiX() / 1440.0);
}

int frmLog::twipsY(int twips) const
{
    // The vertical resolution is asked for separately because it can differ from the horizontal
    // one.
    return qRound(twips * logicalDpiY() / 1440.0);
}

void frmLog::buildControls()
{
    const int gridWidth = twipsX(kGridWidth);
    const int fullHeight = twipsY(kFullGridHeight);

    lblEnrollData = named(new QLabel(QStringLiteral("Log Data :"), this), "lblEnrollData");
    lblEnrollData->setGeometry(kGridLeft, 8, 200, 24);
    LabelTotal = named(new QLabel(QStringLiteral("Total :"), this), "LabelTotal");
    LabelTotal->setGeometry(kGridLeft + 220, 8, 240, 24);

    // Only the first model has a header row. The other two continue its list further down and keep
    // an empty row 0 instead. The window is the parent of the models and deletes them with itself.
    for (int g = 0; g < 3; ++g)
        m_generalModels[g] = new GeneralLogModel(g == 0, this);
    m_managementModel = new ManagementLogModel(this);

    gridSLogData = named(new QTableView(this), "gridSLogData");
    gridSLogData1 = named(new QTableView(this), "gridSLogData1");
    gridSLogData2 = named(new QTableView(this), "gridSLogData2");
    for (QTableView* grid : {gridSLogData, gridSLogData1, gridSLogData2}) {
        grid->verticalHeader()->setVisible(false);
        grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // 240 twips make rows of 16 pixels at 96 dpi.
        grid->verticalHeader()->setDefaultSectionSize(twipsY(kRowHeight));
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setWordWrap(false);
    }
    lblEnrollData->setBuddy(gridSLogData);
    gridSLogData->setModel(m_generalModels[0]);
    gridSLogData1->setModel(m_generalModels[1]);
    gridSLogData2->setModel(m_generalModels[2]);
    // The lower grids carry on the list of the first one, so its header serves for all three.
    gridSLogData1->horizontalHeader()->setVisible(false);
    gridSLogData2->horizontalHeader()->setVisible(false);
    gridSLogData->setGeometry(kGridLeft, kGridTop, gridWidth, fullHeight);
    // placeGrids() takes position and width from gridSLogData, so that grid's geometry has to be
    // set before this call.
    placeGrids(kFullGridHeight, 1);
    nameGrids(Layout::General);

    // Placed below the full grid height. Splitting the area into two or three grids stays within
    // that height, give or take rounding, so the message need not move.
    lblMessage->setGeometry(kGridLeft, kGridTop + fullHeight + 10, gridWidth, 32);

    // The commands stand in one column right of the grids.
    auto* side = new QWidget(this);
    // The side column needs more height than the grids: at 96 dpi they ask for 36 + 320 + 52 = 408
    // pixels, so the minimum of 640 applies.
    const int windowHeight = std::max(kGridTop + fullHeight + 52, 640);
    side->setGeometry(kGridLeft + gridWidth + 10, 8, 230, windowHeight - 16);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);

    imgGlogPhoto = named(new QLabel(side), "imgGlogPhoto");
    imgGlogPhoto->setFrameShape(QFrame::Box);
    // The photo is stretched to the fixed square of 150 by 150 pixels, whatever its own
    // proportions.
    imgGlogPhoto->setScaledContents(true);
    imgGlogPhoto->setFixedSize(150, 150);
    imgGlogPhoto->setAccessibleName(QStringLiteral("Glog Photo"));
    column->addWidget(imgGlogPhoto, 0, Qt::AlignHCenter);

    chkReadMark = WindowControls::checkBox(side, "chkReadMark", QStringLiteral("ReadMark"));
    chkAndDelete = WindowControls::checkBox(side, "chkAndDelete", QStringLiteral("and Delete "));
    chkShowGLogPhoto = WindowControls::checkBox(side, "chkShowGLogPhoto", QStringLiteral("Show Glog Photo"));
    column->addWidget(chkReadMark);
    column->addWidget(chkAndDelete);
    column->addWidget(chkShowGLogPhoto);

    Frame1 = named(new QGroupBox(QStringLiteral("Glog Search Range"), side), "Frame1");
    auto* range = new QGridLayout(Frame1);
    chkUseSearchRange =
        WindowControls::checkBox(Frame1, "chkUseSearchRange", QStringLiteral("Use Search Range"));
    lblStartTime = named(new QLabel(QStringLiteral("Start:"), Frame1), "lblStartTime");
    dtGLogSearchStartTime = named(new QDateEdit(kPickerDate, Frame1), "dtGLogSearchStartTime");
    lblEndTime = named(new QLabel(QStringLiteral("End:"), Frame1), "lblEndTime");
    dtGLogSearchEndTime = named(new QDateEdit(kPickerDate, Frame1), "dtGLogSearchEndTime");
    for (QDateEdit* picker : {dtGLogSearchStartTime, dtGLogSearchEndTime}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    lblStartTime->setBuddy(dtGLogSearchStartTime);
    dtGLogSearchStartTime->setAccessibleName(lblStartTime->text());
    lblEndTime->setBuddy(dtGLogSearchEndTime);
    dtGLogSearchEndTime->setAccessibleName(lblEndTime->text());
    cmdGLogSearchRange = WindowControls::button(Frame1, "cmdGLogSearchRange", QStringLiteral("Set Range"));
    range->addWidget(chkUseSearchRange, 0, 0, 1, 2);
    range->addWidget(lblStartTime, 1, 0);
    range->addWidget(dtGLogSearchStartTime, 1, 1);
    range->addWidget(lblEndTime, 2, 0);
    range->addWidget(dtGLogSearchEndTime, 2, 1);
    range->addWidget(cmdGLogSearchRange, 3, 0, 1, 2);
    column->addWidget(Frame1);

    cmdSLogData = WindowControls::button(side, "cmdSLogData", QStringLiteral("Read SLogData"));
    cmdAllSLogData = WindowControls::button(side, "cmdAllSLogData", QStringLiteral("Read All SLogData"));
    cmdEmptySLog = WindowControls::button(side, "cmdEmptySLog", QStringLiteral("Empty SLogData"));
    cmdGlogData = WindowControls::button(side, "cmdGlogData", QStringLiteral("Read GLogData"));
    cmdAllGLogData = WindowControls::button(side, "cmdAllGLogData", QStringLiteral("Read All GLogData"));
    cmdEmptyGLog = WindowControls::button(side, "cmdEmptyGLog", QStringLiteral("Empty GLogData"));
    makeExitButton();
    for (QPushButton* b :
         {cmdSLogData, cmdAllSLogData, cmdEmptySLog, cmdGlogData, cmdAllGLogData, cmdEmptyGLog, cmdExit})
        column->addWidget(b);
    // The stretch takes up the spare height, so the controls stay together at the top.
    column->addStretch();

    // The width adds up left margin, grids, gap, the 230 pixels of the side column and right
    // margin. The 230 must match the width given to the side widget above.
    setFixedSize(kGridLeft + gridWidth + 10 + 230 + 10, windowHeight);
    centreOnScreen();

    connect(chkReadMark, &QCheckBox::toggled, this, [this] { chkReadMark_Click(); });
    // A change of the box during a conversation is turned away by busy(). This connection sends
    // the setting once the conversation has ended.
    connect(&terminal().conversation(), &ConversationLock::ended, this, [this] { chkReadMark_Click(); });
    connect(cmdGlogData, &QPushButton::clicked, this, [this] { readGeneralLog(false); });
    connect(cmdAllGLogData, &QPushButton::clicked, this, [this] { readGeneralLog(true); });
    connect(cmdSLogData, &QPushButton::clicked, this, [this] { readManagementLog(false); });
    connect(cmdAllSLogData, &QPushButton::clicked, this, [this] { readManagementLog(true); });
    connect(cmdGLogSearchRange, &QPushButton::clicked, this, [this] { cmdGLogSearchRange_Click(); });
    connect(cmdEmptyGLog, &QPushButton::clicked, this, [this] { emptyLog(true); });
    connect(cmdEmptySLog, &QPushButton::clicked, this, [this] { emptyLog(false); });
    // A click on the line already selected asks again too (after "Show Glog
    // Photo" was ticked).
    connect(gridSLogData, &QTableView::clicked, this,
            [this](const QModelIndex& index) { gridSLogData_Click(index.row() + 1); });
    followPhotoRow();
}

void frmLog::followPhotoRow()
{
    // The photo follows the grid's selected line however it was selected.
    // Data rows of the grid start at row 1, under its header row.
    disconnect(m_photoRowFollowed);
    // The connection is kept so that the next call can drop it; otherwise each reset of the grids
    // would add another follower. A negative row means that no line is selected. A mouse click can
    // arrive here and through clicked() as well; the second call finds its row in m_lastPhotoRow
    // and fetches nothing.
    m_photoRowFollowed = WindowControls::followSelectedRow(gridSLogData, this, [this](int row) {
        if (row >= 0)
            gridSLogData_Click(row + 1);
    });
}

void frmLog::Form_Load()
{
    // No general log is listed yet, so gridSLogData_Click() ignores selected lines until a general
    // read has reset the grids.
    m_generalLogShown = false;
    // Every load sends the ReadMark setting, whatever the box showed before.
    chkReadMark->setChecked(true);
    // setChecked() emits toggled only when the state changes. The direct call covers a box that
    // was ticked already.
    chkReadMark_Click();
    // Data rows are counted from 1, so -1 matches none of them and the first line selected counts
    // as new.
    m_lastPhotoRow = -1;
    m_photoFilePath = PhotoFile::path();
}

// Follows the box however it changed: a click, the keyboard, or the toggle
// action that screen readers and automation use.
void frmLog::chkReadMark_Click()
{
    // Not under a running read: the setting follows the box once it has ended.
    if (busy())
        return;
    terminal().setReadMark(chkReadMark->isChecked() ? 1 : 0);
}

// Shows the running count during a read. A count that comes too soon after the last one shown is
// dropped, so the caller has to finish with `final` set: if 3 records arrive within 10 ms, the
// label may stop at 1 until the final call writes 3.
void frmLog::showTotal(qint64 i, bool final)
{
    // The count is shown a few dozen times a second: a repaint per record
    // would cost more than the whole fetch.
    if (!final && m_sinceTotal.isValid() && m_sinceTotal.elapsed() < kTotalEveryMs)
        return;
    // Restarted only when a count is really shown, so the interval runs between visible updates
    // and not between records.
    m_sinceTotal.start();
    LabelTotal->setText(QStringLiteral("Total : ") + QString::number(i));
}

void frmLog::repaintNow()
{
    // Other handlers of this window can run inside this call, so its state may have changed on
    // return. This is why the commands are disabled during a read.
    ui().processEvents();
}

void frmLog::setCommandsEnabled(bool enabled)
{
    // Only buttons are switched. The check boxes and date pickers stay usable during a read, so
    // code that depends on them must choose when to look at them.
    for (QPushButton* b : {cmdGLogSearchRange, cmdSLogData, cmdAllSLogData, cmdEmptySLog, cmdGlogData,
                           cmdAllGLogData, cmdEmptyGLog, cmdExit})
        b->setEnabled(enabled);
}

void frmLog::setGridsUpdating(bool updating)
{
    for (QTableView* grid : {gridSLogData, gridSLogData1, gridSLogData2})
        grid->setUpdatesEnabled(updating);
}

// Stacks the grids without gaps, each `heightTwips` high; those beyond `shownGrids` get height 0
// instead of being hidden. Two grids of 2400 twips at 96 dpi are 160 pixels each, so with the
// first at y = 36 the second starts at y = 196.
void frmLog::placeGrids(int heightTwips, int shownGrids)
{
    const int height = twipsY(heightTwips);
    // The first grid is the anchor: its position and width are kept and copied to the others, and
    // only its height changes.
    const QRect first = gridSLogData->geometry();
    gridSLogData->setGeometry(first.x(), first.y(), first.width(), height);
    int top = first.y() + height;
    gridSLogData1->setGeometry(first.x(), top, first.width(), shownGrids >= 2 ? height : 0);
    if (shownGrids >= 2)
        top += height;
    gridSLogData2->setGeometry(first.x(), top, first.width(), shownGrids >= 3 ? height : 0);
}

void frmLog::configureGrid(QTableView* grid, LogGridModel* model, Layout layout, bool headerRow)
{
    // The model is set before the widths, because setColumnWidth() acts on columns the view
    // already has.
    grid->setModel(model);
    // An empty list leaves the model without header texts, as the lower grids need.
    model->setHeaders(headerRow ? m_logItems : QStringList());
    const auto& widths = layout == Layout::General ? kGeneralWidths : kManagementWidths;
    // Both width tables hold 9 entries, one for each of the kColumns columns. More columns need
    // longer tables.
    for (int c = 0; c < LogGridModel::kColumns; ++c)
        grid->setColumnWidth(c, twipsX(widths[size_t(c)]));
}

void frmLog::nameGrids(Layout layout)
{
    // Each grid says which records it holds, so that a screen reader tells them apart.
    const QString caption = WindowControls::accessibleNameOf(lblEnrollData->text());
    // Management records go into the first grid alone, whatever their number; the other two have
    // height 0 in this layout.
    if (layout == Layout::Management) {
        gridSLogData->setAccessibleName(caption + QStringLiteral(", management log"));
        gridSLogData1->setAccessibleName(caption + QStringLiteral(", unused"));
        gridSLogData2->setAccessibleName(caption + QStringLiteral(", unused too"));
        return;
    }
    QTableView* grids[] = {gridSLogData, gridSLogData1, gridSLogData2};
    // The ranges follow the record numbers used by readGeneralLog(): grid g starts right after g
    // full segments, and numbering starts at 1.
    for (int g = 0; g < 3; ++g)
        grids[g]->setAccessibleName(QStringLiteral("%1, records %2 to %3")
                                        .arg(caption)
                                        .arg(g * GridSegmentSize + 1)
                                        .arg((g + 1) * GridSegmentSize));
}

void frmLog::ResetLogGrids(Layout layout, const QString& daigongHeader)
{
    // Set before the models change, so a line selected in a management list does not ask for a
    // photo.
    m_generalLogShown = layout == Layout::General;
    // A new read forgets the photo shown: its row may now hold someone else.
    m_lastPhotoRow = -1;
    imgGlogPhoto->clear();
    // Painting stays off until the models, headers and widths fit together again; it is switched
    // back on at the end.
    setGridsUpdating(false);
    // The models of both layouts are emptied, whichever is read next, so that switching layouts
    // does not bring back old rows.
    for (GeneralLogModel* model : m_generalModels)
        model->reset();
    m_managementModel->reset();
    // Each read starts with one grid at full height. readGeneralLog() divides the area only when
    // the records need it.
    placeGrids(kFullGridHeight, 1);
    nameGrids(layout);

    if (layout == Layout::General) {
        // Seven texts for nine columns: the last two stay unnamed. The empty first text belongs to
        // the record number.
        m_logItems = {QString(),
                      QStringLiteral("PhotoNo"),
                      QStringLiteral("EnrollNo"),
                      QStringLiteral("EMachineNo"),
                      QStringLiteral("VeriMode"),
                      QStringLiteral("DateTime"),
                      daigongHeader};
        configureGrid(gridSLogData, m_generalModels[0], layout, true);
        configureGrid(gridSLogData1, m_generalModels[1], layout, false);
        configureGrid(gridSLogData2, m_generalModels[2], layout, false);
    } else {
        m_logItems = {QString(),
                      QStringLiteral("TMNo"),
                      QStringLiteral("SEnlNo"),
                      QStringLiteral("SMNo"),
                      QStringLiteral("GEnlNo"),
                      QStringLiteral("GMNo"),
                      QStringLiteral("Manipulation"),
                      QStringLiteral("FpNo"),
                      QStringLiteral("DateTime")};
        // The lower grids keep their general models, which were emptied above and have no height.
        configureGrid(gridSLogData, m_managementModel, layout, true);
    }
    // Another model comes with another selection model.
    followPhotoRow();
    setGridsUpdating(true);
}

// The common course of all four reads. `read` makes the terminal read its log, `list` then fetches
// the records into the models and reports how many there were and why it stopped. The other
// arguments are the texts that differ.
void frmLog::runRead(Layout layout, bool all, bool (TermCtl::*read)(qint32),
                     const std::function<Listed(qint32 machine)>& list, const QString& success,
                     const QString& daigongHeader)
{
    bool started = false;
    // Gives the commands back however the read ends, early returns included. If the start callback
    // below has not run, the commands were not disabled here and are left alone.
    const auto restore = qScopeGuard([&] {
        if (started)
            setCommandsEnabled(true);
    });
    run(
        [&]() -> std::optional<QString> {
            const qint32 machine = machineNumber();
            if (!(terminal().*read)(machine))
                return std::nullopt;
            // The box as it stood when the log was read decides; it is not disabled meanwhile.
            const bool andDelete = chkAndDelete->isChecked();
            lblMessage->setText(all ? QStringLiteral("Getting...") : QStringLiteral("Getting ..."));
            repaintNow();
            // Painting is off while records are collected, so only the total moves. It has to be
            // switched on again after the flush.
            setGridsUpdating(false);
            const Listed listed = list(machine);
            // The last count may have been dropped by the time limit, so it is written once more.
            // An empty log leaves "Total : " without a number.
            if (listed.count > 0)
                showTotal(listed.count, true);
            // The records listed were only pending until now; the flush turns them into rows in
            // one go.
            for (GeneralLogModel* model : m_generalModels)
                model->flush();
            m_managementModel->flush();
            setGridsUpdating(true);

            // Records beyond the grids stay new on the terminal for the next read.
            const QString result = readResult(success, listed.failure);
            // By now the read mark has been dealt with, so emptying comes last. If the log is not
            // emptied, the reason is added to the result of the read and does not replace it.
            return andDelete ? withNote(result, emptyIfAllListed(layout == Layout::General, listed.count,
                                                                 listed.failure))
                             : result;
        },
        kReading,
        [&] {
            // Set before the commands are disabled, so the guard above is sure to enable them
            // again.
            started = true;
            setCommandsEnabled(false);
            LabelTotal->setText(QStringLiteral("Total : "));
            ResetLogGrids(layout, daigongHeader);
        });
}

QString frmLog::fetchFailure()
{
    // The terminal reports the end of the log as a failed fetch too. That case becomes an empty
    // text, which callers take as "nothing went wrong"; any other error gives its name.
    return lastErrorIs(terminal(), ERR_LOG_END) ? QString() : lastErrorName(terminal());
}

void frmLog::readGeneralLog(bool all)
{
    const auto list = [&](qint32 machine) {
        // A plain read fills at most two grids, a read of all records three. Records past that
        // limit are not fetched.
        const int segments = all ? 3 : 2;
        // Counts across all segments and is not reset between them, so it is both the record
        // number shown and, less one, the number of records listed.
        qint32 i = 1;
        for (int segment = 0; segment < segments; ++segment) {
            // A segment is entered only when the one before ran through all its numbers.
            if (segment == 1)
                placeGrids(kFullGridHeight / 2, 2);
            else if (segment == 2)
                placeGrids(kFullGridHeight / 3, 3);
            GeneralLogModel& model = *m_generalModels[segment];
            // Turns the running number into a row of this grid: the first record of the second
            // segment is GridSegmentSize + 1 and lands in row 1.
            const qint32 offset = segment * GridSegmentSize;
            for (; i <= offset + GridSegmentSize; ++i) {
                GeneralLogRecord r;
                const bool fetched =
                    all ? terminal().GetAllGLogData(machine, r.photoNo, r.enrollNo, r.eMachineNo,
                                                    r.verifyMode, r.year, r.month, r.day, r.hour, r.minute,
                                                    r.second)
                        : terminal().GetGeneralLogData(machine, r.photoNo, r.enrollNo, r.eMachineNo,
                                                       r.verifyMode, r.year, r.month, r.day, r.hour, r.minute,
                                                       r.second);
                // Record i was not fetched, so i - 1 were listed; a failure at the first fetch
                // gives 0.
                if (!fetched)
                    return Listed{i - 1, fetchFailure()};
                model.FillGeneralLogRow(r, offset, i);
                showTotal(i, false);
                repaintNow();
            }
        }
        // The grids are full. This is not a failure, so the text is empty; emptyIfAllListed()
        // finds records left over by comparing counts.
        return Listed{i - 1, QString()};
    };
    runRead(Layout::General, all, all ? &TermCtl::ReadAllGLogData : &TermCtl::ReadGeneralLogData, list,
            all ? QStringLiteral("ReadAllGLogData OK") : QStringLiteral("ReadGeneralLogData OK"),
            all ? QStringLiteral("Daigong") : QStringLiteral("DaiGong"));
}

QString frmLog::readResult(const QString& success, const QString& fetchFailure)
{
    // A fetch fails only past the last record, when the terminal refuses to
    // mark the records read: they stay new, and the read says so.
    if (!fetchFailure.isEmpty())
        return fetchFailure;
    // The mark is committed only after a listing without failure. If the terminal refuses it, the
    // error takes the place of the success text although the rows are shown.
    return terminal().CommitReadMark(machineNumber()) ? success : lastErrorName(terminal());
}

// Returns an empty text when the log was emptied, else the reason why it was kept. The checks run
// from the listing to the terminal's own counter, and the emptying call comes after all of them.
QString frmLog::emptyIfAllListed(bool general, qint64 listed, const QString& fetchFailure)
{
    // Emptied only when this read listed every record the log holds: not past
    // the grids' limit, not after a fetch that failed, not when a search range
    // or the read mark left records out. The terminal stays disabled since the
    // read, so no punch is logged in between.
    const QString notEmptied = QStringLiteral("Log not emptied: ");
    if (!fetchFailure.isEmpty())
        return notEmptied + fetchFailure;
    const qint32 machine = machineNumber();
    qint32 held = 0;
    if (!terminal().GetDeviceStatus(machine, general ? kGeneralLogCounter : kManagementLogCounter, held))
        return notEmptied + lastErrorName(terminal());
    // With 120 records held and 100 listed, the text ends in "20 records not listed"; with 101
    // held it says "1 record".
    if (held > listed) {
        const qint64 unlisted = held - listed;
        return notEmptied +
               QStringLiteral("%1 record%2 not listed").arg(unlisted).arg(unlisted == 1 ? "" : "s");
    }
    // Fewer held than listed means the two counts do not describe the same log, so nothing is
    // deleted.
    if (held < listed)
        return notEmptied + QStringLiteral("the log changed during the read");
    const bool emptied =
        general ? terminal().EmptyGeneralLogData(machine) : terminal().EmptySuperLogData(machine);
    return emptied ? QString() : notEmptied + lastErrorName(terminal());
}

void frmLog::readManagementLog(bool all)
{
    const auto list = [&](qint32 machine) {
        // The counter grows without a fixed bound; the log is the terminal's
        // copy, finite, and every fetch moves through it.
        for (qint64 i = 1;; ++i) {
            // A fresh record for each fetch, so no value of the one before can remain in it.
            ManagementLogRecord r;
            const auto fetch = all ? &TermCtl::GetAllSLogData : &TermCtl::GetSuperLogData;
            if (!(terminal().*fetch)(machine, r.tmNo, r.sEnlNo, r.sMNo, r.gEnlNo, r.gMNo, r.manipulation,
                                     r.fpNo, r.year, r.month, r.day, r.hour, r.minute, r.second))
                return Listed{i - 1, fetchFailure()};
            // There are no segments here: record i goes into row i of the one management model, so
            // this list is not cut off as the general one is.
            m_managementModel->addRecord(r, i);
            showTotal(i, false);
            repaintNow();
        }
    };
    runRead(Layout::Management, all, all ? &TermCtl::ReadAllSLogData : &TermCtl::ReadSuperLogData, list,
            all ? QStringLiteral("ReadAllSLogData OK") : QStringLiteral("ReadSuperLogData OK"));
}

void frmLog::cmdGLogSearchRange_Click()
{
    // The enable half is sent after "No Device" too.
    run(
        [&]() -> std::optional<QString> {
            const bool useRange = chkUseSearchRange->isChecked();
            QString xml = xmlRequestText(terminal(), QStringLiteral("SetGLogSearchRange"), machineNumber());
            terminal().XmlAddBool(xml, QStringLiteral("UseSearchRange"), useRange);
            // Without the range only the flag is sent, and the dates in the pickers play no part.
            // With it, each date travels as three separate numbers.
            if (useRange) {
                const QDate start = dtGLogSearchStartTime->date();
                const QDate end = dtGLogSearchEndTime->date();
                terminal().XmlAddLong(xml, QStringLiteral("StartYear"), start.year());
                terminal().XmlAddLong(xml, QStringLiteral("StartMonth"), start.month());
                terminal().XmlAddLong(xml, QStringLiteral("StartDate"), start.day());
                terminal().XmlAddLong(xml, QStringLiteral("EndYear"), end.year());
                terminal().XmlAddLong(xml, QStringLiteral("EndMonth"), end.month());
                terminal().XmlAddLong(xml, QStringLiteral("EndDate"), end.day());
            }
            if (!terminal().RunXmlRequest(xml))
                return std::nullopt;
            return QStringLiteral("SetGLogSearchRange OK");
        },
        {QStringLiteral("Working..."), Bracket::AroundEnableOnNoDevice});
}

void frmLog::gridSLogData_Click(int gridRow)
{
    // A line selected while a photo is fetched (the keyboard and a screen
    // reader go on meanwhile) is followed in turn: the picture ends as the
    // photo of the line selected now.
    while (m_generalLogShown && chkShowGLogPhoto->isChecked() && !busy() && gridRow != m_lastPhotoRow) {
        // showPhoto() stores the row in m_lastPhotoRow, so the loop stops as soon as the selection
        // is still on that row. A line selected while the photo box is off is not stored, which
        // lets a later click on it fetch the photo.
        showPhoto(gridRow);
        const int selected = WindowControls::selectedRow(gridSLogData);
        if (selected < 0)
            return;
        // The selection counts from 0 and the grid from 1, below its header row.
        gridRow = selected + 1;
    }
}

void frmLog::showPhoto(int gridRow)
{
    // Stored before the fetch, so a call for the same row during or after it does not start
    // another. This holds after a failed fetch too, until a different row or a new read replaces
    // the value.
    m_lastPhotoRow = gridRow;

    // Column 1 is PhotoNo. The text comes from the first model, so photos belong to records of the
    // first segment.
    const QString photoText = m_generalModels[0]->text(gridRow, 1);
    // A blank row (an empty or failed read) has no photo either: nothing is
    // fetched, rather than the photo at position 0.
    if (photoText == LogText::kNoPhoto || photoText.trimmed().isEmpty()) {
        imgGlogPhoto->clear();
        return;
    }
    // Becomes true only after the file has been written. The text returned by run's callback
    // cannot tell this, as some failures return a text as well.
    bool written = false;
    run([&]() -> std::optional<QString> {
        QString xml = xmlRequestText(terminal(), QStringLiteral("GetGLogPhotoData"), machineNumber());
        // The number shown in the cell is turned back into a number and serves as the photo's
        // position on the terminal.
        terminal().XmlAddLong(xml, QStringLiteral("PhotoPos"), mdlPublic::WholeNumber(photoText));
        if (!terminal().RunXmlRequest(xml))
            return std::nullopt;
        // The buffer gets its full size beforehand, since that size is passed on as the length to
        // read.
        QByteArray buffer(PhotoFile::kPhotoBytes, '\0');
        if (!terminal().XmlReadBytes(xml, QStringLiteral("PhotoData"), buffer, qint32(buffer.size())))
            return QStringLiteral("GetGLogPhotoData - XML Parse Error!");
        if (const Result<void> saved = PhotoFile::write(m_photoFilePath, buffer); !saved)
            return saved.error().message;
        written = true;
        return QStringLiteral("GetGLogPhotoData OK");
    });
    // After a failure the picture is cleared: the file may still hold an
    // earlier photo, of another person.
    QPixmap picture;
    // The order matters: without a new file the old one is not even loaded.
    if (!written || !picture.load(m_photoFilePath)) {
        imgGlogPhoto->clear();
        return;
    }
    imgGlogPhoto->setPixmap(picture);
}

// Empties the log at once, without the comparison of counts made in emptyIfAllListed(), so records
// that were not listed go too. The rows already in the grids stay as they are.
void frmLog::emptyLog(bool general)
{
    run([&]() -> std::optional<QString> {
        const qint32 machine = machineNumber();
        if (general)
            return terminal().EmptyGeneralLogData(machine)
                       ? std::optional(QStringLiteral("EmptyGeneralLogData OK"))
                       : std::nullopt;
        return terminal().EmptySuperLogData(machine) ? std::optional(QStringLiteral("EmptySuperLogData OK"))
                                                     : std::nullopt;
    });
}
