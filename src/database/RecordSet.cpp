/*
 * Looks up values in a buffered result: a column name becomes an index, and a miss travels on as
 * -1 to the index overload, which answers it with an invalid QVariant.
 */
#include "RecordSet.h"

RecordSet::RecordSet(QStringList columns, QList<QVariantList> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows))
{}

int RecordSet::columnIndex(const QString& column) const
{
    // The first match wins when two columns share a name.
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(column, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

QVariant RecordSet::value(int row, const QString& column) const
{
    return value(row, columnIndex(column));
}

QVariant RecordSet::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0)
        return {};
    const QVariantList& values = m_rows.at(row);
    if (column >= values.size())
        return {};
    return values.at(column);
}
