/*
 * Resolves protocol operation names to numbers through one table and uses the result to fill the
 * status overrides in Faults::failing. An operation absent from the table can be neither found by
 * name nor listed. Overrides are keyed by number, so refuseEnableDevice() and
 * failOperation("EnableDevice") write the same entry and the later call wins.
 */
#include "Faults.h"

#include "Protocol.h"
#include "TermError.h"

namespace Emulator {

namespace {

struct OpName
{
    TermProtocol::Op op;
    const char* name;
};

using TermProtocol::Op;

// The order here is the order in which operationNames() lists the names.
const OpName kOperations[] = {
    {Op::Hello, "Hello"},
    {Op::GetEnrollData, "GetEnrollData"},
    {Op::SetEnrollData, "SetEnrollData"},
    {Op::DeleteEnrollData, "DeleteEnrollData"},
    {Op::ReadSuperLogData, "ReadSuperLogData"},
    {Op::ReadGeneralLogData, "ReadGeneralLogData"},
    {Op::ReadAllSLogData, "ReadAllSLogData"},
    {Op::ReadAllGLogData, "ReadAllGLogData"},
    {Op::GetDeviceStatus, "GetDeviceStatus"},
    {Op::GetDeviceInfo, "GetDeviceInfo"},
    {Op::SetDeviceInfo, "SetDeviceInfo"},
    {Op::EnableDevice, "EnableDevice"},
    {Op::EnableUser, "EnableUser"},
    {Op::GetDeviceTime, "GetDeviceTime"},
    {Op::SetDeviceTime, "SetDeviceTime"},
    {Op::PowerOn, "PowerOn"},
    {Op::PowerOff, "PowerOff"},
    {Op::ModifyPrivilege, "ModifyPrivilege"},
    {Op::ReadAllUserID, "ReadAllUserID"},
    {Op::GetSerialNumber, "GetSerialNumber"},
    {Op::GetProductCode, "GetProductCode"},
    {Op::ClearKeeperData, "ClearKeeperData"},
    {Op::EmptyEnrollData, "EmptyEnrollData"},
    {Op::EmptyGeneralLogData, "EmptyGeneralLogData"},
    {Op::EmptySuperLogData, "EmptySuperLogData"},
    {Op::GetUserName, "GetUserName"},
    {Op::SetUserName, "SetUserName"},
    {Op::SetCompany, "SetCompany"},
    {Op::GetDoorStatus, "GetDoorStatus"},
    {Op::DoorControl, "DoorControl"},
    {Op::GetBellTime, "GetBellTime"},
    {Op::SetBellTime, "SetBellTime"},
    {Op::RunXmlRequest, "RunXmlRequest"},
    {Op::ReadDeviceTable, "ReadDeviceTable"},
    {Op::WriteDeviceTable, "WriteDeviceTable"},
    {Op::ModifyDuressFP, "ModifyDuressFP"},
    {Op::GetDeviceIpAddress, "GetDeviceIpAddress"},
    {Op::GetDepartName, "GetDepartName"},
    {Op::SetDepartName, "SetDepartName"},
    {Op::FetchChunk, "FetchChunk"},
    {Op::CommitReadMark, "CommitReadMark"},
};

} // namespace

// Passing false removes the EnableDevice entry whatever status it holds, so it also undoes one set
// through failOperation().
void Faults::refuseEnableDevice(bool refuse)
{
    if (refuse)
        failing.insert(quint16(Op::EnableDevice), ERR_NON_CARRYOUT);
    else
        failing.remove(quint16(Op::EnableDevice));
}

bool Faults::failOperation(const QString& name, qint32 status)
{
    // The name is resolved before the map is touched, so an unknown name changes nothing.
    const auto op = operationNumber(name);
    if (!op)
        return false;
    // The status is stored as given, and a second call for the same operation replaces the first
    // one's status.
    failing.insert(*op, status);
    return true;
}

std::optional<quint16> operationNumber(const QString& name)
{
    for (const OpName& entry : kOperations) {
        // The whole name has to match, in upper or lower case: "readallglogdata" finds
        // ReadAllGLogData, while "ReadAll" finds nothing.
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return quint16(entry.op);
    }
    return std::nullopt;
}

QStringList operationNames()
{
    QStringList names;
    for (const OpName& entry : kOperations)
        names.append(QLatin1String(entry.name));
    return names;
}

} // namespace Emulator
