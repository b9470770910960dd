#include "DailyRoster.h"

#include "Clock.h"
#include "FieldText.h"
#include "Fungsi.h"
#include "PullRules.h"
#include "SqlText.h"
#include "TransferHost.h"

DailyRoster::DailyRoster(const Clock& clock, Fungsi& db, TransferHost& host, QString& errorText)
    : m_clock(clock), m_db(db), m_host(host), m_errorText(errorText)
{}

QString DailyRoster::insertStatement(const QString& today, const QString& location,
                                     const QVariant& idelektronik, const QVariant& shift,
                                     const QVariant& idtbPegawai, const QVariant& skpd, const QVariant& start,
                                     const QVariant& end)
{
    // The two unquoted values are written as numbers only when they are
    // numbers; a NULL shift is written as NULL so the row is still made.
    return QStringLiteral(
               "insert into tbRwKehadiran "
               "(id_contact,tgl,id_shift,lokasi,status,hadir,idtbPegawai,skpd,jadwal_masuk,jadwal_keluar) "
               "values (") +
           SqlText::numberOrLiteral(idelektronik) + QStringLiteral(",'") + SqlText::escape(today) +
           QStringLiteral("',") + SqlText::numberOrLiteral(shift) + QStringLiteral(",'") +
           SqlText::escape(location) + QStringLiteral("','TK',0,'") + escapedTextOf(idtbPegawai) +
           QStringLiteral("','") + escapedTextOf(skpd) + QStringLiteral("','") + escapedTextOf(start) +
           QStringLiteral("','") + escapedTextOf(end) + QStringLiteral("')");
}

void DailyRoster::PrepareDailyRoster()
{
    const QString workUnits = m_host.workUnits();
    if (!SqlText::isValidWorkUnitList(workUnits)) {
        m_host.setMessage(PullRules::invalidWorkUnitsText(workUnits));
        return;
    }
    const QString location = m_host.location();
    const QDate today = m_clock.now().date();
    const QString todayText = today.toString(QStringLiteral("yyyy-MM-dd"));

    const QString existenceCheck = QStringLiteral("select id_contact from tbRwKehadiran where tgl = '") +
                                   todayText + QStringLiteral("' and skpd in (") + workUnits +
                                   QLatin1Char(')');
    const Result<RecordSet> existing = m_db.query(existenceCheck);
    if (!existing) {
        const Error& failure = existing.error();
        m_errorText = failure.message;
        if (PullRules::isConnectionLoss(failure)) {
            m_db.DbExecute(
                QStringLiteral("insert into errLog (msg,str1,str2) values ('MySQL Server Gone Away / "
                               "Connection Lost','-2147467259','')"),
                true);
        } else if (!m_errorText.isEmpty()) {
            m_host.setMessage(QStringLiteral("Prepare Data :") + failure.message + QStringLiteral(" (") +
                              QString::number(failure.code) + QStringLiteral(") posisi :") + existenceCheck);
        }
        return;
    }
    if (existing->RecordCount() > 0)
        return;

    const Result<RecordSet> employees = m_db.query(
        QStringLiteral("select idelektronik,idtbPegawai, shift, skpd, m1,k1,m2,k2,m3,k3,m4,k4,m5,k5,m6,k6,"
                       "m7,k7 from tbPegawai where idelektronik IS NOT null and skpd in (") +
        workUnits + QStringLiteral(") and kedudukanHukum='Aktif'"));
    if (!employees || employees->RecordCount() == 0)
        return;
    insertRoster(*employees, todayText, today.dayOfWeek(), location);
}

void DailyRoster::insertRoster(const RecordSet& employees, const QString& today, int weekday,
                               const QString& location)
{
    // One transaction: a roster cut off half-way would pass the existence
    // check of every later pull and leave the other employees without a row.
    if (!m_db.DbExecute(QStringLiteral("START TRANSACTION"), true))
        return;
    const QString startColumn = QStringLiteral("m") + QString::number(weekday);
    const QString endColumn = QStringLiteral("k") + QString::number(weekday);
    for (int row = 0; row < employees.RecordCount(); ++row) {
        const bool inserted = m_db.DbExecute(
            insertStatement(today, location, employees.value(row, QStringLiteral("idelektronik")),
                            employees.value(row, QStringLiteral("shift")),
                            employees.value(row, QStringLiteral("idtbPegawai")),
                            employees.value(row, QStringLiteral("skpd")), employees.value(row, startColumn),
                            employees.value(row, endColumn)),
            true);
        // Once the connection is gone the server has dropped the whole
        // transaction; every further insert would only add another box.
        if (!inserted && !m_db.isOpen())
            return;
    }
    m_db.DbExecute(QStringLiteral("COMMIT"), true);
}
