/*
 * Reads the active employees of the given work units from tbPegawai, either counted per enrollment
 * number or listed one by one. Both queries share one filter, so they agree on who is active, and
 * both hand a failed query's error straight to the caller.
 */
#include "ActiveEmployees.h"

#include "FieldText.h"
#include "Fungsi.h"

#include <QStringList>

namespace {

constexpr std::size_t kNumbersPerQuery = 1000;

// The list goes into the SQL unescaped, which is why callers must check it first.
QString activeInUnits(const QString& workUnits)
{
    return QStringLiteral("skpd in (") + workUnits + QStringLiteral(") and kedudukanHukum='Aktif'");
}

} // namespace

namespace ActiveEmployees {

Result<std::map<qint32, int>> holders(Fungsi& db, const QString& workUnits, const std::set<qint32>& numbers)
{
    std::map<qint32, int> held;
    auto next = numbers.begin();
    // An empty set sends no query and gives an empty map.
    while (next != numbers.end()) {
        QStringList chunk;
        // The iterator outlives the chunk, so each query resumes where the last stopped: 2500
        // numbers go out as 1000, 1000 and 500.
        for (; next != numbers.end() && std::size_t(chunk.size()) < kNumbersPerQuery; ++next)
            chunk.append(QString::number(*next));
        const Result<RecordSet> rows =
            db.query(QStringLiteral("select idelektronik, count(*) as n from tbPegawai where ") +
                     activeInUnits(workUnits) + QStringLiteral(" and idelektronik in (") +
                     chunk.join(QLatin1Char(',')) + QStringLiteral(") group by idelektronik"));
        // One failed chunk discards the counts already gathered, so a caller never gets a partial
        // map.
        if (!rows)
            return rows.error();
        for (int i = 0; i < rows->RecordCount(); ++i) {
            bool ok = false;
            const qint32 number = rows->value(i, QStringLiteral("idelektronik")).toInt(&ok);
            if (ok)
                held[number] = rows->value(i, QStringLiteral("n")).toInt();
        }
    }
    return held;
}

Result<std::vector<Employee>> all(Fungsi& db, const QString& workUnits)
{
    // Employees sharing a number each keep their own entry, ordered by idtbPegawai.
    const Result<RecordSet> rows =
        db.query(QStringLiteral("select idelektronik, idtbPegawai, nama from tbPegawai where ") +
                 activeInUnits(workUnits) +
                 QStringLiteral(" and idelektronik is not null order by idelektronik, idtbPegawai"));
    if (!rows)
        return rows.error();
    std::vector<Employee> employees;
    employees.reserve(std::size_t(rows->RecordCount()));
    for (int i = 0; i < rows->RecordCount(); ++i) {
        bool ok = false;
        const qint32 number = rows->value(i, QStringLiteral("idelektronik")).toInt(&ok);
        // Numbers that do not convert to an integer are skipped, so the list can be shorter than
        // the record count.
        if (!ok)
            continue;
        employees.push_back(Employee{number, textOf(rows->value(i, QStringLiteral("idtbPegawai"))),
                                     textOf(rows->value(i, QStringLiteral("nama")))});
    }
    return employees;
}

} // namespace ActiveEmployees
