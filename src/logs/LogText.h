#pragma once

#include <QString>
#include <QtGlobal>

/// One general log record: the ten words of one fetch, in fetch order.
struct GeneralLogRecord
{
    qint32 photoNo = -1; ///< -1: the record has no photo
    qint32 enrollNo = 0;
    qint32 eMachineNo = 0;
    qint32 verifyMode = 0; ///< packed word, see VerifyMode::Parts
    qint32 year = 0;
    qint32 month = 0;
    qint32 day = 0;
    qint32 hour = 0;
    qint32 minute = 0;
    qint32 second = 0; ///< fetched, never shown
};

/// One management log record: the thirteen words of one fetch, in fetch order.
struct ManagementLogRecord
{
    qint32 tmNo = 0;
    qint32 sEnlNo = 0;
    qint32 sMNo = 0;
    qint32 gEnlNo = 0;
    qint32 gMNo = 0;
    qint32 manipulation = 0;
    qint32 fpNo = 0;
    qint32 year = 0;
    qint32 month = 0;
    qint32 day = 0;
    qint32 hour = 0;
    qint32 minute = 0;
    qint32 second = 0; ///< fetched, never shown
};

/// Texts of the log grids' cells.
namespace LogText {

/// Column "VeriMode": the method's text, the attendance status suffix for the
/// methods that carry one (0-7, 51-53, 101-103, 151-153), then the in/out
/// suffix: "FP_DutyOn(AP_In)", "Hand Lock(AP_Out)", "--".
QString verifyMode(qint32 verifyMode);
/// Column "Daigong": empty for 0, else the number in decimal.
QString daigong(qint32 verifyMode);
/// "2023/04/07 08:05": month, day, hour and minute with at least two digits.
QString dateTime(qint32 year, qint32 month, qint32 day, qint32 hour, qint32 minute);
/// Column "PhotoNo": "No Photo" for -1, else the number.
QString photoNo(qint32 photoNo);
/// The text a photo-number cell holds for a record without a photo.
inline const QString kNoPhoto = QStringLiteral("No Photo");
/// Column "Manipulation": "3--Enroll User" for 3 to 13, else "--Unknown--".
QString manipulation(qint32 manipulation);
/// Column "FpNo": the number below 10, "Password" for 10, "Card" above.
QString fpNo(qint32 fpNo);

} // namespace LogText
