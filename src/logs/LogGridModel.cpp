/*
 * Presents log records as a table whose rows grow in batches. Adding a record only stores it in
 * m_rows; views learn of it when flush() raises m_committed to the record count and sends the
 * matching signals. The model interface (rowCount(), data()) therefore goes by m_committed, while
 * gridRows() and text() go by all stored records and can count a header row as row 0.
 * GeneralLogModel and ManagementLogModel supply the cell texts and alignments that the shared part
 * asks for.
 */
#include "LogGridModel.h"

#include <algorithm>

LogGridModel::LogGridModel(bool headerRow, QObject* parent)
    : QAbstractTableModel(parent), m_headerRow(headerRow)
{}

// An empty log still has one blank data row, so 0 and 1 records give the same height. Without
// leading blank rows, 0, 1 and 5 records make 1, 1 and 5 rows.
qsizetype LogGridModel::modelRows(qsizetype records) const
{
    return blankLeadingRows() + std::max<qsizetype>(1, records);
}

int LogGridModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(modelRows(m_committed));
}

int LogGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant LogGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignment(index.column()) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    // Negative for the blank leading rows, and not below m_committed for the empty row of a log
    // without committed records; both show as empty text.
    const qsizetype record = index.row() - blankLeadingRows();
    if (record < 0 || record >= m_committed)
        return QString();
    return recordText(record, index.column());
}

QVariant LogGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_headers.value(section);
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignment(section) | Qt::AlignVCenter);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void LogGridModel::setHeaders(const QStringList& headers)
{
    m_headers = headers;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

void LogGridModel::reset()
{
    // The records and m_committed are both cleared between the begin and end calls, so views do
    // not ask for rows that are gone.
    beginResetModel();
    clearRecords();
    m_committed = 0;
    endResetModel();
}

// From 0 to 5 records without leading blank rows: row 0 already exists and is only reported as
// changed, then rows 1 to 4 are inserted. From 5 to 8, only rows 5 to 7 are inserted.
void LogGridModel::flush()
{
    const qsizetype total = recordCount();
    if (m_committed == total)
        return;
    if (m_committed == 0) {
        // The first record fills the empty data row the grid already has.
        m_committed = 1;
        const int row = int(blankLeadingRows());
        Q_EMIT dataChanged(index(row, 0), index(row, kColumns - 1));
    }
    if (m_committed < total) {
        // The range must be worked out from the old count, and m_committed may change only after
        // beginInsertRows(), as rowCount() has to give the old height until then.
        beginInsertRows({}, int(modelRows(m_committed)), int(modelRows(total) - 1));
        m_committed = total;
        endInsertRows();
    }
}

qsizetype LogGridModel::gridRows() const
{
    return modelRows(recordCount()) + (m_headerRow ? 1 : 0);
}

QString LogGridModel::text(qsizetype gridRow, int column) const
{
    if (m_headerRow) {
        if (gridRow == 0)
            return m_headers.value(column);
        // From here on rows count as in the model. With a header row and no leading blanks, grid
        // row 3 becomes 2, which is the third record.
        --gridRow;
    }
    const qsizetype record = gridRow - blankLeadingRows();
    if (record < 0 || record >= recordCount() || column < 0 || column >= kColumns)
        return {};
    return recordText(record, column);
}

void GeneralLogModel::FillGeneralLogRow(const GeneralLogRecord& record, qint32 offset, qint32 i)
{
    // Numbers must run on without gaps from `offset`: with offset 100 and two rows stored, the
    // next `i` is 103. Release builds usually leave this check out, so callers have to keep the
    // order themselves.
    Q_ASSERT(qsizetype(i) - offset == qsizetype(m_rows.size()) + 1);
    m_rows.push_back({i, record});
}

QString GeneralLogModel::recordText(qsizetype record, int column) const
{
    const Row& row = m_rows.at(size_t(record));
    const GeneralLogRecord& r = row.record;
    switch (column) {
    case 0:
        return QString::number(row.number);
    case 1:
        return LogText::photoNo(r.photoNo);
    case 2:
        return QString::number(r.enrollNo);
    case 3:
        return QString::number(r.eMachineNo);
    case 4:
        return LogText::verifyMode(r.verifyMode);
    case 5:
        return LogText::dateTime(r.year, r.month, r.day, r.hour, r.minute);
    case 6:
        // The verify mode feeds two columns, this one and column 4, through different text
        // functions.
        return LogText::daigong(r.verifyMode);
    default:
        return {};
    }
}

Qt::Alignment GeneralLogModel::alignment(int column) const
{
    return column >= 1 && column <= 6 ? Qt::AlignHCenter : Qt::AlignLeft;
}

void ManagementLogModel::addRecord(const ManagementLogRecord& record, qint64 i)
{
    // The number is stored as given, without the sequence check of FillGeneralLogRow(). The row
    // reaches views with the next flush().
    m_rows.push_back({i, record});
}

QString ManagementLogModel::recordText(qsizetype record, int column) const
{
    const Row& row = m_rows.at(size_t(record));
    const ManagementLogRecord& r = row.record;
    switch (column) {
    case 0:
        return QString::number(row.number);
    case 1:
        return QString::number(r.tmNo);
    case 2:
        return QString::number(r.sEnlNo);
    case 3:
        return QString::number(r.sMNo);
    case 4:
        return QString::number(r.gEnlNo);
    case 5:
        return QString::number(r.gMNo);
    case 6:
        return LogText::manipulation(r.manipulation);
    case 7:
        return LogText::fpNo(r.fpNo);
    case 8:
        return LogText::dateTime(r.year, r.month, r.day, r.hour, r.minute);
    default:
        return {};
    }
}

Qt::Alignment ManagementLogModel::alignment(int column) const
{
    // Column 6, the manipulation text, is left-aligned like the row number; the other columns from
    // 1 to 8 are centred. Moving a column in recordText() means changing this test too.
    return column >= 1 && column <= 8 && column != 6 ? Qt::AlignHCenter : Qt::AlignLeft;
}
