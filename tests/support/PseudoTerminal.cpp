/*
 * Opens a pty pair, feeds bytes into its master end for a reader on the slave path, and reads back
 * the line speed that reader has set. Both descriptors stay open from construction to destruction,
 * and -1 in them marks a pair that could not be made.
 */
#include "PseudoTerminal.h"

#include <QDeadlineTimer>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool PseudoTerminal::write(const QByteArray& bytes)
{
    if (m_master < 0)
        return false;
    QDeadlineTimer deadline(5000);
    qsizetype done = 0;
    while (done < bytes.size() && !deadline.hasExpired()) {
        // The master is non-blocking, so a full buffer gives -1 here at once, and the wait below
        // lets a reader in this thread's event loop drain it.
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else
            QTest::qWait(5);
    }
    return done == bytes.size();
}

int PseudoTerminal::baudRate() const
{
    termios settings{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &settings) != 0)
        return 0;
    switch (::cfgetospeed(&settings)) {
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}
