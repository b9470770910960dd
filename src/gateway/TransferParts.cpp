#include "TransferParts.h"

#include "AttendanceTransfer.h"
#include "PullScheduler.h"
#include "PullStatus.h"
#include "TermCtl.h"

TransferParts::TransferParts(const Clock& clock, Fungsi& db, TransferHost& host,
                             PullSchedulerHost& schedulerHost, std::size_t terminals)
    : m_clock(clock), m_termCtl(std::make_unique<TermCtl>()),
      m_transfer(std::make_unique<AttendanceTransfer>(clock, db, *m_termCtl, host)),
      m_scheduler(
          std::make_unique<PullScheduler>(clock, *m_transfer, schedulerHost, m_termCtl->conversation()))
{
    m_termCtl->setObjectName(QStringLiteral("TermCtl1"));
    // Every pull, from the window or the command line, tells monitoring how it ended.
    m_transfer->setStatusFile(PullStatus::defaultPath());
    for (std::size_t n = 2; n <= terminals; ++n) {
        auto& control = m_otherTermCtls.emplace_back(std::make_unique<TermCtl>());
        control->setObjectName(QStringLiteral("TermCtl") + QString::number(n));
    }
}

// Out of line: the parts are complete types only here.
TransferParts::~TransferParts() = default;
