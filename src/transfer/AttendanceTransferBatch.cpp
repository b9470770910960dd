// The pull's merges in batches: the records between two yields of the pull
// share one transaction, so the server flushes its log once per batch rather
// than once per statement. A batch the server rolls back on a conflict is
// merged again whole.
#include "AttendanceTransfer.h"

#include "Fungsi.h"
#include "PullRules.h"
#include "PunchLedger.h"
#include "TransferHost.h"

namespace {

// Each statement of a batch reads what is committed when it runs, as it
// would on its own: another gateway's rows made meanwhile are found, not
// made a second time.
const QString kReadCommitted = QStringLiteral("set transaction isolation level read committed");
const QString kBegin = QStringLiteral("start transaction");
const QString kCommit = QStringLiteral("commit");
const QString kRollback = QStringLiteral("rollback");

} // namespace

// One accepted record, merged in the open batch (opened first when there is
// none). False when the pull must end.
bool AttendanceTransfer::mergeInBatch(const MergeCall& call, const PulledPunch& punch)
{
    if (m_batch.calls.empty())
        m_batch.failedBefore = m_tally.failed;
    m_batch.calls.push_back(call);
    m_batch.punches.push_back(punch);
    const Step step = runInBatch(call);
    if (step == Step::Conflict)
        return runBatchAgain(false);
    if (step == Step::Lost)
        return false;
    // Without batches every statement has committed on its own.
    if (!m_batched)
        m_batch = {};
    return true;
}

AttendanceTransfer::Step AttendanceTransfer::runInBatch(const MergeCall& call)
{
    // A connection lost here shows at the record's merge, which reports
    // where it was lost as it does without batches.
    if (m_batched && !m_batch.open)
        m_batch.open = m_db.DbExecute(kReadCommitted, false) && m_db.DbExecute(kBegin, false);
    return merge(call);
}

// The open batch's merges committed. False when the pull must end (the status
// line then tells why).
bool AttendanceTransfer::commitBatch()
{
    if (!m_batch.open) {
        m_batch = {};
        return true;
    }
    const Step step = commitOnce();
    if (step == Step::Conflict)
        return runBatchAgain(true);
    return step == Step::Next;
}

AttendanceTransfer::Step AttendanceTransfer::commitOnce()
{
    // The rows the batch made get their kept state in the same transaction:
    // another gateway's pull, which keeps the rows it is about to touch,
    // must never take them for rows that were there before.
    if (m_ledgerReady) {
        const Result<void> noted = m_ledger->keepMadeRows(m_batch.calls);
        if (!noted && (PullRules::isConflict(noted.error()) || PullRules::isConnectionLoss(noted.error())))
            return commitFailed(noted.error());
        // Without them the batch still counts; markMerged() marks the rows
        // after the pull.
        if (!noted)
            m_errorText = QStringLiteral("Punch ledger: ") + noted.error().message;
    }
    m_batch.open = false;
    if (m_db.DbExecute(kCommit, false)) {
        m_batch = {};
        return Step::Next;
    }
    return commitFailed(m_db.lastError());
}

AttendanceTransfer::Step AttendanceTransfer::commitFailed(const Error& failure)
{
    if (PullRules::isConflict(failure)) {
        m_lastConflict = failure;
        return Step::Conflict;
    }
    // The server has rolled the batch back: its records were not merged, and
    // the next pull merges them again.
    if (PullRules::isConnectionLoss(failure)) {
        failPull(failure);
        return Step::Lost;
    }
    m_lastConflict = failure;
    giveUpBatch();
    return Step::Next;
}

// The server rolled the open batch back on a conflict (or, after a lock wait
// timeout, only the statement: the rest goes too). Its records are merged
// again from the first, after a pause, and committed when `commit` asks for
// it; once the retries are spent they count as failed and the pull goes on.
// False when the pull must end.
bool AttendanceTransfer::runBatchAgain(bool commit)
{
    for (;;) {
        // After a lock wait timeout the transaction is still open.
        if (m_batched)
            (void)m_db.DbExecute(kRollback, false);
        m_batch.open = false;
        if (m_batch.retries >= PullRules::kConflictRetries) {
            giveUpBatch();
            return true;
        }
        ++m_batch.retries;
        ++m_tally.retries;
        PullRules::pauseBeforeRetry(m_batch.retries);
        m_tally.failed = m_batch.failedBefore;
        Step step = Step::Next;
        for (const MergeCall& call : m_batch.calls) {
            step = runInBatch(call);
            if (step != Step::Next)
                break;
        }
        if (step == Step::Lost) {
            // The merge has said where the connection went; a pull ended at a
            // commit has nobody else to end it on its failure path.
            if (commit)
                endOnLostConnection();
            return false;
        }
        if (step == Step::Conflict)
            continue;
        if (!commit) {
            if (!m_batched)
                m_batch = {};
            return true;
        }
        step = commitOnce();
        if (step != Step::Conflict)
            return step == Step::Next;
    }
}

// A batch that could not be committed: its records count as failed and stay
// to be merged by the next pull.
void AttendanceTransfer::giveUpBatch()
{
    if (m_batched)
        (void)m_db.DbExecute(kRollback, false);
    m_tally.failed = m_batch.failedBefore + qint32(m_batch.calls.size());
    m_errorText = m_lastConflict.message;
    m_host.setMessage(QStringLiteral("Proses Transfer :") + m_lastConflict.message + QLatin1Char(' ') +
                      QString::number(m_lastConflict.code) + QStringLiteral(" (") +
                      QString::number(m_batch.calls.size()) +
                      QStringLiteral(" data gagal, akan dicoba lagi pada siklus berikutnya)"));
    m_unmerged.insert(m_unmerged.end(), m_batch.punches.begin(), m_batch.punches.end());
    m_batch = {};
}
