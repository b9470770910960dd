/*
 * Runs the day derivation over a map of enrollment numbers in batches, with a transaction for each
 * try at a batch. run() cuts the batches and repeats a batch, gives it up or ends the run by the
 * Step that runBatch() returns. runBatch() opens the ledger's transaction, reads the inputs, adds
 * the pull's fresh punches, derives until no row is left to make, then writes and commits. Failed
 * ledger calls go through its fail(), which rolls back and sorts the error. m_batchError carries
 * the cause from runBatch() to run() and means nothing after a commit.
 */
#include "DayDeriver.h"

#include "Fungsi.h"
#include "PullRules.h"
#include "PunchLedger.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace {

// How many times a batch makes rows and derives again before the rows it
// still lacks count as refused.
constexpr int kMakePasses = 3;

} // namespace

// At least one number per batch: with 0 the filling loop in run() would never advance and the
// outer loop would not end.
DayDeriver::DayDeriver(Fungsi& db, PunchLedger& ledger, std::size_t batchNumbers)
    : m_db(db), m_ledger(ledger), m_batchNumbers(std::max<std::size_t>(batchNumbers, 1))
{}

Result<ColumnValue> DayDeriver::evaluate(const QString& expression)
{
    return evaluateOn(m_db, expression);
}

Result<ColumnValue> DayDeriver::evaluateOn(Fungsi& db, const QString& expression)
{
    const Result<RecordSet> value =
        db.query(QStringLiteral("select ") + expression + QStringLiteral(" as v"));
    if (!value)
        return value.error();
    // An SQL null becomes a ColumnValue without a value, which stays distinct from an empty text.
    const QVariant v = value->value(0, QStringLiteral("v"));
    return v.isNull() ? ColumnValue() : ColumnValue(v.toString());
}

DayDeriver::Outcome DayDeriver::run(const std::map<QString, QDate>& numbers, const QString& workUnits,
                                    const Hooks& hooks, const Fresh& fresh)
{
    Outcome outcome;
    auto next = numbers.begin();
    while (next != numbers.end()) {
        std::map<QString, QDate> batch;
        // The map hands the numbers out in key order, so 150 numbers with batches of 64 run as 64,
        // 64 and 22.
        for (; next != numbers.end() && batch.size() < m_batchNumbers; ++next)
            batch.insert(*next);
        for (qint32 retry = 1;; ++retry) {
            const Step step = runBatch(batch, workUnits, hooks, fresh, outcome);
            if (step == Step::Lost) {
                outcome.end = Outcome::End::Lost;
                outcome.lost = m_batchError;
                outcome.lastError = m_batchError;
                return outcome;
            }
            // retry counts from 1, so a batch runs at most kConflictRetries + 1 times. After the
            // last try Again falls through to the branch below and is counted as given up.
            if (step == Step::Again && retry <= PullRules::kConflictRetries) {
                ++outcome.retries;
                PullRules::pauseBeforeRetry(retry);
                continue;
            }
            if (step != Step::Committed) {
                // Its punches stay to be merged by the next pull.
                outcome.failed += qint32(batch.size());
                outcome.lastError = m_batchError;
                if (hooks.batchFailed)
                    hooks.batchFailed(batch.size(), m_batchError);
            }
            break;
        }
        if (hooks.betweenBatches)
            hooks.betweenBatches();
        // Asked only while numbers remain: a stop requested during the last batch still ends as
        // Done, since nothing was left out.
        if (next != numbers.end() && hooks.stopRequested && hooks.stopRequested()) {
            outcome.end = Outcome::End::Stopped;
            return outcome;
        }
    }
    return outcome;
}

namespace {

// The kept punches and the fresh ones of the input's number, in the order
// they are merged: time, then the terminal's key (the ledger's order within
// one terminal's second, which has one punch of a number).
void addFresh(DayDerivation::Input& input, const DayDeriver::Fresh& fresh)
{
    const auto found = fresh.find(input.enrollNo);
    if (found != fresh.end()) {
        for (const KeptPunch& p : found->second) {
            // A fresh punch from before the input's first day is dropped here, as the input starts
            // at that day.
            if (p.day() >= input.from)
                input.punches.push_back(p);
        }
    }
    // The derivation takes punches in list order, so the appended ones have to be sorted in among
    // the kept ones. The stable sort leaves punches with equal time and terminal in the order they
    // came.
    std::stable_sort(input.punches.begin(), input.punches.end(), [](const KeptPunch& a, const KeptPunch& b) {
        return std::tie(a.time, a.terminal) < std::tie(b.time, b.terminal);
    });
}

} // namespace

DayDeriver::Step DayDeriver::runBatch(const std::map<QString, QDate>& batch, const QString& workUnits,
                                      const Hooks& hooks, const Fresh& fresh, Outcome& outcome)
{
    QString lastPlace = QStringLiteral("(id:)");
    if (hooks.beforeBatch)
        hooks.beforeBatch();
    // Rolls back before it sorts the error, so the next try can begin a transaction of its own. A
    // lost connection is tested first because it ends the whole run, while a conflict only repeats
    // this batch.
    const auto fail = [&](const Error& failure) {
        m_ledger.rollback();
        m_batchError = failure;
        if (PullRules::isConnectionLoss(failure)) {
            outcome.lostAt = lastPlace;
            return Step::Lost;
        }
        return PullRules::isConflict(failure) ? Step::Again : Step::Failed;
    };
    if (Result<void> begun = m_ledger.begin(); !begun)
        return fail(begun.error());
    Result<std::vector<DayDerivation::Input>> read = m_ledger.read(batch, workUnits);
    if (!read)
        return fail(read.error());
    std::vector<DayDerivation::Input> inputs = std::move(read).value();
    for (DayDerivation::Input& input : inputs)
        addFresh(input, fresh);
    const MergeRules::ServerEvaluator server = [this](const QString& expression) {
        return evaluate(expression);
    };

    // Rows the table lacks are made first, then their numbers read and
    // derived again with them.
    std::vector<DayDerivation::Output> outputs(inputs.size());
    // Number and day pairs for which no row is to be asked again. They live outside the passes
    // because a reread replaces the Input and with it the refusals noted there.
    std::set<std::pair<QString, QDate>> refused;
    std::vector<std::size_t> pending(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        pending[i] = i;
    // With kMakePasses = 3, passes 0 and 1 make rows, pass 2 marks the rows still lacking as
    // refused, and pass 3 derives with those refusals in place. Numbers that lack nothing leave
    // the loop after their first derivation.
    for (int pass = 0; !pending.empty(); ++pass) {
        std::vector<std::size_t> again;
        std::vector<DayDerivation::RowToMake> toMake;
        for (const std::size_t i : pending) {
            DayDerivation::Input& input = inputs[i];
            for (const auto& [contact, day] : refused) {
                if (contact == input.enrollNo)
                    input.refused.insert(day);
            }
            outputs[i] = DayDerivation::derive(input, server);
            if (!outputs[i].toMake.empty()) {
                again.push_back(i);
                toMake.insert(toMake.end(), outputs[i].toMake.begin(), outputs[i].toMake.end());
            }
        }
        if (toMake.empty())
            break;
        if (pass + 1 == kMakePasses) {
            for (const DayDerivation::RowToMake& m : toMake)
                refused.insert({m.row.contact, m.row.day});
        } else if (Result<void> made = m_ledger.make(toMake, refused); !made) {
            return fail(made.error());
        }
        std::map<QString, QDate> remake;
        for (const std::size_t i : again)
            remake.emplace(inputs[i].enrollNo, inputs[i].from);
        Result<std::vector<DayDerivation::Input>> reread = m_ledger.read(remake, workUnits);
        if (!reread)
            return fail(reread.error());
        // Pairs the reread inputs with their places by position. `again` rises and the inputs
        // follow the batch's key order, so this relies on read() giving one input per number in
        // the order of the map. The fresh punches are added again since the ledger does not hold
        // them yet.
        for (std::size_t k = 0; k < again.size(); ++k) {
            inputs[again[k]] = std::move(reread.value()[k]);
            addFresh(inputs[again[k]], fresh);
        }
        pending = std::move(again);
    }

    // These are pointers into `outputs`, which must not be resized or moved before write() has
    // returned.
    std::vector<const DayDerivation::Output*> written;
    for (const DayDerivation::Output& out : outputs) {
        written.push_back(&out);
        // Later numbers overwrite the place, so a loss during write or commit reports the last
        // punch that has a row. A loss before this loop reports "(id:)".
        if (!out.results.empty() && out.results.back().rowId != 0) {
            const MergeRules::Applied& a = out.results.back().applied;
            lastPlace = a.step + QStringLiteral("(id:") + a.rowId + QLatin1Char(')');
        }
    }
    std::map<qint64, Error> refusedRows;
    const Result<std::vector<qint64>> stale = m_ledger.write(written, workUnits, refusedRows);
    if (!stale)
        return fail(stale.error());
    // One changed row discards the whole batch, since its values were derived from what the row
    // held before.
    if (!stale->empty()) {
        m_ledger.rollback();
        m_batchError =
            Error{0, QStringLiteral("%1 day rows changed while they were derived").arg(stale->size())};
        return Step::Again;
    }
    if (Result<void> committed = m_ledger.commit(); !committed)
        return fail(committed.error());

    // Counts and hooks wait for the commit, so a batch that is rolled back and run again is not
    // counted or reported twice.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const DayDerivation::Output& out = outputs[i];
        ++outcome.employees;
        for (const DayDerivation::RowWrite& w : out.writes) {
            if (refusedRows.count(w.rowId) == 0)
                ++outcome.rows;
        }
        for (const DayDerivation::PunchResult& r : out.results) {
            if (r.skipped)
                continue;
            if (r.applied.failure) {
                ++outcome.failed;
                outcome.lastError = *r.applied.failure;
                if (hooks.punchFailed)
                    hooks.punchFailed(inputs[i].enrollNo, r.applied);
            } else if (refusedRows.count(r.rowId) > 0) {
                ++outcome.failed;
                outcome.lastError = refusedRows.at(r.rowId);
            }
        }
        if (hooks.derived)
            hooks.derived(inputs[i], out);
    }
    return Step::Committed;
}
