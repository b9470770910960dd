/*
 * Keeps one kind of time-period table as the flat run of words that the terminal's device-table
 * calls read and write. entry() and setEntry() turn an index into word positions through
 * layoutOf(), so display lines, field values and edits work the same way for every kind. read()
 * fills a whole table, update() changes one entry in memory, and the terminal sees the changes
 * once write() sends all the words.
 */
#include "TimeZoneTable.h"

#include "CalendarParts.h"
#include "NumberBox.h"
#include "Protocol.h"
#include "TermCtl.h"

using mdlPublic::FormatNumber;

namespace {

constexpr int kAccessEntries = 400;
constexpr int kOtherEntries = 10;
// The 400 access entries thus make 50 zones of 8 periods.
constexpr int kPeriodsPerZone = 8;

/// Where each word of an entry lies: the access table puts the mode last,
/// the door mode and in/out state tables first.
struct Layout
{
    int startHour;
    int startMinute;
    int endHour;
    int endMinute;
    int mode;
};

// For example, 07:30 to 18:00 with mode 1 is stored as 7, 30, 18, 0, 1 in an access table and as
// 1, 7, 30, 18, 0 in the other two.
Layout layoutOf(TimeZoneKind kind)
{
    if (kind == TimeZoneKind::Access)
        return {0, 1, 2, 3, 4};
    return {1, 2, 3, 4, 0};
}

TimeZoneTable::Entry defaultEntry(TimeZoneKind kind)
{
    switch (kind) {
    case TimeZoneKind::Access:
        return {0, 0, 23, 59, TimeZoneTable::kSystemDefaultMode};
    case TimeZoneKind::DoorMode:
        return {0, 0, 23, 59, 0};
    case TimeZoneKind::InOutState:
        break;
    }
    return {};
}

QString hourMinute(qint32 hour, qint32 minute)
{
    return FormatNumber(hour, u"0#") + QLatin1Char(':') + FormatNumber(minute, u"0#");
}

} // namespace

TimeZoneTable::TimeZoneTable(TimeZoneKind kind)
    : m_kind(kind), m_words(size_t(entryCount(kind) * kWordsPerEntry), 0)
{
    Q_ASSERT(TermProtocol::deviceTableWords(qint32(kind)) == entryCount(kind) * kWordsPerEntry);
    // Goes through setEntry() so each default lands where this kind keeps it: a door mode entry
    // becomes 0, 0, 0, 23, 59.
    for (int i = 0; i < entryCount(); ++i)
        setEntry(i, defaultEntry(kind));
}

int TimeZoneTable::entryCount(TimeZoneKind kind)
{
    return kind == TimeZoneKind::Access ? kAccessEntries : kOtherEntries;
}

// A name's position is the mode word stored for it, so reordering the names changes what existing
// tables mean. The list's length is also the upper limit that shownMode() and update() accept.
QStringList TimeZoneTable::modeNames(TimeZoneKind kind)
{
    switch (kind) {
    case TimeZoneKind::Access:
        return {QStringLiteral("FP|CD|PWD"), QStringLiteral("CD&FP"),     QStringLiteral("FP&PWD"),
                QStringLiteral("CD&PWD"),    QStringLiteral("FP&CD&PWD"), QStringLiteral("System Default VM"),
                QStringLiteral("FP"),        QStringLiteral("CD"),        QStringLiteral("ID&FP"),
                QStringLiteral("ID&PWD")};
    case TimeZoneKind::DoorMode:
        return {QStringLiteral("Any"), QStringLiteral("FP&CD"), QStringLiteral("FP&PWD"),
                QStringLiteral("CD&PWD"), QStringLiteral("FP&CD&PWD")};
    case TimeZoneKind::InOutState:
        break;
    }
    return {QStringLiteral("Duty On"),      QStringLiteral("Duty Off"), QStringLiteral("OverTime On"),
            QStringLiteral("OverTime Off"), QStringLiteral("Return"),   QStringLiteral("Go Out")};
}

// An index outside the table gives a default-made Entry, not an error; fields() checks isEntry()
// first to tell the two apart.
TimeZoneTable::Entry TimeZoneTable::entry(int index) const
{
    if (!isEntry(index))
        return {};
    const Layout at = layoutOf(m_kind);
    const qint32* words = m_words.data() + size_t(index) * kWordsPerEntry;
    return {words[at.startHour], words[at.startMinute], words[at.endHour], words[at.endMinute],
            words[at.mode]};
}

bool TimeZoneTable::setEntry(int index, const Entry& entry)
{
    if (!isEntry(index))
        return false;
    const Layout at = layoutOf(m_kind);
    qint32* words = m_words.data() + size_t(index) * kWordsPerEntry;
    words[at.startHour] = entry.startHour;
    words[at.startMinute] = entry.startMinute;
    words[at.endHour] = entry.endHour;
    words[at.endMinute] = entry.endMinute;
    words[at.mode] = entry.mode;
    return true;
}

// Gives a position in modeNames(), or -1 for a word that has no name there. Access entries from
// kOwnModeEntries on report the system default whatever word they store.
int TimeZoneTable::shownMode(int index) const
{
    if (m_kind == TimeZoneKind::Access && index >= kOwnModeEntries)
        return kSystemDefaultMode;
    const qint32 mode = entry(index).mode;
    return mode >= 0 && mode < modeNames(m_kind).size() ? int(mode) : -1;
}

QString TimeZoneTable::line(int index) const
{
    const Entry e = entry(index);
    const int shown = shownMode(index);
    // A mode word that names no mode shows as an empty name.
    const QString mode = shown >= 0 ? modeNames(m_kind).at(shown) : QString();
    const QString period = QStringLiteral("[S] ") + hourMinute(e.startHour, e.startMinute) +
                           QStringLiteral(" [E] ") + hourMinute(e.endHour, e.endMinute);
    switch (m_kind) {
    case TimeZoneKind::Access:
        // Index 10 is zone 10 / 8 + 1 = 2, period 10 % 8 + 1 = 3.
        return QStringLiteral("[Tz.] ") + FormatNumber(index / kPeriodsPerZone + 1, u"00#") +
               QStringLiteral(" - ") + QString::number(index % kPeriodsPerZone + 1) + QLatin1Char(' ') +
               period + QStringLiteral("  [VM] ") + mode;
    case TimeZoneKind::DoorMode:
        return QStringLiteral("[No.] ") + FormatNumber(index + 1, u"0#") + QLatin1Char(' ') + period +
               QStringLiteral(" [M] [") + mode + QStringLiteral("] ");
    case TimeZoneKind::InOutState:
        break;
    }
    return QStringLiteral("[No.] ") + FormatNumber(index + 1, u"0#") + QLatin1Char(' ') + period +
           QLatin1Char(' ') + mode;
}

QStringList TimeZoneTable::listLines() const
{
    QStringList lines;
    lines.reserve(entryCount());
    for (int i = 0; i < entryCount(); ++i)
        lines << line(i);
    return lines;
}

std::optional<TimeZoneTable::Fields> TimeZoneTable::fields(int index, QTime start, QTime end) const
{
    if (!isEntry(index))
        return std::nullopt;
    const Entry e = entry(index);
    return Fields{CalendarParts::placeTime(start, e.startHour, e.startMinute).value,
                  CalendarParts::placeTime(end, e.endHour, e.endMinute).value, shownMode(index)};
}

bool TimeZoneTable::update(int index, const Fields& fields)
{
    // Checked before anything is changed, so a refused update leaves the entry as it was.
    if (!isEntry(index) || !fields.start.isValid() || !fields.end.isValid())
        return false;
    Entry e = entry(index);
    e.startHour = fields.start.hour();
    e.startMinute = fields.start.minute();
    e.endHour = fields.end.hour();
    e.endMinute = fields.end.minute();
    // These entries store 0 while shownMode() still reports the system default. For the others, a
    // mode without a name, such as the -1 from fields(), keeps the stored word: an access entry
    // holding 12 still holds it after its times are edited.
    if (m_kind == TimeZoneKind::Access && index >= kOwnModeEntries)
        e.mode = 0;
    else if (fields.mode >= 0 && fields.mode < modeNames(m_kind).size())
        e.mode = fields.mode;
    return setEntry(index, e);
}

std::optional<TimeZoneTable> TimeZoneTable::read(TermCtl& terminal, qint32 machineNumber, TimeZoneKind kind)
{
    // The constructor sizes m_words for this kind before the call; a failed read drops the whole
    // object, so the caller gets no partly filled table.
    TimeZoneTable table(kind);
    if (!terminal.ReadDeviceTable(machineNumber, qint32(kind), table.m_words))
        return std::nullopt;
    return table;
}

bool TimeZoneTable::write(TermCtl& terminal, qint32 machineNumber) const
{
    return terminal.WriteDeviceTable(machineNumber, qint32(m_kind), m_words);
}
