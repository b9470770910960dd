#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

/// The permission bits of a file (as `ls -l` shows them, e.g. 0600), or -1
/// when the file cannot be looked at.
inline int modeBits(const QString& path)
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}
