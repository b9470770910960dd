#pragma once

#include "Result.h"
#include "StateChanges.h"
#include "TerminalState.h"

#include <QFile>
#include <QString>

#include <memory>
#include <optional>

class QLockFile;

namespace Emulator {

/// The terminal's state on disk: a snapshot file written atomically (QSaveFile)
/// and a journal of the changes since, appended and flushed before an
/// operation is answered. A kill therefore loses nothing that was answered; a
/// torn last journal entry (a kill in the middle of writing it) belonged to an
/// unanswered operation and is dropped on the next load.
///
/// A lock file beside the state keeps a second program (a server or an edit
/// from the command line) off the same state while one holds it.
class StateStore
{
public:
    explicit StateStore(QString statePath);
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    QString statePath() const { return m_statePath; }
    static QString journalPath(const QString& statePath) { return statePath + QStringLiteral(".journal"); }
    static QString lockPath(const QString& statePath) { return statePath + QStringLiteral(".lock"); }

    /// Takes the lock; fails with a text naming the holder when it is taken.
    Result<void> lock();
    /// Reads the snapshot and replays the journal. A missing state file gives
    /// a new terminal with factory settings.
    Result<TerminalState> load();
    /// What load() makes of the two files' contents (nullopt: the file is
    /// missing); `generation` receives the snapshot's generation. Error texts
    /// name the files of `statePath`.
    static Result<TerminalState> loadFrom(const QString& statePath, const std::optional<QByteArray>& snapshot,
                                          const std::optional<QByteArray>& journal, quint64& generation);
    /// Appends `changes` (taken from `state`) to the journal; folds the journal
    /// into a new snapshot when it has grown large.
    Result<void> record(const TerminalState& state, const StateChanges& changes);
    /// Writes `state` as the new snapshot and starts an empty journal.
    Result<void> compact(const TerminalState& state);

private:
    /// Closes the journal after a failed write and words the failure.
    Error journalFailed();

    QString m_statePath;
    std::unique_ptr<QLockFile> m_lock;
    QFile m_journal;
    quint64 m_generation = 0;
};

} // namespace Emulator
