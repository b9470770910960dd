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

AttendanceTransfer::AttendanceTransfer(const Clock& clock, Fungsi& db, TermCtl& terminal, TransferHost& host)
    : m_clock(clock), m_db(db), m_terminal(terminal), m_host(host),
      m_roster(std::make_unique<DailyRoster>(clock, db, host, m_errorText)),
      m_merge(std::make_unique<AttendanceMerge>(db, host, m_errorText))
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

    m_roster->PrepareDailyRoster();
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
    if (!m_terminal.ReadAllGLogData(machine)) {
        qint32 code = 0;
        if (!m_terminal.GetLastError(code))
            return Error{code, QStringLiteral("GetLastError failed after ReadAllGLogData")};
        const QString name = ErrorName(code);
        m_host.setMessage(name.isEmpty() ? QString::number(code) : name);
        m_host.setBusy(false);
        m_outcome = Outcome::ReadRefused;
        return {};
    }

    m_host.setMessage(PullRules::kGetting);
    m_host.processEvents();
    qint32 i = 1;
    for (; i <= PullRules::kMaxRecords; ++i) {
        qint32 photoNo = 0, enrollNo = 0, eMachineNo = 0, verifyMode = 0, year = 0, month = 0, day = 0,
               hour = 0, minute = 0, second = 0;
        if (!m_terminal.GetAllGLogData(machine, photoNo, enrollNo, eMachineNo, verifyMode, year, month, day,
                                       hour, minute, second))
            break;
        const bool progress = i % PullRules::kProgressEvery == 0;
        if (progress)
            m_host.setMessage(PullRules::progressText(i, enrollNo));
        if (PullRules::passesDateFilter(mode, today, year, month, day)) {
            const MergeCall call{QString::number(enrollNo),
                                 QString::number(verifyMode),
                                 year,
                                 month,
                                 day,
                                 hour,
                                 minute,
                                 workUnits,
                                 location};
            if (m_mergeFunction) {
                if (const Result<void> merged = m_mergeFunction(call); !merged)
                    return merged;
            } else {
                m_merge->MergeAttendanceRecord(call.enrollNo, call.verifyMode, call.year, call.month,
                                               call.day, call.hour, call.minute, call.workUnits,
                                               call.location);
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
    m_host.setMessage(PullRules::summaryText(i - 1));
    m_host.setBusy(false);
    m_outcome = Outcome::Completed;
    return {};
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
