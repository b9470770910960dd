/*
 * Checks how text becomes glyph bitmaps inside a request. A font description is built as XML and
 * handed to XmlAddGlyphText, which calls the renderer set on the control and appends the message,
 * the glyph size and count and the bitmap bytes to the request. The tests read those elements back
 * and count the set bits of single glyphs. Each refused call must leave the request exactly as it
 * was, and a control without a renderer has to refuse too.
 */
#include "GlyphRenderer.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "XmlText.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

/// The font description as the screen saver window builds it.
QString fontXml(TermCtl& ctl, const QString& debugOut = {})
{
    // The control serves only as the XML writer here, so a plain TermCtl does as well as one that
    // can draw. DebugOut is added only for a given path; without it the description names no image
    // file.
    QString xml;
    ctl.XmlAddText(xml, QStringLiteral("FaceName"), QStringLiteral("Arial"));
    ctl.XmlAddInt(xml, QStringLiteral("Height"), 20);
    ctl.XmlAddInt(xml, QStringLiteral("Width"), 11);
    ctl.XmlAddInt(xml, QStringLiteral("Weight"), 700);
    ctl.XmlAddBool(xml, QStringLiteral("Italic"), false);
    ctl.XmlAddBool(xml, QStringLiteral("Underline"), false);
    ctl.XmlAddBool(xml, QStringLiteral("StrikeOut"), false);
    if (!debugOut.isEmpty())
        ctl.XmlAddText(xml, QStringLiteral("DebugOut"), debugOut);
    return xml;
}

// Counts the set pixels of one glyph. Glyphs lie one behind the other with equal size, so the
// index alone gives the position.
int inkOf(const QByteArray& glyphs, int index, int width, int height)
{
    // Each row is padded to whole bytes. At 12 by 24 this is (12 + 7) / 8 = 2 bytes a row and 48
    // bytes a glyph, so glyph 3 starts at byte 144.
    const int bytes = (width + 7) / 8 * height;
    int ink = 0;
    // The cast selects the 8-bit overload, so a byte with its top bit set is counted by its own
    // eight bits, whether char is signed or not.
    for (char c : glyphs.mid(qsizetype(index) * bytes, bytes))
        ink += qPopulationCount(quint8(c));
    return ink;
}

/// A terminal control that draws glyphs as the main window's does.
class RenderingControl : public TermCtl
{
public:
    // The renderer is handed in as a function, so the control itself needs no font code. A TermCtl
    // without this call cannot draw.
    RenderingControl() { setGlyphRendering(&GlyphRenderer::renderFromXml); }
};

} // namespace

class TestGlyphRenderer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rendersOneGlyphPerCharacter();
    void debugImage();
    void refusesBadSizes_data();
    void refusesBadSizes();
    void fontDescription();
    void controlWithoutRendererAddsNothing();
};

void TestGlyphRenderer::rendersOneGlyphPerCharacter()
{
    RenderingControl ctl;
    // Six characters: a letter, two that must stay blank, and three that have a meaning in XML and
    // must come back unharmed.
    const QString message = QStringLiteral("A \n<&>");
    QString request = QStringLiteral("<REQUEST>SetSleepMessage</REQUEST>");
    QVERIFY2(ctl.XmlAddGlyphText(request, message, 12, 24, fontXml(ctl)), qPrintable(ctl.lastErrorDetail()));

    QString text;
    QVERIFY(ctl.XmlReadText(request, QStringLiteral("SleepMessage"), text));
    QCOMPARE(text, message);
    QCOMPARE(ctl.XmlReadInt(request, QStringLiteral("GlyphWidth")), 12);
    QCOMPARE(ctl.XmlReadInt(request, QStringLiteral("GlyphHeight")), 24);
    // Counts the characters of the message and not those of its escaped form, in which "<" alone
    // would take four.
    QCOMPARE(ctl.XmlReadInt(request, QStringLiteral("GlyphCount")), 6);
    auto glyphs = XmlText::readBytes(request, QStringLiteral("GlyphData"));
    QVERIFY(glyphs.ok());
    QCOMPARE(glyphs->size(), 6 * 2 * 24);    // 12 pixels round up to 2 bytes a row
    QVERIFY(inkOf(*glyphs, 0, 12, 24) > 10); // "A" has ink
    QCOMPARE(inkOf(*glyphs, 1, 12, 24), 0);  // the blank has none
    QCOMPARE(inkOf(*glyphs, 2, 12, 24), 0);  // the line break stays blank
    // The "<" is drawn as a character like any other.
    QVERIFY(inkOf(*glyphs, 3, 12, 24) > 0);
    // Padding bits beyond the 12th pixel of each row are never set.
    for (qsizetype row = 0; row < glyphs->size() / 2; ++row)
        QCOMPARE(quint8(glyphs->at(row * 2 + 1)) & 0x0f, 0);
}

void TestGlyphRenderer::debugImage()
{
    RenderingControl ctl;
    // The directory and the image in it are removed when the test function ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sleep.bmp"));
    QString request;
    QVERIFY(ctl.XmlAddGlyphText(request, QStringLiteral("Hi"), 16, 16, fontXml(ctl, path)));
    QImage image(path);
    // QImage is null when the file is missing or unreadable, so this proves that a real image was
    // written.
    QVERIFY(!image.isNull());
    // The glyphs stand side by side: two of 16 pixels make a width of 32 at the height of one.
    QCOMPARE(image.size(), QSize(32, 16));

    // A debug file that cannot be written fails the operation and adds nothing.
    request = QStringLiteral("<A>1</A>");
    QVERIFY(!ctl.XmlAddGlyphText(request, QStringLiteral("Hi"), 16, 16,
                                 fontXml(ctl, dir.filePath(QStringLiteral("no/such/dir/x.bmp")))));
    QCOMPARE(request, QStringLiteral("<A>1</A>"));
}

// Each row breaks a single limit and keeps the other values acceptable, so the refusal can be
// traced to that value. The last row is exactly one character over the maximum.
void TestGlyphRenderer::refusesBadSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("length");
    QTest::newRow("zero width") << 0 << 16 << 4;
    QTest::newRow("negative height") << 16 << -1 << 4;
    QTest::newRow("huge glyph") << 100000 << 16 << 4;
    QTest::newRow("message too long") << 16 << 16 << GlyphRenderer::kMaxMessageLength + 1;
}

void TestGlyphRenderer::refusesBadSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, length);
    RenderingControl ctl;
    QString request = QStringLiteral("<A>1</A>");
    QVERIFY(!ctl.XmlAddGlyphText(request, QString(length, QLatin1Char('x')), width, height, fontXml(ctl)));
    // The sizes are refused before anything is appended, so a caller can go on using its request.
    QCOMPARE(request, QStringLiteral("<A>1</A>"));
    QCOMPARE(lastError(ctl), qint32(ERR_INVALID_PARAM));
}

void TestGlyphRenderer::fontDescription()
{
    TermCtl ctl;
    auto font = GlyphRenderer::fontFromXml(fontXml(ctl, QStringLiteral("/tmp/x.bmp")));
    QVERIFY(font.ok());
    QCOMPARE(font->faceName, QStringLiteral("Arial"));
    QCOMPARE(font->height, 20);
    QCOMPARE(font->width, 11);
    QCOMPARE(font->weight, 700);
    QCOMPARE(font->italic, false);
    QCOMPARE(font->debugOut, QStringLiteral("/tmp/x.bmp"));
    // Missing elements keep the defaults; an unreadable number is an error.
    QVERIFY(GlyphRenderer::fontFromXml(QString()).ok());
    QVERIFY(!GlyphRenderer::fontFromXml(QStringLiteral("<Height>tall</Height>")).ok());
}

void TestGlyphRenderer::controlWithoutRendererAddsNothing()
{
    // The gateway's control links no fonts: the request is left as it was.
    TermCtl ctl;
    QString request = QStringLiteral("<A>1</A>");
    QVERIFY(!ctl.XmlAddGlyphText(request, QStringLiteral("Hi"), 16, 16, fontXml(ctl)));
    QCOMPARE(request, QStringLiteral("<A>1</A>"));
    // The arguments are good this time, so the error is not ERR_INVALID_PARAM as for a bad size:
    // the control simply cannot carry out the operation.
    QCOMPARE(lastError(ctl), qint32(ERR_NON_CARRYOUT));
}

QTEST_MAIN(TestGlyphRenderer)
#include "tst_glyphrenderer.moc"
