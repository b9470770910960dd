#include "AttendanceTransfer.h"

AttendanceTransfer::AttendanceTransfer(const Clock& clock, Fungsi& db, TermCtl& terminal, TransferHost& host)
    : m_clock(clock), m_db(db), m_terminal(terminal), m_host(host)
{
}

AttendanceTransfer::~AttendanceTransfer() = default;

void AttendanceTransfer::PullAttendanceLog(PullMode)
{
    if (m_pulling)
        return;
    m_pulling = true;
    m_pulling = false;
}
