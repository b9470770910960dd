// Properties of the merge over a generated attendance log: a log merged a
// second time leaves every day row as the first merge left it, and pulls
// made as the day goes by end where one pull at the day's end does.
#include "MergeWorld.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <array>

namespace {

struct Shift
{
    int start = -1; ///< minutes since midnight; -1 for a day without schedule
    int end = -1;
    bool scheduled() const { return start >= 0; }
    bool overnight() const { return scheduled() && end < start; }
};

constexpr int hm(int hour, int minute)
{
    return hour * 60 + minute;
}

constexpr Shift kDay{hm(7, 30), hm(16, 0)};
constexpr Shift kHalfDay{hm(7, 30), hm(12, 0)};
constexpr Shift kNight{hm(22, 0), hm(6, 0)};
constexpr Shift kLate{hm(14, 0), hm(22, 0)};
constexpr Shift kOff{};

/// A week of schedules, Monday first.
using Week = std::array<Shift, 7>;

// The kinds of staff, in the order employees are dealt them: office hours
// with a half Saturday, a Sunday shift followed by a free Monday (whose
// morning punch closes Sunday), nights with a day off, late shifts, and
// staff without any schedule.
const std::array<Week, 10> kKinds{{
    {kDay, kDay, kDay, kDay, kDay, kHalfDay, kOff},
    {kDay, kDay, kDay, kDay, kDay, kHalfDay, kOff},
    {kOff, kDay, kDay, kDay, kDay, kDay, kDay},
    {kOff, kDay, kDay, kDay, kDay, kDay, kDay},
    {kNight, kNight, kOff, kNight, kNight, kNight, kNight},
    {kNight, kNight, kNight, kNight, kOff, kNight, kNight},
    {kLate, kLate, kLate, kLate, kLate, kLate, kOff},
    {kOff, kOff, kOff, kOff, kOff, kOff, kOff},
    {kDay, kDay, kDay, kDay, kDay, kOff, kOff},
    {kNight, kOff, kNight, kNight, kNight, kNight, kNight},
}};

const QDate kFirstDay(2025, 3, 2); // a Sunday

struct Punch
{
    int enrollNo;
    QDate day;
    int minute;
    QString verifyMode;
};

int enrollNoOf(int employee)
{
    return 1000 + employee;
}

const Week& weekOf(int employee)
{
    return kKinds.at(static_cast<std::size_t>(employee) % kKinds.size());
}

Shift shiftOn(int employee, QDate day)
{
    return weekOf(employee).at(static_cast<std::size_t>(day.dayOfWeek() - 1));
}

QString clock(int minute)
{
    return QStringLiteral("%1:%2").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
}

/// One employee's punches of one day, as people punch: early or late
/// check-ins, second tries and double punches at either end, lunch breaks,
/// half days, forgotten punch-outs, now and then a whole day away.
class DayGenerator
{
public:
    explicit DayGenerator(quint32 seed) : m_random(seed) {}

    void day(QList<Punch>& log, int enrollNo, QDate day, Shift shift)
    {
        m_log = &log;
        m_enrollNo = enrollNo;
        if (!shift.scheduled()) {
            // Without a schedule some come in anyway, a few more than once.
            if (chance(30)) {
                const int in = hm(7, 0) + bounded(180);
                punchMaybeTwice(day, in);
                if (chance(70))
                    punchMaybeTwice(day, in + 240 + bounded(300));
            }
            return;
        }
        if (chance(4))
            return;

        int in = shift.start - 40 + bounded(65);
        if (shift.overnight() && chance(12))
            in = shift.start - 75 + bounded(15); // well before the start
        punchMaybeTwice(day, in);
        if (chance(8))
            punch(day, in + 3 + bounded(5)); // a second try a little later

        if (!shift.overnight() && shift.end - shift.start > 300 && chance(20)) {
            const int out = hm(12, 0) + bounded(40);
            punch(day, out);
            punch(day, out + 30 + bounded(30));
        }
        if (chance(10))
            return; // forgot to punch out
        if (!shift.overnight() && shift.end - shift.start > 300 && chance(5)) {
            punchMaybeTwice(day, hm(11, 30) + bounded(90)); // a half day
            return;
        }
        const int out = shift.end - 25 + bounded(120);
        if (shift.overnight())
            punchMaybeTwice(day.addDays(1), out);
        else
            punchMaybeTwice(day, out);
    }

private:
    bool chance(int percent) { return bounded(100) < percent; }
    int bounded(int n) { return static_cast<int>(m_random.bounded(static_cast<quint32>(n))); }

    void punch(QDate day, int minute)
    {
        if (minute < 0 || minute >= hm(24, 0))
            return;
        const QString mode = chance(20) ? QStringLiteral("65539") : QStringLiteral("1");
        m_log->append(Punch{m_enrollNo, day, minute, mode});
    }

    // Double punches: the terminal was slow to answer, so once more.
    void punchMaybeTwice(QDate day, int minute)
    {
        punch(day, minute);
        if (chance(15))
            punch(day, minute + 1 + bounded(2));
    }

    QRandomGenerator m_random;
    QList<Punch>* m_log = nullptr;
    int m_enrollNo = 0;
};

/// The generated log of employees over days, in the terminal's order.
QList<Punch> generateLog(int employees, int days, quint32 seed)
{
    DayGenerator generator(seed);
    QList<Punch> log;
    for (int e = 0; e < employees; ++e) {
        for (int d = 0; d < days; ++d) {
            const QDate day = kFirstDay.addDays(d);
            generator.day(log, enrollNoOf(e), day, shiftOn(e, day));
        }
    }
    std::stable_sort(log.begin(), log.end(), [](const Punch& a, const Punch& b) {
        if (a.day != b.day)
            return a.day < b.day;
        return a.minute < b.minute;
    });
    return log;
}

// Every column a pull may write, ceklog2 and ceklog3 aside: the rules let a
// later punch of the day rewrite those.
const QStringList kCompared = QStringLiteral(
                                  "id_contact tgl id_shift idtbPegawai skpd status hadir masuk keluar "
                                  "jadwal_masuk jadwal_keluar terlambat pulang_awal lembur lokasi "
                                  "lokasi_keluar verifikasi")
                                  .split(QLatin1Char(' '));

} // namespace

class TestMergeProperty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void secondPullChangesNothing();
    void pullsThroughTheDayEndAsOne();

private:
    void seedEmployees(int employees);
    /// The roster rows of one day for employees 0..employees-1: every
    /// thirteenth employee has none (the merge makes it), a few are on leave.
    void seedRoster(int employees, QDate day);
    void merge(const Punch& p);
    /// The compared columns of every row, in employee and date order.
    QStringList snapshot() const;
    /// The log's punches of one employee on a day and the day after.
    static QString punchesAround(const QList<Punch>& log, int enrollNo, QDate day);

    MergeWorld w;
};

void TestMergeProperty::init()
{
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.reset());
}

void TestMergeProperty::seedEmployees(int employees)
{
    for (int e = 0; e < employees; ++e) {
        TestEmployee employee = TestEmployee::make(QStringLiteral("P-%1").arg(enrollNoOf(e)), enrollNoOf(e));
        const Week& week = weekOf(e);
        for (std::size_t d = 0; d < week.size(); ++d) {
            employee.m[d] = week[d].scheduled() ? QVariant(clock(week[d].start)) : QVariant();
            employee.k[d] = week[d].scheduled() ? QVariant(clock(week[d].end)) : QVariant();
        }
        QVERIFY(w.db.insertEmployee(employee).ok());
    }
}

void TestMergeProperty::seedRoster(int employees, QDate day)
{
    QStringList values;
    for (int e = 0; e < employees; ++e) {
        if (e % 13 == 12)
            continue;
        const Shift shift = shiftOn(e, day);
        const QString status = (e * 31 + day.day()) % 50 == 0 ? QStringLiteral("CUTI") : QStringLiteral("TK");
        values.append(QStringLiteral("('%1','%2',1,'0','%3',0,'P-%1',1,'%4','%5')")
                          .arg(enrollNoOf(e))
                          .arg(day.toString(Qt::ISODate), status,
                               shift.scheduled() ? clock(shift.start) : QString(),
                               shift.scheduled() ? clock(shift.end) : QString()));
    }
    const Result<void> seeded = w.db.exec(
        QStringLiteral("insert into tbRwKehadiran "
                       "(id_contact,tgl,id_shift,lokasi,status,hadir,idtbPegawai,skpd,jadwal_masuk,jadwal_keluar) "
                       "values ") +
        values.join(QLatin1Char(',')));
    QVERIFY2(seeded.ok(), qPrintable(seeded.error().message));
}

void TestMergeProperty::merge(const Punch& p)
{
    w.merge.MergeAttendanceRecord(QString::number(p.enrollNo), p.verifyMode, p.day.year(), p.day.month(),
                                  p.day.day(), p.minute / 60, p.minute % 60, w.host.workUnits(),
                                  w.host.location());
}

QStringList TestMergeProperty::snapshot() const
{
    QStringList rows = w.table(kCompared);
    rows.sort(); // id_contact and tgl lead each row
    return rows;
}

QString TestMergeProperty::punchesAround(const QList<Punch>& log, int enrollNo, QDate day)
{
    QStringList out;
    for (const Punch& p : log) {
        if (p.enrollNo == enrollNo && (p.day == day || p.day == day.addDays(1)))
            out.append(p.day.toString(QStringLiteral("MM-dd ")) + clock(p.minute));
    }
    return out.join(QStringLiteral(", "));
}

void TestMergeProperty::secondPullChangesNothing()
{
    constexpr int kEmployees = 200;
    constexpr int kDays = 21;
    seedEmployees(kEmployees);
    for (int d = 0; d < kDays; ++d)
        seedRoster(kEmployees, kFirstDay.addDays(d));
    const QList<Punch> log = generateLog(kEmployees, kDays, 20250302);

    for (const Punch& p : log)
        merge(p);
    const QStringList once = w.table(kCompared);
    QCOMPARE(w.ui.boxes, QStringList());
    QCOMPARE(w.host.messages, QStringList());

    for (const Punch& p : log)
        merge(p);
    const QStringList twice = w.table(kCompared);

    QCOMPARE(twice.size(), once.size());
    QStringList changed;
    for (qsizetype i = 0; i < once.size() && changed.size() < 10; ++i) {
        if (once.at(i) == twice.at(i))
            continue;
        const int enrollNo = once.at(i).section(QLatin1Char(' '), 0, 0).section(QLatin1Char('='), 1).toInt();
        const QDate day = QDate::fromString(once.at(i).section(QLatin1Char(' '), 1, 1).section(QLatin1Char('='), 1),
                                            Qt::ISODate);
        changed.append(QStringLiteral("\n  once:  %1\n  twice: %2\n  punches: %3")
                           .arg(once.at(i), twice.at(i), punchesAround(log, enrollNo, day)));
    }
    QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("rows the second pull changed:") + changed.join(QString())));
    QCOMPARE(w.ui.boxes, QStringList());
    QCOMPARE(w.host.messages, QStringList());
}

void TestMergeProperty::pullsThroughTheDayEndAsOne()
{
    // Scheduled pulls merge yesterday's records and today's so far; here four
    // a day, the last after the day's last punch.
    constexpr int kEmployees = 40;
    constexpr int kDays = 10;
    constexpr std::array<int, 4> kPullTimes{hm(7, 0), hm(12, 0), hm(17, 0), hm(24, 0)};
    seedEmployees(kEmployees);
    const QList<Punch> log = generateLog(kEmployees, kDays, 20250310);

    // The log's last punches may fall on the day after the last day.
    for (int d = 0; d <= kDays; ++d) {
        const QDate today = kFirstDay.addDays(d);
        if (d < kDays)
            seedRoster(kEmployees, today);
        for (const int pullTime : kPullTimes) {
            for (const Punch& p : log) {
                if (p.day == today.addDays(-1) || (p.day == today && p.minute < pullTime))
                    merge(p);
            }
        }
    }
    const QStringList asTheDayGoesBy = snapshot();
    QCOMPARE(w.ui.boxes, QStringList());
    QCOMPARE(w.host.messages, QStringList());

    QVERIFY(w.reset());
    seedEmployees(kEmployees);
    for (int d = 0; d < kDays; ++d)
        seedRoster(kEmployees, kFirstDay.addDays(d));
    for (const Punch& p : log)
        merge(p);
    const QStringList once = snapshot();

    QCOMPARE(asTheDayGoesBy.size(), once.size());
    QStringList differing;
    for (qsizetype i = 0; i < once.size() && differing.size() < 10; ++i) {
        if (once.at(i) != asTheDayGoesBy.at(i)) {
            differing.append(
                QStringLiteral("\n  one pull:          %1\n  through the day:   %2").arg(once.at(i), asTheDayGoesBy.at(i)));
        }
    }
    QVERIFY2(differing.isEmpty(), qPrintable(QStringLiteral("rows that differ:") + differing.join(QString())));
}

QTEST_GUILESS_MAIN(TestMergeProperty)
#include "test_mergeproperty.moc"
