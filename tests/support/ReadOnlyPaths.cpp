/*
 * Strips the write bits from the given paths, then lowers the calling thread's effective
 * capabilities; the destructor puts both back. Capabilities belong to a thread, so the object has
 * to be made, asked for leaks and destroyed on the same one. leak() finds out by real attempts to
 * write.
 */
#include "ReadOnlyPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

__user_cap_header_struct capHeader()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0; // the calling thread
    return header;
}

int modeOf(const QString& path)
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

} // namespace

ReadOnlyPaths::ReadOnlyPaths(const QList<QString>& paths)
{
    for (const QString& path : paths) {
        const int mode = modeOf(path);
        // ~0222 clears the three write bits, so 0755 becomes 0555 and 0644 becomes 0444. A mode of
        // -1 marks a path that was not changed, which the destructor then skips.
        const bool locked =
            mode >= 0 && ::chmod(QFile::encodeName(path).constData(), mode_t(mode & ~0222)) == 0;
        m_locked.append({path, locked ? mode : -1});
    }
    __user_cap_header_struct header = capHeader();
    if (::syscall(SYS_capget, &header, m_saved) != 0)
        return;
    __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
    std::copy(std::begin(m_saved), std::end(m_saved), std::begin(lowered));
    // The permitted set keeps both bits, which is what lets the destructor raise them again. Both
    // capability numbers are below 32, so their bits are in element 0.
    lowered[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
    header = capHeader();
    m_dropped = ::syscall(SYS_capset, &header, lowered) == 0;
}

ReadOnlyPaths::~ReadOnlyPaths()
{
    if (m_dropped) {
        __user_cap_header_struct header = capHeader();
        ::syscall(SYS_capset, &header, m_saved);
    }
    for (const Locked& locked : m_locked) {
        if (locked.mode >= 0)
            ::chmod(QFile::encodeName(locked.path).constData(), mode_t(locked.mode));
    }
}

QString ReadOnlyPaths::leak() const
{
    if (!m_dropped)
        return QStringLiteral("the effective capabilities could not be lowered");
    for (const Locked& locked : m_locked) {
        if (locked.mode < 0)
            return locked.path + QStringLiteral(" could not be made read-only");
        if (QFileInfo(locked.path).isDir()) {
            QFile probe(QDir(locked.path).filePath(QStringLiteral(".write-probe")));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                return locked.path + QStringLiteral(" still takes new files");
            }
        } else if (QFile file(locked.path); file.open(QIODevice::ReadWrite)) {
            // ReadWrite does not truncate, so a file that does open keeps its content.
            return locked.path + QStringLiteral(" still opens for writing");
        }
    }
    return QString();
}
