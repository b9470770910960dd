#include "AttendanceTransfer.h"

#include "AttendanceMerge.h"
#include "Clock.h"
#include "DailyRoster.h"
#include "PullRules.h"
#include "SqlText.h"
#include "TermCtl.h"
#include "TerminalWork.h"
#include "TransferHost.h"

#include <QDate>
#include <QScopedValueRollback>

namespace {

// The terminal's status counter holding the number of general log records.
constexpr qint32 kGeneralLogCount = 6;

} // namespace

AttendanceTransfer::AttendanceTransfer(const Clock& clock, Fungsi& db, TermCtl& terminal, TransferHost& host)
    : m_clock(clock), m_db(db), m_terminal(terminal), m_host(host),
      m_roster(std::make_unique<DailyRoster>(clock, db, host)),
      m_merge(std::make_unique<AttendanceMerge>(db, host))
{}

AttendanceTransfer::~AttendanceTransfer() = default;

void AttendanceTransfer::setMergeFunction(MergeFunction merge)
{
    m_mergeFunction = std::move(merge);
}

void AttendanceTransfer::PullAttendanceLog(PullMode mode)
{
    if (m_pulling)
        return;
    const QScopedValueRollback<bool> running(m_pulling, true);
    m_stopRequested = false;
    m_errorText.clear();
    m_tally = {};

    // The list is spliced into every statement of the pull, so nothing is sent
    // unless it has one of the forms that cannot change a statement.
    const QString workUnits = m_host.workUnits();
    if (!SqlText::isValidWorkUnitList(workUnits)) {
        m_host.setMessage(PullRules::invalidWorkUnitsText(workUnits));
        m_outcome = Outcome::InvalidWorkUnits;
        return;
    }
    const QString location = m_host.location();
    const qint32 machine = m_host.machineNumber();

    // The roster has reported its own failure; the pull goes on.
    if (const Result<void> roster = m_roster->PrepareDailyRoster(); !roster)
        m_errorText = roster.error().message;
    const QDate today = m_clock.now().date();
    if (!m_host.connected()) {
        m_host.setBusy(false);
        m_outcome = Outcome::NotConnected;
        return;
    }
    if (const Result<void> result = readTerminal(mode, machine, today, workUnits, location); !result)
        failPull(result.error());
}

Result<void> AttendanceTransfer::readTerminal(PullMode mode, qint32 machine, const QDate& today,
                                              const QString& workUnits, const QString& location)
{
    m_host.setBusy(true);
    if (!m_terminal.EnableDevice(machine, true)) {
        m_host.setMessage(kNoDevice);
        m_host.setBusy(false);
        m_outcome = Outcome::NoDevice;
        return {};
    }
    // The count is asked after the log is loaded, so it holds at least the
    // loaded records: the newest loaded record is always reached.
    qint32 logSize = 0;
    if (!m_terminal.ReadAllGLogData(machine) ||
        !m_terminal.GetDeviceStatus(machine, kGeneralLogCount, logSize))
        return showRefusal();

    m_host.setMessage(PullRules::kGetting);
    m_host.processEvents();
    skipOldRecords(machine, logSize);
    qint32 i = 1;
    for (; i <= PullRules::kMaxRecords; ++i) {
        qint32 photoNo = 0, enrollNo = 0, eMachineNo = 0, verifyMode = 0, year = 0, month = 0, day = 0,
               hour = 0, minute = 0, second = 0;
        if (!m_terminal.GetAllGLogData(machine, photoNo, enrollNo, eMachineNo, verifyMode, year, month, day,
                                       hour, minute, second))
            break;
        m_tally.fetched = i;
        const bool progress = i % PullRules::kProgressEvery == 0;
        if (progress)
            m_host.setMessage(PullRules::progressText(i, enrollNo));
        if (PullRules::isAfter(today, year, month, day)) {
            ++m_tally.future;
        } else if (PullRules::passesDateFilter(mode, today, year, month, day)) {
            if (!merge(MergeCall{QString::number(enrollNo), QString::number(verifyMode), year, month, day,
                                 hour, minute, workUnits, location})) {
                // The status line keeps the merge's report of where the
                // connection was lost; the next pull merges the log again.
                m_outcome = Outcome::Failed;
                m_host.setTimerEnabled(true);
                m_host.setBusy(false);
                return {};
            }
        }
        if (progress)
            m_host.processEvents();
        if (m_stopRequested) {
            m_host.setMessage(QStringLiteral("Proses Transfer dihentikan (") + QString::number(i) +
                              QStringLiteral(" data ditarik)"));
            m_host.setBusy(false);
            m_outcome = Outcome::Stopped;
            return {};
        }
    }
    m_host.setMessage(PullRules::summaryText(m_tally));
    m_host.setBusy(false);
    m_outcome = Outcome::Completed;
    return {};
}

Result<void> AttendanceTransfer::showRefusal()
{
    qint32 code = 0;
    if (!m_terminal.GetLastError(code))
        return Error{code, QStringLiteral("GetLastError failed after reading the general log")};
    const QString name = ErrorName(code);
    m_host.setMessage(name.isEmpty() ? QString::number(code) : name);
    m_host.setBusy(false);
    m_outcome = Outcome::ReadRefused;
    return {};
}

// A log longer than one pull takes is taken from its end: today's and this
// month's punches are the newest records and must always be reached.
void AttendanceTransfer::skipOldRecords(qint32 machine, qint32 logSize)
{
    const qint32 toSkip = logSize - PullRules::kMaxRecords;
    for (qint32 n = 0; n < toSkip; ++n) {
        qint32 photoNo = 0, enrollNo = 0, eMachineNo = 0, verifyMode = 0, year = 0, month = 0, day = 0,
               hour = 0, minute = 0, second = 0;
        if (!m_terminal.GetAllGLogData(machine, photoNo, enrollNo, eMachineNo, verifyMode, year, month, day,
                                       hour, minute, second))
            break;
        ++m_tally.skippedOld;
    }
}

// One accepted record; false when the pull must end. A failed record is
// counted and the pull goes on, but after a lost connection every further
// record would fail the same way.
bool AttendanceTransfer::merge(const MergeCall& call)
{
    const Result<void> merged =
        m_mergeFunction ? m_mergeFunction(call) : m_merge->MergeAttendanceRecord(call);
    if (merged)
        return true;
    ++m_tally.failed;
    m_errorText = merged.error().message;
    return !PullRules::isConnectionLoss(merged.error());
}

void AttendanceTransfer::failPull(const Error& failure)
{
    m_outcome = Outcome::Failed;
    m_errorText = failure.message;
    m_host.setTimerEnabled(true);
    m_host.setBusy(false);
    if (m_errorText.isEmpty())
        return;
    m_host.setMessage(PullRules::isConnectionLoss(failure) ? PullRules::kConnectionLost : failure.message);
}
