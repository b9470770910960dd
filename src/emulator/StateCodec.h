#pragma once

#include "TerminalState.h"

#include <QDataStream>

/// Binary form of the terminal's values in the state file and its journal.
/// Reading never trusts sizes: a count that does not fit what is left puts the
/// stream into an error state instead of allocating.
namespace Emulator {

QDataStream& operator<<(QDataStream& out, const GLogRecord& r);
QDataStream& operator>>(QDataStream& in, GLogRecord& r);
QDataStream& operator<<(QDataStream& out, const SLogRecord& r);
QDataStream& operator>>(QDataStream& in, SLogRecord& r);
QDataStream& operator<<(QDataStream& out, const EnrollItem& item);
QDataStream& operator>>(QDataStream& in, EnrollItem& item);
QDataStream& operator<<(QDataStream& out, const TerminalUser& user);
QDataStream& operator>>(QDataStream& in, TerminalUser& user);
QDataStream& operator<<(QDataStream& out, const TerminalSettings& s);
QDataStream& operator>>(QDataStream& in, TerminalSettings& s);

/// Writes and reads a whole state (users, logs, photos, settings).
void writeState(QDataStream& out, const TerminalState& state);
void readState(QDataStream& in, TerminalState& state);

/// Checks the invariants that the handler relies on (table sizes, template
/// sizes, value ranges); an empty text when the state is sound.
QString validateState(const TerminalState& state);

/// CRC-32 (the common IEEE polynomial) of `data`.
quint32 crc32(const QByteArray& data);

} // namespace Emulator
