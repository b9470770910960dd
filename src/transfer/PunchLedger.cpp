#include "PunchLedger.h"

#include "FieldText.h"
#include "Fungsi.h"
#include "PullRules.h"
#include "SqlText.h"

#include <QStringList>

#include <algorithm>

namespace {

// Punches per insert statement into the pull's scratch table.
constexpr std::size_t kRowsPerInsert = 1000;

// The day-row columns the merge writes. Their state before the merge's first
// punch is kept as text: the server converts it back on the way in.
const QStringList kMergeColumns =
    QStringLiteral("status hadir masuk keluar terlambat pulang_awal lembur ceklog2 ceklog3 lokasi "
                   "lokasi_keluar verifikasi jadwal_masuk jadwal_keluar idtbPegawai")
        .split(QLatin1Char(' '));

// Columns the merge's own insert writes: a row it made keeps them on a reset,
// every other merge column goes back to the table's default.
const QStringList kWrittenByInsert =
    QStringLiteral("verifikasi jadwal_masuk jadwal_keluar idtbPegawai").split(QLatin1Char(' '));

QString quoted(const QString& value)
{
    return QLatin1Char('\'') + SqlText::escape(value) + QLatin1Char('\'');
}

QString dayText(const QDate& day)
{
    return quoted(day.toString(QStringLiteral("yyyy-MM-dd")));
}

// A status the merge itself leaves: the roster's absent mark, or the
// present mark the merge writes over it. Anything else is HR's.
const QString kMergeStatus = QStringLiteral("IFNULL(r.status,'') in ('','TK')");

// The pull's punches that are not yet stored as merged: the ones whose
// arrival may come after later punches, and whose rows are about to be
// touched for the first time.
const QString kNewPunches =
    QStringLiteral("n.future = 0 and not exists (select 1 from ravelin_punch s where s.terminal = n.terminal "
                   "and s.enroll_no = n.enroll_no and s.punched_at = n.punched_at and s.state = 'M')");

} // namespace

PunchLedger::PunchLedger(Fungsi& db) : m_db(db) {}

Result<void> PunchLedger::exec(const QString& sql)
{
    // Outside a transaction every statement stands alone and gives the same
    // rows when run again, so one the server rolled back on a conflict (a
    // second gateway storing the same punches) is run again here. In a
    // transaction the whole of it is the caller's to run again.
    for (qint32 retry = 1; !m_db.DbExecute(sql, false); ++retry) {
        if (m_inTransaction || !PullRules::isConflict(m_db.lastError()) ||
            retry > PullRules::kConflictRetries)
            return m_db.lastError();
        ++m_retries;
        PullRules::pauseBeforeRetry(retry);
    }
    return {};
}

Result<void> PunchLedger::ensureTables()
{
    if (m_tablesReady)
        return {};
    QString baseColumns;
    for (const QString& column : kMergeColumns)
        baseColumns += column + QStringLiteral(" VARCHAR(255) NULL, ");
    const QStringList statements{
        QStringLiteral(
            "create table if not exists ravelin_punch ("
            "id BIGINT NOT NULL AUTO_INCREMENT, terminal VARCHAR(100) NOT NULL, "
            "enroll_no VARCHAR(20) NOT NULL, punched_at DATETIME NOT NULL, "
            "verify_mode VARCHAR(20) NOT NULL, work_units VARCHAR(255) NOT NULL, "
            "location VARCHAR(100) NOT NULL, state CHAR(1) NOT NULL, "
            "stored_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY (id), "
            "UNIQUE KEY uq_punch (terminal, enroll_no, punched_at), "
            "KEY ix_punch_employee (enroll_no, punched_at)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"),
        QStringLiteral("create table if not exists ravelin_day_base (row_id INT NOT NULL, "
                       "made_by_merge TINYINT NOT NULL, ") +
            baseColumns + QStringLiteral("PRIMARY KEY (row_id)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"),
        QStringLiteral("create table if not exists ravelin_rederive (enroll_no VARCHAR(20) NOT NULL, "
                       "work_units VARCHAR(255) NOT NULL, from_day DATE NOT NULL, "
                       "PRIMARY KEY (enroll_no, work_units)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"),
    };
    for (const QString& statement : statements) {
        if (Result<void> done = exec(statement); !done)
            return done;
    }
    m_tablesReady = true;
    return {};
}

namespace {

QString timeText(const PulledPunch& p)
{
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                             p.second);
}

// The end of the days a punch's merge reads: its own and the next.
QString windowEnd(const QDate& day)
{
    return day.addDays(2).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

QString punchKey(qint32 enrollNo, const QString& terminal, const QString& time)
{
    return QString::number(enrollNo) + QLatin1Char('|') + terminal + QLatin1Char('|') + time;
}

} // namespace

Result<std::map<qint32, std::vector<PunchLedger::Merged>>> PunchLedger::mergedSince(const QDate& from)
{
    const Result<RecordSet> rows = m_db.query(
        QStringLiteral("select enroll_no, terminal, date_format(punched_at, '%Y-%m-%d %H:%i:%s') as t "
                       "from ravelin_punch where state = 'M' and punched_at >= ") +
        dayText(from) + QStringLiteral(" order by punched_at"));
    if (!rows)
        return rows.error();
    std::map<qint32, std::vector<Merged>> merged;
    for (int i = 0; i < rows->RecordCount(); ++i) {
        bool ok = false;
        const qint32 enrollNo = rows->value(i, QStringLiteral("enroll_no")).toString().toInt(&ok);
        if (ok)
            merged[enrollNo].push_back(Merged{textOf(rows->value(i, QStringLiteral("terminal"))),
                                              textOf(rows->value(i, QStringLiteral("t")))});
    }
    return merged;
}

Result<PunchLedger::PullPlan> PunchLedger::recordPull(const std::vector<PulledPunch>& punches,
                                                      const std::vector<Source>& sources,
                                                      const QString& workUnits, const QDate& today)
{
    if (Result<void> ready = ensureTables(); !ready)
        return ready.error();
    // The pull's punches, on this connection only (a connection opened
    // again has none).
    if (Result<void> made = exec(QStringLiteral(
            "create temporary table if not exists ravelin_pull (terminal VARCHAR(100) NOT NULL, "
            "enroll_no VARCHAR(20) NOT NULL, punched_at DATETIME NOT NULL, verify_mode VARCHAR(20) NOT NULL, "
            "location VARCHAR(100) NOT NULL, future TINYINT NOT NULL, KEY (enroll_no, punched_at))"));
        !made)
        return made.error();
    if (Result<void> emptied = exec(QStringLiteral("delete from ravelin_pull")); !emptied)
        return emptied.error();

    // The punches this pull may merge, by employee, with their time keys.
    struct Placed
    {
        std::size_t index;
        QString terminal;
        QString time;
        QDate day;
    };
    std::map<qint32, std::vector<Placed>> byEmployee;
    QDate first;
    QStringList rows;
    const auto flush = [&]() -> Result<void> {
        if (rows.isEmpty())
            return {};
        const Result<void> inserted =
            exec(QStringLiteral("insert into ravelin_pull "
                                "(terminal,enroll_no,punched_at,verify_mode,location,future) values ") +
                 rows.join(QLatin1Char(',')));
        rows.clear();
        return inserted;
    };
    for (std::size_t i = 0; i < punches.size(); ++i) {
        const PulledPunch& p = punches[i];
        const QDateTime time = p.time();
        if (!time.isValid() || p.source < 0 || std::size_t(p.source) >= sources.size())
            continue;
        const Source& source = sources[std::size_t(p.source)];
        const bool future = time.date() > today;
        rows.append(QLatin1Char('(') + quoted(source.terminal) + QLatin1Char(',') +
                    quoted(QString::number(p.enrollNo)) + QLatin1Char(',') + quoted(timeText(p)) +
                    QLatin1Char(',') + quoted(QString::number(p.verifyMode)) + QLatin1Char(',') +
                    quoted(source.location) + QLatin1Char(',') +
                    (future ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char(')'));
        if (std::size_t(rows.size()) >= kRowsPerInsert) {
            if (Result<void> inserted = flush(); !inserted)
                return inserted.error();
        }
        if (future)
            continue;
        byEmployee[p.enrollNo].push_back(Placed{i, source.terminal, timeText(p), time.date()});
        if (!first.isValid() || time.date() < first)
            first = time.date();
    }
    if (Result<void> inserted = flush(); !inserted)
        return inserted.error();

    PullPlan plan;
    plan.skip.assign(punches.size(), false);
    m_planned = {};
    for (const auto& [enrollNo, placed] : byEmployee) {
        QDate firstDay;
        for (const Placed& p : placed) {
            m_planned.pulled.insert(punchKey(enrollNo, p.terminal, p.time));
            if (!firstDay.isValid() || p.day < firstDay)
                firstDay = p.day;
        }
        m_planned.firstDay[enrollNo] = firstDay;
    }
    std::map<QString, QDate> late;
    if (first.isValid()) {
        // From the day before: markMerged() looks there for other pulls'
        // punches too (a punch's merge reads the day before's row).
        const Result<std::map<qint32, std::vector<Merged>>> merged = mergedSince(first.addDays(-1));
        if (!merged)
            return merged.error();
        for (const auto& [enrollNo, placed] : byEmployee) {
            const auto stored = merged->find(enrollNo);
            if (stored == merged->end())
                continue;
            std::set<std::pair<QString, QString>> inPull;
            for (const Placed& p : placed)
                inPull.emplace(p.terminal, p.time);
            std::set<std::pair<QString, QString>> mergedKeys;
            for (const Merged& o : stored->second) {
                mergedKeys.emplace(o.terminal, o.time);
                m_planned.merged.insert(punchKey(enrollNo, o.terminal, o.time));
            }
            for (const Placed& p : placed) {
                const bool repeat = mergedKeys.count({p.terminal, p.time}) > 0;
                const QString end = windowEnd(p.day);
                // Merged punches after this one on its day or the next: the
                // list is in time order, so they start past this punch's time
                // and end at the window's end.
                const std::vector<Merged>& later = stored->second;
                const auto after =
                    std::upper_bound(later.begin(), later.end(), p.time,
                                     [](const QString& t, const Merged& o) { return t < o.time; });
                for (auto o = after; o != later.end() && o->time < end; ++o) {
                    if (!repeat) {
                        // A new punch before one merged already: its days
                        // from the day before on are derived again.
                        const QString key = QString::number(enrollNo);
                        const QDate from = p.day.addDays(-1);
                        auto [at, added] = late.emplace(key, from);
                        if (!added && from < at->second)
                            at->second = from;
                        break;
                    }
                    if (inPull.count({o->terminal, o->time}) == 0) {
                        plan.skip[p.index] = true;
                        break;
                    }
                }
            }
        }
    }
    if (!late.empty()) {
        QStringList values;
        for (const auto& [enrollNo, from] : late)
            values.append(QLatin1Char('(') + quoted(enrollNo) + QLatin1Char(',') + quoted(workUnits) +
                          QLatin1Char(',') + dayText(from) + QLatin1Char(')'));
        if (Result<void> noted = exec(QStringLiteral("insert into ravelin_rederive (enroll_no, work_units, "
                                                     "from_day) values ") +
                                      values.join(QLatin1Char(',')) +
                                      QStringLiteral(" on duplicate key update from_day = least(from_day, "
                                                     "values(from_day))"));
            !noted)
            return noted.error();
    }

    // The rows a new punch may touch (its day's and the day before's), as
    // they are before it: a row kept earlier keeps its first state.
    QString kept;
    for (const QString& column : kMergeColumns)
        kept += QStringLiteral(", r.") + column;
    const QString keep =
        QStringLiteral("insert ignore into ravelin_day_base (row_id, made_by_merge, ") +
        kMergeColumns.join(QStringLiteral(", ")) + QStringLiteral(") select r.id, 0") + kept +
        QStringLiteral(" from tbRwKehadiran r join (select distinct n.enroll_no, "
                       "date(n.punched_at) as d from ravelin_pull n where ") +
        kNewPunches +
        QStringLiteral(") k on r.id_contact = k.enroll_no and r.tgl between k.d - interval 1 "
                       "day and k.d where r.skpd in (") +
        workUnits + QLatin1Char(')');
    // Every punch once; a repeat only moves its state on (a punch once
    // merged stays merged).
    const QString store =
        QStringLiteral("insert into ravelin_punch "
                       "(terminal, enroll_no, punched_at, verify_mode, work_units, location, state) "
                       "select n.terminal, n.enroll_no, n.punched_at, n.verify_mode, ") +
        quoted(workUnits) +
        QStringLiteral(", n.location, case when n.future then 'F' when (select count(*) from tbPegawai p "
                       "where p.idelektronik = n.enroll_no and p.skpd in (") +
        workUnits +
        QStringLiteral(") and p.kedudukanHukum = 'Aktif') = 1 then 'N' else 'U' end from ravelin_pull n "
                       "on duplicate key update state = if(ravelin_punch.state = 'M', 'M', values(state))");
    for (const QString& statement : {keep, store}) {
        if (Result<void> done = exec(statement); !done)
            return done.error();
    }
    Result<std::map<QString, QDate>> waiting = pending(workUnits);
    if (!waiting)
        return waiting.error();
    plan.waiting = std::move(waiting).value();
    return plan;
}

Result<void> PunchLedger::markMerged(const QString& workUnits)
{
    if (Result<void> interleaved = noteInterleaved(workUnits); !interleaved)
        return interleaved;
    if (Result<void> merged =
            exec(QStringLiteral("update ravelin_punch p join ravelin_pull n on p.terminal = n.terminal and "
                                "p.enroll_no = n.enroll_no "
                                "and p.punched_at = n.punched_at set p.state = 'M' where p.state = 'N'"));
        !merged)
        return merged;
    return exec(QStringLiteral("insert ignore into ravelin_day_base (row_id, made_by_merge) select r.id, 1 "
                               "from tbRwKehadiran r join (select distinct n.enroll_no, date(n.punched_at) "
                               "as d from ravelin_pull n where n.future = 0) k on r.id_contact = k.enroll_no "
                               "and r.tgl between k.d - interval 1 day and k.d where r.skpd in (") +
                workUnits + QLatin1Char(')'));
}

// Punches of the pull's employees that another pull (a second gateway, on
// another terminal) stored after this one planned, from the day before the
// employee's first punch of this pull on: the two pulls' merges may have
// met in any order, so the employee's days are derived again from the
// earlier of the two days before. The last of the two pulls to get here sees
// every punch of the other, which it stored before merging anything.
Result<void> PunchLedger::noteInterleaved(const QString& workUnits)
{
    if (m_planned.firstDay.empty())
        return {};
    QDate first;
    QStringList employees;
    for (const auto& [enrollNo, day] : m_planned.firstDay) {
        employees.append(quoted(QString::number(enrollNo)));
        if (!first.isValid() || day < first)
            first = day;
    }
    const Result<RecordSet> rows = m_db.query(
        QStringLiteral("select enroll_no, terminal, date_format(punched_at, '%Y-%m-%d %H:%i:%s') as t from "
                       "ravelin_punch where state in ('M','N') and punched_at >= ") +
        dayText(first.addDays(-1)) + QStringLiteral(" and enroll_no in (") +
        employees.join(QLatin1Char(',')) + QLatin1Char(')'));
    if (!rows)
        return rows.error();
    std::map<qint32, QDate> late;
    for (int i = 0; i < rows->RecordCount(); ++i) {
        bool ok = false;
        const qint32 enrollNo = textOf(rows->value(i, QStringLiteral("enroll_no"))).toInt(&ok);
        const QString time = textOf(rows->value(i, QStringLiteral("t")));
        const QString key = punchKey(enrollNo, textOf(rows->value(i, QStringLiteral("terminal"))), time);
        const auto firstDay = m_planned.firstDay.find(enrollNo);
        if (!ok || firstDay == m_planned.firstDay.end() || m_planned.pulled.count(key) > 0 ||
            m_planned.merged.count(key) > 0)
            continue;
        const QDate day = QDate::fromString(time.left(10), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid() || day < firstDay->second.addDays(-1))
            continue;
        const QDate from = std::min(day, firstDay->second).addDays(-1);
        auto [at, added] = late.emplace(enrollNo, from);
        if (!added && from < at->second)
            at->second = from;
    }
    if (late.empty())
        return {};
    QStringList values;
    for (const auto& [enrollNo, from] : late)
        values.append(QLatin1Char('(') + quoted(QString::number(enrollNo)) + QLatin1Char(',') +
                      quoted(workUnits) + QLatin1Char(',') + dayText(from) + QLatin1Char(')'));
    return exec(QStringLiteral("insert into ravelin_rederive (enroll_no, work_units, from_day) values ") +
                values.join(QLatin1Char(',')) +
                QStringLiteral(" on duplicate key update from_day = least(from_day, values(from_day))"));
}

Result<void> PunchLedger::keepMadeRows(const std::vector<MergeCall>& calls)
{
    if (calls.empty() || !SqlText::isValidWorkUnitList(calls.front().workUnits))
        return {};
    QStringList days;
    for (const MergeCall& c : calls) {
        const QDate day(c.year, c.month, c.day);
        if (day.isValid())
            days.append(QLatin1Char('(') + quoted(c.enrollNo) + QLatin1Char(',') + dayText(day) +
                        QLatin1Char(')'));
    }
    if (days.isEmpty())
        return {};
    days.removeDuplicates();
    if (m_db.DbExecute(
            QStringLiteral("insert ignore into ravelin_day_base (row_id, made_by_merge) select r.id, 1 "
                           "from tbRwKehadiran r where r.skpd in (") +
                calls.front().workUnits + QStringLiteral(") and (r.id_contact, r.tgl) in (") +
                days.join(QLatin1Char(',')) + QLatin1Char(')'),
            false))
        return {};
    return m_db.lastError();
}

Result<void> PunchLedger::leaveUnmerged(const std::vector<PulledPunch>& punches,
                                        const std::vector<Source>& sources)
{
    QStringList keys;
    for (const PulledPunch& p : punches) {
        if (p.source < 0 || std::size_t(p.source) >= sources.size())
            continue;
        keys.append(QLatin1Char('(') + quoted(sources[std::size_t(p.source)].terminal) + QLatin1Char(',') +
                    quoted(QString::number(p.enrollNo)) + QLatin1Char(',') + quoted(timeText(p)) +
                    QLatin1Char(')'));
    }
    if (keys.isEmpty())
        return {};
    return exec(QStringLiteral("delete from ravelin_pull where (terminal, enroll_no, punched_at) in (") +
                keys.join(QLatin1Char(',')) + QLatin1Char(')'));
}

Result<std::map<QString, QDate>> PunchLedger::pending(const QString& workUnits)
{
    if (Result<void> ready = ensureTables(); !ready)
        return ready.error();
    const Result<RecordSet> rows =
        m_db.query(QStringLiteral("select enroll_no, from_day from ravelin_rederive where work_units = ") +
                   quoted(workUnits));
    if (!rows)
        return rows.error();
    std::map<QString, QDate> waiting;
    for (int i = 0; i < rows->RecordCount(); ++i)
        waiting[textOf(rows->value(i, QStringLiteral("enroll_no")))] =
            rows->value(i, QStringLiteral("from_day")).toDate();
    return waiting;
}

Result<void> PunchLedger::begin()
{
    m_inTransaction = true;
    return exec(QStringLiteral("start transaction"));
}

Result<void> PunchLedger::commit()
{
    const Result<void> committed = exec(QStringLiteral("commit"));
    // A commit refused on a conflict has rolled the transaction back.
    m_inTransaction = false;
    return committed;
}

void PunchLedger::rollback()
{
    // On a lost connection the server has rolled back already.
    (void)exec(QStringLiteral("rollback"));
    m_inTransaction = false;
}

Result<void> PunchLedger::keepDays(const QString& enrollNo, const QDate& from, const QString& workUnits,
                                   bool madeByMerge)
{
    QString kept;
    if (!madeByMerge) {
        for (const QString& column : kMergeColumns)
            kept += QStringLiteral(", r.") + column;
    }
    return exec(
        QStringLiteral("insert ignore into ravelin_day_base (row_id, made_by_merge") +
        (madeByMerge ? QString() : QString(QStringLiteral(", ") + kMergeColumns.join(QStringLiteral(", ")))) +
        QStringLiteral(") select r.id, ") + (madeByMerge ? QLatin1Char('1') : QLatin1Char('0')) + kept +
        QStringLiteral(" from tbRwKehadiran r where r.id_contact = ") + quoted(enrollNo) +
        QStringLiteral(" and r.tgl >= ") + dayText(from) + QStringLiteral(" and r.skpd in (") + workUnits +
        QStringLiteral(") and exists (select 1 from ravelin_punch o where o.enroll_no = r.id_contact "
                       "and o.state in ('M','N') and date(o.punched_at) between r.tgl and r.tgl + interval 1 "
                       "day)"));
}

Result<qint64> PunchLedger::resetDays(const QString& enrollNo, const QDate& from, const QString& workUnits)
{
    QStringList sets;
    for (const QString& column : kMergeColumns) {
        QString made = kWrittenByInsert.contains(column)
                           ? QString(QStringLiteral("r.") + column)
                           : QString(QStringLiteral("default(r.") + column + QLatin1Char(')'));
        // The merge makes a row with the verify mode of the day's first
        // punch (the first to look for the row, in time order).
        if (column == QLatin1String("verifikasi"))
            made =
                QStringLiteral("IFNULL((select p.verify_mode from ravelin_punch p where p.enroll_no = "
                               "r.id_contact and p.state in ('M','N') and p.punched_at >= r.tgl and "
                               "p.punched_at < r.tgl + interval 1 day order by p.punched_at, p.id limit 1), "
                               "r.verifikasi)");
        const QString restored = QStringLiteral("if(b.made_by_merge, ") + made + QStringLiteral(", b.") +
                                 column + QLatin1Char(')');
        if (column == QLatin1String("status"))
            sets.append(QStringLiteral("r.status = if(") + kMergeStatus + QStringLiteral(", ") + restored +
                        QStringLiteral(", r.status)"));
        else
            sets.append(QStringLiteral("r.") + column + QStringLiteral(" = ") + restored);
    }
    const QString sql =
        QStringLiteral("update tbRwKehadiran r join ravelin_day_base b on b.row_id = r.id set ") +
        sets.join(QStringLiteral(", ")) + QStringLiteral(" where r.id_contact = ") + quoted(enrollNo) +
        QStringLiteral(" and r.tgl >= ") + dayText(from) + QStringLiteral(" and r.skpd in (") + workUnits +
        QLatin1Char(')');
    if (Result<void> done = exec(sql); !done)
        return done.error();
    const Result<RecordSet> count = m_db.query(QStringLiteral("select row_count() as n"));
    if (!count)
        return count.error();
    return count->value(0, QStringLiteral("n")).toLongLong();
}

Result<std::vector<PunchLedger::StoredPunch>> PunchLedger::punchesFrom(const QString& enrollNo,
                                                                       const QDate& from)
{
    const Result<RecordSet> rows = m_db.query(
        QStringLiteral("select punched_at, verify_mode, location from ravelin_punch where enroll_no = ") +
        quoted(enrollNo) + QStringLiteral(" and state in ('M','N') and punched_at >= ") + dayText(from) +
        QStringLiteral(" order by punched_at, id"));
    if (!rows)
        return rows.error();
    std::vector<StoredPunch> punches;
    punches.reserve(std::size_t(rows->RecordCount()));
    for (int i = 0; i < rows->RecordCount(); ++i) {
        punches.push_back(StoredPunch{rows->value(i, QStringLiteral("punched_at")).toDateTime(),
                                      textOf(rows->value(i, QStringLiteral("verify_mode"))),
                                      textOf(rows->value(i, QStringLiteral("location")))});
    }
    return punches;
}

Result<void> PunchLedger::done(const QString& enrollNo, const QDate& from, const QString& workUnits)
{
    return exec(QStringLiteral("delete from ravelin_rederive where enroll_no = ") + quoted(enrollNo) +
                QStringLiteral(" and work_units = ") + quoted(workUnits) +
                QStringLiteral(" and from_day >= ") + dayText(from));
}
