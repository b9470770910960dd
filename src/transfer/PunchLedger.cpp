#include "PunchLedger.h"

#include "FieldText.h"
#include "Fungsi.h"
#include "SqlText.h"

#include <QStringList>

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
    if (m_db.DbExecute(sql, false))
        return {};
    return m_db.lastError();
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

Result<void> PunchLedger::recordPull(const std::vector<PulledPunch>& punches,
                                     const std::vector<Source>& sources, const QString& workUnits,
                                     const QDate& today)
{
    if (Result<void> ready = ensureTables(); !ready)
        return ready;
    // The pull's punches, on this connection only (a connection opened
    // again has none).
    if (Result<void> made = exec(QStringLiteral(
            "create temporary table if not exists ravelin_pull (terminal VARCHAR(100) NOT NULL, "
            "enroll_no VARCHAR(20) NOT NULL, punched_at DATETIME NOT NULL, verify_mode VARCHAR(20) NOT NULL, "
            "location VARCHAR(100) NOT NULL, future TINYINT NOT NULL, KEY (enroll_no, punched_at))"));
        !made)
        return made;
    if (Result<void> emptied = exec(QStringLiteral("delete from ravelin_pull")); !emptied)
        return emptied;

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
    for (const PulledPunch& p : punches) {
        const QDateTime time = p.time();
        if (!time.isValid() || p.source < 0 || std::size_t(p.source) >= sources.size())
            continue;
        const Source& source = sources[std::size_t(p.source)];
        rows.append(QLatin1Char('(') + quoted(source.terminal) + QLatin1Char(',') +
                    quoted(QString::number(p.enrollNo)) + QLatin1Char(',') +
                    quoted(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) + QLatin1Char(',') +
                    quoted(QString::number(p.verifyMode)) + QLatin1Char(',') + quoted(source.location) +
                    QLatin1Char(',') + (time.date() > today ? QLatin1Char('1') : QLatin1Char('0')) +
                    QLatin1Char(')'));
        if (std::size_t(rows.size()) >= kRowsPerInsert) {
            if (Result<void> inserted = flush(); !inserted)
                return inserted;
        }
    }
    if (Result<void> inserted = flush(); !inserted)
        return inserted;

    const QString units = quoted(workUnits);
    // A new punch is late when a merged punch of the same employee comes
    // after it on its day (whose row it may check into) or on the next day
    // (whose morning punch may have closed its row). Its days from the day
    // before (whose night shift it may close) are derived again.
    const QString late =
        QStringLiteral("insert into ravelin_rederive (enroll_no, work_units, from_day) "
                       "select n.enroll_no, ") +
        units + QStringLiteral(", date(min(n.punched_at)) - interval 1 day from ravelin_pull n where ") +
        kNewPunches +
        QStringLiteral(" and exists (select 1 from ravelin_punch o where o.enroll_no = n.enroll_no "
                       "and o.state = 'M' and o.punched_at > n.punched_at "
                       "and o.punched_at < date(n.punched_at) + interval 2 day) "
                       "group by n.enroll_no "
                       "on duplicate key update from_day = least(from_day, values(from_day))");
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
        units +
        QStringLiteral(", n.location, case when n.future then 'F' when exists (select 1 from tbPegawai p "
                       "where p.idelektronik = n.enroll_no and p.skpd in (") +
        workUnits +
        QStringLiteral(") and p.kedudukanHukum = 'Aktif') then 'M' else 'U' end from ravelin_pull n "
                       "on duplicate key update state = if(ravelin_punch.state = 'M', 'M', values(state))");
    for (const QString& statement : {late, keep, store}) {
        if (Result<void> done = exec(statement); !done)
            return done;
    }
    return {};
}

Result<void> PunchLedger::noteMadeRows(const QString& workUnits)
{
    return exec(QStringLiteral("insert ignore into ravelin_day_base (row_id, made_by_merge) select r.id, 1 "
                               "from tbRwKehadiran r join (select distinct n.enroll_no, date(n.punched_at) "
                               "as d from ravelin_pull n where n.future = 0) k on r.id_contact = k.enroll_no "
                               "and r.tgl between k.d - interval 1 day and k.d where r.skpd in (") +
                workUnits + QLatin1Char(')'));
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
    return exec(QStringLiteral("start transaction"));
}

Result<void> PunchLedger::commit()
{
    return exec(QStringLiteral("commit"));
}

void PunchLedger::rollback()
{
    // On a lost connection the server has rolled back already.
    (void)exec(QStringLiteral("rollback"));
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
                       "and o.state = 'M' and date(o.punched_at) between r.tgl and r.tgl + interval 1 "
                       "day)"));
}

Result<qint64> PunchLedger::resetDays(const QString& enrollNo, const QDate& from, const QString& workUnits)
{
    QStringList sets;
    for (const QString& column : kMergeColumns) {
        const QString made = kWrittenByInsert.contains(column)
                                 ? QString(QStringLiteral("r.") + column)
                                 : QString(QStringLiteral("default(r.") + column + QLatin1Char(')'));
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
        quoted(enrollNo) + QStringLiteral(" and state = 'M' and punched_at >= ") + dayText(from) +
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
