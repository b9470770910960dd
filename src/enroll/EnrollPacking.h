#pragma once

#include "Result.h"
#include "TermCtl.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

/// The forms enrollment data take in the local backup store and in the boxes
/// of the enrollment window.
namespace EnrollPacking {

/// Words of EnrollData that carry data (0..353); word 354 is never packed.
constexpr int kPackedWords = 354;
/// Bytes of the packed form: five a word, then one trailing 0.
constexpr int kPackedSize = 1771;
/// Bytes a stored blob needs at least to be unpacked.
constexpr int kUnpackableSize = 5 * kPackedWords;

using PackedEnrollData = std::array<quint8, kPackedSize>;

/// Each word i of 0..353 becomes five bytes at 5i: 1 for zero or positive and
/// 0 for negative, then the magnitude's four bytes, most significant first.
/// -2147483648 packs as 0, 128, 0, 0, 0.
PackedEnrollData PackEnrollData(const EnrollData& buffer);
QByteArray packedBytes(const PackedEnrollData& packed);

/// Unpacks a stored blob into words 0..353 of `buffer`, all or nothing: a Null
/// blob, one shorter than 1770 bytes or one holding a magnitude that no 32-bit
/// word has leaves the buffer as it was and says why. Word 354 is not touched.
Result<void> UnpackEnrollData(const std::optional<QByteArray>& blob, EnrollData& buffer);

/// Most password characters the terminal keeps.
constexpr int kMaxPasswordLength = 6;
/// Packs password digits four bits each, the first character lowest, each
/// digit d as d + 1; only the first six characters count. Refuses a text with
/// anything but the digits 0..9 in those six.
Result<qint32> packPassword(const QString& digits);
/// The characters of a packed password, lowest four bits first, until the
/// value is used up (0 or negative gives the empty text).
QString unpackPassword(qint32 value);

/// Five user time zones (0..63 each), zone 1 in bits 0..5.
using UserTimeZones = std::array<qint32, 5>;
constexpr qint32 kMaxTimeZone = 63;
qint32 packTimeZones(const UserTimeZones& zones);
/// The five 6-bit fields of a value, zone 1 first; bits 30 and 31 are dropped.
UserTimeZones unpackTimeZones(qint32 value);

} // namespace EnrollPacking
