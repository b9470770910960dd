/*
 * Runs Fungsi against a real database server and checks what it returns, what it shows and what it
 * logs. Most tests share the TestDatabase in m_db, which also serves as a second connection: it
 * prepares rows and accounts, kills sessions and reads tables independently of the object under
 * test. Report boxes land in m_ui and log lines in g_log; init() clears both and empties errLog
 * before each test, so counts start at zero. Two tests start a PrivateMariaDb of their own,
 * because they stop the server or change its SQL mode.
 */
#include "Fungsi.h"
#include "SqlText.h"
#include "TestDatabase.h"
#include "UiRecorder.h"

#include <QAtomicInteger>
#include <QTcpServer>
#include <QTest>

#include <future>
#include <thread>

namespace {

// Every qDebug/qWarning of the process, so a test can show that a statement
// or a password was never logged.
QStringList g_log;
// Set from what qInstallMessageHandler returns in initTestCase and put back in cleanupTestCase.
QtMessageHandler g_previousHandler = nullptr;

// Keeps a copy and passes the message on, so the output of the test run still appears as before.
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_log.append(text);
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// Accounts belong to the whole server, not to one database. The process id together with this
// serial keeps their names apart between runs and between data rows.
QAtomicInteger<int> g_userSerial;

const QString kCrLf = QStringLiteral("\r\n");

// Builds the whole expected box: five lines joined by CR LF, with the number directly after its
// colon, as in "With Reason Number :1146". The comparison is exact, so wording, spelling and dots
// must match what Fungsi writes.
QString reportBox(const QString& statement, qint64 number, const QString& description)
{
    return QStringLiteral("Operation Failed........!") + kCrLf + QStringLiteral("Chek This Query ->") +
           kCrLf + statement + kCrLf + QStringLiteral("With Reason Number :") + QString::number(number) +
           kCrLf + QStringLiteral("With Description : ") + description;
}

} // namespace

/// The shared attendance-database connection: opening from the connection
/// string, statements with their report box, buffered queries and a lost
/// connection.
class TestFungsi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void openSucceeds();
    void openFails_data();
    void openFails();
    void emptyPortUsesTheDefaultPort();
    void passwordWithSeparatorsConnects_data();
    void passwordWithSeparatorsConnects();
    void reopenReplacesTheConnection();
    void instancesHaveTheirOwnConnections();

    void executeRunsTheStatement();
    void executeFailureReport_data();
    void executeFailureReport();
    void oneStatementAtATime();

    void queryIsBufferedWithItsValues();
    void queryFailureCarriesTheServerError();

    void lostConnectionIsReportedAndNextOpenRecovers();
    void serverRestartIsALostConnection();
    void escapedValuesHoldOnAServerWithoutBackslashEscapes();
    void passwordNeverShown();

private:
    // Valid only after initTestCase has filled m_db. Tests change the returned object to build
    // variants of the working settings.
    DbSettings settings() const { return m_db->settings(); }
    // A pointer, so that creation can wait until the message handler is in place and destruction
    // can come before it is removed.
    std::unique_ptr<TestDatabase> m_db;
    // Each Fungsi made with m_ui reports here. It is a member, so it outlives the local Fungsi
    // objects of the tests.
    UiRecorder m_ui;
};

// The handler goes in first, so messages logged while the database is being set up are recorded
// too.
void TestFungsi::initTestCase()
{
    g_previousHandler = qInstallMessageHandler(recordMessage);
    m_db = std::make_unique<TestDatabase>();
    RAVELIN_REQUIRE_DATABASE(*m_db);
}

void TestFungsi::cleanupTestCase()
{
    // Reset before the handler is restored, the reverse of initTestCase, so recordMessage still
    // sees what the teardown logs.
    m_db.reset();
    qInstallMessageHandler(g_previousHandler);
}

// Runs before each data row as well as each plain test. Only errLog is emptied; rows that a test
// puts into other tables of m_db stay there for the tests after it.
void TestFungsi::init()
{
    m_ui = UiRecorder();
    g_log.clear();
    QVERIFY(m_db->exec(QStringLiteral("delete from errLog")));
}

void TestFungsi::openSucceeds()
{
    Fungsi fungsi(m_ui);
    QVERIFY(!fungsi.isOpen());
    QVERIFY(fungsi.DbOpen(Fungsi::BuildConnectionString(settings())));
    QVERIFY(fungsi.isOpen());
    QCOMPARE(fungsi.lastError().code, 0);
    // Asks the server which database the session uses, which shows that the DATABASE entry took
    // effect and not just that the login worked.
    const Result<RecordSet> rows = fungsi.query(QStringLiteral("select database() as db"));
    QVERIFY(rows);
    QCOMPARE(rows->value(0, QStringLiteral("db")).toString(), m_db->name());
    fungsi.close();
    QVERIFY(!fungsi.isOpen());
    QVERIFY(m_ui.boxes.isEmpty());
}

// The codes show where an open failed: 1045 and 1049 are the server's own refusals, 2002 is the
// client failing to reach a server, and -1 stands for text or settings that Fungsi itself does not
// accept.
void TestFungsi::openFails_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<qint64>("code");

    DbSettings s = m_db->settings();
    DbSettings wrongPassword = s;
    wrongPassword.password = QStringLiteral("not-the-password");
    DbSettings unknownDatabase = s;
    unknownDatabase.database = QStringLiteral("ravelin_no_such_database");
    DbSettings nothingListens = s;
    nothingListens.port = QStringLiteral("1");
    DbSettings wordPort = s;
    wordPort.port = QStringLiteral("abc");
    DbSettings hugePort = s;
    // A port has 16 bits, so 65535 is the highest one; 70000 is a number but not a port.
    hugePort.port = QStringLiteral("70000");

    QTest::newRow("wrong password") << Fungsi::BuildConnectionString(wrongPassword) << qint64(1045);
    QTest::newRow("unknown database") << Fungsi::BuildConnectionString(unknownDatabase) << qint64(1049);
    QTest::newRow("nothing listens") << Fungsi::BuildConnectionString(nothingListens) << qint64(2002);
    QTest::newRow("port is a word") << Fungsi::BuildConnectionString(wordPort) << qint64(-1);
    QTest::newRow("port out of range") << Fungsi::BuildConnectionString(hugePort) << qint64(-1);
    // The last entry becomes OPTION={3 with no closing brace, so the text cannot be parsed
    // although the settings in it are right.
    QTest::newRow("unclosed brace") << Fungsi::BuildConnectionString(s).replace(QStringLiteral("OPTION=3"),
                                                                                QStringLiteral("OPTION={3"))
                                    << qint64(-1);
    // Everything but the driver name is right here, so the refusal must come from the DRIVER
    // value.
    QTest::newRow("other driver") << Fungsi::BuildConnectionString(s).replace(
                                         QStringLiteral("MySQL ODBC 3.51 Driver"),
                                         QStringLiteral("SQL Server"))
                                  << qint64(-1);
    // Empty text parses to no entries, so it fails as a connection that could not be made and not
    // as malformed text.
    QTest::newRow("empty text") << QString() << qint64(2002);
}

void TestFungsi::openFails()
{
    QFETCH(QString, connectionString);
    QFETCH(qint64, code);
    Fungsi fungsi(m_ui);
    // A failed open also drops the connection that was open before.
    QVERIFY(fungsi.DbOpen(Fungsi::BuildConnectionString(settings())));
    // A failed open leaves its reason in lastError() and shows no box; the caller decides what to
    // show.
    QVERIFY(!fungsi.DbOpen(connectionString));
    QVERIFY(!fungsi.isOpen());
    QCOMPARE(fungsi.lastError().code, code);
    QVERIFY(!fungsi.lastError().message.isEmpty());
    QVERIFY(m_ui.boxes.isEmpty());
    // On a closed object query() answers with the lost-connection code instead of opening again
    // with the earlier, working text.
    const Result<RecordSet> rows = fungsi.query(QStringLiteral("select 1"));
    QVERIFY(!rows);
    QCOMPARE(rows.error().code, kConnectionLostError);
}

void TestFungsi::emptyPortUsesTheDefaultPort()
{
    // Something must answer on the default port to see where the client
    // went; a listener that hangs up at once makes the open fail quickly.
    std::promise<bool> listening;
    // The future makes the main thread wait until the listener has bound the port or failed to, so
    // DbOpen cannot arrive too early.
    std::future<bool> ready = listening.get_future();
    bool accepted = false;
    // DbOpen blocks the main thread, so the other end needs its own. The QTcpServer is created
    // inside the lambda because a QObject belongs to the thread that makes it.
    std::thread listener([&] {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, kDefaultMySqlPort)) {
            listening.set_value(false);
            return;
        }
        listening.set_value(true);
        // Waits without an event loop and gives up after 20 seconds, so the join below ends even
        // if the client went elsewhere.
        if (server.waitForNewConnection(20000)) {
            accepted = true;
            // Deleting the socket closes the connection before any greeting is sent, which the
            // client sees as a lost connection.
            delete server.nextPendingConnection();
        }
    });
    // QSKIP returns from the function, and destroying a thread that is still joinable ends the
    // process, so the join has to come first.
    if (!ready.get()) {
        listener.join();
        QSKIP("the default MySQL port is in use on this machine");
    }
    DbSettings s = settings();
    s.port.clear();
    const QString text = Fungsi::BuildConnectionString(s);
    QVERIFY(text.contains(QLatin1String(";PORT=;OPTION=3")));
    Fungsi fungsi(m_ui);
    QVERIFY(!fungsi.DbOpen(text));
    // accepted is a plain bool written by the other thread; only after the join may it be read
    // here.
    listener.join();
    QVERIFY(accepted);
    QCOMPARE(fungsi.lastError().code, kConnectionLostError);
}

void TestFungsi::passwordWithSeparatorsConnects_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("semicolon") << QStringLiteral("abc;def");
    // Left unbraced, PORT=1 would stand before the real PORT entry, and the first of a repeated
    // key counts. SERVER comes before PWD in the text, so the real server would still be found
    // first.
    QTest::newRow("entry injection") << QStringLiteral("x;PORT=1;SERVER=192.0.2.1");
    QTest::newRow("closing brace") << QStringLiteral("ab}cd");
    QTest::newRow("braces and semicolons") << QStringLiteral("{};}}{;");
    QTest::newRow("quotes and backslash") << QStringLiteral("it's \"\\\"");
    QTest::newRow("blanks and equals") << QStringLiteral(" a = b ");
}

// Makes an account with the password of the row and logs in with it, so the password must come out
// of the connection text exactly as it went in.
void TestFungsi::passwordWithSeparatorsConnects()
{
    QFETCH(QString, password);
    const QString user =
        QStringLiteral("rv%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_userSerial);
    // The two-argument arg() fills both places in one pass, so a percent sign and digit inside the
    // password would not be taken for a place marker. The lone '%' is the host wildcard and has no
    // digit, so it stays.
    QVERIFY(m_db->exec(
        QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'").arg(user, SqlText::escape(password))));
    QVERIFY(m_db->exec(QStringLiteral("GRANT ALL ON `%1`.* TO '%2'@'%'").arg(m_db->name(), user)));
    DbSettings s = settings();
    s.user = user;
    s.password = password;
    Fungsi fungsi(m_ui);
    const bool opened = fungsi.DbOpen(Fungsi::BuildConnectionString(s));
    const QString why = fungsi.lastError().message;
    // Dropped before the result is checked, because a failing QVERIFY returns at once and would
    // leave the account on the server. A session that is already open lives on after the drop, so
    // the query below still works.
    QVERIFY(m_db->exec(QStringLiteral("DROP USER '%1'@'%'").arg(user)));
    QVERIFY2(opened, qPrintable(why));
    const Result<RecordSet> me = fungsi.query(QStringLiteral("select current_user() as u"));
    QVERIFY(me);
    // Comparing up to the @ keeps a name ending in _1 from matching one that ends in _12.
    QVERIFY(me->value(0, QStringLiteral("u")).toString().startsWith(user + QLatin1Char('@')));
}

void TestFungsi::reopenReplacesTheConnection()
{
    Fungsi fungsi(m_ui);
    const QString text = Fungsi::BuildConnectionString(settings());
    QVERIFY(fungsi.DbOpen(text));
    const Result<qint64> first = fungsi.connectionId();
    QVERIFY(first);
    QVERIFY(fungsi.DbOpen(text));
    const Result<qint64> second = fungsi.connectionId();
    QVERIFY(second);
    // The server gives each session its own id, so a different id proves that the second DbOpen
    // made a new connection.
    QVERIFY(*first != *second);
    // The first server connection is gone, not left behind.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_db->scalar(QStringLiteral("select count(*) from information_schema.PROCESSLIST where ID = %1")
                         .arg(*first))
            .toInt(),
        0, 5000);
}

// Each object has its own recorder, so the test can see both that closing one leaves the other
// usable and that a failure is reported only by the object it happened on.
void TestFungsi::instancesHaveTheirOwnConnections()
{
    UiRecorder otherUi;
    Fungsi one(m_ui);
    Fungsi two(otherUi);
    const QString text = Fungsi::BuildConnectionString(settings());
    QVERIFY(one.DbOpen(text));
    QVERIFY(two.DbOpen(text));
    one.close();
    QVERIFY(!one.isOpen());
    QVERIFY(two.isOpen());
    QVERIFY(two.query(QStringLiteral("select 1")));
    QVERIFY(!one.DbExecute(QStringLiteral("select 1"), true));
    QCOMPARE(m_ui.boxes.size(), 1);
    QVERIFY(otherUi.boxes.isEmpty());
}

void TestFungsi::executeRunsTheStatement()
{
    Fungsi fungsi(m_ui);
    QVERIFY(fungsi.DbOpen(Fungsi::BuildConnectionString(settings())));
    QVERIFY(
        fungsi.DbExecute(QStringLiteral("insert into errLog (msg,str1,str2) values ('a','b','c')"), true));
    // An update that matches no row is still a success; only an error from the server or a lost
    // connection makes DbExecute fail.
    QVERIFY(fungsi.DbExecute(QStringLiteral("update errLog set str2='d' where msg='nobody'")));
    // Read through m_db, a different session, so the row must be committed and not just visible to
    // fungsi.
    QCOMPARE(m_db->scalar(QStringLiteral("select concat(msg,str1,str2) from errLog")).toString(),
             QStringLiteral("abc"));
    QVERIFY(m_ui.boxes.isEmpty());
    QCOMPARE(fungsi.lastError().code, 0);
}

// Each row gives the state of the connection, the statement, whether a box is asked for, and the
// expected number with a piece of the description. Only a piece is compared because the full
// wording comes from the server.
void TestFungsi::executeFailureReport_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("report");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("descriptionPart");

    const QString missing = QStringLiteral("insert into tbMissing (a) values ('x')");
    QTest::newRow("missing table") << true << missing << true << qint64(1146)
                                   << QStringLiteral("doesn't exist");
    QTest::newRow("syntax") << true << QStringLiteral("insert into errLog msg values") << true << qint64(1064)
                            << QStringLiteral("SQL syntax");
    // Strict mode refuses an empty text for a number column.
    QTest::newRow("empty number") << true
                                  << QStringLiteral(
                                         "insert into tbRwKehadiran (id_contact,tgl,id_shift,skpd) "
                                         "values ('1','2025-01-06',,1)")
                                  << true << qint64(1064) << QStringLiteral("SQL syntax");
    // The quoted empty text is valid syntax, so the server gets as far as converting '' for
    // id_shift and answers 1366. The bare gap in the row above already stops the parser with 1064.
    QTest::newRow("incorrect integer")
        << true
        << QStringLiteral("insert into tbRwKehadiran (id_contact,tgl,id_shift,skpd) "
                          "values ('1','2025-01-06','',1)")
        << true << qint64(1366) << QStringLiteral("Incorrect integer value");
    // Never opened, so the number is Fungsi's own negative code, and the box must print it with
    // its sign.
    QTest::newRow("closed connection, negative number")
        << false << missing << true << kConnectionLostError << QStringLiteral("Lost connection");
    // Without a report the failure is still kept in lastError(); only the box is left out.
    QTest::newRow("no report asked") << true << missing << false << qint64(1146)
                                     << QStringLiteral("doesn't exist");
    QTest::newRow("empty statement") << true << QString() << true << qint64(1065) << QStringLiteral("empty");
}

void TestFungsi::executeFailureReport()
{
    QFETCH(bool, open);
    QFETCH(QString, statement);
    QFETCH(bool, report);
    QFETCH(qint64, number);
    QFETCH(QString, descriptionPart);

    Fungsi fungsi(m_ui);
    if (open)
        QVERIFY(fungsi.DbOpen(Fungsi::BuildConnectionString(settings())));
    QVERIFY(!fungsi.DbExecute(statement, report));
    QCOMPARE(fungsi.lastError().code, number);
    // The expected box is built from this text, so box and lastError() must carry the same
    // description.
    const QString description = fungsi.lastError().message;
    QVERIFY2(description.contains(descriptionPart, Qt::CaseInsensitive), qPrintable(description));
    if (report) {
        QCOMPARE(m_ui.boxes.size(), 1);
        QCOMPARE(m_ui.boxes.first(), reportBox(statement, number, description));
    } else {
        QVERIFY(m_ui.boxes.isEmpty());
    }
    // The statement is shown in the box and nowhere else.
    if (!statement.isEmpty()) {
        // The empty statement is left out because every line contains the empty text. as_const
        // keeps the loop from detaching the shared list.
        for (const QString& line : std::as_const(g_log))
            QVERIFY2(!line.contains(statement), qPrintable(line));
    }
    // A failure does not spoil the connection.
    if (open)
        QVERIFY(fungsi.DbExecute(QStringLiteral("insert into errLog (msg) values ('after')"), true));
}

void TestFungsi::oneStatementAtATime()
{
    Fungsi fungsi(m_ui);
    QVERIFY(fungsi.DbOpen(Fungsi::BuildConnectionString(settings())));
    // The server reads both statements as one, finds the text after the semicolon and refuses it
    // all with 1064. The count of 0 shows that the first insert did not run either.
    QVERIFY(!fungsi.DbExecute(
        QStringLiteral("insert into errLog (msg) values ('a'); insert into errLog (msg) values ('b')"),
        false));
    QCOMPARE(fungsi.lastError().code, 1064);
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from errLog")).toInt(), 0);
}

// Three rows go in, two of them with skpd 3. They mix NULL, empty text, a zero and a decimal, so
// that the buffered values can be checked for type as well as for NULL.
void TestFungsi::queryIsBufferedWithItsValues()
{
    QVERIFY(m_db->exec(QStringLiteral(
        "insert into tbRwKehadiran (id_contact,tgl,id_shift,skpd,status,masuk,pulang_awal,terlambat) values "
        "('7','2025-01-05',2,3,'TK',NULL,12.50,15),('8','2025-01-05',NULL,3,'','07:45',0,NULL),"
        "('9','2025-01-06',1,4,NULL,'08:00',NULL,0)")));
    Fungsi fungsi(m_ui);
    QVERIFY(fungsi.DbOpen(Fungsi::BuildConnectionString(settings())));
    const Result<RecordSet> rows = fungsi.query(
        QStringLiteral("select id_contact,tgl,id_shift,status,masuk,pulang_awal,terlambat from tbRwKehadiran "
                       "where skpd in (3) order by id_contact"));
    QVERIFY(rows);
    // The count is there before anything is read, and stays after the
    // connection is gone.
    fungsi.close();
    // From here to the next DbOpen all values come from the buffer, since the connection is
    // already closed.
    QCOMPARE(rows->RecordCount(), 2);
    QCOMPARE(rows->columns().size(), 7);
    // Column names ignore case: ID_CONTACT finds the column selected as id_contact.
    QCOMPARE(rows->value(0, QStringLiteral("ID_CONTACT")).toString(), QStringLiteral("7"));
    QCOMPARE(rows->value(0, QStringLiteral("tgl")).toDate(), QDate(2025, 1, 5));
    QCOMPARE(rows->value(0, QStringLiteral("id_shift")).toInt(), 2);
    QCOMPARE(rows->value(0, QStringLiteral("status")).toString(), QStringLiteral("TK"));
    QVERIFY(rows->value(0, QStringLiteral("masuk")).isNull());
    QCOMPARE(rows->value(0, QStringLiteral("pulang_awal")).toDouble(), 12.5);
    QCOMPARE(rows->value(0, QStringLiteral("terlambat")).toInt(), 15);
    QVERIFY(rows->value(1, QStringLiteral("id_shift")).isNull());
    // QCOMPARE treats a null and an empty QString as equal, so the isNull() check that follows is
    // what tells '' from NULL.
    QCOMPARE(rows->value(1, QStringLiteral("status")).toString(), QString());
    QVERIFY(!rows->value(1, QStringLiteral("status")).isNull());
    QVERIFY(rows->value(1, QStringLiteral("terlambat")).isNull());
    // Two rows means indexes 0 and 1. Reading past the end gives an invalid QVariant, which
    // differs from the valid but null value of a NULL field.
    QVERIFY(!rows->value(2, 0).isValid());

    QVERIFY(fungsi.DbOpen(Fungsi::BuildConnectionString(settings())));
    // A result without rows is a success and still knows its columns, so callers must look at
    // RecordCount() and not at the Result alone.
    const Result<RecordSet> none =
        fungsi.query(QStringLiteral("select id from tbRwKehadiran where skpd in (99)"));
    QVERIFY(none);
    QCOMPARE(none->RecordCount(), 0);
    QVERIFY(none->hasColumn(QStringLiteral("id")));
    // Month 0 makes the date invalid, and WEEKDAY answers NULL for it. There is one row with a
    // null value, not an empty result and not an error.
    const Result<RecordSet> weekday = fungsi.query(QStringLiteral("select WEEKDAY('2025-0-5') as hr"));
    QVERIFY(weekday);
    QCOMPARE(weekday->RecordCount(), 1);
    QVERIFY(weekday->value(0, QStringLiteral("hr")).isNull());
}

void TestFungsi::queryFailureCarriesTheServerError()
{
    Fungsi fungsi(m_ui);
    QVERIFY(fungsi.DbOpen(Fungsi::BuildConnectionString(settings())));
    const Result<RecordSet> rows = fungsi.query(QStringLiteral("select nope from tbPegawai"));
    QVERIFY(!rows);
    QCOMPARE(rows.error().code, 1054);
    QVERIFY2(rows.error().message.contains(QLatin1String("nope")), qPrintable(rows.error().message));
    QCOMPARE(fungsi.lastError().code, 1054);
    // An error in the statement leaves the connection open, unlike a lost connection, and the next
    // success sets the code back to 0.
    QVERIFY(fungsi.isOpen());
    QVERIFY(m_ui.boxes.isEmpty());
    QVERIFY(fungsi.query(QStringLiteral("select 1")));
    QCOMPARE(fungsi.lastError().code, 0);
}

void TestFungsi::lostConnectionIsReportedAndNextOpenRecovers()
{
    Fungsi fungsi(m_ui);
    const QString text = Fungsi::BuildConnectionString(settings());
    QVERIFY(fungsi.DbOpen(text));
    const Result<qint64> id = fungsi.connectionId();
    QVERIFY(id);
    // The kill comes from the other session, so fungsi learns of it only when it sends its next
    // statement.
    QVERIFY(m_db->killConnection(*id));

    const Result<RecordSet> rows = fungsi.query(QStringLiteral("select id from tbRwKehadiran"));
    QVERIFY(!rows);
    QCOMPARE(rows.error().code, kConnectionLostError);
    QVERIFY2(rows.error().message.toLower().contains(QLatin1String("lost connection")),
             qPrintable(rows.error().message));
    // The failed query marks the object closed, so callers can use isOpen() to see that a new
    // DbOpen is needed.
    QVERIFY(!fungsi.isOpen());

    // Every further statement fails the same way, without a reconnect.
    const QString insert = QStringLiteral("insert into errLog (msg,str1,str2) values ('x','1','')");
    QVERIFY(!fungsi.DbExecute(insert, true));
    // One box, although two calls have failed: query() only returns its error, and DbExecute was
    // asked to report.
    QCOMPARE(m_ui.boxes.size(), 1);
    // The line break after the number makes sure that no further digits follow it.
    QVERIFY(m_ui.boxes.first().contains(QStringLiteral("With Reason Number :-2147467259") + kCrLf));
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from errLog")).toInt(), 0);

    // Only an explicit DbOpen brings the connection back. The insert that failed is sent again by
    // the test, so the count of 1 also shows that the earlier one was not carried out late.
    QVERIFY(fungsi.DbOpen(text));
    QVERIFY(fungsi.DbExecute(insert, true));
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from errLog")).toInt(), 1);
    QCOMPARE(m_ui.boxes.size(), 1);
}

void TestFungsi::serverRestartIsALostConnection()
{
    PrivateMariaDb server;
    // Not const, because the second start() gives a new address.
    Result<TestServerAddress> address = server.start();
    QVERIFY2(address, qPrintable(address.error().message));
    Fungsi fungsi(m_ui);
    {
        // Declared in the inner block so that it is destroyed while server still exists.
        TestDatabase db(*address);
        QVERIFY2(db.isReady(), qPrintable(db.errorString()));
        QVERIFY(fungsi.DbOpen(db.connectionString()));
        QVERIFY(fungsi.query(QStringLiteral("select id from tbRwKehadiran")));

        QVERIFY(server.stop());
        const Result<RecordSet> rows = fungsi.query(QStringLiteral("select id from tbRwKehadiran"));
        QVERIFY(!rows);
        QCOMPARE(rows.error().code, kConnectionLostError);
        QVERIFY(!fungsi.isOpen());
        // Opening while the server is down fails without a box, so the one counted below belongs
        // to DbExecute.
        QVERIFY(!fungsi.DbOpen(db.connectionString()));
        QVERIFY(!fungsi.DbExecute(QStringLiteral("insert into errLog (msg) values ('down')"), true));
        QCOMPARE(m_ui.boxes.size(), 1);
        QVERIFY(m_ui.boxes.first().contains(QStringLiteral("With Reason Number :-2147467259") + kCrLf));

        address = server.start();
        QVERIFY2(address, qPrintable(address.error().message));
        // db still holds the settings of the first start, so the port is replaced with the one the
        // restarted server reports.
        DbSettings again = db.settings();
        again.port = QString::number(address->port);
        QVERIFY2(fungsi.DbOpen(Fungsi::BuildConnectionString(again)), qPrintable(fungsi.lastError().message));
        QVERIFY(fungsi.DbExecute(QStringLiteral("insert into errLog (msg) values ('up')"), true));
        const Result<RecordSet> notes = fungsi.query(QStringLiteral("select msg from errLog"));
        QVERIFY(notes);
        // Only 'up' is there: the 'down' insert was refused while the server was away and was not
        // kept for later.
        QCOMPARE(notes->RecordCount(), 1);
        QCOMPARE(notes->value(0, QStringLiteral("msg")).toString(), QStringLiteral("up"));
        fungsi.close();
    }
}

void TestFungsi::escapedValuesHoldOnAServerWithoutBackslashEscapes()
{
    // In this mode a backslash is an ordinary character, so an escape written as backslash and
    // quote would end the literal early.
    PrivateMariaDb server({QStringLiteral("--sql-mode=STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES")});
    const Result<TestServerAddress> address = server.start();
    QVERIFY2(address, qPrintable(address.error().message));
    TestDatabase db(*address);
    QVERIFY2(db.isReady(), qPrintable(db.errorString()));
    // Makes sure the option reached the server; without it the test would pass without trying the
    // case it is for.
    QVERIFY(db.scalar(QStringLiteral("select @@GLOBAL.sql_mode"))
                .toString()
                .contains(QLatin1String("NO_BACKSLASH")));

    Fungsi fungsi(m_ui);
    QVERIFY(fungsi.DbOpen(db.connectionString()));
    // The value is a\', str1='x. If its quote ended the literal, the rest would be read as SQL.
    // The row must hold the value unchanged in msg and keep 1 in str1.
    const QString value = QStringLiteral("a\\', str1='x");
    QVERIFY(fungsi.DbExecute(QStringLiteral("insert into errLog (msg,str1,str2) values ('") +
                                 SqlText::escape(value) + QStringLiteral("','1','')"),
                             true));
    const Result<RecordSet> rows = fungsi.query(QStringLiteral("select msg, str1 from errLog"));
    QVERIFY(rows);
    QCOMPARE(rows->RecordCount(), 1);
    QCOMPARE(rows->value(0, QStringLiteral("msg")).toString(), value);
    QCOMPARE(rows->value(0, QStringLiteral("str1")).toString(), QStringLiteral("1"));
    // The global mode has NO_BACKSLASH_ESCAPES but this session does not, so opening a connection
    // gives the session its own mode, on which the escaping can rely.
    const Result<RecordSet> mode = fungsi.query(QStringLiteral("select @@SESSION.sql_mode as m"));
    QVERIFY(mode);
    QCOMPARE(mode->value(0, QStringLiteral("m")).toString(), QStringLiteral("STRICT_TRANS_TABLES"));
    fungsi.close();
}

// Takes one account through failures while opening, while closed, in a statement and after a kill,
// and gathers each error text. All of them are then searched together with the boxes and the log.
void TestFungsi::passwordNeverShown()
{
    // The semicolon and the brace force quoting and doubling in the connection text. The word
    // searched for stands between them, so it stays whole in the raw, the braced and a wrongly
    // split form.
    const QString password = QStringLiteral("Pw;Secret}Token-%1").arg(QCoreApplication::applicationPid());
    const QString user =
        QStringLiteral("rvpw%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_userSerial);
    QVERIFY(m_db->exec(
        QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'").arg(user, SqlText::escape(password))));
    QVERIFY(m_db->exec(QStringLiteral("GRANT ALL ON `%1`.* TO '%2'@'%'").arg(m_db->name(), user)));
    DbSettings good = settings();
    good.user = user;
    good.password = password;
    DbSettings badPort = good;
    badPort.port = QStringLiteral("x");
    DbSettings badDatabase = good;
    badDatabase.database = QStringLiteral("ravelin_no_such_database");

    Fungsi fungsi(m_ui);
    QStringList errors;
    QVERIFY(!fungsi.DbOpen(Fungsi::BuildConnectionString(badPort)));
    errors << fungsi.lastError().message;
    QVERIFY(!fungsi.DbOpen(Fungsi::BuildConnectionString(badDatabase)));
    errors << fungsi.lastError().message;
    // The text holds PWD={Pw;Secret}}Token-N}, where N is the process id. With the pair cut to one
    // brace the value ends after Secret, and Token-N} is stray text that the parser refuses.
    QVERIFY(!fungsi.DbOpen(
        Fungsi::BuildConnectionString(good).replace(QStringLiteral("}}"), QStringLiteral("}"))));
    errors << fungsi.lastError().message;
    // The three opens before it have failed, so this runs on a closed object.
    QVERIFY(!fungsi.DbExecute(QStringLiteral("insert into errLog (msg) values ('closed')"), true));
    errors << fungsi.lastError().message;
    QVERIFY(fungsi.DbOpen(Fungsi::BuildConnectionString(good)));
    QVERIFY(!fungsi.DbExecute(QStringLiteral("insert into tbMissing values (1)"), true));
    errors << fungsi.lastError().message;
    const Result<qint64> id = fungsi.connectionId();
    QVERIFY(id);
    // The kill makes the next statement fail as a lost connection, a different path from the
    // server error before it.
    QVERIFY(m_db->killConnection(*id));
    QVERIFY(!fungsi.DbExecute(QStringLiteral("insert into errLog (msg) values ('lost')"), true));
    errors << fungsi.lastError().message;
    // Removed before the closing checks, so a password found there does not also leave the account
    // behind.
    QVERIFY(m_db->exec(QStringLiteral("DROP USER '%1'@'%'").arg(user)));

    // One box for each of the three failed DbExecute calls: closed, missing table and killed
    // session. The failed opens add none.
    QCOMPARE(m_ui.boxes.size(), 3);
    const QString secretPart = QStringLiteral("Secret");
    // Pointers avoid copying the lists. init() emptied g_log, so its lines come from this test
    // alone.
    for (const QStringList* texts : {&m_ui.boxes, &errors, &g_log}) {
        for (const QString& t : *texts)
            QVERIFY2(!t.contains(secretPart), qPrintable(t));
    }
}

// The process ids used in account names need no GUI, and neither does the recorder that takes the
// boxes, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestFungsi)
#include "tst_fungsi.moc"
