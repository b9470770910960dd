#pragma once

#include <QByteArray>
#include <QString>

/// A pseudo-terminal pair standing in for a serial line: the test writes to
/// the master side, the code under test opens the slave side by its path as
/// if it were a serial port.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    /// The slave side's device path; empty when the pair could not be made.
    QString slave() const { return m_slavePath; }
    /// Writes everything, letting the event loop run (so the reader reads)
    /// whenever the pair's buffer is full; gives up after 5 s.
    bool write(const QByteArray& bytes);
    /// The line speed the slave side is set to now (bits per second), 0 when
    /// it is not one of the usual rates.
    int baudRate() const;

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
