#include "frmReconcile.h"

#include "Fungsi.h"
#include "SqlText.h"
#include "TermCtl.h"
#include "TerminalWork.h"
#include "UiServices.h"
#include "WindowControls.h"

#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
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
static_assert(std::size(kTableNames) == Reconciliation::kKinds &&
              std::size(kCaptionNames) == Reconciliation::kKinds);
const QString kDay = QStringLiteral("yyyy-MM-dd");

QString captionText(Kind kind, const std::optional<Reconciliation::Report>& report)
{
    const QString title = Reconciliation::title(kind);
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
    buildControls();
    dtpFrom->setDate(QDate(today.year(), today.month(), 1));
    dtpTo->setDate(today);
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
    cmdExport->setEnabled(false);
    makeExitButton();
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
        column->addWidget(table, 1);
    }
    column->addWidget(lblMessage);
    resize(960, 760);

    connect(cmdRun, &QPushButton::clicked, this, [this] { cmdRun_Click(); });
    connect(cmdExport, &QPushButton::clicked, this, [this] { cmdExport_Click(); });
}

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

    std::optional<Reconciliation::Report> fresh;
    runChecked(
        {range, connected, workUnits},
        [&]() -> std::optional<QString> {
            std::vector<Reconciliation::Punch> punches;
            if (!Reconciliation::readLog(terminal(), machineNumber(), from, to, punches))
                return std::nullopt;
            // Compared inside the command, so that its one result line also
            // carries the conversation's note when the terminal stays disabled.
            Result<Reconciliation::Report> report =
                Reconciliation::compare(m_db, m_workUnits, from, to, punches);
            if (!report)
                return QStringLiteral("The database failed: ") + report.error().message;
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

void frmReconcile::showReport()
{
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        QTableWidget* table = m_tables[k];
        const std::vector<Reconciliation::Finding> found = m_report->of(kKinds[k]);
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
        table->setAccessibleName(WindowControls::accessibleNameOf(m_captions[k]->text()));
    }
    cmdExport->setEnabled(true);
}

void frmReconcile::cmdExport_Click()
{
    if (!m_report)
        return;
    const QString name = QStringLiteral("rekonsiliasi-%1-%2.csv")
                             .arg(m_report->from.toString(kDay), m_report->to.toString(kDay));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = ui().saveFileName(QStringLiteral("Export CSV"), QDir(folder).filePath(name),
                                           QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    // Written whole or not at all: a failed write leaves an earlier file as it was.
    QSaveFile file(path);
    const QByteArray bytes = Reconciliation::csv(*m_report).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        lblMessage->setText(QStringLiteral("Export failed: ") + QDir::toNativeSeparators(path) +
                            QStringLiteral(": ") + file.errorString());
        return;
    }
    lblMessage->setText(QStringLiteral("%1 findings exported to %2")
                            .arg(m_report->findings.size())
                            .arg(QDir::toNativeSeparators(path)));
}
