// The status file a pull leaves for monitoring: what it holds, what a
// damaged one gives, and that a writer killed half way never leaves a torn
// file behind.
#include "PullStatus.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Its presence in the environment turns this test program into the writer process, and its value
// is the path to write to.
const char* const kWriterVariable = "TST_PULLSTATUS_WRITE_TO";

// Fills the fields with fixed values, so two samples with the same count are equal and samples
// with different counts differ only there.
PullStatus sample(qint32 pulled)
{
    PullStatus s;
    s.started = QDateTime(QDate(2026, 12, 16), QTime(7, 15, 0));
    s.ended = s.started.addSecs(42);
    s.mode = QStringLiteral("today");
    s.pulled = pulled;
    s.skippedOld = 3;
    s.future = 1;
    s.failed = 2;
    s.outcome = QStringLiteral("completed");
    // Contains quotation marks on purpose, which have to be escaped in the JSON and come back
    // unchanged.
    s.error = QStringLiteral("Jadwal pegawai 101 tidak berformat HH:mm: \"07.30\"");
    s.consecutiveFailures = 0;
    s.lastSuccess = s.ended;
    s.merged = {
        {QStringLiteral("Gerbang"), QDateTime(QDate(2026, 12, 16), QTime(7, 14, 58)), QDate(2026, 12, 16)}};
    s.retrying = {{QStringLiteral("Gudang"), 5, 15, QDateTime(QDate(2026, 12, 16), QTime(7, 30, 0))}};
    return s;
}

// The child's part: writes statuses with a growing count until killed
// (bounded, in case nobody does).
int writeUntilKilled(const QString& path)
{
    // The count and the length of the error text are tied together: n = 100 gives 3 characters.
    // The parent process uses this to see that both come from the same save.
    for (qint32 n = 1; n <= 2'000'000; ++n) {
        PullStatus s = sample(n);
        // Statuses of different lengths, so that a torn one would show.
        s.error = QString(n % 97, QLatin1Char('x'));
        if (!s.save(path))
            return 3;
    }
    return 0;
}

} // namespace

class TestPullStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savedAndLoadedBack();
    void damagedFiles_data();
    void damagedFiles();
    void retryingReplacedAlone();
    void killedWriterLeavesOldOrNew();
};

void TestPullStatus::savedAndLoadedBack()
{
    QTemporaryDir dir;
    // Neither folder exists yet, so save has to create them before it can write.
    const QString path = dir.filePath(QStringLiteral("deep/folder/status.json"));
    const PullStatus written = sample(1234);
    QVERIFY(written.save(path).ok());
    const Result<PullStatus> read = PullStatus::load(path);
    QVERIFY2(read.ok(), qPrintable(read.error().message));
    // Comparing the JSON covers what toJson writes; the typed comparisons after it check the
    // loaded times and lists themselves.
    QCOMPARE(read->toJson(), written.toJson());
    QCOMPARE(read->lastSuccess, written.lastSuccess);
    QCOMPARE(read->merged, written.merged);
    QCOMPARE(read->retrying, written.retrying);

    // A pull that never succeeded has no last success.
    PullStatus never;
    // Saved over the first file, so this also shows that the earlier last success does not survive
    // a later save without one.
    never.outcome = QStringLiteral("not-connected");
    QVERIFY(never.save(path).ok());
    QVERIFY(!PullStatus::load(path)->lastSuccess.isValid());
}

// A key may be absent or unknown, but one that is present must have the right type and range. A
// single bad value makes the whole file unreadable instead of falling back to a default for that
// field.
void TestPullStatus::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    QTest::newRow("empty object: defaults") << QByteArray("{}") << true;
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"pulled": 5, "colour": "red"})") << true;
    QTest::newRow("not JSON") << QByteArray("pulled=5") << false;
    QTest::newRow("an array") << QByteArray("[1,2]") << false;
    QTest::newRow("count as text") << QByteArray(R"({"pulled": "5"})") << false;
    QTest::newRow("negative count") << QByteArray(R"({"failed": -1})") << false;
    QTest::newRow("fraction") << QByteArray(R"({"future": 1.5})") << false;
    // A whole number, but above 2147483647, the most a 32-bit count can hold, so it is refused and
    // not cut down.
    QTest::newRow("count too large") << QByteArray(R"({"pulled": 1e12})") << false;
    QTest::newRow("time that is none") << QByteArray(R"({"lastSuccess": "yesterday"})") << false;
    QTest::newRow("merged log without its day")
        << QByteArray(R"({"merged": [{"terminal": "A", "until": "2026-12-16T07:15:00"}]})") << false;
    QTest::newRow("merged log at no time")
        << QByteArray(R"({"merged": [{"terminal": "A", "until": "soon", "day": "2026-12-16"}]})") << false;
    QTest::newRow("retried terminal without its next try")
        << QByteArray(R"({"retrying": [{"terminal": "A", "failures": 3, "waitMinutes": 4}]})") << false;
    QTest::newRow("retried terminal that never failed")
        << QByteArray(R"({"retrying": [{"terminal": "A", "failures": 0, "waitMinutes": 4, )"
                      R"("nextTry": "2026-12-16T07:15:00"}]})")
        << false;
    // Blanks before an object are valid JSON, so the parser would accept this content. Only a
    // limit on the size can refuse these 102402 bytes.
    QTest::newRow("far too large") << QByteArray(100 * 1024, ' ') + "{}" << false;
}

void TestPullStatus::damagedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("status.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const Result<PullStatus> read = PullStatus::load(path);
    QCOMPARE(read.ok(), readable);
    if (!readable)
        QVERIFY(!read.error().message.isEmpty());
    // A missing file is an error for the caller to handle, not a status full of defaults as the
    // empty object gives.
    QVERIFY(!PullStatus::load(dir.filePath(QStringLiteral("missing.json"))).ok());
}

void TestPullStatus::retryingReplacedAlone()
{
    // The service's word on the terminals it retries replaces only that; no
    // file yet and nothing to say writes none.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("status.json"));
    QVERIFY(PullStatus::recordRetrying(path, {}).ok());
    QVERIFY(!QFileInfo::exists(path));
    const PullStatus written = sample(7);
    QVERIFY(written.save(path).ok());
    // With a file present an empty list is news: it clears the terminals saved by sample().
    QVERIFY(PullStatus::recordRetrying(path, {}).ok());
    Result<PullStatus> read = PullStatus::load(path);
    QVERIFY(read.ok());
    QVERIFY(read->retrying.empty());
    // A copy with only the retry list emptied, so any other field changed by recordRetrying would
    // show in the comparison.
    PullStatus expected = written;
    expected.retrying.clear();
    QCOMPARE(read->toJson(), expected.toJson());
    // A file that is not a status is left alone.
    QFile junk(path);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a status");
    junk.close();
    // The new list has to be merged into what is already there. When that cannot be read, the call
    // fails before writing anything.
    QVERIFY(!PullStatus::recordRetrying(path, written.retrying).ok());
    QVERIFY(junk.open(QIODevice::ReadOnly));
    QCOMPARE(junk.readAll(), QByteArray("not a status"));
}

void TestPullStatus::killedWriterLeavesOldOrNew()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("status.json"));
    qint32 last = 0;
    // Each round starts a fresh writer that counts from 1 again over the file left by the previous
    // round, so the count read back need not grow from round to round.
    for (int round = 0; round < 15; ++round) {
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set only in the child's environment; this process goes on as the test.
        env.insert(QLatin1String(kWriterVariable), path);
        writer.setProcessEnvironment(env);
        writer.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(writer.waitForStarted(10000));
        // A loaded machine (or a sanitizer build) may start the writer
        // slowly: the first kill waits for its first file.
        if (last == 0 && round == 0)
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 10000);
        // The wait grows from 20 to 118 milliseconds, so that the kills land at different points
        // of a save.
        QTest::qWait(20 + 7 * round);
        writer.kill();
        // The writer must be gone before the file is read, or the check could see a save that was
        // still to be interrupted.
        QVERIFY(writer.waitForFinished(10000));

        const Result<PullStatus> read = PullStatus::load(path);
        if (!read.ok() && last == 0 && !QFile::exists(path))
            continue; // killed before its first file
        QVERIFY2(read.ok(), qPrintable(read.error().message));
        // Holds only if both values come from one save: a count of 1234 needs an error text of 70
        // characters.
        QCOMPARE(read->error.size(), read->pulled % 97);
        QCOMPARE(read->mode, QStringLiteral("today"));
        // Once this is above zero a missing file is no longer excused, since a later kill must
        // leave at least the old one.
        last = read->pulled;
    }
    QVERIFY2(last > 0, "the writer never wrote a file");
}

int main(int argc, char** argv)
{
    // Decided before any test runs. Otherwise the child would run the tests itself and start
    // writers of its own.
    if (qEnvironmentVariableIsSet(kWriterVariable))
        return writeUntilKilled(qEnvironmentVariable(kWriterVariable));
    QCoreApplication app(argc, argv);
    TestPullStatus test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pullstatus.moc"
