#pragma once

#include "Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <span>
#include <utility>

class QIODevice;

/// The wire protocol between the terminal control and a terminal: frames,
/// typed values, requests and answers. Pure bytes <-> values; no socket. The
/// terminal side (the simulated terminal) uses the same code. The format is
/// described in docs/terminal-protocol.md.
namespace TermProtocol {

/// Version sent in the handshake; a terminal refuses any other.
constexpr qint32 kVersion = 1;
/// First value of the handshake request.
inline constexpr char kMagic[] = "RAVELIN-TERM";
/// Largest payload of one frame (the 4-byte length prefix not counted).
constexpr qint32 kMaxFrameSize = 1024 * 1024;
/// Largest number of values in one request or answer.
constexpr int kMaxValues = 64;
/// Size of the length prefix in front of every payload.
constexpr int kPrefixSize = 4;

/// Records per chunk that a client asks for; the terminal may send fewer.
constexpr qint32 kChunkRecords = 16384;
/// Words of one record in a chunk: general log, management log, user listing.
constexpr int kGeneralLogWords = 10;
constexpr int kManagementLogWords = 13;
constexpr int kUserListWords = 5;
/// Words of an enrollment data item carried on the wire (words 0..353).
constexpr int kEnrollDataWireWords = 354;
/// Bytes of the bell block.
constexpr int kBellBlockBytes = 72;

/// Operation numbers on the wire. Where the control has a dispatch number the
/// wire uses the same one; the handshake and the chunk fetch have their own.
enum class Op : quint16
{
    Hello = 1,
    GetEnrollData = 6,
    SetEnrollData = 8,
    DeleteEnrollData = 10,
    ReadSuperLogData = 11,
    ReadGeneralLogData = 13,
    ReadAllSLogData = 15,
    ReadAllGLogData = 17,
    GetDeviceStatus = 19,
    GetDeviceInfo = 20,
    SetDeviceInfo = 21,
    EnableDevice = 22,
    EnableUser = 23,
    GetDeviceTime = 24,
    SetDeviceTime = 25,
    PowerOn = 26,
    PowerOff = 27,
    ModifyPrivilege = 28,
    ReadAllUserID = 29,
    GetSerialNumber = 31,
    GetProductCode = 33,
    ClearKeeperData = 34,
    EmptyEnrollData = 35,
    EmptyGeneralLogData = 36,
    EmptySuperLogData = 37,
    GetUserName = 39,
    SetUserName = 41,
    SetCompany = 45,
    GetDoorStatus = 46,
    DoorControl = 47,
    GetBellTime = 48,
    SetBellTime = 49,
    RunXmlRequest = 57,
    ReadDeviceTable = 58,
    WriteDeviceTable = 59,
    ModifyDuressFP = 60,
    GetDeviceIpAddress = 61,
    GetDepartName = 62,
    SetDepartName = 63,
    FetchChunk = 200,
    CommitReadMark = 201,
};

/// Status of an answer. 0..8 are the control's own error codes, passed on as
/// they are; 100 and up are link-level refusals that the control maps.
enum Status : qint32
{
    StatusOk = 0,
    StatusPasswordRefused = 100,
    StatusWrongMachine = 101,
    StatusUnknownOperation = 102,
    StatusMalformedRequest = 103,
    StatusNotAuthenticated = 104,
    StatusBusy = 105,
    StatusDeviceNotFound = 106,
    StatusBadVersion = 107,
};

/// Number of words that ReadDeviceTable/WriteDeviceTable exchange for a table
/// kind (1..7), or 0 for an unknown kind.
int deviceTableWords(qint32 kind);

/// One typed value: a 32-bit integer, a byte string or a text.
struct Value
{
    enum Type : quint8
    {
        Int = 1,
        Bytes = 2,
        Text = 3
    };

    Type type = Int;
    qint32 number = 0;
    QByteArray bytes;
    QString text;

    static Value ofInt(qint32 v) { return Value{Int, v, {}, {}}; }
    static Value ofBytes(QByteArray v) { return Value{Bytes, 0, std::move(v), {}}; }
    static Value ofText(QString v) { return Value{Text, 0, {}, std::move(v)}; }

    bool operator==(const Value&) const = default;
};

using Values = QList<Value>;

/// A request from the control to the terminal.
struct Request
{
    quint32 sequence = 0;
    quint16 op = 0;
    Values args;

    bool operator==(const Request&) const = default;
};

/// The terminal's answer to one request; sequence and op echo the request.
struct Response
{
    quint32 sequence = 0;
    quint16 op = 0;
    qint32 status = StatusOk;
    Values outputs;

    bool operator==(const Response&) const = default;
};

/// Whole frames, length prefix included, ready to be written to a socket.
/// Fails only when the payload would exceed kMaxFrameSize or kMaxValues.
Result<QByteArray> encodeRequest(const Request& request);
Result<QByteArray> encodeResponse(const Response& response);

/// Decodes one payload (without its length prefix) as handed out by
/// FrameReader. Any malformed payload gives an Error, never a partial value.
Result<Request> decodeRequest(const QByteArray& payload);
Result<Response> decodeResponse(const QByteArray& payload);

/// The start of an answer whose only output is a byte value, up to the first
/// byte of that value: enough for a receiver to put a large value (a chunk of
/// records) straight where it belongs instead of through a frame buffer.
struct BulkHead
{
    quint32 sequence = 0;
    quint16 op = 0;
    quint32 length = 0; ///< bytes of the value that follow the head
};
/// Payload bytes in front of the value: kind, sequence, op, status, count, type, length.
constexpr qsizetype kBulkHeadSize = 1 + 4 + 2 + 4 + 2 + 1 + 4;
/// Reads a BulkHead from the first kBulkHeadSize bytes of an answer payload of
/// `payloadLength` bytes; nullopt unless it is a successful answer with exactly
/// one byte value that fills the rest of the payload.
std::optional<BulkHead> decodeBulkHead(QByteArrayView head, qsizetype payloadLength);
/// The length prefix and the kBulkHeadSize head bytes of a successful answer
/// whose only output is a byte value of `length` bytes: followed by those
/// bytes, a whole frame. Fails when the payload would exceed kMaxFrameSize.
Result<QByteArray> encodeBulkHead(quint32 sequence, quint16 op, quint32 length);

/// Checks that `values` has exactly the given types, in order.
bool hasShape(const Values& values, std::initializer_list<Value::Type> types);

/// 32-bit words <-> big-endian bytes (4 per word), as records, tables and
/// enrollment data travel.
QByteArray packWords(std::span<const qint32> words);
/// Fills `words` from `bytes`; false (and `words` untouched) unless
/// bytes.size() == 4 * words.size().
bool unpackWords(const QByteArray& bytes, std::span<qint32> words);

/// Splits a byte stream into frame payloads. Feed it whatever the socket
/// delivered; take complete payloads with next(). A zero or oversized length
/// puts the reader into a failed state from which it never recovers (the
/// stream can no longer be trusted); the caller drops the connection.
class FrameReader
{
public:
    explicit FrameReader(qint32 maxFrameSize = kMaxFrameSize) : m_maxFrameSize(maxFrameSize) {}

    void append(const QByteArray& data);
    /// Reads at most `most` bytes from `device` straight into the frame
    /// buffer; the device's read result.
    qint64 readFrom(QIODevice& device, qint64 most);
    /// The next complete payload, if one has arrived.
    std::optional<QByteArray> next();
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    /// Bytes held that are not yet part of a complete frame.
    qsizetype pending() const { return m_buffer.size() - m_offset; }
    /// The bytes held, from the read position on (valid until the next call).
    QByteArrayView held() const { return QByteArrayView(m_buffer).sliced(m_offset); }
    /// Consumes `n` held bytes (at most pending()).
    void skip(qsizetype n);
    /// The payload length of the frame at the read position, once its prefix
    /// is held and acceptable; -1 otherwise.
    qsizetype payloadLength() const;

private:
    void dropConsumed();

    QByteArray m_buffer;
    qsizetype m_offset = 0;
    qint32 m_maxFrameSize;
    QString m_error;
};

} // namespace TermProtocol
