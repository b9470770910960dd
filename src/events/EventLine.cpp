/*
 * Turns one event XML text into a single display line, or into nothing when the text must be
 * dropped. format refuses unusable text first, then builds an EventFields, which takes every tag's
 * text in one pass and keeps the results in a vector indexed by the enum. Later lookups only index
 * that vector and convert on demand, so the XML is not walked again for each field. Date, machine
 * and event type make up a fixed prefix, and the event type then selects the fields that follow
 * it.
 */
#include "EventLine.h"

#include "XmlText.h"

#include <QStringList>

#include <iterator>
#include <limits>
#include <vector>

namespace EventLine {

namespace {

/// Every element a line may show, read in one walk over the text.
enum Field
{
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
    MachineType,
    MachineID,
    EventType,
    ManagerID,
    UserID,
    Action,
    ResultCode,
    AttendanceStatus,
    VerificationMode,
    AntipassStatus,
    Photo,
    ReasonOfFailure,
    AlarmType,
    AlarmOffMethod,
    InputType,
};

/// The elements' tags, in the order of Field.
constexpr const char* kTagNames[] = {
    "Year",
    "Month",
    "Day",
    "Hour",
    "Minute",
    "Second",
    "MachineType",
    "MachineID",
    "EventType",
    "ManagerID",
    "UserID",
    "Action",
    "Result",
    "AttendanceStatus",
    "VerificationMode",
    "AntipassStatus",
    "Photo",
    "ReasonOfFailure",
    "AlarmType",
    "AlarmOffMethod",
    "InputType",
};
// Only the count is checked, not the order: two swapped tags still compile and would show one
// element's value under another's label. InputType has to stay the last enumerator, or this check
// must name the new last one.
static_assert(std::size(kTagNames) == InputType + 1, "a tag for every field");

// Built once during static initialisation and shared by every event. format therefore must not be
// called from another static initialiser, where this list may not exist yet.
const QStringList kTags = [] {
    QStringList tags;
    for (const char* name : kTagNames)
        tags << QLatin1String(name);
    return tags;
}();

/// The elements of one event, read as the control's XML read operations
/// read them.
class EventFields
{
public:
    explicit EventFields(const QString& xml) : m_values(XmlText::readTexts(xml, kTags)) {}

    /// As XmlReadText: the element's text, empty when it cannot be read.
    QString text(Field field) const
    {
        // The index holds because the tags were passed in the order of the enum; it is not
        // range-checked.
        const Result<QString>& value = m_values[std::size_t(field)];
        return value ? *value : QString();
    }
    /// As XmlReadInt and XmlReadLong: the element's number, 0 when it is
    /// missing or no 32-bit number.
    qint32 number(Field field) const
    {
        const Result<qint32> value = numberOrError(field);
        return value ? *value : 0;
    }
    QString numberText(Field field) const { return QString::number(number(field)); }
    /// The machine number narrowed to a 16-bit integer; nothing when the
    /// element holds a value that does not fit one. A missing one reads as 0.
    std::optional<qint16> machineId() const
    {
        // This test comes before the conversion because numberOrError returns an error for an
        // unread element as well as for a bad number, and only the first may pass as 0. With no
        // MachineID the result is 0; with 40000 the number reads well but exceeds 32767, so the
        // result is nothing.
        if (!m_values[std::size_t(MachineID)])
            return 0;
        const Result<qint32> value = numberOrError(MachineID);
        if (!value || *value < std::numeric_limits<qint16>::min() ||
            *value > std::numeric_limits<qint16>::max())
            return std::nullopt;
        return static_cast<qint16>(*value);
    }

private:
    // Keeps the error that number turns into 0, so that machineId can still tell a bad value from
    // a real zero.
    Result<qint32> numberOrError(Field field) const
    {
        const Result<QString>& value = m_values[std::size_t(field)];
        if (!value)
            return value.error();
        return XmlText::toNumber(*value, kTags[field]);
    }

    std::vector<Result<QString>> m_values;
};

} // namespace

std::optional<QString> format(const QString& xml)
{
    // The length is compared first, so an overlong text is never parsed. A text of exactly 4096
    // characters is still read.
    if (xml.size() > kMaxEventLength || !XmlText::isWellFormed(xml))
        return std::nullopt;
    const EventFields event(xml);
    const std::optional<qint16> machine = event.machineId();
    if (!machine)
        return std::nullopt;
    const QString type = event.text(EventType);

    QString line = event.numberText(Year) + u'-' + event.numberText(Month) + u'-' + event.numberText(Day) +
                   u' ' + event.numberText(Hour) + u':' + event.numberText(Minute) + u':' +
                   event.numberText(Second) + QStringLiteral(" [") + event.text(MachineType) + u':' +
                   QString::number(*machine) + QStringLiteral("] ") + type + QStringLiteral(", ");
    // Identifiers and the result go through numberText, the other fields through text, so their
    // gaps look different: a log without Action and Result ends in "Action=, Result=0".
    if (type == QLatin1String("Management Log")) {
        line += QStringLiteral("Manager ID=") + event.numberText(ManagerID) + QStringLiteral(", User ID=") +
                event.numberText(UserID) + QStringLiteral(", Action=") + event.text(Action) +
                QStringLiteral(", Result=") + event.numberText(ResultCode);
    } else if (type == QLatin1String("Time Log")) {
        line += QStringLiteral("User ID=") + event.numberText(UserID) +
                QStringLiteral(", AttendanceStatus=") + event.text(AttendanceStatus) +
                QStringLiteral(", VerificationMode=") + event.text(VerificationMode) +
                QStringLiteral(", AntipassStatus=") + event.text(AntipassStatus) +
                QStringLiteral(", Photo=") + event.text(Photo);
    } else if (type == QLatin1String("Verification Success")) {
        line += QStringLiteral("User ID=") + event.numberText(UserID) +
                QStringLiteral(", VerificationMode=") + event.text(VerificationMode);
    } else if (type == QLatin1String("Verification Failure")) {
        line += QStringLiteral("User ID=") + event.numberText(UserID) +
                QStringLiteral(", VerificationMode=") + event.text(VerificationMode) +
                QStringLiteral(", ReasonOfFailure=") + event.text(ReasonOfFailure);
    } else if (type == QLatin1String("Alarm On")) {
        line += QStringLiteral("User ID=") + event.numberText(UserID) + QStringLiteral(", AlarmType=") +
                event.text(AlarmType);
    } else if (type == QLatin1String("Alarm Off")) {
        line += QStringLiteral("User ID=") + event.numberText(UserID) + QStringLiteral(", AlarmType=") +
                event.text(AlarmType) + QStringLiteral(", AlarmOffMethod=") + event.text(AlarmOffMethod);
    } else if (type == QLatin1String("DoorBell")) {
        line += QStringLiteral("InputType=") + event.text(InputType);
    }
    // A line of 600 characters is cut to 509 and gets three dots, which makes 512; one of exactly
    // 512 stays whole. The count is in UTF-16 units, as QString measures it.
    if (line.size() > kMaxLineLength) {
        line.truncate(kMaxLineLength - 3);
        line += QStringLiteral("...");
    }
    // Kept for the rest of the day: no spare room.
    line.squeeze();
    return line;
}

} // namespace EventLine
