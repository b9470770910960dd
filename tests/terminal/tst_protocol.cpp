#include "Protocol.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

using namespace TermProtocol;

Q_DECLARE_METATYPE(TermProtocol::Request)

namespace {

QByteArray payloadOf(const QByteArray& frame)
{
    return frame.mid(kPrefixSize);
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

/// A valid request payload with the value bytes given raw, for hand-made damage.
QByteArray requestPayload(quint16 count, const QByteArray& values)
{
    QByteArray p;
    p.append('Q');
    p.append(be32(7));
    p.append(char(0)).append(char(22));
    p.append(char(count >> 8)).append(char(count & 0xff));
    p.append(values);
    return p;
}

} // namespace

class TestProtocol : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestRoundTrip_data();
    void requestRoundTrip();
    void responseRoundTrip();
    void encodeRefusesOversized();
    void decodeRejectsMalformed_data();
    void decodeRejectsMalformed();
    void frameReaderSplitsAnyDelivery();
    void frameReaderRejectsBadLength_data();
    void frameReaderRejectsBadLength();
    void words();
    void fuzz();
};

void TestProtocol::requestRoundTrip_data()
{
    QTest::addColumn<Request>("request");
    QTest::newRow("no values") << Request{1, quint16(Op::PowerOn), {}};
    QTest::newRow("int extremes") << Request{0xffffffffu,
                                             quint16(Op::SetDeviceInfo),
                                             {Value::ofInt(std::numeric_limits<qint32>::min()),
                                              Value::ofInt(-1), Value::ofInt(0),
                                              Value::ofInt(std::numeric_limits<qint32>::max())}};
    QTest::newRow("bytes with zeros")
        << Request{2,
                   quint16(Op::SetBellTime),
                   {Value::ofBytes(QByteArray("\0\x01\0\xff\0", 5)), Value::ofBytes(QByteArray())}};
    QTest::newRow("awkward text") << Request{
        3,
        quint16(Op::SetUserName),
        {Value::ofText(QStringLiteral("<a href=\"x\">&amp;'\r\n\t\u00e9\u4e2d\U0001F600")),
         Value::ofText(QString()), Value::ofText(QStringLiteral("\uFEFFstarts with a byte order mark"))}};
    Values many;
    for (int i = 0; i < kMaxValues; ++i)
        many << (i % 2 ? Value::ofInt(i) : Value::ofText(QString::number(i)));
    QTest::newRow("most values") << Request{4, quint16(Op::Hello), many};
}

void TestProtocol::requestRoundTrip()
{
    QFETCH(Request, request);
    auto frame = encodeRequest(request);
    QVERIFY(frame.ok());
    QCOMPARE(qFromBigEndian<quint32>(frame->constData()), quint32(frame->size() - kPrefixSize));
    auto decoded = decodeRequest(payloadOf(frame.value()));
    QVERIFY2(decoded.ok(), qPrintable(decoded.error().message));
    QCOMPARE(decoded.value(), request);
    // A request is never taken for an answer, nor the other way round.
    QVERIFY(!decodeResponse(payloadOf(frame.value())).ok());
}

void TestProtocol::responseRoundTrip()
{
    const Response response{42,
                            quint16(Op::FetchChunk),
                            StatusBusy,
                            {Value::ofBytes(QByteArray(640 * 1024, '\x5a')), Value::ofInt(-7)}};
    auto frame = encodeResponse(response);
    QVERIFY(frame.ok());
    auto decoded = decodeResponse(payloadOf(frame.value()));
    QVERIFY(decoded.ok());
    QCOMPARE(decoded.value(), response);
    QVERIFY(!decodeRequest(payloadOf(frame.value())).ok());
}

void TestProtocol::encodeRefusesOversized()
{
    // The payload limit counts the header and value tags, not just the data.
    QVERIFY(!encodeResponse({1, 1, 0, {Value::ofBytes(QByteArray(kMaxFrameSize, 'x'))}}).ok());
    const qsizetype overhead = 1 + 4 + 2 + 4 + 2 + 1 + 4;
    QVERIFY(encodeResponse({1, 1, 0, {Value::ofBytes(QByteArray(kMaxFrameSize - overhead, 'x'))}}).ok());
    QVERIFY(!encodeResponse({1, 1, 0, {Value::ofBytes(QByteArray(kMaxFrameSize - overhead + 1, 'x'))}}).ok());
    QVERIFY(!encodeRequest({1, 1, Values(kMaxValues + 1, Value::ofInt(0))}).ok());
}

void TestProtocol::decodeRejectsMalformed_data()
{
    QTest::addColumn<QByteArray>("payload");
    const QByteArray intValue = QByteArray(1, '\x01') + be32(5);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("wrong kind") << QByteArray("X").append(requestPayload(0, {}).mid(1));
    QTest::newRow("header cut") << requestPayload(0, {}).left(6);
    QTest::newRow("count missing") << requestPayload(0, {}).left(7);
    QTest::newRow("fewer values than counted") << requestPayload(2, intValue);
    QTest::newRow("integer cut") << requestPayload(1, intValue.left(3));
    QTest::newRow("unknown type") << requestPayload(1, QByteArray(1, '\x09') + be32(5));
    QTest::newRow("type zero") << requestPayload(1, QByteArray(1, '\0') + be32(5));
    QTest::newRow("bytes past the end") << requestPayload(1, QByteArray(1, '\x02') + be32(10) + "abc");
    QTest::newRow("length near 4 GiB") << requestPayload(1, QByteArray(1, '\x02') + be32(0xfffffffe) + "abc");
    QTest::newRow("invalid UTF-8") << requestPayload(1, QByteArray(1, '\x03') + be32(2) + "\xc3\x28");
    QTest::newRow("overlong UTF-8") << requestPayload(1, QByteArray(1, '\x03') + be32(2) + "\xc0\xaf");
    QTest::newRow("UTF-8 cut inside a character")
        << requestPayload(1, QByteArray(1, '\x03') + be32(1) + "\xe4");
    QTest::newRow("stray bytes") << requestPayload(1, intValue + QByteArray(1, '\0'));
    QTest::newRow("too many values") << requestPayload(kMaxValues + 1, intValue.repeated(kMaxValues + 1));
}

void TestProtocol::decodeRejectsMalformed()
{
    QFETCH(QByteArray, payload);
    auto decoded = decodeRequest(payload);
    QVERIFY(!decoded.ok());
    QVERIFY(!decoded.error().message.isEmpty());
}

void TestProtocol::frameReaderSplitsAnyDelivery()
{
    QByteArray stream;
    QList<Request> sent;
    for (quint32 i = 1; i <= 5; ++i) {
        sent << Request{
            i, quint16(Op::SetUserName), {Value::ofInt(qint32(i)), Value::ofText(QString(int(i) * 7, 'n'))}};
        stream += encodeRequest(sent.last()).value();
    }
    // Delivered in one piece, byte by byte, and in uneven pieces: same frames.
    for (const int piece : {int(stream.size()), 1, 3, 11}) {
        FrameReader reader;
        QList<Request> received;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            reader.append(stream.mid(at, piece));
            while (auto payload = reader.next())
                received << decodeRequest(*payload).value();
        }
        QVERIFY(!reader.failed());
        QCOMPARE(received, sent);
        QCOMPARE(reader.pending(), 0);
    }
}

void TestProtocol::frameReaderRejectsBadLength_data()
{
    QTest::addColumn<quint32>("length");
    QTest::newRow("zero") << 0u;
    QTest::newRow("one above the limit") << quint32(kMaxFrameSize + 1);
    QTest::newRow("4 GiB") << 0xffffffffu;
    QTest::newRow("sign bit") << 0x80000000u;
}

void TestProtocol::frameReaderRejectsBadLength()
{
    QFETCH(quint32, length);
    FrameReader reader;
    reader.append(be32(length) + "abcdef");
    QVERIFY(!reader.next().has_value());
    QVERIFY(reader.failed());
    QVERIFY(!reader.error().isEmpty());
    // Once failed, nothing more comes out, even a valid frame.
    reader.append(encodeRequest({1, 1, {}}).value());
    QVERIFY(!reader.next().has_value());
    QVERIFY(reader.failed());
}

void TestProtocol::words()
{
    const std::array<qint32, 4> in{-1, std::numeric_limits<qint32>::min(), 0, 0x01020304};
    const QByteArray bytes = packWords(in);
    QCOMPARE(bytes.toHex(), QByteArray("ffffffff800000000000000001020304"));
    std::array<qint32, 4> out{};
    QVERIFY(unpackWords(bytes, out));
    QCOMPARE(out, in);
    std::array<qint32, 3> tooFew{7, 7, 7};
    QVERIFY(!unpackWords(bytes, tooFew));
    QCOMPARE(tooFew, (std::array<qint32, 3>{7, 7, 7}));
    QVERIFY(!unpackWords(bytes.left(15), out));
}

void TestProtocol::fuzz()
{
    // Random damage to valid frames and plain noise: the reader and decoders
    // must never crash, and whatever they accept must re-encode to the very
    // same bytes (no value is ever half-read or silently altered).
    QRandomGenerator rng(20261215);
    const QList<QByteArray> seeds = {
        encodeRequest({1,
                       quint16(Op::Hello),
                       {Value::ofText(QStringLiteral("RAVELIN-TERM")), Value::ofInt(1), Value::ofInt(1),
                        Value::ofInt(0), Value::ofText({})}})
            .value(),
        encodeResponse({9, quint16(Op::FetchChunk), 0, {Value::ofBytes(QByteArray(400, '\x11'))}}).value(),
        encodeResponse({3, quint16(Op::GetUserName), 0, {Value::ofText(QStringLiteral("J\u00fcrgen <&>"))}})
            .value(),
    };
    QElapsedTimer clock;
    clock.start();
    int accepted = 0;
    for (int i = 0; i < 20000 && clock.elapsed() < 5000; ++i) {
        QByteArray data;
        if (i % 4 == 0) {
            data.resize(rng.bounded(1, 64));
            for (char& c : data)
                c = char(rng.bounded(256));
        } else {
            data = seeds[i % seeds.size()];
            for (int flips = rng.bounded(1, 4); flips > 0; --flips)
                data[rng.bounded(data.size())] = char(rng.bounded(256));
            if (rng.bounded(3) == 0)
                data.truncate(rng.bounded(data.size()));
        }
        FrameReader reader(4096);
        reader.append(data);
        while (auto payload = reader.next()) {
            if (auto request = decodeRequest(*payload)) {
                QCOMPARE(payloadOf(encodeRequest(request.value()).value()), *payload);
                ++accepted;
            }
            if (auto response = decodeResponse(*payload)) {
                QCOMPARE(payloadOf(encodeResponse(response.value()).value()), *payload);
                ++accepted;
            }
        }
    }
    QVERIFY(accepted > 0); // some mutations leave valid frames: the property was exercised
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
