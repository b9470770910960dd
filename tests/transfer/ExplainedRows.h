#pragma once

#include <QString>
#include <QStringList>

class Fungsi;
class TestDatabase;

/// Explains every day row of the work units (DayExplanation) and compares
/// what the explanation's punches give with the row as the table holds it,
/// read on the test's own connection. Returns the rows that differ, or
/// whose explanation failed, at most ten, each with its explanation; and
/// how many rows were explained in `explained`.
QStringList rowsNotExplained(Fungsi& fungsi, const TestDatabase& db, const QString& workUnits,
                             int* explained = nullptr);
