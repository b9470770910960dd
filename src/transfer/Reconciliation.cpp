/*
 * Checks a range of days three ways: terminal punches against the stored ones, stored punches
 * against the day rows, and day rows back against the stored punches. readLog gathers the
 * terminal's side first, and compare takes that list, loads employees, day rows and stored punches
 * into maps keyed by number and day, and turns each mismatch into a Finding. The passes in compare
 * share those maps and must keep their order, since the row pass relies on the days the punch pass
 * already reported. The finished Report is sorted once, and text, csv, json and summary only
 * format it, with columns and cells agreeing position by position.
 */
#include "Reconciliation.h"

#include "ActiveEmployees.h"
#include "FieldText.h"
#include "Fungsi.h"
#include "MergeTimes.h"
#include "SqlText.h"
#include "TermCtl.h"

#include <QJsonArray>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace {

using Kind = Reconciliation::Kind;
using Finding = Reconciliation::Finding;

const QString kDay = QStringLiteral("yyyy-MM-dd");
// Must produce the same text as the date_format pattern in compare's punch query: a terminal punch
// counts as stored only when terminal, number and this stamp are equal as strings.
const QString kStamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// The day rows hold their times to the minute, so punches are cut to this form before they are
// looked up. A punch at 07:58:41 matches a row that says 07:58.
const QString kMinute = QStringLiteral("HH:mm");

QString quoted(const QString& value)
{
    return QLatin1Char('\'') + SqlText::escape(value) + QLatin1Char('\'');
}

/// A day row as the comparison needs it.
struct Row
{
    // Together with the day this is the map key, compared as text with the decimal form of an
    // enrollment number, which is why compare trims it on reading.
    QString contact;
    // The holder's name and id when exactly one active employee has the number, otherwise the bare
    // id stored in the row.
    QString employee;
    QDate day;
    QString status;
    bool present = false;
    QString checkIn;
    QString checkOut;
    // True when the row's check-out location is not null. Such a row is never put up for review.
    bool checkOutLocated = false;
    QString start; ///< jadwal_masuk
    QString end;   ///< jadwal_keluar
};

/// The punches of one number on one day, as minutes ("HH:mm", as the table
/// keeps them) and as times.
struct DayPunches
{
    // In query order until compare sorts them; first and last may be taken only after that sort.
    std::vector<QTime> times;
    // A set, because it only answers whether a row's time is one of the day's punches. It never
    // holds an empty text, so an empty check-in or check-out finds nothing here.
    std::set<QString> minutes;
};

using NumberDay = std::pair<QString, QDate>;

// Whether the gateway has kept any punches here yet (its tables are made by
// the first pull; a comparison makes nothing).
Result<bool> hasLedger(Fungsi& db)
{
    const Result<RecordSet> found =
        db.query(QStringLiteral("select count(*) as n from information_schema.tables where table_schema = "
                                "database() and table_name in ('ravelin_punch', 'ravelin_day')"));
    if (!found)
        return found.error();
    // Both tables have to exist, since compare reads one for the punches and joins the other for
    // the edited rows. With only one of them the count is 1 and the ledger is treated as absent.
    return found->value(0, QStringLiteral("n")).toInt() == 2;
}

// A night shift closed in its own morning (a check-out after midnight, at
// or before the scheduled end) is the normal case: nobody needs to look.
bool closedWithinItsNight(const Row& r)
{
    // All three texts are verified first because the results of hourOf and minutesOfDay are
    // dereferenced below without a check. A row with a missing or malformed time is therefore not
    // excused and stays a candidate for review.
    for (const QString* text : {&r.start, &r.end, &r.checkOut}) {
        if (!MergeTimes::isClockText(*text))
            return false;
    }
    // A shift counts as overnight when its end hour is smaller than its start hour. For 22:00 to
    // 06:00, 6 < 22 holds, and a check-out at 05:58 gives 358 <= 360 minutes, so the row is left
    // out of the review list; a check-out at 06:10 gives 370 and is not.
    const bool overnight = *MergeTimes::hourOf(r.end) < *MergeTimes::hourOf(r.start);
    return overnight && *MergeTimes::minutesOfDay(r.checkOut) <= *MergeTimes::minutesOfDay(r.end);
}

QString employeeText(const QString& name, const QString& id)
{
    // Falls back to whichever part is present, so a missing name or id leaves no empty brackets
    // behind.
    if (name.isEmpty())
        return id;
    return id.isEmpty() ? name : name + QStringLiteral(" (") + id + QLatin1Char(')');
}

} // namespace

const std::array<Reconciliation::Kind, Reconciliation::kKinds>& Reconciliation::kinds()
{
    // The order has to stay that of the enum: compare sorts findings by the enum's value, while
    // text and json walk this array. A new kind also needs kKinds raised and a branch in key,
    // title, columns and cells.
    static const std::array<Kind, kKinds> all{Kind::Unknown, Kind::Shared, Kind::Unmerged, Kind::Unmatched,
                                              Kind::NotKept, Kind::Review, Kind::Edited};
    return all;
}

bool Reconciliation::toReview(Kind kind)
{
    // The one place that separates findings that count from those that only ask for a look.
    // Report::clean, the number in summary and the punches column of csv all follow it.
    return kind == Kind::Review || kind == Kind::Edited;
}

bool Reconciliation::Report::clean() const
{
    // An empty list of findings is clean too, as all_of is true for no elements.
    return std::all_of(findings.begin(), findings.end(), [](const Finding& f) { return toReview(f.kind); });
}

std::vector<Reconciliation::Finding> Reconciliation::Report::of(Kind kind) const
{
    // Returns copies in the report's order, so a list taken from a finished report is already
    // sorted by number and day.
    std::vector<Finding> found;
    std::copy_if(findings.begin(), findings.end(), std::back_inserter(found),
                 [kind](const Finding& f) { return f.kind == kind; });
    return found;
}

Result<void> Reconciliation::checkRange(const QDate& from, const QDate& to)
{
    // Validity comes first because the comparisons and day counts below mean nothing for an
    // invalid date.
    if (!from.isValid() || !to.isValid())
        return Error{0, QStringLiteral("The range needs a valid first and last day")};
    if (to < from) {
        return Error{0, QStringLiteral("The range ends (%1) before it starts (%2)")
                            .arg(to.toString(kDay), from.toString(kDay))};
    }
    // daysTo leaves out the first day, hence the added 1. From 2024-01-01 to 2024-12-31 it gives
    // 365, so the range covers 366 days and just passes; one day more is refused.
    if (from.daysTo(to) + 1 > kMaxDays) {
        return Error{0, QStringLiteral("The range covers %1 days; at most %2 can be compared at once")
                            .arg(from.daysTo(to) + 1)
                            .arg(kMaxDays)};
    }
    return {};
}

QString Reconciliation::key(Kind kind)
{
    // There is no default branch, so a compiler can warn when a new kind is not handled. The empty
    // result after the switch is reached only by a value outside the enum. These texts also serve
    // as list names in the JSON and as the first CSV column.
    switch (kind) {
    case Kind::Unknown:
        return QStringLiteral("unknown");
    case Kind::Shared:
        return QStringLiteral("shared");
    case Kind::Unmerged:
        return QStringLiteral("unmerged");
    case Kind::Unmatched:
        return QStringLiteral("unmatched");
    case Kind::NotKept:
        return QStringLiteral("not_kept");
    case Kind::Review:
        return QStringLiteral("review");
    case Kind::Edited:
        return QStringLiteral("edited");
    }
    return {};
}

QString Reconciliation::title(Kind kind)
{
    switch (kind) {
    case Kind::Unknown:
        return QStringLiteral("Punches of enrollment numbers no active employee holds");
    case Kind::Shared:
        return QStringLiteral("Enrollment numbers held by more than one active employee");
    case Kind::Unmerged:
        return QStringLiteral("Days with punches but no check-in");
    case Kind::Unmatched:
        return QStringLiteral("Present rows without the terminal's punches");
    case Kind::NotKept:
        return QStringLiteral("Punches on the terminal the gateway never kept");
    case Kind::Review:
        return QStringLiteral("Rows closed by the next morning's punch (to review)");
    case Kind::Edited:
        return QStringLiteral("Rows edited by hand, then new punches (to review)");
    }
    return {};
}

QStringList Reconciliation::columns(Kind kind)
{
    // The headings have to match cells one for one, in number and order. The JSON field names are
    // derived from them as well, so rewording a heading renames a field for whoever reads the
    // JSON.
    switch (kind) {
    case Kind::Unknown:
    case Kind::NotKept:
        return {QStringLiteral("Enroll No"), QStringLiteral("Day"), QStringLiteral("Punches"),
                QStringLiteral("First"), QStringLiteral("Last")};
    case Kind::Shared:
        return {QStringLiteral("Enroll No"), QStringLiteral("Employees"), QStringLiteral("Punches")};
    case Kind::Unmerged:
        return {QStringLiteral("Enroll No"), QStringLiteral("Employee"), QStringLiteral("Day"),
                QStringLiteral("Punches"),   QStringLiteral("First"),    QStringLiteral("Last")};
    case Kind::Unmatched:
        return {QStringLiteral("Enroll No"), QStringLiteral("Employee"), QStringLiteral("Day"),
                QStringLiteral("Status"),    QStringLiteral("Check-in"), QStringLiteral("Check-out")};
    case Kind::Review:
    case Kind::Edited:
        return {QStringLiteral("Enroll No"), QStringLiteral("Employee"), QStringLiteral("Day"),
                QStringLiteral("Check-in"), QStringLiteral("Check-out")};
    }
    return {};
}

QStringList Reconciliation::cells(const Finding& f)
{
    // An invalid date or time turns into an empty text, so preparing all four texts is harmless
    // for kinds that leave these fields unset.
    const QString day = f.day.toString(kDay);
    const QString count = QString::number(f.punches);
    const QString first = f.first.toString(QStringLiteral("HH:mm:ss"));
    const QString last = f.last.toString(QStringLiteral("HH:mm:ss"));
    // Each branch must return as many cells as columns gives headings for the same kind: text
    // sizes its widths by the headings and json indexes the cells by them, neither with a bounds
    // check.
    switch (f.kind) {
    case Kind::Unknown:
    case Kind::NotKept:
        return {f.enrollNo, day, count, first, last};
    case Kind::Shared:
        return {f.enrollNo, f.employee, count};
    case Kind::Unmerged:
        return {f.enrollNo, f.employee, day, count, first, last};
    case Kind::Unmatched:
        return {f.enrollNo, f.employee, day, f.status, f.checkIn, f.checkOut};
    case Kind::Review:
    case Kind::Edited:
        return {f.enrollNo, f.employee, day, f.checkIn, f.checkOut};
    }
    return {};
}

bool Reconciliation::readLog(TermCtl& terminal, qint32 machineNumber, const QDate& from, const QDate& to,
                             std::vector<Punch>& punches, const QString& name)
{
    // Emptied before anything can fail, so a false return leaves no punches of an earlier read in
    // the caller's list.
    punches.clear();
    QString key;
    if (!terminal.GetSerialNumber(machineNumber, key) || key.trimmed().isEmpty())
        key = name;
    // compare looks punches up by this exact text, so blanks around the serial number or the given
    // name would make each stored punch look as if it had never been kept.
    key = key.trimmed();
    // The log has to be loaded before the loop, which then takes one record per call until
    // GetAllGLogData returns false.
    if (!terminal.ReadAllGLogData(machineNumber))
        return false;
    const QDate end = to.addDays(1);
    for (;;) {
        qint32 photoNo = 0, enrollNo = 0, eMachineNo = 0, verifyMode = 0, year = 0, month = 0, day = 0,
               hour = 0, minute = 0, second = 0;
        if (!terminal.GetAllGLogData(machineNumber, photoNo, enrollNo, eMachineNo, verifyMode, year, month,
                                     day, hour, minute, second))
            break;
        const QDateTime time(QDate(year, month, day), QTime(hour, minute, second));
        // Date parts that form no real date or time give an invalid QDateTime, and such a record
        // is dropped here instead of becoming a finding.
        if (time.isValid() && time.date() >= from && time.date() <= end)
            punches.push_back(Punch{enrollNo, time, key});
    }
    return true;
}

Result<Reconciliation::Report> Reconciliation::compare(Fungsi& db, const QString& workUnits,
                                                       const QDate& from, const QDate& to,
                                                       const std::vector<Punch>& punches)
{
    Report report;
    report.from = from;
    report.to = to;

    // Who holds each number.
    const Result<std::vector<ActiveEmployees::Employee>> employees = ActiveEmployees::all(db, workUnits);
    if (!employees)
        return employees.error();
    // Holds pointers into the employees result, which stays alive and unchanged until compare
    // returns. The number is turned into decimal text because the day rows and the stored punches
    // are keyed by text.
    std::map<QString, std::vector<const ActiveEmployees::Employee*>> holders;
    for (const ActiveEmployees::Employee& e : *employees)
        holders[QString::number(e.enrollNo)].push_back(&e);
    // The count decides how a number is treated further down: none means unknown, one is compared
    // normally, and more than one is reported as shared, because its punches cannot be assigned to
    // one person.
    const auto holderCount = [&](const QString& number) {
        const auto found = holders.find(number);
        return found == holders.end() ? std::size_t(0) : found->second.size();
    };
    const auto holderName = [&](const QString& number) {
        const auto found = holders.find(number);
        if (found == holders.end() || found->second.empty())
            return QString();
        // Takes the first holder, so it is meaningful only where holderCount is 1; the callers
        // check that before using the name.
        return employeeText(found->second.front()->name, found->second.front()->id);
    };

    // The day rows, from the day before the range (a night that ends on its
    // first day) to its last day.
    const Result<RecordSet> rowSet = db.query(
        QStringLiteral("select id_contact, tgl, idtbPegawai, status, hadir, masuk, keluar, lokasi_keluar, "
                       "jadwal_masuk, jadwal_keluar from tbRwKehadiran where tgl between ") +
        quoted(from.addDays(-1).toString(kDay)) + QStringLiteral(" and ") + quoted(to.toString(kDay)) +
        QStringLiteral(" and skpd in (") + workUnits + QStringLiteral(") order by id_contact, tgl"));
    if (!rowSet)
        return rowSet.error();
    // A list per key, since several rows may carry the same number and day. None of them is
    // discarded, and the later passes look at each.
    std::map<NumberDay, std::vector<Row>> rows;
    for (int i = 0; i < rowSet->RecordCount(); ++i) {
        Row r;
        r.contact = textOf(rowSet->value(i, QStringLiteral("id_contact"))).trimmed();
        r.day = rowSet->value(i, QStringLiteral("tgl")).toDate();
        const QString id = textOf(rowSet->value(i, QStringLiteral("idtbPegawai")));
        r.employee = holderCount(r.contact) == 1 ? holderName(r.contact) : id;
        r.status = textOf(rowSet->value(i, QStringLiteral("status")));
        r.present = rowSet->value(i, QStringLiteral("hadir")).toInt() == 1;
        r.checkIn = textOf(rowSet->value(i, QStringLiteral("masuk"))).trimmed();
        r.checkOut = textOf(rowSet->value(i, QStringLiteral("keluar"))).trimmed();
        r.checkOutLocated = !rowSet->value(i, QStringLiteral("lokasi_keluar")).isNull();
        r.start = textOf(rowSet->value(i, QStringLiteral("jadwal_masuk"))).trimmed();
        r.end = textOf(rowSet->value(i, QStringLiteral("jadwal_keluar"))).trimmed();
        // A row without a valid date cannot be matched to a day's punches and is left out.
        if (r.day.isValid())
            rows[{r.contact, r.day}].push_back(r);
    }

    // The punches the gateway kept, by number and day, from the range's
    // first day to the day after its last (a night's check-out); and the
    // terminal's punches it never kept.
    Result<bool> ledger = hasLedger(db);
    // Without the tables the comparison still runs on empty maps: terminal punches within the
    // range all become NotKept, and present rows of the range become Unmatched unless their number
    // is shared.
    if (!ledger)
        return ledger.error();
    std::set<std::tuple<QString, QString, QString>> kept;
    std::map<NumberDay, DayPunches> byDay;
    if (*ledger) {
        // The upper bound is exclusive and lies two days after the range, which takes in the whole
        // following day. For 1 to 31 March the query reads from 1 March up to, but not including,
        // 2 April.
        const Result<RecordSet> keptSet = db.query(
            QStringLiteral(
                "select terminal, enroll_no, date_format(punched_at, '%Y-%m-%d %H:%i:%s') as t, state "
                "from ravelin_punch where punched_at >= ") +
            quoted(from.toString(kDay)) + QStringLiteral(" and punched_at < ") +
            quoted(to.addDays(2).toString(kDay)));
        if (!keptSet)
            return keptSet.error();
        for (int i = 0; i < keptSet->RecordCount(); ++i) {
            const QString number = textOf(keptSet->value(i, QStringLiteral("enroll_no")));
            const QString stamp = textOf(keptSet->value(i, QStringLiteral("t")));
            // Recorded before the state is looked at, so a punch skipped just below still counts
            // as kept and is not reported as NotKept.
            kept.insert({textOf(keptSet->value(i, QStringLiteral("terminal"))), number, stamp});
            const QDateTime time = QDateTime::fromString(stamp, kStamp);
            // Dated after the day of the pull that took it: not merged yet.
            if (!time.isValid() || textOf(keptSet->value(i, QStringLiteral("state"))) == QLatin1String("F"))
                continue;
            DayPunches& d = byDay[{number, time.date()}];
            d.times.push_back(time.time());
            d.minutes.insert(time.time().toString(kMinute));
            // Punches of the day after the range are loaded only to explain a night's check-out,
            // so they stay out of the total.
            if (time.date() <= to)
                ++report.punches;
        }
    }
    std::map<NumberDay, DayPunches> notKept;
    for (const Punch& p : punches) {
        // Only the range's own days are judged here, although readLog also delivers the day after.
        // A punch is known when terminal, number and second all agree; the same number and time
        // under another terminal's key does not count.
        if (p.time.date() < from || p.time.date() > to ||
            kept.count({p.terminal, QString::number(p.enrollNo), p.time.toString(kStamp)}) > 0)
            continue;
        notKept[{QString::number(p.enrollNo), p.time.date()}].times.push_back(p.time.time());
    }
    for (auto& [key, d] : notKept) {
        // An entry exists only once a punch has been added to it, so front and back always have an
        // element, and after sorting they are the earliest and latest punch.
        std::sort(d.times.begin(), d.times.end());
        Finding f;
        f.kind = Kind::NotKept;
        f.enrollNo = key.first;
        f.day = key.second;
        f.punches = qint32(d.times.size());
        f.first = d.times.front();
        f.last = d.times.back();
        report.findings.push_back(f);
    }
    const auto punchesOn = [&](const QString& number, const QDate& day) -> const DayPunches* {
        const auto found = byDay.find({number, day});
        return found == byDay.end() ? nullptr : &found->second;
    };
    const auto rowsOf = [&](const QString& number, const QDate& day) -> const std::vector<Row>* {
        const auto found = rows.find({number, day});
        return found == rows.end() ? nullptr : &found->second;
    };

    // Numbers nobody or several hold, and days not merged.
    std::map<QString, qint32> sharedPunches;
    // Remembers the days reported as Unmerged for the row pass below, which must not list the same
    // number and day again.
    std::set<NumberDay> unmergedDays;
    for (auto& [key, d] : byDay) {
        const auto& [number, day] = key;
        // The day after the range is in the map as well, but its own check-in is outside this
        // comparison.
        if (day < from || day > to)
            continue;
        std::sort(d.times.begin(), d.times.end());
        Finding f;
        f.enrollNo = number;
        f.day = day;
        f.punches = qint32(d.times.size());
        f.first = d.times.front();
        f.last = d.times.back();
        const std::size_t held = holderCount(number);
        if (held == 0) {
            f.kind = Kind::Unknown;
            report.findings.push_back(f);
            continue;
        }
        if (held > 1) {
            // A shared number gets one finding with the sum over all its days instead of one per
            // day, so the counts are collected here and used after the loop.
            sharedPunches[number] += f.punches;
            continue;
        }
        // The day's check-in, or one of its punches taken by the night
        // before (its late check-in or its check-out).
        bool merged = false;
        if (const std::vector<Row>* own = rowsOf(number, day)) {
            // A single row with any check-in is enough, even one that equals none of the punches;
            // whether the row's times are real punches is the row pass's question.
            merged = std::any_of(own->begin(), own->end(), [](const Row& r) { return !r.checkIn.isEmpty(); });
        }
        // This lookup is why the rows are read from one day before the range. If the only punch of
        // 2 March is 06:02 and the row of 1 March has 06:02 as its check-out, the punch belongs to
        // that night and 2 March is not reported.
        if (const std::vector<Row>* before = rowsOf(number, day.addDays(-1)); !merged && before) {
            merged = std::any_of(before->begin(), before->end(), [&](const Row& r) {
                return d.minutes.count(r.checkIn) > 0 || d.minutes.count(r.checkOut) > 0;
            });
        }
        if (!merged) {
            f.kind = Kind::Unmerged;
            f.employee = holderName(number);
            report.findings.push_back(f);
            unmergedDays.insert(key);
        }
    }
    // Goes through the employees and not the punches, so a number held twice is reported even when
    // it has no punch in the range; the map lookup then yields 0.
    for (const auto& [number, list] : holders) {
        if (list.size() < 2)
            continue;
        Finding f;
        f.kind = Kind::Shared;
        f.enrollNo = number;
        QStringList names;
        for (const ActiveEmployees::Employee* e : list)
            names.append(employeeText(e->name, e->id));
        f.employee = names.join(QStringLiteral("; "));
        f.punches = sharedPunches[number];
        report.findings.push_back(f);
    }

    // Rows of the range: present without any of the terminal's punches, or
    // closed by the next morning.
    for (const auto& [key, list] : rows) {
        const auto& [number, day] = key;
        // Rows of the day before the range were read only for the night check above. Rows of
        // shared numbers are skipped because the number already has its own finding, while a row
        // whose number nobody holds is still compared.
        if (day < from || holderCount(number) > 1)
            continue;
        const DayPunches* own = punchesOn(number, day);
        const DayPunches* next = punchesOn(number, day.addDays(1));
        // The next day counts too, because a night shift's times can fall after midnight. An empty
        // time is never punched, so a present row with neither time is reported as Unmatched.
        const auto punched = [&](const QString& minute) {
            return !minute.isEmpty() &&
                   ((own && own->minutes.count(minute) > 0) || (next && next->minutes.count(minute) > 0));
        };
        for (const Row& r : list) {
            Finding f;
            f.enrollNo = number;
            f.employee = r.employee;
            f.day = day;
            f.status = r.status;
            f.checkIn = r.checkIn;
            f.checkOut = r.checkOut;
            // A day is listed once: one without its check-in is not also a
            // present row without punches.
            if (r.present && !punched(r.checkIn) && !punched(r.checkOut) && unmergedDays.count(key) == 0) {
                f.kind = Kind::Unmatched;
                report.findings.push_back(f);
            } else if (!r.checkOut.isEmpty() && !r.checkOutLocated && next &&
                       next->minutes.count(r.checkOut) > 0 && !(own && own->minutes.count(r.checkOut) > 0) &&
                       !closedWithinItsNight(r)) {
                // The night's rule writes the next morning's punch as the
                // check-out without its location.
                f.kind = Kind::Review;
                report.findings.push_back(f);
            }
        }
    }

    // Rows edited by hand that got new punches on top of the edit.
    if (*ledger) {
        // The condition on the punches uses exists and not a join, so a row is listed once however
        // many punches qualify. This pass is independent of the one above, and a row can appear
        // both here and under another kind.
        const Result<RecordSet> edited = db.query(
            QStringLiteral(
                "select r.id_contact, r.tgl, r.idtbPegawai, r.masuk, r.keluar from ravelin_day s join "
                "tbRwKehadiran r on r.id = s.row_id where s.edited = 1 and r.tgl between ") +
            quoted(from.toString(kDay)) + QStringLiteral(" and ") + quoted(to.toString(kDay)) +
            QStringLiteral(" and r.skpd in (") + workUnits +
            QStringLiteral(
                ") and exists (select 1 from ravelin_punch p where p.row_id = s.row_id and p.hold = 0 "
                "and p.state in ('M','U')) order by r.id_contact, r.tgl"));
        if (!edited)
            return edited.error();
        for (int i = 0; i < edited->RecordCount(); ++i) {
            Finding f;
            f.kind = Kind::Edited;
            f.enrollNo = textOf(edited->value(i, QStringLiteral("id_contact"))).trimmed();
            // With no holder, or several, no single name fits the number, so the id stored in the
            // row is shown.
            f.employee = holderCount(f.enrollNo) == 1
                             ? holderName(f.enrollNo)
                             : textOf(edited->value(i, QStringLiteral("idtbPegawai")));
            f.day = edited->value(i, QStringLiteral("tgl")).toDate();
            f.checkIn = textOf(edited->value(i, QStringLiteral("masuk"))).trimmed();
            f.checkOut = textOf(edited->value(i, QStringLiteral("keluar"))).trimmed();
            report.findings.push_back(f);
        }
    }

    std::stable_sort(report.findings.begin(), report.findings.end(), [](const Finding& a, const Finding& b) {
        // Numbers sort by value, so 9 comes before 10, which plain text order would reverse. Text
        // that is no number gets the largest value and goes to the end of its list, where the text
        // itself decides the order.
        const auto number = [](const QString& text) {
            bool ok = false;
            const qint64 n = text.toLongLong(&ok);
            return ok ? n : std::numeric_limits<qint64>::max();
        };
        return std::make_tuple(int(a.kind), number(a.enrollNo), a.enrollNo, a.day) <
               std::make_tuple(int(b.kind), number(b.enrollNo), b.enrollNo, b.day);
    });
    return report;
}

namespace {

// A spreadsheet reads a cell starting with one of these as a formula.
QString csvCell(QString cell)
{
    // A cell that parses as a number keeps its leading sign, so -5 stays -5, while =1+1 becomes
    // '=1+1 and is shown as text.
    bool number = false;
    cell.toDouble(&number);
    if (!number && !cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    // Quoting has to come after the apostrophe: once wrapped, the cell would start with a quote
    // and the formula test would no longer match. Inner quotes are doubled, so a "b" is written as
    // "a ""b""".
    if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
        cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r')))
        cell = QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return cell;
}

} // namespace

QString Reconciliation::text(const Report& report)
{
    QString out;
    for (const Kind kind : kinds()) {
        const std::vector<Finding> found = report.of(kind);
        // The heading and its count are written for an empty list too, so a reader can tell that
        // the check was made and found nothing.
        out += title(kind) + QStringLiteral(": ") + QString::number(found.size()) + QLatin1Char('\n');
        if (found.empty()) {
            out += QLatin1Char('\n');
            continue;
        }
        // The headings are the first line, so they take part in the width calculation and are
        // padded like the rows.
        std::vector<QStringList> lines{columns(kind)};
        for (const Finding& f : found)
            lines.push_back(cells(f));
        std::vector<qsizetype> widths(std::size_t(lines.front().size()), 0);
        for (const QStringList& line : lines) {
            for (qsizetype c = 0; c < line.size(); ++c)
                widths[std::size_t(c)] = std::max(widths[std::size_t(c)], line[c].size());
        }
        for (const QStringList& line : lines) {
            QString text = QStringLiteral("  ");
            // Each column is padded to its widest cell plus two blanks, except the last, which
            // would only gain trailing blanks.
            for (qsizetype c = 0; c < line.size(); ++c)
                text += c + 1 < line.size() ? line[c].leftJustified(widths[std::size_t(c)] + 2) : line[c];
            out += text.trimmed().isEmpty() ? QString() : text + QLatin1Char('\n');
        }
        out += QLatin1Char('\n');
    }
    return out + summary(report);
}

QString Reconciliation::summary(const Report& report)
{
    // Counts exactly the findings that make clean false, so the closing line never reads "0
    // findings": with a count of zero the other wording is chosen.
    const auto listed = std::count_if(report.findings.begin(), report.findings.end(),
                                      [](const Finding& f) { return !toReview(f.kind); });
    return QStringLiteral("%1 punches from %2 to %3: %4")
        .arg(report.punches)
        .arg(report.from.toString(kDay), report.to.toString(kDay),
             report.clean() ? QStringLiteral("every punch is in the table")
                            : QString::number(listed) + QStringLiteral(" findings"));
}

QString Reconciliation::csv(const Report& report)
{
    QString out =
        QStringLiteral("list,enroll_no,employee,day,punches,first,last,status,check_in,check_out\r\n");
    // Takes the findings in the report's order, which compare has sorted by kind and then number,
    // so the rows come out grouped by list.
    for (const Finding& f : report.findings) {
        // Kinds that have no punch count get an empty cell, since the field's default of 0 would
        // read as a real count. Shared has a count but no first or last time, hence the separate
        // flag below.
        const bool counted = f.kind != Kind::Unmatched && !toReview(f.kind);
        const bool timed = f.kind == Kind::Unknown || f.kind == Kind::Unmerged || f.kind == Kind::NotKept;
        // The order of these cells has to follow the header line above; a column added to one must
        // be added to the other.
        const QStringList line{key(f.kind),
                               f.enrollNo,
                               f.employee,
                               f.day.toString(kDay),
                               counted ? QString::number(f.punches) : QString(),
                               timed ? f.first.toString(QStringLiteral("HH:mm:ss")) : QString(),
                               timed ? f.last.toString(QStringLiteral("HH:mm:ss")) : QString(),
                               f.status,
                               f.checkIn,
                               f.checkOut};
        QStringList escaped;
        // Each cell goes through csvCell before the join, so a comma inside an employee's name
        // does not split the row.
        for (const QString& cell : line)
            escaped.append(csvCell(cell));
        out += escaped.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}

QJsonObject Reconciliation::json(const Report& report)
{
    QJsonObject lists;
    // Each kind gets its entry even when nothing was found, as an empty array, so a reader can
    // rely on the key being there.
    for (const Kind kind : kinds()) {
        QJsonArray items;
        const QStringList names = columns(kind);
        for (const Finding& f : report.of(kind)) {
            const QStringList values = cells(f);
            QJsonObject item;
            for (qsizetype c = 0; c < names.size(); ++c) {
                // Field names come from the headings: "Enroll No" becomes enroll_no and "Check-in"
                // becomes check_in.
                const QString name = names[c]
                                         .toLower()
                                         .replace(QLatin1Char(' '), QLatin1Char('_'))
                                         .replace(QLatin1Char('-'), QLatin1Char('_'));
                // The count is inserted from the finding itself so that it is a JSON number; the
                // prepared cell holds it as text, as do the other fields.
                if (name == QLatin1String("punches"))
                    item.insert(name, f.punches);
                else
                    item.insert(name, values[c]);
            }
            items.append(item);
        }
        lists.insert(key(kind), items);
    }
    return QJsonObject{{QStringLiteral("from"), report.from.toString(kDay)},
                       {QStringLiteral("to"), report.to.toString(kDay)},
                       {QStringLiteral("punches"), report.punches},
                       {QStringLiteral("clean"), report.clean()},
                       {QStringLiteral("lists"), lists}};
}
