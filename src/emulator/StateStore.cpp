/*
 * Keeps a terminal's state on disk as a checksummed snapshot plus a journal of the changes made
 * since. load() reads the snapshot, replays the journal over it and validates the result. record()
 * appends one entry per operation, or calls compact(), which writes a new snapshot and starts an
 * empty journal. Both files carry a generation number that ties a journal to its snapshot. Writing
 * needs lock() first, and load() before that write, because compact() counts on from the
 * generation that load() found.
 */
#include "StateStore.h"

#include "StateCodec.h"

#include <QBuffer>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

namespace Emulator {

namespace {

constexpr quint32 kSnapshotMagic = 0x52565453; // "RVTS"
constexpr quint32 kJournalMagic = 0x5256544A;  // "RVTJ"
constexpr quint32 kFormatVersion = 1;
// Magic 4 bytes, version 4, generation 8. The entry header below is a 4-byte length and a 4-byte
// CRC.
constexpr qint64 kHeaderSize = 16;
constexpr qint64 kEntryHeaderSize = 8;
/// Journal size above which record() folds the journal into a new snapshot.
constexpr qint64 kCompactThreshold = 16 * 1024 * 1024;

// These values are stored in journals, so existing ones must keep their numbers. A new kind needs
// a writer in changeEntry() and a case in applyEntry(), which rejects kinds it does not know.
enum class Entry : quint8
{
    Settings = 1,
    PutUser = 2,
    RemoveUser = 3,
    ClearUsers = 4,
    AppendGLog = 5,
    ClearGLog = 6,
    AppendSLog = 7,
    ClearSLog = 8,
};

// Holds only fixed-width integers, whose big-endian layout does not depend on the stream version,
// so setup() is not needed here or in readHeader().
QByteArray header(quint32 magic, quint64 generation)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << magic << kFormatVersion << generation;
    return bytes;
}

/// Reads a 16-byte header; false when it is not one of `magic`.
bool readHeader(const QByteArray& bytes, quint32 magic, quint64& generation, QString& error)
{
    if (bytes.size() < kHeaderSize)
        return false;
    QDataStream in(bytes);
    quint32 seenMagic = 0;
    quint32 version = 0;
    in >> seenMagic >> version >> generation;
    if (seenMagic != magic)
        return false;
    // Another version still returns true, with `error` filled, so that callers can tell a foreign
    // file from one in a different format. They must check both.
    if (version != kFormatVersion)
        error = QStringLiteral("unsupported format version %1").arg(version);
    return true;
}

// Pins the encoding of Qt's own types, so that a file stays readable when the program is built
// with a later Qt. Writer and reader must both call it.
QDataStream& setup(QDataStream& stream)
{
    stream.setVersion(QDataStream::Qt_6_4);
    return stream;
}

/// One operation's changes as one journal entry, so they apply whole or not at all.
QByteArray changeEntry(const TerminalState& state, const StateChanges& changes)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    setup(out);
    // Replay runs in the order written here. Each clear therefore comes before the additions of
    // its kind; the other way round it would wipe what the same operation added.
    if (changes.usersCleared)
        out << quint8(Entry::ClearUsers);
    for (qint32 enrollNo : changes.users) {
        // The set only names the users touched; their fate is read from the state after the
        // change. A user no longer there was removed, any other is written whole, whether new or
        // edited.
        const auto it = state.users.constFind(enrollNo);
        if (it == state.users.cend())
            out << quint8(Entry::RemoveUser) << enrollNo;
        else
            out << quint8(Entry::PutUser) << enrollNo << it.value();
    }
    if (changes.glogCleared)
        out << quint8(Entry::ClearGLog);
    if (changes.glogAppended > 0) {
        // The new records are the last ones in the log: with 105 records and 2 appended, first is
        // 103 and records 103 and 104 are written.
        const qsizetype first = state.glog.size() - changes.glogAppended;
        out << quint8(Entry::AppendGLog) << qint32(changes.glogAppended);
        QList<qint32> photos;
        for (qsizetype i = first; i < state.glog.size(); ++i) {
            out << state.glog[i];
            // Only photos held in the state are written. Two new records sharing a photo write it
            // twice, which is harmless, since replay inserts the same bytes under the same number.
            if (state.glogPhotos.contains(state.glog[i].photoNo))
                photos.append(state.glog[i].photoNo);
        }
        out << qint32(photos.size());
        for (qint32 photoNo : photos)
            out << photoNo << state.glogPhotos.value(photoNo);
    }
    if (changes.slogCleared)
        out << quint8(Entry::ClearSLog);
    if (changes.slogAppended > 0) {
        const qsizetype first = state.slog.size() - changes.slogAppended;
        out << quint8(Entry::AppendSLog) << qint32(changes.slogAppended);
        for (qsizetype i = first; i < state.slog.size(); ++i)
            out << state.slog[i];
    }
    if (changes.settings)
        out << quint8(Entry::Settings) << state.settings;
    return payload;
}

/// Applies one journal entry; false when it does not parse.
bool applyEntry(const QByteArray& payload, TerminalState& state)
{
    // Changes `state` as it reads, so after a false result the state may be half updated and must
    // be dropped, as loadFrom() does.
    QDataStream in(payload);
    setup(in);
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        quint8 kind = 0;
        in >> kind;
        switch (Entry(kind)) {
        case Entry::Settings:
            in >> state.settings;
            break;
        case Entry::PutUser: {
            qint32 enrollNo = 0;
            TerminalUser user;
            in >> enrollNo >> user;
            state.users.insert(enrollNo, user);
            break;
        }
        case Entry::RemoveUser: {
            qint32 enrollNo = 0;
            in >> enrollNo;
            state.users.remove(enrollNo);
            break;
        }
        case Entry::ClearUsers:
            state.users.clear();
            break;
        case Entry::AppendGLog: {
            qint32 count = 0;
            in >> count;
            // Checked before the loop, so a damaged count cannot make it append records that are
            // not there. The product is taken in 64 bits because a large count would overflow 32.
            if (count < 0 || qint64(count) * TermProtocol::kGeneralLogWords * 4 > payload.size())
                return false;
            for (qint32 i = 0; i < count; ++i) {
                GLogRecord r;
                in >> r;
                state.glog.append(r);
            }
            in >> count;
            // A loose bound: each photo takes at least 8 bytes, its number and its length, so a
            // count above the payload size cannot be right.
            if (count < 0 || count > payload.size())
                return false;
            for (qint32 i = 0; i < count; ++i) {
                qint32 photoNo = 0;
                QByteArray photo;
                in >> photoNo >> photo;
                state.glogPhotos.insert(photoNo, photo);
            }
            break;
        }
        case Entry::ClearGLog:
            state.glog.clear();
            state.glogPhotos.clear();
            break;
        case Entry::AppendSLog: {
            qint32 count = 0;
            in >> count;
            if (count < 0 || qint64(count) * TermProtocol::kManagementLogWords * 4 > payload.size())
                return false;
            for (qint32 i = 0; i < count; ++i) {
                SLogRecord r;
                in >> r;
                state.slog.append(r);
            }
            break;
        }
        case Entry::ClearSLog:
            state.slog.clear();
            break;
        default:
            return false;
        }
    }
    // Reads past the end leave default values behind and do not stop the cases above; this status
    // check is what turns them into a failure.
    return in.status() == QDataStream::Ok;
}

Error storeError(const QString& path, const QString& text)
{
    return Error{0, QStringLiteral("%1: %2").arg(path, text)};
}

} // namespace

StateStore::StateStore(QString statePath) : m_statePath(std::move(statePath)) {}

StateStore::~StateStore() = default;

Result<void> StateStore::lock()
{
    auto lockFile = std::make_unique<QLockFile>(lockPath(m_statePath));
    // A live holder is never taken for stale, however long it has held the lock;
    // a dead one is detected by its process id.
    lockFile->setStaleLockTime(0);
    // Does not wait. The lock then lives in m_lock and is released when the store is destroyed.
    if (lockFile->tryLock(0)) {
        m_lock = std::move(lockFile);
        return {};
    }
    // This error means that another process holds the lock; other errors, such as a directory
    // without write permission, fall through to the last message.
    if (lockFile->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString app;
        lockFile->getLockInfo(&pid, &host, &app);
        return storeError(m_statePath,
                          QStringLiteral("in use by a running terminal (process %1); stop it before editing, "
                                         "or send punches to it with 'punch'")
                              .arg(pid));
    }
    return storeError(m_statePath,
                      QStringLiteral("cannot create the lock file %1").arg(lockPath(m_statePath)));
}

Result<TerminalState> StateStore::load()
{
    // An absent file stays nullopt, which differs from an empty one: without both files the
    // terminal is new, while an empty snapshot is refused as not being a state file.
    std::optional<QByteArray> snapshotBytes;
    std::optional<QByteArray> journalBytes;
    QFile snapshot(m_statePath);
    if (snapshot.exists()) {
        if (!snapshot.open(QIODevice::ReadOnly))
            return storeError(m_statePath, snapshot.errorString());
        snapshotBytes = snapshot.readAll();
    }
    QFile journal(journalPath(m_statePath));
    if (journal.exists()) {
        if (!journal.open(QIODevice::ReadOnly))
            return storeError(journal.fileName(), journal.errorString());
        journalBytes = journal.readAll();
    }
    return loadFrom(m_statePath, snapshotBytes, journalBytes, m_generation);
}

Result<TerminalState> StateStore::loadFrom(const QString& statePath,
                                           const std::optional<QByteArray>& snapshot,
                                           const std::optional<QByteArray>& journal, quint64& generation)
{
    TerminalState state;
    // Stays 0 without a snapshot. compact() numbers its journals from 1 up, so a journal whose
    // snapshot has gone is refused below as newer, instead of being replayed onto an empty
    // terminal.
    generation = 0;
    // A terminal that has never been stored is a new one: like every real
    // terminal it has a serial number of its own, which it keeps.
    if (!snapshot && !journal)
        state.settings.serialNumber = newSerialNumber();
    if (snapshot) {
        const QByteArray& bytes = *snapshot;
        QString error;
        if (!readHeader(bytes, kSnapshotMagic, generation, error))
            return storeError(statePath, QStringLiteral("not a terminal state file"));
        if (!error.isEmpty())
            return storeError(statePath, error);
        // The smallest file that can be split is 20 bytes, header plus CRC; in a shorter one the
        // last four bytes would overlap the header.
        if (bytes.size() < kHeaderSize + 4)
            return storeError(statePath, QStringLiteral("truncated"));
        const QByteArray body = bytes.left(bytes.size() - 4);
        QDataStream crcIn(bytes.right(4));
        quint32 storedCrc = 0;
        crcIn >> storedCrc;
        if (crc32(body) != storedCrc)
            return storeError(statePath, QStringLiteral("damaged (checksum mismatch)"));
        QBuffer buffer;
        buffer.setData(body);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(kHeaderSize);
        QDataStream in(&buffer);
        setup(in);
        readState(in, state);
        // Bytes left over after the state count as damage too, even though the checksum matched.
        if (in.status() != QDataStream::Ok || !in.atEnd())
            return storeError(statePath, QStringLiteral("damaged (does not parse)"));
    }

    if (journal) {
        const QByteArray& bytes = *journal;
        const QString journalName = journalPath(statePath);
        quint64 journalGeneration = 0;
        QString error;
        // A journal with a short or foreign header is skipped without an error. compact()
        // truncates the journal before writing its header, so a stop between the two leaves such a
        // file, and by then the snapshot holds everything.
        if (readHeader(bytes, kJournalMagic, journalGeneration, error)) {
            if (!error.isEmpty())
                return storeError(journalName, error);
            // With a snapshot of generation 5, a journal of 5 is replayed, one of 4 is ignored and
            // one of 6 is an error.
            if (journalGeneration > generation)
                return storeError(journalName, QStringLiteral("newer than the state file it belongs to"));
            // An older journal was folded into the snapshot before a kill could reset it.
            if (journalGeneration == generation) {
                qint64 offset = kHeaderSize;
                while (bytes.size() - offset >= kEntryHeaderSize) {
                    QDataStream entryHeader(bytes.mid(offset, kEntryHeaderSize));
                    quint32 length = 0;
                    quint32 crc = 0;
                    entryHeader >> length >> crc;
                    if (qint64(length) > bytes.size() - offset - kEntryHeaderSize)
                        break; // torn last entry
                    const QByteArray payload = bytes.mid(offset + kEntryHeaderSize, length);
                    // A wrong checksum ends the replay but keeps the entries before it, as for a
                    // torn entry. An entry with a good checksum that does not parse was written
                    // whole, so it fails the load instead.
                    if (crc32(payload) != crc)
                        break;
                    if (!applyEntry(payload, state))
                        return storeError(journalName, QStringLiteral("damaged entry"));
                    // From offset 16, a payload of 40 bytes puts the next entry at 16 + 8 + 40 =
                    // 64.
                    offset += kEntryHeaderSize + length;
                }
            }
        }
    }
    // Runs after the replay, so it covers what the journal changed as well as the snapshot.
    const QString problem = validateState(state);
    if (!problem.isEmpty())
        return storeError(statePath, QStringLiteral("damaged (%1)").arg(problem));
    return state;
}

Result<void> StateStore::compact(const TerminalState& state)
{
    if (!m_lock)
        return storeError(m_statePath, QStringLiteral("written without holding its lock"));
    // m_generation itself is raised only after the commit, so a failed write leaves it matching
    // the files on disk.
    QByteArray bytes = header(kSnapshotMagic, m_generation + 1);
    {
        // Appends behind the header already in `bytes`. The block ends the buffer's use of the
        // array before the checksum is taken, which covers header and state alike.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly | QIODevice::Append);
        QDataStream out(&buffer);
        setup(out);
        writeState(out, state);
    }
    const quint32 crc = crc32(bytes);
    QDataStream(&bytes, QIODevice::Append) << crc;

    // QSaveFile writes to a temporary file and replaces the old snapshot on commit, so a failure
    // leaves the old one in place. The journal is reset only afterwards: a stop in between leaves
    // it one generation behind, and the load ignores it.
    QSaveFile file(m_statePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return storeError(m_statePath, file.errorString());
    ++m_generation;

    m_journal.close();
    m_journal.setFileName(journalPath(m_statePath));
    // If this fails the journal stays closed, so the next record() tries a whole snapshot again.
    if (!m_journal.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return storeError(m_journal.fileName(), m_journal.errorString());
    const QByteArray head = header(kJournalMagic, m_generation);
    if (m_journal.write(head) != head.size() || !m_journal.flush())
        return journalFailed();
    return {};
}

// `state` must already contain the changes, since both the entry and a snapshot are built from its
// present values.
Result<void> StateStore::record(const TerminalState& state, const StateChanges& changes)
{
    if (!changes.any())
        return {};
    if (!m_lock)
        return storeError(m_statePath, QStringLiteral("written without holding its lock"));
    if (!m_journal.isOpen()) {
        // The first write after a load folds the replayed journal into a fresh snapshot.
        return compact(state);
    }
    const QByteArray payload = changeEntry(state, changes);
    QByteArray entry;
    QDataStream out(&entry, QIODevice::WriteOnly);
    out << quint32(payload.size()) << crc32(payload);
    entry.append(payload);
    // The flush hands the entry to the operating system, so it outlives this process if that is
    // killed.
    if (m_journal.write(entry) != entry.size() || !m_journal.flush())
        return journalFailed();
    if (m_journal.size() > kCompactThreshold)
        return compact(state);
    return {};
}

Error StateStore::journalFailed()
{
    // Built before the close, which resets the file's error text.
    const Error error = storeError(m_journal.fileName(), m_journal.errorString());
    // Part of the entry may be on disk, and the load stops at a broken entry:
    // nothing may be appended after it. The next record() finds the journal
    // closed and writes a whole snapshot instead.
    m_journal.close();
    return error;
}

} // namespace Emulator
