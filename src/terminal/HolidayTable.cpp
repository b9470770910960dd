/*
 * Stores all holiday entries in one flat word array that is also the buffer exchanged with the
 * terminal, so no conversion step is needed. Indexed access turns an entry number into an offset
 * in that array. A read fills a new table and returns it only on success, so a failure leaves the
 * caller's existing table as it was.
 */
#include "HolidayTable.h"

#include "NumberBox.h"
#include "TermCtl.h"
#include "mdlPublic.h"

using mdlPublic::FormatNumber;

HolidayTable::HolidayTable()
{
    // Gives each slot the default values of Entry, so those defaults define what an untouched
    // table sends.
    for (int i = 0; i < kEntries; ++i)
        setEntry(i, Entry{});
}

HolidayTable::Entry HolidayTable::entry(int index) const
{
    if (!isEntry(index))
        return {};
    // The index check must come first, as a negative index would turn into a huge offset here.
    // Month, day and period follow in that order, and setEntry has to use the same one.
    const size_t at = size_t(index) * kWordsPerEntry;
    return {words[at], words[at + 1], words[at + 2]};
}

bool HolidayTable::setEntry(int index, const Entry& entry)
{
    if (!isEntry(index))
        return false;
    const size_t at = size_t(index) * kWordsPerEntry;
    words[at] = entry.month;
    words[at + 1] = entry.day;
    words[at + 2] = entry.period;
    return true;
}

QStringList HolidayTable::listLines() const
{
    QStringList lines;
    lines.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const Entry e = entry(i);
        // The day is printed before the month, the reverse of the storage order: the first entry
        // with month 3, day 5 and period 2 reads "[No.] 001 [Day/Month] 05/03 [Period] 2".
        lines << QStringLiteral("[No.] ") + FormatNumber(i + 1, u"00#") + QStringLiteral(" [Day/Month] ") +
                     FormatNumber(e.day, u"0#") + QLatin1Char('/') + FormatNumber(e.month, u"0#") +
                     QStringLiteral(" [Period] ") + QString::number(e.period);
    }
    return lines;
}

Result<qint32> HolidayTable::periodFromText(const QString& text)
{
    // The range is checked on the number as typed: 7.4 and -0.2 are refused,
    // although they would round into it.
    const double typed = mdlPublic::Val(text);
    // Written so that a NaN would be refused as well. A typed 6.5 lies in range and rounds to 6.
    if (!(typed >= 0 && typed <= kLongestPeriod))
        return Error{0, QStringLiteral("Duration must be from 0 to 7days !")};
    return mdlPublic::RoundToInt32(typed);
}

std::optional<HolidayTable> HolidayTable::read(TermCtl& terminal, qint32 machineNumber)
{
    HolidayTable table;
    if (!terminal.ReadDeviceTable(machineNumber, kKind, table.words))
        return std::nullopt;
    return table;
}

bool HolidayTable::write(TermCtl& terminal, qint32 machineNumber) const
{
    // Sends the whole table in one call, with the words exactly as setEntry or a read left them.
    return terminal.WriteDeviceTable(machineNumber, kKind, words);
}
