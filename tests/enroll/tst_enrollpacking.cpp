// The packed form of enrollment data in the backup store, and the password
// and time-zone forms of EnrollValue.
#include "EnrollPacking.h"

#include <QTest>

using namespace EnrollPacking;

// QTest can hold these types in a data column only once they are declared as metatypes, and the
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(EnrollPacking::UserTimeZones)

class TestEnrollPacking : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A word takes five bytes: a sign byte, 1 for zero and above or 0 for negative, then the
    // magnitude with its high byte first. So 256 is 01 00 00 01 00. The magnitude 0x80000000 is
    // valid only with sign byte 0, as -2147483648.
    void packsWords_data()
    {
        QTest::addColumn<qint32>("word");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("-1") << -1 << QByteArray::fromHex("0000000001");
        QTest::newRow("256") << 256 << QByteArray::fromHex("0100000100");
        QTest::newRow("0") << 0 << QByteArray::fromHex("0100000000");
        QTest::newRow("largest") << 2147483647 << QByteArray::fromHex("017fffffff");
        QTest::newRow("-2147483647") << -2147483647 << QByteArray::fromHex("007fffffff");
        QTest::newRow("-2147483648") << qint32(-2147483647 - 1) << QByteArray::fromHex("0080000000");
    }

    void packsWords()
    {
        QFETCH(qint32, word);
        QFETCH(QByteArray, bytes);
        // Words 0 and 353 are the two ends of what is packed. 354 words of 5 bytes make 1770, and
        // a closing zero byte makes 1771; word 353 starts at byte 1765.
        EnrollData buffer{};
        buffer[0] = word;
        buffer[353] = word;
        buffer[354] = 77; // never packed
        const QByteArray packed = packedBytes(PackEnrollData(buffer));
        QCOMPARE(packed.size(), 1771);
        QCOMPARE(packed.left(5), bytes);
        QCOMPARE(packed.mid(5 * 353, 5), bytes);
        QCOMPARE(packed.at(1770), '\0');

        EnrollData back{};
        // Differs from the 77 above, so finding 5 afterwards shows that unpacking leaves word 354
        // as the caller had it.
        back[354] = 5;
        QVERIFY(UnpackEnrollData(packed, back));
        QCOMPARE(back[0], word);
        QCOMPARE(back[353], word);
        QCOMPARE(back[354], 5);
        // The last byte is not needed: 1770 bytes unpack alike.
        EnrollData shorter{};
        QVERIFY(UnpackEnrollData(packed.left(1770), shorter));
        QCOMPARE(shorter[353], word);
    }

    void refusesWhatCannotBeUnpacked_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("blob");
        QByteArray whole = packedBytes(PackEnrollData(EnrollData{}));
        QTest::newRow("Null") << std::optional<QByteArray>();
        QTest::newRow("empty") << std::optional<QByteArray>(QByteArray());
        // One byte short of the 1770 that are enough to unpack.
        QTest::newRow("1769 bytes") << std::optional<QByteArray>(whole.left(1769));
        // Word 100 starts at byte 500. Its sign byte is 1 and its magnitude becomes 0x80000000,
        // one more than the largest qint32.
        QByteArray tooLarge = whole;
        tooLarge[5 * 100] = 1; // positive with bit 31 set
        tooLarge[5 * 100 + 1] = char(0x80);
        QTest::newRow("positive 2147483648") << std::optional<QByteArray>(tooLarge);
        // Sign byte 0 with magnitude 0x80000001 in word 7, one below the smallest qint32.
        QByteArray tooSmall = whole;
        tooSmall[5 * 7] = 0;
        tooSmall[5 * 7 + 1] = char(0x80);
        tooSmall[5 * 7 + 4] = 1;
        QTest::newRow("-2147483649") << std::optional<QByteArray>(tooSmall);
    }

    void refusesWhatCannotBeUnpacked()
    {
        QFETCH(std::optional<QByteArray>, blob);
        EnrollData buffer{};
        // A marker that shows partial writes: the bad words come after 7 and 100 good ones, which
        // would turn to 0 if words were stored before the whole blob was checked.
        buffer.fill(42);
        const Result<void> unpacked = UnpackEnrollData(blob, buffer);
        QVERIFY(!unpacked);
        QVERIFY(!unpacked.error().message.isEmpty());
        for (const qint32 word : buffer)
            QCOMPARE(word, 42); // all or nothing
    }

    void roundTripsATemplate()
    {
        EnrollData buffer{};
        // The product is unsigned, so it wraps instead of overflowing. Words from 354 on stay 0 in
        // both buffers, which is why they can be compared whole.
        for (int i = 0; i < 354; ++i)
            buffer[size_t(i)] = qint32(quint32(i) * 2654435761u); // both signs, every byte
        const EnrollData before = buffer;
        const PackedEnrollData packed = PackEnrollData(buffer);
        QCOMPARE(buffer, before); // packing leaves the buffer alone
        EnrollData back{};
        QVERIFY(UnpackEnrollData(packedBytes(packed), back));
        QCOMPARE(back, before);
    }

    // Each digit takes four bits holding the digit plus 1, the first digit lowest: "123" becomes
    // 2, 3, 4, which is 0x432. A zero therefore means no digit, and "0" (1) differs from the empty
    // password (0). Six digits use 24 bits, so the value is never negative.
    void passwords_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint32>("value");
        QTest::addColumn<QString>("fetched");
        QTest::newRow("three digits") << "123" << (4 * 256 + 3 * 16 + 2) << "123";
        QTest::newRow("zero is 1") << "0" << 1 << "0";
        QTest::newRow("nine is 10") << "9" << 10 << "9";
        QTest::newRow("empty") << "" << 0 << "";
        QTest::newRow("cut to six") << "12345678" << 0x765432 << "123456";
        QTest::newRow("six nines") << "999999" << 0xAAAAAA << "999999";
    }

    void passwords()
    {
        QFETCH(QString, typed);
        QFETCH(qint32, value);
        QFETCH(QString, fetched);
        const Result<qint32> packed = packPassword(typed);
        QVERIFY(packed);
        QCOMPARE(*packed, value);
        QCOMPARE(unpackPassword(value), fetched);
    }

    void refusesPasswordsWithOtherCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("letter") << "12a4";
        QTest::newRow("blank") << "12 4";
        QTest::newRow("sign") << "-123";
        // Unicode counts this character as a digit, so a check with QChar::isDigit would let it
        // pass; only 0 to 9 are taken.
        QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("12\u0663");
    }

    void refusesPasswordsWithOtherCharacters()
    {
        QFETCH(QString, typed);
        QVERIFY(!packPassword(typed));
        // Only the first six characters count: a letter after them is cut away.
        QVERIFY(packPassword(QStringLiteral("123456x")));
    }

    // Each of the five zones takes six bits, the first lowest, so a zone ranges from 0 to 63. The
    // fifth starts at bit 24, and five times 63 fills 30 bits, which keeps the value positive.
    void timeZones_data()
    {
        QTest::addColumn<UserTimeZones>("zones");
        QTest::addColumn<qint32>("value");
        QTest::newRow("1 to 5") << UserTimeZones{1, 2, 3, 4, 5} << 84947073;
        QTest::newRow("none") << UserTimeZones{0, 0, 0, 0, 0} << 0;
        QTest::newRow("all 63") << UserTimeZones{63, 63, 63, 63, 63} << (1 << 30) - 1;
        QTest::newRow("only the fifth") << UserTimeZones{0, 0, 0, 0, 1} << (1 << 24);
    }

    void timeZones()
    {
        QFETCH(UserTimeZones, zones);
        QFETCH(qint32, value);
        QCOMPARE(packTimeZones(zones), value);
        QCOMPARE(unpackTimeZones(value), zones);
    }
};

QTEST_GUILESS_MAIN(TestEnrollPacking)
#include "tst_enrollpacking.moc"
