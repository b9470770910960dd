// The rules for a punch whose day row has no check-in yet: the previous
// night's missing check-out, or today's check-in.
#include "AttendanceMerge.h"

#include "FieldText.h"
#include "Fungsi.h"
#include "MergeContext.h"
#include "SqlText.h"

#include <QDate>

#include <cstdlib>

Result<AttendanceMerge::PreviousDay> AttendanceMerge::previousDay(const MergeContext& m)
{
    const QDate punchDate(m.year, m.month, m.day);
    const QDate before = punchDate.addDays(-1);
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
            QStringLiteral(" and id_contact='") + m.quotedEnrollNo() + QLatin1Char('\'') +
            QStringLiteral(" and skpd in (") + m.workUnits + QLatin1Char(')'));
        if (!rows)
            return rows.error();
        if (rows->isEmpty())
            return p;
        p.id = textOf(rows->value(0, QStringLiteral("id")));
        p.start = textOf(rows->value(0, QStringLiteral("jadwal_masuk")));
        p.end = textOf(rows->value(0, QStringLiteral("jadwal_keluar")));
        p.masuk = textOf(rows->value(0, QStringLiteral("masuk")));
        p.keluar = textOf(rows->value(0, QStringLiteral("keluar")));
        p.status = textOf(rows->value(0, QStringLiteral("status")));
        keluarWithoutPlace = rows->value(0, QStringLiteral("lokasi_keluar")).isNull();
    } // the previous-day result is released here

    if (p.start.isEmpty() || p.end.isEmpty())
        return p;
    for (const QString* text : {&p.start, &p.end}) {
        if (!MergeTimes::isClockText(*text))
            return m.badScheduleText(*text);
    }
    const Result<qint32> startHour = MergeTimes::hourOf(p.start);
    if (!startHour)
        return startHour.error();
    const Result<qint32> endHour = MergeTimes::hourOf(p.end);
    if (!endHour)
        return endHour.error();
    p.startHour = *startHour;
    p.endHour = *endHour;

    // Close to today's start the punch is today's; otherwise it may end the
    // previous shift: one that ended during the night (up to six hours after
    // its end), or a day shift ending in the afternoon (a morning punch).
    const auto fits = [&](qint32 hour) {
        const bool near = m.startHour >= 0 && std::abs(hour - m.startHour) <= 3;
        return !near && ((p.endHour < p.startHour && hour <= p.endHour + 6) ||
                         (p.endHour >= p.startHour && hour <= 10 && p.endHour >= 15));
    };
    p.candidate = fits(m.hour);

    // Only the previous-night rule writes a check-out without its location;
    // a check-out text that does not read is simply not such a close.
    if (keluarWithoutPlace && !p.masuk.isEmpty() && !p.keluar.isEmpty()) {
        const Result<qint32> closed = MergeTimes::minutesOfDay(p.keluar);
        if (closed && fits(*closed / 60))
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
    m.step = QStringLiteral("Field masuk kosong");
    const QString& t = m.punchTime;

    // The previous night's check-out.
    {
        const Result<PreviousDay> previous = previousDay(m);
        if (!previous)
            return previous.error();
        const PreviousDay& p = *previous;
        // The punch that already closed the previous row, merged again by a
        // later pull, is that row's check-out, not today's check-in; so is a
        // second try right after it (a double punch at the check-out).
        if (p.closedBy(t, m.hour * 60 + m.minute))
            return {};
        if (p.candidate && !p.masuk.isEmpty() && p.keluar.isEmpty()) {
            const QString early = MergeTimes::isExemptStatus(p.status) || p.endHour >= p.startHour
                                      ? QStringLiteral("0")
                                      : QStringLiteral("CASE WHEN TIME_TO_SEC('") + SqlText::escape(p.end) +
                                            QStringLiteral("') - TIME_TO_SEC('") + SqlText::escape(t) +
                                            QStringLiteral("') < 0 THEN 0 ") +
                                            QStringLiteral("ELSE (TIME_TO_SEC('") + SqlText::escape(p.end) +
                                            QStringLiteral("') - TIME_TO_SEC('") + SqlText::escape(t) +
                                            QStringLiteral("'))/60 END");
            const QString link =
                m.employeeId.isEmpty()
                    ? QString()
                    : QStringLiteral(",idtbPegawai='") + SqlText::escape(m.employeeId) + QLatin1Char('\'');
            execute(QStringLiteral("update tbRwKehadiran set keluar='") + SqlText::escape(t) +
                    QStringLiteral("',pulang_awal=") + early +
                    QStringLiteral(",terlambat=IFNULL(terlambat, 0),hadir=1") + link +
                    QStringLiteral(" where id=") + SqlText::numberOrLiteral(p.id));
            return {};
        }
    }

    // Today's check-in.
    const QString head = QStringLiteral("update tbRwKehadiran set verifikasi='") +
                         SqlText::escape(m.verification) + QStringLiteral("', lokasi='") +
                         SqlText::escape(m.location) + QStringLiteral("', masuk='") + SqlText::escape(t) +
                         QLatin1Char('\'');
    const QString schedule = QStringLiteral("jadwal_masuk='") + SqlText::escape(m.schedule.start) +
                             QStringLiteral("', jadwal_keluar='") + SqlText::escape(m.schedule.end) +
                             QLatin1Char('\'');
    const QString where = QStringLiteral(" where id=") + m.rowIdSql();

    if (m.startHour == -1) {
        // No complete schedule: present, no minutes, any status cleared.
        m.step = QStringLiteral("8");
        execute(head + QStringLiteral(",hadir=1,") + schedule +
                QStringLiteral(",status='',terlambat=0,pulang_awal=0") + where);
        return {};
    }
    const QString status = QStringLiteral("status='") + SqlText::escape(m.dayStatus) + QLatin1Char('\'');
    if (MergeTimes::isExemptStatus(m.dayStatus)) {
        m.step = QStringLiteral("Status Exempt");
        execute(head + QStringLiteral(",hadir=1,") + schedule +
                QStringLiteral(",terlambat=0,pulang_awal=0,") + status + where);
        return {};
    }

    m.step = QStringLiteral("9");
    const QString late = MergeTimes::LateExpression(t, m.schedule);
    const QString early = MergeTimes::EarlyExpression(t, m.schedule);
    QString check;
    if (m.hour >= 15 && m.hour <= 23) {
        m.step = QStringLiteral("Absen diatas jam 15");
    } else if (m.hour >= 12 && m.hour <= 14) {
        m.step = QStringLiteral("Absen diatas jam 12");
        check = QStringLiteral(",ceklog3='");
    } else if (m.hour >= 9 && m.hour <= 11) {
        m.step = QStringLiteral("absen diatas jam 9");
        check = QStringLiteral(",ceklog2='");
    }
    const QString minutes = QStringLiteral(",terlambat=") + late + QStringLiteral(",pulang_awal=") + early;
    if (!check.isEmpty()) {
        execute(head + minutes + check + SqlText::escape(t) + QStringLiteral("', hadir=1,") + schedule +
                QLatin1Char(',') + status + where);
    } else {
        execute(head + minutes + QStringLiteral(",hadir=1,") + schedule + QLatin1Char(',') + status + where);
    }
    return {};
}
