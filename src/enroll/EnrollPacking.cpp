/*
 * Converts enrollment words, passwords and time zones between the numbers the program works with
 * and their packed forms. The pack and unpack functions come in pairs that must agree on one
 * layout, and nothing is kept between calls. Functions that can refuse their input return a
 * Result.
 */
#include "EnrollPacking.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace EnrollPacking {

PackedEnrollData PackEnrollData(const EnrollData& buffer)
{
    // The braces zero the array and the loop fills bytes 0 to 1769, so byte 1770 stays 0.
    PackedEnrollData packed{};
    for (int i = 0; i < kPackedWords; ++i) {
        const qint64 word = buffer[size_t(i)];
        // In 64 bits the magnitude of -2147483648 is 2147483648: byte one is 128.
        const quint32 magnitude = quint32(std::llabs(word));
        quint8* out = packed.data() + 5 * i;
        out[0] = word >= 0 ? 1 : 0;
        out[1] = quint8(magnitude >> 24);
        out[2] = quint8(magnitude >> 16);
        out[3] = quint8(magnitude >> 8);
        out[4] = quint8(magnitude);
    }
    return packed;
}

QByteArray packedBytes(const PackedEnrollData& packed)
{
    return QByteArray(reinterpret_cast<const char*>(packed.data()), qsizetype(packed.size()));
}

Result<void> UnpackEnrollData(const std::optional<QByteArray>& blob, EnrollData& buffer)
{
    if (!blob)
        return Error{0, QStringLiteral("the enrollment data are empty (Null)")};
    if (blob->size() < kUnpackableSize)
        return Error{0, QStringLiteral("the enrollment data hold %1 bytes, fewer than %2")
                            .arg(blob->size())
                            .arg(kUnpackableSize)};
    // The words gather here first, so that a refusal at a late word has not yet changed the
    // buffer.
    std::array<qint32, kPackedWords> words{};
    const auto* bytes = reinterpret_cast<const quint8*>(blob->constData());
    for (int i = 0; i < kPackedWords; ++i) {
        const quint8* in = bytes + 5 * i;
        qint64 magnitude = in[1];
        for (int b = 2; b <= 4; ++b)
            magnitude = magnitude * 256 + in[b];
        // Only a first byte of 0 means negative: a magnitude of 2147483648 passes behind a 0 and
        // is refused behind a 1.
        const qint64 word = in[0] == 0 ? -magnitude : magnitude;
        if (word < std::numeric_limits<qint32>::min() || word > std::numeric_limits<qint32>::max())
            return Error{0, QStringLiteral("word %1 of the enrollment data does not fit in 32 bits").arg(i)};
        words[size_t(i)] = qint32(word);
    }
    std::copy(words.begin(), words.end(), buffer.begin());
    return {};
}

Result<qint32> packPassword(const QString& digits)
{
    const QString used = digits.left(kMaxPasswordLength);
    qint32 value = 0;
    // Going from the last character to the first leaves the first one lowest: "12" gives 3, then 3
    // * 16 + 2 = 50. The added 1 keeps "0" (1) apart from the empty text (0).
    for (qsizetype i = used.size() - 1; i >= 0; --i) {
        const QChar c = used.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Error{0, QStringLiteral("A password holds the digits 0 to 9 only")};
        value = value * 16 + (c.unicode() - u'0' + 1);
    }
    return value;
}

QString unpackPassword(qint32 value)
{
    QString text;
    while (value > 0) {
        // Takes back the added 1: 50 gives 50 % 16 - 1 = 1, then 3 - 1 = 2, so "12".
        text.append(QChar(char16_t(u'0' + value % 16 - 1)));
        value /= 16;
    }
    return text;
}

qint32 packTimeZones(const UserTimeZones& zones)
{
    qint32 value = 0;
    // Zones 1, 2, 0, 0, 0 give 2 * 64 + 1 = 129. Five 6-bit fields fill 30 bits, so the result is
    // never negative.
    for (int zone = 4; zone >= 0; --zone)
        value = value * 64 + (zones[size_t(zone)] & kMaxTimeZone);
    return value;
}

UserTimeZones unpackTimeZones(qint32 value)
{
    UserTimeZones zones{};
    // Unsigned, so that a value with bit 31 set still leaves remainders of 0 to 63.
    quint32 rest = quint32(value);
    for (qint32& zone : zones) {
        zone = qint32(rest % 64);
        rest /= 64;
    }
    return zones;
}

} // namespace EnrollPacking
