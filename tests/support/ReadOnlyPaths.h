#pragma once

#include <QList>
#include <QString>

#include <linux/capability.h>

/// Makes folders and files read-only for the calling thread while it lives:
/// takes their write permissions away and drops CAP_DAC_OVERRIDE and
/// CAP_DAC_READ_SEARCH from the thread's effective capabilities, without
/// which root would still write them (tests run as root). Everything comes
/// back on destruction. Other threads (a simulated terminal) keep theirs.
class ReadOnlyPaths
{
public:
    explicit ReadOnlyPaths(const QList<QString>& paths);
    ~ReadOnlyPaths();
    ReadOnlyPaths(const ReadOnlyPaths&) = delete;
    ReadOnlyPaths& operator=(const ReadOnlyPaths&) = delete;

    /// Empty when nothing can be made in a locked folder and no locked file
    /// opens for writing; else what still could be written.
    QString leak() const;

private:
    struct Locked
    {
        QString path;
        int mode = -1;
    };
    QList<Locked> m_locked;
    __user_cap_data_struct m_saved[_LINUX_CAPABILITY_U32S_3] = {};
    bool m_dropped = false;
};
