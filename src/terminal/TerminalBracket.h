#pragma once

#include <QtGlobal>

class TermCtl;

/// The disable/enable bracket around a piece of terminal work, as a guard:
/// the constructor disables the terminal (EnableDevice with False); once that
/// succeeded, the destructor always enables it again (EnableDevice with True),
/// whatever path the work leaves by. When that enable fails the control owes
/// it (TermCtl::oweEnable), and the next conversation sends it again.
///
///     TerminalBracket bracket(terminal, machine);
///     if (!bracket)
///         return kNoDevice;
///     ... work ...
///
/// Read and check every input before opening the bracket, so bad input never
/// leaves the terminal disabled.
class TerminalBracket
{
public:
    TerminalBracket(TermCtl& terminal, qint32 machineNumber);
    ~TerminalBracket();
    TerminalBracket(const TerminalBracket&) = delete;
    TerminalBracket& operator=(const TerminalBracket&) = delete;

    /// True while the bracket holds the terminal disabled (it accepted to be
    /// disabled and close() has not run yet).
    bool opened() const { return m_opened; }
    explicit operator bool() const { return m_opened; }

    /// Enables the terminal now instead of at destruction (no-op when the
    /// bracket did not open or is already closed).
    void close();
    /// The machine number the closing enable addresses: a terminal whose
    /// machine number the work changed is enabled under its new number.
    void setMachineNumber(qint32 machineNumber);

private:
    TermCtl& m_terminal;
    qint32 m_machineNumber;
    bool m_opened;
};
