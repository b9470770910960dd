/*
 * Pins down how mdlPublic turns typed text into numbers and IPv4 addresses into signed 32-bit
 * values and back. Val reads the leading number of a text leniently, RoundToInt32 brings a double
 * into the 32-bit range, and the WholeNumber rows expect the two effects combined. The address
 * rows rely on the same lenient reading and half-to-even rounding. Each _data slot supplies rows
 * to the slot of its name, and the tests share no state, so rows can be added on their own.
 */
#include "mdlPublic.h"

#include <QTest>

#include <cmath>
#include <limits>

class TestMdlPublic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void val_data();
    void val();
    void valOutOfRange_data();
    void valOutOfRange();
    void roundToInt32_data();
    void roundToInt32();
    void wholeNumber_data();
    void wholeNumber();
    void ipTextToLong_data();
    void ipTextToLong();
    void ipLongToText_data();
    void ipLongToText();
    void ipRoundTrip_data();
    void ipRoundTrip();
};

// Reading takes the longest leading part that makes a number and ignores the rest; with no digits
// the result is 0 and not an error.
void TestMdlPublic::val_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("only blanks") << " \t\n" << 0.0;
    QTest::newRow("integer") << "42" << 42.0;
    QTest::newRow("leading zeros") << "007" << 7.0;
    QTest::newRow("plus sign") << "+5" << 5.0;
    QTest::newRow("minus sign") << "-5" << -5.0;
    QTest::newRow("minus zero is plain zero") << "-0" << 0.0;
    // The second sign stops the reading before any digit was seen, hence 0.
    QTest::newRow("two signs") << "--5" << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("decimal") << "12.75" << 12.75;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("trailing point") << "5." << 5.0;
    QTest::newRow("point alone") << "." << 0.0;
    QTest::newRow("second point stops") << "1.2.3" << 1.2;
    QTest::newRow("comma stops") << "1,5" << 1.0;

    // Blanks, tabs and line feeds vanish wherever they stand; other
    // whitespace (carriage return, non-breaking space) stops the reading.
    QTest::newRow("blanks around") << "  12  " << 12.0;
    QTest::newRow("blank inside digits") << "1 2 3" << 123.0;
    QTest::newRow("blank after sign") << "- 4" << -4.0;
    QTest::newRow("tab and line feed inside") << "1\t2\n3" << 123.0;
    QTest::newRow("carriage return stops") << "1\r2" << 1.0;
    QTest::newRow("non-breaking space stops") << QStringLiteral("1\u00a02") << 1.0;

    QTest::newRow("exponent E") << "1.5E3" << 1500.0;
    QTest::newRow("exponent lower e") << "2e2" << 200.0;
    QTest::newRow("exponent D") << "1D3" << 1000.0;
    // D works as an exponent letter just like E: 25 times 10 to the power -1 is 2.5.
    QTest::newRow("exponent lower d") << "25d-1" << 2.5;
    QTest::newRow("exponent plus") << "1E+2" << 100.0;
    QTest::newRow("exponent minus") << "5E-1" << 0.5;
    // An exponent letter without digits after it is dropped and the 7 before it still counts.
    QTest::newRow("exponent without digits") << "7E" << 7.0;
    QTest::newRow("exponent sign without digits") << "7E-" << 7.0;
    QTest::newRow("exponent with blank") << "1 E 2" << 100.0;
    QTest::newRow("exponent without mantissa") << "E5" << 0.0;
    // Must stay 0: multiplying zero by an overflowed power of ten would give NaN.
    QTest::newRow("zero with huge exponent") << "0E999999" << 0.0;
    QTest::newRow("underflow") << "1E-400" << 0.0;
    // The exponent has more digits than an integer type can hold, so reading it must not wrap
    // round to some other power.
    QTest::newRow("long exponent text underflow") << "1E-99999999999999999999999" << 0.0;

    QTest::newRow("hex") << "&H1F" << 31.0;
    QTest::newRow("hex lower case") << "&hff" << 255.0;
    // Hex digits are read as an unsigned value. A signed 16-bit reading of FFFF would give -1.
    QTest::newRow("hex keeps its value") << "&HFFFF" << 65535.0;
    QTest::newRow("hex 32 bits") << "&HFFFFFFFF" << 4294967295.0;
    QTest::newRow("hex stops at other") << "&H1G" << 1.0;
    QTest::newRow("hex without digits") << "&H" << 0.0;
    QTest::newRow("hex with blanks") << " & H 1 0" << 16.0;
    QTest::newRow("hex takes no point") << "&H1.8" << 1.0;
    QTest::newRow("octal") << "&O17" << 15.0;
    QTest::newRow("octal lower case") << "&o777" << 511.0;
    QTest::newRow("octal stops at 8") << "&O78" << 7.0;
    QTest::newRow("ampersand alone") << "&" << 0.0;
    QTest::newRow("ampersand other letter") << "&X12" << 0.0;
    // After a sign only a decimal number is read, so the ampersand stops it with no digits.
    QTest::newRow("sign before hex") << "-&H10" << 0.0;

    QTest::newRow("letters first") << "abc12" << 0.0;
    QTest::newRow("digits then letters") << "12abc" << 12.0;
    QTest::newRow("time text") << "07:30" << 7.0;
    // Only ASCII digits count, although Unicode also classes these characters as decimal digits.
    QTest::newRow("non-ASCII digits") << QStringLiteral("\u0661\u0662") << 0.0;
    QTest::newRow("full-width digit stops") << QStringLiteral("1\uff12") << 1.0;
}

void TestMdlPublic::val()
{
    QFETCH(QString, text);
    QFETCH(double, expected);

    const double value = mdlPublic::Val(text);
    QCOMPARE(value, expected);
    // QCOMPARE treats -0.0 and 0.0 as equal, so the sign bit has to be looked at separately.
    QVERIFY2(!std::signbit(value) || value != 0, "negative zero");
}

void TestMdlPublic::valOutOfRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("overflow") << "1E400" << inf;
    QTest::newRow("negative overflow") << "-1E400" << -inf;
    QTest::newRow("long exponent text overflow") << "1E99999999999999999999999" << inf;
    // 400 nines are close to 1E400, beyond the largest double of about 1.8E308.
    QTest::newRow("many digits") << QString(400, u'9') << inf;
    // The 1 stands at decimal place 401, so the value is 1E-401 times 1E400, or 0.1. Reading the
    // digits first and scaling later would underflow to 0.
    QTest::newRow("many fraction digits") << "0." + QString(400, u'0') + "1E400" << 0.1;
    // 300 hex digits hold 1200 bits, while a double overflows at 2 to the power 1024.
    QTest::newRow("long hex") << "&H" + QString(300, u'F') << inf;
}

void TestMdlPublic::valOutOfRange()
{
    QFETCH(QString, text);
    QFETCH(double, expected);

    const double value = mdlPublic::Val(text);
    QVERIFY(!std::isnan(value));
    // Infinity needs QCOMPARE, because qFuzzyCompare subtracts its arguments and infinity minus
    // infinity is NaN. The finite 0.1 is allowed a rounding error.
    if (std::isinf(expected))
        QCOMPARE(value, expected);
    else
        QVERIFY(qFuzzyCompare(value, expected));
}

// Halves go to the even neighbour, and values outside the 32-bit range stop at its nearer end
// instead of wrapping.
void TestMdlPublic::roundToInt32_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint32>("expected");

    QTest::newRow("half down to even") << 2.5 << 2;
    QTest::newRow("half up to even") << 3.5 << 4;
    QTest::newRow("half at zero") << 0.5 << 0;
    QTest::newRow("minus half") << -0.5 << 0;
    QTest::newRow("negative half to even") << -2.5 << -2;
    QTest::newRow("negative half up to even") << -3.5 << -4;
    QTest::newRow("below half") << 2.4999 << 2;
    QTest::newRow("above half") << 2.5001 << 3;
    QTest::newRow("largest") << 2147483647.0 << 2147483647;
    // Rounding alone would give 2147483648, one too many, so the limit has to apply here as well.
    QTest::newRow("largest plus half") << 2147483647.5 << 2147483647;
    QTest::newRow("above range") << 1e12 << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so its negative is no int
    // literal.
    QTest::newRow("smallest") << -2147483648.0 << -2147483647 - 1;
    QTest::newRow("smallest minus half") << -2147483648.5 << -2147483647 - 1;
    QTest::newRow("below range") << -1e12 << -2147483647 - 1;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2147483647;
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << -2147483647 - 1;
    // NaN has no nearer end to stop at and becomes 0.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void TestMdlPublic::roundToInt32()
{
    QFETCH(double, value);
    QFETCH(qint32, expected);

    QCOMPARE(mdlPublic::RoundToInt32(value), expected);
}

void TestMdlPublic::wholeNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("expected");

    QTest::newRow("port") << "5005" << 5005;
    QTest::newRow("empty box") << "" << 0;
    QTest::newRow("half to even") << "4.5" << 4;
    QTest::newRow("blanks in password") << " 1 2 " << 12;
    QTest::newRow("hex") << "&H10" << 16;
    QTest::newRow("too large") << "99999999999" << 2147483647;
    // The text reads as minus infinity, which then stops at the smallest 32-bit number.
    QTest::newRow("overflowing text") << "-1E400" << -2147483647 - 1;
}

void TestMdlPublic::wholeNumber()
{
    QFETCH(QString, text);
    QFETCH(qint32, expected);

    QCOMPARE(mdlPublic::WholeNumber(text), expected);
}

void TestMdlPublic::ipTextToLong_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("expected");

    // The parts add up to 3232235976, which is above 2147483647, so 4294967296 is taken off and
    // -1062731320 remains.
    QTest::newRow("typical terminal") << "192.168.1.200" << -1062731320;
    QTest::newRow("private ten") << "10.0.0.1" << 167772161;
    QTest::newRow("largest positive") << "127.255.255.255" << 2147483647;
    QTest::newRow("smallest negative") << "128.0.0.0" << -2147483647 - 1;
    QTest::newRow("all ones") << "255.255.255.255" << -1;
    QTest::newRow("zeros") << "0.0.0.0" << 0;

    QTest::newRow("first part too big") << "256.1.1.1" << 0;
    QTest::newRow("second part negative") << "1.-2.3.4" << 0;
    QTest::newRow("third part too big") << "1.2.256.4" << 0;
    QTest::newRow("last part too big") << "1.2.3.256" << 0;
    QTest::newRow("last part negative") << "1.2.3.-1" << 0;
    QTest::newRow("three parts") << "1.2.3" << 0;
    QTest::newRow("no dot") << "1234" << 0;
    QTest::newRow("empty") << "" << 0;

    // The empty second part adds nothing: 16777216 + 0 + 512 + 3 = 16777731.
    QTest::newRow("empty part counts as zero") << "1..2.3" << 16777731;
    QTest::newRow("all parts empty") << "..." << 0;
    // The text is split at the first three dots only, so the last part is 4.5. The sum 16909060.5
    // rounds to the even 16909060; the next row's 16909061.5 goes up to 16909062.
    QTest::newRow("extra dots in last part") << "1.2.3.4.5" << 16909060;
    QTest::newRow("last part half rounds up to even") << "1.2.3.5.5" << 16909062;
    QTest::newRow("blank before a part") << " 192.168.1.200" << -1062731320;
    QTest::newRow("blank inside a part") << "19 2.16 8.1.2 00" << -1062731320;
    QTest::newRow("hex parts") << "&HC0.&HA8.&H1.&HC8" << -1062731320;
    QTest::newRow("letters in a part") << "1.2.x.4" << 16908292;
    QTest::newRow("minus zero part") << "-0.1.2.3" << 66051;

    // A fractional first part (written with an exponent, as a dot would end
    // the part) can put the sum just above 2147483647; it is
    // rounded first and stays the largest positive number.
    QTest::newRow("sum just above largest positive") << "12700000001E-8.255.255.255" << 2147483647;
    // The first part is 127.00000003, which makes the sum about 2147483647.503. It rounds to
    // 2147483648 and only then turns negative, so rounding has to come before the sign change.
    QTest::newRow("sum rounding past largest positive") << "12700000003E-8.255.255.255" << -2147483647 - 1;
}

void TestMdlPublic::ipTextToLong()
{
    QFETCH(QString, text);
    QFETCH(qint32, expected);

    // Keeps the text as it was, so that the last check shows the call has not altered its
    // argument, for example by removing blanks from it.
    const QString copy = text;
    QCOMPARE(mdlPublic::IpTextToLong(text), expected);
    QCOMPARE(text, copy);
}

void TestMdlPublic::ipLongToText_data()
{
    QTest::addColumn<qint32>("address");
    QTest::addColumn<QString>("expected");

    QTest::newRow("typical terminal") << -1062731320 << "192.168.1.200";
    QTest::newRow("minus one") << -1 << "255.255.255.255";
    QTest::newRow("zero") << 0 << "0.0.0.0";
    QTest::newRow("largest positive") << 2147483647 << "127.255.255.255";
    QTest::newRow("smallest negative") << -2147483647 - 1 << "128.0.0.0";
    QTest::newRow("no leading zeros") << 16909060 << "1.2.3.4";
    // -16777216 has the bytes FF 00 00 00. The parts must come from the unsigned value 4278190080,
    // as dividing the negative number would give negative parts.
    QTest::newRow("negative with zero bytes") << -16777216 << "255.0.0.0";
}

void TestMdlPublic::ipLongToText()
{
    QFETCH(qint32, address);
    QFETCH(QString, expected);

    QCOMPARE(mdlPublic::IpLongToText(address), expected);
}

void TestMdlPublic::ipRoundTrip_data()
{
    QTest::addColumn<qint32>("address");

    // Covers both ends of the range, both sides of zero and the steps between bytes; -256, for
    // one, is 255.255.255.0.
    for (const qint32 address : {0, 1, 255, 256, 65535, 2147483647, -2147483647 - 1, -1, -256, -1062731320})
        QTest::addRow("%d", address) << address;
}

void TestMdlPublic::ipRoundTrip()
{
    QFETCH(qint32, address);

    QCOMPARE(mdlPublic::IpTextToLong(mdlPublic::IpLongToText(address)), address);
}

QTEST_GUILESS_MAIN(TestMdlPublic)
#include "tst_mdlpublic.moc"
