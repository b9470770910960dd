#pragma once

#include "Result.h"

#include <QString>

#include <map>
#include <set>
#include <vector>

class Fungsi;

/// Who holds an enrollment number: the active employees (kedudukanHukum
/// 'Aktif') of the work units, read set-based. The merge can place a punch
/// only when exactly one of them holds its number.
namespace ActiveEmployees {

/// One active employee of the units.
struct Employee
{
    qint32 enrollNo = 0;
    QString id;   ///< idtbPegawai
    QString name; ///< nama
};

/// How many active employees of the units hold each of `numbers`; a number
/// nobody holds is absent. One query per thousand numbers. The list must have
/// been checked (SqlText::isValidWorkUnitList).
Result<std::map<qint32, int>> holders(Fungsi& db, const QString& workUnits, const std::set<qint32>& numbers);

/// Every active employee of the units with an enrollment number, in one
/// query, ordered by number.
Result<std::vector<Employee>> all(Fungsi& db, const QString& workUnits);

} // namespace ActiveEmployees
