// Writes the seed corpus of the harnesses from real traffic: the terminal
// control talks to the simulated terminal through a recording relay, the
// terminal's live events are caught on a UDP port, and its state file and
// journal are read from disk. Run by "scripts/fuzz capture".
//
//     fuzz_capture OUTPUT_FOLDER
#include "FuzzTermCtl.h"
#include "FuzzTerminal.h"

#include "Clock.h"
#include "StateEdits.h"
#include "StateStore.h"
#include "TermCtl.h"
#include "TerminalServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <array>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Emulator;

namespace {

// Set once in main before the first capture; save() reads it for each file and adds the separators
// itself.
QString g_output;

// Puts one input in the harness's own folder below the output folder. Opening for writing
// truncates, so a new run replaces a seed of the same name. A failed write ends the program with
// status 1.
void save(const QString& harness, const QString& name, const QByteArray& bytes)
{
    // The folder must exist before the open, because QFile creates files but not folders. An
    // existing folder is fine here.
    QDir().mkpath(g_output + u'/' + harness);
    QFile file(g_output + u'/' + harness + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

/// The bytes of a stream after its first frame.
QByteArray afterFirstFrame(const QByteArray& stream)
{
    // Without four bytes there is no length to read, so a connection that carried nothing gives an
    // empty seed.
    if (stream.size() < 4)
        return {};
    // The prefix counts the bytes behind it: a length of 10 skips 14 bytes. A length beyond the
    // end leaves nothing.
    return stream.mid(4 + qFromBigEndian<quint32>(stream.constData()));
}

/// Relays one connection between the control and the terminal and keeps
/// what went each way.
class Relay
{
public:
    // Binds, listens and learns the port before the thread starts, so that port() is valid as soon
    // as the constructor returns and a control can connect even before the thread reaches its
    // accept.
    explicit Relay(quint16 target) : m_target(target)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in `address` is still 0, which lets the system pick a free one; getsockname
        // then writes the chosen port back into the same structure.
        socklen_t length = sizeof(address);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Relay()
    {
        // The thread uses the listening socket and both buffers, so it has to end before the
        // socket is closed and the members go.
        finish();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    /// After the control closed: the bytes each way.
    QByteArray requests()
    {
        // Joining first makes the buffer complete and leaves no other thread writing to it.
        finish();
        return m_up;
    }
    QByteArray answers()
    {
        finish();
        return m_down;
    }

private:
    void finish()
    {
        // Either getter and the destructor may come first; the later ones find the thread joined
        // already and pass. The join waits in accept until a control has connected, so each relay
        // needs one connection.
        if (m_thread.joinable())
            m_thread.join();
    }
    // Takes a single connection, opens its counterpart to the terminal and copies bytes both ways
    // until one side closes or fails, or nothing arrives for five seconds.
    void run()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        const int terminal = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_target);
        if (client < 0 || ::connect(terminal, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return;
        // The order matters below: index 0 is the control, whose bytes go to m_up, and index 1 the
        // terminal, whose bytes go to m_down.
        std::array<pollfd, 2> fds{pollfd{client, POLLIN, 0}, pollfd{terminal, POLLIN, 0}};
        std::array<char, 65536> buffer{};
        for (bool open = true; open && ::poll(fds.data(), 2, 5000) > 0;) {
            for (int side = 0; side < 2 && open; ++side) {
                // A hang-up or an error counts as readable too, so that the recv below reports it
                // and the loop can end.
                if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                // What arrives is kept and then passed to the other side, `1 - side`: bytes from
                // the control at 0 go to the terminal at 1.
                const ssize_t n = ::recv(fds[side].fd, buffer.data(), buffer.size(), 0);
                // Zero is an orderly close and a negative value an error; either one ends the
                // relay in both directions.
                if (n <= 0) {
                    open = false;
                    break;
                }
                (side == 0 ? m_up : m_down).append(buffer.data(), n);
                ::send(fds[1 - side].fd, buffer.data(), std::size_t(n), MSG_NOSIGNAL);
            }
        }
        ::close(client);
        ::close(terminal);
    }

    quint16 m_target;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    QByteArray m_up;
    QByteArray m_down;
};

/// The simulated terminal, served from a thread of its own.
class Terminal
{
public:
    // Takes the state by value, so changes made through this server do not reach the caller's
    // copy. The store may be null, as the captures without a state file pass it.
    Terminal(TerminalState state, StateStore* store) : m_state(std::move(state))
    {
        // Bound before the server learns its event target, because localPort() is known only after
        // the bind.
        m_events.bind(QHostAddress::LocalHost, 0);
        m_server = new TerminalServer(m_state, store, m_clock);
        // The server is created here but has to live in the thread whose event loop serves it. It
        // has no parent, which moveToThread requires.
        m_server->moveToThread(&m_thread);
        m_thread.start();
        // Listening must happen in the server's own thread, as its sockets belong there. The
        // blocking call also means that the port is ready when the constructor returns. It would
        // deadlock if made from the server's thread itself.
        QMetaObject::invokeMethod(
            m_server,
            [this] {
                if (!m_server->listen(QHostAddress::LocalHost, 0))
                    std::abort();
                m_server->setEventTarget(QHostAddress::LocalHost, m_events.localPort());
            },
            Qt::BlockingQueuedConnection);
    }
    ~Terminal()
    {
        // The server is deleted in its own thread while the event loop still runs; only then is
        // the loop told to quit, and the wait lets the QThread member be destroyed after it has
        // finished.
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_server->serverPort(); }
    void punch(qint32 enrollNo)
    {
        // Returns once the server thread has handled the punch, so a following punch or a read of
        // the journal comes after it.
        QMetaObject::invokeMethod(
            m_server, [this, enrollNo] { static_cast<void>(m_server->punch(enrollNo)); },
            Qt::BlockingQueuedConnection);
    }
    // Collects datagrams until none has arrived for half a second. Each wake-up drains the socket,
    // since one signal may stand for several datagrams.
    QList<QByteArray> events()
    {
        QList<QByteArray> texts;
        while (m_events.waitForReadyRead(500)) {
            while (m_events.hasPendingDatagrams())
                texts << m_events.receiveDatagram().data();
        }
        return texts;
    }

private:
    TerminalState m_state;
    SystemClock m_clock;
    QThread m_thread;
    TerminalServer* m_server = nullptr;
    QUdpSocket m_events;
};

/// Changes that every kind of request makes, for the terminal's side.
void changeEverything(TermCtl& control)
{
    qint32 machine = 1;
    EnrollData data{};
    // Gives each of the 354 slots a different value, from 0 up to 353 * 7919 = 2795407, which fits
    // a 32-bit integer.
    for (int i = 0; i < 354; ++i)
        data[std::size_t(i)] = i * 7919;
    control.SetUserName(machine, 2, QStringLiteral("Siti Nurhaliza"));
    // Items 20 and 11 of user 9 are stored first, because the calls below change item 20 and
    // delete item 11 again.
    control.SetEnrollData(machine, 9, 1, 20, 0, data, 0);
    control.SetEnrollData(machine, 9, 1, 11, 0, data, 123456);
    control.ModifyPrivilege(machine, 9, 1, 20, 1);
    control.EnableUser(machine, 9, 1, 20, false);
    control.ModifyDuressFP(machine, 9, 0, 1);
    control.DeleteEnrollData(machine, 9, 1, 11);
    control.SetCompany(machine, 1, QStringLiteral("PT Contoh"));
    control.SetDeviceTime(machine);
    control.SetDeviceInfo(machine, 5, 10);
    control.DoorControl(machine, 3);
    std::array<quint8, kBellBlockSize> bell{};
    bell[0] = 1;
    bell[24] = 7;
    bell[48] = 30;
    control.SetBellTime(machine, 1, bell);
    std::array<qint32, 4> daylight{3, 31, 2, 0};
    control.WriteDeviceTable(machine, 1, daylight);
    control.SetDepartName(machine, 3, 0, QStringLiteral("Gudang"));
    QString xml;
    control.XmlAddText(xml, QStringLiteral("REQUEST"), QStringLiteral("SetGLogSearchRange"));
    control.XmlAddText(xml, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
    control.XmlAddInt(xml, QStringLiteral("MachineID"), machine);
    control.XmlAddBool(xml, QStringLiteral("UseSearchRange"), true);
    // Together with the two fields below, the search range runs from 5 May to 31 May 2024.
    for (const char* tag : {"StartYear", "EndYear"})
        control.XmlAddInt(xml, QLatin1String(tag), 2024);
    for (const char* tag : {"StartMonth", "StartDate", "EndMonth"})
        control.XmlAddInt(xml, QLatin1String(tag), 5);
    control.XmlAddInt(xml, QStringLiteral("EndDate"), 31);
    control.RunXmlRequest(xml);
    // A string of its own: the helpers add to the text they are given, and the first one has been
    // through RunXmlRequest.
    QString photo;
    control.XmlAddText(photo, QStringLiteral("REQUEST"), QStringLiteral("SetUserPhotoData"));
    control.XmlAddText(photo, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
    control.XmlAddInt(photo, QStringLiteral("MachineID"), machine);
    control.XmlAddInt(photo, QStringLiteral("UserID"), 2);
    // The length of 10 is the four leading bytes plus the six of " photo"; keep both in step.
    control.XmlAddBytes(photo, QStringLiteral("PhotoData"), QByteArrayView("\xff\xd8\xff\xe0 photo"), 10);
    control.RunXmlRequest(photo);
    control.EmptySuperLogData(machine);
}

// Runs each mode of the control against one terminal, so changes made by one mode are still there
// for the next. Each mode yields two seeds, one from either direction of the link.
void captureLink()
{
    Terminal terminal(FuzzTerminal::seededState(), nullptr);
    // A new relay per mode, since a relay serves one connection. For the request seeds, mode 5
    // leads with 1 | 10 = 11 and mode 1, which keeps its handshake, with 2.
    for (quint8 mode = 0; mode < kFuzzTermCtlModes; ++mode) {
        Relay relay(terminal.port());
        {
            // The scope ends the control before the answers are asked for; otherwise the join
            // would wait for the relay's five-second timeout.
            TermCtl control;
            fuzzTermCtlOperation(control, mode, relay.port());
            control.CloseConnection();
        }
        const QByteArray answers = relay.answers();
        const QByteArray requests = relay.requests();
        const QString name = QStringLiteral("mode-%1").arg(mode, 2, 10, QLatin1Char('0'));
        // Modes 0 and 1 test the handshake's answer and keep it. From mode 2 on it is dropped, and
        // the seed begins with the operation's own answers.
        save(QStringLiteral("termctl_answers"), name,
             char(mode) + (mode >= 2 ? afterFirstFrame(answers) : answers));
        // Odd modes start past the handshake; the piece size varies.
        save(QStringLiteral("terminal_requests"), name,
             mode >= 2 ? char(1 | (mode << 1)) + afterFirstFrame(requests) : char(mode << 1) + requests);
    }
    Relay relay(terminal.port());
    {
        TermCtl control;
        qint32 machine = 1;
        QString address = QStringLiteral("127.0.0.1");
        control.OpenTcpConnection(machine, address, relay.port(), 0);
        changeEverything(control);
        control.CloseConnection();
    }
    const QByteArray requests = relay.requests();
    // The same stream is saved twice: the odd 0xFF goes with the form without the handshake, the
    // even 0x40 below with the whole one.
    save(QStringLiteral("terminal_requests"), QStringLiteral("changes"),
         char(0xFF) + afterFirstFrame(requests));
    save(QStringLiteral("terminal_requests"), QStringLiteral("changes-with-handshake"),
         char(0x40) + requests);
}

// Punches for three users and saves what arrives, first one datagram per file, then all of them
// joined as a serial stream.
void captureEvents()
{
    Terminal terminal(FuzzTerminal::seededState(), nullptr);
    for (qint32 enrollNo : {1, 2, 3})
        terminal.punch(enrollNo);
    const QList<QByteArray> events = terminal.events();
    QByteArray serial;
    for (qsizetype i = 0; i < events.size(); ++i) {
        // The event harness takes an even first byte as a single datagram.
        save(QStringLiteral("event_xml"), QStringLiteral("datagram-%1").arg(i), char(0) + events[i]);
        // The serial splitter cuts at NUL, so each text, the last one included, needs its own.
        serial += events[i] + '\0';
    }
    // The harness feeds pieces of 1 + (mode >> 1) bytes: 128 for 0xFF here, and 1 for the seed
    // below.
    save(QStringLiteral("event_xml"), QStringLiteral("serial-whole"), char(0xFF) + serial);
    save(QStringLiteral("event_xml"), QStringLiteral("serial-bytewise"), char(1) + serial);
    if (!events.isEmpty()) {
        // The XML texts of events, requests and answers for the XML harness.
        save(QStringLiteral("xml_text"), QStringLiteral("event"), QByteArray("\x02\x20") + events[0]);
    }
}

// Connects without a relay, because the seeds are the XML texts themselves and not the frames that
// carry them.
void captureXml()
{
    Terminal terminal(FuzzTerminal::seededState(), nullptr);
    TermCtl control;
    qint32 machine = 1;
    QString address = QStringLiteral("127.0.0.1");
    control.OpenTcpConnection(machine, address, terminal.port(), 0);
    int n = 0;
    for (const char* name :
         {"GetUserPhotoData", "GetCustomerInfo", "GetSleepMsgGlyphSize", "GetSleepMessage"}) {
        QString xml;
        control.XmlAddText(xml, QStringLiteral("REQUEST"), QLatin1String(name));
        control.XmlAddText(xml, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
        control.XmlAddInt(xml, QStringLiteral("MachineID"), machine);
        control.XmlAddInt(xml, QStringLiteral("UserID"), 1);
        // Saved before the request runs, because RunXmlRequest puts the answer into the same
        // string.
        save(QStringLiteral("xml_text"), QStringLiteral("request-%1").arg(n),
             char(n) + QByteArray("\x40") + xml.toUtf8());
        if (control.RunXmlRequest(xml))
            save(QStringLiteral("xml_text"), QStringLiteral("answer-%1").arg(n),
                 char(n + 3) + QByteArray("\xff") + xml.toUtf8());
        // Counts unanswered requests too, so request-2 and answer-2 belong together.
        ++n;
    }
}

/// The harness's form of a state file and its journal: the snapshot's body
/// behind its three-byte length, then each journal entry behind a two-byte one.
QByteArray stateInput(const QByteArray& snapshot, const QByteArray& journal)
{
    // Drops the 16-byte header and the 4-byte checksum at the end, which the harness makes anew: a
    // file of 120 bytes leaves a body of 100.
    const QByteArray body = snapshot.mid(16, snapshot.size() - 20);
    QByteArray input;
    // Bit 1 announces a journal; bit 0 stays clear, as it would mark the input as a finished state
    // file.
    input += char(journal.isEmpty() ? 0 : 2);
    // Low byte first: a body of 100000 bytes, 0x0186A0, is written as A0 86 01.
    input += char(body.size() & 0xFF);
    input += char((body.size() >> 8) & 0xFF);
    input += char((body.size() >> 16) & 0xFF);
    input += body;
    // Entries start behind the 16-byte header, each with a big-endian length and a checksum. The
    // checksum is left out, and an entry of 20 bytes at 16 puts the next at 44.
    for (qsizetype at = 16; at + 8 <= journal.size();) {
        const quint32 length = qFromBigEndian<quint32>(journal.constData() + at);
        input += char(length & 0xFF);
        input += char((length >> 8) & 0xFF);
        input += journal.mid(at + 8, length);
        at += 8 + length;
    }
    return input;
}

// Makes three seeds from one seeded state: the file as written, the file with a journal of
// changes, and the file alone in the harness's form. The folder is declared first so that it
// outlives the store and the terminal.
void captureState(const QString& name, const SeedOptions& options)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("terminal.state"));
    StateStore store(path);
    if (!store.lock())
        std::abort();
    TerminalState state;
    if (!seedTerminal(state, options) || !store.compact(state))
        std::abort();
    const auto read = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The set low bit makes the harness take the rest as the state file, header and checksum
    // included.
    save(QStringLiteral("state_file"), name + QStringLiteral("-file"), char(1) + read(path));
    {
        // Changes through the server land in the journal.
        Terminal terminal(state, &store);
        TermCtl control;
        qint32 machine = 1;
        QString address = QStringLiteral("127.0.0.1");
        control.OpenTcpConnection(machine, address, terminal.port(), 0);
        changeEverything(control);
        // `state` is still the seeded copy, untouched by the server, so reading it here needs no
        // locking. The fallback to 1 avoids firstKey() on an empty map.
        terminal.punch(state.users.isEmpty() ? 1 : state.users.firstKey());
        save(QStringLiteral("state_file"), name + QStringLiteral("-journal"),
             stateInput(read(path), read(StateStore::journalPath(path))));
        control.CloseConnection();
    }
    // Reads the file again after the terminal is gone; the empty journal makes the first byte 0.
    save(QStringLiteral("state_file"), name, stateInput(read(path), {}));
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to exist before the captures, which use Qt's event loops and sockets.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_capture OUTPUT_FOLDER\n");
        return 2;
    }
    g_output = QString::fromLocal8Bit(argv[1]);
    captureLink();
    captureEvents();
    captureXml();
    // One state with photos and all items, and below it one that leaves these options at their
    // defaults. The names passed along become the stems of the seed files.
    SeedOptions small;
    small.users = 2;
    small.days = 1;
    small.from = QDate(2024, 5, 1);
    small.photos = true;
    small.allItems = true;
    captureState(QStringLiteral("small"), small);
    SeedOptions plain;
    plain.users = 3;
    plain.days = 2;
    plain.from = QDate(2024, 5, 1);
    captureState(QStringLiteral("plain"), plain);
    std::printf("corpus written to %s\n", argv[1]);
    return 0;
}
