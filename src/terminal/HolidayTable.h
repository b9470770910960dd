#pragma once

#include "Result.h"

#include <QStringList>
#include <QtGlobal>

#include <array>
#include <optional>

class TermCtl;

/// The terminal's holiday table (device table kind 6): 256 entries of three
/// words, month, day of the month and period in days, exchanged as one block
/// entry after entry. A fresh table holds 1 January with period 0 throughout.
struct HolidayTable
{
    static constexpr qint32 kKind = 6;
    static constexpr int kEntries = 256;
    static constexpr int kWordsPerEntry = 3;
    static constexpr int kWords = kEntries * kWordsPerEntry;
    static constexpr qint32 kLongestPeriod = 7;

    struct Entry
    {
        qint32 month = 1;
        qint32 day = 1;
        qint32 period = 0;
        bool operator==(const Entry&) const = default;
    };

    HolidayTable();
    bool operator==(const HolidayTable&) const = default;

    static constexpr bool isEntry(int index) { return index >= 0 && index < kEntries; }
    Entry entry(int index) const;
    /// Stores the entry's words as they are; false for no entry.
    bool setEntry(int index, const Entry& entry);

    /// "[No.] 001 [Day/Month] 25/12 [Period] 2" for each entry: the day
    /// before the month.
    QStringList listLines() const;

    /// The period typed into the window's box: its leading number, which must
    /// lie from 0 to 7 before it is rounded (halves to the even neighbour).
    /// Otherwise "Duration must be from 0 to 7days !".
    static Result<qint32> periodFromText(const QString& text);

    /// The terminal's table, read into a table of its own: a failed read
    /// leaves the caller's table whole.
    static std::optional<HolidayTable> read(TermCtl& terminal, qint32 machineNumber);
    bool write(TermCtl& terminal, qint32 machineNumber) const;

    std::array<qint32, kWords> words{};
};
