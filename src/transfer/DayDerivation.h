#pragma once

#include "DayRow.h"
#include "MergeRules.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

/// A punch the gateway keeps (the punch ledger), as a derivation takes it.
struct KeptPunch
{
    qint64 id = 0;    ///< its place in the ledger; 0 for one the pull just took, not kept yet
    QString terminal; ///< the terminal's key: its serial number, or its name when it has none
    QString enrollNo;
    QDateTime time; ///< to the second
    QString verifyMode;
    QString location;
    /// 'N' stored and not yet merged, 'M' merged, 'U' no single active
    /// employee held its number when it was merged.
    char state = 'N';
    qint64 rowId = 0; ///< the day row it went to when last merged; 0 for none or not known
    /// What it did there when last merged.
    enum class Role : char
    {
        None = 'X',   ///< nothing (a repeat, a second try), or no row
        Own = 'O',    ///< changed its own day's row
        Closes = 'C', ///< closed the previous day's row (the previous night's check-out)
    };
    Role role = Role::None;
    /// How a derivation takes it.
    enum class Hold : char
    {
        Free = 0, ///< by the rules, like any punch
        /// Its effect is part of its row's base (the row was edited by hand,
        /// or this build found it merged already): not applied again.
        InRow = 1,
        /// Merged before a hand edit of a neighbouring row: it keeps the
        /// role it had (its own row without the previous night's rule, or
        /// the previous night's check-out), so the edit never moves it.
        Role = 2,
    };
    Hold hold = Hold::Free;

    QDate day() const { return time.date(); }
};

/// What the gateway keeps of a day row it merged punches into, tied to the
/// row's id (and checked against its employee, day and unit, so that a row
/// made again under a reused id is never taken for it).
struct RowState
{
    qint64 rowId = 0;
    QString contact;
    QDate day;
    QString skpd;
    /// The row before any punch: as the roster, HR or the merge's insert
    /// made it, or as HR last edited it.
    DayValues base;
    /// The row after its own day's punches, before the next day's first
    /// punch (which may close it): where a later derivation starts.
    DayValues ownDay;
    /// What the gateway last wrote (as the table gave it back). A row that
    /// no longer holds it was edited by hand.
    DayValues written;
    /// The row was edited by hand after the gateway wrote it: punches
    /// merged before the edit are part of its base.
    bool edited = false;

    bool describes(const DayRow& row) const
    {
        return row.id == rowId && row.contact == contact && row.day == day && row.skpd == skpd;
    }
};

/// Derives one enrollment number's day rows from the punches the gateway
/// keeps: from the first day that changed (a new punch, a number that became
/// held by one employee, a row made again) to the last, every row starts
/// from its base state and the merge's rules take every kept punch in time
/// order, a terminal's own order where times are equal. So a log pulled
/// twice, in any order, or through the day, gives the rows one pull at the
/// day's end gives, column for column.
///
/// A row edited by hand since the gateway wrote it keeps the edit: it
/// becomes the row's base, the punches merged into it before are held in
/// it, the other punches of its day and the next merged before the edit
/// keep their roles, and later punches are applied on top with the rules. A
/// row the gateway has no state of is taken as its base as it stands
/// (punches this build finds merged into it already are held in it).
///
/// Plain C++ over values: the punch ledger reads the inputs and writes the
/// outputs.
class DayDerivation
{
public:
    struct Input
    {
        QString enrollNo;
        /// The first active employee of the units holding the number; the
        /// rules take it when it is the only one.
        std::optional<EmployeeRecord> employee;
        /// How many active employees of the units hold the number: with more
        /// than one, no punch of it is merged.
        int holders = 0;
        /// The first day whose punches changed.
        QDate from;
        /// The number's rows within the units from the day before `from` on,
        /// as the table holds them now, in day and id order.
        std::vector<DayRow> rows;
        /// What the gateway keeps of those rows, by row id.
        std::map<qint64, RowState> states;
        /// The kept punches of the number from `from` on, in the order they
        /// are merged (time, terminal, place in the ledger).
        std::vector<KeptPunch> punches;
        /// Days whose rows the table refused to make.
        std::set<QDate> refused;
    };

    /// A row to write: its new values, and the values it must still hold
    /// (as read) for the write to go ahead.
    struct RowWrite
    {
        qint64 rowId = 0;
        DayValues values;
        DayValues expected;
    };

    /// A row to make before the rules can run: the merge's insert.
    struct RowToMake
    {
        DayRow row; ///< contact, day, skpd and the columns the insert writes
        QVariant shift;
    };

    /// One punch's outcome, in merge order.
    struct PunchResult
    {
        const KeptPunch* punch = nullptr;
        bool skipped = false; ///< held in a row, or the number is shared: not applied
        /// What the rules did (its row pointer does not outlive derive()).
        MergeRules::Applied applied;
        qint64 rowId = 0; ///< the row it went to (0: none, or a row still to make)
        QDate rowDay;     ///< that row's day
    };

    /// A row whose base is the row as it stands now (HR edited it, or the
    /// gateway kept nothing of it): the punches merged into it before are
    /// held in it, beyond this derivation's days too.
    struct Rebase
    {
        qint64 rowId = 0;
        QString contact;
        QDate day;
        bool edited = false; ///< by hand: the punches around it keep their roles
    };

    struct Output
    {
        /// Rows the table lacks: make them, read them, and derive again.
        std::vector<RowToMake> toMake;
        std::vector<RowWrite> writes;
        std::vector<RowState> states;
        std::vector<Rebase> rebased;
        /// Punches whose state, row or hold changed (their new values), and
        /// every punch not kept yet.
        std::vector<KeptPunch> punches;
        std::vector<PunchResult> results;
        qint32 failed = 0;
    };

    /// A row where the punches start, as a trace sees it.
    struct TracedRow
    {
        const DayRow* row = nullptr; ///< its values where the punches start
        bool rebased = false;        ///< they are the row as it stands now
        bool edited = false;         ///< HR changed it since the gateway wrote it (now or before)
    };

    /// One row one punch changed: its values before and after.
    struct RowChange
    {
        qint64 rowId = 0; ///< 0 for a row still to make
        QDate day;
        bool made = false; ///< made for the punch: `before` holds what the insert writes
        DayValues before;
        DayValues after;
    };

    /// One punch as a trace sees it, right after the rules took it.
    struct TracedPunch
    {
        const KeptPunch* punch = nullptr; ///< as the derivation takes it (its hold decided)
        const PunchResult* result = nullptr;
        std::vector<RowChange> changes;
    };

    /// Follows a derivation step by step (the explanation of a day row):
    /// the same fold, told what it does.
    struct Trace
    {
        std::function<void(const TracedRow&)> row;
        std::function<void(const TracedPunch&)> punch;
    };

    /// Derives the rows. The results point into `input`. When rows must be made first, `toMake` lists them
    /// and nothing else is filled in (a trace has seen the whole fold, rows to make standing in).
    static Output derive(const Input& input, const MergeRules::ServerEvaluator& server,
                         const Trace& trace = {});
};
