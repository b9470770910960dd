// What `ravelin status` makes of a status file: the verdict and its exit code,
// and the metrics that Prometheus' node exporter reads.

#include "StatusReport.h"

#include <QJsonArray>
#include <QTest>

namespace {

// The fixed moment that judge() and prometheus() are given as the current time, so the expected
// ages come out exact whenever the tests run.
const QDateTime kNow(QDate(2026, 3, 2), QTime(10, 0));

/// A status of a completed pull `minutesAgo` minutes before kNow.
PullStatus completedAgo(qint64 minutesAgo)
{
    PullStatus s;
    // The pull lasts five seconds: for minutesAgo = 10 it starts at 09:49:55 and ends at 09:50:00.
    s.started = kNow.addSecs(-minutesAgo * 60 - 5);
    s.ended = kNow.addSecs(-minutesAgo * 60);
    s.mode = QStringLiteral("today");
    s.outcome = QStringLiteral("completed");
    // A test that then changes only the outcome describes a later failed pull, because the last
    // success stays where it was.
    s.lastSuccess = s.ended;
    // Both sides of this limit are probed in verdicts_data(): a drift of 120 seconds still passes,
    // -121 does not.
    s.clockLimitSeconds = 120;
    return s;
}

} // namespace

// The slots work on PullStatus values built in memory and pass the time in, so they share nothing
// but kNow and completedAgo() and need no status file.
class TestStatusReport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void verdicts_data();
    void verdicts();
    void prometheusText();
    void prometheusWithoutACompletedPull();
    void terminalsTriedLessOften();
};

// Rows in which two conditions hold at once fix the precedence: an unreachable database hides
// failed records, records left behind hide staleness, and staleness hides a clock that is off. The
// exit code alone does not tell all states apart, since 1 stands for both stale and database
// unreachable, so each row names the state too.
void TestStatusReport::verdicts_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<qint64>("minutesAgo"); ///< of the last completed pull; -1: none
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("future");
    QTest::addColumn<qint64>("drift");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("state");
    QTest::newRow("fresh") << "completed" << qint64(10) << 0 << 0 << qint64(0) << 0 << "ok";
    // The age of the last success decides here, not the outcome of the latest try: ten minutes is
    // under the limit of 30, so one failed connection does not raise an alarm.
    QTest::newRow("a failure after a fresh pull")
        << "not-connected" << qint64(10) << 0 << 0 << qint64(0) << 0 << "ok";
    // The age limit is inclusive: exactly 30 minutes already counts as stale.
    QTest::newRow("at the limit") << "completed" << qint64(30) << 0 << 0 << qint64(0) << 1 << "stale";
    QTest::newRow("never completed") << "failed" << qint64(-1) << 0 << 0 << qint64(0) << 1 << "stale";
    QTest::newRow("database unreachable after a fresh pull")
        << "database-unreachable" << qint64(1) << 0 << 0 << qint64(0) << 1 << "database unreachable";
    QTest::newRow("database unreachable over records left behind")
        << "database-unreachable" << qint64(1) << 2 << 0 << qint64(0) << 1 << "database unreachable";
    QTest::newRow("failed records") << "completed" << qint64(10) << 1 << 0 << qint64(0) << 2
                                    << "records left behind";
    QTest::newRow("future-dated records, stale")
        << "completed" << qint64(90) << 0 << 3 << qint64(0) << 2 << "records left behind";
    // The size of the drift counts, not its sign: a clock 121 seconds behind is as wrong as one
    // 121 seconds ahead.
    QTest::newRow("clock off") << "completed" << qint64(10) << 0 << 0 << qint64(-121) << 3
                               << "terminal clock off";
    // Unlike the age limit, the clock limit itself is still allowed.
    QTest::newRow("clock at the limit") << "completed" << qint64(10) << 0 << 0 << qint64(120) << 0 << "ok";
    QTest::newRow("stale over clock off")
        << "completed" << qint64(40) << 0 << 0 << qint64(500) << 1 << "stale";
}

void TestStatusReport::verdicts()
{
    QFETCH(QString, outcome);
    QFETCH(qint64, minutesAgo);
    QFETCH(int, failed);
    QFETCH(int, future);
    QFETCH(qint64, drift);
    QFETCH(int, exitCode);
    QFETCH(QString, state);
    // The marker -1 is clamped to 0, as it would otherwise put the end of the pull one minute
    // after kNow. The invalid lastSuccess set next is what says that no pull ever completed.
    PullStatus s = completedAgo(std::max<qint64>(0, minutesAgo));
    if (minutesAgo < 0)
        s.lastSuccess = {};
    s.outcome = outcome;
    s.failed = failed;
    s.future = future;
    s.clocks = {PullStatus::Clock{QStringLiteral("gate"), drift}};
    // The last argument is the age limit in minutes that the rows are written against.
    const StatusReport::Verdict verdict = StatusReport::judge(s, kNow, 30);
    QCOMPARE(verdict.state, state);
    QCOMPARE(verdict.exitCode, exitCode);
    // The first line of the text may go on with details in brackets. Cutting at the first bracket
    // and trimming leaves, for example, "state: stale"; a line without a bracket passes through
    // whole.
    QCOMPARE(StatusReport::text(s, verdict, 30).first().section(QLatin1Char('('), 0, 0).trimmed(),
             QStringLiteral("state: ") + state);
}

// Compares the entire output, so the order of the metrics, their HELP and TYPE lines and the final
// newline are all part of what is fixed. A change to any wording in the exporter has to be made
// here as well.
void TestStatusReport::prometheusText()
{
    // 90 minutes become the 5400 seconds expected below. The failed outcome set next must not
    // change that age.
    PullStatus s = completedAgo(90);
    s.outcome = QStringLiteral("not-connected");
    s.consecutiveFailures = 4;
    s.failed = 2;
    s.future = 3;
    s.unplaced = 5;
    // The second name holds a quote, a backslash and a line break, the three characters that the
    // Prometheus text format requires to be escaped in a label value. A raw line break would split
    // the sample in two. The negative drift shows that the sign is kept.
    s.clocks = {PullStatus::Clock{QStringLiteral("10.0.0.1:4370"), -7},
                PullStatus::Clock{QStringLiteral("hall \"B\" \\ east\nwing"), 300}};
    QCOMPARE(
        StatusReport::prometheus(&s, kNow),
        QStringLiteral(
            "# HELP ravelin_last_completed_pull_age_seconds Seconds since the last pull that completed "
            "ended; +Inf when none has.\n"
            "# TYPE ravelin_last_completed_pull_age_seconds gauge\n"
            "ravelin_last_completed_pull_age_seconds 5400\n"
            "# HELP ravelin_consecutive_failed_pulls Pulls in a row that did not complete, up to the last "
            "one.\n"
            "# TYPE ravelin_consecutive_failed_pulls gauge\n"
            "ravelin_consecutive_failed_pulls 4\n"
            "# HELP ravelin_last_pull_unmerged_records Records of the last pull whose merge failed after its "
            "retries; the next pull merges them.\n"
            "# TYPE ravelin_last_pull_unmerged_records gauge\n"
            "ravelin_last_pull_unmerged_records 2\n"
            "# HELP ravelin_last_pull_future_dated_records Records of the last pull dated after its day (a "
            "terminal clock running ahead), not merged.\n"
            "# TYPE ravelin_last_pull_future_dated_records gauge\n"
            "ravelin_last_pull_future_dated_records 3\n"
            "# HELP ravelin_last_pull_unplaced_records Records of the last pull whose number no single "
            "active employee holds, kept unmerged.\n"
            "# TYPE ravelin_last_pull_unplaced_records gauge\n"
            "ravelin_last_pull_unplaced_records 5\n"
            "# HELP ravelin_terminal_clock_offset_seconds A terminal's clock minus the gateway's, as the "
            "last pull read it.\n"
            "# TYPE ravelin_terminal_clock_offset_seconds gauge\n"
            "ravelin_terminal_clock_offset_seconds{terminal=\"10.0.0.1:4370\"} -7\n"
            "ravelin_terminal_clock_offset_seconds{terminal=\"hall \\\"B\\\" \\\\ east\\nwing\"} 300\n"
            "# HELP ravelin_terminal_clock_offset_limit_seconds How far a terminal's clock may be off before "
            "a pull warns.\n"
            "# TYPE ravelin_terminal_clock_offset_limit_seconds gauge\n"
            "ravelin_terminal_clock_offset_limit_seconds 120\n"));
}

void TestStatusReport::prometheusWithoutACompletedPull()
{
    // An alert on the age fires for a gateway that never completed a pull,
    // and for one that has recorded nothing at all.
    PullStatus s = completedAgo(0);
    // An invalid time stands for "never", which the metric gives as +Inf, so that a threshold on
    // the age is exceeded.
    s.lastSuccess = {};
    s.outcome = PullStatus::databaseUnreachable();
    s.consecutiveFailures = 1;
    const QString text = StatusReport::prometheus(&s, kNow);
    // The leading line break ties the match to the start of a line, so the name inside a HELP or
    // TYPE line cannot satisfy it.
    QVERIFY2(text.contains(QLatin1String("\nravelin_last_completed_pull_age_seconds +Inf\n")),
             qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("\nravelin_consecutive_failed_pulls 1\n")), qPrintable(text));
    // With no clock read, the metric is left out completely, its HELP and TYPE lines included.
    QVERIFY(!text.contains(QLatin1String("ravelin_terminal_clock_offset_seconds")));
    // A null status means nothing was recorded. Only the age is written then, since no counts are
    // known.
    QCOMPARE(StatusReport::prometheus(nullptr, kNow),
             QStringLiteral("# HELP ravelin_last_completed_pull_age_seconds Seconds since the last pull that "
                            "completed ended; +Inf when none has.\n"
                            "# TYPE ravelin_last_completed_pull_age_seconds gauge\n"
                            "ravelin_last_completed_pull_age_seconds +Inf\n"));
}

void TestStatusReport::terminalsTriedLessOften()
{
    // Said in the text and the metrics; the pulls of the others went on, so
    // the verdict is theirs.
    PullStatus s = completedAgo(5);
    // One terminal with 6 failed tries, tried every 15 minutes, and next at 10:10, ten minutes
    // after kNow.
    s.retrying = {{QStringLiteral("gudang"), 6, 15, kNow.addSecs(600)}};
    const StatusReport::Verdict verdict = StatusReport::judge(s, kNow, 30);
    QCOMPARE(verdict.exitCode, 0);
    QVERIFY(
        StatusReport::text(s, verdict, 30)
            .contains(QStringLiteral("terminal gudang: not connected, 6 tries failed in a row, tried every "
                                     "15 minutes, next ") +
                      kNow.addSecs(600).toString(Qt::ISODate)));
    const QString metrics = StatusReport::prometheus(&s, kNow);
    QVERIFY2(metrics.contains(QLatin1String("# TYPE ravelin_terminal_failed_connects gauge\n"
                                            "ravelin_terminal_failed_connects{terminal=\"gudang\"} 6\n")),
             qPrintable(metrics));
    QCOMPARE(StatusReport::json(s, verdict, 30).value(QLatin1String("retrying")).toArray().size(), 1);
    // Without such terminals the metric and the JSON key disappear, rather than staying as an
    // empty heading or an empty array.
    s.retrying.clear();
    QVERIFY(!StatusReport::prometheus(&s, kNow).contains(QLatin1String("failed_connects")));
    QVERIFY(!StatusReport::json(s, verdict, 30).contains(QLatin1String("retrying")));
}

QTEST_GUILESS_MAIN(TestStatusReport)
#include "tst_statusreport.moc"
