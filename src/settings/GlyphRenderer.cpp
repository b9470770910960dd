/*
 * Turns a message into packed one-bit glyphs in two passes: the characters are drawn into one grey
 * strip, a cell of fixed width per UTF-16 unit, and each cell is then thresholded and packed,
 * glyph after glyph. renderFromXml() reads the font first and draws only if that worked. Sizes,
 * text length and the application are checked before anything is drawn, and nothing is kept
 * between calls.
 */
#include "GlyphRenderer.h"

#include "TermError.h"
#include "XmlText.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace GlyphRenderer {

namespace {

Result<void> readInt(const QString& xml, const QString& tag, int& out)
{
    if (!XmlText::readText(xml, tag))
        return {}; // absent: keep the default
    // A number that is present but unreadable is an error and leaves `out` unchanged.
    auto n = XmlText::readNumber(xml, tag);
    if (!n)
        return n.error();
    out = n.value();
    return {};
}

Result<void> readBool(const QString& xml, const QString& tag, bool& out)
{
    // The current value goes in as the default, so an absent element keeps it. Any number other
    // than 0 counts as true.
    int n = out ? 1 : 0;
    auto read = readInt(xml, tag, n);
    out = n != 0;
    return read;
}

} // namespace

Result<Font> fontFromXml(const QString& fontXml)
{
    Font font;
    // A blank face name counts as absent and keeps the default.
    if (auto face = XmlText::readText(fontXml, QStringLiteral("FaceName"));
        face && !face->trimmed().isEmpty())
        font.faceName = face->trimmed();
    if (auto debug = XmlText::readText(fontXml, QStringLiteral("DebugOut")))
        font.debugOut = debug.value();
    // All six reads are done while the list is built; the loop then returns the first error in
    // this order.
    for (auto read : {readInt(fontXml, QStringLiteral("Height"), font.height),
                      readInt(fontXml, QStringLiteral("Width"), font.width),
                      readInt(fontXml, QStringLiteral("Weight"), font.weight),
                      readBool(fontXml, QStringLiteral("Italic"), font.italic),
                      readBool(fontXml, QStringLiteral("Underline"), font.underline),
                      readBool(fontXml, QStringLiteral("StrikeOut"), font.strikeOut)}) {
        if (!read)
            return read.error();
    }
    return font;
}

Result<QByteArray> render(const QString& text, int glyphWidth, int glyphHeight, const Font& wanted)
{
    if (glyphWidth < 1 || glyphWidth > kMaxGlyphSide || glyphHeight < 1 || glyphHeight > kMaxGlyphSide)
        return Error{ERR_INVALID_PARAM,
                     QStringLiteral("glyph size %1 x %2 is out of range").arg(glyphWidth).arg(glyphHeight)};
    if (text.size() > kMaxMessageLength)
        return Error{ERR_INVALID_PARAM,
                     QStringLiteral("the message is longer than %1 characters").arg(kMaxMessageLength)};
    // The cast also gives null when there is no application object at all.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Error{ERR_NON_CARRYOUT, QStringLiteral("rendering text needs the graphical application")};

    QFont font(wanted.faceName);
    // A height of 0 or less falls back to the glyph height.
    font.setPixelSize(std::clamp(wanted.height > 0 ? wanted.height : glyphHeight, 1, 4 * kMaxGlyphSide));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(wanted.weight > 0 ? wanted.weight : 400, 1, 1000)));
    font.setItalic(wanted.italic);
    font.setUnderline(wanted.underline);
    font.setStrikeOut(wanted.strikeOut);
    font.setStyleStrategy(QFont::NoAntialias);
    if (wanted.width > 0) {
        // Measured after weight and slant are set, because they can change the width. A wanted
        // width of 6 against a natural 8 gives a stretch of 75 percent.
        const int natural = QFontMetrics(font).averageCharWidth();
        if (natural > 0)
            font.setStretch(std::clamp(wanted.width * 100 / natural, 1, 4000));
    }

    const int count = static_cast<int>(text.size());
    // At least one pixel wide, since a QImage of width 0 is null and cannot be painted on. An
    // empty text thus returns an empty array.
    QImage strip(std::max(1, glyphWidth * count), glyphHeight, QImage::Format_Grayscale8);
    strip.fill(Qt::white);
    {
        // The enclosing block ends the painter before the pixels are read.
        QPainter painter(&strip);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < count; ++i) {
            const QChar ch = text[i];
            if (ch == u'\n' || ch == u'\r' || ch.isSurrogate())
                continue; // line breaks and halves of a pair stay blank
            painter.drawText(QRect(i * glyphWidth, 0, glyphWidth, glyphHeight), Qt::AlignCenter, QString(ch));
        }
    }

    // Rounds up to whole bytes: 12 pixels take 2 bytes, and so do 16. The zero fill leaves the
    // padding bits clear.
    const int rowBytes = (glyphWidth + 7) / 8;
    QByteArray glyphs(static_cast<qsizetype>(count) * rowBytes * glyphHeight, '\0');
    char* out = glyphs.data();
    for (int i = 0; i < count; ++i) {
        for (int y = 0; y < glyphHeight; ++y) {
            const uchar* line = strip.constScanLine(y) + static_cast<qsizetype>(i) * glyphWidth;
            for (int x = 0; x < glyphWidth; ++x) {
                // Darker than mid-grey is ink. For x = 10 this sets 0x80 >> 2 = 0x20 in byte 1 of
                // the row.
                if (line[x] < 128)
                    out[x / 8] = static_cast<char>(out[x / 8] | (0x80 >> (x % 8)));
            }
            out += rowBytes;
        }
    }

    // A debug image that cannot be written fails the whole call, although the glyphs are finished.
    if (!wanted.debugOut.isEmpty() &&
        !strip.convertToFormat(QImage::Format_Mono).save(wanted.debugOut, "BMP"))
        return Error{ERR_INVALID_PARAM,
                     QStringLiteral("cannot write the debug image \"%1\"").arg(wanted.debugOut)};
    return glyphs;
}

Result<QByteArray> renderFromXml(const QString& text, qint32 glyphWidth, qint32 glyphHeight,
                                 const QString& fontXml)
{
    const Result<Font> font = fontFromXml(fontXml);
    if (!font)
        return font.error();
    return render(text, glyphWidth, glyphHeight, *font);
}

} // namespace GlyphRenderer
