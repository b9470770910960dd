// Texts of the log grids' cells: the packed verify-mode word, the management
// actions and the date format.

#include "LogText.h"

#include <QTest>

// Checks the LogText functions against literal expected strings, with no terminal or database
// involved. Qt Test pairs each slot with its _data slot by name and runs it once per row, so
// renaming one of a pair breaks the link. The verify-mode rows build most words with pack(), and
// each word goes through both verifyMode() and daigong(), which read different bits of it.
class TestLogText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void verifyMode_data();
    void verifyMode();
    void managementTexts_data();
    void managementTexts();
    void dateTime();
};

namespace {

// Method fills bits 0-7, status 8-15, inOut 16-17 and daigong the bits from 18 up; arguments are
// not masked, so an oversized one spills into its neighbour. pack(3, 1, 1) gives 65536 + 256 + 3 =
// 65795. Shifting as quint32 lets daigong 8192 reach bit 31 without signed overflow.
qint32 pack(qint32 method, qint32 status, qint32 inOut, qint32 daigong = 0)
{
    return qint32(quint32(daigong) << 18 | quint32(inOut) << 16 | quint32(status) << 8 | quint32(method));
}

} // namespace

void TestLogText::verifyMode_data()
{
    QTest::addColumn<qint32>("word");
    QTest::addColumn<QString>("veriMode");
    QTest::addColumn<QString>("daigong");

    QTest::newRow("FP, duty on, in") << pack(1, 0, 1) << "FP_DutyOn(AP_In)" << "";
    QTest::newRow("Card, duty off, in") << pack(3, 1, 1) << "Card_DutyOff(AP_In)" << "";
    QTest::newRow("FP, daigong 5") << pack(1, 0, 0, 5) << "FP_DutyOn" << "5";
    QTest::newRow("Hand Lock carries no status") << pack(10, 0, 2) << "Hand Lock(AP_Out)" << "";
    // Status 0 adds _DutyOn to a known method but nothing to an unknown one, while the in/out
    // suffix survives in both cases.
    QTest::newRow("unknown method alone") << pack(99, 0, 0) << "--" << "";
    QTest::newRow("unknown method keeps in/out") << pack(99, 3, 2) << "--(AP_Out)" << "";
    QTest::newRow("FP+ID, over on") << pack(0, 2, 0) << "FP+ID_OverOn" << "";
    QTest::newRow("52 is Password") << pack(52, 4, 0) << "Password_GoIn" << "";
    QTest::newRow("53 is Password, not Card") << pack(53, 5, 1) << "Password_GoOut(AP_In)" << "";
    QTest::newRow("103 is Password") << pack(103, 0, 0) << "Password_DutyOn" << "";
    QTest::newRow("153 is Password") << pack(153, 3, 0) << "Password_OverOff" << "";
    QTest::newRow("151 is FP") << pack(151, 1, 0) << "FP_DutyOff" << "";
    QTest::newRow("54 carries no status") << pack(54, 0, 1) << "--(AP_In)" << "";
    // In/out 3 adds no suffix either, so only the method text remains.
    QTest::newRow("status 6 adds nothing") << pack(7, 6, 3) << "FP+Card+Pwd" << "";
    QTest::newRow("Tamper detect") << pack(23, 0, 0) << "Tamper detect" << "";
    // Negative words split with truncating division: every part keeps the sign.
    // -853250 = -13 * 65536 - 1282; -1282 = -5 * 256 - 2; -13 = -3 * 4 - 1.
    QTest::newRow("negative word") << qint32(-853250) << "--" << "-3";
    // Daigong 8192 reaches bit 31: high part -32768 + 1, low part FP duty on.
    QTest::newRow("daigong past bit 31") << pack(1, 0, 1, 8192) << "--" << "-8191";
    // Truncating division gives high part 0 and method -1, so daigong is zero and shows as empty
    // text.
    QTest::newRow("-1") << qint32(-1) << "--" << "";
    // -32768 * 65536 leaves a low part of 0, hence method 0 with status 0; -32768 / 4 is -8192
    // with no in/out remainder.
    QTest::newRow("smallest word") << qint32(-2147483647 - 1) << "FP+ID_DutyOn" << "-8192";
}

void TestLogText::verifyMode()
{
    QFETCH(qint32, word);
    QFETCH(QString, veriMode);
    QFETCH(QString, daigong);
    QCOMPARE(LogText::verifyMode(word), veriMode);
    QCOMPARE(LogText::daigong(word), daigong);
}

void TestLogText::managementTexts_data()
{
    QTest::addColumn<qint32>("manipulation");
    QTest::addColumn<QString>("action");
    // 2 and 14 sit just outside the known range 3 to 13.
    QTest::newRow("2") << 2 << "--Unknown--";
    QTest::newRow("3") << 3 << "3--Enroll User";
    QTest::newRow("8") << 8 << "8--Delete All LogData";
    QTest::newRow("13") << 13 << "13--Modify Timezone Setting";
    QTest::newRow("14") << 14 << "--Unknown--";
    QTest::newRow("negative") << -3 << "--Unknown--";
}

void TestLogText::managementTexts()
{
    QFETCH(qint32, manipulation);
    QFETCH(QString, action);
    QCOMPARE(LogText::manipulation(manipulation), action);

    // These checks use no row data and simply repeat for each row. Numbers up to 9, negatives
    // included, print as they are.
    QCOMPARE(LogText::fpNo(9), QStringLiteral("9"));
    QCOMPARE(LogText::fpNo(-4), QStringLiteral("-4"));
    QCOMPARE(LogText::fpNo(10), QStringLiteral("Password"));
    QCOMPARE(LogText::fpNo(11), QStringLiteral("Card"));
    QCOMPARE(LogText::fpNo(15), QStringLiteral("Card"));
    QCOMPARE(LogText::photoNo(-1), QStringLiteral("No Photo"));
    QCOMPARE(LogText::photoNo(0), QStringLiteral("0"));
}

void TestLogText::dateTime()
{
    // Single-digit months, days, hours and minutes are padded to two digits.
    QCOMPARE(LogText::dateTime(2023, 4, 7, 8, 5), QStringLiteral("2023/04/07 08:05"));
    QCOMPARE(LogText::dateTime(2023, 12, 1, 7, 30), QStringLiteral("2023/12/01 07:30"));
    QCOMPARE(LogText::dateTime(2024, 10, 31, 0, 0), QStringLiteral("2024/10/31 00:00"));
}

QTEST_GUILESS_MAIN(TestLogText)
#include "tst_logtext.moc"
