#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>

/// A query result held whole in memory, so its row count is known as soon as
/// the query returns. Column names match case-insensitively, as the server's do.
class RecordSet
{
public:
    RecordSet() = default;
    RecordSet(QStringList columns, QList<QVariantList> rows);

    int RecordCount() const { return static_cast<int>(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const QStringList& columns() const { return m_columns; }

    bool hasColumn(const QString& column) const { return columnIndex(column) >= 0; }
    /// The value at row and column; an invalid QVariant when either is out of range.
    QVariant value(int row, const QString& column) const;
    QVariant value(int row, int column) const;

private:
    int columnIndex(const QString& column) const;

    QStringList m_columns;
    QList<QVariantList> m_rows;
};
