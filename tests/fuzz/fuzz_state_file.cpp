// The simulated terminal's state loader: a state file and its journal, then
// the requests that compute with what was loaded (door, clock, glyph cell,
// logs and read marks, the JSON dump). The input is the snapshot's body and
// the journal's entries; the harness puts the headers and checksums around
// them, so that the fuzzer reaches the parser instead of the checksum. With
// the mode's low bit set, the input is taken as the state file as it is.
#include "FuzzInput.h"
#include "FuzzTerminal.h"

#include "Clock.h"
#include "StateCodec.h"
#include "StateJson.h"
#include "StateStore.h"
#include "TerminalHandler.h"
#include "XmlText.h"

#include <QDataStream>

using namespace Emulator;
using TermProtocol::Op;
using TermProtocol::Value;

namespace {

// Writes 4 + 4 + 8 = 16 bytes, big-endian as QDataStream does by default. The capture skips the
// same 16 bytes when it turns real files into inputs.
QByteArray header(quint32 magic)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << magic << quint32(1) << quint64(7);
    return bytes;
}

QByteArray snapshotFile(QByteArrayView body)
{
    QByteArray bytes = header(0x52565453) + body.toByteArray();
    // Taken before the append, so that it covers header and body but not itself.
    const quint32 crc = crc32(bytes);
    QDataStream(&bytes, QIODevice::Append) << crc;
    return bytes;
}

/// Entries as [length][payload]; each gets its checksum.
QByteArray journalFile(FuzzInput& input)
{
    QByteArray bytes = header(0x5256544A);
    while (input.remaining() > 0) {
        const qsizetype length = input.byte() | (qsizetype(input.byte()) << 8);
        // Near the end of the input this may be shorter than `length`, which is why the entry
        // below records the payload's own size and stays consistent. A length of zero gives an
        // empty entry.
        const QByteArray payload = input.take(length).toByteArray();
        // A new stream for each entry, opened to append, because the payload is added to the array
        // directly and a stream kept across rounds would not follow.
        QDataStream out(&bytes, QIODevice::Append);
        out << quint32(payload.size()) << crc32(payload);
        bytes.append(payload);
    }
    return bytes;
}

// A session on the handler under test: opens with Hello, numbers its requests and closes when it
// goes. It has to be destroyed before the handler it refers to.
class Probe
{
public:
    Probe(TerminalHandler& handler, qint32 password) : m_handler(handler)
    {
        m_open = m_handler.handle(m_session, FuzzTerminal::hello(password)).response.status == 0;
    }
    ~Probe() { m_handler.sessionClosed(m_session); }
    bool open() const { return m_open; }

    TermProtocol::Response ask(Op op, TermProtocol::Values args, bool machine = true)
    {
        // The machine number comes from the loaded state, so requests match whatever number the
        // input holds. RunXmlRequest goes without it, since its text names the machine.
        if (machine)
            args.prepend(Value::ofInt(m_handler.state().machineNumber()));
        const Outcome outcome =
            m_handler.handle(m_session, TermProtocol::Request{++m_sequence, quint16(op), args});
        // The frame is thrown away; encoding it lets the fuzzer reach the encoder with values that
        // came from the loaded state.
        const auto frame = TermProtocol::encodeResponse(outcome.response);
        static_cast<void>(frame);
        return outcome.response;
    }
    /// A log read and all its chunks.
    void read(Op op)
    {
        const auto opened = ask(op, {});
        if (opened.status != 0)
            return;
        // The opening answer gives the number of the log snapshot and its record count. With a
        // count of 0 no chunk is fetched, but the read mark is still committed.
        const qint32 snapshot = opened.outputs[0].number;
        const qint32 count = opened.outputs[1].number;
        for (qint32 first = 0; first < count;) {
            const auto chunk = ask(Op::FetchChunk, {Value::ofInt(snapshot), Value::ofInt(first),
                                                    Value::ofInt(TermProtocol::kChunkRecords)});
            FUZZ_CHECK(chunk.status == 0 && !chunk.outputs[0].bytes.isEmpty());
            // Advances by the records received, not by the number asked for: 4000 bytes at 40 each
            // move `first` on by 100.
            first += qint32(chunk.outputs[0].bytes.size() / 40);
            // The step of 40 bytes is relied on for these two logs only; the other reads stop
            // after their first chunk.
            if (op != Op::ReadAllGLogData && op != Op::ReadGeneralLogData)
                break;
        }
        ask(Op::CommitReadMark, {Value::ofInt(snapshot)});
    }
    void xml(const char* request)
    {
        QString text;
        static_cast<void>(XmlText::addText(text, QStringLiteral("REQUEST"), QLatin1String(request)));
        static_cast<void>(XmlText::addText(text, QStringLiteral("MSGTYPE"), QStringLiteral("request")));
        static_cast<void>(XmlText::addRaw(text, QStringLiteral("MachineID"),
                                          QString::number(m_handler.state().machineNumber())));
        // Sends the glyph size found in the loaded settings, so that the handler computes with the
        // input's own values.
        if (qstrcmp(request, "SetSleepMessage") == 0) {
            const TerminalSettings& s = m_handler.state().settings;
            static_cast<void>(XmlText::addText(text, QStringLiteral("SleepMessage"), QStringLiteral("Hi")));
            static_cast<void>(
                XmlText::addRaw(text, QStringLiteral("GlyphWidth"), QString::number(s.glyphWidth)));
            static_cast<void>(
                XmlText::addRaw(text, QStringLiteral("GlyphHeight"), QString::number(s.glyphHeight)));
            static_cast<void>(XmlText::addRaw(text, QStringLiteral("GlyphCount"), QStringLiteral("2")));
            static_cast<void>(XmlText::addRaw(text, QStringLiteral("GlyphData"), QStringLiteral("AAAA")));
        }
        ask(Op::RunXmlRequest, {Value::ofText(text)}, false);
    }

private:
    TerminalHandler& m_handler;
    Emulator::Session m_session;
    // Hello has used sequence 1; the increment in ask() makes the next request 2.
    quint32 m_sequence = 1;
    bool m_open = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const quint8 mode = input.byte();
    // Left unset, the journal is absent, which differs from one that holds only its header.
    std::optional<QByteArray> snapshot;
    std::optional<QByteArray> journal;
    if ((mode & 1) != 0) {
        snapshot = input.rest().toByteArray();
    } else {
        const qsizetype bodyLength =
            input.byte() | (qsizetype(input.byte()) << 8) | (qsizetype(input.byte()) << 16);
        // A body length beyond the input takes what is left, and the journal then has no entries.
        snapshot = snapshotFile(input.take(bodyLength));
        if ((mode & 2) != 0)
            journal = journalFile(input);
    }
    quint64 generation = 0;
    auto loaded = StateStore::loadFrom(QStringLiteral("fuzz.state"), snapshot, journal, generation);
    // Refusing a malformed file is a proper result, so the run ends here without a failure.
    if (!loaded)
        return 0;

    TerminalState& state = loaded.value();
    // A fixed time, so that an input gives the same run whenever it is replayed.
    const ManualClock clock(QDateTime(QDate(2024, 5, 2), QTime(9, 30)));
    static_cast<void>(stateJson(state, clock.now()));
    TerminalHandler handler(state, clock);
    // Uses the password from the loaded state, so the handshake has to succeed for whatever value
    // the input put there.
    Probe session(handler, state.settings.commPassword);
    FUZZ_CHECK(session.open());
    session.ask(Op::GetDoorStatus, {});
    session.ask(Op::GetDeviceTime, {});
    session.ask(Op::GetBellTime, {});
    for (qint32 n = 1; n <= kStatusCounters; ++n)
        session.ask(Op::GetDeviceStatus, {Value::ofInt(n)});
    for (qint32 kind = 1; kind <= 7; ++kind)
        session.ask(Op::ReadDeviceTable, {Value::ofInt(kind)});
    session.read(Op::ReadGeneralLogData);
    session.read(Op::ReadAllGLogData);
    session.read(Op::ReadSuperLogData);
    session.read(Op::ReadAllUserID);
    session.xml("GetSleepMsgGlyphSize");
    session.xml("SetSleepMessage");
    session.xml("GetCustomerInfo");
    session.xml("GetSleepMessage");
    // Ask only for reads in here: the loop holds iterators into the users of the same state the
    // handler was given.
    for (auto it = state.users.cbegin(); it != state.users.cend(); ++it) {
        session.ask(Op::GetUserName, {Value::ofInt(it.key())});
        for (auto item = it->items.cbegin(); item != it->items.cend(); ++item)
            session.ask(Op::GetEnrollData,
                        {Value::ofInt(it.key()), Value::ofInt(item->eMachineNo), Value::ofInt(item.key())});
    }
    // The punch comes last, after the loops over the state, because it records changes. Without
    // users it tries number 1, as firstKey() needs a map that is not empty.
    StateChanges changes;
    static_cast<void>(
        handler.punch(state.users.isEmpty() ? 1 : state.users.firstKey(), std::nullopt, changes));
    return 0;
}
