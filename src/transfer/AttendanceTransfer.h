#pragma once

#include <QString>

class Clock;
class Fungsi;
class TermCtl;
class TransferHost;

/// Which records a pull hands to the merge.
enum class PullMode : qint16 { All = 1, ThisMonth = 2, Today = 3 };

/// One pull: prepares today's roster, reads the terminal's whole general log
/// and merges every record that passes the mode's date filter.
class AttendanceTransfer
{
public:
    AttendanceTransfer(const Clock& clock, Fungsi& db, TermCtl& terminal, TransferHost& host);
    ~AttendanceTransfer();

    /// Runs one pull; returns at once when a pull is already running.
    void PullAttendanceLog(PullMode mode);
    bool isPulling() const { return m_pulling; }

    /// Description of the last failure caught by the transfer.
    const QString& gstrErrorText() const { return m_errorText; }

private:
    const Clock& m_clock;
    Fungsi& m_db;
    TermCtl& m_terminal;
    TransferHost& m_host;
    QString m_errorText;
    bool m_pulling = false;
};
