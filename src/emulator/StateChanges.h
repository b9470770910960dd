#pragma once

#include <QSet>
#include <QtGlobal>

namespace Emulator {

/// What one operation changed in a TerminalState, so that the store writes only
/// that. Users are named by enrollment number: present in the state means
/// written, absent means removed.
struct StateChanges
{
    bool settings = false;
    bool usersCleared = false;
    QSet<qint32> users;
    bool glogCleared = false;
    qsizetype glogAppended = 0; ///< records at the end of the general log
    bool slogCleared = false;
    qsizetype slogAppended = 0;

    bool any() const
    {
        return settings || usersCleared || !users.isEmpty() || glogCleared || glogAppended > 0 ||
               slogCleared || slogAppended > 0;
    }
    void clearGLog()
    {
        glogCleared = true;
        glogAppended = 0;
    }
    void clearSLog()
    {
        slogCleared = true;
        slogAppended = 0;
    }
    void clearUsers()
    {
        usersCleared = true;
        users.clear();
    }
};

} // namespace Emulator
