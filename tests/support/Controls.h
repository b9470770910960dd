#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

/// The child of `parent` with this object name and type, as a window test (or
/// the operator's automation) finds a control. A control that is missing ends
/// the test run with its name.
template <typename T>
T* control(const QObject& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}
