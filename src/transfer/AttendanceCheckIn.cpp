// The rules for a punch whose day row has no check-in yet: the previous
// night's missing check-out, or today's check-in.
#include "AttendanceMerge.h"

#include "FieldText.h"
#include "Fungsi.h"
#include "MergeContext.h"
#include "MergeSteps.h"
#include "RowUpdate.h"
#include "SqlText.h"

#include <QDate>

#include <cstdlib>

namespace {

// Close to today's start a punch is today's; otherwise it may end the
// previous shift: one that ended during the night (up to six hours after its
// end), or a day shift ending in the afternoon (a morning punch).
bool fitsPreviousShift(const MergeContext& m, qint32 hour, qint32 previousStartHour, qint32 previousEndHour)
{
    const bool near = m.startHour >= 0 && std::abs(hour - m.startHour) <= 3;
    return !near && ((previousEndHour < previousStartHour && hour <= previousEndHour + 6) ||
                     (previousEndHour >= previousStartHour && hour <= 10 && previousEndHour >= 15));
}

// The previous row's check-out: the punch, with minutes of early leave only
// for a shift that ended during the night (and no exempt status).
QString previousNightUpdate(const MergeContext& m, const QString& rowId, const QString& end,
                            bool noEarlyLeave)
{
    const QString& t = m.punchTime;
    const QString early = noEarlyLeave
                              ? QStringLiteral("0")
                              : QStringLiteral("CASE WHEN TIME_TO_SEC('") + SqlText::escape(end) +
                                    QStringLiteral("') - TIME_TO_SEC('") + SqlText::escape(t) +
                                    QStringLiteral("') < 0 THEN 0 ") + QStringLiteral("ELSE (TIME_TO_SEC('") +
                                    SqlText::escape(end) + QStringLiteral("') - TIME_TO_SEC('") +
                                    SqlText::escape(t) + QStringLiteral("'))/60 END");
    RowUpdate u;
    u.text("keluar", t).expr("pulang_awal", early).expr("terlambat", QStringLiteral("IFNULL(terlambat, 0)"));
    u.expr("hadir", QStringLiteral("1"));
    if (!m.employeeId.isEmpty())
        u.text("idtbPegawai", m.employeeId);
    return u.where(SqlText::numberOrLiteral(rowId));
}

// Today's check-in; sets the step marker of the case and of the punch's band.
QString checkInUpdate(MergeContext& m)
{
    using J = RowUpdate::Join;
    RowUpdate u;
    u.text("verifikasi", m.verification).text("lokasi", m.location, J::CommaSpace);
    u.text("masuk", m.punchTime, J::CommaSpace);
    const auto schedule = [&] {
        u.text("jadwal_masuk", m.schedule.start).text("jadwal_keluar", m.schedule.end, J::CommaSpace);
    };

    if (m.startHour == -1) {
        // No complete schedule: present, no minutes, any status cleared.
        m.step = MergeStep::kCheckInNoSchedule;
        u.expr("hadir", QStringLiteral("1"));
        schedule();
        u.text("status", QString())
            .expr("terlambat", QStringLiteral("0"))
            .expr("pulang_awal", QStringLiteral("0"));
        return u.where(m.rowIdSql());
    }
    if (MergeTimes::isExemptStatus(m.dayStatus)) {
        m.step = MergeStep::kCheckInExempt;
        u.expr("hadir", QStringLiteral("1"));
        schedule();
        u.expr("terlambat", QStringLiteral("0"))
            .expr("pulang_awal", QStringLiteral("0"))
            .text("status", m.dayStatus);
        return u.where(m.rowIdSql());
    }

    m.step = MergeStep::kCheckIn;
    u.expr("terlambat", MergeTimes::LateExpression(m.punchTime, m.schedule));
    u.expr("pulang_awal", MergeTimes::EarlyExpression(m.punchTime, m.schedule));
    if (m.hour >= 15 && m.hour <= 23) {
        m.step = MergeStep::kCheckInFrom15;
        u.expr("hadir", QStringLiteral("1"));
    } else if (m.hour >= 12 && m.hour <= 14) {
        m.step = MergeStep::kCheckInFrom12;
        u.text("ceklog3", m.punchTime).expr("hadir", QStringLiteral("1"), J::CommaSpace);
    } else if (m.hour >= 9 && m.hour <= 11) {
        m.step = MergeStep::kCheckInFrom9;
        u.text("ceklog2", m.punchTime).expr("hadir", QStringLiteral("1"), J::CommaSpace);
    } else {
        u.expr("hadir", QStringLiteral("1"));
    }
    schedule();
    u.text("status", m.dayStatus);
    return u.where(m.rowIdSql());
}

} // namespace

Result<AttendanceMerge::PreviousDay> AttendanceMerge::previousDay(const MergeContext& m)
{
    const QDate before = QDate(m.year, m.month, m.day).addDays(-1);
    if (!before.isValid())
        return Error{kInvalidArgument, QStringLiteral("Invalid date %1").arg(m.dateText())};

    PreviousDay p;
    bool keluarWithoutPlace = false;
    {
        const Result<RecordSet> rows = query(
            QStringLiteral("select id,jadwal_masuk,jadwal_keluar,masuk,keluar,status,lokasi_keluar from "
                           "tbRwKehadiran") +
            QStringLiteral(" where year(tgl)=") + QString::number(before.year()) +
            QStringLiteral(" and month(tgl)=") + QString::number(before.month()) +
            QStringLiteral(" and day(tgl)=") + QString::number(before.day()) +
            QStringLiteral(" and id_contact='") + m.escapedEnrollNo() + QLatin1Char('\'') +
            QStringLiteral(" and skpd in (") + m.workUnits + QLatin1Char(')'));
        if (!rows)
            return rows.error();
        if (rows->isEmpty())
            return p;
        const auto text = [&](const char* column) {
            return textOf(rows->value(0, QLatin1String(column)));
        };
        p.id = text("id");
        p.start = text("jadwal_masuk");
        p.end = text("jadwal_keluar");
        p.masuk = text("masuk");
        p.keluar = text("keluar");
        p.status = text("status");
        keluarWithoutPlace = rows->value(0, QStringLiteral("lokasi_keluar")).isNull();
    } // the previous-day result is released here

    if (p.start.isEmpty() || p.end.isEmpty())
        return p;
    for (const QString* clock : {&p.start, &p.end}) {
        if (!MergeTimes::isClockText(*clock))
            return m.badScheduleText(*clock);
    }
    p.startHour = *MergeTimes::hourOf(p.start);
    p.endHour = *MergeTimes::hourOf(p.end);
    p.candidate = fitsPreviousShift(m, m.hour, p.startHour, p.endHour);

    // Only the previous-night rule writes a check-out without its location;
    // a check-out text that does not read is simply not such a close.
    if (keluarWithoutPlace && !p.masuk.isEmpty() && !p.keluar.isEmpty()) {
        const Result<qint32> closed = MergeTimes::minutesOfDay(p.keluar);
        if (closed && fitsPreviousShift(m, *closed / 60, p.startHour, p.endHour))
            p.closedAtMinute = *closed;
    }
    return p;
}

bool AttendanceMerge::PreviousDay::closedBy(const QString& t, qint32 minuteOfDay) const
{
    return candidate && (keluar == t || (closedAtMinute >= 0 && closedAtMinute < minuteOfDay));
}

Result<void> AttendanceMerge::checkIn(MergeContext& m)
{
    m.step = MergeStep::kNoCheckIn;

    // The previous night's check-out.
    {
        const Result<PreviousDay> previous = previousDay(m);
        if (!previous)
            return previous.error();
        const PreviousDay& p = *previous;
        // The punch that already closed the previous row, merged again by a
        // later pull, is that row's check-out, not today's check-in; so is a
        // second try right after it (a double punch at the check-out).
        if (p.closedBy(m.punchTime, m.hour * 60 + m.minute))
            return {};
        if (p.candidate && !p.masuk.isEmpty() && p.keluar.isEmpty()) {
            const bool noEarlyLeave = MergeTimes::isExemptStatus(p.status) || p.endHour >= p.startHour;
            execute(previousNightUpdate(m, p.id, p.end, noEarlyLeave));
            return {};
        }
    }

    execute(checkInUpdate(m));
    return {};
}
