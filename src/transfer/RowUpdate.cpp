/*
 * Collects column assignments in one string over chained calls and wraps the update statement
 * around it once the caller names the row.
 */
#include "RowUpdate.h"

#include "SqlText.h"

RowUpdate& RowUpdate::text(const char* column, const QString& value, Join join)
{
    add(column, QLatin1Char('\'') + SqlText::escape(value) + QLatin1Char('\''), join);
    return *this;
}

RowUpdate& RowUpdate::expr(const char* column, const QString& expression, Join join)
{
    add(column, expression, join);
    return *this;
}

QString RowUpdate::where(const QString& rowIdSql) const
{
    return QStringLiteral("update tbRwKehadiran set ") + m_set + QStringLiteral(" where id=") + rowIdSql;
}

void RowUpdate::add(const char* column, const QString& value, Join join)
{
    // The separator goes in front of the column being added, so the join given with the first
    // column has no effect.
    if (!m_set.isEmpty())
        m_set += join == Join::CommaSpace ? QStringLiteral(", ") : QStringLiteral(",");
    m_set += QLatin1String(column) + QLatin1Char('=') + value;
}
