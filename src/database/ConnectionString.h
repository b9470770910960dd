#pragma once

#include "Result.h"

#include <QList>
#include <QPair>
#include <QString>

/// The KEY=value entries of an ODBC-style connection string.
///
/// A value that holds ";", "{" or "}" is written in braces with every "}"
/// doubled ("PWD={a;b}}c}" is the password "a;b}c"), and read back the same
/// way, so that any value survives the round trip. Keys match
/// case-insensitively; when a key repeats, its first value counts.
class ConnectionString
{
public:
    /// Reads a connection string. The error names the entry but never shows
    /// a value, which may be a password.
    static Result<ConnectionString> parse(const QString& text);

    /// One value as it is written after "KEY=": unchanged, or braced when it
    /// would otherwise end the entry early or be misread.
    static QString quoteValue(const QString& value);

    /// True when the key is present (also with an empty value).
    bool contains(const QString& key) const;
    /// The value of a key; empty when absent.
    QString value(const QString& key) const;
    /// All entries in their order.
    const QList<QPair<QString, QString>>& entries() const { return m_entries; }

private:
    QList<QPair<QString, QString>> m_entries;
};
