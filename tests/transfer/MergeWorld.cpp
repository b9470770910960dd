/*
 * Gives the merge tests a database they can reset, seed and read back as text. reset() comes first
 * in a test, then employee() and seedRow() or rosterRow() write the starting state, punch() runs
 * the merge on one punch, and row() or table() show what it left. Seeding and reading go through
 * `db`, while the merge works through `fungsi`, whose connection reset() opens; `host` supplies
 * work units and location and records the merge's messages.
 */
#include "MergeWorld.h"

#include "SqlText.h"

#include <QTest>

namespace {

QString sqlValue(const QVariant& v)
{
    // A null variant becomes NULL and an empty text becomes '', two states the merge tests keep
    // apart.
    if (v.isNull())
        return QStringLiteral("NULL");
    return QLatin1Char('\'') + SqlText::escape(v.toString()) + QLatin1Char('\'');
}

QString textColumns(const QStringList& columns)
{
    QStringList parts;
    // IFNULL keeps a NULL visible in the text, and the alias lets describe() fetch the value by
    // its plain column name.
    for (const QString& c : columns)
        parts.append(QStringLiteral("IFNULL(CAST(") + c + QStringLiteral(" AS CHAR), 'NULL') as ") + c);
    return parts.join(QLatin1Char(','));
}

/// Fails the running test at once when seeding went wrong: a missing employee
/// or row would otherwise only show later as a puzzling merge result.
void requireSeeded(const Result<void>& seeded, const QString& what)
{
    if (!seeded)
        QTest::qFail(qPrintable(QStringLiteral("Seeding %1 failed: %2").arg(what, seeded.error().message)),
                     __FILE__, __LINE__);
}

QString describe(const RecordSet& rows, int row, const QStringList& columns)
{
    QStringList parts;
    for (const QString& c : columns)
        parts.append(c + QLatin1Char('=') + rows.value(row, c).toString());
    return parts.join(QLatin1Char(' '));
}

} // namespace

MergeWorld::MergeWorld() = default;

MergeWorld::MergeWorld(const TestServerAddress& server) : db(server) {}

bool MergeWorld::reset()
{
    // The recorders outlive a test, as one world serves a whole test class; what an earlier test
    // recorded or set on them would otherwise leak into the next.
    host.messages.clear();
    host.timerChanges.clear();
    ui.boxes.clear();
    ui.onBox = nullptr;
    errorText.clear();
    host.units = QStringLiteral("1");
    host.place = QStringLiteral("Gerbang");
    if (!db.isReady())
        return false;
    // A test may leave this trigger behind. It would refuse updates in later tests, and creating
    // it a second time would fail.
    if (!db.exec(QStringLiteral("drop trigger if exists refuse_link")))
        return false;
    for (const char* table : {"tbRwKehadiran", "tbPegawai", "errLog"}) {
        if (!db.exec(QStringLiteral("delete from ") + QString::fromLatin1(table)))
            return false;
    }
    if (!db.emptyGatewayTables())
        return false;
    // Opened last, on tables already emptied. This also brings back a connection that the previous
    // test had killed.
    return fungsi.DbOpen(db.connectionString());
}

void MergeWorld::employee(int enrollNo, const QString& start, const QString& end)
{
    TestEmployee e = TestEmployee::make(QStringLiteral("P-%1").arg(enrollNo), enrollNo, 1);
    // All seven weekdays get the same times, so the weekday of a test's date does not matter.
    for (int d = 0; d < 7; ++d) {
        e.m[d] = start.isEmpty() ? QVariant() : QVariant(start);
        e.k[d] = end.isEmpty() ? QVariant() : QVariant(end);
    }
    requireSeeded(db.insertEmployee(e), QStringLiteral("employee %1").arg(enrollNo));
}

qint64 MergeWorld::seedRow(int enrollNo, QDate day, const QVariantMap& fields)
{
    QStringList columns{QStringLiteral("id_contact"), QStringLiteral("tgl"), QStringLiteral("skpd")};
    QStringList values{sqlValue(QString::number(enrollNo)), sqlValue(day.toString(Qt::ISODate)),
                       QStringLiteral("1")};
    // Name and value are appended together, which keeps the two lists aligned. The names go into
    // the statement as they are, and must not repeat id_contact, tgl or skpd, since the server
    // refuses a column named twice.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        columns.append(it.key());
        values.append(sqlValue(it.value()));
    }
    requireSeeded(db.exec(QStringLiteral("insert into tbRwKehadiran (") + columns.join(QLatin1Char(',')) +
                          QStringLiteral(") values (") + values.join(QLatin1Char(',')) + QLatin1Char(')')),
                  QStringLiteral("the row of %1 on %2").arg(enrollNo).arg(day.toString(Qt::ISODate)));
    return rowId(enrollNo, day);
}

qint64 MergeWorld::rosterRow(int enrollNo, QDate day, const QString& start, const QString& end)
{
    // Check-in, check-out and the minute columns are left out of the insert, so that only a merge
    // fills them.
    return seedRow(enrollNo, day,
                   {{QStringLiteral("id_shift"), 1},
                    {QStringLiteral("lokasi"), QStringLiteral("0")},
                    {QStringLiteral("status"), QStringLiteral("TK")},
                    {QStringLiteral("hadir"), 0},
                    {QStringLiteral("idtbPegawai"), QStringLiteral("P-%1").arg(enrollNo)},
                    {QStringLiteral("jadwal_masuk"), start},
                    {QStringLiteral("jadwal_keluar"), end}});
}

void MergeWorld::punch(int enrollNo, QDate day, const QString& time, const QString& verifyMode)
{
    // Work units and location come from `host`, so a test changes them there before it punches.
    // "07:45" is cut by position into 7 and 45 and needs two digits on each side.
    const Result<void> merged = merge.MergeAttendanceRecord(
        MergeCall{QString::number(enrollNo), verifyMode, day.year(), day.month(), day.day(),
                  time.left(2).toInt(), time.right(2).toInt(), host.workUnits(), host.location()});
    errorText = merged ? QString() : merged.error().message;
}

QString MergeWorld::row(int enrollNo, QDate day, const QStringList& columns) const
{
    const Result<RecordSet> rows =
        db.select(QStringLiteral("select ") + textColumns(columns) +
                  QStringLiteral(" from tbRwKehadiran where id_contact='") + QString::number(enrollNo) +
                  QStringLiteral("' and tgl='") + day.toString(Qt::ISODate) + QLatin1Char('\''));
    // The error takes the place of the row, so a failed read shows up in the comparison's output.
    if (!rows)
        return QStringLiteral("<error: ") + rows.error().message + QLatin1Char('>');
    if (rows->isEmpty())
        return QStringLiteral("<none>");
    return describe(*rows, 0, columns);
}

QStringList MergeWorld::table(const QStringList& columns) const
{
    const Result<RecordSet> rows = db.select(QStringLiteral("select ") + textColumns(columns) +
                                             QStringLiteral(" from tbRwKehadiran order by id"));
    if (!rows)
        return {QStringLiteral("<error: ") + rows.error().message + QLatin1Char('>')};
    QStringList out;
    for (int r = 0; r < rows->RecordCount(); ++r)
        out.append(describe(*rows, r, columns));
    return out;
}

qint64 MergeWorld::rowId(int enrollNo, QDate day) const
{
    // Without a row the empty result converts to 0.
    return db
        .scalar(QStringLiteral("select id from tbRwKehadiran where id_contact='") +
                QString::number(enrollNo) + QStringLiteral("' and tgl='") + day.toString(Qt::ISODate) +
                QLatin1Char('\''))
        .toLongLong();
}
