// Checked reading of number boxes and the digit patterns of list lines.

#include "NumberBox.h"

#include <QTest>

using mdlPublic::NumberRange;

// Lets QtTest carry a NumberRange in a column and QFETCH it back. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(NumberRange)

class TestNumberBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void checkedNumber_data();
    void checkedNumber();
    void formatNumber_data();
    void formatNumber();
};

// Text is read leniently, then rounded half to even, and the rounded number is held against the
// range. A number outside is refused, not moved to the nearest limit.
void TestNumberBox::checkedNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<NumberRange>("range");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint32>("value");

    const NumberRange word = NumberRange::int32();
    const NumberRange byte = NumberRange::byte();
    QTest::newRow("plain") << "12" << word << true << 12;
    QTest::newRow("empty box is 0") << "" << word << true << 0;
    QTest::newRow("lenient: blanks and trailing text") << " 1 2abc" << word << true << 12;
    QTest::newRow("half rounds to even, down") << "2.5" << word << true << 2;
    QTest::newRow("half rounds to even, up") << "3.5" << word << true << 4;
    QTest::newRow("minus half is 0") << "-0.5" << word << true << 0;
    QTest::newRow("largest word") << "2147483647" << word << true << 2147483647;
    // Rounds down to the largest word and is accepted, although as typed it lies above it: the
    // check follows the rounding.
    QTest::newRow("largest word from below half") << "2147483647.4" << word << true << 2147483647;
    QTest::newRow("one past the largest word") << "2147483648" << word << false << 0;
    // Halfway between an odd and an even number, so it goes to the even 2147483648, which is
    // outside.
    QTest::newRow("half past the largest word rounds out") << "2147483647.5" << word << false << 0;
    QTest::newRow("smallest word") << "-2147483648" << word << true << qint32(-2147483647 - 1);
    QTest::newRow("one below the smallest word") << "-2147483649" << word << false << 0;
    // Reads as 4294967295. Forced into 32 bits it would become -1 and pass unnoticed.
    QTest::newRow("hex does not wrap to -1") << "&HFFFFFFFF" << word << false << 0;
    QTest::newRow("huge exponent") << "1e300" << word << false << 0;
    QTest::newRow("infinite") << "1e999" << word << false << 0;
    QTest::newRow("byte top") << "255" << byte << true << 255;
    // The two byte halves part ways: 254.5 goes to the even 254 and fits, while 255.5 goes to the
    // even 256 and does not.
    QTest::newRow("byte: 254.5 rounds to 254") << "254.5" << byte << true << 254;
    QTest::newRow("byte: 255.5 rounds to 256") << "255.5" << byte << false << 0;
    QTest::newRow("byte: 256") << "256" << byte << false << 0;
    QTest::newRow("byte: negative") << "-1" << byte << false << 0;
    QTest::newRow("period top") << "99" << NumberRange::period(99) << true << 99;
    QTest::newRow("period past the top") << "100" << NumberRange::period(99) << false << 0;
}

void TestNumberBox::checkedNumber()
{
    QFETCH(QString, text);
    QFETCH(NumberRange, range);
    QFETCH(bool, accepted);
    QFETCH(qint32, value);

    const Result<qint32> read = mdlPublic::CheckedNumber(text, range);
    QCOMPARE(read.ok(), accepted);
    // The value column is a mere filler in refused rows and is not compared there.
    if (accepted) {
        QCOMPARE(*read, value);
    } else {
        QVERIFY(read.error().message.contains(QStringLiteral("out of range")));
        // The message must name the upper limit, so that the user sees what the box accepts.
        QVERIFY(read.error().message.contains(QString::number(range.max)));
    }
}

// The pattern's length is the least number of digits: shorter numbers get zeros in front and
// longer ones stay whole.
void TestNumberBox::formatNumber_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");

    QTest::newRow("0# pads one digit") << qint64(7) << "0#"
                                       << "07";
    QTest::newRow("0# keeps two digits") << qint64(12) << "0#"
                                         << "12";
    QTest::newRow("0 under 0#") << qint64(0) << "0#"
                                << "00";
    // The units place prints even for zero; a # that stayed silent would leave only 00.
    QTest::newRow("0 under 00# prints the units #") << qint64(0) << "00#"
                                                    << "000";
    QTest::newRow("00#") << qint64(5) << "00#"
                         << "005";
    QTest::newRow("000#") << qint64(42) << "000#"
                          << "0042";
    QTest::newRow("0000#") << qint64(3) << "0000#"
                           << "00003";
    QTest::newRow("wider number is never cut") << qint64(123456) << "00#"
                                               << "123456";
    // The minus sign comes on top of the padded width and takes no digit's place.
    QTest::newRow("negative") << qint64(-5) << "00#"
                              << "-005";
    // Its magnitude, 9223372036854775808, does not fit a qint64, so simply negating the value
    // would overflow.
    QTest::newRow("smallest 64-bit") << std::numeric_limits<qint64>::min() << "0#"
                                     << QString::number(std::numeric_limits<qint64>::min());
}

void TestNumberBox::formatNumber()
{
    QFETCH(qint64, value);
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QCOMPARE(mdlPublic::FormatNumber(value, pattern), text);
}

QTEST_GUILESS_MAIN(TestNumberBox)
#include "tst_numberbox.moc"
