#pragma once

#include <QStringList>
#include <QtGlobal>

#include <array>
#include <optional>

class TermCtl;

/// The terminal's unlock group table (device table kind 7): 50 rows of five
/// flags G1..G5, each saying whether group 1..5 takes part in the row's
/// unlock group. Exchanged with the terminal as one block of 250 words, row
/// by row. This program writes flags as 0 or 1; any other value read from the
/// terminal is kept as it is until its row is set.
struct UnlockGroupTable
{
    static constexpr qint32 kKind = 7;
    static constexpr int kRows = 50;
    static constexpr int kGroups = 5;
    static constexpr int kWords = kRows * kGroups;
    /// The rows the window lists.
    static constexpr int kListedRows = 10;

    using Boxes = std::array<bool, kGroups>;

    std::array<qint32, kWords> words{};

    bool operator==(const UnlockGroupTable&) const = default;

    static constexpr bool isRow(int row) { return row >= 0 && row < kRows; }
    /// Flag `group` (0..4) of `row` (0..49).
    qint32 flag(int row, int group) const { return words[size_t(row * kGroups + group)]; }
    /// The row's boxes: checked where the flag is 1. Nothing for no row.
    std::optional<Boxes> boxes(int row) const;
    /// Sets the row's flags to 1 where a box is checked, else 0; false (and
    /// nothing changed) for no row.
    bool setRow(int row, const Boxes& boxes);

    /// "[UnlockGroup.] 3: - 1:0:0:1:0" for each listed row.
    QStringList listLines() const;

    static std::optional<UnlockGroupTable> read(TermCtl& terminal, qint32 machineNumber);
    bool write(TermCtl& terminal, qint32 machineNumber) const;
};
