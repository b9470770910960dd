/*
 * Runs a comparison and keeps its result in m_report, which the tables, captions, CSV export and
 * row lookup all read. cmdRun_Click checks its inputs, then reads the punches and compares them
 * within one terminal command; m_report is replaced only when that succeeded, so lists and export
 * describe the same run. Selecting a row copies its number and day into the boxes, and
 * cmdExplain_Click works from those boxes and the database, needing no earlier run. A list index k
 * stands for the same kind in kKinds, both name arrays, m_tables and m_captions.
 */
#include "frmReconcile.h"

#include "DayExplanation.h"
#include "Fungsi.h"
#include "SqlText.h"
#include "TermCtl.h"
#include "TerminalWork.h"
#include "UiServices.h"
#include "WindowControls.h"
#include "frmExplain.h"

#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include <iterator>

using WindowControls::named;
using Kind = Reconciliation::Kind;

namespace {

const auto& kKinds = Reconciliation::kinds();
const char* const kTableNames[] = {"tblUnknown", "tblShared", "tblUnmerged", "tblUnmatched",
                                   "tblNotKept", "tblReview", "tblEdited"};
const char* const kCaptionNames[] = {"lblUnknown", "lblShared", "lblUnmerged", "lblUnmatched",
                                     "lblNotKept", "lblReview", "lblEdited"};
// Only the lengths are checked here. The order of both name arrays must follow kKinds by hand, or
// a table gets the object name of another kind.
static_assert(std::size(kTableNames) == Reconciliation::kKinds &&
              std::size(kCaptionNames) == Reconciliation::kKinds);
const QString kDay = QStringLiteral("yyyy-MM-dd");

QString captionText(Kind kind, const std::optional<Reconciliation::Report>& report)
{
    const QString title = Reconciliation::title(kind);
    // Before the first run the title stands alone, so that "not compared yet" does not look like
    // "nothing found". After a run with three findings it ends in " (3)", with none in " (0)".
    if (!report)
        return title;
    return title + QStringLiteral(" (") + QString::number(report->of(kind).size()) + QLatin1Char(')');
}

} // namespace

frmReconcile::frmReconcile(TermCtl& terminal, UiServices& ui, qint32 machineNumber, Fungsi& db,
                           const QString& workUnits, const QDate& today, QWidget* parent)
    : TerminalWindow(terminal, ui, machineNumber, "frmReconcile", QStringLiteral("Rekonsiliasi"), parent),
      m_db(db), m_workUnits(workUnits)
{
    // The date pickers exist only after this call, so the dates are set below it. Opened on the
    // 15th, the range runs from the 1st to the 15th and the day to explain is the 15th.
    buildControls();
    dtpFrom->setDate(QDate(today.year(), today.month(), 1));
    dtpTo->setDate(today);
    dtpDay->setDate(today);
    centreOnScreen();
}

frmReconcile::~frmReconcile() = default;

void frmReconcile::buildControls()
{
    auto* column = new QVBoxLayout(this);

    auto* range = new QHBoxLayout;
    dtpFrom = named(new QDateEdit(this), "dtpFrom");
    dtpTo = named(new QDateEdit(this), "dtpTo");
    for (QDateEdit* picker : {dtpFrom, dtpTo}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(kDay);
    }
    lblFrom = WindowControls::caption(this, "lblFrom", QStringLiteral("Dari tanggal:"), dtpFrom);
    lblTo = WindowControls::caption(this, "lblTo", QStringLiteral("Sampai tanggal:"), dtpTo);
    cmdRun = WindowControls::button(this, "cmdRun", QStringLiteral("Periksa"));
    cmdExport = WindowControls::button(this, "cmdExport", QStringLiteral("Export CSV..."));
    // There is no report to export yet; showReport() enables the button.
    cmdExport->setEnabled(false);
    makeExitButton();
    // makeExitButton() makes Exit the default button, so the role has to be taken from it before
    // "Periksa" gets it.
    cmdExit->setDefault(false);
    cmdRun->setDefault(true);
    range->addWidget(lblFrom);
    range->addWidget(dtpFrom);
    range->addWidget(lblTo);
    range->addWidget(dtpTo);
    range->addWidget(cmdRun);
    range->addStretch();
    range->addWidget(cmdExport);
    range->addWidget(cmdExit);
    column->addLayout(range);

    auto* lookup = new QHBoxLayout;
    txtEnrollNo = WindowControls::textBox(this, "txtEnrollNo");
    // An enrollment number has at most ten digits.
    txtEnrollNo->setMaximumWidth(
        txtEnrollNo->fontMetrics().horizontalAdvance(QStringLiteral("0000000000000")));
    dtpDay = named(new QDateEdit(this), "dtpDay");
    dtpDay->setCalendarPopup(true);
    dtpDay->setDisplayFormat(kDay);
    lblEnrollNo = WindowControls::caption(this, "lblEnrollNo", QStringLiteral("Enroll No:"), txtEnrollNo);
    lblDay = WindowControls::caption(this, "lblDay", QStringLiteral("Day:"), dtpDay);
    cmdExplain = WindowControls::button(this, "cmdExplain", QStringLiteral("Explain..."));
    lookup->addWidget(lblEnrollNo);
    lookup->addWidget(txtEnrollNo);
    lookup->addWidget(lblDay);
    lookup->addWidget(dtpDay);
    lookup->addWidget(cmdExplain);
    lookup->addStretch();
    column->addLayout(lookup);

    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        auto* table = named(new QTableWidget(this), kTableNames[k]);
        const QStringList headers = Reconciliation::columns(kKinds[k]);
        table->setColumnCount(int(headers.size()));
        table->setHorizontalHeaderLabels(headers);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setWordWrap(false);
        table->verticalHeader()->setVisible(false);
        table->horizontalHeader()->setStretchLastSection(true);
        m_tables[k] = table;
        m_captions[k] =
            WindowControls::caption(this, kCaptionNames[k], captionText(kKinds[k], m_report), table);
        column->addWidget(m_captions[k]);
        // Equal stretch factors share the window's spare height evenly among the tables.
        column->addWidget(table, 1);
        // A line selected (however) fills the boxes; a line opened explains it.
        WindowControls::followSelectedRow(table, this, [this, k](int row) { lookUp(k, row); });
        // lookUp() has to come first: cmdExplain_Click() takes its input from the boxes, not from
        // the row.
        connect(table, &QAbstractItemView::activated, this, [this, k](const QModelIndex& index) {
            lookUp(k, index.row());
            cmdExplain_Click();
        });
    }
    column->addWidget(lblMessage);
    resize(960, 760);

    connect(cmdRun, &QPushButton::clicked, this, [this] { cmdRun_Click(); });
    connect(cmdExport, &QPushButton::clicked, this, [this] { cmdExport_Click(); });
    connect(cmdExplain, &QPushButton::clicked, this, [this] { cmdExplain_Click(); });
}

// All three checks are evaluated up front, but runChecked() reports only the first that failed, in
// the order they are passed: a bad range is named before a closed database. While a conversation
// is running it returns without reporting any of them.
void frmReconcile::cmdRun_Click()
{
    const QDate from = dtpFrom->date();
    const QDate to = dtpTo->date();
    const Result<void> range = Reconciliation::checkRange(from, to);
    const Result<void> connected =
        m_db.isOpen() ? Result<void>()
                      : Error{0, QStringLiteral("The database is not connected: nothing was compared")};
    // The list is spliced into the comparison's statements.
    const Result<void> workUnits =
        SqlText::isValidWorkUnitList(m_workUnits)
            ? Result<void>()
            : Error{0, QStringLiteral("The work-unit list \"") + m_workUnits +
                           QStringLiteral("\" is not valid (numbers or quoted texts, separated by commas): "
                                          "nothing was compared")};

    // Filled only when both the read and the comparison succeeded, and tested below for that
    // reason. The return value of runChecked() would not do: a failed comparison returns its
    // message as text, which counts there as success.
    std::optional<Reconciliation::Report> fresh;
    runChecked(
        {range, connected, workUnits},
        [&]() -> std::optional<QString> {
            std::vector<Reconciliation::Punch> punches;
            // Without a text of its own, the work leaves the wording of the result line to
            // runCommand().
            if (!Reconciliation::readLog(terminal(), machineNumber(), from, to, punches))
                return std::nullopt;
            // Compared inside the command, so that its one result line also
            // carries the conversation's note when the terminal stays disabled.
            Result<Reconciliation::Report> report =
                Reconciliation::compare(m_db, m_workUnits, from, to, punches);
            if (!report)
                return QStringLiteral("The database failed: ") + report.error().message;
            // The report is moved out before the summary is made, so the summary has to read
            // `fresh`; `report` no longer holds the findings.
            fresh = std::move(report).value();
            return Reconciliation::summary(*fresh);
        },
        kWaiting);
    // A failed read or comparison keeps the tables of the last run.
    if (!fresh)
        return;
    m_report = std::move(fresh);
    showReport();
}

// Needs m_report to be set. cmdRun_Click() calls it right after storing a new report.
void frmReconcile::showReport()
{
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        QTableWidget* table = m_tables[k];
        const std::vector<Reconciliation::Finding> found = m_report->of(kKinds[k]);
        // Removes the old cells but keeps the headers. setRowCount() alone would keep the cells of
        // rows that remain, and a finding with fewer cells than columns would then show leftovers
        // of the last run.
        table->clearContents();
        table->setRowCount(int(found.size()));
        for (int row = 0; row < int(found.size()); ++row) {
            const QStringList cells = Reconciliation::cells(found[std::size_t(row)]);
            for (int c = 0; c < int(cells.size()); ++c)
                table->setItem(row, c, new QTableWidgetItem(cells[c]));
        }
        table->resizeColumnsToContents();
        table->horizontalHeader()->setStretchLastSection(true);
        m_captions[k]->setText(captionText(kKinds[k], m_report));
        // The caption now carries a new count, so the accessible name is renewed with it.
        table->setAccessibleName(WindowControls::accessibleNameOf(m_captions[k]->text()));
    }
    // Stays enabled from the first successful run on, because m_report is never emptied again.
    cmdExport->setEnabled(true);
}

void frmReconcile::cmdExport_Click()
{
    if (!m_report)
        return;
    // The file name uses the range stored in the report, not the pickers, which may have been
    // changed since the run.
    const QString name = QStringLiteral("rekonsiliasi-%1-%2.csv")
                             .arg(m_report->from.toString(kDay), m_report->to.toString(kDay));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = ui().saveFileName(QStringLiteral("Export CSV"), QDir(folder).filePath(name),
                                           QStringLiteral("CSV files (*.csv)"));
    // An empty path ends the export and leaves the message line as it was.
    if (path.isEmpty())
        return;
    // Written whole or not at all: a failed write leaves an earlier file as it was.
    QSaveFile file(path);
    // Encoded before writing so that the count returned by write() can be compared in bytes; in
    // UTF-8 that can be more than the number of characters.
    const QByteArray bytes = Reconciliation::csv(*m_report).toUtf8();
    // The order matters: commit() is what moves the temporary file to `path`. If opening or
    // writing fails it is not reached, and the QSaveFile destructor discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        lblMessage->setText(QStringLiteral("Export failed: ") + QDir::toNativeSeparators(path) +
                            QStringLiteral(": ") + file.errorString());
        return;
    }
    // The path is filled in last, so a percent sign in a file name is not taken for a placeholder.
    lblMessage->setText(QStringLiteral("%1 findings exported to %2")
                            .arg(m_report->findings.size())
                            .arg(QDir::toNativeSeparators(path)));
}

void frmReconcile::lookUp(std::size_t list, int row)
{
    if (!m_report || row < 0)
        return;
    // The table row serves directly as index into the findings. That holds because showReport()
    // fills the rows in this order and sorting is not turned on for the tables; with sorting, a
    // row could fetch another person's finding.
    const std::vector<Reconciliation::Finding> found = m_report->of(kKinds[list]);
    // m_report is replaced before the tables are refilled, so a row may for a moment still belong
    // to a longer list of the previous run.
    if (std::size_t(row) >= found.size())
        return;
    const Reconciliation::Finding& f = found[std::size_t(row)];
    txtEnrollNo->setText(f.enrollNo);
    // A number held twice has no day of its own: the box keeps its day.
    if (f.day.isValid())
        dtpDay->setDate(f.day);
}

// Holds back while a terminal command runs but starts no conversation itself, since it reads only
// the database. The checks are made in turn and the first failure ends the method with its
// message, leaving an explanation window already open as it is. The work-unit list is checked
// again because this can be used before any comparison.
void frmReconcile::cmdExplain_Click()
{
    if (busy())
        return;
    const QString enrollNo = txtEnrollNo->text().trimmed();
    const QDate day = dtpDay->date();
    bool whole = false;
    // The conversion serves only as a check: it fails for an empty box, for "12a" and for a number
    // too large for 64 bits, while "-5" converts and is refused by its sign. The text itself is
    // passed on, so "007" keeps its zeros.
    const qint64 number = enrollNo.toLongLong(&whole);
    if (!m_db.isOpen()) {
        lblMessage->setText(QStringLiteral("The database is not connected: nothing was explained"));
        return;
    }
    if (!SqlText::isValidWorkUnitList(m_workUnits)) {
        lblMessage->setText(QStringLiteral("The work-unit list \"") + m_workUnits +
                            QStringLiteral("\" is not valid (numbers or quoted texts, separated by commas): "
                                           "nothing was explained"));
        return;
    }
    if (!whole || number < 0) {
        lblMessage->setText(QStringLiteral("The enrollment number \"%1\" is not a whole number: nothing was "
                                           "explained")
                                .arg(enrollNo));
        return;
    }
    const Result<DayExplanation> explained = DayExplanation::read(m_db, m_workUnits, enrollNo, day);
    if (!explained) {
        lblMessage->setText(QStringLiteral("The database failed: ") + explained.error().message);
        return;
    }
    // Made once and reused. Closing it only hides it, so the pointer stays valid, and as a child
    // it is deleted with this window.
    if (!m_explanation) {
        m_explanation = new frmExplain(this);
        // Centred only when made, so later explanations leave the window where the user put it.
        WindowControls::centreOnScreen(*m_explanation);
    }
    m_explanation->showExplanation(*explained);
    m_explanation->show();
    // show() does nothing for a window already visible, so it is also brought to the front and
    // given the focus.
    m_explanation->raise();
    m_explanation->activateWindow();
    lblMessage->setText(QStringLiteral("%1 on %2: %3")
                            .arg(explained->enrollNo, day.toString(kDay), explained->verdictLine()));
}
