// Answers from a hostile terminal as the terminal control reads them. A
// stand-in terminal on a loopback port answers the control's handshake
// properly (or, in the first two modes, takes the input as the handshake's
// answer), then sends the input's bytes, whatever they are, and ends its side
// of the stream; the control runs one operation on them over its real link.
#include "FuzzInput.h"
#include "FuzzTermCtl.h"

#include "TermCtl.h"

#include <QtEndian>

#include <array>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using TermProtocol::Op;

namespace {

// One bound serves both ends: readable polls for this long, and the harness gives the control the
// same figure for connecting, receiving and sending. A silent peer therefore costs about two
// seconds per wait, not a hung run.
constexpr int kWaitMs = 2000;

/// Waits for the descriptor to become readable; false after kWaitMs.
bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // poll gives 0 on a timeout and -1 on an error, so both read as false. A peer that has closed
    // still counts as readable; the recv that follows reports the end.
    return ::poll(&p, 1, kWaitMs) > 0;
}

// TCP keeps no message bounds, so the bytes are gathered over as many recv calls as it takes. The
// wait bound applies to each piece, not to the whole, and after false the buffer may be partly
// filled.
bool readExactly(int fd, char* into, qsizetype n)
{
    while (n > 0) {
        if (!readable(fd))
            return false;
        const ssize_t got = ::recv(fd, into, std::size_t(n), 0);
        if (got <= 0)
            return false;
        into += got;
        n -= got;
    }
    return true;
}

void writeAll(int fd, QByteArrayView bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a connection the control has already closed into an error
        // return; otherwise SIGPIPE would end the fuzzing process. A send may also take only part
        // of the bytes, hence the offset.
        const ssize_t n = ::send(fd, bytes.data() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

/// The terminal's end: one connection per input, on a port kept for the run.
class HostileTerminal
{
public:
    HostileTerminal()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0 from the zeroed structure, so the kernel picks a free one and
        // getsockname below reads back which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The chain stops at the first call that fails. Listening before the constructor returns
        // matters: a connect can then complete from the backlog even if the serving thread has not
        // reached accept yet.
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("cannot listen on 127.0.0.1");
            std::abort();
        }
        m_port = ntohs(address.sin_port);
    }
    quint16 port() const { return m_port; }

    /// Serves one connection: the handshake's answer (if asked), the bytes,
    /// then the end of its side; waits until the control closes.
    void serve(bool answerHello, QByteArrayView bytes) const
    {
        // If the control never connects, this gives up after the wait, so the join in the harness
        // still returns.
        if (!readable(m_listener))
            return;
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        if (answerHello)
            answerHandshake(fd);
        writeAll(fd, bytes);
        ::shutdown(fd, SHUT_WR);
        // Only the sending side is shut, so the control sees the end of the stream while its
        // requests can still be read. Draining them until it closes matters, because closing a
        // socket with unread data can reset the connection and lose bytes the control has yet to
        // read.
        std::array<char, 4096> sink{};
        while (readable(fd) && ::recv(fd, sink.data(), sink.size(), 0) > 0) {
        }
        ::close(fd);
    }

private:
    static void answerHandshake(int fd)
    {
        char prefix[4];
        if (!readExactly(fd, prefix, 4))
            return;
        // The prefix is the payload's length, high byte first: 00 00 00 10 means 16 bytes follow.
        const quint32 length = qFromBigEndian<quint32>(prefix);
        if (length == 0 || length > 4096)
            return;
        QByteArray payload(qsizetype(length), '\0');
        if (!readExactly(fd, payload.data(), payload.size()))
            return;
        const auto hello = TermProtocol::decodeRequest(payload);
        if (!hello)
            return;
        using TermProtocol::Value;
        // Sequence and op come from the decoded request, so the answer matches whatever numbering
        // the control chose.
        const auto frame = TermProtocol::encodeResponse(
            {hello->sequence,
             hello->op,
             TermProtocol::StatusOk,
             {Value::ofInt(TermProtocol::kVersion), Value::ofInt(1), Value::ofText(QStringLiteral("FUZZ")),
              Value::ofText(QStringLiteral("0123456789ABCDEF"))}});
        writeAll(fd, *frame);
    }

    int m_listener = -1;
    quint16 m_port = 0;
};

/// Fetches every record of the copy the last read brought; their number.
template <typename Fetch>
qint64 walk(Fetch fetch)
{
    // The only way out is a fetch that returns false, so a Get operation that kept succeeding
    // would show up as a hang.
    qint64 n = 0;
    while (fetch())
        ++n;
    return n;
}

} // namespace

void fuzzTermCtlOperation(TermCtl& control, quint8 mode, quint16 port)
{
    QString address = QStringLiteral("127.0.0.1");
    if (mode == 1) {
        QString deviceId = QStringLiteral("0123456789ABCDEF");
        qint32 connectMode = 0;
        const qint32 machine = control.ConnectP2p(deviceId, address, port, 0, connectMode);
        // The two results must agree: a machine number other than 0 exactly when the connect mode
        // is 5.
        FUZZ_CHECK((machine != 0) == (connectMode == 5));
        return;
    }
    qint32 machine = 1;
    // Mode 0 stops here even if the connection opened, since the handshake itself was the subject.
    // Later modes need an open link.
    if (!control.OpenTcpConnection(machine, address, port, 0) || mode == 0)
        return;
    qint32 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0, j = 0, k = 0, l = 0, m = 0;
    qint32 code = 0;
    switch (mode) {
    case 2:
    case 3:
        if (mode == 2 ? control.ReadAllGLogData(1) : control.ReadGeneralLogData(1)) {
            walk([&] { return control.GetGeneralLogData(1, a, b, c, d, e, f, g, h, i, j); });
            // Read straight after the walk, while the last error is still the one left by the
            // fetch that returned false.
            control.GetLastError(code);
            FUZZ_CHECK(code == ERR_LOG_END || mode == 3);
        }
        break;
    case 4:
    case 5:
        if (mode == 4 ? control.ReadAllSLogData(1) : control.ReadSuperLogData(1))
            walk([&] { return control.GetSuperLogData(1, a, b, c, d, e, f, g, h, i, j, k, l, m); });
        break;
    case 6:
        if (control.ReadAllUserID(1))
            walk([&] { return control.GetAllUserID(1, a, b, c, d, e); });
        break;
    case 7:
        control.GetDeviceTime(1, a, b, c, d, e, f, g);
        break;
    case 8: {
        QString xml;
        control.XmlAddText(xml, QStringLiteral("REQUEST"), QStringLiteral("GetUserPhotoData"));
        control.XmlAddText(xml, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
        control.XmlAddInt(xml, QStringLiteral("MachineID"), 1);
        control.XmlAddInt(xml, QStringLiteral("UserID"), 1);
        if (control.RunXmlRequest(xml)) {
            std::vector<char> photo(8192);
            control.XmlReadBytes(xml, QStringLiteral("PhotoData"), photo, qint32(photo.size()));
            QString text;
            control.XmlReadTextMax(xml, QStringLiteral("REQUEST"), text, 64);
        }
        break;
    }
    case 9: {
        EnrollData data{};
        control.GetEnrollData(1, 1, 1, 0, a, data, b);
        break;
    }
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: {
        // Modes 10 to 16 become table kinds 1 to 7, and the buffer is sized by the protocol's word
        // count for that kind.
        const qint32 kind = mode - 9;
        std::vector<qint32> table(std::size_t(TermProtocol::deviceTableWords(kind)));
        control.ReadDeviceTable(1, kind, table);
        break;
    }
    case 17: {
        std::array<quint8, kBellBlockSize> block{};
        control.GetBellTime(1, a, block);
        break;
    }
    case 18: {
        QString text;
        // Each call runs only if the one before succeeded, so one input must hold several good
        // answers in a row to reach the last.
        if (control.GetUserName(1, 1, text) && control.GetSerialNumber(1, text))
            control.GetProductCode(1, text);
        break;
    }
    case 19: {
        QString product;
        QString ip;
        if (control.GetProductCode(1, product))
            control.GetDeviceIpAddress(product, machine, ip);
        break;
    }
    default:
        // The bracket of a pull: disable, look, enable.
        if (control.EnableDevice(1, false) && control.GetDeviceInfo(1, 2, a) &&
            control.GetDeviceStatus(1, 6, b) && control.GetDoorStatus(1, c))
            control.EnableDevice(1, true);
        break;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The link's warnings about a broken stream are what the harness provokes.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const HostileTerminal terminal;
    FuzzInput input(data, size);
    const quint8 mode = input.byte() % kFuzzTermCtlModes;
    const QByteArrayView bytes = input.rest();
    // The terminal needs its own thread because each end blocks on the other. It borrows the
    // locals by reference, so it must be joined before this function returns.
    std::thread server([&] { terminal.serve(mode >= 2, bytes); });
    {
        TermCtl control;
        control.setConnectTimeout(kWaitMs);
        control.setReceiveTimeout(kWaitMs);
        control.setSendTimeout(kWaitMs);
        fuzzTermCtlOperation(control, mode, terminal.port());
        // Closing, and leaving the block, come before the join: the terminal's drain loop ends
        // when the control closes, and joining first would make it sit out its wait.
        control.CloseConnection();
    }
    server.join();
    return 0;
}
