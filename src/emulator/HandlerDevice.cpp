// Device information, status, clock, power, identity, bell, door, tables and
// department names.
#include "Clock.h"
#include "HandlerSupport.h"

namespace Emulator {

using namespace handler;
using TermProtocol::Op;

// Each case checks the value types with shape() before it reads them, then the ranges, and only
// then acts. args[0] is the machine number, so an operation's own values start at args[1]. Cases
// that alter the settings answer with settingsChanged(), which marks them as changed; EnableDevice
// and PowerOff alter only members of the handler and answer a plain ok().
Outcome TerminalHandler::deviceOperation(quint16 op, const Values& args)
{
    TerminalSettings& settings = m_state.settings;
    switch (Op(op)) {
    case Op::EnableDevice:
        if (!shape(args, {Int}))
            return malformed();
        if (args[1].number != 0 && args[1].number != 1)
            return fail(ERR_INVALID_PARAM);
        // Tested before m_disabled is written, so a refused request leaves the flag as it was.
        if (args[1].number == 1 && m_faults.refuseEnabling)
            return fail(ERR_NON_CARRYOUT);
        m_disabled = args[1].number == 0;
        return ok();
    case Op::GetDeviceInfo:
    case Op::GetDeviceStatus: {
        if (!shape(args, {Int}))
            return malformed();
        const qint32 n = args[1].number;
        // Both operations count from 1 but have different upper limits. The check must come before
        // info[n - 1] is indexed; statusCounter() takes n unshifted.
        if (n < 1 || n > (Op(op) == Op::GetDeviceInfo ? kInfoParameters : kStatusCounters))
            return fail(ERR_INVALID_PARAM);
        return ok(
            {Value::ofInt(Op(op) == Op::GetDeviceInfo ? settings.info[n - 1] : m_state.statusCounter(n))});
    }
    case Op::SetDeviceInfo: {
        if (!shape(args, {Int, Int}))
            return malformed();
        const qint32 n = args[1].number;
        const qint32 value = args[2].number;
        // Only the device ID (1 to 255) and the daylight offset (0 to 3) have a value range here;
        // the other parameters store whatever number is sent.
        if (n < 1 || n > kInfoParameters || (n == InfoDeviceId && (value < 1 || value > 255)) ||
            (n == InfoDaylightOffset && (value < 0 || value > 3)))
            return fail(ERR_INVALID_PARAM);
        settings.info[n - 1] = value;
        return settingsChanged();
    }
    case Op::GetDeviceTime: {
        if (!shape(args, {}))
            return malformed();
        // Date and time come from a single reading, so an answer around midnight cannot pair the
        // old date with the new time.
        const QDateTime now = terminalNow();
        const QDate d = now.date();
        const QTime t = now.time();
        // Qt numbers the days from Monday 1 to Sunday 7, the answer from Sunday 1 to Saturday 7:
        // Sunday gives 7 % 7 + 1 = 1, Monday 1 % 7 + 1 = 2, Saturday 6 % 7 + 1 = 7.
        return ok({Value::ofInt(d.year()), Value::ofInt(d.month()), Value::ofInt(d.day()),
                   Value::ofInt(t.hour()), Value::ofInt(t.minute()), Value::ofInt(t.second()),
                   Value::ofInt(d.dayOfWeek() % 7 + 1)});
    }
    case Op::SetDeviceTime: {
        if (!shape(args, {Int, Int, Int, Int, Int, Int, Int}))
            return malformed();
        // Setting the time does not touch m_clock; what is kept is the distance from it in
        // seconds. With m_clock at 12:00:00, a request for 12:05:00 on the same day stores 300,
        // and one for 11:59:00 stores -60.
        const QDate d(args[1].number, args[2].number, args[3].number);
        const QTime t(args[4].number, args[5].number, args[6].number);
        if (!d.isValid() || !t.isValid() || d.year() < 1 || d.year() > 9999)
            return fail(ERR_INVALID_PARAM);
        // The weekday follows from the date; the one sent is not needed.
        settings.clockOffsetSecs = m_clock.now().secsTo(QDateTime(d, t));
        return settingsChanged();
    }
    case Op::PowerOff:
        if (!shape(args, {}))
            return malformed();
        m_poweredOn = false;
        return ok();
    case Op::GetSerialNumber:
    case Op::GetProductCode:
        if (!shape(args, {}))
            return malformed();
        return ok(
            {Value::ofText(Op(op) == Op::GetSerialNumber ? settings.serialNumber : settings.productCode)});
    case Op::GetDeviceIpAddress:
        if (!shape(args, {Text}))
            return malformed();
        // The caller has to name this terminal's product code, in upper or lower case, to be told
        // the address.
        if (args[1].text.compare(settings.productCode, Qt::CaseInsensitive) != 0)
            return fail(ERR_NON_CARRYOUT);
        return ok({Value::ofText(m_address)});
    default:
        return fail(TermProtocol::StatusUnknownOperation);
    }
}

// Works out the state at the moment of asking; no timer closes the door, and the stored state
// stays 3. With a release time of 5 and the door opened at second 1000, second 1004 still answers
// 3 and second 1005 answers 5.
qint32 TerminalHandler::doorState() const
{
    const TerminalSettings& s = m_state.settings;
    // "Door Open" opens the lock for the lock release time, then the door closes.
    if (s.doorState == 3 &&
        m_clock.now().toSecsSinceEpoch() - s.doorOpenedAtSecs >= s.info[InfoLockReleaseTime - 1])
        return 5;
    return s.doorState;
}

// Follows the same order as deviceOperation(): types, then ranges, then the change. A refused
// request therefore leaves the settings as they were.
Outcome TerminalHandler::settingsOperation(quint16 op, const Values& args)
{
    TerminalSettings& settings = m_state.settings;
    switch (Op(op)) {
    case Op::SetCompany: {
        if (!shape(args, {Int, Text}))
            return malformed();
        const qint32 flag = args[1].number;
        if ((flag != 0 && flag != 1) || args[2].text.size() > kMaxCompanyNameLength)
            return fail(ERR_INVALID_PARAM);
        // Flag 0 clears the name and ignores the text sent with it, although that text must still
        // be present and within the length limit.
        settings.companyName = flag == 1 ? args[2].text : QString();
        return settingsChanged();
    }
    case Op::GetBellTime: {
        if (!shape(args, {}))
            return malformed();
        const QByteArray block(reinterpret_cast<const char*>(settings.bell.block.data()),
                               qsizetype(settings.bell.block.size()));
        return ok({Value::ofInt(settings.bell.count), Value::ofBytes(block)});
    }
    case Op::SetBellTime:
        if (!shape(args, {Int, Bytes}))
            return malformed();
        // std::copy below has no bound of its own and writes as many bytes as were sent, so the
        // exact length must be checked first.
        if (args[2].bytes.size() != TermProtocol::kBellBlockBytes)
            return fail(ERR_INVALID_PARAM);
        settings.bell.count = args[1].number;
        std::copy(args[2].bytes.cbegin(), args[2].bytes.cend(), settings.bell.block.begin());
        return settingsChanged();
    case Op::GetDoorStatus:
        if (!shape(args, {}))
            return malformed();
        return ok({Value::ofInt(doorState())});
    case Op::DoorControl: {
        if (!shape(args, {Int}))
            return malformed();
        const qint32 command = args[1].number;
        if (command < 1 || command > 6)
            return fail(ERR_INVALID_PARAM);
        // Commands 1 to 4 become the door state directly. The time is noted for all four, but
        // doorState() looks at it only for state 3; sending 3 again starts the release time anew.
        if (command <= 4) {
            settings.doorState = command;
            settings.doorOpenedAtSecs = m_clock.now().toSecsSinceEpoch();
        } else if (command == 6) {
            // Command 6 ends the alarm: a door in state 7 goes to 5, and a door in another state
            // keeps it.
            settings.alarmStatus = 0;
            if (settings.doorState == 7)
                settings.doorState = 5;
        }
        // 5 restarts the terminal, which keeps its door state.
        return settingsChanged();
    }
    case Op::ReadDeviceTable:
        if (!shape(args, {Int}))
            return malformed();
        // A word count of 0 marks a number that is no table, so it is turned away before
        // settings.tables is indexed with it.
        if (TermProtocol::deviceTableWords(args[1].number) == 0)
            return fail(ERR_INVALID_PARAM);
        return ok({Value::ofBytes(TermProtocol::packWords(settings.tables[args[1].number]))});
    case Op::WriteDeviceTable: {
        if (!shape(args, {Int, Bytes}))
            return malformed();
        const int words = TermProtocol::deviceTableWords(args[1].number);
        // A word takes four bytes, so a table of 10 words needs exactly 40; shorter or longer data
        // is refused instead of being written in part.
        if (words == 0 || args[2].bytes.size() != qsizetype(words) * 4)
            return fail(ERR_INVALID_PARAM);
        TermProtocol::unpackWords(args[2].bytes, settings.tables[args[1].number]);
        return settingsChanged();
    }
    case Op::GetDepartName:
    case Op::SetDepartName: {
        const bool set = Op(op) == Op::SetDepartName;
        if (set ? !shape(args, {Int, Int, Text}) : !shape(args, {Int, Int}))
            return malformed();
        const qint64 number = args[1].number;
        const qint32 kind = args[2].number;
        // Number 1 of kind 1 gives index 0, and number 0 of kind 1 gives -1, which the range check
        // below refuses. The 64-bit type keeps the subtraction from overflowing for the lowest
        // 32-bit number.
        const qint64 index = kind == 0 ? number : number - 1; // the Daigong list counts from 1
        if (number == m_faults.failingDepartName)
            return fail(ERR_NON_CARRYOUT);
        if ((kind != 0 && kind != 1) || index < 0 || index >= kDepartmentNames)
            return fail(ERR_INVALID_PARAM);
        // Bound only after kind and index have been checked. Being a reference, it serves both
        // directions: a read answers from it and a write assigns through it.
        QString& name =
            kind == 0 ? settings.departments[size_t(index)] : settings.daigongDepartments[size_t(index)];
        if (!set)
            return ok({Value::ofText(name)});
        if (args[3].text.size() > kMaxDepartmentNameLength)
            return fail(ERR_INVALID_PARAM);
        name = args[3].text;
        return settingsChanged();
    }
    default:
        return fail(TermProtocol::StatusUnknownOperation);
    }
}

} // namespace Emulator
