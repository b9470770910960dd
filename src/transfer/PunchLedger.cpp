/*
 * Keeps the punches read from terminals in tables of its own beside the attendance rows of
 * tbRwKehadiran, and carries what a derivation made of them back into both. store() sets aside
 * punches dated ahead and hands back the new ones, toDerive() names the numbers to derive and
 * their first day, read() loads the inputs, and make() and write() put the results in the
 * database. exec() repeats a conflicting statement outside a transaction, while between begin()
 * and commit() or rollback() a conflict goes back to the caller. Steps of one write() pass data
 * through temporary tables, so they need the same connection.
 */
#include "PunchLedger.h"

#include "FieldText.h"
#include "Fungsi.h"
#include "PullRules.h"
#include "SqlText.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace {

// Rows per multi-row statement.
constexpr std::size_t kRowsPerStatement = 1000;

// QDate's form of the server's own date text, so a day put in a statement needs no conversion
// rule.
const QString kDay = QStringLiteral("yyyy-MM-dd");
// Must stay equal to the '%Y-%m-%d %H:%i:%s' of the queries and to the layout of timeText():
// read() and keptAhead() parse the server's text with it, and writePunches() writes with it.
const QString kStamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Texts go into statements through here, escaped before the quotes are put around them. The
// exception is `workUnits` inside `in (...)`: it is spliced as it stands, so it has to be a ready,
// non-empty SQL list.
QString quoted(const QString& value)
{
    return QLatin1Char('\'') + SqlText::escape(value) + QLatin1Char('\'');
}

// Keeps a missing value apart from an empty text: the first becomes the bare word NULL, the second
// ''. The null-safe guards of the updates depend on that difference.
QString orNull(const ColumnValue& value)
{
    return value ? quoted(*value) : QStringLiteral("NULL");
}

// Compared with a DATETIME, such a day means its midnight. An upper bound is therefore written as
// "before the next day": to take in all of 5 March the text is '2024-03-06' with `<`.
QString dayText(const QDate& day)
{
    return quoted(day.toString(kDay));
}

// The way back from orNull(): an SQL NULL becomes a ColumnValue without a value, anything else its
// text.
ColumnValue valueOf(const QVariant& v)
{
    return v.isNull() ? ColumnValue() : ColumnValue(v.toString());
}

// Names come in the order of DayValues::all(), the same order valuesText() writes values in. The
// inserts without a column list rely on the two agreeing.
QStringList columnNames(const QString& prefix)
{
    QStringList names;
    for (const DayColumn c : DayValues::all())
        names.append(prefix + QLatin1String(DayValues::name(c)));
    return names;
}

// The merge's columns of `table`, as text, named with `prefix`.
QString columnsAsText(const QString& table, const QString& prefix)
{
    QStringList cast;
    // With table `r` and an empty prefix a column x becomes "cast(r.x as char) as x". Text on both
    // sides lets a row's values be compared with the kept b_, o_ and w_ copies, which are VARCHAR.
    for (const DayColumn c : DayValues::all()) {
        const QString name = QLatin1String(DayValues::name(c));
        cast.append(QStringLiteral("cast(") + table + QLatin1Char('.') + name +
                    QStringLiteral(" as char) as ") + prefix + name);
    }
    return cast.join(QStringLiteral(", "));
}

// The prefix chooses which set of the joined result is read: none for the row's present values,
// b_, o_ or w_ for the copies kept in ravelin_day.
DayValues valuesOf(const RecordSet& rows, int i, const QString& prefix)
{
    DayValues v;
    for (const DayColumn c : DayValues::all())
        v[c] = valueOf(rows.value(i, prefix + QLatin1String(DayValues::name(c))));
    return v;
}

// Cells without parentheses, so that writeStates() can put two sets side by side in one row of
// values.
QString valuesText(const DayValues& v)
{
    QStringList cells;
    for (const DayColumn c : DayValues::all())
        cells.append(orNull(v[c]));
    return cells.join(QLatin1Char(','));
}

// Runs `statement` + values for each chunk of rows.
template <typename Exec>
Result<void> chunked(const QString& statement, const QStringList& rows, const QString& tail, Exec exec)
{
    // 2500 rows give statements of 1000, 1000 and 500; an empty list runs nothing and succeeds.
    // The first failure ends the loop, with the chunks before it already executed, so a caller
    // that tries again has to bear meeting them a second time.
    for (qsizetype at = 0; at < rows.size(); at += qsizetype(kRowsPerStatement)) {
        const QStringList chunk = rows.mid(at, qsizetype(kRowsPerStatement));
        if (Result<void> done = exec(statement + chunk.join(QLatin1Char(',')) + tail); !done)
            return done;
    }
    return {};
}

// Zero-padded, so that text order is time order: 2024-3-5 7:04:09 becomes "2024-03-05 07:04:09".
// store() finds the first and last time of a terminal by comparing these texts, and matches them
// with the server's date_format.
QString timeText(const PulledPunch& p)
{
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                             p.second);
}

// The guard of a write: the row still holds what the derivation read.
QString stillAsRead(const QString& row, const QString& as)
{
    QStringList same;
    // `<=>` is MySQL's null-safe equality. With a plain `=`, a column that was NULL when read and
    // is NULL still would compare as unknown, and the row would not be matched.
    for (const DayColumn c : DayValues::all()) {
        const QString name = QLatin1String(DayValues::name(c));
        same.append(row + QLatin1Char('.') + name + QStringLiteral(" <=> ") + as + name);
    }
    return same.join(QStringLiteral(" and "));
}

} // namespace

PunchLedger::PunchLedger(Fungsi& db) : m_db(db) {}

Result<void> PunchLedger::exec(const QString& sql)
{
    // Outside a transaction every statement stands alone and gives the same
    // rows when run again, so one the server rolled back on a conflict (a
    // second gateway storing the same punches) is run again here. In a
    // transaction the whole of it is the caller's to run again.
    for (qint32 retry = 1; !m_db.DbExecute(sql, false); ++retry) {
        // The first run is not counted as a retry: with a limit of 3 a statement runs at most four
        // times. An error that is no conflict is returned at once, since running the same text
        // again would meet it again.
        if (m_inTransaction || !PullRules::isConflict(m_db.lastError()) ||
            retry > PullRules::kConflictRetries)
            return m_db.lastError();
        // Counts repeats, not statements: one that succeeds at its third run adds two.
        ++m_retries;
        PullRules::pauseBeforeRetry(retry);
    }
    return {};
}

// Call this, directly or through a method that does, before begin(): in MySQL creating or altering
// an ordinary table commits the open transaction. Later calls return at the flag and send nothing.
Result<void> PunchLedger::ensureTables()
{
    if (m_tablesReady)
        return {};
    // Three text copies of every merge column: b_ is read back as a RowState's base, o_ as its
    // ownDay and w_ as what was written. Each piece ends in a comma because the primary key
    // follows them in the statement.
    QString stateColumns;
    for (const QString& prefix : {QStringLiteral("b_"), QStringLiteral("o_"), QStringLiteral("w_")}) {
        for (const QString& name : columnNames(prefix))
            stateColumns += name + QStringLiteral(" VARCHAR(255) NULL, ");
    }
    // The unique key over terminal, number and time is what makes a punch one punch: the `on
    // duplicate key` clauses of store() and writePunches() act through it when two gateways keep
    // the same record. The defaults of role and hold stand for a punch that no row has taken yet,
    // which is why store() can leave them out.
    const QStringList statements{
        QStringLiteral(
            "create table if not exists ravelin_punch ("
            "id BIGINT NOT NULL AUTO_INCREMENT, terminal VARCHAR(100) NOT NULL, "
            "enroll_no VARCHAR(20) NOT NULL, punched_at DATETIME NOT NULL, "
            "verify_mode VARCHAR(20) NOT NULL, work_units VARCHAR(255) NOT NULL, "
            "location TEXT NOT NULL, state CHAR(1) NOT NULL, "
            "stored_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, row_id BIGINT NULL, "
            "role CHAR(1) NOT NULL DEFAULT 'X', hold TINYINT NOT NULL DEFAULT 0, PRIMARY KEY (id), "
            "UNIQUE KEY uq_punch (terminal, enroll_no, punched_at), "
            "KEY ix_punch_employee (enroll_no, punched_at), KEY ix_punch_state (state), "
            "KEY ix_punch_row (row_id)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"),
        QStringLiteral("create table if not exists ravelin_day (row_id BIGINT NOT NULL, "
                       "enroll_no VARCHAR(20) NOT NULL, day DATE NOT NULL, skpd VARCHAR(64) NOT NULL, "
                       "edited TINYINT NOT NULL DEFAULT 0, ") +
            stateColumns + QStringLiteral("PRIMARY KEY (row_id)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"),
        QStringLiteral(
            "create table if not exists ravelin_terminal (terminal VARCHAR(100) NOT NULL, "
            "name VARCHAR(100) NOT NULL, PRIMARY KEY (terminal)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"),
    };
    // `if not exists` leaves a table that is there already as it is, whatever its columns, so the
    // check for missing columns has to follow this loop.
    for (const QString& statement : statements) {
        if (Result<void> done = exec(statement); !done)
            return done;
    }
    if (Result<void> added = addMissingColumns(); !added)
        return added;
    // Set after everything succeeded; a failure above leaves it false, and the next call goes
    // through the statements again.
    m_tablesReady = true;
    return {};
}

// The punch table of an earlier build gets the columns of the rows its
// punches went to; its side tables (the rows' states before their first
// punch, and the employees waiting to be derived again) give way to
// ravelin_day.
Result<void> PunchLedger::addMissingColumns()
{
    // The `hold` column stands for the whole set: the one alter statement below adds it together
    // with row_id and role, so finding it means the others are there too.
    const Result<RecordSet> found = m_db.query(
        QStringLiteral("select count(*) as n from information_schema.columns where table_schema = database() "
                       "and table_name = 'ravelin_punch' and column_name = 'hold'"));
    if (!found)
        return found.error();
    // A table just created by ensureTables() has the column and leaves here.
    if (found->value(0, QStringLiteral("n")).toInt() > 0)
        return {};
    // One statement for all columns and keys, so the table does not stay with part of them when it
    // fails.
    const Result<void> altered =
        exec(QStringLiteral("alter table ravelin_punch modify column location TEXT NOT NULL, "
                            "add column row_id BIGINT NULL, "
                            "add column role CHAR(1) NOT NULL DEFAULT 'X', "
                            "add column hold TINYINT NOT NULL DEFAULT 0, add key ix_punch_state (state), "
                            "add key ix_punch_row (row_id)"));
    // Another gateway may have added them meanwhile (duplicate column or key).
    if (!altered && altered.error().code != 1060 && altered.error().code != 1061)
        return altered;
    // Punches an earlier build merged went to their day's row: they are
    // held in it, as the row stands.
    if (Result<void> held = exec(QStringLiteral(
            "update ravelin_punch p join tbRwKehadiran r on r.id_contact = p.enroll_no and r.tgl = "
            "date(p.punched_at) "
            "set p.row_id = r.id, p.role = 'O', p.hold = 1 where p.state = 'M' and p.row_id is null"));
        !held)
        return held;
    // Dropped last, after the punches have been tied to their rows.
    for (const QString& old : {QStringLiteral("ravelin_day_base"), QStringLiteral("ravelin_rederive")}) {
        if (Result<void> dropped = exec(QStringLiteral("drop table if exists ") + old); !dropped)
            return dropped;
    }
    return {};
}

// The serial number is the terminal's identity in the tables and the name a label that may change.
// Punches are moved from the name to the serial once, while the serial is still unknown in
// ravelin_terminal.
Result<void> PunchLedger::noteTerminal(const QString& serial, const QString& name)
{
    if (Result<void> ready = ensureTables(); !ready)
        return ready;
    // Whether this result is empty decides about the move below; the name in it decides whether
    // anything needs writing at all.
    const Result<RecordSet> known =
        m_db.query(QStringLiteral("select name from ravelin_terminal where terminal = ") + quoted(serial));
    if (!known)
        return known.error();
    if (known->isEmpty() && !name.isEmpty() && name != serial) {
        // First contact: an earlier build kept this terminal's punches under
        // its name or address. A punch already kept under the serial number
        // stays as it is; its copy under the old name goes.
        for (const QString& statement :
             QStringList{QStringLiteral("update ignore ravelin_punch set terminal = ") + quoted(serial) +
                             QStringLiteral(" where terminal = ") + quoted(name),
                         QStringLiteral("delete from ravelin_punch where terminal = ") + quoted(name)}) {
            // The order counts: `update ignore` skips a punch whose key the serial already holds,
            // and the delete then removes just those left under the old name. The other way round
            // would delete them all. A failure returns before the serial is noted, so the next
            // contact tries the move again.
            if (Result<void> done = exec(statement); !done)
                return done;
        }
    }
    // An unchanged name costs one select and no write.
    if (!known->isEmpty() && textOf(known->value(0, QStringLiteral("name"))) == name)
        return {};
    // Serves both remaining cases: a serial not noted yet is inserted, a known one under a new
    // name has its name replaced.
    return exec(QStringLiteral("insert into ravelin_terminal (terminal, name) values (") + quoted(serial) +
                QLatin1Char(',') + quoted(name) +
                QStringLiteral(") on duplicate key update name = values(name)"));
}

// Maps each noted serial to the name last given to noteTerminal(), which may be empty.
Result<std::map<QString, QString>> PunchLedger::terminalNames()
{
    if (Result<void> ready = ensureTables(); !ready)
        return ready.error();
    const Result<RecordSet> rows = m_db.query(QStringLiteral("select terminal, name from ravelin_terminal"));
    if (!rows)
        return rows.error();
    std::map<QString, QString> names;
    for (int i = 0; i < rows->RecordCount(); ++i)
        names[textOf(rows->value(i, QStringLiteral("terminal")))] =
            textOf(rows->value(i, QStringLiteral("name")));
    return names;
}

// Writes nothing for the punches it returns: they reach the table when writePunches() inserts them
// together with the row, role and hold the derivation gave them. Were they kept here at once, a
// pull broken off in between would leave them recorded without their effect. What it does write
// are punches dated after `today` and earlier ones whose day has come.
Result<std::vector<KeptPunch>> PunchLedger::store(const std::vector<PulledPunch>& punches,
                                                  const std::vector<Source>& sources,
                                                  const QString& workUnits, const QDate& today)
{
    if (Result<void> ready = ensureTables(); !ready)
        return ready.error();
    // What the pull read, by terminal: its numbers and the span of its times.
    struct Read
    {
        // Numbers and time span per terminal bound the lookup of kept punches below, so that a
        // long history is not read for a short pull.
        std::set<QString> numbers;
        QString first;
        QString last;
    };
    // Keyed by the terminal's text, so two sources with the same terminal share one entry and one
    // lookup.
    std::map<QString, Read> reads;
    struct Taken
    {
        KeptPunch punch;
        // The punch's time as key text, made once and used for the span, the lookup and the
        // insert.
        QString stamp;
        bool future = false;
    };
    std::vector<Taken> taken;
    taken.reserve(punches.size());
    for (const PulledPunch& p : punches) {
        const QDateTime time = p.time();
        // A record whose fields name no real time, 30 February for instance, cannot be a DATETIME,
        // and one whose source lies outside `sources` has no terminal. Both are left out and do
        // not appear in the result.
        if (!time.isValid() || p.source < 0 || std::size_t(p.source) >= sources.size())
            continue;
        const Source& source = sources[std::size_t(p.source)];
        Taken& t = taken.emplace_back();
        t.stamp = timeText(p);
        // Compared by date, not by time of day: with `today` 5 March, a punch of 5 March 23:59 is
        // merged now and one of 6 March 00:00 waits.
        t.future = time.date() > today;
        t.punch.terminal = source.terminal;
        t.punch.enrollNo = QString::number(p.enrollNo);
        t.punch.time = time;
        t.punch.verifyMode = QString::number(p.verifyMode);
        t.punch.location = source.location;
        Read& read = reads[source.terminal];
        read.numbers.insert(t.punch.enrollNo);
        // An empty text means no punch of this terminal has been seen yet; without that test
        // nothing would sort before it and `first` would stay empty.
        if (read.first.isEmpty() || t.stamp < read.first)
            read.first = t.stamp;
        if (read.last.isEmpty() || t.stamp > read.last)
            read.last = t.stamp;
    }

    // The punches the gateway keeps already, each terminal's numbers over the
    // span it read (a range of the punches' own key), and which of them wait
    // for their day.
    using Key = std::tuple<QString, QString, QString>;
    // Holds the same three parts as the table's unique key. It starts with what the table has and
    // then takes in the punches of this pull as they pass.
    std::set<Key> known;
    // The part of `known` still in state 'F', with the ids needed to move those punches on.
    std::map<Key, qint64> waiting;
    for (const auto& [terminal, read] : reads) {
        QStringList numbers;
        for (const QString& n : read.numbers)
            numbers.append(quoted(n));
        for (qsizetype at = 0; at < numbers.size(); at += qsizetype(kRowsPerStatement)) {
            // Asks for every listed number over the terminal's whole span, so it can return
            // punches this pull did not read. They do no harm: the sets are consulted by exact
            // key.
            const Result<RecordSet> kept = m_db.query(
                QStringLiteral(
                    "select id, enroll_no, date_format(punched_at, '%Y-%m-%d %H:%i:%s') as t, state "
                    "from ravelin_punch where terminal = ") +
                quoted(terminal) + QStringLiteral(" and enroll_no in (") +
                numbers.mid(at, qsizetype(kRowsPerStatement)).join(QLatin1Char(',')) +
                QStringLiteral(") and punched_at between ") + quoted(read.first) + QStringLiteral(" and ") +
                quoted(read.last));
            if (!kept)
                return kept.error();
            for (int i = 0; i < kept->RecordCount(); ++i) {
                // Cells are taken by position: 0 id, 1 enroll_no, 2 the time text, 3 state. A
                // change of the select list has to be followed here.
                Key key{terminal, textOf(kept->value(i, 1)), textOf(kept->value(i, 2))};
                // A waiting punch enters both containers. The map entry has to be made before the
                // key is moved into `known`.
                if (textOf(kept->value(i, 3)) == QLatin1String("F"))
                    waiting[key] = kept->value(i, 0).toLongLong();
                known.insert(std::move(key));
            }
        }
    }

    // Punches dated after the pull's day are kept as they are, to be merged
    // on their day; one kept so before and of the past now is merged with
    // the location it is merged with now. The others are new unless kept
    // already; a new one is kept with the day rows it changes.
    QStringList future;
    std::map<QString, QStringList> due; // by location
    std::vector<KeptPunch> fresh;
    for (Taken& t : taken) {
        Key key{t.punch.terminal, t.punch.enrollNo, t.stamp};
        if (const auto w = waiting.find(key); w != waiting.end()) {
            // Grouped by location because one update sets one location for all its ids. A punch
            // still ahead of `today` stays 'F' as it was kept.
            if (!t.future)
                due[t.punch.location].append(QString::number(w->second));
            // Taken out so that the same record read twice does not list its id twice: the second
            // copy no longer finds it here, goes on to `known`, where the key still is, and is
            // dropped there.
            waiting.erase(w);
            continue;
        }
        // False for a punch the table has and also for a second copy within this pull, so each key
        // goes further once.
        if (!known.insert(std::move(key)).second)
            continue;
        if (t.future) {
            // The order of the cells follows the column list of the insert below. row_id, role and
            // hold are left to the table's defaults, as no row has taken the punch.
            future.append(QLatin1Char('(') + quoted(t.punch.terminal) + QLatin1Char(',') +
                          quoted(t.punch.enrollNo) + QLatin1Char(',') + quoted(t.stamp) + QLatin1Char(',') +
                          quoted(t.punch.verifyMode) + QLatin1Char(',') + quoted(workUnits) +
                          QLatin1Char(',') + quoted(t.punch.location) + QStringLiteral(",'F')"));
        } else {
            // `t` is spent after this move; the key and the future test were read from it before.
            fresh.push_back(std::move(t.punch));
        }
    }
    if (Result<void> kept =
            chunked(QStringLiteral("insert into ravelin_punch (terminal, enroll_no, punched_at, "
                                   "verify_mode, work_units, location, state) values "),
                    future, QStringLiteral(" on duplicate key update state = ravelin_punch.state"),
                    [this](const QString& sql) { return exec(sql); });
        !kept)
        return kept.error();
    // The test for 'F' in the statement leaves alone a punch that another gateway has moved on
    // since the lookup. With state 'N' the punch is found by toDerive(), which is why it is not
    // among the returned ones.
    for (const auto& [location, ids] : due) {
        if (Result<void> done =
                chunked(QStringLiteral("update ravelin_punch set location = ") + quoted(location) +
                            QStringLiteral(", state = 'N' where state = 'F' and id in ("),
                        ids, QStringLiteral(")"), [this](const QString& sql) { return exec(sql); });
            !done)
            return done.error();
    }
    return fresh;
}

// Counts punches in every state, those waiting for their day included, from `from` up to but not
// at `until`: from 08:00:00 until 09:00:00 takes in 08:59:59 and leaves out 09:00:00. Adjoining
// spans therefore count no punch twice. Fractions of a second are cut off both ends by the format.
Result<qint64> PunchLedger::countKept(const QString& terminal, const QDateTime& from, const QDateTime& until)
{
    if (Result<void> ready = ensureTables(); !ready)
        return ready.error();
    const Result<RecordSet> counted =
        m_db.query(QStringLiteral("select count(*) as n from ravelin_punch where terminal = ") +
                   quoted(terminal) + QStringLiteral(" and punched_at >= ") + quoted(from.toString(kStamp)) +
                   QStringLiteral(" and punched_at < ") + quoted(until.toString(kStamp)));
    if (!counted)
        return counted.error();
    return counted->value(0, QStringLiteral("n")).toLongLong();
}

// Gives each number that needs work the earliest day to derive it from, gathered from three
// sources: punches not merged yet, punches without an employee that one now holds, and punches
// whose row is gone. Waiting punches are moved to 'N' first, so that the first source already sees
// them.
Result<std::map<QString, QDate>> PunchLedger::toDerive(const QString& workUnits, const QDate& today,
                                                       const QDate& missingFrom)
{
    if (Result<void> ready = ensureTables(); !ready)
        return ready.error();
    // Punches dated in the future when they were taken, and of the past now.
    if (Result<void> due = exec(QStringLiteral("update ravelin_punch set state = 'N' where state = 'F' and "
                                               "punched_at < ") +
                                dayText(today.addDays(1)));
        !due)
        return due.error();

    std::map<QString, QDate> from;
    // Keeps the earliest day: a new punch of 5 March and a missing row of 2 March for the same
    // number give 2 March. Later days need no entry, since read() loads everything from the first
    // day on.
    const auto note = [&from](const QString& enrollNo, const QDate& day) {
        // A day the server gave as NULL or that does not parse would otherwise become a lower
        // bound that selects nothing sensible.
        if (!day.isValid())
            return;
        auto [at, added] = from.emplace(enrollNo, day);
        if (!added && day < at->second)
            at->second = day;
    };
    // The statement has to name its columns `enroll_no` and `d`.
    const auto collect = [&](const QString& sql) -> Result<void> {
        const Result<RecordSet> rows = m_db.query(sql);
        if (!rows)
            return rows.error();
        for (int i = 0; i < rows->RecordCount(); ++i)
            note(textOf(rows->value(i, QStringLiteral("enroll_no"))),
                 rows->value(i, QStringLiteral("d")).toDate());
        return {};
    };

    if (Result<void> fresh = collect(QStringLiteral("select enroll_no, date(min(punched_at)) as d from "
                                                    "ravelin_punch where state = 'N' group by enroll_no"));
        !fresh)
        return fresh.error();

    // Numbers kept without a single employee, held by exactly one now.
    const Result<RecordSet> waiting = m_db.query(
        QStringLiteral(
            "select p.enroll_no, date(min(p.punched_at)) as d from ravelin_punch p where p.state = 'U' and "
            "(select count(*) from tbPegawai e where e.idelektronik = p.enroll_no and e.skpd in (") +
        workUnits +
        QStringLiteral(") and e.kedudukanHukum = 'Aktif') = 1 "
                       "group by p.enroll_no"));
    if (!waiting)
        return waiting.error();
    // The count in the query must be exactly 1: a number nobody holds and a number two active
    // employees share are both left in state 'U' and come up again at the next call.
    for (int i = 0; i < waiting->RecordCount(); ++i)
        note(textOf(waiting->value(i, QStringLiteral("enroll_no"))),
             waiting->value(i, QStringLiteral("d")).toDate());

    // Rows gone though their punches are kept.
    const QString range =
        missingFrom.isValid() ? QStringLiteral(" and p.punched_at >= ") + dayText(missingFrom) : QString();
    // The left join finds punches whose row_id points to no row any more. `missingFrom` narrows
    // this search and not the other two; when it is invalid, all kept punches are looked through.
    if (Result<void> gone =
            collect(QStringLiteral(
                        "select p.enroll_no, date(min(p.punched_at)) as d from ravelin_punch p left join "
                        "tbRwKehadiran r on r.id = p.row_id where p.state in ('M','U') and p.row_id is not "
                        "null and r.id is null") +
                    range + QStringLiteral(" group by p.enroll_no"));
        !gone)
        return gone.error();
    return from;
}

// Builds one input per number: its employee, its rows with their kept states, and its punches.
// Four parts come from separate queries and meet by the number's text. A failed query gives an
// error and no partial inputs.
Result<std::vector<DayDerivation::Input>> PunchLedger::read(const std::map<QString, QDate>& numbers,
                                                            const QString& workUnits)
{
    std::vector<DayDerivation::Input> inputs;
    // Without numbers the lists below would be empty, and `in ()` is no valid SQL.
    if (numbers.empty())
        return inputs;
    if (Result<void> ready = ensureTables(); !ready)
        return ready.error();
    // Holds positions rather than pointers, because `inputs` grows while the map is filled.
    std::map<QString, std::size_t> at;
    QStringList list;
    QStringList rowRanges;
    QStringList punchRanges;
    for (const auto& [enrollNo, from] : numbers) {
        at[enrollNo] = inputs.size();
        DayDerivation::Input& input = inputs.emplace_back();
        input.enrollNo = enrollNo;
        input.from = from;
        list.append(quoted(enrollNo));
        // Rows start one day before the punches: for a number due from 5 March, rows come from 4
        // March and punches from 5 March. The derivation so has the row before its first day at
        // hand.
        rowRanges.append(QStringLiteral("(r.id_contact = ") + quoted(enrollNo) +
                         QStringLiteral(" and r.tgl >= ") + dayText(from.addDays(-1)) + QLatin1Char(')'));
        punchRanges.append(QStringLiteral("(enroll_no = ") + quoted(enrollNo) +
                           QStringLiteral(" and punched_at >= ") + dayText(from) + QLatin1Char(')'));
    }

    // The active employees of the units holding the numbers.
    const Result<RecordSet> employees = m_db.query(
        QStringLiteral(
            "select cast(idelektronik as char) as enroll_no, idtbPegawai, skpd, shift, m1, k1, m2, k2, "
            "m3, k3, m4, k4, m5, k5, m6, k6, m7, k7 from tbPegawai where idelektronik in (") +
        list.join(QLatin1Char(',')) + QStringLiteral(") and skpd in (") + workUnits +
        QStringLiteral(") and kedudukanHukum = 'Aktif' order by id"));
    if (!employees)
        return employees.error();
    for (int i = 0; i < employees->RecordCount(); ++i) {
        const auto found = at.find(textOf(employees->value(i, QStringLiteral("enroll_no"))));
        // The match is by exact text; a holder whose number the server considers equal but spells
        // otherwise is passed over.
        if (found == at.end())
            continue;
        DayDerivation::Input& input = inputs[found->second];
        // Counting goes on after the first holder while its data stays that of the first by id:
        // three holders give holders 3 and one employee. The count is what tells the derivation
        // that the number is ambiguous.
        if (++input.holders > 1)
            continue;
        EmployeeRecord e;
        e.id = employees->value(i, QStringLiteral("idtbPegawai"));
        e.skpd = employees->value(i, QStringLiteral("skpd"));
        e.shift = employees->value(i, QStringLiteral("shift"));
        // Columns count from 1 and the arrays from 0: m1 and k1 go to index 0, m7 and k7 to index
        // 6.
        for (int d = 0; d < 7; ++d) {
            e.start[std::size_t(d)] = employees->value(i, QStringLiteral("m%1").arg(d + 1));
            e.end[std::size_t(d)] = employees->value(i, QStringLiteral("k%1").arg(d + 1));
        }
        input.employee = e;
    }

    // The rows, with what the gateway keeps of them.
    const Result<RecordSet> rows = m_db.query(
        QStringLiteral(
            "select r.id, cast(r.id_contact as char) as contact, r.tgl, cast(r.skpd as char) as unit, ") +
        columnsAsText(QStringLiteral("r"), QString()) +
        QStringLiteral(
            ", s.row_id as kept, s.enroll_no as kept_contact, s.day as kept_day, s.skpd as kept_unit, "
            "s.edited, ") +
        [] {
            // The b_, o_ and w_ columns keep their own names in the result, which is how
            // valuesOf() finds them by prefix beside the unprefixed values of the row.
            QStringList kept;
            for (const QString& prefix : {QStringLiteral("b_"), QStringLiteral("o_"), QStringLiteral("w_")}) {
                for (const QString& name : columnNames(prefix))
                    kept.append(QStringLiteral("s.") + name);
            }
            return kept.join(QStringLiteral(", "));
        }() +
        QStringLiteral(" from tbRwKehadiran r left join ravelin_day s on s.row_id = r.id where r.skpd in (") +
        workUnits + QStringLiteral(") and (") + rowRanges.join(QStringLiteral(" or ")) +
        QStringLiteral(") order by r.id_contact, r.tgl, r.id"));
    if (!rows)
        return rows.error();
    for (int i = 0; i < rows->RecordCount(); ++i) {
        const auto found = at.find(textOf(rows->value(i, QStringLiteral("contact"))));
        if (found == at.end())
            continue;
        DayDerivation::Input& input = inputs[found->second];
        // The reference stays good through this pass: the state goes into another container, and
        // nothing more is added to `rows` until the next one.
        DayRow& row = input.rows.emplace_back();
        row.id = rows->value(i, QStringLiteral("id")).toLongLong();
        row.contact = textOf(rows->value(i, QStringLiteral("contact")));
        row.day = rows->value(i, QStringLiteral("tgl")).toDate();
        row.skpd = textOf(rows->value(i, QStringLiteral("unit")));
        row.values = valuesOf(*rows, i, QString());
        // `kept` is the joined row_id, so NULL means ravelin_day has nothing for this row. The
        // input then has the row without an entry in `states`.
        if (rows->value(i, QStringLiteral("kept")).isNull())
            continue;
        RowState s;
        s.rowId = row.id;
        // Number, day and unit as they were when the state was kept, which can differ from the
        // row's present ones read above.
        s.contact = textOf(rows->value(i, QStringLiteral("kept_contact")));
        s.day = rows->value(i, QStringLiteral("kept_day")).toDate();
        s.skpd = textOf(rows->value(i, QStringLiteral("kept_unit")));
        s.edited = rows->value(i, QStringLiteral("edited")).toInt() != 0;
        s.base = valuesOf(*rows, i, QStringLiteral("b_"));
        s.ownDay = valuesOf(*rows, i, QStringLiteral("o_"));
        s.written = valuesOf(*rows, i, QStringLiteral("w_"));
        input.states.emplace(row.id, s);
    }

    // The kept punches, in the order they are merged.
    const Result<RecordSet> punches = m_db.query(
        QStringLiteral("select id, terminal, enroll_no, date_format(punched_at, '%Y-%m-%d %H:%i:%s') as t, "
                       "verify_mode, location, state, row_id, role, hold from ravelin_punch where state in "
                       "('N','M','U') and (") +
        punchRanges.join(QStringLiteral(" or ")) +
        QStringLiteral(") order by enroll_no, punched_at, terminal, id"));
    if (!punches)
        return punches.error();
    for (int i = 0; i < punches->RecordCount(); ++i) {
        const auto found = at.find(textOf(punches->value(i, QStringLiteral("enroll_no"))));
        if (found == at.end())
            continue;
        KeptPunch& p = inputs[found->second].punches.emplace_back();
        p.id = punches->value(i, QStringLiteral("id")).toLongLong();
        // Taken from the map's key, so that the punch carries the number exactly as the input
        // does.
        p.enrollNo = found->first;
        p.terminal = textOf(punches->value(i, QStringLiteral("terminal")));
        p.time = QDateTime::fromString(textOf(punches->value(i, QStringLiteral("t"))), kStamp);
        p.verifyMode = textOf(punches->value(i, QStringLiteral("verify_mode")));
        p.location = textOf(punches->value(i, QStringLiteral("location")));
        const QString state = textOf(punches->value(i, QStringLiteral("state")));
        // A cell without text counts as a punch still to be merged.
        p.state = state.isEmpty() ? 'N' : state.at(0).toLatin1();
        // NULL reads as 0, which stands for "no row" in memory; writePunches() turns 0 back into
        // NULL.
        p.rowId = punches->value(i, QStringLiteral("row_id")).toLongLong();
        const QString role = textOf(punches->value(i, QStringLiteral("role")));
        // writePunches() stores the enum's own character, so the values of Role have to agree with
        // these letters. A letter other than 'O' and 'C', the default 'X' included, reads as None.
        p.role = role == QLatin1String("O")   ? KeptPunch::Role::Own
                 : role == QLatin1String("C") ? KeptPunch::Role::Closes
                                              : KeptPunch::Role::None;
        const int hold = punches->value(i, QStringLiteral("hold")).toInt();
        // Stored as the enum's integer in the same way: InRow has to be 1 and Role 2.
        p.hold = hold == 1   ? KeptPunch::Hold::InRow
                 : hold == 2 ? KeptPunch::Hold::Role
                             : KeptPunch::Hold::Free;
    }
    return inputs;
}

// Makes the day rows the derivation asks for, many at once and, when the table refuses a
// statement, one by one. Success does not mean every row was made: those turned down are in
// `refused` by number and day, and the caller has to look there.
Result<void> PunchLedger::make(const std::vector<DayDerivation::RowToMake>& rows,
                               std::set<std::pair<QString, QDate>>& refused)
{
    // The merge's insert. Another gateway may have made the same row
    // meanwhile: the day's key keeps one, and that one is taken.
    const QString insert =
        QStringLiteral("insert into tbRwKehadiran "
                       "(id_contact,tgl,id_shift,verifikasi,skpd,jadwal_masuk,jadwal_keluar,idtbPegawai) "
                       "values ");
    // An assignment without effect. It turns a duplicate key into a success and leaves the
    // existing row's values alone.
    const QString keep = QStringLiteral(" on duplicate key update id = id");
    QStringList values;
    for (const DayDerivation::RowToMake& m : rows) {
        const DayValues& v = m.row.values;
        // The cells follow the column list above one for one. Positions in `values` equal those in
        // `rows`, which the single tries below use to name a refused row.
        values.append(QLatin1Char('(') + quoted(m.row.contact) + QLatin1Char(',') + dayText(m.row.day) +
                      QLatin1Char(',') +
                      (m.shift.isNull() ? QStringLiteral("NULL") : quoted(m.shift.toString())) +
                      QLatin1Char(',') + orNull(v[DayColumn::Verifikasi]) + QLatin1Char(',') +
                      quoted(m.row.skpd) + QLatin1Char(',') + orNull(v[DayColumn::JadwalMasuk]) +
                      QLatin1Char(',') + orNull(v[DayColumn::JadwalKeluar]) + QLatin1Char(',') +
                      orNull(v[DayColumn::IdtbPegawai]) + QLatin1Char(')'));
    }
    const Result<void> together =
        chunked(insert, values, keep, [this](const QString& sql) { return exec(sql); });
    // Two errors are not worth single tries: after a conflict the whole transaction is the
    // caller's to repeat, and on a lost connection each row would fail alike.
    if (together || PullRules::isConflict(together.error()) || PullRules::isConnectionLoss(together.error()))
        return together;
    // A row the table refuses (a trigger, a value): each alone, so that one
    // row's refusal is its own box and the others are made.
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Rows of chunks that went in before the failure come by again here and change nothing,
        // thanks to `keep`. With 2500 rows and a refusal in the second thousand, the first 1000
        // are such repeats.
        const QString statement = insert + values[i] + keep;
        // Sent directly and not through exec(), so the failure can be told apart and reported with
        // its statement.
        if (m_db.DbExecute(statement, false))
            continue;
        const Error failure = m_db.lastError();
        if (PullRules::isConflict(failure) || PullRules::isConnectionLoss(failure))
            return failure;
        // Reported here because the method itself goes on and returns success.
        m_db.reportFailure(statement, failure);
        refused.insert({rows[std::size_t(i)].row.contact, rows[std::size_t(i)].row.day});
    }
    return {};
}

// Stores a batch of derivations; run it inside a transaction. An empty result means the steps went
// through. Ids in the result are rows that no longer hold what was written: the states and punches
// are then not stored, but row updates already made stand until the caller rolls back.
// `refusedRows` is filled by the first step and read by the later ones, so the row step has to
// come first.
Result<std::vector<qint64>> PunchLedger::write(const std::vector<const DayDerivation::Output*>& outputs,
                                               const QString& workUnits, std::map<qint64, Error>& refusedRows)
{
    if (Result<void> rows = writeRows(outputs, refusedRows); !rows)
        return rows.error();
    const Result<std::vector<qint64>> stale = staleRows();
    // One return for both cases: an error, or a list with rows in it.
    if (!stale || !stale->empty())
        return stale;
    if (Result<void> states = writeStates(outputs, refusedRows); !states)
        return states.error();
    // Runs before the punches are written, because it reaches by row and day also punches the
    // outputs do not contain; for those they do contain, writePunches() then sets the final hold.
    if (Result<void> held = holdInRebasedRows(outputs, refusedRows); !held)
        return held.error();
    if (Result<void> kept = writePunches(outputs, workUnits, refusedRows); !kept)
        return kept.error();
    return std::vector<qint64>();
}

// The rows' new values and the values they must still hold, in a table of
// this connection with the table's own column types, then one update.
Result<void> PunchLedger::writeRows(const std::vector<const DayDerivation::Output*>& outputs,
                                    std::map<qint64, Error>& refusedRows)
{
    // Each column comes twice, n_ for the new value and c_ for the value the row must still hold.
    // The insert names no columns, so this order has to be that of the cells below.
    QStringList typed;
    for (const DayColumn c : DayValues::all()) {
        const QString name = QLatin1String(DayValues::name(c));
        typed.append(name + QStringLiteral(" as n_") + name);
        typed.append(name + QStringLiteral(" as c_") + name);
    }
    // `limit 0` copies column types and no rows, so new values are converted as the real table
    // would convert them. The table outlives the call on this connection, hence the delete. A
    // truncate would commit the open transaction, and a temporary table's creation does not.
    for (const QString& statement : QStringList{
             QStringLiteral(
                 "create temporary table if not exists ravelin_rows (primary key (row_id)) select id as "
                 "row_id, ") +
                 typed.join(QStringLiteral(", ")) + QStringLiteral(" from tbRwKehadiran limit 0"),
             QStringLiteral("delete from ravelin_rows")}) {
        if (Result<void> done = exec(statement); !done)
            return done;
    }
    QStringList rows;
    std::vector<const DayDerivation::RowWrite*> writes;
    for (const DayDerivation::Output* out : outputs) {
        for (const DayDerivation::RowWrite& w : out->writes) {
            // Points into `outputs`, which stays unchanged during the call; the single tries need
            // the writes themselves and not their text.
            writes.push_back(&w);
            QStringList cells{QString::number(w.rowId)};
            for (const DayColumn c : DayValues::all()) {
                cells.append(orNull(w.values[c]));
                cells.append(orNull(w.expected[c]));
            }
            rows.append(QLatin1Char('(') + cells.join(QLatin1Char(',')) + QLatin1Char(')'));
        }
    }
    // ravelin_rows was emptied above, so staleRows() finds no leftovers of an earlier batch when
    // this one writes no rows.
    if (rows.isEmpty())
        return {};
    QStringList sets;
    for (const DayColumn c : DayValues::all()) {
        const QString name = QLatin1String(DayValues::name(c));
        sets.append(QStringLiteral("r.") + name + QStringLiteral(" = t.n_") + name);
    }
    // The guard stands in the where clause: a row somebody changed since it was read does not
    // match and keeps its values, without an error from the server.
    const QString update =
        QStringLiteral("update tbRwKehadiran r join ravelin_rows t on r.id = t.row_id set ") +
        sets.join(QStringLiteral(", ")) + QStringLiteral(" where ") +
        stillAsRead(QStringLiteral("r"), QStringLiteral("t.c_"));
    Result<void> written = chunked(QStringLiteral("insert into ravelin_rows values "), rows, QString(),
                                   [this](const QString& sql) { return exec(sql); });
    if (written)
        written = exec(update);
    // As in make(), a conflict or a lost connection belongs to the caller, and single tries are
    // left for errors that come from the data.
    if (written || PullRules::isConflict(written.error()) || PullRules::isConnectionLoss(written.error()))
        return written;
    // A value the table refuses (a text longer than its column, a trigger):
    // each row alone, so that one row's refusal is its own box.
    if (Result<void> emptied = exec(QStringLiteral("delete from ravelin_rows")); !emptied)
        return emptied;
    for (const DayDerivation::RowWrite* w : writes) {
        if (Result<void> alone = writeRowAlone(*w, refusedRows); !alone)
            return alone;
    }
    return {};
}

// Writes one row under the same guard as the joint update. A refusal by the table is noted in
// `refusedRows` and returned as success, so that the other rows go on; conflicts and lost
// connections are returned as errors.
Result<void> PunchLedger::writeRowAlone(const DayDerivation::RowWrite& write,
                                        std::map<qint64, Error>& refusedRows)
{
    QStringList sets;
    QStringList guard;
    for (const DayColumn c : DayValues::all()) {
        const QString name = QLatin1String(DayValues::name(c));
        // Sets the columns that differ, while the guard below covers all of them. A row with one
        // changed column so gets one assignment and still a full check of what was read.
        if (!DayValues::sameValue(c, write.values[c], write.expected[c]))
            sets.append(name + QStringLiteral("=") + orNull(write.values[c]));
        guard.append(name + QStringLiteral(" <=> ") + orNull(write.expected[c]));
    }
    // With nothing to set the statement would have an empty `set` list.
    if (sets.isEmpty())
        return {};
    const QString statement = QStringLiteral("update tbRwKehadiran set ") + sets.join(QLatin1Char(',')) +
                              QStringLiteral(" where id=") + QString::number(write.rowId) +
                              QStringLiteral(" and ") + guard.join(QStringLiteral(" and "));
    if (m_db.DbExecute(statement, false))
        return {};
    const Error failure = m_db.lastError();
    if (PullRules::isConflict(failure) || PullRules::isConnectionLoss(failure))
        return failure;
    m_db.reportFailure(statement, failure);
    // Later steps look the id up here: writeStates() keeps no state for the row, and
    // writePunches() leaves its punches to be merged.
    refusedRows.emplace(write.rowId, failure);
    // Not written: nothing of it is kept as written either.
    return exec(QStringLiteral("delete from ravelin_rows where row_id = ") + QString::number(write.rowId));
}

// Rows that do not hold what was written: changed since they were read (HR,
// another gateway), or gone.
Result<std::vector<qint64>> PunchLedger::staleRows()
{
    // Compares with the new values, not with the expected ones: a row that another gateway has
    // already brought to the same values is not stale. The left join gives NULL for a row that is
    // gone.
    const Result<RecordSet> rows =
        m_db.query(QStringLiteral("select t.row_id from ravelin_rows t left join tbRwKehadiran r on r.id = "
                                  "t.row_id where r.id is null or not (") +
                   [] {
                       QStringList same;
                       for (const DayColumn c : DayValues::all()) {
                           const QString name = QLatin1String(DayValues::name(c));
                           // `<=>` yields true or false even for NULL cells, so the `not (...)`
                           // around the list cannot come out unknown and lose a row.
                           same.append(QStringLiteral("r.") + name + QStringLiteral(" <=> t.n_") + name);
                       }
                       return same.join(QStringLiteral(" and "));
                   }() +
                   QLatin1Char(')'));
    if (!rows)
        return rows.error();
    std::vector<qint64> stale;
    for (int i = 0; i < rows->RecordCount(); ++i)
        stale.push_back(rows->value(i, QStringLiteral("row_id")).toLongLong());
    return stale;
}

// What the gateway keeps of the rows, what it wrote copied back from the
// rows themselves (as the table holds it).
Result<void> PunchLedger::writeStates(const std::vector<const DayDerivation::Output*>& outputs,
                                      const std::map<qint64, Error>& refusedRows)
{
    // The b_ and o_ names, in the order in which base and ownDay are put into each row of values.
    // The w_ columns are missing because their values come from the rows themselves.
    QStringList kept;
    for (const QString& prefix : {QStringLiteral("b_"), QStringLiteral("o_")})
        kept.append(columnNames(prefix));
    // Joining with " VARCHAR(255) NULL, " puts the type after every name but the last, which gets
    // it from the text that follows.
    for (const QString& statement : QStringList{
             QStringLiteral(
                 "create temporary table if not exists ravelin_states (row_id BIGINT NOT NULL, enroll_no "
                 "VARCHAR(20) NOT NULL, day DATE NOT NULL, skpd VARCHAR(64) NOT NULL, edited TINYINT NOT "
                 "NULL, ") +
                 kept.join(QStringLiteral(" VARCHAR(255) NULL, ")) +
                 QStringLiteral(" VARCHAR(255) NULL, PRIMARY KEY (row_id))"),
             QStringLiteral("delete from ravelin_states")}) {
        if (Result<void> done = exec(statement); !done)
            return done;
    }
    QStringList rows;
    for (const DayDerivation::Output* out : outputs) {
        for (const RowState& s : out->states) {
            // The table turned this row's values down, so a state describing them would not fit
            // the row.
            if (refusedRows.count(s.rowId) > 0)
                continue;
            // No column list in the insert: number of row, contact, day, unit, edited, then base
            // and ownDay, as the temporary table was created.
            rows.append(QLatin1Char('(') + QString::number(s.rowId) + QLatin1Char(',') + quoted(s.contact) +
                        QLatin1Char(',') + dayText(s.day) + QLatin1Char(',') + quoted(s.skpd) +
                        QLatin1Char(',') + (s.edited ? QLatin1Char('1') : QLatin1Char('0')) +
                        QLatin1Char(',') + valuesText(s.base) + QLatin1Char(',') + valuesText(s.ownDay) +
                        QLatin1Char(')'));
        }
    }
    if (rows.isEmpty())
        return {};
    if (Result<void> filled = chunked(QStringLiteral("insert into ravelin_states values "), rows, QString(),
                                      [this](const QString& sql) { return exec(sql); });
        !filled)
        return filled;
    const QStringList written = columnNames(QStringLiteral("w_"));
    QStringList fromRow;
    // Cast to text just as columnsAsText() does when reading. A value the column stores in another
    // form than it was given is thus kept in the stored form, and the next read does not take the
    // difference for an edit.
    for (const DayColumn c : DayValues::all())
        fromRow.append(QStringLiteral("cast(r.") + QLatin1String(DayValues::name(c)) +
                       QStringLiteral(" as char)"));
    // A row's state changed in place: every column is set either way.
    QStringList updated;
    for (const QStringList& columns : {QStringList{QStringLiteral("enroll_no"), QStringLiteral("day"),
                                                   QStringLiteral("skpd"), QStringLiteral("edited")},
                                       kept, written}) {
        for (const QString& c : columns)
            updated.append(c + QStringLiteral(" = values(") + c + QLatin1Char(')'));
    }
    // The inner join drops states whose row no longer exists. Select list and column list have to
    // run in step: the five fixed columns, b_ and o_ from the temporary table, then w_ from the
    // row.
    return exec(
        QStringLiteral("insert into ravelin_day (row_id, enroll_no, day, skpd, edited, ") +
        kept.join(QStringLiteral(", ")) + QStringLiteral(", ") + written.join(QStringLiteral(", ")) +
        QStringLiteral(") select t.row_id, t.enroll_no, t.day, t.skpd, t.edited, t.") +
        kept.join(QStringLiteral(", t.")) + QStringLiteral(", ") + fromRow.join(QStringLiteral(", ")) +
        QStringLiteral(" from ravelin_states t join tbRwKehadiran r on r.id = t.row_id on duplicate key "
                       "update ") +
        updated.join(QStringLiteral(", ")));
}

// The punches merged into a row that is now its own base are held in it,
// also those of its day the derivation did not read (the days before its
// first). Around a row HR edited, the punches of its day and the next merged
// before keep their roles.
Result<void> PunchLedger::holdInRebasedRows(const std::vector<const DayDerivation::Output*>& outputs,
                                            const std::map<qint64, Error>& refusedRows)
{
    QStringList rows;
    QStringList around;
    for (const DayDerivation::Output* out : outputs) {
        for (const DayDerivation::Rebase& r : out->rebased) {
            // A refused row did not take its new values, so nothing can be said to be held in it.
            if (refusedRows.count(r.rowId) > 0)
                continue;
            const QString id = QString::number(r.rowId);
            rows.append(id);
            // For an edited row of 5 March this takes punches from 5 March 00:00 until before 7
            // March 00:00. Those of the row itself are excluded, as the first statement deals with
            // them.
            if (r.edited)
                around.append(QStringLiteral("(enroll_no = ") + quoted(r.contact) +
                              QStringLiteral(" and punched_at >= ") + dayText(r.day) +
                              QStringLiteral(" and punched_at < ") + dayText(r.day.addDays(2)) +
                              QStringLiteral(" and row_id <> ") + id + QLatin1Char(')'));
        }
    }
    if (rows.isEmpty())
        return {};
    // This one has to run first. The second touches punches with hold 0 alone, so one just set to
    // 1 is not lowered to 2.
    QStringList statements{
        QStringLiteral("update ravelin_punch set hold = 1 where hold <> 1 and state in ('M','U') "
                       "and row_id in (") +
        rows.join(QLatin1Char(',')) + QLatin1Char(')')};
    if (!around.isEmpty())
        statements.append(
            QStringLiteral("update ravelin_punch set hold = 2 where hold = 0 and state in ('M','U') "
                           "and row_id is not null and (") +
            around.join(QStringLiteral(" or ")) + QLatin1Char(')'));
    // Both statements set fixed values under conditions, so running them again after a rollback
    // gives the same result.
    for (const QString& statement : statements) {
        if (Result<void> done = exec(statement); !done)
            return done;
    }
    return {};
}

Result<void> PunchLedger::writePunches(const std::vector<const DayDerivation::Output*>& outputs,
                                       const QString& workUnits, const std::map<qint64, Error>& refusedRows)
{
    QStringList changed;
    QStringList fresh;
    // The last three cells of both inserts below: row, role and hold. A rowId of 0 is written as
    // NULL, the reverse of what read() does.
    const auto rowOf = [](const KeptPunch& p) -> QString {
        return (p.rowId != 0 ? QString::number(p.rowId) : QStringLiteral("NULL")) + QLatin1Char(',') +
               quoted(QString(QLatin1Char(char(p.role)))) + QLatin1Char(',') + QString::number(int(p.hold));
    };
    for (const DayDerivation::Output* out : outputs) {
        // A copy on purpose: the state may be changed for the statement while the caller's output
        // stays as derived.
        for (KeptPunch p : out->punches) {
            // A punch that went to a row the table refused stays to be merged.
            if (refusedRows.count(p.rowId) > 0)
                p.state = 'N';
            const QString state = quoted(QString(QLatin1Char(p.state)));
            // An id of 0 marks a punch not in the table yet, such as one store() returned. Those
            // need all columns; the others are found by id and need what the derivation can
            // change.
            if (p.id == 0)
                fresh.append(QLatin1Char('(') + quoted(p.terminal) + QLatin1Char(',') + quoted(p.enrollNo) +
                             QLatin1Char(',') + quoted(p.time.toString(kStamp)) + QLatin1Char(',') +
                             quoted(p.verifyMode) + QLatin1Char(',') + quoted(workUnits) + QLatin1Char(',') +
                             quoted(p.location) + QLatin1Char(',') + state + QLatin1Char(',') + rowOf(p) +
                             QLatin1Char(')'));
            else
                changed.append(QLatin1Char('(') + QString::number(p.id) + QLatin1Char(',') + state +
                               QLatin1Char(',') + rowOf(p) + QLatin1Char(')'));
        }
    }
    // New punches are kept with what they did. Another gateway may have kept
    // the same punch meanwhile: the derivation took it in, and it is noted so.
    if (Result<void> kept =
            chunked(QStringLiteral("insert into ravelin_punch (terminal, enroll_no, punched_at, "
                                   "verify_mode, work_units, location, state, row_id, role, hold) "
                                   "values "),
                    fresh,
                    QStringLiteral(" on duplicate key update state = values(state), row_id = "
                                   "values(row_id), role = values(role), hold = values(hold)"),
                    [this](const QString& sql) { return exec(sql); });
        !kept)
        return kept;
    // The new punches are written by now, so a batch without kept ones is finished here.
    if (changed.isEmpty())
        return {};
    // The changes go through a temporary table so that one joined update serves all punches,
    // instead of one statement for each.
    for (const QString& statement : QStringList{
             QStringLiteral(
                 "create temporary table if not exists ravelin_punch_now (id BIGINT NOT NULL, state CHAR(1) "
                 "NOT NULL, row_id BIGINT NULL, role CHAR(1) NOT NULL, hold TINYINT NOT NULL, PRIMARY KEY "
                 "(id))"),
             QStringLiteral("delete from ravelin_punch_now")}) {
        if (Result<void> done = exec(statement); !done)
            return done;
    }
    if (Result<void> filled = chunked(QStringLiteral("insert into ravelin_punch_now values "), changed,
                                      QString(), [this](const QString& sql) { return exec(sql); });
        !filled)
        return filled;
    // Number, terminal, time and location of a kept punch stay untouched; a derivation changes its
    // state, row, role and hold.
    return exec(QStringLiteral("update ravelin_punch p join ravelin_punch_now n on p.id = n.id set p.state = "
                               "n.state, p.row_id = n.row_id, p.role = n.role, p.hold = n.hold"));
}

// Looks without creating or altering anything, for a caller that must not change the database.
// Errors of the query are kept apart from the answer "not there".
Result<bool> PunchLedger::tablesPresent()
{
    if (m_tablesReady)
        return true;
    const Result<RecordSet> found = m_db.query(QStringLiteral(
        "select (select count(*) from information_schema.tables where table_schema = database() and "
        "table_name in ('ravelin_punch', 'ravelin_day', 'ravelin_terminal')) as tables, (select count(*) "
        "from information_schema.columns where table_schema = database() and table_name = 'ravelin_punch' "
        "and column_name = 'hold') as current"));
    if (!found)
        return found.error();
    // All three tables and the `hold` column are needed; a punch table without that column counts
    // as absent. A positive answer is remembered and spares ensureTables() its work too, a
    // negative one is asked again next time.
    m_tablesReady = found->value(0, QStringLiteral("tables")).toInt() == 3 &&
                    found->value(0, QStringLiteral("current")).toInt() == 1;
    return m_tablesReady;
}

// Lists the punches of one number that still wait for their day, both end days included: 6 to 7
// March covers 6 March 00:00 until before 8 March 00:00. read() leaves this state out, so they do
// not show up among its inputs.
Result<std::vector<KeptPunch>> PunchLedger::keptAhead(const QString& enrollNo, const QDate& from,
                                                      const QDate& to)
{
    if (Result<void> ready = ensureTables(); !ready)
        return ready.error();
    const Result<RecordSet> rows = m_db.query(
        QStringLiteral("select id, terminal, date_format(punched_at, '%Y-%m-%d %H:%i:%s') as t, verify_mode, "
                       "location from ravelin_punch where state = 'F' and enroll_no = ") +
        quoted(enrollNo) + QStringLiteral(" and punched_at >= ") + dayText(from) +
        QStringLiteral(" and punched_at < ") + dayText(to.addDays(1)) +
        QStringLiteral(" order by punched_at, terminal, id"));
    if (!rows)
        return rows.error();
    std::vector<KeptPunch> ahead;
    for (int i = 0; i < rows->RecordCount(); ++i) {
        // Row, role and hold keep the defaults of KeptPunch, since a punch in this state has gone
        // to no row.
        KeptPunch& p = ahead.emplace_back();
        p.id = rows->value(i, QStringLiteral("id")).toLongLong();
        p.enrollNo = enrollNo;
        p.terminal = textOf(rows->value(i, QStringLiteral("terminal")));
        p.time = QDateTime::fromString(textOf(rows->value(i, QStringLiteral("t"))), kStamp);
        p.verifyMode = textOf(rows->value(i, QStringLiteral("verify_mode")));
        p.location = textOf(rows->value(i, QStringLiteral("location")));
        p.state = 'F';
    }
    return ahead;
}

// Without the word "session" the isolation level holds for the next transaction alone, so it is
// sent again each time and directly before the start.
Result<void> PunchLedger::begin()
{
    // Each statement reads what is committed when it runs: another
    // gateway's rows made meanwhile are found, not made a second time.
    if (Result<void> isolated = exec(QStringLiteral("set transaction isolation level read committed"));
        !isolated)
        return isolated;
    if (Result<void> begun = exec(QStringLiteral("start transaction")); !begun)
        return begun;
    // Set after the start succeeded, so both statements above can still be repeated by exec().
    // From here on a conflict is returned, because the server may have undone earlier statements
    // that a single repeat would not bring back.
    m_inTransaction = true;
    return {};
}

Result<void> PunchLedger::commit()
{
    // The flag is still set while this runs, so exec() does not repeat a refused commit. A second
    // one would find no open transaction, succeed, and hide that the work was undone.
    const Result<void> committed = exec(QStringLiteral("commit"));
    // A commit refused on a conflict has rolled the transaction back.
    m_inTransaction = false;
    // The flag is down on failure as well, so the caller can go straight to a new begin().
    return committed;
}

void PunchLedger::rollback()
{
    // On a lost connection the server has rolled back already.
    (void)m_db.DbExecute(QStringLiteral("rollback"), false);
    // Cleared whatever the server answered, so that later statements stand alone again and exec()
    // may repeat them.
    m_inTransaction = false;
}
