#pragma once

#include "TermCtl.h"

/// The enrollment data item the window carries from one button to the next:
/// a template in EnrollDataBuffer or a value in EnrollValue.
struct EnrollBuffer
{
    EnrollData EnrollDataBuffer{};
    qint32 EnrollValue = 0;
    /// True once a successful read, a store record or a walk has put a whole
    /// template into EnrollDataBuffer.
    bool templateFilled = false;
};

/// True for the items whose data travel in EnrollValue: the password (10 as
/// the listing numbers it, 15 as it is exchanged), card, user time zones and
/// department. Every other item travels in EnrollDataBuffer.
inline bool isEnrollValueItem(qint32 backupNumber)
{
    return backupNumber == 10 || backupNumber == 11 || backupNumber == 14 || backupNumber == 15 ||
           backupNumber == 16;
}
