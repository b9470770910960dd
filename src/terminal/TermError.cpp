/*
 * Turns a last-error code into its fixed name by table lookup.
 */
#include "TermError.h"

QString ErrorName(qint32 code)
{
    static const char* const names[] = {"SUCCESS",       "ERR_COMPORT_ERROR", "ERR_WRITE_FAIL",
                                        "ERR_READ_FAIL", "ERR_INVALID_PARAM", "ERR_NON_CARRYOUT",
                                        "ERR_LOG_END",   "ERR_MEMORY",        "ERR_MULTIUSER"};
    // Must match the table: 8 is its last index.
    if (code < 0 || code > 8)
        return {};
    return QString::fromLatin1(names[code]);
}
