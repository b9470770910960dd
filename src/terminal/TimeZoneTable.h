#pragma once

#include <QStringList>
#include <QTime>
#include <QtGlobal>

#include <optional>
#include <vector>

class TermCtl;

/// The terminal's three time-zone tables, by their device table kind.
enum class TimeZoneKind : qint32
{
    Access = 3,     ///< 50 access time zones of 8 periods, each period with a verify mode
    DoorMode = 4,   ///< 10 periods, each with a door mode
    InOutState = 5, ///< 10 periods, each with an in/out state
};

/// One time-zone table: entries of five 32-bit words, a period of the day
/// (start and end hour and minute) and a mode, exchanged with the terminal as
/// one block, entry after entry. The access table puts the mode last, the
/// other two first.
///
/// The mode is the position of its name in modeNames(). Only the first 80
/// access entries (time zones 1 to 10) carry a verify mode of their own; the
/// others always show "System Default VM" and are stored with 0.
class TimeZoneTable
{
public:
    static constexpr int kWordsPerEntry = 5;
    /// Access entries with a verify mode of their own.
    static constexpr int kOwnModeEntries = 80;
    /// The position of "System Default VM" among the verify modes.
    static constexpr int kSystemDefaultMode = 5;

    struct Entry
    {
        qint32 startHour = 0;
        qint32 startMinute = 0;
        qint32 endHour = 0;
        qint32 endMinute = 0;
        qint32 mode = 0;
        bool operator==(const Entry&) const = default;
    };

    /// A table of `kind` filled with the entry defaults of a fresh window.
    explicit TimeZoneTable(TimeZoneKind kind);

    bool operator==(const TimeZoneTable&) const = default;

    TimeZoneKind kind() const { return m_kind; }
    /// 400 for the access table, 10 for the others.
    static int entryCount(TimeZoneKind kind);
    int entryCount() const { return entryCount(m_kind); }
    bool isEntry(int index) const { return index >= 0 && index < entryCount(); }
    /// The names of the modes, in the order of their numbers.
    static QStringList modeNames(TimeZoneKind kind);

    Entry entry(int index) const;
    /// Stores the entry's words as they are (no rule applied); false for no entry.
    bool setEntry(int index, const Entry& entry);
    /// The mode the entry shows: its word, "System Default VM" for access
    /// entries from 80 on, or -1 for a word that names no mode.
    int shownMode(int index) const;

    /// One line per entry, as the window lists them.
    QStringList listLines() const;

    /// What the window's pickers and mode list show of an entry.
    struct Fields
    {
        QTime start;
        QTime end;
        int mode = -1; ///< position in modeNames(); -1: none shown
    };
    /// The entry put onto the pickers as they show `start` and `end`: an hour
    /// above 23 or a minute above 59 is not loaded (the picker keeps its own).
    /// Nothing for no entry.
    std::optional<Fields> fields(int index, QTime start, QTime end) const;
    /// Takes the pickers' hours and minutes and the chosen mode into the entry;
    /// an access entry from 80 on stores 0, and no chosen mode (-1) keeps the
    /// entry's word. False, with nothing changed, for no entry.
    bool update(int index, const Fields& fields);

    /// The terminal's table, read into a table of its own: a failed read
    /// leaves the caller's table whole.
    static std::optional<TimeZoneTable> read(TermCtl& terminal, qint32 machineNumber, TimeZoneKind kind);
    /// Sends every entry, also those never edited.
    bool write(TermCtl& terminal, qint32 machineNumber) const;

private:
    QString line(int index) const;

    TimeZoneKind m_kind;
    std::vector<qint32> m_words;
};
