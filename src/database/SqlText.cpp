/*
 * Turns values into pieces of MySQL statement text and checks text that is to be spliced in as it
 * stands.
 */
#include "SqlText.h"

#include <QRegularExpression>

namespace SqlText {

QString escape(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case 0:
            out += QLatin1String("\\0");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case 0x1a:
            out += QLatin1String("\\Z");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\'':
            out += QLatin1String("\\'");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool isPlainNumber(const QString& text)
{
    // \z, unlike $, does not match before a trailing line feed, so "5\n" is refused.
    static const QRegularExpression number(QStringLiteral("\\A[-+]?[0-9]+(\\.[0-9]+)?\\z"));
    return number.match(text).hasMatch();
}

QString numberOrLiteral(const QVariant& value)
{
    // Tested first, because a null value's toString would end up as an empty quoted literal.
    if (value.isNull())
        return QStringLiteral("NULL");
    const QString text = value.toString();
    // "12.50" goes out bare; "1e5" and ".5" do not match and are quoted.
    if (isPlainNumber(text))
        return text;
    return QLatin1Char('\'') + escape(text) + QLatin1Char('\'');
}

bool isValidWorkUnitList(const QString& text)
{
    // "1, 'A''B'" passes, "1,,2" does not. A backslash is refused because MySQL could read it as
    // escaping the closing quote.
    static const QRegularExpression list(QStringLiteral(
        "\\A\\s*(?:[-+]?[0-9]+|'(?:[^'\\\\]|'')*')\\s*(?:,\\s*(?:[-+]?[0-9]+|'(?:[^'\\\\]|'')*')\\s*)*\\z"));
    return list.match(text).hasMatch();
}

} // namespace SqlText
