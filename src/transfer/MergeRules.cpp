// The attendance merge's rules on rows in memory. Every step names its step
// marker, which a failure reports; the comments number the steps of the
// merge as the operators' manual does.
#include "MergeRules.h"

#include "MergeSteps.h"
#include "MergeTimes.h"
#include "SqlText.h"

#include <cstdlib>

namespace MergeRules {

namespace {

using C = DayColumn;

// How long after a check-in a second punch counts as a second try.
constexpr qint32 kSecondTryMinutes = 2;

/// The working values of one punch's merge.
struct Work
{
    Work(const RulePunch& punch, const EmployeeRecord* holder, EmployeeRows& book,
         const ServerEvaluator& evaluator, Applied& applied)
        : in(punch), employee(holder), rows(book), server(evaluator), out(applied)
    {}

    const RulePunch& in;
    const EmployeeRecord* employee;
    EmployeeRows& rows;
    const ServerEvaluator& server;
    Applied& out;

    QString punchTime;    ///< T, "HH:mm"
    QString verification; ///< "Kartu" or "Jari"
    qint32 weekday = 0;   ///< 1 (Monday) to 7 (Sunday)
    QDate day;
    QString employeeId;
    MergeTimes::Schedule schedule;
    qint32 startHour = -1;
    qint32 endHour = -1;
    qint32 endMinute = -1;
    QString dayStatus;
    qint32 overtime = 0;
    DayRow* row = nullptr;
    /// The row's check-in, check-out and check-out location as the lookup
    /// found them, before the employee link and the schedule completion.
    QString masuk;
    QString keluar;
    bool keluarWithoutPlace = false;

    void step(QLatin1String marker) { out.step = marker; }
    qint32 minuteOfPunch() const { return in.hour * 60 + in.minute; }
    void set(DayRow& r, C column, const ColumnValue& value) const { r.values[column] = value; }
    void set(C column, const ColumnValue& value) const { set(*row, column, value); }
    Error badScheduleText(const QString& text) const
    {
        return Error{
            MergeTimes::kTypeMismatch,
            QStringLiteral("Jadwal pegawai %1 tidak berformat HH:mm: \"%2\"").arg(in.enrollNo, text)};
    }
};

QString dateText(const RulePunch& p)
{
    return QString::number(p.year) + QLatin1Char('-') + QString::number(p.month) + QLatin1Char('-') +
           QString::number(p.day);
}

bool isWholeNumber(const QString& text)
{
    bool ok = false;
    text.toLongLong(&ok);
    return ok && SqlText::isPlainNumber(text);
}

QString textOf(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

ColumnValue number(qint64 n)
{
    return QString::number(n);
}

ColumnValue fromOptional(const std::optional<qint64>& n)
{
    return n ? number(*n) : std::nullopt;
}

// Minutes late or early of p as the server gives them: here when every text
// is one it reads as hours and minutes, else by the server itself.
Result<ColumnValue> minutes(const Work& w, const QString& p, bool late)
{
    if (MergeTimes::isClockText(p))
        return fromOptional(late ? MergeTimes::lateMinutes(p, w.schedule)
                                 : MergeTimes::earlyMinutes(p, w.schedule));
    if (!w.server)
        return Error{MergeTimes::kTypeMismatch,
                     QStringLiteral("Type mismatch: time text \"%1\" is not in the form HH:mm").arg(p)};
    return w.server(late ? MergeTimes::LateExpression(p, w.schedule)
                         : MergeTimes::EarlyExpression(p, w.schedule));
}

// Close to today's start a punch is today's; otherwise it may end the
// previous shift: one that ended during the night (up to six hours after its
// end), or a day shift ending in the afternoon (a morning punch).
bool fitsPreviousShift(const Work& w, qint32 hour, qint32 previousStartHour, qint32 previousEndHour)
{
    const bool near = w.startHour >= 0 && std::abs(hour - w.startHour) <= 3;
    return !near && ((previousEndHour < previousStartHour && hour <= previousEndHour + 6) ||
                     (previousEndHour >= previousStartHour && hour <= 10 && previousEndHour >= 15));
}

/// What the check-in rules know of the previous day's row.
struct PreviousDay
{
    DayRow* row = nullptr;
    QString start, end, masuk, keluar, status;
    qint32 startHour = -1;
    qint32 endHour = -1;
    /// The punch fits the previous night's check-out (schedule complete).
    bool candidate = false;
    /// Minutes since midnight of the check-out that the previous-night rule
    /// wrote on that row (a candidate time, no lokasi_keluar); -1 when the
    /// row was not closed that way.
    qint32 closedAtMinute = -1;

    /// True when the punch at t (minutes since midnight) is the candidate
    /// that closed the row, or a later candidate of that same morning.
    bool closedBy(const QString& t, qint32 minuteOfDay) const
    {
        return candidate && (keluar == t || (closedAtMinute >= 0 && closedAtMinute < minuteOfDay));
    }
};

Result<PreviousDay> previousDay(const Work& w)
{
    const QDate before = w.day.addDays(-1);
    if (!before.isValid())
        return Error{kInvalidArgument, QStringLiteral("Invalid date %1").arg(dateText(w.in))};
    PreviousDay p;
    p.row = w.rows.find(before);
    if (!p.row)
        return p;
    const DayValues& v = p.row->values;
    p.start = v.text(C::JadwalMasuk);
    p.end = v.text(C::JadwalKeluar);
    p.masuk = v.text(C::Masuk);
    p.keluar = v.text(C::Keluar);
    p.status = v.text(C::Status);
    if (p.start.isEmpty() || p.end.isEmpty())
        return p;
    for (const QString* clock : {&p.start, &p.end}) {
        if (!MergeTimes::isClockText(*clock))
            return w.badScheduleText(*clock);
    }
    p.startHour = *MergeTimes::hourOf(p.start);
    p.endHour = *MergeTimes::hourOf(p.end);
    p.candidate = fitsPreviousShift(w, w.in.hour, p.startHour, p.endHour);

    // Only the previous-night rule writes a check-out without its location;
    // a check-out text that does not read is simply not such a close.
    if (!v[C::LokasiKeluar] && !p.masuk.isEmpty() && !p.keluar.isEmpty()) {
        const Result<qint32> closed = MergeTimes::minutesOfDay(p.keluar);
        if (closed && fitsPreviousShift(w, *closed / 60, p.startHour, p.endHour))
            p.closedAtMinute = *closed;
    }
    return p;
}

// --- Steps 1 to 13: the day row and the working values -----------------------------------------------------

Result<void> checkInputs(const Work& w)
{
    // The enrollment number goes into statements without quotes: nothing but
    // a number may pass.
    if (!isWholeNumber(w.in.enrollNo))
        return Error{kInvalidArgument, QStringLiteral("Invalid enrollment number \"%1\"").arg(w.in.enrollNo)};
    // A time outside the day cannot be placed on any row.
    if (w.in.hour < 0 || w.in.hour > 23 || w.in.minute < 0 || w.in.minute > 59)
        return Error{kInvalidArgument,
                     QStringLiteral("Invalid punch time %1:%2").arg(w.in.hour).arg(w.in.minute)};
    return {};
}

// Steps 1 to 4: employee id, verification, weekday and punch time.
Result<void> readEmployeeAndWeekday(Work& w)
{
    if (w.employee && !w.employee->id.isNull())
        w.employeeId = w.employee->id.toString();
    w.verification =
        w.in.verifyMode == QLatin1String("65539") ? QStringLiteral("Kartu") : QStringLiteral("Jari");
    w.day = QDate(w.in.year, w.in.month, w.in.day);
    if (!w.day.isValid())
        return Error{kInvalidUseOfNull,
                     QStringLiteral("Invalid use of Null: no weekday for the date %1").arg(dateText(w.in))};
    w.weekday = w.day.dayOfWeek();
    w.punchTime = MergeTimes::punchTime(w.in.hour, w.in.minute);
    return {};
}

void takeRow(Work& w, DayRow* row)
{
    w.row = row;
    w.out.row = row;
    w.out.rowId = QString::number(row->id);
    w.schedule.start = row->values.text(C::JadwalMasuk);
    w.schedule.end = row->values.text(C::JadwalKeluar);
    w.masuk = row->values.text(C::Masuk);
    w.keluar = row->values.text(C::Keluar);
    w.keluarWithoutPlace = !row->values[C::LokasiKeluar];
}

// Steps 5 to 8: the day row, made from the employee's schedule when the day
// has none yet.
void findDayRow(Work& w)
{
    w.step(MergeStep::kFindDayRow);
    if (DayRow* row = w.rows.find(w.day)) {
        w.step(MergeStep::kDayRowFound);
        takeRow(w, row);
        w.dayStatus = row->values.text(C::Status);
        return;
    }
    w.step(MergeStep::kNoDayRow);
    w.out.rowId = QStringLiteral("0");
    w.dayStatus = QStringLiteral("TK");
    if (!w.employee) {
        w.step(MergeStep::kFindNewRowId);
        return;
    }
    const qsizetype index = w.weekday - 1;
    DayRow made;
    made.contact = w.in.enrollNo;
    made.day = w.day;
    made.skpd = textOf(w.employee->skpd);
    made.values[C::Verifikasi] = w.in.verifyMode;
    made.values[C::JadwalMasuk] = textOf(w.employee->start[std::size_t(index)]);
    made.values[C::JadwalKeluar] = textOf(w.employee->end[std::size_t(index)]);
    made.values[C::IdtbPegawai] = textOf(w.employee->id);
    DayRow* row = w.rows.make(made, w.employee->shift);
    w.step(MergeStep::kFindNewRowId);
    if (!row)
        return;
    w.out.made = true;
    takeRow(w, row);
}

// Step 10: the employee's schedule of the weekday for a row without one.
void completeSchedule(Work& w)
{
    if (!w.employee)
        return;
    const std::size_t index = std::size_t(w.weekday - 1);
    const auto take = [](const QVariant& value, QString& into) {
        if (!value.isNull() && !value.toString().trimmed().isEmpty())
            into = value.toString().trimmed();
    };
    take(w.employee->start[index], w.schedule.start);
    take(w.employee->end[index], w.schedule.end);
    take(w.employee->id, w.employeeId);
    w.set(C::JadwalMasuk, w.schedule.start);
    w.set(C::JadwalKeluar, w.schedule.end);
    if (!w.employeeId.isEmpty())
        w.set(C::IdtbPegawai, w.employeeId);
}

// Steps 11 and 12: the schedule's hours, -1 without a complete schedule.
Result<void> readScheduleHours(Work& w)
{
    if (w.schedule.start.isEmpty() || w.schedule.end.isEmpty()) {
        w.startHour = w.endHour = w.endMinute = -1;
        w.schedule = {};
        return {};
    }
    // The server reads "07.30" as seconds: such a schedule would merge with
    // wrong minutes. Checked, the texts' hours and minutes read.
    for (const QString* text : {&w.schedule.start, &w.schedule.end}) {
        if (!MergeTimes::isClockText(*text))
            return w.badScheduleText(*text);
    }
    w.startHour = *MergeTimes::hourOf(w.schedule.start);
    w.endHour = *MergeTimes::hourOf(w.schedule.end);
    w.endMinute = *MergeTimes::minuteOf(w.schedule.end);
    w.schedule.overnight = w.endHour < w.startHour;
    return {};
}

// --- A row without check-in
// ---------------------------------------------------------------------------------

// Today's check-in, by the case and the punch's band.
Result<void> checkInRow(Work& w)
{
    w.set(C::Verifikasi, w.verification);
    w.set(C::Lokasi, w.in.location);
    w.set(C::Masuk, w.punchTime);
    w.set(C::Hadir, number(1));
    w.set(C::JadwalMasuk, w.schedule.start);
    w.set(C::JadwalKeluar, w.schedule.end);
    if (w.startHour == -1) {
        // No complete schedule: present, no minutes, any status cleared.
        w.step(MergeStep::kCheckInNoSchedule);
        w.out.rule = Rule::CheckInNoSchedule;
        w.set(C::Status, QString());
        w.set(C::Terlambat, number(0));
        w.set(C::PulangAwal, number(0));
        return {};
    }
    if (MergeTimes::isExemptStatus(w.dayStatus)) {
        w.step(MergeStep::kCheckInExempt);
        w.out.rule = Rule::CheckInExempt;
        w.set(C::Terlambat, number(0));
        w.set(C::PulangAwal, number(0));
        w.set(C::Status, w.dayStatus);
        return {};
    }
    w.step(MergeStep::kCheckIn);
    w.out.rule = Rule::CheckIn;
    const Result<ColumnValue> late = minutes(w, w.punchTime, true);
    if (!late)
        return late.error();
    const Result<ColumnValue> early = minutes(w, w.punchTime, false);
    if (!early)
        return early.error();
    w.set(C::Terlambat, *late);
    w.set(C::PulangAwal, *early);
    if (w.in.hour >= 15) {
        w.step(MergeStep::kCheckInFrom15);
    } else if (w.in.hour >= 12) {
        w.step(MergeStep::kCheckInFrom12);
        w.set(C::Ceklog3, w.punchTime);
    } else if (w.in.hour >= 9) {
        w.step(MergeStep::kCheckInFrom9);
        w.set(C::Ceklog2, w.punchTime);
    }
    w.set(C::Status, w.dayStatus);
    return {};
}

Result<void> checkIn(Work& w)
{
    w.step(MergeStep::kNoCheckIn);
    const Result<PreviousDay> previous = previousDay(w);
    if (!previous)
        return previous.error();
    const PreviousDay& p = *previous;
    // The punch that already closed the previous row is that row's
    // check-out, not today's check-in; so is a second try right after it (a
    // double punch at the check-out).
    if (p.closedBy(w.punchTime, w.minuteOfPunch())) {
        w.out.rule = Rule::AfterPreviousClose;
        return {};
    }
    if (p.candidate && !p.masuk.isEmpty() && p.keluar.isEmpty()) {
        closeNight(*p.row, w.in.hour, w.in.minute, w.employeeId);
        w.out.rule = Rule::ClosesPreviousNight;
        w.out.row = p.row;
        return {};
    }
    return checkInRow(w);
}

// --- A row with a check-in
// ----------------------------------------------------------------------------------

// From an hour before an overnight shift's start, punches belong to its
// evening: they can only move the check-in.
bool isEveningPunch(const Work& w)
{
    return w.schedule.overnight && w.in.hour >= w.startHour - 1;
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

Result<bool> moveCheckInIfEarlier(Work& w, const QString& c)
{
    w.out.rule = Rule::EveningPunch;
    const Result<QString> later = MergeTimes::LaterTime(c, w.punchTime);
    if (!later)
        return later.error();
    if (*later != w.punchTime)
        w.set(C::Masuk, w.punchTime);
    return true;
}

// Steps 2 to 4 of the check-out rules and the rules that keep a second try
// from changing a row: true when the punch ends the merge here.
Result<bool> endsBeforeCheckOut(Work& w, const QString& c, const QString& k)
{
    const QString& t = w.punchTime;
    // A row closed by the next morning's punch is still open as far as these
    // rules go: its own punches find what they found when the row had no
    // check-out yet.
    const bool closedByNextMorning = w.startHour >= 0 && !k.isEmpty() && w.keluarWithoutPlace;
    const QString kOpen = closedByNextMorning ? QString() : k;

    // 2. The check-in again.
    w.out.rule = Rule::RepeatCheckIn;
    if (c == t && kOpen.isEmpty())
        return true;
    // The check-in of an overnight row after its check-out (after midnight,
    // so earlier in the day than the check-in) was written: comparing clock
    // times would make it the check-out.
    if (c == t) {
        const Result<bool> closed = closedAfterMidnight(c, k);
        if (!closed || *closed)
            return closed;
    }
    // Likewise another evening punch of that row: before the check-out was
    // written it could only move the check-in (step 4), and so it does now.
    if (!kOpen.isEmpty() && isEveningPunch(w)) {
        const Result<bool> closed = closedAfterMidnight(c, k);
        if (!closed)
            return closed;
        if (*closed)
            return moveCheckInIfEarlier(w, c);
    }

    // 3. An early second punch of a day shift.
    w.out.rule = Rule::EarlySecondPunch;
    if (!w.schedule.overnight && kOpen.isEmpty() && w.in.hour <= 10)
        return true;

    const Result<QString> laterCt = MergeTimes::LaterTime(c, t);
    if (!laterCt)
        return laterCt.error();
    // A second try right after an overnight check-in made well before the
    // start (where the evening rule does not reach) would become the
    // check-out.
    if (kOpen.isEmpty() && w.schedule.overnight && *laterCt == t) {
        const Result<qint32> checkIn = MergeTimes::minutesOfDay(c);
        if (!checkIn)
            return checkIn.error();
        if (w.minuteOfPunch() - *checkIn <= kSecondTryMinutes) {
            w.out.rule = Rule::SecondTryAtNight;
            return true;
        }
    }

    // 4. Evening punches of an overnight shift move the check-in only.
    if (kOpen.isEmpty() && isEveningPunch(w))
        return moveCheckInIfEarlier(w, c);

    // A punch that closed the previous night's row (or a second try right
    // after it) belongs to that row and would become this one's check-in.
    if (*laterCt == c && c != t) {
        // A previous row whose schedule does not read is simply not that row.
        const Result<PreviousDay> previous = previousDay(w);
        if (!previous && previous.error().code != MergeTimes::kTypeMismatch)
            return previous.error();
        if (previous && previous->closedBy(t, w.minuteOfPunch())) {
            w.out.rule = Rule::ClosedPrevious;
            w.out.row = previous->row;
            return true;
        }
    }
    return false;
}

Result<void> checkOut(Work& w)
{
    // 1. Check-in and check-out so far.
    w.step(MergeStep::kHasCheckIn);
    const QString c = w.masuk;
    const QString k = w.keluar;
    const QString& t = w.punchTime;

    // 2 to 4: punches that end the merge here.
    const Result<bool> ended = endsBeforeCheckOut(w, c, k);
    if (!ended)
        return ended.error();
    if (*ended)
        return {};

    // 5. New check-in and check-out: the earliest of the check-in and the
    // punch, and the latest of the check-out, the check-in and the punch.
    const Result<QString> laterCt = MergeTimes::LaterTime(c, t);
    if (!laterCt)
        return laterCt.error();
    const bool punchIsLater = *laterCt != c;
    QString newIn = punchIsLater ? c : t;
    QString newOut = punchIsLater ? t : c;
    if (punchIsLater && t == k) {
        newOut = k;
    } else if (!k.isEmpty()) {
        const Result<QString> latest = MergeTimes::LaterTime(k, newOut);
        if (!latest)
            return latest.error();
        if (*latest == k)
            newOut = k;
    }

    const auto writeCheckInOut = [&] {
        w.set(C::Verifikasi, w.verification);
        w.set(C::Masuk, newIn);
        w.set(C::Keluar, newOut);
        w.set(C::Status, w.dayStatus);
    };

    // 7. No schedule: no minutes.
    if (w.endHour == -1) {
        w.step(MergeStep::kCheckOutNoSchedule);
        w.out.rule = Rule::CheckOutNoSchedule;
        writeCheckInOut();
        w.set(C::PulangAwal, number(0));
        w.set(C::Terlambat, number(0));
        return {};
    }

    // 6. Minutes; any status carries none.
    ColumnValue late = number(0);
    ColumnValue early = number(0);
    if (w.dayStatus.isEmpty()) {
        const Result<ColumnValue> l = minutes(w, newIn, true);
        if (!l)
            return l.error();
        const Result<ColumnValue> e = minutes(w, newOut, false);
        if (!e)
            return e.error();
        late = *l;
        early = *e;
    }
    writeCheckInOut();

    // 8. Overtime, from the punch itself.
    w.step(MergeStep::kCheckOut);
    w.out.rule = Rule::CheckOut;
    if (!w.schedule.overnight && w.endHour < w.in.hour)
        w.overtime = (w.in.hour - w.endHour) * 60 + (w.in.minute - w.endMinute);

    // 9. The row, by the punch's hour.
    w.set(C::LokasiKeluar, w.in.location);
    w.set(C::PulangAwal, early);
    w.set(C::Terlambat, late);
    w.set(C::Hadir, number(1));
    if (w.in.hour >= 15) {
        w.step(MergeStep::kCheckOutFrom15);
        w.set(C::Lembur, number(w.overtime));
    } else if (w.in.hour >= 13) {
        w.step(MergeStep::kCheckOutFrom13);
        w.set(C::Ceklog3, newOut);
        return {};
    } else if (w.in.hour >= 9) {
        w.step(MergeStep::kCheckOutFrom9);
        w.set(C::Ceklog2, newOut);
    }
    w.set(C::JadwalMasuk, w.schedule.start);
    w.set(C::JadwalKeluar, w.schedule.end);
    return {};
}

Result<void> run(Work& w)
{
    if (Result<void> valid = checkInputs(w); !valid)
        return valid;
    if (Result<void> read = readEmployeeAndWeekday(w); !read)
        return read;

    findDayRow(w);
    // 8. Without a day row there is nothing to do.
    if (!w.row) {
        w.out.rule = Rule::NoRow;
        return {};
    }

    // 9. Employee link.
    if (!w.employeeId.isEmpty() && w.row->values.text(C::IdtbPegawai).isEmpty())
        w.set(C::IdtbPegawai, w.employeeId);
    // 10. Schedule completion.
    if (w.schedule.start.isEmpty() || w.schedule.end.isEmpty())
        completeSchedule(w);

    // 11 and 12. The schedule's hours; overnight.
    w.step(MergeStep::kScheduleHours);
    if (Result<void> hours = readScheduleHours(w); !hours)
        return hours;

    // 13. The punch makes the employee present.
    w.step(MergeStep::kPresence);
    if (w.dayStatus == QLatin1String("TK"))
        w.dayStatus.clear();

    // 14. Check-in or check-out.
    return w.masuk.isEmpty() ? checkIn(w) : checkOut(w);
}

} // namespace

void closeNight(DayRow& previous, qint32 hour, qint32 minute, const QString& employeeId)
{
    DayValues& v = previous.values;
    const QString t = MergeTimes::punchTime(hour, minute);
    const QString start = v.text(C::JadwalMasuk);
    const QString end = v.text(C::JadwalKeluar);
    // A schedule that no longer reads (edited since) gives no minutes.
    const bool overnight = MergeTimes::isClockText(start) && MergeTimes::isClockText(end) &&
                           *MergeTimes::hourOf(end) < *MergeTimes::hourOf(start);
    const bool noEarlyLeave = MergeTimes::isExemptStatus(v.text(C::Status)) || !overnight;
    v[C::Keluar] = t;
    v[C::PulangAwal] = noEarlyLeave ? number(0) : fromOptional(MergeTimes::previousNightEarlyMinutes(t, end));
    if (!v[C::Terlambat])
        v[C::Terlambat] = number(0);
    v[C::Hadir] = number(1);
    if (!employeeId.isEmpty())
        v[C::IdtbPegawai] = employeeId;
}

Applied apply(const RulePunch& punch, const EmployeeRecord* employee, EmployeeRows& rows,
              const ServerEvaluator& server)
{
    Applied out;
    Work w(punch, employee, rows, server, out);
    if (Result<void> done = run(w); !done)
        out.failure = done.error();
    return out;
}

} // namespace MergeRules
