#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class AttendanceTransfer;
class Clock;
class Fungsi;
class PullScheduler;
class PullSchedulerHost;
class TermCtl;
class TransferHost;

/// The terminal control, the attendance transfer and the pull scheduler of one
/// gateway, wired the same way for the main window and for the command line.
/// A gateway of several terminals (the command line) has a terminal control
/// for each: "TermCtl1" is the one the transfer and the scheduler are built
/// with, the others ("TermCtl2", ...) stand beside it.
class TransferParts
{
public:
    TransferParts(const Clock& clock, Fungsi& db, TransferHost& host, PullSchedulerHost& schedulerHost,
                  std::size_t terminals = 1);
    ~TransferParts();
    TransferParts(const TransferParts&) = delete;
    TransferParts& operator=(const TransferParts&) = delete;

    TermCtl& termCtl() { return *m_termCtl; }
    /// The terminal control of terminal `index` (0: termCtl()).
    TermCtl& termCtl(std::size_t index) { return index == 0 ? *m_termCtl : *m_otherTermCtls.at(index - 1); }
    std::size_t terminalCount() const { return 1 + m_otherTermCtls.size(); }
    AttendanceTransfer& transfer() { return *m_transfer; }
    /// The clock the transfer and the scheduler go by.
    const Clock& clock() const { return m_clock; }
    PullScheduler& scheduler() { return *m_scheduler; }

private:
    const Clock& m_clock;
    std::unique_ptr<TermCtl> m_termCtl;
    std::unique_ptr<AttendanceTransfer> m_transfer;
    std::unique_ptr<PullScheduler> m_scheduler;
    std::vector<std::unique_ptr<TermCtl>> m_otherTermCtls;
};
