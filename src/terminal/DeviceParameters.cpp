/*
 * Turns numbered parameters and counters into labelled lines, and the text of a box back into the
 * word to send. Label tables are indexed by number minus one, so each lookup is preceded by a
 * range check. Showing and parsing both ask isAddress whether a parameter is a dotted address,
 * which keeps the two directions in agreement.
 */
#include "DeviceParameters.h"

#include "NumberBox.h"
#include "mdlPublic.h"

#include <QRegularExpression>

namespace DeviceParameters {

namespace {

// The position carries the meaning: entry n - 1 labels parameter n, so inserting or moving a line
// shifts the labels after it. With the size fixed at kCount, a list that is too short still
// compiles and ends in null pointers.
const char* const kInfoLabels[kCount] = {"ManagerCount",
                                         "Device ID",
                                         "Language",
                                         "PowerOffTime",
                                         "Lock release time",
                                         "GLogWarning",
                                         "SLogWarning",
                                         "ReVerifyTime",
                                         "Baudrate",
                                         "Parity check",
                                         "Stop bit",
                                         "Date Seperator",
                                         "Identificatin mode",
                                         "LockOperate",
                                         "Door sensor type",
                                         "Door open time limit",
                                         "Anti-pass",
                                         "Auto sleep time",
                                         "Daylight offset",
                                         "UDP Server",
                                         "DHCP Use",
                                         "NOT SUPPORTED",
                                         "Manager PC IP Address",
                                         "Event Send Type"};

const char* const kStatusLabels[] = {"Manager count", "User count", "Fp count",   "Password count",
                                     "SLog count",    "GLog count", "Card count", "Alarm status"};
// Must equal the number of entries in kStatusLabels, since statusText checks only this bound
// before indexing.
constexpr qint32 kStatusTexts = 8;

QString label(qint32 n, const char* text)
{
    // For 3 and "Language" this gives "(3) = Language = ", with the value left for the caller to
    // append.
    return QStringLiteral("(%1) = %2 = ").arg(n).arg(QLatin1String(text));
}

bool isAddress(qint32 parameter)
{
    return parameter == kUdpServer || parameter == kManagerAddress;
}

/// The codec gives 0 both for a text it rejects and for the address 0.0.0.0.
bool isZeroAddress(QString text)
{
    // Blanks, tabs and line ends are removed wherever they stand, so "0. 0.0.0" still counts as
    // the zero address.
    text.remove(QRegularExpression(QStringLiteral("[ \\t\\r\\n]")));
    static const QRegularExpression zeros(QStringLiteral("^0+\\.0+\\.0+\\.0+$"));
    return zeros.match(text).hasMatch();
}

} // namespace

QString infoText(qint32 parameter, qint32 value)
{
    // A number outside the label table is shown as the bare value, without a label.
    if (parameter < 1 || parameter > kCount)
        return QString::number(value);
    const QString head = label(parameter, kInfoLabels[parameter - 1]);
    if (parameter == 22)
        return head;
    return head + (isAddress(parameter) ? mdlPublic::IpLongToText(value) : QString::number(value));
}

std::optional<QString> statusText(qint32 counter, qint32 value)
{
    if (counter < 1 || counter > kStatusTexts)
        return std::nullopt;
    return label(counter, kStatusLabels[counter - 1]) + QString::number(value);
}

Result<qint32> valueFromText(qint32 parameter, const QString& text)
{
    if (isAddress(parameter)) {
        const qint32 address = mdlPublic::IpTextToLong(text);
        if (address == 0 && !isZeroAddress(text))
            return Error{0, QStringLiteral("Incorrect IP Address!")};
        return address;
    }
    const Result<qint32> value = mdlPublic::CheckedNumber(text, mdlPublic::NumberRange::int32());
    // The prefix tells the operator which box the number check is complaining about.
    if (!value)
        return Error{0, QStringLiteral("Status Value: ") + value.error().message};
    return value;
}

} // namespace DeviceParameters
