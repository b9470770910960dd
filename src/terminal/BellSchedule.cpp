/*
 * Converts a bell schedule between the window's texts, the BellSchedule struct and the terminal's
 * byte block, with the struct always in the middle. Saving runs from fromTexts through write,
 * which packs with toBlock; loading runs from read, which unpacks with fromBlock, to toTexts. The
 * bell count travels beside the block, not inside it.
 */
#include "BellSchedule.h"

#include "NumberBox.h"
#include "TermCtl.h"

using mdlPublic::CheckedNumber;
using mdlPublic::NumberRange;

namespace {

constexpr int kHours = BellSchedule::kPoints;
// With 24 points the hours start at byte 24 and the minutes at byte 48, so index 2 uses bytes 2,
// 26 and 50.
constexpr int kMinutes = 2 * BellSchedule::kPoints;

Result<quint8> byteOf(const QString& text, int point, const char* field)
{
    const Result<qint32> value = CheckedNumber(text, NumberRange::byte());
    if (!value)
        return Error{0, QStringLiteral("Point %1 %2: %3")
                            .arg(point + 1)
                            .arg(QLatin1String(field))
                            .arg(value.error().message)};
    // The narrowing loses nothing, because the byte range check has already refused larger values.
    return static_cast<quint8>(*value);
}

} // namespace

static_assert(kBellBlockSize == 72);

BellSchedule BellSchedule::fromBlock(const std::array<quint8, 72>& block, qint32 count)
{
    BellSchedule s;
    for (int i = 0; i < kPoints; ++i)
        s.points[size_t(i)] =
            Point{block[size_t(i)] == 1, block[size_t(kHours + i)], block[size_t(kMinutes + i)]};
    s.count = count;
    return s;
}

std::array<quint8, 72> BellSchedule::toBlock() const
{
    std::array<quint8, 72> block{};
    for (int i = 0; i < kPoints; ++i) {
        const Point& p = points[size_t(i)];
        block[size_t(i)] = p.used ? 1 : 0;
        block[size_t(kHours + i)] = p.hour;
        block[size_t(kMinutes + i)] = p.minute;
    }
    return block;
}

Result<BellSchedule> BellSchedule::fromTexts(const Texts& texts)
{
    // Must precede the loop, which indexes both lists up to kPoints - 1; the flags are a
    // fixed-size array and need no check.
    if (texts.hours.size() != kPoints || texts.minutes.size() != kPoints)
        return Error{0, QStringLiteral("The bell schedule needs %1 hours and minutes").arg(kPoints)};
    BellSchedule s;
    for (int i = 0; i < kPoints; ++i) {
        const Result<quint8> hour = byteOf(texts.hours[i], i, "hour");
        if (!hour)
            return hour.error();
        const Result<quint8> minute = byteOf(texts.minutes[i], i, "minute");
        if (!minute)
            return minute.error();
        s.points[size_t(i)] = Point{texts.used[size_t(i)], *hour, *minute};
    }
    // Checked after the points, so a bad point is reported first. The count is not compared with
    // the number of used flags.
    const Result<qint32> count = CheckedNumber(texts.count, NumberRange::int32());
    if (!count)
        return Error{0, QStringLiteral("Bell Count: ") + count.error().message};
    s.count = *count;
    return s;
}

BellSchedule::Texts BellSchedule::toTexts() const
{
    Texts t;
    for (int i = 0; i < kPoints; ++i) {
        const Point& p = points[size_t(i)];
        t.used[size_t(i)] = p.used;
        t.hours << QString::number(p.hour);
        t.minutes << QString::number(p.minute);
    }
    t.count = QString::number(count);
    return t;
}

std::optional<BellSchedule> BellSchedule::read(TermCtl& terminal, qint32 machineNumber)
{
    std::array<quint8, 72> block{};
    qint32 count = 0;
    // On failure the local block is dropped, so callers never see a partly filled schedule.
    if (!terminal.GetBellTime(machineNumber, count, block))
        return std::nullopt;
    return fromBlock(block, count);
}

bool BellSchedule::write(TermCtl& terminal, qint32 machineNumber) const
{
    const std::array<quint8, 72> block = toBlock();
    return terminal.SetBellTime(machineNumber, count, block);
}
