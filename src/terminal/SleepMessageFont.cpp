/*
 * Turns the texts and ticks of a font form into checked settings and writes them out as XML
 * through the terminal control. fromTexts() fills a font from the form, and toXml() passes one
 * string through the control's calls in a fixed order, with Arial as the face name.
 */
#include "SleepMessageFont.h"

#include "NumberBox.h"
#include "TermCtl.h"

using mdlPublic::CheckedNumber;
using mdlPublic::NumberRange;

Result<SleepMessageFont> SleepMessageFont::fromTexts(const Texts& texts)
{
    SleepMessageFont font;
    // The pointers lead into the local font, so an accepted number lands in its field at once. The
    // first box to fail, height before width before weight, ends the loop and its label opens the
    // message: "Font Width: Value out of range: ...".
    const std::pair<const QString*, std::pair<qint32*, const char*>> boxes[] = {
        {&texts.height, {&font.height, "Font Height"}},
        {&texts.width, {&font.width, "Font Width"}},
        {&texts.weight, {&font.weight, "Font Weight"}},
    };
    for (const auto& [text, target] : boxes) {
        const Result<qint32> value = CheckedNumber(*text, NumberRange::int32());
        if (!value)
            return Error{0, QLatin1String(target.second) + QStringLiteral(": ") + value.error().message};
        *target.first = *value;
    }
    font.italic = texts.italic;
    font.underline = texts.underline;
    font.strikeOut = texts.strikeOut;
    if (texts.debugOut)
        font.debugOut = texts.debugOutputFile;
    return font;
}

QString SleepMessageFont::toXml(TermCtl& terminal) const
{
    QString xml;
    terminal.XmlAddText(xml, QStringLiteral("FaceName"), QStringLiteral("Arial"));
    terminal.XmlAddInt(xml, QStringLiteral("Height"), height);
    terminal.XmlAddInt(xml, QStringLiteral("Width"), width);
    terminal.XmlAddInt(xml, QStringLiteral("Weight"), weight);
    terminal.XmlAddBool(xml, QStringLiteral("Italic"), italic);
    terminal.XmlAddBool(xml, QStringLiteral("Underline"), underline);
    terminal.XmlAddBool(xml, QStringLiteral("StrikeOut"), strikeOut);
    // Without a debug file name the element is left out, not written empty.
    if (!debugOut.isEmpty())
        terminal.XmlAddText(xml, QStringLiteral("DebugOut"), debugOut);
    return xml;
}
