/*
 * Carries text commands from a short-lived command-line process to a running terminal over a local
 * socket named after the state file. On the terminal's side listen opens the socket, accept
 * connects the signals of each new connection, and readCommands passes whole lines to execute and
 * writes the answers back. The static send is the other half: it opens its own socket, writes one
 * line and blocks until one line comes back. Both halves get the name from nameFor, so they meet
 * only when given the same state file.
 */
#include "AdminChannel.h"

#include "TerminalServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace Emulator {

namespace {

// Bounds one line read on either side, and also how many bytes without a line end the terminal's
// side lets pile up.
constexpr qint64 kMaxLine = 4096;

QString recordText(const GLogRecord& r)
{
    return QStringLiteral("enroll %1 verify-mode %2 at %3-%4-%5 %6:%7:%8")
        .arg(r.enrollNo)
        .arg(r.verifyMode)
        .arg(r.year, 4, 10, QLatin1Char('0'))
        .arg(r.month, 2, 10, QLatin1Char('0'))
        .arg(r.day, 2, 10, QLatin1Char('0'))
        .arg(r.hour, 2, 10, QLatin1Char('0'))
        .arg(r.minute, 2, 10, QLatin1Char('0'))
        .arg(r.second, 2, 10, QLatin1Char('0'));
}

// Writes value even when the answer is false (0 for text that is no number), so use it only after
// true.
bool toInt(const QString& text, qint64 low, qint64 high, qint64& value)
{
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok && value >= low && value <= high;
}

} // namespace

AdminChannel::AdminChannel(TerminalServer& server, QObject* parent)
    : QObject(parent), m_server(server), m_local(new QLocalServer(this))
{
    connect(m_local, &QLocalServer::newConnection, this, &AdminChannel::accept);
}

AdminChannel::~AdminChannel() = default;

QString AdminChannel::nameFor(const QString& statePath)
{
    QFileInfo info(statePath);
    // Resolves the directory, not the file, since Qt gives an empty canonical path for a file that
    // does not exist yet.
    const QString canonical = info.absoluteDir().canonicalPath() + QLatin1Char('/') + info.fileName();
    // A hash keeps the socket name short and free of slashes, however long the path is.
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("ravelin-term-") + QString::fromLatin1(hash.left(20));
}

Result<void> AdminChannel::listen(const QString& statePath)
{
    const QString name = nameFor(statePath);
    // The state's lock is held, so a socket left under this name is a dead server's.
    QLocalServer::removeServer(name);
    if (!m_local->listen(name))
        return Error{
            0, QStringLiteral("cannot open the local channel %1: %2").arg(name, m_local->errorString())};
    return {};
}

void AdminChannel::accept()
{
    // Takes connections until none is waiting, so several pending at one signal are all served.
    while (QLocalSocket* socket = m_local->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readCommands(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void AdminChannel::readCommands(QLocalSocket* socket)
{
    // One signal can bring half a line or several; an unfinished line stays buffered until more
    // bytes arrive.
    while (socket->canReadLine()) {
        const QString line = QString::fromUtf8(socket->readLine(kMaxLine)).trimmed();
        socket->write((execute(line) + QLatin1Char('\n')).toUtf8());
    }
    if (socket->bytesAvailable() > kMaxLine)
        socket->abort(); // no line end in sight: not one of ours
}

QString AdminChannel::execute(const QString& line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto error = [](const QString& text) -> QString {
        return QStringLiteral("error ") + text;
    };
    qint64 a = 0;
    qint64 b = 0;
    // The word count is part of the match, so "punch" alone falls through to the unknown-command
    // answer.
    if (words.value(0) == QLatin1String("punch") && (words.size() == 2 || words.size() == 3)) {
        // The verify-mode word is any 32-bit word: a Daigong number that
        // reaches bit 31 makes it negative.
        if (!toInt(words[1], 1, 99999999, a) ||
            (words.size() == 3 && !toInt(words[2], -0x80000000LL, 0x7FFFFFFF, b)))
            return error(QStringLiteral("usage: punch ENROLL [VERIFY-MODE]"));
        // A left-out verify mode goes on as nullopt, which keeps it distinct from a given 0.
        const auto record =
            m_server.punch(qint32(a), words.size() == 3 ? std::optional<qint32>(qint32(b)) : std::nullopt);
        if (!record)
            return error(record.error().message);
        return QStringLiteral("ok ") + recordText(*record);
    }
    if (words.value(0) != QLatin1String("fault") || words.size() < 2)
        return error(QStringLiteral("unknown command: ") + line.left(80));
    // A reference to the live faults: changes take effect in the running server without a restart.
    Faults& faults = m_server.handler().faults();
    const QString what = words[1];
    if (what == QLatin1String("clear") && words.size() == 2) {
        faults.clear();
    } else if (what == QLatin1String("refuse-enable") && words.size() == 3 &&
               (words[2] == QLatin1String("on") || words[2] == QLatin1String("off"))) {
        faults.refuseEnableDevice(words[2] == QLatin1String("on"));
    } else if (what == QLatin1String("fail") && words.size() == 4 && toInt(words[3], 1, 0x7FFFFFFF, a)) {
        if (!faults.failOperation(words[2], qint32(a)))
            return error(QStringLiteral("no operation named ") + words[2]);
    } else if (what == QLatin1String("pass") && words.size() == 3) {
        const auto op = operationNumber(words[2]);
        if (!op)
            return error(QStringLiteral("no operation named ") + words[2]);
        faults.failing.remove(*op);
    } else if (what == QLatin1String("drop-after") && words.size() == 3 && toInt(words[2], -1, 1 << 30, a)) {
        faults.dropAfterLogRecords = a;
    } else if (what == QLatin1String("delay") && words.size() == 3 && toInt(words[2], 0, 60000, a)) {
        faults.answerDelayMs = int(a);
    } else {
        return error(QStringLiteral("unknown or malformed fault: ") + line.left(80));
    }
    return QStringLiteral("ok");
}

Result<QString> AdminChannel::send(const QString& statePath, const QString& line, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(nameFor(statePath));
    if (!socket.waitForConnected(timeoutMs))
        return Error{0, QStringLiteral("no terminal is running on %1").arg(statePath)};
    socket.write((line + QLatin1Char('\n')).toUtf8());
    // Starts after the connection stands and is shared by all waits of the loop, so an answer that
    // trickles in cannot stretch the time.
    const QDeadlineTimer deadline(timeoutMs);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return Error{0, QStringLiteral("the terminal on %1 did not answer").arg(statePath)};
    }
    const QString answer = QString::fromUtf8(socket.readLine(kMaxLine)).trimmed();
    // Undoes execute's prefixes: "ok enroll 7 ..." gives "enroll 7 ...", and a bare "ok" gives an
    // empty text that still counts as success.
    if (answer.startsWith(QLatin1String("error ")))
        return Error{0, answer.mid(6)};
    return answer.startsWith(QLatin1String("ok ")) ? answer.mid(3) : QString();
}

} // namespace Emulator
