#pragma once

#include "LogText.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

/// The rows of one of the log window's grids (9 columns; column 0 holds the
/// running record number). Rows are counted as the operator counts them:
/// a grid with a header row (gridSLogData) shows its data rows from row 1 on,
/// model row = grid row - 1; a grid without one (gridSLogData1, 2) keeps an
/// empty row 0, model row = grid row. After reset() a grid has one empty data
/// row, which the first record fills; every later record appends a row.
///
/// Records arrive one by one and stay pending until flush(), which inserts
/// them as one block of rows.
class LogGridModel : public QAbstractTableModel
{
public:
    static constexpr int kColumns = 9;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// Header texts by column (gstrLogItem); columns past the list have none.
    void setHeaders(const QStringList& headers);
    /// Empties the grid: one empty data row (and row 0 in a grid without header).
    void reset();
    /// Commits the pending records as rows.
    void flush();
    /// Records held, pending ones included.
    qsizetype records() const { return recordCount(); }
    /// Grid rows as the flex grid counts them, header row included.
    qsizetype gridRows() const;

    /// Text of a cell by grid row (row 0 of a grid with header: the header).
    QString text(qsizetype gridRow, int column) const;

protected:
    explicit LogGridModel(bool headerRow, QObject* parent);

    virtual qsizetype recordCount() const = 0;
    virtual QString recordText(qsizetype record, int column) const = 0;
    virtual Qt::Alignment alignment(int column) const = 0;
    virtual void clearRecords() = 0;

private:
    qsizetype blankLeadingRows() const { return m_headerRow ? 0 : 1; }
    qsizetype modelRows(qsizetype records) const;

    bool m_headerRow;
    QStringList m_headers;
    qsizetype m_committed = 0; ///< records shown as rows
};

/// The general log layout: PhotoNo, EnrollNo, EMachineNo, VeriMode, DateTime,
/// Daigong, centred; two unnamed columns.
class GeneralLogModel final : public LogGridModel
{
public:
    explicit GeneralLogModel(bool headerRow, QObject* parent = nullptr) : LogGridModel(headerRow, parent) {}

    /// Writes record number `i` into grid row i - offset (that row must be the
    /// next one: the grid's first data row or the row after the last).
    void FillGeneralLogRow(const GeneralLogRecord& record, qint32 offset, qint32 i);
    const GeneralLogRecord& record(qsizetype index) const { return m_rows.at(size_t(index)).record; }

private:
    struct Row
    {
        qint32 number;
        GeneralLogRecord record;
    };

    qsizetype recordCount() const override { return qsizetype(m_rows.size()); }
    QString recordText(qsizetype record, int column) const override;
    Qt::Alignment alignment(int column) const override;
    void clearRecords() override { m_rows.clear(); }

    std::vector<Row> m_rows;
};

/// The management log layout: TMNo, SEnlNo, SMNo, GEnlNo, GMNo centred,
/// Manipulation left-aligned, FpNo and DateTime centred.
class ManagementLogModel final : public LogGridModel
{
public:
    explicit ManagementLogModel(QObject* parent = nullptr) : LogGridModel(true, parent) {}

    /// Writes record number `i` (counted without bound) into grid row i.
    void addRecord(const ManagementLogRecord& record, qint64 i);

private:
    struct Row
    {
        qint64 number;
        ManagementLogRecord record;
    };

    qsizetype recordCount() const override { return qsizetype(m_rows.size()); }
    QString recordText(qsizetype record, int column) const override;
    Qt::Alignment alignment(int column) const override;
    void clearRecords() override { m_rows.clear(); }

    std::vector<Row> m_rows;
};
