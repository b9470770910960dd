// Properties of the merge over a generated attendance log: a log merged a
// second time leaves every day row as the first merge left it, and pulls
// made as the day goes by end where one pull at the day's end does.
#include "ExplainedRows.h"
#include "GeneratedLog.h"
#include "MergeCall.h"
#include "MergeWorld.h"
#include "PullRules.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <memory>

using namespace GeneratedLog;

class TestMergeProperty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void secondPullChangesNothing();
    void pullsThroughTheDayEndAsOne_data();
    void pullsThroughTheDayEndAsOne();

private:
    void merge(const Punch& p);
    /// The compared columns of every row, in employee and date order.
    QStringList snapshot() const;

    /// Thousands of merges, each statement its own transaction: a server of
    /// the test's own that does not flush its log at every commit keeps that
    /// to seconds (what is measured here is the rows, not the disk).
    PrivateMariaDb m_server{{QStringLiteral("--innodb-flush-log-at-trx-commit=2")}};
    std::unique_ptr<MergeWorld> m_world;
};

void TestMergeProperty::initTestCase()
{
    const Result<TestServerAddress> address = m_server.start();
    QVERIFY2(address, qPrintable(address.error().message));
    m_world = std::make_unique<MergeWorld>(*address);
    QVERIFY2(m_world->db.isReady(), qPrintable(m_world->db.errorString()));
}

void TestMergeProperty::init()
{
    QVERIFY(m_world);
    QVERIFY(m_world->reset());
}

void TestMergeProperty::merge(const Punch& p)
{
    // Failures show in the host's messages and the report boxes, which the
    // tests compare with none.
    (void)m_world->merge.MergeAttendanceRecord(
        MergeCall{QString::number(p.enrollNo), p.verifyMode, p.day.year(), p.day.month(), p.day.day(),
                  p.minute / 60, p.minute % 60, m_world->host.workUnits(), m_world->host.location()});
}

QStringList TestMergeProperty::snapshot() const
{
    QStringList rows = m_world->table(comparedColumns());
    rows.sort(); // id_contact and tgl lead each row
    return rows;
}

void TestMergeProperty::secondPullChangesNothing()
{
    constexpr int kEmployees = 120;
    constexpr int kDays = 14;
    seedEmployees(m_world->db, kEmployees);
    for (int d = 0; d < kDays; ++d)
        seedRoster(m_world->db, kEmployees, kFirstDay.addDays(d));
    const QList<Punch> log = generate(kEmployees, kDays, 20250302);

    for (const Punch& p : log)
        merge(p);
    const QStringList once = m_world->table(comparedColumns());
    QCOMPARE(m_world->ui.boxes, QStringList());
    QCOMPARE(m_world->host.messages, QStringList());

    for (const Punch& p : log)
        merge(p);
    const QStringList twice = m_world->table(comparedColumns());

    QCOMPARE(twice.size(), once.size());
    const QStringList changed = differences(log, once, twice);
    for (const QString& row : changed)
        qWarning().noquote() << "changed by the second pull:" << row;
    QVERIFY2(changed.isEmpty(), "the second pull changed day rows (listed above)");
    QCOMPARE(m_world->ui.boxes, QStringList());
    QCOMPARE(m_world->host.messages, QStringList());

    // Every row of the fortnight is what its explanation's punches give.
    int explained = 0;
    const QStringList unexplained =
        rowsNotExplained(m_world->fungsi, m_world->db, m_world->host.workUnits(), &explained);
    for (const QString& row : unexplained)
        qWarning().noquote() << "not what its explanation gives:" << row;
    QVERIFY2(unexplained.isEmpty(), "rows differ from their explanations (listed above)");
    QCOMPARE(explained, int(once.size()));
}

void TestMergeProperty::pullsThroughTheDayEndAsOne_data()
{
    QTest::addColumn<bool>("yesterdayPastTheLastPull");
    QTest::newRow("all of yesterday at every pull") << false;
    // As a today-pull takes yesterday after a pull that merged without a
    // failure: only what that pull may not have read.
    QTest::newRow("yesterday past the last pull") << true;
}

void TestMergeProperty::pullsThroughTheDayEndAsOne()
{
    QFETCH(bool, yesterdayPastTheLastPull);
    // Scheduled pulls merge yesterday's records and today's so far; here four
    // a day, the last after the day's last punch.
    constexpr int kEmployees = 20;
    constexpr int kDays = 7;
    constexpr std::array<int, 4> kPullTimes{hm(7, 0), hm(12, 0), hm(17, 0), hm(24, 0)};
    seedEmployees(m_world->db, kEmployees);
    const QList<Punch> log = generate(kEmployees, kDays, 20250310);

    // The log's last punches may fall on the day after the last day.
    QDateTime lastRead;
    QDate lastDay;
    for (int d = 0; d <= kDays; ++d) {
        const QDate today = kFirstDay.addDays(d);
        if (d < kDays)
            seedRoster(m_world->db, kEmployees, today);
        for (const int pullTime : kPullTimes) {
            const QDateTime now = QDateTime(today, QTime(0, 0)).addSecs(qint64(pullTime) * 60);
            // The terminal holds every punch made before the last pull.
            const QDateTime until = PullRules::mergedUntil(lastRead, lastRead, lastDay);
            const QDateTime from =
                yesterdayPastTheLastPull ? PullRules::yesterdayFrom(until, lastDay, today, now) : QDateTime();
            for (const Punch& p : log) {
                const QDateTime at = QDateTime(p.day, QTime(0, 0)).addSecs(qint64(p.minute) * 60);
                if ((p.day == today.addDays(-1) && (!from.isValid() || at >= from)) ||
                    (p.day == today && p.minute < pullTime))
                    merge(p);
            }
            lastRead = now;
            lastDay = today;
        }
    }
    const QStringList asTheDayGoesBy = snapshot();
    QCOMPARE(m_world->ui.boxes, QStringList());
    QCOMPARE(m_world->host.messages, QStringList());

    QVERIFY(m_world->reset());
    seedEmployees(m_world->db, kEmployees);
    for (int d = 0; d < kDays; ++d)
        seedRoster(m_world->db, kEmployees, kFirstDay.addDays(d));
    for (const Punch& p : log)
        merge(p);
    const QStringList once = snapshot();

    QCOMPARE(asTheDayGoesBy.size(), once.size());
    const QStringList differing = differences(log, once, asTheDayGoesBy);
    for (const QString& row : differing)
        qWarning().noquote() << "differs from one pull:" << row;
    QVERIFY2(differing.isEmpty(), "pulls through the day left other rows than one pull (listed above)");
}

QTEST_GUILESS_MAIN(TestMergeProperty)
#include "tst_mergeproperty.moc"
