#pragma once

#include "DayDerivation.h"
#include "Result.h"

#include <QDate>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

class Fungsi;

/// Why one day row holds what it holds, for a payroll dispute: the employee
/// and the schedule of the day's weekday, the row as it stood before any
/// punch, every kept punch of the day (and of the next morning, where the
/// previous-night rule weighs it against the day) in the order the merge
/// takes them, each with the rule it met and the columns it set, then the row
/// as stored against what the punches give (a hand edit named column by
/// column), and the punches of the day that were not merged, with why.
///
/// It is a trace of the derivation the pulls run (DayDerivation over the
/// punch ledger's read), never a second copy of the merge's rules, and it
/// reads only: nothing is made, merged or written.
class DayExplanation
{
public:
    /// Where the row's values start before the day's punches.
    enum class Start
    {
        NoRow,      ///< the table has no row of the day
        Base,       ///< as the roster, HR or the merge's insert made it, before any punch
        EditedBase, ///< as HR edited it after the gateway wrote it; punches merged before are part of it
        AsItStands, ///< the gateway keeps nothing of it: as it stands, punches merged into it included
    };

    /// How the row as stored stands against what the punches give.
    enum class Verdict
    {
        Same,         ///< the row holds what the punches give
        EditedByHand, ///< HR changed it since the gateway wrote it: HR's values stand
        Waiting,      ///< punches wait for the next pull, which writes what they give
        RowToMake,    ///< the table has no row yet: the next pull makes it
        Differs,      ///< none of the above explains the difference
    };

    /// A column a punch set, and what it held before.
    struct Change
    {
        DayColumn column = DayColumn::Status;
        ColumnValue before;
        ColumnValue after;
    };

    /// One kept punch as the merge took it.
    struct Step
    {
        KeptPunch punch;
        QString terminalName;
        QString rule; ///< a key for scripts: "check_in", "closes_previous_night", ...
        QString text; ///< the rule in the words an HR clerk reads
        QDate rowDay; ///< the day of the row it changed or was weighed against; invalid for none
        bool madeRow = false;
        bool waiting = false; ///< not merged yet: the next pull merges it as shown
        std::vector<Change> changes;
    };

    /// A punch of the day that was not merged.
    struct Unmerged
    {
        KeptPunch punch;
        QString terminalName;
        QString reason; ///< a key for scripts: "no_single_employee", "dated_ahead", "failed"
        QString text;
    };

    /// A column in which the row as stored is not what the punches give.
    struct Difference
    {
        DayColumn column = DayColumn::Status;
        ColumnValue derived;
        ColumnValue stored;
    };

    /// Reads the day of `enrollNo` within the work units and explains it.
    /// The list must have been checked (SqlText::isValidWorkUnitList); a
    /// number that is no whole number is refused before anything is read.
    /// Everything is read in one snapshot.
    static Result<DayExplanation> read(Fungsi& db, const QString& workUnits, const QString& enrollNo,
                                       const QDate& day);

    /// Plain text, one line per fact, as `ravelin explain` prints it and the
    /// window shows it.
    QString text() const;
    QJsonObject json() const;
    /// The one line that says how the row as stored stands against what
    /// the punches give.
    QString verdictLine() const;

    QString enrollNo;
    QDate day;
    /// How many active employees of the units hold the number; the first's
    /// id and name.
    int holders = 0;
    QString employeeId;
    QString employeeName;
    /// The first holder's schedule of the day's weekday; empty for none.
    QString scheduleStart;
    QString scheduleEnd;
    /// The gateway keeps punches in this database (its tables are there).
    bool ledger = false;

    qint64 rowId = 0;
    Start start = Start::NoRow;
    DayValues startValues;
    std::vector<Step> steps;
    /// The row as the punches leave it; nullopt when there is none.
    std::optional<DayValues> derived;
    /// The row as the table holds it; nullopt when there is none.
    std::optional<DayValues> stored;
    Verdict verdict = Verdict::Same;
    std::vector<Difference> differences;
    std::vector<Unmerged> unmerged;
};
