/*
 * Chooses where a fetched photo is kept and rewrites that file with a fixed-size block through
 * POSIX calls. path() settles on a folder and creates it, while write() takes whatever path it is
 * given, so only the caller ties the two together. A failed system call comes back as an Error
 * holding errno and its text.
 */
#include "PhotoFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PhotoFile {

namespace {

Error systemError(const QString& what, const QString& path)
{
    return Error{errno, what + QStringLiteral(" ") + path + QStringLiteral(": ") +
                            QString::fromLocal8Bit(std::strerror(errno))};
}

} // namespace

QString path()
{
    // Without XDG_RUNTIME_DIR Qt would make up a folder under /tmp.
    QString folder;
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QStringLiteral("ravelin");
    return QDir(folder).filePath(name + QStringLiteral("-photo.jpg"));
}

Result<void> write(const QString& path, QByteArrayView buffer)
{
    // A 5000-byte buffer leaves 3192 zero bytes at the end; a 10000-byte one loses its last 1808.
    QByteArray bytes(kPhotoBytes, '\0');
    std::memcpy(bytes.data(), buffer.data(), static_cast<size_t>(std::min(buffer.size(), kPhotoBytes)));

    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemError(QStringLiteral("Cannot open"), path);
    // An older file may carry wider permissions than the mode above.
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        // A signal that interrupts the call before a byte went out is no failure, so the same
        // range is tried again. A short write advances the offset and loops for the rest.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += n;
    }
    // The error is captured before close(), which may overwrite errno.
    const Error failure = ok ? Error{} : systemError(QStringLiteral("Cannot write"), path);
    if (::close(fd) != 0 && ok)
        return systemError(QStringLiteral("Cannot write"), path);
    if (!ok)
        return failure;
    return {};
}

} // namespace PhotoFile
