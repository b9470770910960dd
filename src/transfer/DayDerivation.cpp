#include "DayDerivation.h"

#include <array>
#include <deque>

namespace {

using Hold = KeptPunch::Hold;
using Role = KeptPunch::Role;
using Rule = MergeRules::Rule;

/// A row as the derivation works on it.
struct Working
{
    DayRow row;                      ///< its values as the rules leave them
    DayValues read;                  ///< as the table holds it now
    bool placeholder = false;        ///< a row to make, not yet in the table
    const RowState* state = nullptr; ///< what the gateway keeps of it, when it describes it
    bool edited = false;             ///< HR changed it since the gateway wrote it (now or before)
    bool rebased = false;            ///< its base is the row as it stands now
    DayValues base;
    std::optional<DayValues> ownDay;
    bool targeted = false; ///< a punch of this derivation went to it
};

/// The rows as the rules see them: the first row of a day (by id) is the one
/// they work on; a row to make is noted and stands in until it is made.
class Book : public EmployeeRows
{
public:
    Book(std::deque<Working>& rows, const std::set<QDate>& refused,
         std::vector<DayDerivation::RowToMake>& toMake)
        : m_rows(rows), m_refused(refused), m_toMake(toMake)
    {
        for (Working& w : rows) {
            auto [first, added] = m_first.emplace(w.row.day, &w);
            if (!added && w.row.id < first->second->row.id)
                first->second = &w;
            m_byId.emplace(w.row.id, &w);
            m_byRow.emplace(&w.row, &w);
        }
    }

    DayRow* find(const QDate& day) override
    {
        if (day == m_hidden)
            return nullptr;
        Working* w = working(day);
        return w ? &w->row : nullptr;
    }

    DayRow* make(const DayRow& made, const QVariant& shift) override
    {
        if (m_refused.count(made.day) > 0)
            return nullptr;
        m_toMake.push_back(DayDerivation::RowToMake{made, shift});
        Working& w = m_rows.emplace_back();
        w.row = made;
        w.placeholder = true;
        m_first[made.day] = &w;
        m_byRow.emplace(&w.row, &w);
        return &w.row;
    }

    Working* working(const QDate& day) const
    {
        const auto found = m_first.find(day);
        return found == m_first.end() ? nullptr : found->second;
    }

    Working* withId(qint64 id) const
    {
        const auto found = m_byId.find(id);
        return found == m_byId.end() ? nullptr : found->second;
    }

    Working* of(const DayRow* row) const
    {
        const auto found = m_byRow.find(row);
        return found == m_byRow.end() ? nullptr : found->second;
    }

    /// Hides the previous day from the rules while a punch keeps its role on
    /// its own row.
    void hide(const QDate& day) { m_hidden = day; }

private:
    std::deque<Working>& m_rows;
    const std::set<QDate>& m_refused;
    std::vector<DayDerivation::RowToMake>& m_toMake;
    std::map<QDate, Working*> m_first;
    std::map<qint64, Working*> m_byId;
    std::map<const DayRow*, Working*> m_byRow;
    QDate m_hidden;
};

Role roleOf(const MergeRules::Applied& applied)
{
    switch (applied.rule) {
    case Rule::ClosesPreviousNight:
        return Role::Closes;
    case Rule::CheckIn:
    case Rule::CheckInNoSchedule:
    case Rule::CheckInExempt:
    case Rule::EveningPunch:
    case Rule::CheckOut:
    case Rule::CheckOutNoSchedule:
        return Role::Own;
    case Rule::NoRow:
    case Rule::AfterPreviousClose:
    case Rule::RepeatCheckIn:
    case Rule::EarlySecondPunch:
    case Rule::SecondTryAtNight:
    case Rule::ClosedPrevious:
        break;
    }
    return Role::None;
}

bool samePunchState(const KeptPunch& a, const KeptPunch& b)
{
    return a.state == b.state && a.rowId == b.rowId && a.role == b.role && a.hold == b.hold;
}

/// What a trace is told of one punch: the rows of its day and the day
/// before as they stood before it, against what the rules left.
class PunchWatch
{
public:
    PunchWatch(const DayDerivation::Trace& trace, const Book& book, const QDate& day)
        : m_trace(trace), m_book(book), m_day(day)
    {
        if (!m_trace.punch)
            return;
        for (std::size_t k = 0; k < m_rows.size(); ++k) {
            m_rows[k] = m_book.working(day.addDays(qint64(k) - 1));
            if (m_rows[k])
                m_before[k] = m_rows[k]->row.values;
        }
    }

    void tell(const KeptPunch& punch, const DayDerivation::PunchResult& result,
              const std::vector<DayDerivation::RowToMake>& toMake) const
    {
        if (!m_trace.punch)
            return;
        DayDerivation::TracedPunch traced{&punch, &result, {}};
        for (std::size_t k = 0; k < m_rows.size(); ++k) {
            const Working* now = m_book.working(m_day.addDays(qint64(k) - 1));
            if (!now)
                continue;
            DayDerivation::RowChange change{now->row.id, now->row.day, false, m_before[k], now->row.values};
            if (now != m_rows[k]) {
                // Made for this punch: it starts as the insert writes it.
                change.made = true;
                for (auto made = toMake.rbegin(); made != toMake.rend(); ++made) {
                    if (made->row.day == now->row.day) {
                        change.before = made->row.values;
                        break;
                    }
                }
            }
            if (change.made || !change.before.sameAs(change.after))
                traced.changes.push_back(change);
        }
        m_trace.punch(traced);
    }

private:
    const DayDerivation::Trace& m_trace;
    const Book& m_book;
    QDate m_day;
    std::array<const Working*, 2> m_rows{}; ///< the day before, the day
    std::array<DayValues, 2> m_before;
};

} // namespace

DayDerivation::Output DayDerivation::derive(const Input& in, const MergeRules::ServerEvaluator& server,
                                            const Trace& trace)
{
    Output out;
    const QDate boundary = in.from.addDays(-1);
    const bool shared = in.holders > 1;

    std::deque<Working> rows;
    for (const DayRow& r : in.rows) {
        Working& w = rows.emplace_back();
        w.row = r;
        w.read = r.values;
        const auto found = in.states.find(r.id);
        if (found != in.states.end() && found->second.describes(r))
            w.state = &found->second;
        if (w.state && w.state->written.sameAs(r.values)) {
            w.base = w.state->base;
            w.edited = w.state->edited;
            if (r.day == boundary)
                w.ownDay = w.state->ownDay;
        } else {
            // Edited by hand since the gateway wrote it, or never written by
            // it: the row as it stands is where its punches start.
            w.rebased = true;
            w.edited = w.state != nullptr;
            w.base = r.values;
            if (r.day == boundary)
                w.ownDay = r.values;
        }
        w.row.values = r.day == boundary ? *w.ownDay : w.base;
    }

    Book book(rows, in.refused, out.toMake);
    if (trace.row) {
        for (const Working& w : rows)
            trace.row(TracedRow{&w.row, w.rebased, w.edited});
    }

    // Each punch's hold, before anything is applied.
    std::vector<KeptPunch> punches = in.punches;
    for (KeptPunch& p : punches) {
        Working* recorded = p.rowId != 0 ? book.withId(p.rowId) : nullptr;
        if (p.hold != Hold::Free && !recorded) {
            // Its row is gone: it is merged as a first pull would merge it.
            p.hold = Hold::Free;
            continue;
        }
        if (p.rowId == 0 && p.state == 'M' && p.hold == Hold::Free) {
            // Merged by an earlier build, which kept no row: it is part of
            // its day's row when the gateway knows nothing else of that row.
            Working* own = book.working(p.day());
            if (own && !own->state) {
                p.rowId = own->row.id;
                p.role = Role::Own;
                p.hold = Hold::InRow;
            }
            continue;
        }
        if (!recorded || p.hold == Hold::InRow || p.state == 'N')
            continue;
        if (recorded->rebased) {
            p.hold = Hold::InRow;
            continue;
        }
        // Merged before a hand edit of its own row's day or of the day
        // before: it keeps its role, whatever the edit changed.
        if (p.hold == Hold::Free) {
            for (const QDate& day : {p.day(), p.day().addDays(-1)}) {
                const Working* neighbour = book.working(day);
                if (neighbour && neighbour->rebased && neighbour->edited && neighbour != recorded)
                    p.hold = Hold::Role;
            }
        }
    }

    // The punches in order; each row's own day ends at the next day's first
    // punch.
    // (The rows come in day order; rows to make stand in only until they
    // are made, and their own day does not count.)
    std::size_t open = 0;
    const std::size_t read = rows.size();
    const auto closeDaysBefore = [&rows, &open, read](const QDate& day) {
        for (; open < read && rows[open].row.day < day; ++open) {
            if (!rows[open].ownDay)
                rows[open].ownDay = rows[open].row.values;
        }
    };
    const EmployeeRecord* employee = in.holders == 1 && in.employee ? &*in.employee : nullptr;
    const QString employeeId = employee && !employee->id.isNull() ? employee->id.toString() : QString();
    std::vector<KeptPunch> after = punches;
    for (std::size_t i = 0; i < punches.size(); ++i) {
        const KeptPunch& p = punches[i];
        KeptPunch& now = after[i];
        closeDaysBefore(p.day());
        PunchResult& result = out.results.emplace_back();
        result.punch = &in.punches[i];
        const PunchWatch watch(trace, book, p.day());
        if (shared || p.hold == Hold::InRow || (p.hold == Hold::Role && p.role == Role::None)) {
            result.skipped = true;
            if (shared && p.state == 'N')
                now.state = 'U';
            watch.tell(p, result, out.toMake);
            continue;
        }
        const QDate day = p.day();
        const QTime time = p.time.time();
        MergeRules::Applied applied;
        if (p.hold == Hold::Role && p.role == Role::Closes) {
            Working* previous = book.withId(p.rowId);
            MergeRules::closeNight(previous->row, time.hour(), time.minute(), employeeId);
            applied.rule = Rule::ClosesPreviousNight;
            applied.row = &previous->row;
            applied.rowId = QString::number(previous->row.id);
        } else {
            const RulePunch rp{in.enrollNo, p.verifyMode, day.year(),    day.month(),
                               day.day(),   time.hour(),  time.minute(), p.location};
            if (p.hold == Hold::Role)
                book.hide(day.addDays(-1));
            applied = MergeRules::apply(rp, employee, book, server);
            book.hide(QDate());
        }
        result.applied = applied;
        if (applied.row) {
            result.rowId = applied.row->id;
            result.rowDay = applied.row->day;
        }
        result.applied.row = nullptr;
        if (applied.failure) {
            ++out.failed;
            now.state = 'N';
            watch.tell(p, result, out.toMake);
            continue;
        }
        now.state = in.holders == 1 ? 'M' : 'U';
        now.role = roleOf(applied);
        now.rowId = applied.row ? applied.row->id : 0;
        if (Working* target = book.of(applied.row))
            target->targeted = true;
        watch.tell(p, result, out.toMake);
    }
    closeDaysBefore(QDate(9999, 12, 31));
    if (!out.toMake.empty()) {
        out.results.clear();
        out.failed = 0;
        return out;
    }

    for (std::size_t i = 0; i < punches.size(); ++i) {
        if (after[i].id == 0 || !samePunchState(after[i], in.punches[i]))
            out.punches.push_back(after[i]);
    }
    for (const Working& w : rows) {
        if (w.placeholder)
            continue;
        const bool changed = !w.row.values.sameAs(w.read);
        if (changed)
            out.writes.push_back(RowWrite{w.row.id, w.row.values, w.read});
        if (!w.state && !w.targeted && !changed)
            continue;
        // Kept as it would be written: nothing to write (the table gives the
        // row back as it was read).
        if (w.state && !changed && !w.rebased && w.state->edited == w.edited &&
            w.state->base.sameAs(w.base) && w.state->ownDay.sameAs(*w.ownDay) &&
            w.state->written.sameAs(w.read))
            continue;
        RowState s;
        s.rowId = w.row.id;
        s.contact = w.row.contact;
        s.day = w.row.day;
        s.skpd = w.row.skpd;
        s.base = w.base;
        s.ownDay = *w.ownDay;
        s.written = w.row.values;
        s.edited = w.edited;
        out.states.push_back(s);
        if (w.rebased)
            out.rebased.push_back(Rebase{s.rowId, s.contact, s.day, w.edited && w.state});
    }
    return out;
}
