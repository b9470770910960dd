#pragma once

#include <QtGlobal>

/// The terminal's machine number: 1..9 as chosen in the "Device No" list, or
/// what a peer-to-peer connect returned (0 after a failed one). The main
/// window holds the one instance; the pull, "Empty Data " and every window
/// read it from there, so they all address the machine that was connected.
class MachineNumber
{
public:
    qint32 value() const { return m_value; }
    void set(qint32 value) { m_value = value; }

private:
    qint32 m_value = 1;
};
