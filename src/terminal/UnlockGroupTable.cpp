/*
 * Converts the flat word block of the unlock group table to and from check boxes and list text,
 * and moves it whole to and from the terminal.
 */
#include "UnlockGroupTable.h"

#include "TermCtl.h"

static_assert(UnlockGroupTable::kListedRows <= UnlockGroupTable::kRows);

std::optional<UnlockGroupTable::Boxes> UnlockGroupTable::boxes(int row) const
{
    if (!isRow(row))
        return std::nullopt;
    Boxes b{};
    // Only an exact 1 checks a box, so a word of 2 shows unchecked here while listLines() still
    // prints 2.
    for (int k = 0; k < kGroups; ++k)
        b[size_t(k)] = flag(row, k) == 1;
    return b;
}

bool UnlockGroupTable::setRow(int row, const Boxes& boxes)
{
    if (!isRow(row))
        return false;
    // Row 2 covers words 10 to 14, and each is overwritten, so a kept 2 becomes 0 or 1.
    for (int k = 0; k < kGroups; ++k)
        words[size_t(row * kGroups + k)] = boxes[size_t(k)] ? 1 : 0;
    return true;
}

QStringList UnlockGroupTable::listLines() const
{
    QStringList lines;
    for (int row = 0; row < kListedRows; ++row) {
        QStringList flags;
        for (int k = 0; k < kGroups; ++k)
            flags << QString::number(flag(row, k));
        lines << QStringLiteral("[UnlockGroup.] %1: - %2").arg(row + 1).arg(flags.join(QLatin1Char(':')));
    }
    return lines;
}

std::optional<UnlockGroupTable> UnlockGroupTable::read(TermCtl& terminal, qint32 machineNumber)
{
    UnlockGroupTable table;
    if (!terminal.ReadDeviceTable(machineNumber, kKind, table.words))
        return std::nullopt;
    return table;
}

bool UnlockGroupTable::write(TermCtl& terminal, qint32 machineNumber) const
{
    return terminal.WriteDeviceTable(machineNumber, kKind, words);
}
