/*
 * Turns requests and answers into length-prefixed big-endian frames and back, and cuts an incoming
 * byte stream into payloads. Encoders reserve room for the prefix, append header and values, and
 * let finishFrame check the limits and fill the prefix in. On the receiving side FrameReader
 * collects bytes, next() hands out a payload without its prefix, and a decoder walks it with a
 * Cursor. A large byte value can bypass the frame buffer: its receiver looks at held(), decodes
 * the bulk head and calls skip(). Field order in encoders and decoders must stay in step, since
 * nothing in a frame names its fields.
 */
#include "Protocol.h"

#include <QIODevice>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace TermProtocol {

namespace {

constexpr char kRequestKind = 'Q';
constexpr char kAnswerKind = 'A';

Error malformed(const QString& what)
{
    return Error{StatusMalformedRequest, QStringLiteral("malformed frame: ") + what};
}

void putU8(QByteArray& out, quint8 v)
{
    out.append(static_cast<char>(v));
}

void putU16(QByteArray& out, quint16 v)
{
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}

void putU32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

// Writes a 16-bit count, then a type byte and the content of each value. Int 5 becomes 01 00 00 00
// 05. Bytes and Text put a 32-bit length first, and for Text it counts UTF-8 bytes, not
// characters: "é" gives 03 00 00 00 02 C3 A9.
void putValues(QByteArray& out, const Values& values)
{
    putU16(out, static_cast<quint16>(values.size()));
    for (const Value& v : values) {
        putU8(out, v.type);
        switch (v.type) {
        case Value::Int:
            putU32(out, static_cast<quint32>(v.number));
            break;
        case Value::Bytes:
            putU32(out, static_cast<quint32>(v.bytes.size()));
            out.append(v.bytes);
            break;
        case Value::Text: {
            const QByteArray utf8 = v.text.toUtf8();
            putU32(out, static_cast<quint32>(utf8.size()));
            out.append(utf8);
            break;
        }
        }
    }
}

// Expects a frame that starts with kPrefixSize placeholder bytes and overwrites them with the
// payload length. A request without arguments has 1 + 4 + 2 + 2 = 9 payload bytes, so its prefix
// is 00 00 00 09 and the whole frame 13 bytes.
Result<QByteArray> finishFrame(QByteArray frame, qsizetype valueCount)
{
    // The count was written as 16 bits, so 65537 values would have gone out as 1. Checking the
    // real count here keeps such a frame from leaving the encoder.
    if (valueCount > kMaxValues)
        return Error{StatusMalformedRequest, QStringLiteral("too many values in one frame")};
    const qsizetype payload = frame.size() - kPrefixSize;
    if (payload > kMaxFrameSize)
        return Error{StatusMalformedRequest, QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes")
                                                 .arg(payload)
                                                 .arg(kMaxFrameSize)};
    qToBigEndian(static_cast<quint32>(payload), frame.data());
    return frame;
}

/// Bounds-checked reading of a payload; every read fails cleanly at the end.
class Cursor
{
public:
    // Keeps a reference, not a copy, so the byte array must outlive the cursor.
    explicit Cursor(const QByteArray& data) : m_data(data) {}

    bool u8(quint8& v)
    {
        if (remaining() < 1)
            return false;
        v = static_cast<quint8>(m_data[m_pos++]);
        return true;
    }
    bool u16(quint16& v)
    {
        if (remaining() < 2)
            return false;
        v = qFromBigEndian<quint16>(m_data.constData() + m_pos);
        m_pos += 2;
        return true;
    }
    bool u32(quint32& v)
    {
        if (remaining() < 4)
            return false;
        v = qFromBigEndian<quint32>(m_data.constData() + m_pos);
        m_pos += 4;
        return true;
    }
    bool bytes(quint32 length, QByteArray& v)
    {
        // Both sides are compared as unsigned 64-bit numbers, so a length of 2^31 or more from the
        // wire stays large instead of turning negative and passing the check.
        if (static_cast<quint64>(length) > static_cast<quint64>(remaining()))
            return false;
        v = m_data.mid(m_pos, length);
        m_pos += length;
        return true;
    }
    qsizetype remaining() const { return m_data.size() - m_pos; }

private:
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

// Reads the value list that ends a payload and returns a description of the problem, or nullopt on
// success. On a problem `values` may already hold the earlier entries; the decoders then return an
// Error and drop the whole message.
std::optional<QString> readValues(Cursor& in, Values& values)
{
    quint16 count = 0;
    if (!in.u16(count))
        return QStringLiteral("truncated value count");
    // Checked before reserve(), so a count from the wire cannot ask for more than kMaxValues
    // entries.
    if (count > kMaxValues)
        return QStringLiteral("%1 values exceed the limit of %2").arg(count).arg(kMaxValues);
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
        quint8 type = 0;
        if (!in.u8(type))
            return QStringLiteral("truncated value %1").arg(i);
        Value v;
        switch (type) {
        case Value::Int: {
            quint32 n = 0;
            if (!in.u32(n))
                return QStringLiteral("truncated integer %1").arg(i);
            // The cast undoes the one in putValues: -1 travels as FF FF FF FF and comes back as
            // -1.
            v = Value::ofInt(static_cast<qint32>(n));
            break;
        }
        case Value::Bytes:
        case Value::Text: {
            quint32 length = 0;
            QByteArray data;
            if (!in.u32(length) || !in.bytes(length, data))
                return QStringLiteral("truncated value %1").arg(i);
            if (type == Value::Bytes) {
                v = Value::ofBytes(std::move(data));
            } else {
                // ConvertInitialBom keeps a leading byte order mark as a character of the text,
                // where the decoder would otherwise drop it. Stateless makes a sequence cut off at
                // the end of the data count as an error, as no further data will follow.
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                                 QStringDecoder::Flag::ConvertInitialBom);
                QString text = decoder.decode(data);
                if (decoder.hasError())
                    return QStringLiteral("text value %1 is not valid UTF-8").arg(i);
                v = Value::ofText(std::move(text));
            }
            break;
        }
        // An unknown type has no known length, so the values behind it could not be found either.
        default:
            return QStringLiteral("unknown value type %1").arg(type);
        }
        values.append(std::move(v));
    }
    // The values must end exactly where the payload does; leftover bytes mean that the two sides
    // disagree about the layout.
    if (in.remaining() != 0)
        return QStringLiteral("%1 stray bytes after the values").arg(in.remaining());
    return std::nullopt;
}

} // namespace

// These sizes have to match the tables that are exchanged: kind 6 gives 768, the same as
// HolidayTable::kWords.
int deviceTableWords(qint32 kind)
{
    switch (kind) {
    case 1:
    case 2:
        return 4; // daylight saving begin / end: month, day, hour, minute
    case 3:
        return 2000; // access time zones: 400 entries of 5 words
    case 4:
    case 5:
        return 50; // door mode / in-out state time zones: 10 entries of 5 words
    case 6:
        return 768; // holidays: 256 entries of 3 words
    case 7:
        return 250; // unlock groups: 50 rows of 5 flags
    default:
        return 0;
    }
}

Result<QByteArray> encodeRequest(const Request& request)
{
    QByteArray frame(kPrefixSize, '\0');
    putU8(frame, kRequestKind);
    putU32(frame, request.sequence);
    putU16(frame, request.op);
    putValues(frame, request.args);
    return finishFrame(std::move(frame), request.args.size());
}

Result<QByteArray> encodeResponse(const Response& response)
{
    QByteArray frame(kPrefixSize, '\0');
    putU8(frame, kAnswerKind);
    putU32(frame, response.sequence);
    putU16(frame, response.op);
    putU32(frame, static_cast<quint32>(response.status));
    putValues(frame, response.outputs);
    return finishFrame(std::move(frame), response.outputs.size());
}

Result<Request> decodeRequest(const QByteArray& payload)
{
    Cursor in(payload);
    quint8 kind = 0;
    Request request;
    if (!in.u8(kind) || kind != kRequestKind)
        return malformed(QStringLiteral("not a request"));
    if (!in.u32(request.sequence) || !in.u16(request.op))
        return malformed(QStringLiteral("truncated request header"));
    if (auto problem = readValues(in, request.args))
        return malformed(*problem);
    return request;
}

Result<Response> decodeResponse(const QByteArray& payload)
{
    Cursor in(payload);
    quint8 kind = 0;
    quint32 status = 0;
    Response response;
    if (!in.u8(kind) || kind != kAnswerKind)
        return malformed(QStringLiteral("not an answer"));
    if (!in.u32(response.sequence) || !in.u16(response.op) || !in.u32(status))
        return malformed(QStringLiteral("truncated answer header"));
    response.status = static_cast<qint32>(status);
    if (auto problem = readValues(in, response.outputs))
        return malformed(*problem);
    return response;
}

std::optional<BulkHead> decodeBulkHead(QByteArrayView head, qsizetype payloadLength)
{
    if (head.size() < kBulkHeadSize)
        return std::nullopt;
    // Wraps the caller's bytes without copying them. The size check above guarantees all 18 head
    // bytes, which is why the results of the reads below can go unchecked.
    const QByteArray bytes = QByteArray::fromRawData(head.data(), kBulkHeadSize);
    Cursor in(bytes);
    quint8 kind = 0, type = 0;
    quint16 count = 0;
    quint32 status = 0;
    BulkHead out;
    // The same fields, in the same order, as decodeResponse and readValues read them.
    in.u8(kind);
    in.u32(out.sequence);
    in.u16(out.op);
    in.u32(status);
    in.u16(count);
    in.u8(type);
    in.u32(out.length);
    // A value of 4000 bytes needs a payload of exactly 4018. The sum is formed in 64 bits, so a
    // length close to 2^32 cannot wrap round to a matching size.
    if (kind != kAnswerKind || status != StatusOk || count != 1 || type != Value::Bytes ||
        static_cast<quint64>(out.length) + kBulkHeadSize != static_cast<quint64>(payloadLength))
        return std::nullopt;
    return out;
}

Result<QByteArray> encodeBulkHead(quint32 sequence, quint16 op, quint32 length)
{
    // With 18 head bytes and a limit of 1048576, the longest value that passes is 1048558 bytes.
    // The addition is done in 64 bits so that no 32-bit length can overflow it.
    const qint64 payload = kBulkHeadSize + qint64(length);
    if (payload > kMaxFrameSize)
        return Error{StatusMalformedRequest, QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes")
                                                 .arg(payload)
                                                 .arg(kMaxFrameSize)};
    QByteArray frame;
    frame.reserve(kPrefixSize + kBulkHeadSize);
    // The fields decodeBulkHead reads, behind the length prefix.
    putU32(frame, static_cast<quint32>(payload));
    putU8(frame, kAnswerKind);
    putU32(frame, sequence);
    putU16(frame, op);
    putU32(frame, StatusOk);
    putU16(frame, 1);
    putU8(frame, Value::Bytes);
    putU32(frame, length);
    return frame;
}

bool hasShape(const Values& values, std::initializer_list<Value::Type> types)
{
    if (values.size() != static_cast<qsizetype>(types.size()))
        return false;
    qsizetype i = 0;
    for (Value::Type t : types) {
        if (values[i++].type != t)
            return false;
    }
    return true;
}

QByteArray packWords(std::span<const qint32> words)
{
    // The bytes can start uninitialized because the loop overwrites all of them. The word -2
    // becomes FF FF FF FE.
    QByteArray out(static_cast<qsizetype>(words.size()) * 4, Qt::Uninitialized);
    char* p = out.data();
    for (qint32 w : words) {
        qToBigEndian(static_cast<quint32>(w), p);
        p += 4;
    }
    return out;
}

bool unpackWords(const QByteArray& bytes, std::span<qint32> words)
{
    if (bytes.size() != static_cast<qsizetype>(words.size()) * 4)
        return false;
    const char* p = bytes.constData();
    for (qint32& w : words) {
        w = static_cast<qint32>(qFromBigEndian<quint32>(p));
        p += 4;
    }
    return true;
}

// Reclaims the space in front of m_offset. A fully read buffer is just emptied; otherwise the rest
// moves to the front only when more than 64 KiB and over half the buffer are consumed, so small
// frames don't cause a move each time. With 200000 bytes held and 120000 consumed, 80000 are
// moved.
void FrameReader::dropConsumed()
{
    // Consumed bytes go before the buffer grows, so a long stream never
    // accumulates; the allocation itself is kept for the next frames.
    if (m_offset == 0)
        return;
    if (m_offset == m_buffer.size()) {
        m_buffer.resize(0);
        m_offset = 0;
    } else if (m_offset > 64 * 1024 && m_offset > m_buffer.size() / 2) {
        const qsizetype rest = pending();
        std::memmove(m_buffer.data(), m_buffer.constData() + m_offset, static_cast<std::size_t>(rest));
        m_buffer.resize(rest);
        m_offset = 0;
    }
}

// Only looks at the prefix and changes nothing. An empty or oversized length gives -1 here just
// like a missing prefix; it is next() that records the failure.
qsizetype FrameReader::payloadLength() const
{
    if (failed() || pending() < kPrefixSize)
        return -1;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    if (length == 0 || length > static_cast<quint32>(m_maxFrameSize))
        return -1;
    return static_cast<qsizetype>(length);
}

void FrameReader::skip(qsizetype n)
{
    // Clamping keeps m_offset between 0 and the buffer size, which pending() and held() rely on.
    // The skipped bytes stay in memory until a later dropConsumed().
    m_offset += std::clamp<qsizetype>(n, 0, pending());
}

void FrameReader::append(const QByteArray& data)
{
    if (failed())
        return;
    dropConsumed();
    // An empty buffer takes the data over without a copy (QByteArray is shared).
    if (m_buffer.isEmpty()) {
        m_buffer = data;
        return;
    }
    // Once a frame's length is known, grow the buffer once to hold all of it.
    if (const qsizetype length = payloadLength(); length > 0)
        m_buffer.reserve(std::max(m_buffer.size() + data.size(), m_offset + kPrefixSize + length));
    m_buffer.append(data);
}

qint64 FrameReader::readFrom(QIODevice& device, qint64 most)
{
    if (failed() || most <= 0)
        return 0;
    dropConsumed();
    const qsizetype held = m_buffer.size();
    // Once a frame's length is known, grow the buffer once to hold all of it.
    if (const qsizetype length = payloadLength(); length > 0)
        m_buffer.reserve(std::max(held + static_cast<qsizetype>(most), m_offset + kPrefixSize + length));
    // The buffer grows by `most` so the device can write straight into it, then shrinks to what
    // really arrived. A read error, reported as -1, adds nothing and leaves the earlier bytes in
    // place.
    m_buffer.resize(held + static_cast<qsizetype>(most));
    const qint64 n = device.read(m_buffer.data() + held, most);
    m_buffer.resize(held + static_cast<qsizetype>(std::max<qint64>(n, 0)));
    return n;
}

std::optional<QByteArray> FrameReader::next()
{
    if (failed() || pending() < kPrefixSize)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    if (length == 0 || length > static_cast<quint32>(m_maxFrameSize)) {
        // The message doubles as the failed state, since failed() tests whether it is empty; it
        // must never be set to an empty text.
        m_error = length == 0 ? QStringLiteral("empty frame")
                              : QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes")
                                    .arg(length)
                                    .arg(m_maxFrameSize);
        m_buffer.clear();
        m_offset = 0;
        return std::nullopt;
    }
    // An incomplete frame stays where it is, prefix included, and is measured again on the next
    // call. A length of 10 needs 14 pending bytes.
    if (pending() < kPrefixSize + static_cast<qsizetype>(length))
        return std::nullopt;
    // The payload is taken out before the offset moves, because dropConsumed() may empty or shift
    // the buffer.
    QByteArray payload = m_buffer.mid(m_offset + kPrefixSize, length);
    m_offset += kPrefixSize + length;
    dropConsumed();
    return payload;
}

} // namespace TermProtocol
