#pragma once

#include "DayDerivation.h"
#include "Result.h"

#include <QDate>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class Fungsi;
class PunchLedger;

/// Derives the day rows of the enrollment numbers whose punches changed, from
/// the punch ledger, a batch of numbers at a time: each batch is read in a
/// few queries, derived here and written in a few statements, in one
/// transaction. A batch the server rolls back on a conflict, or whose rows
/// changed while it was derived (HR, another gateway), is read and derived
/// again. A batch that ends half way leaves its punches to be merged, so the
/// next pull derives them again.
class DayDeriver
{
public:
    /// Numbers per batch, unless told otherwise.
    static constexpr std::size_t kBatchNumbers = 64;

    DayDeriver(Fungsi& db, PunchLedger& ledger, std::size_t batchNumbers = kBatchNumbers);

    struct Hooks
    {
        /// Runs before each batch (tests: a server that goes away half way).
        std::function<void()> beforeBatch;
        /// Runs between batches (the pull serves its window's events there).
        std::function<void()> betweenBatches;
        /// Asked between batches: true ends the derivation there.
        std::function<bool()> stopRequested;
        /// A batch given up (its retries spent, or a query failed): its
        /// numbers' punches stay to be merged by the next pull.
        std::function<void(std::size_t numbers, const Error& failure)> batchFailed;
        /// A punch that could not be merged, once its batch is committed.
        std::function<void(const QString& enrollNo, const MergeRules::Applied& failed)> punchFailed;
        /// Each derivation of a committed batch (tests, the explanation).
        std::function<void(const DayDerivation::Input&, const DayDerivation::Output&)> derived;
    };

    struct Outcome
    {
        enum class End
        {
            Done,    ///< every number was derived (or counted failed)
            Stopped, ///< stopRequested() ended it between batches
            Lost,    ///< the connection is gone: `lost` says where
        };
        End end = End::Done;
        qint32 failed = 0;    ///< punches that could not be merged
        qint32 employees = 0; ///< numbers whose rows were derived
        qint64 rows = 0;      ///< rows written
        qint32 retries = 0;   ///< batches run again after a conflict or a changed row
        /// The last failure met (a punch's, a batch's); its message is the
        /// pull's error text.
        std::optional<Error> lastError;
        /// Where the connection was lost: the step marker and row of the
        /// last punch derived in the batch, as "step(id:row)".
        QString lostAt;
        Error lost;
    };

    /// Punches a pull took that the gateway does not keep yet, by
    /// enrollment number: derived with the kept ones and kept with the rows
    /// they change.
    using Fresh = std::map<QString, std::vector<KeptPunch>>;

    /// Works out a rule's SQL expression on `db`'s server (a select of it
    /// alone), as every derivation does.
    static Result<ColumnValue> evaluateOn(Fungsi& db, const QString& expression);

    /// Derives the numbers' days, each from its day on.
    Outcome run(const std::map<QString, QDate>& numbers, const QString& workUnits, const Hooks& hooks,
                const Fresh& fresh = {});

private:
    enum class Step
    {
        Committed,
        Again, ///< a conflict, or a row changed meanwhile
        Failed,
        Lost,
    };
    Step runBatch(const std::map<QString, QDate>& batch, const QString& workUnits, const Hooks& hooks,
                  const Fresh& fresh, Outcome& outcome);
    Result<ColumnValue> evaluate(const QString& expression);

    Fungsi& m_db;
    PunchLedger& m_ledger;
    std::size_t m_batchNumbers;
    Error m_batchError;
};
