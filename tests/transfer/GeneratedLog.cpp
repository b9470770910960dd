/*
 * Makes a repeatable attendance log and the employees and roster rows that go with it. An
 * employee's number picks one of ten weekly schedules, and from that schedule generate() draws the
 * punches while seedEmployees() and seedRoster() write the matching database rows, so the three
 * agree only when given the same employee numbers and days. differences() then compares two
 * snapshots of the day rows and adds the punches behind each row that differs.
 */
#include "GeneratedLog.h"

#include "TestDatabase.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

namespace GeneratedLog {

namespace {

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

const Week& weekOf(int employee)
{
    // Kinds repeat every ten employees: employee 12 has the week of employee 2, a free Monday and
    // a Sunday shift.
    return kKinds.at(static_cast<std::size_t>(employee) % kKinds.size());
}

/// One employee's punches of one day, as people punch: early or late
/// check-ins, second tries and double punches at either end, lunch breaks,
/// half days, errands, forgotten punches, now and then a whole day away.
class DayGenerator
{
public:
    // The punches follow from the order of the draws as well as from the seed. Adding, removing or
    // moving a chance() or bounded() call changes the punches drawn after it for the same seed.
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

        // From 40 minutes before the start to 24 after it: 06:50 to 07:54 for a start at 07:30.
        int in = shift.start - 40 + bounded(65);
        if (shift.overnight() && chance(12))
            in = shift.start - 75 + bounded(15); // well before the start
        if (!chance(4)) {                        // now and then the check-in is forgotten
            punchMaybeTwice(day, in);
            if (chance(8))
                punch(day, in + 3 + bounded(5)); // a second try a little later
        }
        if (chance(3))
            punch(day, hm(9, 0) + bounded(hm(6, 0))); // an errand in between

        // Lunch breaks and half days need a shift of more than 300 minutes: 07:30-16:00 has 510
        // and qualifies, the half Saturday 07:30-12:00 has 270 and does not.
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
        // From 25 minutes before the end to 94 after it: 15:35 to 17:34 for an end at 16:00. An
        // overnight shift ends at 06:00 of the next date, so its punch is logged there.
        const int out = shift.end - 25 + bounded(120);
        if (shift.overnight())
            punchMaybeTwice(day.addDays(1), out);
        else
            punchMaybeTwice(day, out);
    }

private:
    bool chance(int percent) { return bounded(100) < percent; }
    // Gives 0 to n - 1, which makes chance(4) true for 4 of the 100 possible values.
    int bounded(int n) { return static_cast<int>(m_random.bounded(static_cast<quint32>(n))); }

    void punch(QDate day, int minute)
    {
        // A minute outside 00:00 to 23:59 is dropped before the mode is drawn, so it uses up no
        // random number.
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
    // Points into the caller's list and is set anew by each day() call, before the first punch()
    // can use it.
    QList<Punch>* m_log = nullptr;
    int m_enrollNo = 0;
};

} // namespace

int enrollNoOf(int employee)
{
    return 1000 + employee;
}

Shift shiftOn(int employee, QDate day)
{
    // Qt counts weekdays from Monday = 1 to Sunday = 7, while the week's array starts at index 0.
    return weekOf(employee).at(static_cast<std::size_t>(day.dayOfWeek() - 1));
}

QString clock(int minute)
{
    return QStringLiteral("%1:%2")
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

QList<Punch> generate(int employees, int days, quint32 seed)
{
    // One generator serves all employees and days. Raising `days` therefore changes the punches of
    // later employees too, not just the added days.
    DayGenerator generator(seed);
    QList<Punch> log;
    for (int e = 0; e < employees; ++e) {
        for (int d = 0; d < days; ++d) {
            const QDate day = kFirstDay.addDays(d);
            generator.day(log, enrollNoOf(e), day, shiftOn(e, day));
        }
    }
    // The log is drawn employee by employee and has to be put in time order. The stable sort keeps
    // punches of the same minute in the order drawn, so the same arguments give the same list.
    std::stable_sort(log.begin(), log.end(), [](const Punch& a, const Punch& b) {
        if (a.day != b.day)
            return a.day < b.day;
        return a.minute < b.minute;
    });
    return log;
}

const QStringList& comparedColumns()
{
    static const QStringList columns =
        QStringLiteral("id_contact tgl id_shift idtbPegawai skpd status hadir masuk keluar "
                       "jadwal_masuk jadwal_keluar terlambat pulang_awal lembur ceklog2 ceklog3 lokasi "
                       "lokasi_keluar verifikasi")
            .split(QLatin1Char(' '));
    return columns;
}

void seedEmployees(const TestDatabase& db, int employees)
{
    for (int e = 0; e < employees; ++e) {
        TestEmployee employee = TestEmployee::make(QStringLiteral("P-%1").arg(enrollNoOf(e)), enrollNoOf(e));
        const Week& week = weekOf(e);
        for (std::size_t d = 0; d < week.size(); ++d) {
            // A day off is written as NULL here, whereas seedRoster() writes empty texts for it.
            employee.m[d] = week[d].scheduled() ? QVariant(clock(week[d].start)) : QVariant();
            employee.k[d] = week[d].scheduled() ? QVariant(clock(week[d].end)) : QVariant();
        }
        QVERIFY(db.insertEmployee(employee).ok());
    }
}

void seedRoster(const TestDatabase& db, int employees, QDate day)
{
    QStringList values;
    for (int e = 0; e < employees; ++e) {
        // Leaves out employees 12, 25, 38 and so on.
        if (e % 13 == 12)
            continue;
        const Shift shift = shiftOn(e, day);
        // The day shifts who is on leave: on 2 March it is employee 8 (8 * 31 + 2 = 250), on 3
        // March employee 37 (37 * 31 + 3 = 1150).
        const QString status = (e * 31 + day.day()) % 50 == 0 ? QStringLiteral("CUTI") : QStringLiteral("TK");
        // The first arg() fills both places of %1, the contact and the "P-" id; the second call
        // fills %2 to %5 in one go.
        values.append(QStringLiteral("('%1','%2',1,'0','%3',0,'P-%1',1,'%4','%5')")
                          .arg(enrollNoOf(e))
                          .arg(day.toString(Qt::ISODate), status,
                               shift.scheduled() ? clock(shift.start) : QString(),
                               shift.scheduled() ? clock(shift.end) : QString()));
    }
    const Result<void> seeded = db.exec(
        QStringLiteral(
            "insert into tbRwKehadiran "
            "(id_contact,tgl,id_shift,lokasi,status,hadir,idtbPegawai,skpd,jadwal_masuk,jadwal_keluar) "
            "values ") +
        values.join(QLatin1Char(',')));
    QVERIFY2(seeded.ok(), qPrintable(seeded.error().message));
}

QStringList differences(const QList<Punch>& log, const QStringList& a, const QStringList& b)
{
    QStringList out;
    // Rows are paired by position, and only as far as both lists reach. A row present in just one
    // list shifts the pairs after it, so compare the sizes as well.
    for (qsizetype i = 0; i < a.size() && i < b.size() && out.size() < 10; ++i) {
        if (a.at(i) == b.at(i))
            continue;
        // Rows read "id_contact=E tgl=yyyy-MM-dd ...".
        const int enrollNo = a.at(i).section(QLatin1Char(' '), 0, 0).section(QLatin1Char('='), 1).toInt();
        const QDate day = QDate::fromString(
            a.at(i).section(QLatin1Char(' '), 1, 1).section(QLatin1Char('='), 1), Qt::ISODate);
        QStringList punches;
        for (const Punch& p : log) {
            // The day after is included because a night shift, or a day closed by the next
            // morning's punch, gets its check-out from there.
            if (p.enrollNo == enrollNo && (p.day == day || p.day == day.addDays(1)))
                punches.append(p.day.toString(QStringLiteral("MM-dd ")) + clock(p.minute));
        }
        out.append(QStringLiteral("\n  expected: %1\n  actual:   %2\n  punches:  %3")
                       .arg(a.at(i), b.at(i), punches.join(QStringLiteral(", "))));
    }
    return out;
}

} // namespace GeneratedLog
