// Requests as the simulated terminal reads them: the byte stream cut into
// frames (fed in pieces of the sizes the input chooses), each decoded and
// handled as a connection does, on a seeded terminal. Whatever a client
// sends, every answer encodes, and the state stays one that the terminal
// can store and load again.
#include "FuzzInput.h"
#include "FuzzTerminal.h"

#include "Clock.h"
#include "StateCodec.h"
#include "TerminalHandler.h"

#include <QBuffer>
#include <QDataStream>

using namespace Emulator;

namespace {

/// The state survives a store and a load unchanged.
void checkStorable(const TerminalState& state)
{
    FUZZ_CHECK(validateState(state).isEmpty());
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        writeState(out, state);
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_6_4);
    TerminalState back;
    readState(in, back);
    FUZZ_CHECK(in.status() == QDataStream::Ok && in.atEnd());
    FUZZ_CHECK(back == state);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const quint8 mode = input.byte();
    TerminalState state = FuzzTerminal::seededState();
    const ManualClock clock(QDateTime(QDate(2024, 5, 2), QTime(9, 30)));
    TerminalHandler handler(state, clock);
    Session session;
    // Most inputs start in a session, as a client past its handshake.
    if ((mode & 1) != 0)
        FUZZ_CHECK(handler.handle(session, FuzzTerminal::hello()).response.status == TermProtocol::StatusOk);

    const qsizetype piece = 1 + (mode >> 1) * 16;
    TermProtocol::FrameReader reader;
    bool changed = false;
    bool open = true;
    while (open && input.remaining() > 0) {
        reader.append(input.take(piece).toByteArray());
        while (open) {
            const auto payload = reader.next();
            if (reader.failed() || !payload) {
                open = !reader.failed();
                break;
            }
            const auto request = TermProtocol::decodeRequest(*payload);
            if (!request) {
                open = false; // answered as malformed, and the link closes
                break;
            }
            const Outcome outcome = handler.handle(session, *request);
            changed = changed || outcome.changes.any();
            FUZZ_CHECK(outcome.response.sequence == request->sequence && outcome.response.op == request->op);
            FUZZ_CHECK(outcome.response.status == TermProtocol::StatusOk ||
                       outcome.response.outputs.isEmpty());
            if (outcome.dropWithoutAnswer || outcome.closeAfterAnswer)
                open = false;
            // An answer too large for a frame is turned into a refusal by the
            // connection; every other one encodes.
            const auto frame = TermProtocol::encodeResponse(outcome.response);
            if (frame) {
                const auto back = TermProtocol::decodeResponse(frame->sliced(TermProtocol::kPrefixSize));
                FUZZ_CHECK(back.ok() && *back == outcome.response);
            }
        }
    }
    handler.sessionClosed(session);
    if (changed)
        checkStorable(state);
    return 0;
}
