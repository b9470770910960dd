#include "AttendanceMerge.h"

#include "FieldText.h"
#include "Fungsi.h"
#include "MergeContext.h"
#include "MergeSteps.h"
#include "PullRules.h"
#include "SqlText.h"
#include "TransferHost.h"

namespace {

QString quoted(const QString& value)
{
    return QLatin1Char('\'') + SqlText::escape(value) + QLatin1Char('\'');
}

// A value of the new row's insert: NULL stays NULL, anything else is quoted.
QString quotedOrNull(const QVariant& value)
{
    return value.isNull() ? QStringLiteral("NULL") : quoted(value.toString());
}

bool isWholeNumber(const QString& text)
{
    bool ok = false;
    text.toLongLong(&ok);
    return ok && SqlText::isPlainNumber(text);
}

Result<void> checkInputs(const MergeContext& m)
{
    // The enrollment number is written without quotes and the work-unit list
    // is spliced in as it stands: neither may carry anything but its own form.
    if (!isWholeNumber(m.enrollNo))
        return Error{kInvalidArgument, QStringLiteral("Invalid enrollment number \"%1\"").arg(m.enrollNo)};
    if (!SqlText::isValidWorkUnitList(m.workUnits))
        return Error{kInvalidArgument, QStringLiteral("Invalid work-unit list \"%1\"").arg(m.workUnits)};
    // A time outside the day cannot be placed on any row.
    if (m.hour < 0 || m.hour > 23 || m.minute < 0 || m.minute > 59)
        return Error{kInvalidArgument, QStringLiteral("Invalid punch time %1:%2").arg(m.hour).arg(m.minute)};
    return {};
}

// The employee queries' condition: an active employee of the work units.
QString activeInUnits(const MergeContext& m)
{
    return QStringLiteral(" and skpd in (") + m.workUnits + QStringLiteral(") and kedudukanHukum='Aktif'");
}

QString dayRowQuery(const MergeContext& m)
{
    return QStringLiteral(
               "select id,id_shift,masuk,keluar,jadwal_masuk,jadwal_keluar,status,skpd,lokasi_keluar "
               "from tbRwKehadiran where year(tgl) = ") +
           QString::number(m.year) + QStringLiteral(" and month(tgl) = ") + QString::number(m.month) +
           QStringLiteral(" and day(tgl) = ") + QString::number(m.day) + QStringLiteral(" and id_contact='") +
           m.escapedEnrollNo() + QStringLiteral("' and skpd in (") + m.workUnits + QLatin1Char(')');
}

// Row id and schedule from the day row set.
void takeDayRow(MergeContext& m)
{
    m.rowId = textOf(m.dayRow.value(0, QStringLiteral("id")));
    m.schedule.start = textOf(m.dayRow.value(0, QStringLiteral("jadwal_masuk")));
    m.schedule.end = textOf(m.dayRow.value(0, QStringLiteral("jadwal_keluar")));
}

// Steps 11 and 12: the schedule's hours, -1 without a complete schedule.
Result<void> readScheduleHours(MergeContext& m)
{
    if (m.schedule.start.isEmpty() || m.schedule.end.isEmpty()) {
        m.startHour = m.endHour = m.endMinute = -1;
        m.schedule.start.clear();
        m.schedule.end.clear();
        m.schedule.overnight = false;
        return {};
    }
    // The server reads "07.30" as seconds: such a schedule would merge with
    // wrong minutes. Checked, the texts' hours and minutes read.
    for (const QString* text : {&m.schedule.start, &m.schedule.end}) {
        if (!MergeTimes::isClockText(*text))
            return m.badScheduleText(*text);
    }
    m.startHour = *MergeTimes::hourOf(m.schedule.start);
    m.endHour = *MergeTimes::hourOf(m.schedule.end);
    m.endMinute = *MergeTimes::minuteOf(m.schedule.end);
    m.schedule.overnight = m.endHour < m.startHour;
    return {};
}

} // namespace

QString MergeContext::escapedEnrollNo() const
{
    return SqlText::escape(enrollNo);
}

QString MergeContext::dateText() const
{
    return QString::number(year) + QLatin1Char('-') + QString::number(month) + QLatin1Char('-') +
           QString::number(day);
}

QString MergeContext::rowIdSql() const
{
    return SqlText::numberOrLiteral(rowId);
}

QString MergeContext::rowMasuk() const
{
    return textOf(dayRow.value(0, QStringLiteral("masuk")));
}

QString MergeContext::rowKeluar() const
{
    return textOf(dayRow.value(0, QStringLiteral("keluar")));
}

bool MergeContext::rowClosedByNextMorning() const
{
    return startHour >= 0 && !rowKeluar().isEmpty() &&
           dayRow.value(0, QStringLiteral("lokasi_keluar")).isNull();
}

Error MergeContext::badScheduleText(const QString& text) const
{
    return Error{MergeTimes::kTypeMismatch,
                 QStringLiteral("Jadwal pegawai %1 tidak berformat HH:mm: \"%2\"").arg(enrollNo, text)};
}

AttendanceMerge::AttendanceMerge(Fungsi& db, TransferHost& host) : m_db(db), m_host(host) {}

Result<void> AttendanceMerge::MergeAttendanceRecord(const MergeCall& call)
{
    MergeContext m(call);
    m_refused.reset();

    Result<void> done = lookUpDayRow(m);
    if (done && !m.rowId.isEmpty() && m.rowId != QLatin1String("0") && !m.dayRow.isEmpty())
        done = completeRow(m);
    m_lastStep = m.step;
    // The result sets live in m and are released on return, on every path.
    // A conflict is the caller's to run again; it is no failure yet.
    if (!done)
        return PullRules::isConflict(done.error()) ? done.error() : fail(m, done.error());
    if (!m_refused)
        return {};
    // A connection lost at the merge's last statement is reported as one lost
    // at a query; any other refusal was reported by its box.
    if (PullRules::isConnectionLoss(*m_refused))
        return fail(m, *m_refused);
    return *m_refused;
}

// Steps 1 to 8: the employee, the weekday, and the day row found or created.
// Leaves row id "0" (or empty) when there is no day row to work on.
Result<void> AttendanceMerge::lookUpDayRow(MergeContext& m)
{
    if (const Result<void> valid = checkInputs(m); !valid)
        return valid;
    if (const Result<void> employee = readEmployeeAndWeekday(m); !employee)
        return employee;
    return findDayRow(m);
}

// Steps 1 to 4: employee id, verification, weekday and punch time.
Result<void> AttendanceMerge::readEmployeeAndWeekday(MergeContext& m)
{
    // 1. Employee id.
    {
        const Result<RecordSet> employee =
            query(QStringLiteral("select idtbPegawai from tbPegawai where idelektronik=") + m.enrollNo +
                  activeInUnits(m));
        if (!employee)
            return employee.error();
        if (!employee->isEmpty() && !employee->value(0, QStringLiteral("idtbPegawai")).isNull())
            m.employeeId = employee->value(0, QStringLiteral("idtbPegawai")).toString();
    }

    // 2. Verification (overtime starts at 0 with the context).
    m.verification =
        m.verifyMode == QLatin1String("65539") ? QStringLiteral("Kartu") : QStringLiteral("Jari");

    // 3. Weekday index, from the server.
    {
        const Result<RecordSet> weekday =
            query(QStringLiteral("select WEEKDAY('") + m.dateText() + QStringLiteral("') as hr"));
        if (!weekday)
            return weekday.error();
        const QVariant hr = weekday->value(0, QStringLiteral("hr"));
        if (hr.isNull())
            return Error{kInvalidUseOfNull,
                         QStringLiteral("Invalid use of Null: no weekday for the date %1").arg(m.dateText())};
        bool ok = false;
        const int index = hr.toInt(&ok);
        if (!ok || index < 0 || index > 6)
            return Error{kInvalidArgument, QStringLiteral("Unexpected weekday \"%1\"").arg(hr.toString())};
        m.weekday = index + 1;
    }

    // 4. Punch time.
    m.punchTime = MergeTimes::punchTime(m.hour, m.minute);
    return {};
}

// Steps 5 to 7: the day row, made from the employee's schedule when the day
// has none yet.
Result<void> AttendanceMerge::findDayRow(MergeContext& m)
{
    // 5. The day row.
    m.step = MergeStep::kFindDayRow;
    {
        Result<RecordSet> dayRow = query(dayRowQuery(m));
        if (!dayRow)
            return dayRow.error();
        m.dayRow = std::move(dayRow).value();
    }

    // 6. No row: make one from the employee's schedule of the weekday.
    if (m.dayRow.isEmpty()) {
        m.step = MergeStep::kNoDayRow;
        m.rowId = QStringLiteral("0");
        if (const Result<void> made = createDayRow(m); !made)
            return made;
        m.dayStatus = QStringLiteral("TK");
    } else {
        m.step = MergeStep::kDayRowFound;
        takeDayRow(m);
        m.dayStatus = textOf(m.dayRow.value(0, QStringLiteral("status")));
    }

    // 7. The row just made.
    if (m.rowId == QLatin1String("0")) {
        m.step = MergeStep::kFindNewRowId;
        Result<RecordSet> dayRow = query(dayRowQuery(m));
        if (!dayRow)
            return dayRow.error();
        m.dayRow = std::move(dayRow).value();
        if (!m.dayRow.isEmpty())
            takeDayRow(m);
        else if (!m.refusedInsert.isEmpty())
            refuse(m.refusedInsert, m.refusedInsertError);
    }
    // 8. Without a day row there is nothing to do (the caller checks).
    return {};
}

// Step 6: the new day row, when the punch is an active employee's.
Result<void> AttendanceMerge::createDayRow(MergeContext& m)
{
    const Result<RecordSet> employee =
        query(QStringLiteral(
                  "select idtbPegawai,skpd,shift,m1,k1,m2,k2,m3,k3,m4,k4,m5,k5,m6,k6,m7,k7 from tbPegawai "
                  "where idelektronik = ") +
              m.enrollNo + activeInUnits(m));
    if (!employee)
        return employee.error();
    if (employee->isEmpty())
        return {};
    const auto column = [&](const QString& name) {
        return employee->value(0, name);
    };
    const QString start = textOf(column(QStringLiteral("m") + QString::number(m.weekday)));
    const QString end = textOf(column(QStringLiteral("k") + QString::number(m.weekday)));
    // A NULL shift stays NULL: '' is refused for a number column by a strict
    // server, and the row (with the punch) would never exist.
    const QString insert =
        QStringLiteral("insert into tbRwKehadiran "
                       "(id_contact,tgl,id_shift,verifikasi,skpd,jadwal_masuk,jadwal_keluar,idtbPegawai) "
                       "values ('") +
        m.escapedEnrollNo() + QStringLiteral("','") + m.dateText() + QStringLiteral("',") +
        quotedOrNull(column(QStringLiteral("shift"))) + QStringLiteral(",'") + SqlText::escape(m.verifyMode) +
        QStringLiteral("','") + escapedTextOf(column(QStringLiteral("skpd"))) + QStringLiteral("','") +
        SqlText::escape(start) + QStringLiteral("','") + SqlText::escape(end) + QStringLiteral("','") +
        escapedTextOf(column(QStringLiteral("idtbPegawai"))) + QStringLiteral("')");
    // Another gateway may make the same row between the look-up and this
    // insert (on another node of a cluster, its row arrives a moment later):
    // the day's key refuses a second row, and the merge goes on with that
    // one, which step 7 finds. Only when it does not is the refusal reported.
    if (!execute(insert, kDuplicateEntry) && m_db.lastError().code == kDuplicateEntry) {
        m.refusedInsert = insert;
        m.refusedInsertError = m_db.lastError();
    }
    m.schedule.start = start;
    m.schedule.end = end;
    return {};
}

// Steps 9 to 14: employee link, schedule completion, the schedule's hours,
// then the check-in or the check-out rules.
Result<void> AttendanceMerge::completeRow(MergeContext& m)
{
    // 9. Employee link.
    if (!m.employeeId.isEmpty()) {
        execute(QStringLiteral("update tbRwKehadiran set idtbPegawai='") + SqlText::escape(m.employeeId) +
                QStringLiteral("' where id=") + m.rowIdSql() +
                QStringLiteral(" and (idtbPegawai is null or idtbPegawai='')"));
    }

    // 10. Schedule completion.
    if (m.schedule.start.isEmpty() || m.schedule.end.isEmpty()) {
        if (const Result<void> completed = completeSchedule(m); !completed)
            return completed;
    }

    // 11 and 12. The schedule's hours; overnight.
    m.step = MergeStep::kScheduleHours;
    if (const Result<void> hours = readScheduleHours(m); !hours)
        return hours;

    // 13. The punch makes the employee present.
    m.step = MergeStep::kPresence;
    if (m.dayStatus == QLatin1String("TK"))
        m.dayStatus.clear();

    // 14. Check-in or check-out.
    if (m.rowMasuk().isEmpty())
        return checkIn(m);
    return checkOut(m);
}

// Step 10: the employee's schedule of the weekday for a row without one.
Result<void> AttendanceMerge::completeSchedule(MergeContext& m)
{
    const QString w = QString::number(m.weekday);
    const Result<RecordSet> employee = query(
        QStringLiteral("select idtbPegawai, m") + w + QStringLiteral(" as jmasuk, k") + w +
        QStringLiteral(" as jkeluar from tbPegawai where idelektronik = ") + m.enrollNo + activeInUnits(m));
    if (!employee)
        return employee.error();
    if (employee->isEmpty())
        return {};
    const auto take = [&](const QString& column, QString& into) {
        const QVariant v = employee->value(0, column);
        if (!v.isNull() && !v.toString().trimmed().isEmpty())
            into = v.toString().trimmed();
    };
    take(QStringLiteral("jmasuk"), m.schedule.start);
    take(QStringLiteral("jkeluar"), m.schedule.end);
    take(QStringLiteral("idtbPegawai"), m.employeeId);
    const QString link = m.employeeId.isEmpty() ? QString()
                                                : QStringLiteral(", idtbPegawai='") +
                                                      SqlText::escape(m.employeeId) + QLatin1Char('\'');
    execute(QStringLiteral("update tbRwKehadiran set jadwal_masuk='") + SqlText::escape(m.schedule.start) +
            QStringLiteral("', jadwal_keluar='") + SqlText::escape(m.schedule.end) + QLatin1Char('\'') +
            link + QStringLiteral(" where id=") + m.rowIdSql());
    return {};
}

Result<RecordSet> AttendanceMerge::query(const QString& sql)
{
    return m_db.query(sql);
}

bool AttendanceMerge::execute(const QString& statement, qint64 leftToCaller)
{
    // On a lost connection every further statement would fail too and only
    // add another report box. After a conflict the server has rolled back
    // (or will) what the transaction wrote, and the caller runs the merge
    // again: a further statement would write outside it.
    if (m_refused && (PullRules::isConnectionLoss(*m_refused) || PullRules::isConflict(*m_refused)))
        return true;
    if (m_db.DbExecute(statement, false))
        return true;
    if (m_db.lastError().code != leftToCaller)
        refuse(statement, m_db.lastError());
    return false;
}

void AttendanceMerge::refuse(const QString& statement, const Error& refused)
{
    // A failing statement shows its report box; the merge goes on. A
    // conflict is not reported: it is no failure until its retries are spent.
    if (PullRules::isConflict(refused)) {
        m_refused = refused;
        return;
    }
    m_db.reportFailure(statement, refused);
    if (!m_refused)
        m_refused = refused;
}

Error AttendanceMerge::fail(const MergeContext& m, const Error& error)
{
    m_host.setTimerEnabled(true);
    const QString errorText = error.message + QStringLiteral("insert to database error");
    const QString where = m.step + QStringLiteral("(id:") + m.rowId + QLatin1Char(')');
    if (PullRules::isConnectionLoss(error)) {
        m_host.setMessage(
            QStringLiteral(
                "Koneksi DB Terputus saat insert (Akan dicoba lagi pada siklus berikutnya). Posisi : ") +
            where);
    } else if (errorText.toLower().contains(QLatin1String("duplicate"))) {
        m_host.setMessage(QStringLiteral("Mengabaikan Entri Duplikat. Posisi : ") + where);
    } else {
        m_host.setMessage(QStringLiteral("Proses Transfer :") + error.message + QLatin1Char(' ') +
                          QString::number(error.code) + QStringLiteral(" posisi :") + where);
    }
    return Error{error.code, errorText};
}
