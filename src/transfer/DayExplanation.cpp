/*
 * Explains how one day row of one enrollment number came about, by running the pulls' own
 * derivation with a trace and comparing its result with the stored row. DayExplanation::read()
 * checks the arguments and opens a read-only snapshot, in which explain() does the queries.
 * explain() reads the holders and the ledger's input, collects the traced punches, and goes
 * through them in order to sort them into steps and unmerged punches. judge() runs last, as it
 * needs the derived row, the stored row and the steps' waiting flags. text() and json() then
 * render the filled object without touching the database.
 */
#include "DayExplanation.h"

#include "DayDeriver.h"
#include "FieldText.h"
#include "Fungsi.h"
#include "MergeSteps.h"
#include "MergeTimes.h"
#include "PunchLedger.h"
#include "SqlText.h"
#include "VerifyMode.h"

#include <QJsonArray>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using Rule = MergeRules::Rule;
using Hold = KeptPunch::Hold;
using Start = DayExplanation::Start;
using Verdict = DayExplanation::Verdict;

// Used for the output and also for the date literal in rowAsStored(), so the format has to stay
// one the server reads as a date.
const QString kDay = QStringLiteral("yyyy-MM-dd");
const QString kStamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString quoted(const QString& value)
{
    return QLatin1Char('\'') + SqlText::escape(value) + QLatin1Char('\'');
}

// The name is the table's column as well as the label: rowAsStored() builds its select from it,
// and text() and json() show it.
QString columnName(DayColumn column)
{
    return QLatin1String(DayValues::name(column));
}

/// A value as a clerk reads it.
QString shown(const ColumnValue& value)
{
    if (!value)
        return QStringLiteral("(none)");
    return value->isEmpty() ? QStringLiteral("(empty)") : *value;
}

// Keeps the difference that shown() spells out for a reader: no value becomes JSON null, an empty
// text stays "".
QJsonValue jsonOf(const ColumnValue& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

std::vector<DayExplanation::Change> changesOf(const DayValues& before, const DayValues& after)
{
    std::vector<DayExplanation::Change> changes;
    for (const DayColumn c : before.differences(after))
        changes.push_back(DayExplanation::Change{c, before[c], after[c]});
    return changes;
}

/// A punch as the derivation took it, kept for the explanation.
struct Taken
{
    KeptPunch punch;
    DayDerivation::PunchResult result;
    std::vector<DayDerivation::RowChange> changes;

    // The pointer leads into this Taken's own list and is good as long as the object lives and the
    // list is unchanged. Null means the punch changed nothing on that day's row, which callers
    // have to expect.
    const DayDerivation::RowChange* changeOn(const QDate& day) const
    {
        const auto found = std::find_if(changes.begin(), changes.end(),
                                        [&day](const DayDerivation::RowChange& c) { return c.day == day; });
        return found == changes.end() ? nullptr : &*found;
    }
};

// One explanation in two forms: `rule` is a fixed key for programs, `text` the sentence for a
// reader. describe() adds remarks to the text alone, so the key stays the same whatever is added.
struct Words
{
    QString rule;
    QString text;
};

// The band of the punch's hour that wrote a check column, or the overtime,
// as the rule's step marker names it.
QString bandOf(const MergeRules::Applied& applied)
{
    if (applied.rule == Rule::CheckIn) {
        if (applied.step == MergeStep::kCheckInFrom9)
            return QStringLiteral("morning band 9–11: check column");
        if (applied.step == MergeStep::kCheckInFrom12)
            return QStringLiteral("lunch band 12–14: check column");
    } else if (applied.rule == Rule::CheckOut) {
        if (applied.step == MergeStep::kCheckOutFrom9)
            return QStringLiteral("morning band 9–12: check column");
        if (applied.step == MergeStep::kCheckOutFrom13)
            return QStringLiteral("lunch band 13–14: check column");
        if (applied.step == MergeStep::kCheckOutFrom15)
            return QStringLiteral("from 15:00: overtime counted from the punch");
    }
    // Other rules and markers give an empty text, and describe() then adds no remark.
    return {};
}

// What a check-out rule did, read from the columns it changed.
QString checkOutWords(const DayDerivation::RowChange* change)
{
    // Without a change on the row this answers false for all columns, so a punch that moved
    // nothing ends at the last sentence of checkOutWords().
    const auto changed = [change](DayColumn c) {
        return change && !DayValues::sameValue(c, change->before[c], change->after[c]);
    };
    // The check-in is looked at first because one punch can move both columns. With check-in 08:00
    // and no check-out, a change to 07:30 and 08:00 is told as the check-in becoming the
    // check-out, not as a new check-out.
    if (changed(DayColumn::Masuk)) {
        return changed(DayColumn::Keluar)
                   ? QStringLiteral("earlier than the check-in: replaces it, and the check-in becomes the "
                                    "check-out")
                   : QStringLiteral("earlier than the check-in: replaces it");
    }
    if (changed(DayColumn::Keluar)) {
        // `change` cannot be null here, since changed() has just answered true. An empty check-out
        // before the punch tells a first check-out from a replaced one.
        return change->before.text(DayColumn::Keluar).isEmpty()
                   ? QStringLiteral("after the check-in: check-out")
                   : QStringLiteral("later than the check-out: replaces it");
    }
    return QStringLiteral("between the check-in and the check-out: both stay");
}

// The row's schedule ends on the next calendar day, as the merge reads it.
bool endsOvernight(const DayValues& row)
{
    const QString start = row.text(DayColumn::JadwalMasuk);
    const QString end = row.text(DayColumn::JadwalKeluar);
    // The two clock tests come first because hourOf() is dereferenced without a further check.
    // Only the hours are compared: 22:00 to 06:00 gives 6 < 22 and is overnight, while 08:30 to
    // 08:00 gives 8 < 8 and is not.
    return MergeTimes::isClockText(start) && MergeTimes::isClockText(end) &&
           *MergeTimes::hourOf(end) < *MergeTimes::hourOf(start);
}

// Puts into words what a punch did to the row of rowDay, which may be the day before the punch's
// own. Skipped punches are dealt with first, from their hold alone, without a look at the rule.
// For the rest the rule picks key and sentence, and the remarks are added after the switch.
Words describe(const Taken& t, const QDate& rowDay, Start start, qint64 explainedRow)
{
    const KeptPunch& p = t.punch;
    const MergeRules::Applied& a = t.result.applied;
    const DayDerivation::RowChange* change = t.changeOn(rowDay);
    const QString day = rowDay.toString(kDay);
    if (t.result.skipped) {
        if (p.hold == Hold::InRow) {
            // Only a punch held in the explained row itself can be worded by how that row started.
            // One that is part of another row gets the general sentence below.
            if (p.rowId == explainedRow && start == Start::EditedBase)
                return {QStringLiteral("held"),
                        QStringLiteral("already part of the row as HR edited it: not applied again")};
            if (p.rowId == explainedRow && start == Start::AsItStands)
                return {QStringLiteral("held"),
                        QStringLiteral("already part of the row as the gateway found it: not applied again")};
            return {QStringLiteral("held"), QStringLiteral("already part of its row: not applied again")};
        }
        return {QStringLiteral("held"),
                QStringLiteral("ignored, as when it was merged before HR edited the day next to it")};
    }
    Words w;
    switch (a.rule) {
    case Rule::NoRow:
        w = {QStringLiteral("no_row"), QStringLiteral("no row of the day, and no single active employee of "
                                                      "the work units holds the number to make one")};
        break;
    case Rule::ClosesPreviousNight:
        // The row's values before the punch decide the wording, as the punch itself has just
        // filled the check-out. With no recorded change the sentence about the missing check-out
        // is used.
        w = {QStringLiteral("closes_previous_night"),
             (change && endsOvernight(change->before)
                  ? QStringLiteral("punch before the previous night's shift ended: closes ")
                  : QStringLiteral("morning punch while the day before had no check-out: closes ")) +
                 day};
        break;
    case Rule::AfterPreviousClose:
        // Named from the punch's own date and not from rowDay: a punch on the 5th names the 4th.
        // The rule after this one names rowDay itself, so the two cannot share a branch.
        w = {QStringLiteral("repeat_of_close"),
             QStringLiteral("ignored: a repeat of the punch that closed ") +
                 p.day().addDays(-1).toString(kDay)};
        break;
    case Rule::ClosedPrevious:
        w = {QStringLiteral("repeat_of_close"),
             QStringLiteral("ignored: a repeat of the punch that closed ") + day};
        break;
    case Rule::CheckIn:
        w = {QStringLiteral("check_in"), QStringLiteral("first punch of the day: check-in")};
        break;
    case Rule::CheckInNoSchedule:
        w = {QStringLiteral("check_in_no_schedule"),
             QStringLiteral("first punch of the day: check-in (no complete schedule: no minutes, the status "
                            "cleared)")};
        break;
    case Rule::CheckInExempt:
        // The status is taken from the row after the punch; without a change on the row the place
        // in the sentence stays empty.
        w = {QStringLiteral("check_in_leave"),
             QStringLiteral("first punch of the day: check-in (leave status %1: no minutes late or early)")
                 .arg(change ? change->after.text(DayColumn::Status) : QString())};
        break;
    case Rule::RepeatCheckIn:
        w = {QStringLiteral("repeat"), QStringLiteral("ignored: a repeat")};
        break;
    case Rule::EarlySecondPunch:
        w = {QStringLiteral("early_second_punch"),
             QStringLiteral("ignored: a second punch before 11:00, and no check-out yet")};
        break;
    case Rule::SecondTryAtNight:
        w = {QStringLiteral("repeat"), QStringLiteral("ignored: a repeat, right after the night's check-in")};
        break;
    case Rule::EveningPunch:
        // The rule covers two outcomes, told apart by whether the check-in moved. Both carry the
        // same key, so a program that needs the difference has to look at the changes.
        w = change && !DayValues::sameValue(DayColumn::Masuk, change->before[DayColumn::Masuk],
                                            change->after[DayColumn::Masuk])
                ? Words{QStringLiteral("evening_punch"),
                        QStringLiteral("earlier than the check-in: replaces it (an evening punch of a night "
                                       "shift moves only the check-in)")}
                : Words{QStringLiteral("evening_punch"),
                        QStringLiteral("ignored: an evening punch of a night shift, after its check-in")};
        break;
    case Rule::CheckOut:
        w = {QStringLiteral("check_out"), checkOutWords(change)};
        break;
    case Rule::CheckOutNoSchedule:
        w = {QStringLiteral("check_out_no_schedule"),
             checkOutWords(change) + QStringLiteral(" (no schedule: no minutes)")};
        break;
    }
    // The remarks go on in a fixed order: the band behind the sentence, the made row in front of
    // it, the kept role at the very end. A made row therefore reads "the day has no row: made for
    // it; first punch of the day: check-in".
    if (const QString band = bandOf(a); !band.isEmpty())
        w.text += QStringLiteral("; ") + band;
    if (change && change->made)
        w.text = QStringLiteral("the day has no row: made for it; ") + w.text;
    if (p.hold == Hold::Role)
        w.text += QStringLiteral(" (the role it had before HR edited the day next to it)");
    return w;
}

QString valuesText(const DayValues& values)
{
    QStringList cells;
    for (const DayColumn c : DayValues::all()) {
        // Columns without a value are left out, but one that holds an empty text is listed as
        // "(empty)".
        if (values[c])
            cells.append(columnName(c) + QLatin1Char(' ') + shown(values[c]));
    }
    return cells.isEmpty() ? QStringLiteral("every column empty") : cells.join(QStringLiteral(", "));
}

QString changesText(const std::vector<DayExplanation::Change>& changes)
{
    QStringList cells;
    for (const DayExplanation::Change& c : changes)
        cells.append(columnName(c.column) + QStringLiteral(": ") + shown(c.before) + QStringLiteral(" → ") +
                     shown(c.after));
    return cells.join(QStringLiteral("; "));
}

QJsonObject valuesJson(const DayValues& values)
{
    QJsonObject columns;
    for (const DayColumn c : DayValues::all())
        columns.insert(columnName(c), jsonOf(values[c]));
    return columns;
}

QString verifiedBy(const QString& verifyMode)
{
    bool ok = false;
    const qint32 word = verifyMode.toInt(&ok);
    // The mode is kept as text, and its number has to be split before the method can be named. A
    // text that is not a number gives "--" in place of a name.
    return ok ? VerifyMode::methodName(VerifyMode::split(word).method) : QStringLiteral("--");
}

QString punchLine(const KeptPunch& p, const QString& terminalName)
{
    // The name is shown with the key in brackets only where it adds something: a terminal without
    // a name, or named like its key, appears once.
    const QString terminal = terminalName.isEmpty() || terminalName == p.terminal
                                 ? p.terminal
                                 : terminalName + QStringLiteral(" (") + p.terminal + QLatin1Char(')');
    return p.time.toString(kStamp) + QStringLiteral("  terminal ") + terminal + QStringLiteral("  ") +
           verifiedBy(p.verifyMode) + QStringLiteral(" (") + p.verifyMode + QStringLiteral(")  location ") +
           shown(p.location);
}

QJsonObject punchJson(const KeptPunch& p, const QString& terminalName)
{
    // terminal_name falls back to the key, so a reader of the JSON need not handle a nameless
    // terminal. It differs here from `terminal` only if a name is known.
    return QJsonObject{{QStringLiteral("time"), p.time.toString(kStamp)},
                       {QStringLiteral("terminal"), p.terminal},
                       {QStringLiteral("terminal_name"), terminalName.isEmpty() ? p.terminal : terminalName},
                       {QStringLiteral("verify_mode"), p.verifyMode},
                       {QStringLiteral("verified_by"), verifiedBy(p.verifyMode)},
                       {QStringLiteral("location"), p.location}};
}

QString startKey(Start start)
{
    // The switch has no default branch, so a compiler that checks enum switches can point out a
    // Start added without a key. The return after it serves a value outside the enum.
    switch (start) {
    case Start::NoRow:
        return QStringLiteral("no_row");
    case Start::Base:
        return QStringLiteral("base");
    case Start::EditedBase:
        return QStringLiteral("edited_by_hand");
    case Start::AsItStands:
        return QStringLiteral("as_it_stands");
    }
    return {};
}

QString verdictKey(Verdict verdict)
{
    // These keys stand in the JSON, and verdictText() holds the sentences for the same values; a
    // new Verdict needs an entry in both.
    switch (verdict) {
    case Verdict::Same:
        return QStringLiteral("same");
    case Verdict::EditedByHand:
        return QStringLiteral("edited_by_hand");
    case Verdict::Waiting:
        return QStringLiteral("waiting");
    case Verdict::RowToMake:
        return QStringLiteral("row_to_make");
    case Verdict::Differs:
        return QStringLiteral("differs");
    }
    return {};
}

QString verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Same:
        return QStringLiteral("The row as stored is what the punches give.");
    case Verdict::EditedByHand:
        return QStringLiteral(
            "The row as stored differs from what the punches give: edited by hand after the "
            "gateway wrote it. HR's values stand; later punches are applied on top of them.");
    case Verdict::Waiting:
        return QStringLiteral(
            "The row as stored differs from what the punches give: punches wait for the next "
            "pull, which writes what they give.");
    case Verdict::RowToMake:
        return QStringLiteral("The table has no row of the day yet: the next pull makes it as shown.");
    case Verdict::Differs:
        return QStringLiteral("The row as stored differs from what the punches give.");
    }
    return {};
}

/// The row of the day as the table holds it, where the gateway keeps no
/// punches to derive it from.
Result<std::optional<std::pair<qint64, DayValues>>> rowAsStored(Fungsi& db, const QString& workUnits,
                                                                const QString& enrollNo, const QDate& day)
{
    // Each column is cast to char under its own name, so the server gives its value as text and
    // the lookup below still finds it by column name.
    QStringList cast;
    for (const DayColumn c : DayValues::all())
        cast.append(QStringLiteral("cast(") + columnName(c) + QStringLiteral(" as char) as ") +
                    columnName(c));
    // The lowest id wins if the day has several rows. workUnits goes into the list as it stands,
    // so it must have passed the check in DayExplanation::read(); the number and the day are
    // quoted here.
    const Result<RecordSet> rows =
        db.query(QStringLiteral("select id, ") + cast.join(QStringLiteral(", ")) +
                 QStringLiteral(" from tbRwKehadiran where id_contact = ") + quoted(enrollNo) +
                 QStringLiteral(" and tgl = ") + quoted(day.toString(kDay)) +
                 QStringLiteral(" and skpd in (") + workUnits + QStringLiteral(") order by id limit 1"));
    if (!rows)
        return rows.error();
    // A day without a row is a success with an empty optional, so the caller can tell it from a
    // failed query.
    if (rows->isEmpty())
        return std::optional<std::pair<qint64, DayValues>>();
    DayValues values;
    for (const DayColumn c : DayValues::all()) {
        const QVariant v = rows->value(0, columnName(c));
        // Null and empty text are kept apart here too, as DayValues compares and shows them.
        values[c] = v.isNull() ? ColumnValue() : ColumnValue(v.toString());
    }
    return std::optional<std::pair<qint64, DayValues>>(
        std::pair{rows->value(0, QStringLiteral("id")).toLongLong(), values});
}

// Who holds the number, and the first holder's schedule of the weekday.
Result<void> readHolders(Fungsi& db, const QString& workUnits, DayExplanation& e)
{
    // Qt counts weekdays from 1 for Monday to 7 for Sunday, and the schedule columns carry that
    // number: a Wednesday reads m3 and k3. The aliases s and e keep the code below free of the
    // weekday.
    const QString weekday = QString::number(e.day.dayOfWeek());
    // enrollNo stands unquoted as a number, which holds because DayExplanation::read() passes the
    // digits it has parsed and not the text it was given.
    const Result<RecordSet> employees =
        db.query(QStringLiteral("select idtbPegawai, nama, m") + weekday + QStringLiteral(" as s, k") +
                 weekday + QStringLiteral(" as e from tbPegawai where idelektronik = ") + e.enrollNo +
                 QStringLiteral(" and skpd in (") + workUnits +
                 QStringLiteral(") and kedudukanHukum = 'Aktif' order by id"));
    if (!employees)
        return employees.error();
    // The count covers all active holders while name and schedule come from the first by id. With
    // two or more holders those details describe just one of them, so `holders` has to be looked
    // at before they are relied on.
    e.holders = employees->RecordCount();
    if (e.holders > 0) {
        e.employeeId = textOf(employees->value(0, QStringLiteral("idtbPegawai")));
        e.employeeName = textOf(employees->value(0, QStringLiteral("nama")));
        // Trimmed, so a schedule of blanks counts as empty when text() and json() ask whether
        // there is one.
        e.scheduleStart = textOf(employees->value(0, QStringLiteral("s"))).trimmed();
        e.scheduleEnd = textOf(employees->value(0, QStringLiteral("e"))).trimmed();
    }
    return {};
}

// Punches of the day kept ahead of their pull's day, among the unmerged
// ones, all in time order.
Result<void> readKeptAhead(PunchLedger& ledger, const std::function<QString(const QString&)>& nameOf,
                           DayExplanation& e)
{
    // The day is given as both ends of the range, so the ledger is asked for this one day.
    const Result<std::vector<KeptPunch>> ahead = ledger.keptAhead(e.enrollNo, e.day, e.day);
    if (!ahead)
        return ahead.error();
    for (const KeptPunch& p : *ahead)
        e.unmerged.push_back(DayExplanation::Unmerged{
            p, nameOf(p.terminal), QStringLiteral("dated_ahead"),
            QStringLiteral("dated after the day of the pull that took it (a terminal clock ahead); a pull on "
                           "or after its day merges it")});
    // The loop in explain() has already put its unmerged punches in the list, so this has to run
    // after it. Punches with the same time keep the order in which they were added.
    std::stable_sort(e.unmerged.begin(), e.unmerged.end(),
                     [](const DayExplanation::Unmerged& x, const DayExplanation::Unmerged& y) {
                         return x.punch.time < y.punch.time;
                     });
    return {};
}

// The row as stored against what the punches give.
void judge(DayExplanation& e, bool editedSinceWritten)
{
    // Compared only when both rows exist. If one is missing the list stays empty, and the verdict
    // has to come from which row is there.
    if (e.derived && e.stored) {
        for (const DayColumn c : e.derived->differences(*e.stored))
            e.differences.push_back(DayExplanation::Difference{c, (*e.derived)[c], (*e.stored)[c]});
    }
    const bool waiting =
        std::any_of(e.steps.begin(), e.steps.end(), [](const DayExplanation::Step& s) { return s.waiting; });
    // The order of the tests decides when several hold. A missing row comes before the empty list
    // of differences, which would otherwise pass for Same. A hand edit comes before waiting
    // punches, so a row that has both is reported as edited.
    if (!e.stored && e.derived)
        e.verdict = Verdict::RowToMake;
    else if (e.differences.empty())
        e.verdict = Verdict::Same;
    else if (editedSinceWritten)
        e.verdict = Verdict::EditedByHand;
    else if (waiting)
        e.verdict = Verdict::Waiting;
    else
        e.verdict = Verdict::Differs;
}

// Fills the explanation from the snapshot that DayExplanation::read() has opened, and expects its
// arguments checked there. An error returns at once without any clean-up, because read() ends the
// transaction whichever way this returns.
Result<DayExplanation> explain(Fungsi& db, const QString& workUnits, const QString& enrollNo,
                               const QDate& day)
{
    DayExplanation e;
    e.enrollNo = enrollNo;
    e.day = day;

    if (const Result<void> held = readHolders(db, workUnits, e); !held)
        return held.error();

    PunchLedger ledger(db);
    const Result<bool> present = ledger.tablesPresent();
    if (!present)
        return present.error();
    e.ledger = *present;
    if (!e.ledger) {
        // Nothing kept, nothing derived: the row stands as it is.
        const Result<std::optional<std::pair<qint64, DayValues>>> row =
            rowAsStored(db, workUnits, enrollNo, day);
        if (!row)
            return row.error();
        // Derived and stored are the same values here, so there are no differences to list and
        // judge() is not needed. The row is shown as its own starting point.
        if (*row) {
            e.rowId = (*row)->first;
            e.start = Start::AsItStands;
            e.startValues = (*row)->second;
            e.stored = e.derived = (*row)->second;
        }
        return e;
    }

    const Result<std::map<QString, QString>> names = ledger.terminalNames();
    if (!names)
        return names.error();
    // Holds `names` by reference, so it may be used only while explain() runs. An unknown terminal
    // gives an empty name, for which punchLine() and punchJson() put the key.
    const auto nameOf = [&names](const QString& terminal) {
        const auto found = names->find(terminal);
        return found == names->end() ? QString() : found->second;
    };
    Result<std::vector<DayDerivation::Input>> read = ledger.read({{enrollNo, day}}, workUnits);
    if (!read)
        return read.error();
    // front() below needs an element, so an empty answer becomes an error here.
    if (read->empty())
        return Error{0, QStringLiteral("The punch ledger gave nothing for %1").arg(enrollNo)};
    DayDerivation::Input input = std::move(read.value().front());

    // The row of the day the merge works on: the first of the day.
    bool editedSinceWritten = false;
    // Searches from the front and stops at the first match, so further rows of the same day play
    // no part in the explanation. The iterator allows changes, as the row's values may be replaced
    // below.
    const auto own =
        std::find_if(input.rows.begin(), input.rows.end(), [&day](const DayRow& r) { return r.day == day; });
    if (own != input.rows.end()) {
        e.rowId = own->id;
        // Copied before the values may be replaced below; taken later, the stored row would be the
        // gateway's own values and the edit would vanish from the comparison.
        e.stored = own->values;
        // Edited by hand since the gateway wrote it: the punches are shown
        // as they gave what the gateway wrote, and the edit against it.
        const auto state = input.states.find(own->id);
        // The kept state counts only if it still describes this row and its written values differ
        // from what the row holds. If the gateway wrote a check-out of 16:00 and the row now says
        // 17:00, the derivation works with 16:00 and the difference shows 17:00 as the edit.
        if (state != input.states.end() && state->second.describes(*own) &&
            !state->second.written.sameAs(own->values)) {
            editedSinceWritten = true;
            own->values = state->second.written;
        }
    }

    // The derivation the pulls run, from the day on, told what it does.
    const QDate next = day.addDays(1);
    std::vector<Taken> taken;
    bool started = false;
    DayDerivation::Trace trace;
    trace.row = [&](const DayDerivation::TracedRow& r) {
        // The first trace of the day's row gives its starting point; later ones are ignored so
        // they cannot overwrite it. `started` also tells the code below whether there was a row to
        // start from.
        if (started || r.row->day != day)
            return;
        started = true;
        e.startValues = r.row->values;
        // An edited row is reported as such even if it was also rebased, since the edit is asked
        // for first.
        e.start = r.edited ? Start::EditedBase : r.rebased ? Start::AsItStands : Start::Base;
    };
    trace.punch = [&](const DayDerivation::TracedPunch& p) {
        // Copied, because they are used after derive() has returned. The next day's punches are
        // kept too, as a punch after midnight can close this day's row.
        if (p.punch->day() == day || p.punch->day() == next)
            taken.push_back(Taken{*p.punch, *p.result, p.changes});
    };
    // Rule expressions run on the same connection as the reads, and so inside the snapshot. The
    // output of derive() itself is dropped: what counts is what the two trace functions collect,
    // so they have to be set before the call.
    const MergeRules::ServerEvaluator server = [&db](const QString& expression) {
        return DayDeriver::evaluateOn(db, expression);
    };
    (void)DayDerivation::derive(input, server, trace);

    // The day's punches and those of the next morning that concern it.
    std::optional<DayValues> now;
    // `now` follows the row's values from punch to punch. It starts out empty where the day had no
    // row and gets its first values from the punch that made one.
    if (started)
        now = e.startValues;
    bool nextDayWeighed = false;
    for (const Taken& t : taken) {
        const KeptPunch& p = t.punch;
        const MergeRules::Applied& a = t.result.applied;
        const DayDerivation::RowChange* onDay = t.changeOn(day);
        const bool ownDay = p.day() == day;
        // Has to be worked out before `now` moves on: it asks whether the row had a check-in and
        // no check-out at the moment this punch arrived.
        const bool wasOpen =
            now && !now->text(DayColumn::Masuk).isEmpty() && now->text(DayColumn::Keluar).isEmpty();
        if (onDay)
            now = onDay->after;

        DayExplanation::Step step;
        // The row the punch was applied to, which for a punch of this day can be the day before,
        // when it closed that night.
        step.rowDay = t.result.rowDay;
        if (ownDay) {
            DayExplanation::Unmerged u{p, nameOf(p.terminal), {}, {}};
            // With a single holder a skipped punch is a held one and goes on to become a step.
            // With several holders it was not merged at all, so it is listed with that reason. A
            // failure is asked for before NoRow, so its message is not lost.
            if (t.result.skipped && input.holders > 1) {
                u.reason = QStringLiteral("no_single_employee");
                u.text = QStringLiteral("%1 active employees of the work units hold the number")
                             .arg(input.holders);
            } else if (a.failure) {
                u.reason = QStringLiteral("failed");
                u.text = QStringLiteral("failed at step \"%1\": %2").arg(a.step, a.failure->message);
            } else if (!t.result.skipped && a.rule == Rule::NoRow) {
                u.reason = QStringLiteral("no_single_employee");
                u.text =
                    QStringLiteral("no active employee of the work units holds the number, and the day has "
                                   "no row");
            }
            // The reason doubles as the mark that the punch was not merged. Such a punch goes into
            // `unmerged` and not also into the steps.
            if (!u.reason.isEmpty()) {
                e.unmerged.push_back(u);
                continue;
            }
        } else {
            // The next day's punch closed this day, repeated its close, or
            // was weighed against it while it stood open and became the
            // next day's check-in.
            const bool heldHere = t.result.skipped && e.rowId != 0 && p.rowId == e.rowId;
            const bool repeatOfClose = !t.result.skipped && !a.failure && a.rule == Rule::AfterPreviousClose;
            const bool checkIn = !t.result.skipped && !a.failure &&
                                 (a.rule == Rule::CheckIn || a.rule == Rule::CheckInNoSchedule ||
                                  a.rule == Rule::CheckInExempt);
            // Only the first check-in of the next day is set against this one. With a check-in at
            // 08:00 and no check-out, the next day's 07:50 check-in is shown as leaving this day
            // open; a check-in after that one is not.
            const bool weighed = checkIn && wasOpen && !nextDayWeighed;
            // Set even if this day was already closed, so that a later check-in is not taken for
            // the first.
            if (checkIn)
                nextDayWeighed = true;
            // The remaining punches of the next day have nothing to do with this row and would
            // only clutter the explanation.
            if (!onDay && !heldHere && !repeatOfClose && !weighed)
                continue;
            // Turned to the explained day, so that describe() and the search for changes below
            // look at this row and not at the next day's.
            if (repeatOfClose || heldHere)
                step.rowDay = day;
            // Built by hand without describe(), whose words would tell of the next day's row. The
            // step has no changes, because this one keeps the values it had.
            if (weighed) {
                step.punch = p;
                step.terminalName = nameOf(p.terminal);
                step.rule = QStringLiteral("next_day_check_in");
                step.text = QStringLiteral("the next day's check-in: this day stays without a check-out");
                e.steps.push_back(step);
                continue;
            }
        }
        const Words words = describe(t, step.rowDay, e.start, e.rowId);
        step.punch = p;
        step.terminalName = nameOf(p.terminal);
        step.rule = words.rule;
        step.text = words.text;
        // State 'N' waits whoever holds the number. State 'U' waits only with exactly one holder;
        // with none or two it is not marked. judge() reads this flag to tell waiting punches from
        // an unexplained difference.
        step.waiting = p.state == 'N' || (p.state == 'U' && input.holders == 1);
        // Looks up the changes by the step's row day and not by the explained day, so a punch that
        // closed the night before shows what it did there.
        if (const DayDerivation::RowChange* change = t.changeOn(step.rowDay)) {
            step.madeRow = change->made;
            step.changes = changesOf(change->before, change->after);
        }
        e.steps.push_back(step);
    }
    // Stays empty if the day had no row and no punch made one, which verdictLine() reports in its
    // own words.
    e.derived = now;

    if (const Result<void> ahead = readKeptAhead(ledger, nameOf, e); !ahead)
        return ahead.error();

    // Runs after the loop, because it compares the final derived values and asks all steps whether
    // they wait.
    judge(e, editedSinceWritten);
    return e;
}

} // namespace

// The one way in that is checked: explain() and its helpers put the work units and the number into
// SQL as they are. All three checks come before the transaction starts, so a refused argument
// leaves nothing to roll back.
Result<DayExplanation> DayExplanation::read(Fungsi& db, const QString& workUnits, const QString& enrollNo,
                                            const QDate& day)
{
    if (!SqlText::isValidWorkUnitList(workUnits))
        return Error{
            0, QStringLiteral("The work-unit list \"%1\" is not valid (numbers or quoted texts, separated "
                              "by commas)")
                   .arg(workUnits)};
    // The number goes on in its plain form: " 0042 " is parsed to 42 and passed as "42". Text that
    // is not a number, a negative one and one too large for 64 bits are refused.
    bool whole = false;
    const qint64 number = enrollNo.trimmed().toLongLong(&whole);
    if (!whole || number < 0)
        return Error{0, QStringLiteral("The enrollment number \"%1\" is not a whole number").arg(enrollNo)};
    // An invalid QDate has weekday 0 and an empty text, which would end up in the column names and
    // the date literal of the queries.
    if (!day.isValid())
        return Error{0, QStringLiteral("The day is not a valid date")};
    // One snapshot: a pull that commits meanwhile cannot mix two states of
    // the rows and punches into one explanation.
    if (!db.DbExecute(QStringLiteral("start transaction read only, with consistent snapshot"), false))
        return db.lastError();
    // Kept in a variable so that the rollback runs after success and failure alike. Nothing was
    // written, so it just ends the snapshot, and its own result does not replace the explanation
    // or the error.
    Result<DayExplanation> explained = explain(db, workUnits, QString::number(number), day);
    (void)db.DbExecute(QStringLiteral("rollback"), false);
    return explained;
}

// Renders the explanation as lines in the order a reader follows: who and when, the row before any
// punch, the punches, the stored row, the verdict, and what was left out. The last line has no
// line break after it.
QString DayExplanation::text() const
{
    QStringList lines;
    QString who = QStringLiteral("Enrollment number ") + enrollNo + QStringLiteral(": ");
    if (holders == 0)
        who += QStringLiteral("no active employee of the work units holds it");
    else if (holders > 1)
        who += QStringLiteral("%1 active employees of the work units hold it; no punch of it is merged")
                   .arg(holders);
    else
        who += employeeName.isEmpty() ? employeeId
                                      : employeeName + QStringLiteral(" (") + employeeId + QLatin1Char(')');
    lines.append(who);
    // The C locale keeps the weekday in English, like the rest of the text, whatever the system's
    // language is.
    const QString weekday = QLocale::c().dayName(day.dayOfWeek());
    QString schedule;
    // A schedule with just one of its two ends counts as none: a start of 08:00 without an end
    // reads "no schedule on Monday". Without a holder nothing is said of a schedule.
    if (holders > 0) {
        schedule = scheduleStart.isEmpty() || scheduleEnd.isEmpty()
                       ? QString(QStringLiteral("; no schedule on ") + weekday)
                       : QString(QStringLiteral("; schedule ") + scheduleStart + QStringLiteral(" to ") +
                                 scheduleEnd);
    }
    lines.append(QStringLiteral("Day ") + day.toString(kDay) + QStringLiteral(", a ") + weekday + schedule);

    const QString row = QStringLiteral("Row ") + QString::number(rowId);
    switch (start) {
    case Start::NoRow:
        lines.append(QStringLiteral("No row of the day in the table before any punch."));
        break;
    case Start::Base:
        lines.append(row + QStringLiteral(" before any punch, as the roster, HR or the merge made it: ") +
                     valuesText(startValues));
        break;
    case Start::EditedBase:
        lines.append(row +
                     QStringLiteral(" as HR edited it after the gateway wrote it (the punches merged before "
                                    "the edit are part of it): ") +
                     valuesText(startValues));
        break;
    case Start::AsItStands:
        lines.append(row +
                     QStringLiteral(" as it stands (the gateway keeps nothing of it; punches merged into it "
                                    "are part of it): ") +
                     valuesText(startValues));
        break;
    }
    if (!ledger)
        lines.append(QStringLiteral("The gateway keeps no punches in this database."));

    lines.append(QStringLiteral("Kept punches, in the order the merge takes them:"));
    if (steps.empty())
        lines.append(QStringLiteral("  none"));
    // A punch takes two lines, the punch and what became of it, and a third if it changed a row.
    for (const Step& s : steps) {
        lines.append(QStringLiteral("  ") + punchLine(s.punch, s.terminalName));
        lines.append(QStringLiteral("    ") + s.text +
                     (s.waiting ? QStringLiteral(" (not merged yet: the next pull merges it)") : QString()));
        // The date stands in front only if the changed row is not the explained day's, as with a
        // morning punch that closed the night before.
        if (!s.changes.empty())
            lines.append(QStringLiteral("    ") +
                         (s.rowDay != day ? s.rowDay.toString(kDay) + QStringLiteral(": ") : QString()) +
                         changesText(s.changes));
    }

    lines.append(stored ? QStringLiteral("Row as stored: ") + valuesText(*stored)
                        : QStringLiteral("No row of the day as stored."));
    lines.append(verdictLine());
    // judge() fills this list only if there is both a derived and a stored row, so nothing follows
    // the verdict when one of them is missing.
    for (const Difference& d : differences)
        lines.append(QStringLiteral("  ") + columnName(d.column) + QStringLiteral(": the punches give ") +
                     shown(d.derived) + QStringLiteral(", the row holds ") + shown(d.stored));

    // Left out entirely when empty, unlike the list of kept punches, which then says "none".
    if (!unmerged.empty()) {
        lines.append(QStringLiteral("Punches of the day not merged:"));
        for (const Unmerged& u : unmerged)
            lines.append(QStringLiteral("  ") + punchLine(u.punch, u.terminalName) + QStringLiteral(": ") +
                         u.text);
    }
    return lines.join(QLatin1Char('\n'));
}

QString DayExplanation::verdictLine() const
{
    // With neither row there are no differences, and judge() settles on Same. Its sentence speaks
    // of a stored row, so this case needs words of its own.
    return !stored && !derived ? QStringLiteral("No punch gives the day a row.") : verdictText(verdict);
}

// Gives the same explanation for programs. Single values that are missing are written as null and
// lists as empty arrays, so those keys are present in any case. The exception is the employee,
// whose id and name are left out when nobody holds the number.
QJsonObject DayExplanation::json() const
{
    QJsonObject employee{{QStringLiteral("holders"), holders}};
    if (holders > 0) {
        employee.insert(QStringLiteral("id"), employeeId);
        employee.insert(QStringLiteral("name"), employeeName);
    }
    // Both ends or null, by the same rule that text() uses, so a half-filled schedule does not
    // reach the reader of the JSON.
    const QJsonValue schedule = holders > 0 && !scheduleStart.isEmpty() && !scheduleEnd.isEmpty()
                                    ? QJsonValue(QJsonObject{{QStringLiteral("start"), scheduleStart},
                                                             {QStringLiteral("end"), scheduleEnd}})
                                    : QJsonValue(QJsonValue::Null);

    QJsonArray punches;
    for (const Step& s : steps) {
        QJsonObject p = punchJson(s.punch, s.terminalName);
        p.insert(QStringLiteral("rule"), s.rule);
        p.insert(QStringLiteral("text"), s.text);
        // An invalid date would be written as an empty text; null says plainly that the punch has
        // no row.
        p.insert(QStringLiteral("row_day"),
                 s.rowDay.isValid() ? QJsonValue(s.rowDay.toString(kDay)) : QJsonValue());
        p.insert(QStringLiteral("made_row"), s.madeRow);
        p.insert(QStringLiteral("waiting"), s.waiting);
        QJsonArray changes;
        for (const Change& c : s.changes)
            changes.append(QJsonObject{{QStringLiteral("column"), columnName(c.column)},
                                       {QStringLiteral("old"), jsonOf(c.before)},
                                       {QStringLiteral("new"), jsonOf(c.after)}});
        p.insert(QStringLiteral("changes"), changes);
        punches.append(p);
    }
    // Built on the same punchJson() fields as `punches`, so one reader can take both lists; these
    // have a reason in place of rule and changes.
    QJsonArray notMerged;
    for (const Unmerged& u : unmerged) {
        QJsonObject p = punchJson(u.punch, u.terminalName);
        p.insert(QStringLiteral("reason"), u.reason);
        p.insert(QStringLiteral("text"), u.text);
        notMerged.append(p);
    }
    QJsonArray differing;
    for (const Difference& d : differences)
        differing.append(QJsonObject{{QStringLiteral("column"), columnName(d.column)},
                                     {QStringLiteral("derived"), jsonOf(d.derived)},
                                     {QStringLiteral("stored"), jsonOf(d.stored)}});

    // A rowId of 0 means the table has no row of the day, and it is given as null so that it is
    // not taken for an id.
    QJsonObject row{{QStringLiteral("id"), rowId != 0 ? QJsonValue(rowId) : QJsonValue()},
                    {QStringLiteral("start"), startKey(start)},
                    {QStringLiteral("before"),
                     start == Start::NoRow ? QJsonValue() : QJsonValue(valuesJson(startValues))},
                    {QStringLiteral("derived"), derived ? QJsonValue(valuesJson(*derived)) : QJsonValue()},
                    {QStringLiteral("stored"), stored ? QJsonValue(valuesJson(*stored)) : QJsonValue()},
                    {QStringLiteral("verdict"), verdictKey(verdict)},
                    {QStringLiteral("differences"), differing}};
    return QJsonObject{{QStringLiteral("enroll_no"), enrollNo},
                       {QStringLiteral("day"), day.toString(kDay)},
                       {QStringLiteral("weekday"), QLocale::c().dayName(day.dayOfWeek())},
                       {QStringLiteral("employee"), employee},
                       {QStringLiteral("schedule"), schedule},
                       {QStringLiteral("ledger"), ledger},
                       {QStringLiteral("row"), row},
                       {QStringLiteral("punches"), punches},
                       {QStringLiteral("not_merged"), notMerged}};
}
