#pragma once

#include <QString>

/// One accepted record, as the pull hands it to the merge: the punch's nine
/// fields in one value.
struct MergeCall
{
    QString enrollNo;   ///< EnrollNo in decimal
    QString verifyMode; ///< the packed verify-mode word in decimal
    qint32 year = 0;
    qint32 month = 0;
    qint32 day = 0;
    qint32 hour = 0;
    qint32 minute = 0;
    QString workUnits; ///< the work-unit list, SQL list text
    QString location;

    friend bool operator==(const MergeCall&, const MergeCall&) = default;
};
