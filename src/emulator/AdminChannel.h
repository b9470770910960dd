#pragma once

#include "Result.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace Emulator {

class TerminalServer;

/// A local channel through which the command line reaches a running terminal:
/// one text line per command, one line of answer ("ok ..." or "error ...").
///
/// Commands: "punch E [V]"; "fault refuse-enable on|off"; "fault fail OP STATUS";
/// "fault pass OP"; "fault drop-after N" (-1: off); "fault delay MS"; "fault clear".
class AdminChannel : public QObject
{
    Q_OBJECT
public:
    AdminChannel(TerminalServer& server, QObject* parent = nullptr);
    ~AdminChannel() override;

    /// The channel's name for a state file (the same for every spelling of its path).
    static QString nameFor(const QString& statePath);
    Result<void> listen(const QString& statePath);

    /// Carries out one command line and gives the answer line (without its line end).
    QString execute(const QString& line);

    /// Sends one command to the terminal running on `statePath` and waits for
    /// its answer (at most `timeoutMs`).
    static Result<QString> send(const QString& statePath, const QString& line, int timeoutMs = 5000);

private:
    void accept();
    void readCommands(QLocalSocket* socket);

    TerminalServer& m_server;
    QLocalServer* m_local;
};

} // namespace Emulator
