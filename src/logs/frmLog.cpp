#include "frmLog.h"

#include "LogGridModel.h"
#include "PhotoFile.h"
#include "TermCtl.h"
#include "TerminalBracket.h"
#include "TerminalConversation.h"
#include "TerminalWork.h"
#include "UiServices.h"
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

namespace {

constexpr int kFullGridHeight = 4800; // twips
constexpr int kGridTop = 36;
constexpr int kGridLeft = 10;
constexpr int kRowHeight = 240; // twips
// Widths of the columns 0..8, in twips.
constexpr std::array<int, 9> kGeneralWidths = {600, 1200, 1200, 1200, 2000, 2000, 1500, 700, 700};
constexpr std::array<int, 9> kManagementWidths = {600, 900, 900, 900, 900, 900, 2000, 800, 2000};
constexpr int kGridWidth = 11100 + 400; // the wider layout and room for a scroll bar

const QDate kPickerDate(2011, 7, 30);
constexpr qint64 kTotalEveryMs = 40;
// The terminal's status counters of the management and the general log's records.
constexpr qint32 kManagementLogCounter = 5;
constexpr qint32 kGeneralLogCounter = 6;

template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = named(new QPushButton(caption, parent), name);
    b->setAccessibleName(caption);
    return b;
}

QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent)
{
    auto* c = named(new QCheckBox(caption, parent), name);
    c->setAccessibleName(caption);
    return c;
}

} // namespace

frmLog::frmLog(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_terminal(terminal), m_ui(ui), m_machineNumber(machineNumber)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Manage Log Data"));
    buildControls();
    Form_Load();
}

frmLog::~frmLog() = default;

int frmLog::twipsX(int twips) const
{
    return qRound(twips * logicalDpiX() / 1440.0);
}

int frmLog::twipsY(int twips) const
{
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

    for (int g = 0; g < 3; ++g)
        m_generalModels[g] = new GeneralLogModel(g == 0, this);
    m_managementModel = new ManagementLogModel(this);

    gridSLogData = named(new QTableView(this), "gridSLogData");
    gridSLogData1 = named(new QTableView(this), "gridSLogData1");
    gridSLogData2 = named(new QTableView(this), "gridSLogData2");
    for (QTableView* grid : {gridSLogData, gridSLogData1, gridSLogData2}) {
        grid->setAccessibleName(lblEnrollData->text());
        grid->verticalHeader()->setVisible(false);
        grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        grid->verticalHeader()->setDefaultSectionSize(twipsY(kRowHeight));
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setWordWrap(false);
    }
    lblEnrollData->setBuddy(gridSLogData);
    gridSLogData->setModel(m_generalModels[0]);
    gridSLogData1->setModel(m_generalModels[1]);
    gridSLogData2->setModel(m_generalModels[2]);
    gridSLogData1->horizontalHeader()->setVisible(false);
    gridSLogData2->horizontalHeader()->setVisible(false);
    gridSLogData->setGeometry(kGridLeft, kGridTop, gridWidth, fullHeight);
    placeGrids(kFullGridHeight, 1);

    lblMessage = named(new QLabel(QStringLiteral("Message"), this), "lblMessage");
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setFrameShape(QFrame::Box);
    lblMessage->setGeometry(kGridLeft, kGridTop + fullHeight + 10, gridWidth, 32);

    // The commands stand in one column right of the grids.
    auto* side = new QWidget(this);
    const int windowHeight = std::max(kGridTop + fullHeight + 52, 640);
    side->setGeometry(kGridLeft + gridWidth + 10, 8, 230, windowHeight - 16);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);

    imgGlogPhoto = named(new QLabel(side), "imgGlogPhoto");
    imgGlogPhoto->setFrameShape(QFrame::Box);
    imgGlogPhoto->setScaledContents(true);
    imgGlogPhoto->setFixedSize(150, 150);
    imgGlogPhoto->setAccessibleName(QStringLiteral("Glog Photo"));
    column->addWidget(imgGlogPhoto, 0, Qt::AlignHCenter);

    chkReadMark = checkBox("chkReadMark", QStringLiteral("ReadMark"), side);
    chkAndDelete = checkBox("chkAndDelete", QStringLiteral("and Delete "), side);
    chkShowGLogPhoto = checkBox("chkShowGLogPhoto", QStringLiteral("Show Glog Photo"), side);
    column->addWidget(chkReadMark);
    column->addWidget(chkAndDelete);
    column->addWidget(chkShowGLogPhoto);

    Frame1 = named(new QGroupBox(QStringLiteral("Glog Search Range"), side), "Frame1");
    auto* range = new QGridLayout(Frame1);
    chkUseSearchRange = checkBox("chkUseSearchRange", QStringLiteral("Use Search Range"), Frame1);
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
    cmdGLogSearchRange = button("cmdGLogSearchRange", QStringLiteral("Set Range"), Frame1);
    range->addWidget(chkUseSearchRange, 0, 0, 1, 2);
    range->addWidget(lblStartTime, 1, 0);
    range->addWidget(dtGLogSearchStartTime, 1, 1);
    range->addWidget(lblEndTime, 2, 0);
    range->addWidget(dtGLogSearchEndTime, 2, 1);
    range->addWidget(cmdGLogSearchRange, 3, 0, 1, 2);
    column->addWidget(Frame1);

    cmdSLogData = button("cmdSLogData", QStringLiteral("Read SLogData"), side);
    cmdAllSLogData = button("cmdAllSLogData", QStringLiteral("Read All SLogData"), side);
    cmdEmptySLog = button("cmdEmptySLog", QStringLiteral("Empty SLogData"), side);
    cmdGlogData = button("cmdGlogData", QStringLiteral("Read GLogData"), side);
    cmdAllGLogData = button("cmdAllGLogData", QStringLiteral("Read All GLogData"), side);
    cmdEmptyGLog = button("cmdEmptyGLog", QStringLiteral("Empty GLogData"), side);
    cmdExit = button("cmdExit", QStringLiteral("Exit"), side);
    cmdExit->setDefault(true);
    for (QPushButton* b :
         {cmdSLogData, cmdAllSLogData, cmdEmptySLog, cmdGlogData, cmdAllGLogData, cmdEmptyGLog, cmdExit})
        column->addWidget(b);
    column->addStretch();

    setFixedSize(kGridLeft + gridWidth + 10 + 230 + 10, windowHeight);
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    connect(chkReadMark, &QCheckBox::toggled, this, [this] { chkReadMark_Click(); });
    connect(cmdGlogData, &QPushButton::clicked, this, [this] { readGeneralLog(false); });
    connect(cmdAllGLogData, &QPushButton::clicked, this, [this] { readGeneralLog(true); });
    connect(cmdSLogData, &QPushButton::clicked, this, [this] { readManagementLog(false); });
    connect(cmdAllSLogData, &QPushButton::clicked, this, [this] { readManagementLog(true); });
    connect(cmdGLogSearchRange, &QPushButton::clicked, this, [this] { cmdGLogSearchRange_Click(); });
    connect(cmdEmptyGLog, &QPushButton::clicked, this, [this] { emptyLog(true); });
    connect(cmdEmptySLog, &QPushButton::clicked, this, [this] { emptyLog(false); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { close(); });
    connect(gridSLogData, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // Data rows of the grid start at row 1, under its header row.
        gridSLogData_Click(index.row() + 1);
    });
}

void frmLog::Form_Load()
{
    m_generalLogShown = false;
    // Every load sends the ReadMark setting, whatever the box showed before.
    chkReadMark->setChecked(true);
    chkReadMark_Click();
    m_lastPhotoRow = -1;
    m_photoFilePath = PhotoFile::path();
}

void frmLog::closeEvent(QCloseEvent* event)
{
    // Closing in the middle of a read would destroy the window under its own loop.
    if (m_terminal.conversation().busy()) {
        event->ignore();
        return;
    }
    event->accept();
}

// Follows the box however it changed: a click, the keyboard, or the toggle
// action that screen readers and automation use.
void frmLog::chkReadMark_Click()
{
    m_terminal.setReadMark(chkReadMark->isChecked() ? 1 : 0);
}

void frmLog::showTotal(qint64 i, bool final)
{
    // The count is shown a few dozen times a second: a repaint per record
    // would cost more than the whole fetch.
    if (!final && m_sinceTotal.isValid() && m_sinceTotal.elapsed() < kTotalEveryMs)
        return;
    m_sinceTotal.start();
    LabelTotal->setText(QStringLiteral("Total : ") + QString::number(i));
}

void frmLog::repaintNow()
{
    m_ui.processEvents();
}

void frmLog::setCommandsEnabled(bool enabled)
{
    for (QPushButton* b : {cmdGLogSearchRange, cmdSLogData, cmdAllSLogData, cmdEmptySLog, cmdGlogData,
                           cmdAllGLogData, cmdEmptyGLog, cmdExit})
        b->setEnabled(enabled);
}

void frmLog::setGridsUpdating(bool updating)
{
    for (QTableView* grid : {gridSLogData, gridSLogData1, gridSLogData2})
        grid->setUpdatesEnabled(updating);
}

void frmLog::placeGrids(int heightTwips, int shownGrids)
{
    const int height = twipsY(heightTwips);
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
    grid->setModel(model);
    model->setHeaders(headerRow ? m_logItems : QStringList());
    const auto& widths = layout == Layout::General ? kGeneralWidths : kManagementWidths;
    for (int c = 0; c < LogGridModel::kColumns; ++c)
        grid->setColumnWidth(c, twipsX(widths[size_t(c)]));
}

void frmLog::ResetLogGrids(Layout layout, const QString& daigongHeader)
{
    m_generalLogShown = layout == Layout::General;
    setGridsUpdating(false);
    for (GeneralLogModel* model : m_generalModels)
        model->reset();
    m_managementModel->reset();
    placeGrids(kFullGridHeight, 1);

    if (layout == Layout::General) {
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
        configureGrid(gridSLogData, m_managementModel, layout, true);
    }
    setGridsUpdating(true);
}

void frmLog::readGeneralLog(bool all)
{
    const TerminalConversation conversation(m_terminal.conversation(), appendTo(lblMessage));
    if (!conversation)
        return;
    setCommandsEnabled(false);
    const auto restore = qScopeGuard([this] {
        m_ui.setBusy(false);
        setCommandsEnabled(true);
    });

    m_generalLogShown = true;
    lblMessage->setText(QStringLiteral("Waiting..."));
    LabelTotal->setText(QStringLiteral("Total : "));
    repaintNow();
    ResetLogGrids(Layout::General, all ? QStringLiteral("Daigong") : QStringLiteral("DaiGong"));
    m_ui.setBusy(true);

    const qint32 machine = m_machineNumber;
    TerminalBracket bracket(m_terminal, machine);
    if (!bracket) {
        lblMessage->setText(kNoDevice);
        return;
    }
    if (!(all ? m_terminal.ReadAllGLogData(machine) : m_terminal.ReadGeneralLogData(machine))) {
        lblMessage->setText(lastErrorName(m_terminal));
        return;
    }
    // The box as it stood when the log was read decides; it is not disabled meanwhile.
    const bool andDelete = chkAndDelete->isChecked();

    lblMessage->setText(all ? QStringLiteral("Getting...") : QStringLiteral("Getting ..."));
    m_ui.setBusy(true);
    repaintNow();
    setGridsUpdating(false);

    const int segments = all ? 3 : 2;
    qint32 i = 1;
    bool stopped = false;
    QString failure; // of a fetch that failed rather than finding the log's end
    for (int segment = 0; segment < segments && !stopped; ++segment) {
        // A segment is entered only when the one before ran through all its numbers.
        if (segment == 1)
            placeGrids(kFullGridHeight / 2, 2);
        else if (segment == 2)
            placeGrids(kFullGridHeight / 3, 3);
        GeneralLogModel& model = *m_generalModels[segment];
        const qint32 offset = segment * GridSegmentSize;
        for (; i <= offset + GridSegmentSize; ++i) {
            GeneralLogRecord r;
            const bool fetched =
                all ? m_terminal.GetAllGLogData(machine, r.photoNo, r.enrollNo, r.eMachineNo, r.verifyMode,
                                                r.year, r.month, r.day, r.hour, r.minute, r.second)
                    : m_terminal.GetGeneralLogData(machine, r.photoNo, r.enrollNo, r.eMachineNo, r.verifyMode,
                                                   r.year, r.month, r.day, r.hour, r.minute, r.second);
            if (!fetched) {
                stopped = true;
                if (!lastErrorIs(m_terminal, ERR_LOG_END))
                    failure = lastErrorName(m_terminal);
                break;
            }
            model.FillGeneralLogRow(r, offset, i);
            showTotal(i, false);
            repaintNow();
        }
    }

    const qint32 listed = i - 1;
    if (listed > 0)
        showTotal(listed, true);
    for (GeneralLogModel* model : m_generalModels)
        model->flush();
    setGridsUpdating(true);

    // Records beyond the grids stay new on the terminal for the next read.
    const QString result = readResult(
        all ? QStringLiteral("ReadAllGLogData OK") : QStringLiteral("ReadGeneralLogData OK"), failure);
    lblMessage->setText(andDelete ? withNote(result, emptyIfAllListed(true, listed, failure)) : result);
}

QString frmLog::readResult(const QString& success, const QString& fetchFailure)
{
    // A fetch fails only past the last record, when the terminal refuses to
    // mark the records read: they stay new, and the read says so.
    if (!fetchFailure.isEmpty())
        return fetchFailure;
    return m_terminal.CommitReadMark(m_machineNumber) ? success : lastErrorName(m_terminal);
}

QString frmLog::emptyIfAllListed(bool general, qint64 listed, const QString& fetchFailure)
{
    // Emptied only when this read listed every record the log holds: not past
    // the grids' limit, not after a fetch that failed, not when a search range
    // or the read mark left records out. The terminal stays disabled since the
    // read, so no punch is logged in between.
    const QString notEmptied = QStringLiteral("Log not emptied: ");
    if (!fetchFailure.isEmpty())
        return notEmptied + fetchFailure;
    const qint32 machine = m_machineNumber;
    qint32 held = 0;
    if (!m_terminal.GetDeviceStatus(machine, general ? kGeneralLogCounter : kManagementLogCounter, held))
        return notEmptied + lastErrorName(m_terminal);
    if (held > listed) {
        const qint64 unlisted = held - listed;
        return notEmptied +
               QStringLiteral("%1 record%2 not listed").arg(unlisted).arg(unlisted == 1 ? "" : "s");
    }
    if (held < listed)
        return notEmptied + QStringLiteral("the log changed during the read");
    const bool emptied =
        general ? m_terminal.EmptyGeneralLogData(machine) : m_terminal.EmptySuperLogData(machine);
    return emptied ? QString() : notEmptied + lastErrorName(m_terminal);
}

void frmLog::readManagementLog(bool all)
{
    const TerminalConversation conversation(m_terminal.conversation(), appendTo(lblMessage));
    if (!conversation)
        return;
    setCommandsEnabled(false);
    const auto restore = qScopeGuard([this] {
        m_ui.setBusy(false);
        setCommandsEnabled(true);
    });

    ResetLogGrids(Layout::Management);
    lblMessage->setText(QStringLiteral("Waiting..."));
    LabelTotal->setText(QStringLiteral("Total : "));
    repaintNow();
    m_ui.setBusy(true);

    const qint32 machine = m_machineNumber;
    TerminalBracket bracket(m_terminal, machine);
    if (!bracket) {
        lblMessage->setText(kNoDevice);
        return;
    }
    if (!(all ? m_terminal.ReadAllSLogData(machine) : m_terminal.ReadSuperLogData(machine))) {
        lblMessage->setText(lastErrorName(m_terminal));
        return;
    }
    const bool andDelete = chkAndDelete->isChecked();

    lblMessage->setText(all ? QStringLiteral("Getting...") : QStringLiteral("Getting ..."));
    m_ui.setBusy(true);
    repaintNow();
    gridSLogData->setUpdatesEnabled(false);

    // The counter grows without a fixed bound; the log is the terminal's copy,
    // finite, and every fetch moves through it.
    qint64 listed = 0;
    QString failure; // of a fetch that failed rather than finding the log's end
    for (qint64 i = 1;; ++i) {
        ManagementLogRecord r;
        const auto fetch = all ? &TermCtl::GetAllSLogData : &TermCtl::GetSuperLogData;
        if (!(m_terminal.*fetch)(machine, r.tmNo, r.sEnlNo, r.sMNo, r.gEnlNo, r.gMNo, r.manipulation, r.fpNo,
                                 r.year, r.month, r.day, r.hour, r.minute, r.second)) {
            if (!lastErrorIs(m_terminal, ERR_LOG_END))
                failure = lastErrorName(m_terminal);
            break;
        }
        m_managementModel->addRecord(r, i);
        listed = i;
        showTotal(i, false);
        repaintNow();
    }
    if (listed > 0)
        showTotal(listed, true);
    m_managementModel->flush();
    gridSLogData->setUpdatesEnabled(true);

    const QString result = readResult(
        all ? QStringLiteral("ReadAllSLogData OK") : QStringLiteral("ReadSuperLogData OK"), failure);
    lblMessage->setText(andDelete ? withNote(result, emptyIfAllListed(false, listed, failure)) : result);
}

void frmLog::cmdGLogSearchRange_Click()
{
    const TerminalConversation conversation(m_terminal.conversation(), appendTo(lblMessage));
    if (!conversation)
        return;
    lblMessage->setText(QStringLiteral("Working..."));
    repaintNow();

    const qint32 machine = m_machineNumber;
    TerminalBracket bracket(m_terminal, machine);
    if (!bracket) {
        lblMessage->setText(kNoDevice);
        // The enable half is sent after "No Device" too.
        m_terminal.EnableDevice(machine, true);
        return;
    }
    const bool useRange = chkUseSearchRange->isChecked();
    QString xml;
    m_terminal.XmlAddText(xml, QStringLiteral("REQUEST"), QStringLiteral("SetGLogSearchRange"));
    m_terminal.XmlAddText(xml, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
    m_terminal.XmlAddInt(xml, QStringLiteral("MachineID"), machine);
    m_terminal.XmlAddBool(xml, QStringLiteral("UseSearchRange"), useRange);
    if (useRange) {
        const QDate start = dtGLogSearchStartTime->date();
        const QDate end = dtGLogSearchEndTime->date();
        m_terminal.XmlAddLong(xml, QStringLiteral("StartYear"), start.year());
        m_terminal.XmlAddLong(xml, QStringLiteral("StartMonth"), start.month());
        m_terminal.XmlAddLong(xml, QStringLiteral("StartDate"), start.day());
        m_terminal.XmlAddLong(xml, QStringLiteral("EndYear"), end.year());
        m_terminal.XmlAddLong(xml, QStringLiteral("EndMonth"), end.month());
        m_terminal.XmlAddLong(xml, QStringLiteral("EndDate"), end.day());
    }
    lblMessage->setText(m_terminal.RunXmlRequest(xml) ? QStringLiteral("SetGLogSearchRange OK")
                                                      : lastErrorName(m_terminal));
}

void frmLog::gridSLogData_Click(int gridRow)
{
    if (!m_generalLogShown || !chkShowGLogPhoto->isChecked())
        return;
    const TerminalConversation conversation(m_terminal.conversation(), appendTo(lblMessage));
    if (!conversation)
        return;
    if (gridRow == m_lastPhotoRow)
        return;
    m_lastPhotoRow = gridRow;

    const QString photoText = m_generalModels[0]->text(gridRow, 1);
    // A blank row (an empty or failed read) has no photo either: nothing is
    // fetched, rather than the photo at position 0.
    if (photoText == LogText::kNoPhoto || photoText.trimmed().isEmpty()) {
        imgGlogPhoto->clear();
        return;
    }
    lblMessage->setText(QStringLiteral("Working..."));
    repaintNow();

    bool written = false;
    {
        const qint32 machine = m_machineNumber;
        TerminalBracket bracket(m_terminal, machine);
        if (!bracket) {
            lblMessage->setText(kNoDevice);
        } else {
            QString xml;
            m_terminal.XmlAddText(xml, QStringLiteral("REQUEST"), QStringLiteral("GetGLogPhotoData"));
            m_terminal.XmlAddText(xml, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
            m_terminal.XmlAddInt(xml, QStringLiteral("MachineID"), machine);
            m_terminal.XmlAddLong(xml, QStringLiteral("PhotoPos"), mdlPublic::WholeNumber(photoText));
            if (!m_terminal.RunXmlRequest(xml)) {
                lblMessage->setText(lastErrorName(m_terminal));
            } else {
                lblMessage->setText(QStringLiteral("GetGLogPhotoData OK"));
                QByteArray buffer(PhotoFile::kPhotoBytes, '\0');
                if (!m_terminal.XmlReadBytes(xml, QStringLiteral("PhotoData"), buffer,
                                             qint32(buffer.size()))) {
                    lblMessage->setText(QStringLiteral("GetGLogPhotoData - XML Parse Error!"));
                } else if (const Result<void> saved = PhotoFile::write(m_photoFilePath, buffer); !saved) {
                    lblMessage->setText(saved.error().message);
                } else {
                    written = true;
                }
            }
        }
    }
    // After a failure the picture is cleared: the file may still hold an
    // earlier photo, of another person.
    QPixmap picture;
    if (!written || !picture.load(m_photoFilePath)) {
        imgGlogPhoto->clear();
        return;
    }
    imgGlogPhoto->setPixmap(picture);
}

void frmLog::emptyLog(bool general)
{
    const TerminalConversation conversation(m_terminal.conversation(), appendTo(lblMessage));
    if (!conversation)
        return;
    lblMessage->setText(QStringLiteral("Working..."));
    repaintNow();
    const qint32 machine = m_machineNumber;
    lblMessage->setText(runCommand(m_terminal, machine, Bracket::Around, [&]() -> std::optional<QString> {
        if (general)
            return m_terminal.EmptyGeneralLogData(machine)
                       ? std::optional(QStringLiteral("EmptyGeneralLogData OK"))
                       : std::nullopt;
        return m_terminal.EmptySuperLogData(machine) ? std::optional(QStringLiteral("EmptySuperLogData OK"))
                                                     : std::nullopt;
    }));
}
