/*
 * Turns one logged verification into the XML message of a "Time Log" event. The packed verify mode
 * is split once into method, attendance status and in/out part. Two lambdas then append elements
 * to one shared body string, so the order of the calls is the order of the elements, and the
 * declaration and root element are wrapped around the body at the end.
 */
#include "EventXml.h"

#include "VerifyMode.h"
#include "XmlText.h"

namespace Emulator {

QString timeLogEvent(const GLogRecord& r, const TerminalSettings& settings)
{
    static const char* const statuses[] = {"Duty On",      "Duty Off", "Overtime On",
                                           "Overtime Off", "Go In",    "Go Out"};
    const VerifyMode::Parts parts = VerifyMode::split(r.verifyMode);
    const qint32 status = parts.status;
    const qint32 inOut = parts.inOut;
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
    // The range check guards the array index: status 0 gives "Duty On", 5 gives "Go Out", and a
    // status outside the table, such as 6, becomes "--".
    text("AttendanceStatus",
         status >= 0 && status <= 5 ? QLatin1String(statuses[status]) : QStringLiteral("--"));
    text("VerificationMode", VerifyMode::methodName(parts.method));
    text("AntipassStatus", inOut == 1   ? QStringLiteral("In")
                           : inOut == 2 ? QStringLiteral("Out")
                                        : QStringLiteral("None"));
    // Photo number 0 counts as a photo; only a negative number means there is none.
    text("Photo", r.photoNo >= 0 ? QStringLiteral("Yes") : QStringLiteral("No"));
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Message>") + body +
           QStringLiteral("</Message>");
}

} // namespace Emulator
