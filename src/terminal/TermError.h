#pragma once

#include <QString>
#include <QtGlobal>

/// Last-error codes of the terminal control. A terminal answers with the same
/// numbers as its status, so both sides of the link share them.
enum TermError : qint32
{
    SUCCESS = 0,
    ERR_COMPORT_ERROR = 1,
    ERR_WRITE_FAIL = 2,
    ERR_READ_FAIL = 3,
    ERR_INVALID_PARAM = 4,
    ERR_NON_CARRYOUT = 5,
    ERR_LOG_END = 6,
    ERR_MEMORY = 7,
    ERR_MULTIUSER = 8,
};

/// "SUCCESS" ... "ERR_MULTIUSER" for 0..8, "" for any other code.
QString ErrorName(qint32 code);
