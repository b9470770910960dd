#pragma once

#include <QString>

/// Builds one "update tbRwKehadiran set ... where id=..." statement column by
/// column. Text values are escaped as string literals; expressions and
/// numbers go in as they are. Each column after the first is joined with ","
/// or, where the statement's text has one, ", ".
class RowUpdate
{
public:
    /// How a column is joined to the one before it.
    enum class Join
    {
        Comma,
        CommaSpace
    };

    RowUpdate() = default;

    /// column='value', the value escaped.
    RowUpdate& text(const char* column, const QString& value, Join join = Join::Comma);
    /// column=expression, the expression (or number) written as it is.
    RowUpdate& expr(const char* column, const QString& expression, Join join = Join::Comma);

    /// The statement for the row with the given id (already SQL text).
    QString where(const QString& rowIdSql) const;

private:
    void add(const char* column, const QString& value, Join join);

    QString m_set;
};
