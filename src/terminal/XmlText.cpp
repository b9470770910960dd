/*
 * Builds XML fragments by appending elements to a string and reads element texts back by tag.
 * Writing goes from addText() through escape() to addRaw(), while reading wraps the fragment in a
 * private root element and walks it with a stream reader. readNumber() and readBytes() convert
 * what readText() finds, and readTexts() has to give the same results as readText() for several
 * tags in a single walk. No state is kept between calls, and failures are returned as Error values
 * or false.
 */
#include "XmlText.h"

#include "TermError.h"

#include <QXmlStreamReader>

#include <functional>
#include <limits>

namespace XmlText {

namespace {

// The element texts are fragments (a sequence of elements); reading wraps them
// in a root of our own so that the XML reader accepts them.
const QString kRootOpen = QStringLiteral("<RavelinXmlFragment>");
// Must name the same element as kRootOpen, or no wrapped text would parse. This root sits at depth
// 1 in the readers below, so the fragment's own elements start at depth 2.
const QString kRootClose = QStringLiteral("</RavelinXmlFragment>");

Error invalid(const QString& message)
{
    return Error{ERR_INVALID_PARAM, message};
}

// Leaves out most control characters, the surrogates, U+FFFE and U+FFFF. escape() passes single
// UTF-16 units and handles surrogate pairs before it calls this.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

/// The fragment without a leading XML declaration, wrapped in our root.
QString wrapped(const QString& xml)
{
    // A declaration is legal only at the very start of a document, so it has to be cut off before
    // the root tag goes in front. One without its closing mark stays in and makes the reader
    // report an error.
    QStringView body(xml);
    const QStringView trimmed = body.trimmed();
    if (trimmed.startsWith(u"<?xml")) {
        const qsizetype end = trimmed.indexOf(u"?>");
        if (end >= 0)
            body = trimmed.mid(end + 2);
    }
    return kRootOpen + body + kRootClose;
}

} // namespace

bool isValidTag(const QString& tag)
{
    // Refusing the empty name also matters to readTexts(), where an empty collecting tag means
    // that no element is open.
    if (tag.isEmpty() || tag.size() > 128)
        return false;
    for (qsizetype i = 0; i < tag.size(); ++i) {
        const char16_t c = tag[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        // Digits, '-' and '.' count only after the first character, so "A1" passes and "1A" fails.
        if (!(letter || (i > 0 && other)))
            return false;
    }
    // Names starting with "xml" are reserved.
    return !tag.startsWith(QLatin1String("xml"), Qt::CaseInsensitive);
}

Result<QString> escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // A valid pair is copied whole and the index moves past its low half. Without this branch
        // the check below would refuse both halves, as it does a lone surrogate.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += ch;
            out += text[++i];
            continue;
        }
        if (ch.isSurrogate() || !isXmlChar(ch.unicode()))
            return invalid(QStringLiteral("character U+%1 cannot be carried in XML")
                               .arg(ch.unicode(), 4, 16, QLatin1Char('0')));
        switch (ch.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&apos;");
            break;
        case u'\r':
            // A literal CR would be turned into LF by any XML reader.
            out += QLatin1String("&#13;");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

Result<void> addRaw(QString& xml, const QString& tag, const QString& value)
{
    // The tag is checked before anything is appended, which keeps xml unchanged on failure. The
    // value goes in verbatim, so any markup in it becomes part of the structure.
    if (!isValidTag(tag))
        return invalid(QStringLiteral("\"%1\" is not a valid element name").arg(tag));
    xml += QLatin1Char('<') + tag + QLatin1Char('>') + value + QLatin1String("</") + tag + QLatin1Char('>');
    return {};
}

Result<void> addText(QString& xml, const QString& tag, const QString& value)
{
    auto escaped = escape(value);
    if (!escaped)
        return escaped.error();
    return addRaw(xml, tag, escaped.value());
}

Result<QString> readText(const QString& xml, const QString& tag)
{
    if (!isValidTag(tag))
        return invalid(QStringLiteral("\"%1\" is not a valid element name").arg(tag));
    QXmlStreamReader reader(wrapped(xml));
    int depth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return invalid(QStringLiteral("document type declarations are not accepted"));
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        // Depth 1 is the wrapping root, which must not match even if the tag has its name.
        if (depth < 2 || reader.name() != tag)
            continue;
        QString value;
        // Text can arrive in pieces, for instance around a comment, so "a<!--x-->b" is joined to
        // "ab". An empty element returns an empty string, not an error. Returning at the end tag
        // leaves the rest unread, so later faults go unnoticed.
        for (;;) {
            const auto inner = reader.readNext();
            if (inner == QXmlStreamReader::Characters)
                value += reader.text();
            else if (inner == QXmlStreamReader::EndElement)
                return value;
            else if (inner == QXmlStreamReader::StartElement)
                return invalid(QStringLiteral("element \"%1\" holds other elements").arg(tag));
            else if (inner == QXmlStreamReader::Invalid || reader.atEnd())
                return invalid(
                    QStringLiteral("the XML text is not well-formed: %1").arg(reader.errorString()));
        }
    }
    // A parse error also ends the loop, so it has to be told apart from a tag that is simply
    // absent.
    if (reader.hasError())
        return invalid(QStringLiteral("the XML text is not well-formed: %1").arg(reader.errorString()));
    return invalid(QStringLiteral("element \"%1\" not found").arg(tag));
}

std::vector<Result<QString>> readTexts(const QString& xml, const QStringList& tags)
{
    // What readText() would do for each tag, in one walk: a tag waits until
    // its first element starts, then collects that element's text; a child
    // element, a document type or a fault in the text ends its wait or its
    // collection with readText()'s error.
    std::vector<Result<QString>> results;
    std::vector<bool> settled;
    results.reserve(std::size_t(tags.size()));
    for (const QString& tag : tags) {
        const bool valid = isValidTag(tag);
        // The empty string is only a placeholder, since each unsettled tag gets its real result
        // before the function returns. Invalid names start out settled and keep their error.
        results.push_back(
            valid ? Result<QString>(QString())
                  : Result<QString>(invalid(QStringLiteral("\"%1\" is not a valid element name").arg(tag))));
        settled.push_back(!valid);
    }
    // Fills every unsettled position holding this tag, so a tag listed twice gets the same result
    // twice. Settled positions are skipped, which makes the first element of a name win.
    const auto settle = [&](const QString& tag, const Result<QString>& result) {
        for (std::size_t i = 0; i < settled.size(); ++i) {
            if (!settled[i] && tags[qsizetype(i)] == tag) {
                results[i] = result;
                settled[i] = true;
            }
        }
    };
    const auto waiting = [&](QStringView name) {
        for (std::size_t i = 0; i < settled.size(); ++i) {
            if (!settled[i] && tags[qsizetype(i)] == name)
                return true;
        }
        return false;
    };
    const auto settleAllWaiting = [&](const std::function<Error(const QString&)>& error) {
        for (std::size_t i = 0; i < settled.size(); ++i) {
            if (!settled[i])
                settle(tags[qsizetype(i)], error(tags[qsizetype(i)]));
        }
    };

    QXmlStreamReader reader(wrapped(xml));
    int depth = 0;
    QString collecting; // the tag whose first element is open; empty: none
    int collectingDepth = 0;
    QString value;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            settleAllWaiting([](const QString&) {
                return invalid(QStringLiteral("document type declarations are not accepted"));
            });
            return results;
        }
        if (token == QXmlStreamReader::Characters && !collecting.isEmpty()) {
            value += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            // The depth is compared before it is lowered, while it still counts the element being
            // closed.
            if (!collecting.isEmpty() && depth == collectingDepth) {
                settle(collecting, value);
                collecting.clear();
            }
            --depth;
        } else if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // The open element is settled with an error before the child is looked at, because the
            // child may itself be wanted. With tags A and B, "<A><B>1</B></A>" gives A the error
            // and B the text "1".
            if (!collecting.isEmpty()) {
                settle(collecting,
                       invalid(QStringLiteral("element \"%1\" holds other elements").arg(collecting)));
                collecting.clear();
            }
            if (depth >= 2 && waiting(reader.name())) {
                collecting = reader.name().toString();
                collectingDepth = depth;
                value.clear();
            }
        }
    }
    // Tags settled before a fault keep their results, as readText() would have returned by then.
    // An element still open at the fault is unsettled and gets the error too.
    const bool malformed = reader.hasError();
    const QString fault = reader.errorString();
    settleAllWaiting([&](const QString& tag) {
        return malformed ? invalid(QStringLiteral("the XML text is not well-formed: %1").arg(fault))
                         : invalid(QStringLiteral("element \"%1\" not found").arg(tag));
    });
    return results;
}

Result<qint32> readNumber(const QString& xml, const QString& tag)
{
    auto text = readText(xml, tag);
    if (!text)
        return text.error();
    return toNumber(*text, tag);
}

Result<qint32> toNumber(const QString& text, const QString& tag)
{
    const QString value = text.trimmed();
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return 1;
    if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return 0;
    bool ok = false;
    // Parsing in 64 bits lets 2147483648 be read and then refused by the range check instead of
    // wrapping. Empty text and numbers too long even for 64 bits fail through ok.
    const qlonglong n = value.toLongLong(&ok, 10);
    if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return invalid(QStringLiteral("element \"%1\" is not a 32-bit number").arg(tag));
    return static_cast<qint32>(n);
}

Result<QByteArray> readBytes(const QString& xml, const QString& tag)
{
    auto text = readText(xml, tag);
    if (!text)
        return text.error();
    QByteArray base64 = text->toLatin1();
    // White space must go first, because the strict decoding option below rejects any character
    // outside the base64 alphabet. An empty element decodes to an empty array and counts as
    // success.
    base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return invalid(QStringLiteral("element \"%1\" is not valid base64").arg(tag));
    return decoded.decoded;
}

bool isWellFormed(const QString& xml)
{
    QXmlStreamReader reader(wrapped(xml));
    int depth = 0;
    bool sawElement = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return false;
        case QXmlStreamReader::StartElement:
            // The depth is tested before it is raised, so the wrapping root (depth 0 here) does
            // not count as an element. Only a direct child of the root sets the flag.
            sawElement = sawElement || depth == 1;
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // Text between the elements of the sequence is not part of any element.
            if (depth == 1 && !reader.isWhitespace())
                return false;
            break;
        default:
            break;
        }
    }
    // The flag makes empty text, or a declaration alone, return false although the wrapped
    // document parses without error.
    return !reader.hasError() && sawElement;
}

} // namespace XmlText
