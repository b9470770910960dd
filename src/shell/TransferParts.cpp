/*
 * Builds the parts in dependency order: the transfer uses the terminal control, and the scheduler
 * uses the transfer and the control's conversation lock, so the members must stay declared in that
 * order.
 */
#include "TransferParts.h"

#include "AttendanceTransfer.h"
#include "PullScheduler.h"
#include "TermCtl.h"

TransferParts::TransferParts(const Clock& clock, Fungsi& db, TransferHost& host,
                             PullSchedulerHost& schedulerHost)
    : m_termCtl(std::make_unique<TermCtl>()),
      m_transfer(std::make_unique<AttendanceTransfer>(clock, db, *m_termCtl, host)),
      m_scheduler(
          std::make_unique<PullScheduler>(clock, *m_transfer, schedulerHost, m_termCtl->conversation()))
{
    m_termCtl->setObjectName(QStringLiteral("TermCtl1"));
}

// Out of line: the parts are complete types only here.
TransferParts::~TransferParts() = default;
