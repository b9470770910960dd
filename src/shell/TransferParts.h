#pragma once

#include <memory>

class AttendanceTransfer;
class Clock;
class Fungsi;
class PullScheduler;
class PullSchedulerHost;
class TermCtl;
class TransferHost;

/// The terminal control, the attendance transfer and the pull scheduler of one
/// gateway, wired the same way for the main window and for the command line.
class TransferParts
{
public:
    TransferParts(const Clock& clock, Fungsi& db, TransferHost& host, PullSchedulerHost& schedulerHost);
    ~TransferParts();
    TransferParts(const TransferParts&) = delete;
    TransferParts& operator=(const TransferParts&) = delete;

    TermCtl& termCtl() { return *m_termCtl; }
    AttendanceTransfer& transfer() { return *m_transfer; }
    PullScheduler& scheduler() { return *m_scheduler; }

private:
    std::unique_ptr<TermCtl> m_termCtl;
    std::unique_ptr<AttendanceTransfer> m_transfer;
    std::unique_ptr<PullScheduler> m_scheduler;
};
