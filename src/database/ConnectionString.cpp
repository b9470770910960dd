/*
 * Walks the text once with a single index and collects key/value pairs in order; the first
 * malformed entry ends the walk with an error and no partial result. Lookups scan those pairs
 * linearly, and the parser uses the same lookup to drop repeated keys. Quoting is the reverse step
 * for one value, so its brace doubling must stay in step with the parser's brace loop.
 */
#include "ConnectionString.h"

namespace {

Error malformed(int entry, const QString& why)
{
    return Error{-1,
                 QStringLiteral("The connection string is malformed at entry %1: %2").arg(entry).arg(why)};
}

} // namespace

Result<ConnectionString> ConnectionString::parse(const QString& text)
{
    ConnectionString result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    int entry = 0;
    while (i < n) {
        if (text.at(i) == QLatin1Char(';') || text.at(i).isSpace()) {
            ++i;
            continue;
        }
        // Counted from 1; stray semicolons and blanks were skipped above and do not count.
        ++entry;
        const qsizetype equals = text.indexOf(QLatin1Char('='), i);
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), i);
        // Without the semicolon test, "A;B=1" would give the key "A;B".
        if (equals < 0 || (semicolon >= 0 && semicolon < equals))
            return malformed(entry, QStringLiteral("no \"=\" after the key"));
        const QString key = text.mid(i, equals - i).trimmed();
        if (key.isEmpty())
            return malformed(entry, QStringLiteral("empty key"));
        i = equals + 1;

        QString value;
        if (i < n && text.at(i) == QLatin1Char('{')) {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text.at(i);
                if (c == QLatin1Char('}')) {
                    // The pair is tested before the single brace: in "{x}}}" the first two give
                    // one "}" and the third closes, leaving "x}".
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('}')) {
                        value += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += c;
                ++i;
            }
            if (!closed)
                return malformed(entry, QStringLiteral("the value of %1 has no closing brace").arg(key));
            while (i < n && text.at(i).isSpace())
                ++i;
            if (i < n && text.at(i) != QLatin1Char(';'))
                return malformed(entry, QStringLiteral("text after the closing brace of %1").arg(key));
        } else {
            // An unbraced value is kept as written, surrounding spaces included; a brace after a
            // leading space does not quote.
            const qsizetype end = text.indexOf(QLatin1Char(';'), i);
            const qsizetype stop = end < 0 ? n : end;
            value = text.mid(i, stop - i);
            i = stop;
        }
        if (!result.contains(key))
            result.m_entries.append({key, value});
    }
    return result;
}

QString ConnectionString::quoteValue(const QString& value)
{
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
        !value.contains(QLatin1Char('}')))
        return value;
    QString braced = value;
    // Doubling comes before wrapping, or the closing brace would be doubled too.
    braced.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + braced + QLatin1Char('}');
}

bool ConnectionString::contains(const QString& key) const
{
    for (const auto& [k, v] : m_entries) {
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString ConnectionString::value(const QString& key) const
{
    for (const auto& [k, v] : m_entries) {
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    // An absent key looks like an empty value here; contains() tells them apart.
    return {};
}
