#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace Emulator {

/// Faults the simulated terminal can be told to show, for tests.
struct Faults
{
    /// Operation number -> status the terminal answers instead of doing it.
    QMap<quint16, qint32> failing;
    /// Close the link instead of sending log records beyond this many in one
    /// read (general or management log); -1: never.
    qint64 dropAfterLogRecords = -1;
    /// Send at most this many records in one chunk of a log read or user
    /// listing, whatever was asked: a terminal that dribbles; -1: no limit.
    qint32 mostRecordsPerChunk = -1;
    /// Wait this long before every answer.
    int answerDelayMs = 0;
    /// Refuse EnableDevice with True only: a terminal that, once disabled,
    /// stays disabled.
    bool refuseEnabling = false;
    /// GetDepartName and SetDepartName of this name number (as sent, in
    /// either list) answer ERR_NON_CARRYOUT; -1: none.
    qint64 failingDepartName = -1;

    /// Refuses EnableDevice in both directions, so windows show "No Device".
    void refuseEnableDevice(bool refuse = true);
    /// Makes the named operation ("ReadAllGLogData") answer `status`; false
    /// when the name is not an operation of the protocol.
    bool failOperation(const QString& name, qint32 status);
    void clear() { *this = Faults{}; }
};

/// The operation number of a protocol operation name, or nothing.
std::optional<quint16> operationNumber(const QString& name);
/// Every operation name, for help texts.
QStringList operationNames();

} // namespace Emulator
