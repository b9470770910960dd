#include "EventXml.h"

#include "XmlText.h"

namespace Emulator {

QString verifyMethodText(qint32 method)
{
    switch (method) {
    case 0:
        return QStringLiteral("FP+ID");
    case 1:
    case 51:
    case 101:
    case 151:
        return QStringLiteral("FP");
    case 2:
    case 52:
    case 53:
    case 102:
    case 103:
    case 152:
    case 153:
        return QStringLiteral("Password");
    case 3:
        return QStringLiteral("Card");
    case 4:
        return QStringLiteral("FP+Card");
    case 5:
        return QStringLiteral("FP+Pwd");
    case 6:
        return QStringLiteral("Card+Pwd");
    case 7:
        return QStringLiteral("FP+Card+Pwd");
    default:
        return QStringLiteral("--");
    }
}

QString timeLogEvent(const GLogRecord& r, const TerminalSettings& settings)
{
    static const char* const statuses[] = {"Duty On",      "Duty Off", "Overtime On",
                                           "Overtime Off", "Go In",    "Go Out"};
    const qint32 low = r.verifyMode % 65536;
    const qint32 status = low / 256;
    const qint32 inOut = (r.verifyMode / 65536) % 4;
    QString body;
    // A stored text that XML cannot carry leaves its element out of the
    // event; a number always fits.
    const auto text = [&body](const char* tag, const QString& value) {
        static_cast<void>(XmlText::addText(body, QLatin1String(tag), value));
    };
    const auto number = [&body](const char* tag, qint32 value) {
        static_cast<void>(XmlText::addRaw(body, QLatin1String(tag), QString::number(value)));
    };
    text("EventType", QStringLiteral("Time Log"));
    number("Year", r.year);
    number("Month", r.month);
    number("Day", r.day);
    number("Hour", r.hour);
    number("Minute", r.minute);
    number("Second", r.second);
    text("MachineType", settings.productCode);
    number("MachineID", r.eMachineNo);
    number("UserID", r.enrollNo);
    text("AttendanceStatus",
         status >= 0 && status <= 5 ? QLatin1String(statuses[status]) : QStringLiteral("--"));
    text("VerificationMode", verifyMethodText(low % 256));
    text("AntipassStatus", inOut == 1   ? QStringLiteral("In")
                           : inOut == 2 ? QStringLiteral("Out")
                                        : QStringLiteral("None"));
    text("Photo", r.photoNo >= 0 ? QStringLiteral("Yes") : QStringLiteral("No"));
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Message>") + body +
           QStringLiteral("</Message>");
}

} // namespace Emulator
