// Live events as the event monitor takes them: one datagram, or the serial
// stream cut into texts at its NUL bytes (fed in pieces of the sizes the
// input chooses), each decoded and made into the monitor's line.
#include "EventLine.h"
#include "EventText.h"
#include "FuzzInput.h"

namespace {

void show(QByteArrayView text)
{
    const std::optional<QString> xml = EventText::decode(text);
    if (!xml)
        return;
    const std::optional<QString> line = EventLine::format(*xml);
    FUZZ_CHECK(!line || line->size() <= EventLine::kMaxLineLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const quint8 mode = input.byte();
    if ((mode & 1) == 0) {
        show(input.rest());
        return 0;
    }
    // Serial: the piece sizes come from the mode byte, so the same stream is
    // cut differently by different inputs.
    const qsizetype piece = 1 + (mode >> 1);
    EventText::SerialSplitter splitter;
    while (input.remaining() > 0) {
        for (const QByteArray& text : splitter.feed(input.take(piece))) {
            FUZZ_CHECK(!text.isEmpty() && text.size() <= EventText::kMaxSerialEvent);
            FUZZ_CHECK(!text.contains('\0'));
            show(text);
        }
        FUZZ_CHECK(splitter.pending() <= EventText::kMaxSerialEvent);
    }
    return 0;
}
