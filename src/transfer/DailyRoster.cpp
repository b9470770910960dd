#include "DailyRoster.h"

#include "Clock.h"
#include "Fungsi.h"
#include "PullRules.h"
#include "SqlText.h"
#include "TransferHost.h"

namespace {

// Active employees of the units with an enrollment number and no row of the
// day in the units: the merge finds a punch's row among the same units, by
// the number's text (which also lets the server look the row up by its key
// instead of comparing every row of the day as a number).
QString missingEmployees(const QString& today, const QString& workUnits)
{
    return QStringLiteral("from tbPegawai p where p.idelektronik IS NOT null and p.skpd in (") + workUnits +
           QStringLiteral(") and p.kedudukanHukum='Aktif' and not exists (select 1 from tbRwKehadiran r "
                          "where r.tgl = '") +
           SqlText::escape(today) +
           QStringLiteral("' and r.id_contact = cast(p.idelektronik as char) and r.skpd in (") + workUnits +
           QStringLiteral("))");
}

} // namespace

DailyRoster::DailyRoster(const Clock& clock, Fungsi& db, TransferHost& host)
    : m_clock(clock), m_db(db), m_host(host)
{}

QString DailyRoster::missingEmployeesQuery(const QString& today, const QString& workUnits)
{
    return QStringLiteral("select count(*) as n ") + missingEmployees(today, workUnits);
}

QString DailyRoster::insertStatement(const QString& today, int weekday, const QString& workUnits,
                                     const QString& location)
{
    const QString w = QString::number(weekday);
    // NULL texts are written as empty texts and a NULL shift stays NULL, as
    // one insert per employee wrote them. Two employees sharing an enrollment
    // number in a unit would break the one-row-per-day key: the first keeps
    // its row and the statement goes on.
    return QStringLiteral(
               "insert into tbRwKehadiran "
               "(id_contact,tgl,id_shift,lokasi,status,hadir,idtbPegawai,skpd,jadwal_masuk,jadwal_keluar) "
               "select p.idelektronik,'") +
           SqlText::escape(today) + QStringLiteral("',p.shift,'") + SqlText::escape(location) +
           QStringLiteral("','TK',0,IFNULL(p.idtbPegawai,''),p.skpd,IFNULL(p.m") + w +
           QStringLiteral(",''),IFNULL(p.k") + w + QStringLiteral(",'') ") +
           missingEmployees(today, workUnits) +
           QStringLiteral(" on duplicate key update tbRwKehadiran.id = tbRwKehadiran.id");
}

Result<void> DailyRoster::PrepareDailyRoster()
{
    const QString workUnits = m_host.workUnits();
    if (!SqlText::isValidWorkUnitList(workUnits)) {
        m_host.setMessage(PullRules::invalidWorkUnitsText(workUnits));
        return {};
    }
    const QString location = m_host.location();
    const QDate today = m_clock.now().date();
    const QString todayText = today.toString(QStringLiteral("yyyy-MM-dd"));

    const QString check = missingEmployeesQuery(todayText, workUnits);
    const Result<RecordSet> missing = m_db.query(check);
    if (!missing) {
        reportQueryFailure(missing.error(), check);
        return missing.error();
    }
    if (missing->isEmpty() || missing->value(0, QStringLiteral("n")).toLongLong() == 0)
        return {};
    // One statement: the roster is made whole or not at all, and a repeated
    // run finds nobody left to add. So it is also run again whole when the
    // server rolled it back on a conflict (a second gateway making the same
    // rows); only the last try's failure is reported.
    const QString insert = insertStatement(todayText, today.dayOfWeek(), workUnits, location);
    for (qint32 retry = 1; !m_db.DbExecute(insert, false); ++retry) {
        if (!PullRules::isConflict(m_db.lastError()) || retry > PullRules::kConflictRetries) {
            m_db.reportFailure(insert, m_db.lastError());
            break;
        }
        ++m_retries;
        PullRules::pauseBeforeRetry(retry);
    }
    return {};
}

void DailyRoster::reportQueryFailure(const Error& failure, const QString& query)
{
    if (PullRules::isConnectionLoss(failure)) {
        m_db.DbExecute(QStringLiteral("insert into errLog (msg,str1,str2) values ('MySQL Server Gone Away / "
                                      "Connection Lost','-2147467259','')"),
                       true);
    } else if (!failure.message.isEmpty()) {
        m_host.setMessage(QStringLiteral("Prepare Data :") + failure.message + QStringLiteral(" (") +
                          QString::number(failure.code) + QStringLiteral(") posisi :") + query);
    }
}
