/*
 * Checks three text helpers of SqlText: one that escapes a value for a quoted SQL literal, one
 * that turns a variant into a bare number or a literal, and one that judges a comma-separated list
 * before it goes into an IN clause. The pure text checks compare against rows of expected output
 * and need no database. Two further tests send the results to a real server through the shared
 * m_db, because the server's own parser decides whether the text means what was intended. Those
 * tests rely on init() having emptied the tables they write to.
 */
#include "SqlText.h"
#include "TestDatabase.h"

#include <QTest>

/// Escaping values for SQL text and checking the spliced work-unit list.
class TestSqlText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row, not once per function, so a row starts with empty
    // tables even if the row before it failed halfway.
    void init();

    void escape_data();
    void escape();
    void escapedValueReadsBackUnchanged_data();
    void escapedValueReadsBackUnchanged();
    void numberOrLiteral_data();
    void numberOrLiteral();
    void workUnitList_data();
    void workUnitList();
    void validWorkUnitListRunsOnTheServer_data();
    void validWorkUnitListRunsOnTheServer();

private:
    /// One database for the whole case; init() empties what the rows write.
    TestDatabase m_db;
};

void TestSqlText::init()
{
    if (!m_db.isReady())
        return; // the tests that need it skip or fail on their own
    // Emptying errLog lets the read-back test expect a count of exactly 1 and select msg without a
    // WHERE clause.
    QVERIFY(m_db.exec(QStringLiteral("delete from errLog")));
    // Without this, employees of an earlier row would remain and the expected match counts of the
    // IN test would no longer hold.
    QVERIFY(m_db.exec(QStringLiteral("delete from tbPegawai")));
}

void TestSqlText::escape_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("Jari") << QStringLiteral("Jari");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("single quote") << QStringLiteral("O'Neil") << QStringLiteral("O\\'Neil");
    // The quotes are kept as data: each of the five gets a backslash, and the rest of the text is
    // unchanged.
    QTest::newRow("quote breaking out")
        << QStringLiteral("x' OR '1'='1") << QStringLiteral("x\\' OR \\'1\\'=\\'1");
    // The backslash has to be doubled as well as the quote. The two characters \' become four,
    // \\\'. Escaping the quote alone would give \\', which the server reads as one backslash
    // followed by the end of the literal.
    QTest::newRow("backslash before quote") << QStringLiteral("\\'") << QStringLiteral("\\\\\\'");
    QTest::newRow("double quote") << QStringLiteral("a\"b") << QStringLiteral("a\\\"b");
    // Newline, carriage return, NUL and 0x1A become two-character sequences, so the statement text
    // holds none of them raw.
    QTest::newRow("control characters")
        << QStringLiteral("a\nb\rc") + QChar(0) + QChar(0x1a) << QStringLiteral("a\\nb\\rc\\0\\Z");
    QTest::newRow("non-ASCII untouched")
        << QStringLiteral("Kant\u00f6r \u2019") << QStringLiteral("Kant\u00f6r \u2019");
}

void TestSqlText::escape()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(SqlText::escape(value), expected);
}

void TestSqlText::escapedValueReadsBackUnchanged_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("quotes") << QStringLiteral("it's \"x\" ''");
    QTest::newRow("backslashes") << QStringLiteral("C:\\path\\ \\");
    // A lone backslash at the end would otherwise escape the closing quote of the literal and
    // swallow the SQL that follows it.
    QTest::newRow("trailing backslash") << QStringLiteral("abc\\");
    QTest::newRow("comment and terminator") << QStringLiteral("x'; DROP TABLE errLog; -- ");
    QTest::newRow("control characters")
        << QStringLiteral("a\nb\r\tc") + QChar(0x1a) + QChar(0) + QStringLiteral("d");
    QTest::newRow("percent and underscore") << QStringLiteral("50%_x");
    QTest::newRow("non-ASCII") << QStringLiteral("\u00e9\u4e2d\U0001F600");
}

// Sends an escaped value through the server and back. This shows that the server undoes the
// escaping exactly, which the comparison with expected text in escape() cannot show.
void TestSqlText::escapedValueReadsBackUnchanged()
{
    QFETCH(QString, value);
    RAVELIN_REQUIRE_DATABASE(m_db);
    const QString insert = QStringLiteral("insert into errLog (msg,str1,str2) values ('") +
                           SqlText::escape(value) + QStringLiteral("','1','')");
    const Result<void> done = m_db.exec(insert);
    QVERIFY2(done, qPrintable(done.error().message));
    // One row means the value stayed inside its literal and did not change the shape of the
    // insert.
    QCOMPARE(m_db.scalar(QStringLiteral("select count(*) from errLog")).toInt(), 1);
    QCOMPARE(m_db.scalar(QStringLiteral("select msg from errLog")).toString(), value);
    // The schema must still hold its three tables, so a DROP TABLE inside the value was stored as
    // text and not run.
    QCOMPARE(
        m_db.scalar(QStringLiteral("select count(*) from information_schema.TABLES where TABLE_SCHEMA = '") +
                    m_db.name() + QStringLiteral("'"))
            .toInt(),
        3);
}

void TestSqlText::numberOrLiteral_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("int") << QVariant(42) << QStringLiteral("42");
    QTest::newRow("negative") << QVariant(-7) << QStringLiteral("-7");
    // Digits given as text pass through unquoted and unconverted, so the leading zeros of 0012
    // survive.
    QTest::newRow("numeric text") << QVariant(QStringLiteral("0012")) << QStringLiteral("0012");
    QTest::newRow("decimal text") << QVariant(QStringLiteral("15.50")) << QStringLiteral("15.50");
    QTest::newRow("double") << QVariant(2.5) << QStringLiteral("2.5");
    // A variant without a value becomes the keyword NULL, typed or not. A null QString inside a
    // variant counts as text and becomes two quotes instead.
    QTest::newRow("null") << QVariant() << QStringLiteral("NULL");
    QTest::newRow("typed null") << QVariant(QMetaType::fromType<int>()) << QStringLiteral("NULL");
    QTest::newRow("empty text") << QVariant(QString()) << QStringLiteral("''");
    QTest::newRow("text") << QVariant(QStringLiteral("A1")) << QStringLiteral("'A1'");
    // Text goes bare when the whole of it is a plain number. A number at the start is not enough,
    // so this value and 1-- are both quoted.
    QTest::newRow("expression") << QVariant(QStringLiteral("1 OR 1=1")) << QStringLiteral("'1 OR 1=1'");
    QTest::newRow("comment after number") << QVariant(QStringLiteral("1--")) << QStringLiteral("'1--'");
    // SQL would read 1e5 as a number, but the accepted form is narrower: sign, digits and a
    // decimal point. An exponent or a blank makes it text.
    QTest::newRow("exponent") << QVariant(QStringLiteral("1e5")) << QStringLiteral("'1e5'");
    QTest::newRow("blank around number") << QVariant(QStringLiteral(" 5")) << QStringLiteral("' 5'");
    QTest::newRow("quote") << QVariant(QStringLiteral("a'b")) << QStringLiteral("'a\\'b'");
    // These characters are digits to Unicode, and QChar::isDigit() accepts them, but they must not
    // go bare into SQL. ASCII digits alone count here.
    QTest::newRow("arabic-indic digits")
        << QVariant(QStringLiteral("\u0661\u0662")) << QStringLiteral("'\u0661\u0662'");
}

void TestSqlText::numberOrLiteral()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(SqlText::numberOrLiteral(value), expected);
}

void TestSqlText::workUnitList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("valid");
    QTest::newRow("one number") << QStringLiteral("12") << true;
    QTest::newRow("numbers") << QStringLiteral("1,2,3") << true;
    // Blanks may stand around an item but not inside a number, which is why "1 2" is refused
    // further down.
    QTest::newRow("blanks") << QStringLiteral(" 1 , 2 ,3 ") << true;
    QTest::newRow("signed") << QStringLiteral("-1,+2") << true;
    QTest::newRow("quoted") << QStringLiteral("'A','B'") << true;
    QTest::newRow("mixed") << QStringLiteral("1,'B'") << true;
    // Inside a quoted item a doubled quote stands for one quote and does not end the item.
    QTest::newRow("doubled quote") << QStringLiteral("'O''Neil'") << true;
    QTest::newRow("quoted separator") << QStringLiteral("'a,b'") << true;
    QTest::newRow("quoted keywords stay text") << QStringLiteral("'1'' OR 1=1 -- '") << true;
    // An empty list is refused because IN () is not valid SQL on the server.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blank") << QStringLiteral("  ") << false;
    QTest::newRow("trailing comma") << QStringLiteral("1,") << false;
    QTest::newRow("empty item") << QStringLiteral("1,,2") << false;
    QTest::newRow("two numbers without comma") << QStringLiteral("1 2") << false;
    QTest::newRow("closing parenthesis") << QStringLiteral("1) OR (1=1") << false;
    QTest::newRow("subquery") << QStringLiteral("select skpd from tbPegawai") << false;
    QTest::newRow("comment") << QStringLiteral("1 -- x") << false;
    QTest::newRow("statement end") << QStringLiteral("1; drop table errLog") << false;
    QTest::newRow("unclosed quote") << QStringLiteral("'A") << false;
    // Reading doubled quotes alone, this is one long literal. The server also takes \' as an
    // escaped quote, so for it the literal ends at the next quote and the OR becomes SQL. A
    // backslash is therefore refused, so that both readings agree.
    QTest::newRow("backslash escape") << QStringLiteral("'A\\'') OR 1=1 -- '") << false;
    QTest::newRow("double-quoted") << QStringLiteral("\"A\"") << false;
    // Items are whole numbers or quoted text; a decimal point is refused here although
    // numberOrLiteral() lets it through.
    QTest::newRow("decimal") << QStringLiteral("1.5") << false;
    QTest::newRow("hex") << QStringLiteral("0x10") << false;
    QTest::newRow("identifier") << QStringLiteral("skpd") << false;
}

void TestSqlText::workUnitList()
{
    QFETCH(QString, list);
    QFETCH(bool, valid);
    QCOMPARE(SqlText::isValidWorkUnitList(list), valid);
}

// Holds lists that the validator accepts, with the number of employees each should match among
// units 1, 2 and 3.
void TestSqlText::validWorkUnitListRunsOnTheServer_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("rows");
    QTest::newRow("numbers") << QStringLiteral(" 1 , 3 ") << 2;
    QTest::newRow("quoted numbers") << QStringLiteral("'2'") << 1;
    // One text value: were the OR read as SQL, all three employees would match.
    QTest::newRow("quote inside") << QStringLiteral("'x'' OR 1=1 -- '") << 0;
}

void TestSqlText::validWorkUnitListRunsOnTheServer()
{
    QFETCH(QString, list);
    QFETCH(int, rows);
    RAVELIN_REQUIRE_DATABASE(m_db);
    // Makes P1, P2 and P3 with enrollment numbers 101 to 103 in units 1 to 3, so " 1 , 3 " finds
    // two of them.
    for (int unit = 1; unit <= 3; ++unit)
        QVERIFY(m_db.insertEmployee(TestEmployee::make(QStringLiteral("P%1").arg(unit), 100 + unit, unit)));
    // The list is spliced in as it stands, without escaping, so validation has to come before the
    // query.
    QVERIFY(SqlText::isValidWorkUnitList(list));
    const Result<RecordSet> found = m_db.select(
        QStringLiteral("select idtbPegawai from tbPegawai where skpd in (") + list + QStringLiteral(")"));
    QVERIFY2(found, qPrintable(found.error().message));
    QCOMPARE(found->RecordCount(), rows);
}

QTEST_GUILESS_MAIN(TestSqlText)
#include "tst_sqltext.moc"
