// The rules for a punch whose day row already has a check-in: the row keeps
// the earliest punch as check-in and the latest as check-out, with minutes
// late, early and of overtime worked out again.
#include "AttendanceMerge.h"

#include "MergeContext.h"
#include "MergeSteps.h"
#include "RowUpdate.h"

namespace {

// How long after a check-in a second punch counts as a second try.
constexpr qint32 kSecondTryMinutes = 2;

qint32 minuteOfPunch(const MergeContext& m)
{
    return m.hour * 60 + m.minute;
}

// From an hour before an overnight shift's start, punches belong to its
// evening: they can only move the check-in.
bool isEveningPunch(const MergeContext& m)
{
    return m.schedule.overnight && m.hour >= m.startHour - 1;
}

// A check-out earlier in the day than the check-in: an overnight row closed
// after midnight.
Result<bool> closedAfterMidnight(const QString& c, const QString& k)
{
    const Result<QString> later = MergeTimes::LaterTime(k, c);
    if (!later)
        return later.error();
    return *later == c && k != c;
}

// A second try right after an overnight check-in made well before the start
// (where the evening rule does not reach) would become the check-out.
Result<bool> isSecondTryAfterNightCheckIn(const MergeContext& m, const QString& c)
{
    const Result<qint32> checkIn = MergeTimes::minutesOfDay(c);
    if (!checkIn)
        return checkIn.error();
    return minuteOfPunch(m) - *checkIn <= kSecondTryMinutes;
}

struct CheckInOut
{
    QString masuk;
    QString keluar;
};

// The earliest of the check-in and the punch, and the latest of the
// check-out, the check-in and the punch.
Result<CheckInOut> newCheckInOut(const QString& c, const QString& k, const QString& t, bool punchIsLater)
{
    const QString& later = punchIsLater ? t : c;
    CheckInOut n{punchIsLater ? c : t, later};
    if (punchIsLater && t == k)
        return CheckInOut{c, k};
    if (!k.isEmpty()) {
        const Result<QString> latest = MergeTimes::LaterTime(k, later);
        if (!latest)
            return latest.error();
        if (*latest == k)
            n.keluar = k;
    }
    return n;
}

// The row's update by the punch's hour (bands 0-8, 9-12, 13-14, 15-23);
// sets the band's step marker.
QString checkOutUpdate(MergeContext& m, const CheckInOut& n, const QString& late, const QString& early)
{
    using J = RowUpdate::Join;
    RowUpdate u;
    u.text("verifikasi", m.verification).text("lokasi_keluar", m.location, J::CommaSpace);
    if (m.hour >= 15 && m.hour <= 23) {
        m.step = MergeStep::kCheckOutFrom15;
        u.text("masuk", n.masuk).text("keluar", n.keluar).expr("lembur", QString::number(m.overtime));
        u.expr("pulang_awal", early).text("status", m.dayStatus).expr("hadir", QStringLiteral("1"));
        u.expr("terlambat", late)
            .text("jadwal_masuk", m.schedule.start)
            .text("jadwal_keluar", m.schedule.end);
    } else if (m.hour >= 13 && m.hour <= 14) {
        m.step = MergeStep::kCheckOutFrom13;
        u.text("ceklog3", n.keluar)
            .text("masuk", n.masuk)
            .text("keluar", n.keluar)
            .expr("pulang_awal", early);
        u.expr("terlambat", late).text("status", m.dayStatus).expr("hadir", QStringLiteral("1"));
    } else {
        if (m.hour >= 9 && m.hour <= 12) {
            m.step = MergeStep::kCheckOutFrom9;
            u.text("ceklog2", n.keluar).text("keluar", n.keluar).text("masuk", n.masuk);
        } else {
            u.text("masuk", n.masuk).text("keluar", n.keluar);
        }
        u.expr("terlambat", late).expr("pulang_awal", early).text("jadwal_masuk", m.schedule.start);
        u.text("jadwal_keluar", m.schedule.end, J::CommaSpace).text("status", m.dayStatus);
        u.expr("hadir", QStringLiteral("1"));
    }
    return u.where(m.rowIdSql());
}

} // namespace

Result<void> AttendanceMerge::checkOut(MergeContext& m)
{
    // 1. Check-in and check-out so far.
    m.step = MergeStep::kHasCheckIn;
    const QString c = m.rowMasuk();
    const QString k = m.rowKeluar();
    const QString& t = m.punchTime;

    // 2 to 4, and the repeats: punches that end the merge here.
    const Result<bool> handled = handledAsRepeat(m, c, k);
    if (!handled)
        return handled.error();
    if (*handled)
        return {};

    // 5. New check-in and check-out.
    const Result<QString> laterCt = MergeTimes::LaterTime(c, t);
    if (!laterCt)
        return laterCt.error();
    const Result<CheckInOut> n = newCheckInOut(c, k, t, *laterCt != c);
    if (!n)
        return n.error();

    // 6. Minutes; any status carries none.
    QString late = QStringLiteral("0");
    QString early = QStringLiteral("0");
    if (m.dayStatus.isEmpty()) {
        late = MergeTimes::LateExpression(n->masuk, m.schedule);
        early = MergeTimes::EarlyExpression(n->keluar, m.schedule);
    }

    // 7. No schedule.
    if (m.endHour == -1) {
        m.step = MergeStep::kCheckOutNoSchedule;
        execute(RowUpdate()
                    .text("verifikasi", m.verification)
                    .text("masuk", n->masuk, RowUpdate::Join::CommaSpace)
                    .text("keluar", n->keluar)
                    .text("status", m.dayStatus)
                    .text("pulang_awal", QStringLiteral("0"))
                    .text("terlambat", QStringLiteral("0"))
                    .where(m.rowIdSql()));
        return {};
    }

    // 8. Overtime, from the punch itself.
    m.step = MergeStep::kCheckOut;
    if (!m.schedule.overnight && m.endHour < m.hour)
        m.overtime = (m.hour - m.endHour) * 60 + (m.minute - m.endMinute);

    // 9. The row, by the punch's hour.
    execute(checkOutUpdate(m, *n, late, early));
    return {};
}

// Steps 2 to 4 of the check-out rules and the mends that keep a repeated
// merge from changing a row: true when the punch ends the merge here.
Result<bool> AttendanceMerge::handledAsRepeat(MergeContext& m, const QString& c, const QString& k)
{
    const QString& t = m.punchTime;
    // A row closed by the next morning's punch is still open as far as these
    // rules go: merged again, its own punches must find what they found the
    // first time, when the row had no check-out yet.
    const QString kRepeat = m.rowClosedByNextMorning() ? QString() : k;

    // 2. The check-in merged again.
    if (c == t && kRepeat.isEmpty())
        return true;
    // The check-in of an overnight row merged again after its check-out
    // (after midnight, so earlier in the day than the check-in) was written:
    // comparing clock times would make it the check-out.
    if (c == t) {
        const Result<bool> closed = closedAfterMidnight(c, k);
        if (!closed || *closed)
            return closed;
    }
    // Likewise another evening punch of that row merged again: before the
    // check-out was written it could only move the check-in (step 4), and so
    // it does now, instead of becoming the check-out by clock time.
    if (!kRepeat.isEmpty() && isEveningPunch(m)) {
        const Result<bool> closed = closedAfterMidnight(c, k);
        if (!closed)
            return closed;
        if (*closed)
            return moveCheckInIfEarlier(m, c);
    }

    // 3. An early second punch of a day shift.
    if (!m.schedule.overnight && kRepeat.isEmpty() && m.hour <= 10)
        return true;

    const Result<QString> laterCt = MergeTimes::LaterTime(c, t);
    if (!laterCt)
        return laterCt.error();
    if (kRepeat.isEmpty() && m.schedule.overnight && *laterCt == t) {
        const Result<bool> secondTry = isSecondTryAfterNightCheckIn(m, c);
        if (!secondTry || *secondTry)
            return secondTry;
    }

    // 4. Evening punches of an overnight shift move the check-in only.
    if (kRepeat.isEmpty() && isEveningPunch(m))
        return moveCheckInIfEarlier(m, c);

    // A punch that already closed the previous night's row (or a second try
    // right after it), merged again after today's check-in was written: it
    // belongs to that row and would become this one's check-in.
    if (*laterCt == c && c != t) {
        // A previous row whose schedule does not read is simply not that row.
        const Result<PreviousDay> previous = previousDay(m);
        if (!previous && previous.error().code != MergeTimes::kTypeMismatch)
            return previous.error();
        if (previous && previous->closedBy(t, minuteOfPunch(m)))
            return true;
    }
    return false;
}

Result<bool> AttendanceMerge::moveCheckInIfEarlier(const MergeContext& m, const QString& c)
{
    const Result<QString> later = MergeTimes::LaterTime(c, m.punchTime);
    if (!later)
        return later.error();
    if (*later != m.punchTime)
        execute(RowUpdate().text("masuk", m.punchTime).where(m.rowIdSql()));
    return true;
}
