#pragma once

#include "Result.h"
#include "StateChanges.h"
#include "TerminalState.h"

#include <QDate>
#include <QDateTime>

#include <optional>

class QRandomGenerator;

namespace Emulator {

/// Edits of a terminal's state made outside the wire protocol: by the command
/// line, the seeder, a punch at the terminal and the tests. Each checks its
/// input, changes nothing on error and says what it changed.

/// Enrolls a new user with one fingerprint (backup number 0).
Result<StateChanges> addUser(TerminalState& state, qint32 enrollNo, const QString& name, qint32 privilege,
                             QRandomGenerator& random);

/// Appends a general log record. A photo number >= 0 without a stored photo
/// gets a generated picture.
Result<StateChanges> addGLog(TerminalState& state, const GLogRecord& record);

/// A verification at the terminal now (the terminal's clock): the record it
/// logs for an enrolled user, with the given verify-mode word (any 32-bit
/// word, negative ones included) or, without one, a word chosen from the
/// user's items and the time of day.
Result<GLogRecord> makePunch(const TerminalState& state, qint32 enrollNo, const QDateTime& terminalNow,
                             std::optional<qint32> verifyMode = std::nullopt);

/// The verify-mode word a user's punch at `time` would carry: card when the
/// user has a card and no fingerprint, password when only a password,
/// fingerprint otherwise; in and on duty before noon, out and off duty after.
qint32 usualVerifyMode(const TerminalUser& user, const QTime& time);

/// Template words of a generated fingerprint.
QList<qint32> makeTemplate(QRandomGenerator& random);

/// A small generated JPEG picture (well under kMaxPhotoBytes).
QByteArray makePhoto(quint32 seed);

/// Options of the seeder.
struct SeedOptions
{
    int users = 20;
    int days = 30;
    QDate from; ///< first day; invalid: `days` days ending today
    bool photos = false;
    quint32 seed = 1;
    /// False: fingerprints, some cards and passwords. True: every user also
    /// gets a password, a card, user time zones, a department and up to two
    /// template items of 12..49 (not 20..29), so that together the users hold
    /// every item kind.
    bool allItems = false;
};

/// Fills a new terminal with users, their enrollment data, punches around
/// office hours and management log entries. Replaces users and logs.
Result<void> seedTerminal(TerminalState& state, const SeedOptions& options);

} // namespace Emulator
