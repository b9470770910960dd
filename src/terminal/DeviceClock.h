#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class TermCtl;

/// The terminal's clock as GetDeviceTime gives it.
struct DeviceClock
{
    qint32 year = 0;
    qint32 month = 0;
    qint32 day = 0;
    qint32 hour = 0;
    qint32 minute = 0;
    qint32 second = 0;
    qint32 weekday = 0; ///< 1 Sunday ... 7 Saturday; 0 is taken as Saturday

    bool operator==(const DeviceClock&) const = default;

    /// The clock of the terminal; nothing when the control failed (its last
    /// error says why).
    static std::optional<DeviceClock> read(TermCtl& terminal, qint32 machineNumber);

    /// "Date = 2024/3/5 , Tuesday , Time = 9:05": plain numbers, the minute
    /// with two digits at least.
    QString text() const;
    /// "Sunday" ... "Saturday" for 1 ... 7, "Saturday" for 0, empty otherwise.
    static QString weekdayName(qint32 weekday);
};
