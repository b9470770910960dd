/*
 * Builds the database, the two linked terminals and the transfer that a derivation test works
 * with, and gives the test short text helpers. The constructor opens the database and links each
 * terminal to its control; a test then seeds an employee, adds punches to the terminals' logs and
 * calls pull(), after which the day rows stand in tbRwKehadiran. row() and snapshot() read them
 * back as text, so that a test can compare plain strings.
 */
#include "DerivationWorld.h"

#include "GeneratedLog.h"
#include "TermCtlHelpers.h"

#include <QTest>

DerivationWorld::DerivationWorld()
{
    if (!db.isReady() || !fungsi.DbOpen(db.connectionString()))
        return;
    // Each early return leaves `ready` false, which REQUIRE_WORLD turns into a failure showing
    // both terminals' error texts. A terminal is started before the link to it is opened.
    for (std::size_t t = 0; t < terminals.size(); ++t) {
        if (!terminals[t].start())
            return;
        if (!openLink(controls[t], terminals[t]))
            return;
    }
    ready = true;
}

void DerivationWorld::employee(const QString& start, const QString& end)
{
    QVERIFY(
        db.insertEmployee(TestEmployee::make(QStringLiteral("P-%1").arg(kEmployee), kEmployee, 1, start, end))
            .ok());
}

void DerivationWorld::punch(int terminal, const QStringList& punches, int enrollNo)
{
    terminals[std::size_t(terminal)].edit([&punches, enrollNo](Emulator::TerminalState& s) {
        for (const QString& p : punches) {
            // "1 07:05" becomes 6 March and minute 7 * 60 + 5 = 425. The time is cut by position,
            // so hour and minute need two digits each.
            const QDate day = kDay.addDays(p.section(QLatin1Char(' '), 0, 0).toInt());
            const QString time = p.section(QLatin1Char(' '), 1);
            s.glog.append(glogRecord(enrollNo, day, time.left(2).toInt() * 60 + time.right(2).toInt()));
        }
    });
}

void DerivationWorld::pull(const QString& firstName, const QString& secondName)
{
    transfer.setSources(
        {AttendanceTransfer::Source{firstName, &controls[0], 1, QStringLiteral("Gerbang A"), true},
         AttendanceTransfer::Source{secondName, &controls[1], 1, QStringLiteral("Gerbang B"), true}});
    transfer.PullAttendanceLog(PullMode::All);
    QCOMPARE(transfer.lastOutcome(), AttendanceTransfer::Outcome::Completed);
}

void DerivationWorld::edit(int day, const QString& sets)
{
    QVERIFY(db.exec(QStringLiteral("update tbRwKehadiran set %1 where id_contact='%2' and tgl='%3'")
                        .arg(sets)
                        .arg(kEmployee)
                        .arg(at(kDay.addDays(day))))
                .ok());
}

QString DerivationWorld::row(int day, const QString& columns) const
{
    QStringList parts;
    // concat() with a NULL argument is NULL and concat_ws() skips NULLs, so without ifnull() a
    // NULL column would vanish from the text instead of reading "masuk=NULL".
    for (const QString& c : columns.split(QLatin1Char(' ')))
        parts.append(QStringLiteral("concat('%1=', ifnull(cast(%1 as char), 'NULL'))").arg(c));
    const QVariant v = db.scalar(QStringLiteral("select concat_ws(' ', %1) from tbRwKehadiran where "
                                                "id_contact='%2' and tgl='%3'")
                                     .arg(parts.join(QLatin1Char(',')))
                                     .arg(kEmployee)
                                     .arg(at(kDay.addDays(day))));
    return v.isNull() ? QStringLiteral("<none>") : v.toString();
}

QStringList DerivationWorld::snapshot() const
{
    QStringList parts;
    for (const QString& c : GeneratedLog::comparedColumns())
        parts.append(QStringLiteral("concat('%1=', ifnull(cast(%1 as char), 'NULL'))").arg(c));
    const Result<RecordSet> rows =
        db.select(QStringLiteral("select concat_ws(' ', ") + parts.join(QLatin1Char(',')) +
                  QStringLiteral(") from tbRwKehadiran order by id_contact, tgl"));
    QStringList out;
    // A failed read gives an empty list, the same as an empty table.
    for (int i = 0; rows && i < rows->RecordCount(); ++i)
        out.append(rows->value(i, 0).toString());
    return out;
}
