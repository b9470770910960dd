#include "Reconciliation.h"

#include "ActiveEmployees.h"
#include "FieldText.h"
#include "Fungsi.h"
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
const QString kMinute = QStringLiteral("HH:mm");

QString quoted(const QString& value)
{
    return QLatin1Char('\'') + SqlText::escape(value) + QLatin1Char('\'');
}

/// A day row as the comparison needs it.
struct Row
{
    QString contact;
    QString employee;
    QDate day;
    QString status;
    bool present = false;
    QString checkIn;
    QString checkOut;
    bool checkOutLocated = false;
};

/// The punches of one number on one day, as minutes ("HH:mm", as the table
/// keeps them) and as times.
struct DayPunches
{
    std::vector<QTime> times;
    std::set<QString> minutes;
};

using NumberDay = std::pair<QString, QDate>;

QString employeeText(const QString& name, const QString& id)
{
    if (name.isEmpty())
        return id;
    return id.isEmpty() ? name : name + QStringLiteral(" (") + id + QLatin1Char(')');
}

} // namespace

bool Reconciliation::Report::clean() const
{
    return std::all_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.kind == Kind::Review; });
}

std::vector<Reconciliation::Finding> Reconciliation::Report::of(Kind kind) const
{
    std::vector<Finding> found;
    std::copy_if(findings.begin(), findings.end(), std::back_inserter(found),
                 [kind](const Finding& f) { return f.kind == kind; });
    return found;
}

Result<void> Reconciliation::checkRange(const QDate& from, const QDate& to)
{
    if (!from.isValid() || !to.isValid())
        return Error{0, QStringLiteral("The range needs a valid first and last day")};
    if (to < from) {
        return Error{0, QStringLiteral("The range ends (%1) before it starts (%2)")
                            .arg(to.toString(kDay), from.toString(kDay))};
    }
    if (from.daysTo(to) + 1 > kMaxDays) {
        return Error{0, QStringLiteral("The range covers %1 days; at most %2 can be compared at once")
                            .arg(from.daysTo(to) + 1)
                            .arg(kMaxDays)};
    }
    return {};
}

QString Reconciliation::key(Kind kind)
{
    switch (kind) {
    case Kind::Unknown:
        return QStringLiteral("unknown");
    case Kind::Shared:
        return QStringLiteral("shared");
    case Kind::Unmerged:
        return QStringLiteral("unmerged");
    case Kind::Unmatched:
        return QStringLiteral("unmatched");
    case Kind::Review:
        return QStringLiteral("review");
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
    case Kind::Review:
        return QStringLiteral("Rows closed by the next morning's punch (to review)");
    }
    return {};
}

QStringList Reconciliation::columns(Kind kind)
{
    switch (kind) {
    case Kind::Unknown:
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
        return {QStringLiteral("Enroll No"), QStringLiteral("Employee"), QStringLiteral("Day"),
                QStringLiteral("Check-in"), QStringLiteral("Check-out")};
    }
    return {};
}

QStringList Reconciliation::cells(const Finding& f)
{
    const QString day = f.day.toString(kDay);
    const QString count = QString::number(f.punches);
    const QString first = f.first.toString(QStringLiteral("HH:mm:ss"));
    const QString last = f.last.toString(QStringLiteral("HH:mm:ss"));
    switch (f.kind) {
    case Kind::Unknown:
        return {f.enrollNo, day, count, first, last};
    case Kind::Shared:
        return {f.enrollNo, f.employee, count};
    case Kind::Unmerged:
        return {f.enrollNo, f.employee, day, count, first, last};
    case Kind::Unmatched:
        return {f.enrollNo, f.employee, day, f.status, f.checkIn, f.checkOut};
    case Kind::Review:
        return {f.enrollNo, f.employee, day, f.checkIn, f.checkOut};
    }
    return {};
}

bool Reconciliation::readLog(TermCtl& terminal, qint32 machineNumber, const QDate& from, const QDate& to,
                             std::vector<Punch>& punches)
{
    punches.clear();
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
        if (time.isValid() && time.date() >= from && time.date() <= end)
            punches.push_back(Punch{enrollNo, time});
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
    std::map<QString, std::vector<const ActiveEmployees::Employee*>> holders;
    for (const ActiveEmployees::Employee& e : *employees)
        holders[QString::number(e.enrollNo)].push_back(&e);
    const auto holderCount = [&](const QString& number) {
        const auto found = holders.find(number);
        return found == holders.end() ? std::size_t(0) : found->second.size();
    };
    const auto holderName = [&](const QString& number) {
        const auto found = holders.find(number);
        if (found == holders.end() || found->second.empty())
            return QString();
        return employeeText(found->second.front()->name, found->second.front()->id);
    };

    // The day rows, from the day before the range (a night that ends on its
    // first day) to its last day.
    const Result<RecordSet> rowSet = db.query(
        QStringLiteral("select id_contact, tgl, idtbPegawai, status, hadir, masuk, keluar, lokasi_keluar "
                       "from tbRwKehadiran where tgl between ") +
        quoted(from.addDays(-1).toString(kDay)) + QStringLiteral(" and ") + quoted(to.toString(kDay)) +
        QStringLiteral(" and skpd in (") + workUnits + QStringLiteral(") order by id_contact, tgl"));
    if (!rowSet)
        return rowSet.error();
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
        if (r.day.isValid())
            rows[{r.contact, r.day}].push_back(r);
    }

    // The punches by number and day.
    std::map<NumberDay, DayPunches> byDay;
    for (const Punch& p : punches) {
        DayPunches& d = byDay[{QString::number(p.enrollNo), p.time.date()}];
        d.times.push_back(p.time.time());
        d.minutes.insert(p.time.time().toString(kMinute));
        if (p.time.date() >= from && p.time.date() <= to)
            ++report.punches;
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
    for (auto& [key, d] : byDay) {
        const auto& [number, day] = key;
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
            sharedPunches[number] += f.punches;
            continue;
        }
        // The day's check-in, or one of its punches taken by the night
        // before (its late check-in or its check-out).
        bool merged = false;
        if (const std::vector<Row>* own = rowsOf(number, day)) {
            merged = std::any_of(own->begin(), own->end(), [](const Row& r) { return !r.checkIn.isEmpty(); });
        }
        if (const std::vector<Row>* before = rowsOf(number, day.addDays(-1)); !merged && before) {
            merged = std::any_of(before->begin(), before->end(), [&](const Row& r) {
                return d.minutes.count(r.checkIn) > 0 || d.minutes.count(r.checkOut) > 0;
            });
        }
        if (!merged) {
            f.kind = Kind::Unmerged;
            f.employee = holderName(number);
            report.findings.push_back(f);
        }
    }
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
        if (day < from || holderCount(number) > 1)
            continue;
        const DayPunches* own = punchesOn(number, day);
        const DayPunches* next = punchesOn(number, day.addDays(1));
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
            if (r.present && !punched(r.checkIn) && !punched(r.checkOut)) {
                f.kind = Kind::Unmatched;
                report.findings.push_back(f);
            } else if (!r.checkOut.isEmpty() && !r.checkOutLocated) {
                f.kind = Kind::Review;
                report.findings.push_back(f);
            }
        }
    }

    std::stable_sort(report.findings.begin(), report.findings.end(), [](const Finding& a, const Finding& b) {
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

constexpr Kind kAllKinds[] = {Kind::Unknown, Kind::Shared, Kind::Unmerged, Kind::Unmatched, Kind::Review};

// A spreadsheet reads a cell starting with one of these as a formula.
QString csvCell(QString cell)
{
    bool number = false;
    cell.toDouble(&number);
    if (!number && !cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
        cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r')))
        cell = QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return cell;
}

} // namespace

QString Reconciliation::text(const Report& report)
{
    QString out;
    for (const Kind kind : kAllKinds) {
        const std::vector<Finding> found = report.of(kind);
        out += title(kind) + QStringLiteral(": ") + QString::number(found.size()) + QLatin1Char('\n');
        if (found.empty()) {
            out += QLatin1Char('\n');
            continue;
        }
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
    const auto listed = std::count_if(report.findings.begin(), report.findings.end(),
                                      [](const Finding& f) { return f.kind != Kind::Review; });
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
    for (const Finding& f : report.findings) {
        const bool counted = f.kind != Kind::Unmatched && f.kind != Kind::Review;
        const bool timed = f.kind == Kind::Unknown || f.kind == Kind::Unmerged;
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
        for (const QString& cell : line)
            escaped.append(csvCell(cell));
        out += escaped.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}

QJsonObject Reconciliation::json(const Report& report)
{
    QJsonObject lists;
    for (const Kind kind : kAllKinds) {
        QJsonArray items;
        const QStringList names = columns(kind);
        for (const Finding& f : report.of(kind)) {
            const QStringList values = cells(f);
            QJsonObject item;
            for (qsizetype c = 0; c < names.size(); ++c) {
                const QString name = names[c]
                                         .toLower()
                                         .replace(QLatin1Char(' '), QLatin1Char('_'))
                                         .replace(QLatin1Char('-'), QLatin1Char('_'));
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
