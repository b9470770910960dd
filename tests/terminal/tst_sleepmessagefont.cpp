// The sleep message's font as a value: read from the window's boxes, turned
// into the font description, and accepted by the glyph rendering.
#include "GlyphRenderer.h"
#include "SleepMessageFont.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"
#include "XmlText.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

SleepMessageFont::Texts boxes(const QString& height, const QString& width, const QString& weight)
{
    SleepMessageFont::Texts texts;
    texts.height = height;
    texts.width = width;
    texts.weight = weight;
    return texts;
}

/// The tags of the description's elements, in order.
QStringList tagsOf(const QString& xml)
{
    QStringList tags;
    qsizetype at = 0;
    while ((at = xml.indexOf(QLatin1Char('<'), at)) >= 0) {
        const qsizetype end = xml.indexOf(QLatin1Char('>'), at);
        const QString tag = xml.mid(at + 1, end - at - 1);
        if (!tag.startsWith(QLatin1Char('/')))
            tags << tag;
        at = end;
    }
    return tags;
}

} // namespace

class TestSleepMessageFont : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fromTheBoxes_data()
    {
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("weight");
        QTest::addColumn<QList<qint32>>("numbers"); ///< empty: refused
        QTest::addColumn<QString>("message");
        QTest::newRow("defaults") << "20"
                                  << "11"
                                  << "700" << QList<qint32>{20, 11, 700} << "";
        QTest::newRow("non-numbers send 0") << "big"
                                            << ""
                                            << "bold" << QList<qint32>{0, 0, 0} << "";
        QTest::newRow("rounded, halves to even") << "20.5"
                                                 << "11.6"
                                                 << "2x" << QList<qint32>{20, 12, 2} << "";
        QTest::newRow("height beyond 32 bits")
            << "3000000000"
            << "11"
            << "700" << QList<qint32>{}
            << "Font Height: Value out of range: 3000000000 (-2147483648 to 2147483647)";
        QTest::newRow("width beyond 32 bits")
            << "20"
            << "-3e9"
            << "700" << QList<qint32>{}
            << "Font Width: Value out of range: -3000000000 (-2147483648 to 2147483647)";
        QTest::newRow("weight beyond 32 bits")
            << "20"
            << "11"
            << "&HFFFFFFFFF" << QList<qint32>{}
            << "Font Weight: Value out of range: 68719476735 (-2147483648 to 2147483647)";
    }

    void fromTheBoxes()
    {
        QFETCH(QString, height);
        QFETCH(QString, width);
        QFETCH(QString, weight);
        QFETCH(QList<qint32>, numbers);
        QFETCH(QString, message);
        const Result<SleepMessageFont> font = SleepMessageFont::fromTexts(boxes(height, width, weight));
        if (numbers.isEmpty()) {
            QVERIFY(!font);
            QCOMPARE(font.error().message, message);
            return;
        }
        QVERIFY(font);
        QCOMPARE((QList<qint32>{font->height, font->width, font->weight}), numbers);
    }

    // The elements in their order; "DebugOut" only when its box is checked
    // and a path is given.
    void theDescription_data()
    {
        QTest::addColumn<bool>("debugOut");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("sent");
        QTest::newRow("checked with a path") << true << "/tmp/glyphs.bmp" << true;
        QTest::newRow("checked without a path") << true << "" << false;
        QTest::newRow("a path, not checked") << false << "/tmp/glyphs.bmp" << false;
    }

    void theDescription()
    {
        QFETCH(bool, debugOut);
        QFETCH(QString, path);
        QFETCH(bool, sent);
        TermCtl control;
        SleepMessageFont::Texts texts =
            boxes(QStringLiteral("18"), QStringLiteral("9"), QStringLiteral("400"));
        texts.italic = true;
        texts.strikeOut = true;
        texts.debugOut = debugOut;
        texts.debugOutputFile = path;
        const Result<SleepMessageFont> font = SleepMessageFont::fromTexts(texts);
        QVERIFY(font);
        const QString xml = font->toXml(control);
        QStringList tags{"FaceName", "Height", "Width", "Weight", "Italic", "Underline", "StrikeOut"};
        if (sent)
            tags << QStringLiteral("DebugOut");
        QCOMPARE(tagsOf(xml), tags);
        QCOMPARE(XmlText::readText(xml, QStringLiteral("FaceName")).value(), QStringLiteral("Arial"));
        QCOMPARE(XmlText::readNumber(xml, QStringLiteral("Height")).value(), 18);
        QCOMPARE(XmlText::readNumber(xml, QStringLiteral("Italic")).value(), 1);
        QCOMPARE(XmlText::readNumber(xml, QStringLiteral("Underline")).value(), 0);
        if (sent)
            QCOMPARE(XmlText::readText(xml, QStringLiteral("DebugOut")).value(), path);
    }

    // The description renders a message the terminal takes, and the debug
    // image goes where the path says.
    void renderedForTheTerminal()
    {
        QTemporaryDir dir;
        TestTerminal terminal;
        QVERIFY(terminal.start());
        TermCtl control;
        control.setGlyphRendering(&GlyphRenderer::renderFromXml); // as the main window's control
        QVERIFY(openLink(control, terminal));
        SleepMessageFont::Texts texts =
            boxes(QStringLiteral("20"), QStringLiteral("11"), QStringLiteral("700"));
        texts.debugOut = true;
        texts.debugOutputFile = dir.filePath(QStringLiteral("glyphs.bmp"));
        const Result<SleepMessageFont> font = SleepMessageFont::fromTexts(texts);
        QVERIFY(font);
        const Emulator::TerminalSettings before = terminal.state().settings;
        QString xml;
        control.XmlAddText(xml, QStringLiteral("REQUEST"), QStringLiteral("SetSleepMessage"));
        control.XmlAddText(xml, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
        control.XmlAddInt(xml, QStringLiteral("MachineID"), 1);
        QVERIFY(control.XmlAddGlyphText(xml, QStringLiteral("Hi"), before.glyphWidth, before.glyphHeight,
                                        font->toXml(control)));
        QVERIFY(control.RunXmlRequest(xml));
        QCOMPARE(terminal.state().settings.sleepMessage, QStringLiteral("Hi"));
        QVERIFY(QFileInfo::exists(texts.debugOutputFile));
    }
};

QTEST_MAIN(TestSleepMessageFont)
#include "tst_sleepmessagefont.moc"
