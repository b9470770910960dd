/*
 * Checks how the control adds elements to a caller's string and reads them back by tag name, as
 * text, numbers or bytes. Most tests come in pairs, where a data function supplies the rows and
 * the test of the same name runs once for each. The common rule is that a refused call leaves the
 * caller's text, value or buffer as it was, and several tests also check the last error. Reading
 * many tags at once is compared with reading them one by one, so that the two ways cannot drift
 * apart. Error names are checked here as well.
 */
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "XmlText.h"

#include <QtTest>

/// The XML element operations of the terminal control: they work on the
/// caller's text alone, so no terminal is needed here.
class TestXmlText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void errorNames_data();
    void errorNames();
    void textRoundTrip_data();
    void textRoundTrip();
    void textRefusesNonXmlCharacters();
    void numbersRoundTrip_data();
    void numbersRoundTrip();
    void badNumbers_data();
    void badNumbers();
    void bytesRoundTrip_data();
    void bytesRoundTrip();
    void readBytesNeverOverruns_data();
    void readBytesNeverOverruns();
    void addBytesChecksLength();
    void readTextMax_data();
    void readTextMax();
    void readFindsElements_data();
    void readFindsElements();
    void readTextsAgreesWithReadText_data();
    void readTextsAgreesWithReadText();
    void badTagsLeaveTextUnchanged_data();
    void badTagsLeaveTextUnchanged();
    void requestBuiltInOrder();

private:
    // Shared by all tests and rows, so its last error carries over from one to the next. Check it
    // directly after the call it belongs to.
    TermCtl m_ctl;
};

void TestXmlText::errorNames_data()
{
    QTest::addColumn<qint32>("code");
    QTest::addColumn<QString>("name");
    // The position in this array is the error code, so the order matters: index 4 is
    // ERR_INVALID_PARAM.
    const char* names[] = {"SUCCESS",       "ERR_COMPORT_ERROR", "ERR_WRITE_FAIL",
                           "ERR_READ_FAIL", "ERR_INVALID_PARAM", "ERR_NON_CARRYOUT",
                           "ERR_LOG_END",   "ERR_MEMORY",        "ERR_MULTIUSER"};
    for (qint32 code = 0; code <= 8; ++code)
        QTest::addRow("%d", code) << code << QString::fromLatin1(names[code]);
    // Codes on both sides of the known range, up to the limits of 32 bits, have an empty name.
    // Comparing with QString() accepts null and empty strings alike.
    for (qint32 code : {-1, 9, 100, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()})
        QTest::addRow("%d", code) << code << QString();
}

void TestXmlText::errorNames()
{
    QFETCH(qint32, code);
    QFETCH(QString, name);
    QCOMPARE(ErrorName(code), name);
}

void TestXmlText::textRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QStringLiteral("Company Name");
    QTest::newRow("empty") << QString();
    QTest::newRow("markup") << QStringLiteral("<CompanyName>x</CompanyName>");
    // Entities in the value are plain text: "&amp;" must come back as five characters, not as one
    // ampersand, so each ampersand has to be escaped when written.
    QTest::newRow("ampersands and entities") << QStringLiteral("A & B &amp; &lt; &#60; &unknown;");
    QTest::newRow("quotes") << QStringLiteral("O'Brien said \"hi\"");
    // Added without escaping, this would end a CDATA section and the element itself, and the rest
    // would be read as another element.
    QTest::newRow("closing tag of itself") << QStringLiteral("]]></Name><Name>injected");
    // An XML reader turns a literal CR LF or CR into LF, so the carriage returns come back only if
    // they are written as character references.
    QTest::newRow("line ends") << QStringLiteral("a\r\nb\rc\nd\te");
    // Reading must not trim, or take an element holding only white space for an empty one.
    QTest::newRow("blanks only") << QStringLiteral("  \n ");
    // The last character lies outside the 16-bit range and takes two QChars, which must stay
    // together.
    QTest::newRow("non-Latin") << QStringLiteral("Jürgen 中文 \U0001F600");
}

void TestXmlText::textRoundTrip()
{
    QFETCH(QString, value);
    QString xml;
    QVERIFY(m_ctl.XmlAddText(xml, QStringLiteral("REQUEST"), QStringLiteral("SetCustomerInfo")));
    QVERIFY(m_ctl.XmlAddTextRef(xml, QStringLiteral("CompanyName"), value));
    // The suffix makes the two values differ, so reading the wrong element would show, also in the
    // empty row.
    QVERIFY(m_ctl.XmlAddText(xml, QStringLiteral("CustomerName"), value + QStringLiteral("2")));
    QVERIFY(XmlText::isWellFormed(xml));

    // Starting from a different text proves that a successful read of an empty element does set
    // the value to empty.
    QString read = QStringLiteral("untouched");
    QVERIFY(m_ctl.XmlReadText(xml, QStringLiteral("CompanyName"), read));
    QCOMPARE(read, value);
    QVERIFY(m_ctl.XmlReadTextMax(xml, QStringLiteral("CustomerName"), read, 128));
    QCOMPARE(read, value + QStringLiteral("2"));
    // The first element is read last: elements are found by name, whatever the order of the reads.
    QVERIFY(m_ctl.XmlReadText(xml, QStringLiteral("REQUEST"), read));
    QCOMPARE(read, QStringLiteral("SetCustomerInfo"));
}

void TestXmlText::textRefusesNonXmlCharacters()
{
    // XML 1.0 allows none of these, not even as character references: a zero character, a control
    // character and half of a surrogate pair. The length 5 is given because the string would
    // otherwise end at its zero.
    for (const QString& bad :
         QStringList{QString::fromUtf8("nul\0x", 5), QStringLiteral("bell\a"), QString(QChar(0xD800))}) {
        QString xml = QStringLiteral("<A>1</A>");
        QVERIFY(!m_ctl.XmlAddText(xml, QStringLiteral("Name"), bad));
        QCOMPARE(xml, QStringLiteral("<A>1</A>"));
        QCOMPARE(lastError(m_ctl), qint32(ERR_INVALID_PARAM));
    }
}

void TestXmlText::numbersRoundTrip_data()
{
    QTest::addColumn<qint32>("value");
    for (qint32 v : {0, 1, -1, 2024, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()})
        QTest::addRow("%d", v) << v;
}

void TestXmlText::numbersRoundTrip()
{
    QFETCH(qint32, value);
    QString xml;
    QVERIFY(m_ctl.XmlAddInt(xml, QStringLiteral("MachineID"), value));
    QVERIFY(m_ctl.XmlAddLong(xml, QStringLiteral("PhotoPos"), value));
    // Each nonzero value is added as true, so -1 here is read back as the number 1 below.
    QVERIFY(m_ctl.XmlAddBool(xml, QStringLiteral("UseSearchRange"), value != 0));
    QCOMPARE(m_ctl.XmlReadInt(xml, QStringLiteral("MachineID")), value);
    QCOMPARE(m_ctl.XmlReadLong(xml, QStringLiteral("PhotoPos")), value);
    QCOMPARE(m_ctl.XmlReadInt(xml, QStringLiteral("UseSearchRange")), value != 0 ? 1 : 0);
    // The test before this one leaves ERR_INVALID_PARAM in the shared control, so in a full run
    // this also shows that success clears an earlier error.
    QCOMPARE(lastError(m_ctl), qint32(SUCCESS));
}

void TestXmlText::badNumbers_data()
{
    QTest::addColumn<QString>("xml");
    QTest::newRow("missing") << QStringLiteral("<Width>5</Width>");
    QTest::newRow("not a number") << QStringLiteral("<Height>abc</Height>");
    QTest::newRow("fraction") << QStringLiteral("<Height>1.5</Height>");
    // One above the largest qint32, 2147483647; it must be refused, not wrapped to a negative
    // number. The next row is one below the smallest.
    QTest::newRow("above 32 bits") << QStringLiteral("<Height>2147483648</Height>");
    QTest::newRow("below 32 bits") << QStringLiteral("<Height>-2147483649</Height>");
    QTest::newRow("empty") << QStringLiteral("<Height></Height>");
    // The number inside the nested element is not used: an element asked for as a number may hold
    // only text.
    QTest::newRow("holds elements") << QStringLiteral("<Height><X>1</X></Height>");
    // The Height element is fine by itself, but the mismatched tags before it make the whole text
    // unreadable.
    QTest::newRow("not well-formed") << QStringLiteral("<Width>5</Height><Height>5</Height>");
    // A text with a document type is refused outright, so the entity is never expanded to 7.
    QTest::newRow("document type") << QStringLiteral("<!DOCTYPE a [<!ENTITY e \"7\">]><Height>&e;</Height>");
}

void TestXmlText::badNumbers()
{
    QFETCH(QString, xml);
    // A failed read returns 0, which is also a valid number. Only the last error tells the two
    // apart.
    QCOMPARE(m_ctl.XmlReadInt(xml, QStringLiteral("Height")), 0);
    QCOMPARE(lastError(m_ctl), qint32(ERR_INVALID_PARAM));
    QVERIFY(!m_ctl.lastErrorDetail().isEmpty());
}

void TestXmlText::bytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("zeros") << QByteArray(17, '\0');
    // Covers zero bytes and bytes above 127, which would suffer if the data were handled as a C
    // string or as text.
    QTest::newRow("every byte value") << [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i)
            b.append(char(i));
        return b;
    }();
    QTest::newRow("one byte") << QByteArray(1, '\xff');
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("photo size") << QByteArray(8192, '\x5a');
}

void TestXmlText::bytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QString xml;
    // A buffer one byte longer than what is sent, as the photo window has it.
    QByteArray writeBuffer = bytes + QByteArray(1, '\x77');
    // The size passed, not the length of the buffer, decides what is sent, so the extra 0x77 must
    // not appear. In the empty row the size is 0 and the element is still added.
    QVERIFY(m_ctl.XmlAddBytes(xml, QStringLiteral("PhotoData"), writeBuffer, qint32(bytes.size())));

    QByteArray readBuffer(8193, '\0');
    QVERIFY(m_ctl.XmlReadBytes(xml, QStringLiteral("PhotoData"), readBuffer, 8192));
    QCOMPARE(readBuffer.left(bytes.size()), bytes);
    // Bytes after the data keep their zeros: reading neither fills the rest nor touches the last
    // byte, which lies beyond the size of 8192.
    QCOMPARE(readBuffer.mid(bytes.size()), QByteArray(8193 - bytes.size(), '\0'));
}

void TestXmlText::readBytesNeverOverruns_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<qint32>("size");
    QTest::addColumn<bool>("fits");
    // Nine bytes fill the test's buffer exactly. They encode to 12 characters without padding,
    // "enp6" three times.
    const QString nine =
        QStringLiteral("<D>") + QString::fromLatin1(QByteArray(9, 'z').toBase64()) + QStringLiteral("</D>");
    QTest::newRow("exactly the size") << nine << 9 << true;
    QTest::newRow("one byte too many") << nine << 8 << false;
    const QString ten =
        QStringLiteral("<D>") + QString::fromLatin1(QByteArray(10, 'z').toBase64()) + QStringLiteral("</D>");
    // The size given is 100000, but the buffer holds 9, and the smaller limit counts: 10 bytes are
    // refused, while 9 fit in the next row.
    QTest::newRow("size beyond the buffer is capped") << ten << 100000 << false;
    QTest::newRow("size beyond the buffer, data fits") << nine << 100000 << true;
    QTest::newRow("size zero") << nine << 0 << false;
    QTest::newRow("negative size") << nine << -1 << false;
    QTest::newRow("bad base64") << QStringLiteral("<D>@@@=</D>") << 9 << false;
    // Line breaks within the base64 text are skipped, so the three groups still give 9 bytes.
    QTest::newRow("wrapped base64") << QStringLiteral("<D>enp6\nenp6\r\nenp6</D>") << 9 << true;
    QTest::newRow("missing") << QStringLiteral("<E>enp6</E>") << 9 << false;
}

void TestXmlText::readBytesNeverOverruns()
{
    QFETCH(QString, xml);
    QFETCH(qint32, size);
    QFETCH(bool, fits);
    // The buffer is 9 bytes inside a larger guarded block; nothing outside
    // those 9 may change, and a failed read writes nothing at all.
    QByteArray block(32, '#');
    // The 32 bytes are split into 8 guard bytes, the buffer of 9, and 15 more guard bytes from
    // offset 17 on.
    std::span<char> buffer(block.data() + 8, 9);
    QCOMPARE(m_ctl.XmlReadBytes(xml, QStringLiteral("D"), buffer, size), fits);
    QCOMPARE(block.left(8), QByteArray(8, '#'));
    QCOMPARE(block.mid(17), QByteArray(15, '#'));
    QCOMPARE(block.mid(8, 9), fits ? QByteArray(9, 'z') : QByteArray(9, '#'));
}

void TestXmlText::addBytesChecksLength()
{
    const QByteArray buffer(4, 'a');
    QString xml = QStringLiteral("<A>1</A>");
    // The size may not exceed the 4 bytes of the buffer or be negative; both are refused before
    // the text is changed.
    QVERIFY(!m_ctl.XmlAddBytes(xml, QStringLiteral("PhotoData"), buffer, 5));
    QVERIFY(!m_ctl.XmlAddBytes(xml, QStringLiteral("PhotoData"), buffer, -1));
    QCOMPARE(xml, QStringLiteral("<A>1</A>"));
    QVERIFY(m_ctl.XmlAddBytes(xml, QStringLiteral("PhotoData"), buffer, 2));
    // Only the first two bytes, "aa", are encoded, giving "YWE=", and the new element goes after
    // the existing one.
    QCOMPARE(xml, QStringLiteral("<A>1</A><PhotoData>YWE=</PhotoData>"));
}

void TestXmlText::readTextMax_data()
{
    QTest::addColumn<qint32>("maxLength");
    QTest::addColumn<bool>("ok");
    QTest::newRow("longer than the text") << 128 << true;
    QTest::newRow("exactly the text") << 7 << true;
    // A text that is too long is refused as a whole, not cut to six characters.
    QTest::newRow("one short") << 6 << false;
    QTest::newRow("zero") << 0 << false;
    QTest::newRow("negative") << -5 << false;
}

void TestXmlText::readTextMax()
{
    QFETCH(qint32, maxLength);
    QFETCH(bool, ok);
    // The limit counts decoded characters: the content takes 14 characters in the XML but only 7
    // once the two entities are resolved.
    const QString xml = QStringLiteral("<SleepMessage>a&amp;&lt;bcde</SleepMessage>"); // 7 characters
    QString value = QStringLiteral("before");
    QCOMPARE(m_ctl.XmlReadTextMax(xml, QStringLiteral("SleepMessage"), value, maxLength), ok);
    QCOMPARE(value, ok ? QStringLiteral("a&<bcde") : QStringLiteral("before"));
}

void TestXmlText::readFindsElements_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("expected");
    QTest::newRow("flat") << QStringLiteral("<A>1</A><UserID>42</UserID>") << QStringLiteral("42");
    QTest::newRow("first of two") << QStringLiteral("<UserID>1</UserID><UserID>2</UserID>")
                                  << QStringLiteral("1");
    // The element is found at any depth. A declaration may stand only at the very start of a
    // document, while the flat rows have no single root; both shapes must be readable.
    QTest::newRow("inside a root with a declaration")
        << QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Message><Event><UserID>7</UserID></Event>"
               "</Message>")
        << QStringLiteral("7");
    QTest::newRow("CDATA") << QStringLiteral("<UserID><![CDATA[<&>]]></UserID>") << QStringLiteral("<&>");
    QTest::newRow("character references")
        << QStringLiteral("<UserID>&#65;&#x42;</UserID>") << QStringLiteral("AB");
    QTest::newRow("case matters") << QStringLiteral("<userid>1</userid><UserID>2</UserID>")
                                  << QStringLiteral("2");
}

void TestXmlText::readFindsElements()
{
    QFETCH(QString, xml);
    QFETCH(QString, expected);
    QString value;
    QVERIFY(m_ctl.XmlReadText(xml, QStringLiteral("UserID"), value));
    QCOMPARE(value, expected);
}

void TestXmlText::readTextsAgreesWithReadText_data()
{
    QTest::addColumn<QString>("xml");
    QTest::newRow("flat") << QStringLiteral("<A>1</A><B>2</B>");
    QTest::newRow("first of two") << QStringLiteral("<A>1</A><A>2</A><B>3</B>");
    QTest::newRow("declaration and root")
        << QStringLiteral("<?xml version=\"1.0\"?><Message><A>1</A><Event><B>2</B></Event></Message>");
    QTest::newRow("CDATA, references, comment")
        << QStringLiteral("<A><![CDATA[<&>]]>&#65;<!-- c -->&amp;</A><B/>");
    QTest::newRow("holds another element") << QStringLiteral("<A>1<B>2</B>3</A><C>4</C>");
    QTest::newRow("same name inside") << QStringLiteral("<A><A>x</A></A><B>y</B>");
    // The faulty rows put the error after, inside and before the wanted elements. Reading all tags
    // in one go must judge the elements ahead of the fault just as single reads do.
    QTest::newRow("fault after the elements") << QStringLiteral("<A>1</A><B>2</B><C>");
    QTest::newRow("fault inside an element") << QStringLiteral("<A>1</A><B>2<C></B>");
    QTest::newRow("fault before the elements") << QStringLiteral("<C><A>1</A><B>2</B>");
    QTest::newRow("document type") << QStringLiteral("<!DOCTYPE A><A>1</A>");
    QTest::newRow("empty text") << QString();
    QTest::newRow("plain text") << QStringLiteral("A B");
}

void TestXmlText::readTextsAgreesWithReadText()
{
    QFETCH(QString, xml);
    // One tag is absent from the texts, one is not a valid name, and "A" is asked for twice. None
    // of these may shift or spoil the results of the others.
    const QStringList tags = {QStringLiteral("A"),       QStringLiteral("B"),         QStringLiteral("C"),
                              QStringLiteral("Missing"), QStringLiteral("not a tag"), QStringLiteral("A")};
    const std::vector<Result<QString>> all = XmlText::readTexts(xml, tags);
    // One result for each tag in the order asked, repeats included; the loop below depends on it
    // when it pairs them by index.
    QCOMPARE(all.size(), std::size_t(tags.size()));
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const Result<QString> one = XmlText::readText(xml, tags[i]);
        const Result<QString>& together = all[std::size_t(i)];
        QCOMPARE(together.ok(), one.ok());
        // QCOMPARE leaves the function on a mismatch, so at this point both hold a value or both
        // an error. Errors must match in their message too.
        QCOMPARE(together.ok() ? *together : together.error().message, one.ok() ? *one : one.error().message);
    }
}

void TestXmlText::badTagsLeaveTextUnchanged_data()
{
    QTest::addColumn<QString>("tag");
    QTest::newRow("empty") << QString();
    QTest::newRow("blank inside") << QStringLiteral("User ID");
    // Written as it stands, this tag would produce markup for two elements.
    QTest::newRow("markup") << QStringLiteral("A><B");
    QTest::newRow("digit first") << QStringLiteral("1st");
    // The XML standard reserves names that begin with "xml", so this is refused although its
    // characters are valid.
    QTest::newRow("reserved") << QStringLiteral("xmlThing");
}

void TestXmlText::badTagsLeaveTextUnchanged()
{
    QFETCH(QString, tag);
    QString xml = QStringLiteral("<A>1</A>");
    QVERIFY(!m_ctl.XmlAddText(xml, tag, QStringLiteral("v")));
    QVERIFY(!m_ctl.XmlAddInt(xml, tag, 1));
    QVERIFY(!m_ctl.XmlAddBool(xml, tag, true));
    QCOMPARE(xml, QStringLiteral("<A>1</A>"));
    QString value;
    // Reading applies the same rule to tags as writing does.
    QVERIFY(!m_ctl.XmlReadText(xml, tag, value));
}

void TestXmlText::requestBuiltInOrder()
{
    // The photo request of the log window, built as the window builds it.
    QString xml;
    qint32 machine = 1;
    qint32 photoPos = 12;
    m_ctl.XmlAddText(xml, QStringLiteral("REQUEST"), QStringLiteral("GetGLogPhotoData"));
    m_ctl.XmlAddText(xml, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
    m_ctl.XmlAddInt(xml, QStringLiteral("MachineID"), machine);
    m_ctl.XmlAddLong(xml, QStringLiteral("PhotoPos"), photoPos);
    // Elements follow the order of the calls, with no root, declaration or white space between
    // them.
    QCOMPARE(xml, QStringLiteral("<REQUEST>GetGLogPhotoData</REQUEST><MSGTYPE>request</MSGTYPE>"
                                 "<MachineID>1</MachineID><PhotoPos>12</PhotoPos>"));
}

QTEST_GUILESS_MAIN(TestXmlText)
#include "tst_xmltext.moc"
