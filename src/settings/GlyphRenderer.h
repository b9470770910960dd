#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

/// Renders a message into the terminal's glyph bitmaps: one glyph of
/// width x height pixels per UTF-16 code unit, one bit per pixel (1 = ink),
/// rows padded to whole bytes, most significant bit first, rows top to bottom.
namespace GlyphRenderer {

/// The font of the rendering, as the font description XML gives it.
struct Font
{
    QString faceName = QStringLiteral("Arial");
    int height = 0; ///< pixel height; 0 = the glyph height
    int width = 0;  ///< average character width in pixels; 0 = the font's own
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QString debugOut; ///< file for a debug image of the rendered glyphs; empty = none
};

constexpr int kMaxGlyphSide = 256;
constexpr int kMaxMessageLength = 1024;

/// Reads the font description elements ("FaceName", "Height", "Width",
/// "Weight", "Italic", "Underline", "StrikeOut", "DebugOut"); missing elements
/// keep their defaults, a present element that cannot be read is an Error.
Result<Font> fontFromXml(const QString& fontXml);

/// All glyphs of the text, one after the other. Needs a running
/// QGuiApplication (fonts come from the platform); writes the debug image
/// (a BMP strip of all glyphs) when the font asks for one.
Result<QByteArray> render(const QString& text, int glyphWidth, int glyphHeight, const Font& font);

/// fontFromXml() then render(): what the terminal control draws a sleep
/// message with (TermCtl::setGlyphRendering).
Result<QByteArray> renderFromXml(const QString& text, qint32 glyphWidth, qint32 glyphHeight,
                                 const QString& fontXml);

} // namespace GlyphRenderer
