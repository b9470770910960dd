/*
 * Checks that the explanation of a day agrees with the stored row. The rows are read as text
 * first; then each is explained through `fungsi`, and the values derived by the explanation are
 * compared with the stored ones column by column. A row is reported when its explanation fails, a
 * column differs, another row was explained or the verdict is not Same.
 */
#include "ExplainedRows.h"

#include "DayExplanation.h"
#include "TestDatabase.h"

QStringList rowsNotExplained(Fungsi& fungsi, const TestDatabase& db, const QString& workUnits, int* explained)
{
    // Every column is cast to text, since ColumnValue is built from a string here; a NULL stays
    // apart from an empty text.
    QStringList cast;
    for (const DayColumn c : DayValues::all()) {
        const QString name = QLatin1String(DayValues::name(c));
        cast.append(QStringLiteral("cast(%1 as char) as %1").arg(name));
    }
    const Result<RecordSet> rows =
        db.select(QStringLiteral("select id, id_contact, tgl, ") + cast.join(QStringLiteral(", ")) +
                  QStringLiteral(" from tbRwKehadiran where skpd in (") + workUnits +
                  QStringLiteral(") order by id_contact, tgl"));
    if (!rows)
        return {QStringLiteral("the rows could not be read: ") + rows.error().message};
    QStringList differing;
    for (int i = 0; i < rows->RecordCount() && differing.size() < 10; ++i) {
        const QString contact = rows->value(i, QStringLiteral("id_contact")).toString();
        const QDate day = rows->value(i, QStringLiteral("tgl")).toDate();
        DayValues stored;
        for (const DayColumn c : DayValues::all()) {
            const QVariant v = rows->value(i, QLatin1String(DayValues::name(c)));
            stored[c] = v.isNull() ? ColumnValue() : ColumnValue(v.toString());
        }
        const Result<DayExplanation> e = DayExplanation::read(fungsi, workUnits, contact, day);
        const QString which = contact + QLatin1Char(' ') + day.toString(Qt::ISODate);
        if (!e) {
            differing.append(which + QStringLiteral(": ") + e.error().message);
            continue;
        }
        QStringList columns;
        if (!e->derived)
            columns.append(QStringLiteral("no row derived"));
        else
            for (const DayColumn c : e->derived->differences(stored))
                columns.append(QLatin1String(DayValues::name(c)));
        // The id shows whether the explanation found this very row, as contact and day alone were
        // passed to it.
        if (e->rowId != rows->value(i, QStringLiteral("id")).toLongLong())
            columns.append(QStringLiteral("another row explained"));
        if (e->verdict != DayExplanation::Verdict::Same)
            columns.append(QStringLiteral("not the same"));
        if (!columns.isEmpty())
            differing.append(which + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) +
                             QStringLiteral("):\n") + e->text());
    }
    // This is the number of rows read. A failed read has returned earlier and leaves `explained`
    // as it was.
    if (explained)
        *explained = rows->RecordCount();
    return differing;
}
