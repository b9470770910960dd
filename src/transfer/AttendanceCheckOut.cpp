// The rules for a punch whose day row already has a check-in: the row keeps
// the earliest punch as check-in and the latest as check-out, with minutes
// late, early and of overtime worked out again.
#include "AttendanceMerge.h"

#include "MergeContext.h"
#include "SqlText.h"

namespace {

// How long after a check-in a second punch counts as a second try.
constexpr qint32 kSecondTryMinutes = 2;

} // namespace

Result<void> AttendanceMerge::checkOut(MergeContext& m)
{
    // 1. Check-in and check-out so far.
    m.step = QStringLiteral("field masuk ada data");
    const QString c = m.rowMasuk();
    const QString k = m.rowKeluar();
    const QString& t = m.punchTime;
    // A row closed by the next morning's punch is still open as far as the
    // repeat rules (2 to 4) go: merged again, its own punches must find what
    // they found the first time, when the row had no check-out yet.
    const QString kRepeat = m.rowClosedByNextMorning() ? QString() : k;

    // 2. The check-in merged again.
    if (c == t && kRepeat.isEmpty())
        return {};
    // The check-in of an overnight row merged again after its check-out
    // (after midnight, so earlier in the day than the check-in) was written:
    // comparing clock times would make it the check-out.
    if (c == t) {
        const Result<QString> later = MergeTimes::LaterTime(k, c);
        if (!later)
            return later.error();
        if (*later == c && k != c)
            return {};
    }

    // Likewise another evening punch of that row merged again: before the
    // check-out was written it could only move the check-in (step 4), and so
    // it does now, instead of becoming the check-out by clock time.
    if (!kRepeat.isEmpty() && m.schedule.overnight && m.hour >= m.startHour - 1) {
        const Result<QString> laterKc = MergeTimes::LaterTime(k, c);
        if (!laterKc)
            return laterKc.error();
        if (*laterKc == c && k != c) {
            const Result<QString> laterCt = MergeTimes::LaterTime(c, t);
            if (!laterCt)
                return laterCt.error();
            if (*laterCt != t) {
                execute(QStringLiteral("update tbRwKehadiran set masuk='") + SqlText::escape(t) +
                        QStringLiteral("' where id=") + m.rowIdSql());
            }
            return {};
        }
    }

    // 3. An early second punch of a day shift.
    if (!m.schedule.overnight && kRepeat.isEmpty() && m.hour <= 10)
        return {};

    const Result<QString> laterCt = MergeTimes::LaterTime(c, t);
    if (!laterCt)
        return laterCt.error();

    // A second try right after an overnight check-in made well before the
    // start (where rule 4 does not reach) would become the check-out.
    if (kRepeat.isEmpty() && m.schedule.overnight && *laterCt == t) {
        const Result<qint32> checkIn = MergeTimes::minutesOfDay(c);
        if (!checkIn)
            return checkIn.error();
        if (m.hour * 60 + m.minute - *checkIn <= kSecondTryMinutes)
            return {};
    }

    // 4. Evening punches of an overnight shift move the check-in only.
    if (kRepeat.isEmpty() && m.schedule.overnight && m.hour >= m.startHour - 1) {
        if (*laterCt != t) {
            execute(QStringLiteral("update tbRwKehadiran set masuk='") + SqlText::escape(t) +
                    QStringLiteral("' where id=") + m.rowIdSql());
        }
        return {};
    }

    // A punch that already closed the previous night's row, merged again
    // after today's check-in was written: it belongs to that row, not to this
    // one (it would become this row's check-in).
    if (*laterCt == c && c != t) {
        // A previous row whose schedule does not read is simply not that row.
        const Result<PreviousDay> previous = previousDay(m);
        if (!previous && previous.error().code != MergeTimes::kTypeMismatch)
            return previous.error();
        if (previous && previous->closedBy(t, m.hour * 60 + m.minute))
            return {};
    }

    // 5. New check-in and check-out.
    QString nm;
    QString nk;
    if (*laterCt == c) {
        nm = t;
        nk = c;
        if (!k.isEmpty()) {
            const Result<QString> laterKc = MergeTimes::LaterTime(k, c);
            if (!laterKc)
                return laterKc.error();
            if (*laterKc == k)
                nk = k;
        }
    } else {
        nm = c;
        nk = t;
        if (t == k) {
            nk = k;
        } else if (!k.isEmpty()) {
            const Result<QString> laterKt = MergeTimes::LaterTime(k, t);
            if (!laterKt)
                return laterKt.error();
            if (*laterKt == k)
                nk = k;
        }
    }

    // 6. Minutes; any status carries none.
    QString late = QStringLiteral("0");
    QString early = QStringLiteral("0");
    if (m.dayStatus.isEmpty()) {
        late = MergeTimes::LateExpression(nm, m.schedule);
        early = MergeTimes::EarlyExpression(nk, m.schedule);
    }

    const QString verification = QStringLiteral("update tbRwKehadiran set verifikasi='") +
                                 SqlText::escape(m.verification) + QLatin1Char('\'');
    const QString masuk = QStringLiteral("masuk='") + SqlText::escape(nm) + QLatin1Char('\'');
    const QString keluar = QStringLiteral("keluar='") + SqlText::escape(nk) + QLatin1Char('\'');
    const QString status = QStringLiteral("status='") + SqlText::escape(m.dayStatus) + QLatin1Char('\'');
    const QString where = QStringLiteral(" where id=") + m.rowIdSql();

    // 7. No schedule.
    if (m.endHour == -1) {
        m.step = QStringLiteral("10");
        execute(verification + QStringLiteral(", ") + masuk + QLatin1Char(',') + keluar + QLatin1Char(',') +
                status + QStringLiteral(",pulang_awal='0',terlambat='0'") + where);
        return {};
    }

    // 8. Overtime, from the punch itself.
    m.step = QStringLiteral("Jadwal Pulang ditemukan");
    if (!m.schedule.overnight && m.endHour < m.hour)
        m.overtime = (m.hour - m.endHour) * 60 + (m.minute - m.endMinute);

    // 9. The row, by the punch's hour.
    const QString location =
        QStringLiteral(", lokasi_keluar='") + SqlText::escape(m.location) + QLatin1Char('\'');
    const QString schedule = QStringLiteral("jadwal_masuk='") + SqlText::escape(m.schedule.start) +
                             QStringLiteral("', jadwal_keluar='") + SqlText::escape(m.schedule.end) +
                             QLatin1Char('\'');
    if (m.hour >= 15 && m.hour <= 23) {
        m.step = QStringLiteral("absen diatas jam 15");
        const QString scheduleNoBlank = QStringLiteral("jadwal_masuk='") + SqlText::escape(m.schedule.start) +
                                        QStringLiteral("',jadwal_keluar='") +
                                        SqlText::escape(m.schedule.end) + QLatin1Char('\'');
        execute(verification + location + QLatin1Char(',') + masuk + QLatin1Char(',') + keluar +
                QStringLiteral(",lembur=") + QString::number(m.overtime) + QStringLiteral(",pulang_awal=") +
                early + QLatin1Char(',') + status + QStringLiteral(",hadir=1,terlambat=") + late +
                QLatin1Char(',') + scheduleNoBlank + where);
    } else if (m.hour >= 13 && m.hour <= 14) {
        m.step = QStringLiteral("absen diatas jam 13");
        execute(verification + location + QStringLiteral(",ceklog3='") + SqlText::escape(nk) +
                QStringLiteral("',") + masuk + QLatin1Char(',') + keluar + QStringLiteral(",pulang_awal=") +
                early + QStringLiteral(",terlambat=") + late + QLatin1Char(',') + status +
                QStringLiteral(",hadir=1") + where);
    } else if (m.hour >= 9 && m.hour <= 12) {
        m.step = QStringLiteral("absen diatas jam 9");
        execute(verification + location + QStringLiteral(",ceklog2='") + SqlText::escape(nk) +
                QStringLiteral("',") + keluar + QLatin1Char(',') + masuk + QStringLiteral(",terlambat=") +
                late + QStringLiteral(",pulang_awal=") + early + QLatin1Char(',') + schedule +
                QLatin1Char(',') + status + QStringLiteral(",hadir=1") + where);
    } else {
        execute(verification + location + QLatin1Char(',') + masuk + QLatin1Char(',') + keluar +
                QStringLiteral(",terlambat=") + late + QStringLiteral(",pulang_awal=") + early +
                QLatin1Char(',') + schedule + QLatin1Char(',') + status + QStringLiteral(",hadir=1") + where);
    }
    return {};
}
