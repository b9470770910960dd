/*
 * Checks the connection text in both directions: Fungsi::BuildConnectionString turns DbSettings
 * into text, and ConnectionString::parse turns text back into entries. A _data function fills a
 * table of named rows, and the slot of the same name runs once per row and fetches the columns by
 * name. One test pins the exact text, one sends values through both directions, and two give
 * hand-written text to the parser alone, well formed and malformed.
 */
#include "ConnectionString.h"
#include "Fungsi.h"

#include <QTest>

/// Reading and writing the KEY=value connection-string text.
class TestConnectionString : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buildKeepsTheFixedForm_data();
    void buildKeepsTheFixedForm();
    void valuesSurviveTheRoundTrip_data();
    void valuesSurviveTheRoundTrip();
    void parse_data();
    void parse();
    void malformedTextIsAnErrorWithoutTheValue_data();
    void malformedTextIsAnErrorWithoutTheValue();
};

void TestConnectionString::buildKeepsTheFixedForm_data()
{
    // The initialisers below are positional: server, database, user, password, port. Reordering
    // the members of DbSettings would put values under the wrong keys.
    QTest::addColumn<DbSettings>("settings");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain values")
        << DbSettings{QStringLiteral("db.example"), QStringLiteral("kelta_absensischema"),
                      QStringLiteral("absen"), QStringLiteral("rumahkacabiru52"), QStringLiteral("3306")}
        << QStringLiteral("DRIVER={MySQL ODBC 3.51 Driver};SERVER=db.example;DATABASE="
                          "kelta_absensischema;UID=absen;PWD=rumahkacabiru52;PORT=3306;"
                          "OPTION=3");
    QTest::newRow("empty port stays empty")
        << DbSettings{QStringLiteral("h"), QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("p"),
                      QString()}
        << QStringLiteral("DRIVER={MySQL ODBC 3.51 Driver};SERVER=h;DATABASE=d;UID=u;PWD=p;PORT=;OPTION=3");
    QTest::newRow("all empty")
        << DbSettings{}
        << QStringLiteral("DRIVER={MySQL ODBC 3.51 Driver};SERVER=;DATABASE=;UID=;PWD=;PORT=;OPTION=3");
    QTest::newRow("semicolon in the password is braced")
        << DbSettings{QStringLiteral("h"), QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("a;b"),
                      QStringLiteral("1")}
        << QStringLiteral(
               "DRIVER={MySQL ODBC 3.51 Driver};SERVER=h;DATABASE=d;UID=u;PWD={a;b};PORT=1;OPTION=3");
    // Only the closing brace is doubled: x}y{z becomes {x}}y{z}, where the pair stands for one
    // brace and the single one after z ends the value.
    QTest::newRow("closing brace is doubled")
        << DbSettings{QStringLiteral("h"), QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("x}y{z"),
                      QStringLiteral("1")}
        << QStringLiteral(
               "DRIVER={MySQL ODBC 3.51 Driver};SERVER=h;DATABASE=d;UID=u;PWD={x}}y{z};PORT=1;OPTION=3");
    // Blanks and equals signs do not call for braces, so the parser must not trim a bare value.
    QTest::newRow("spaces and equals stay as typed")
        << DbSettings{QStringLiteral("h"), QStringLiteral("d"), QStringLiteral("u"), QStringLiteral(" a=b "),
                      QStringLiteral("1")}
        << QStringLiteral(
               "DRIVER={MySQL ODBC 3.51 Driver};SERVER=h;DATABASE=d;UID=u;PWD= a=b ;PORT=1;OPTION=3");
}

void TestConnectionString::buildKeepsTheFixedForm()
{
    QFETCH(DbSettings, settings);
    QFETCH(QString, expected);
    QCOMPARE(Fungsi::BuildConnectionString(settings), expected);
}

void TestConnectionString::valuesSurviveTheRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QStringLiteral("rumahkacabiru52");
    QTest::newRow("empty") << QString();
    QTest::newRow("semicolon") << QStringLiteral("a;b");
    // Unbraced, this would end PWD early and add an entry of its own.
    QTest::newRow("entry injection") << QStringLiteral("x;SERVER=evil.example;PORT=1");
    QTest::newRow("closing brace") << QStringLiteral("}");
    QTest::newRow("doubled braces") << QStringLiteral("}}{{");
    // Written bare, this would read back as secret without its braces. Braced it is {{secret}}}:
    // the first brace opens, the pair gives one closing brace and the last one ends the value.
    QTest::newRow("opening brace first") << QStringLiteral("{secret}");
    QTest::newRow("braces and semicolons") << QStringLiteral("};{;}");
    QTest::newRow("blanks around") << QStringLiteral("  pass word  ");
    QTest::newRow("equals") << QStringLiteral("a=b=c");
    QTest::newRow("quotes and backslash") << QStringLiteral("it's \"q\" \\");
    QTest::newRow("non-ASCII") << QStringLiteral("sandi-\u00e9\u4e2d");
}

void TestConnectionString::valuesSurviveTheRoundTrip()
{
    QFETCH(QString, value);
    // One value fills all five settings, so it is tried at each position in the text, next to
    // different neighbours.
    const DbSettings settings{value, value, value, value, value};
    const Result<ConnectionString> parsed = ConnectionString::parse(Fungsi::BuildConnectionString(settings));
    QVERIFY2(parsed, qPrintable(parsed.error().message));
    for (const char* key : {"SERVER", "DATABASE", "UID", "PWD", "PORT"})
        QCOMPARE(parsed->value(QLatin1String(key)), value);
    QCOMPARE(parsed->value(QStringLiteral("DRIVER")), QStringLiteral("MySQL ODBC 3.51 Driver"));
    QCOMPARE(parsed->value(QStringLiteral("OPTION")), QStringLiteral("3"));
    // Five settings plus DRIVER and OPTION. A value that broke out into an extra entry would raise
    // the count even where value() still finds the right text first.
    QCOMPARE(parsed->entries().size(), 7);
}

void TestConnectionString::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    // value() gives empty text both for an absent key and for an empty value; this column tells
    // the two apart.
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("value");

    QTest::newRow("keys ignore case")
        << QStringLiteral("Pwd=x") << QStringLiteral("PWD") << true << QStringLiteral("x");
    QTest::newRow("blanks around the key")
        << QStringLiteral(" UID =u; PWD=p") << QStringLiteral("UID") << true << QStringLiteral("u");
    QTest::newRow("empty value") << QStringLiteral("PORT=;OPTION=3") << QStringLiteral("PORT") << true
                                 << QString();
    QTest::newRow("last entry without semicolon")
        << QStringLiteral("A=1;OPTION=3") << QStringLiteral("OPTION") << true << QStringLiteral("3");
    QTest::newRow("trailing and repeated semicolons")
        << QStringLiteral(";;A=1;;B=2;;") << QStringLiteral("B") << true << QStringLiteral("2");
    QTest::newRow("first of a repeated key counts")
        << QStringLiteral("PORT=1;PORT=2") << QStringLiteral("PORT") << true << QStringLiteral("1");
    // Blanks between the closing brace and the semicolon are dropped, while other text there is an
    // error, as the malformed rows show.
    QTest::newRow("blank after closing brace")
        << QStringLiteral("PWD={a;b}  ;X=1") << QStringLiteral("PWD") << true << QStringLiteral("a;b");
    QTest::newRow("absent key") << QStringLiteral("A=1") << QStringLiteral("PWD") << false << QString();
    // Empty text is not malformed: it parses to a result without the key.
    QTest::newRow("empty text") << QString() << QStringLiteral("PWD") << false << QString();
}

void TestConnectionString::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(bool, present);
    QFETCH(QString, value);
    const Result<ConnectionString> parsed = ConnectionString::parse(text);
    QVERIFY2(parsed, qPrintable(parsed.error().message));
    QCOMPARE(parsed->contains(key), present);
    QCOMPARE(parsed->value(key), value);
}

// In each row the part that breaks the syntax holds the secret, so a message quoting the offending
// text would give it away.
void TestConnectionString::malformedTextIsAnErrorWithoutTheValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("no closing brace") << QStringLiteral("UID=u;PWD={s3cr3t;PORT=1");
    // The single brace after s3cr ends the value and leaves 3t} as stray text. The check therefore
    // looks for s3cr, the part that is whole in all rows.
    QTest::newRow("text after the brace") << QStringLiteral("PWD={s3cr}3t};PORT=1");
    // An unbraced semicolon inside a password would leave a piece like this, without an equals
    // sign.
    QTest::newRow("no equals") << QStringLiteral("UID=u;s3cr3t;PORT=1");
    QTest::newRow("empty key") << QStringLiteral("=s3cr3t");
}

void TestConnectionString::malformedTextIsAnErrorWithoutTheValue()
{
    QFETCH(QString, text);
    const Result<ConnectionString> parsed = ConnectionString::parse(text);
    QVERIFY(!parsed);
    QVERIFY(!parsed.error().message.isEmpty());
    QVERIFY2(!parsed.error().message.contains(QLatin1String("s3cr")), qPrintable(parsed.error().message));
}

// A QCoreApplication is enough here, so no display is needed. The .moc include is required because
// the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestConnectionString)
#include "tst_connectionstring.moc"
