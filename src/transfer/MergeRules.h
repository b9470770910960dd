#pragma once

#include "DayRow.h"
#include "Result.h"

#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>
#include <vector>

/// The active employee of the work units who holds a punch's number, as the
/// merge reads them from tbPegawai.
struct EmployeeRecord
{
    QVariant id;                   ///< idtbPegawai
    QVariant skpd;                 ///< the work unit
    QVariant shift;                ///< copied into id_shift
    std::array<QVariant, 7> start; ///< m1 ... m7
    std::array<QVariant, 7> end;   ///< k1 ... k7
};

/// One punch as the rules take it: the nine inputs of the merge but the
/// work units (the caller's rows are already those of the units).
struct RulePunch
{
    QString enrollNo;   ///< EnrollNo in decimal
    QString verifyMode; ///< the packed verify-mode word in decimal
    qint32 year = 0;
    qint32 month = 0;
    qint32 day = 0;
    qint32 hour = 0;
    qint32 minute = 0;
    QString location;
};

/// The day rows of one enrollment number within the work units, as the rules
/// find, make and change them.
class EmployeeRows
{
public:
    virtual ~EmployeeRows() = default;
    /// The row of `day` the merge works on (the first of the day); nullptr
    /// when the day has none.
    virtual DayRow* find(const QDate& day) = 0;
    /// Makes the row of `day` with the columns the merge's insert writes
    /// (`made`; the others take the table's defaults); nullptr when it cannot
    /// be made (the table refused it).
    virtual DayRow* make(const DayRow& made, const QVariant& shift) = 0;
};

/// The attendance merge's rules, applied to rows in memory: which row a punch
/// changes (its day's, or the previous day's for the previous night's
/// check-out) and how. The minutes late and early are worked out as the
/// server works out the merge's SQL expressions; a text the server might read
/// otherwise (a check-in typed by hand as "07.45") goes to the server.
namespace MergeRules {

/// Codes of the merge's own failures, beside the server's numbers.
inline constexpr qint64 kInvalidArgument = 5;
inline constexpr qint64 kInvalidUseOfNull = 94;

/// Which rule a punch met, in the order the merge tries them.
enum class Rule
{
    NoRow,               ///< no day row, and no active employee to make one for
    ClosesPreviousNight, ///< the previous day's missing check-out
    AfterPreviousClose,  ///< the previous day was closed that morning already: nothing
    CheckIn,             ///< the day's check-in
    CheckInNoSchedule,   ///< check-in without a complete schedule (no minutes, status cleared)
    CheckInExempt,       ///< check-in on a day with a leave status (no minutes)
    RepeatCheckIn,       ///< the check-in again: nothing
    EarlySecondPunch,    ///< a second punch before 11 with no check-out yet: nothing
    SecondTryAtNight,    ///< a second try right after an overnight check-in: nothing
    EveningPunch,        ///< an evening punch of an overnight shift: moves the check-in only
    ClosedPrevious,      ///< the punch that closed the previous night: nothing here
    CheckOut,            ///< check-in and check-out become the earliest and the latest punch
    CheckOutNoSchedule,  ///< the same without a schedule: no minutes
};

/// What one punch did.
struct Applied
{
    Rule rule = Rule::NoRow;
    /// The row it changed, or was weighed against and left; nullptr when
    /// there was none.
    DayRow* row = nullptr;
    bool made = false; ///< the row of its day was made for it
    QString step;      ///< the step marker when it ended
    QString rowId;     ///< the row's id as the failure path names it ("" before the lookup, "0" for none)
    /// Set when the punch could not be merged: what it had written before
    /// the failure stays, as the merge's statements before it did.
    std::optional<Error> failure;
};

/// Works out an SQL expression on the server, for the texts the rules cannot
/// vouch for; a NULL result is std::nullopt.
using ServerEvaluator = std::function<Result<ColumnValue>(const QString& expression)>;

/// The previous night's check-out at hour:minute written into `previous`:
/// the check-out, minutes of early leave only for a shift that ended during
/// the night (and no exempt status), present, and the employee's link.
void closeNight(DayRow& previous, qint32 hour, qint32 minute, const QString& employeeId);

/// Applies one punch to the rows. `employee` is the one active employee of
/// the units holding its number, or nullptr when none does (then the punch
/// only changes a row that already exists).
Applied apply(const RulePunch& punch, const EmployeeRecord* employee, EmployeeRows& rows,
              const ServerEvaluator& server);

} // namespace MergeRules
