// The XML texts of requests and answers as both ends read them: the element
// reads of XmlText and the control's XmlRead operations, on any text.
#include "FuzzInput.h"
#include "TermCtl.h"
#include "XmlText.h"

#include <QStringList>

#include <array>

namespace {

const QStringList kTags = {
    QStringLiteral("REQUEST"),   QStringLiteral("MSGTYPE"),     QStringLiteral("MachineID"),
    QStringLiteral("PhotoData"), QStringLiteral("UserID"),      QStringLiteral("SleepMessage"),
    QStringLiteral("a"),         QStringLiteral("CompanyName"), QStringLiteral("GlyphData"),
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const QString& tag = kTags[input.byte() % kTags.size()];
    const qsizetype bufferSize = input.byte();
    const QString xml = QString::fromUtf8(input.rest());

    // One walk for several tags reads what a walk per tag reads.
    const auto all = XmlText::readTexts(xml, kTags);
    for (qsizetype i = 0; i < kTags.size(); ++i) {
        const auto one = XmlText::readText(xml, kTags[i]);
        FUZZ_CHECK(one.ok() == all[std::size_t(i)].ok());
        FUZZ_CHECK(!one.ok() || *one == *all[std::size_t(i)]);
    }
    static_cast<void>(XmlText::isWellFormed(xml));
    static_cast<void>(XmlText::readNumber(xml, tag));
    static_cast<void>(XmlText::readBytes(xml, tag));

    // Any text that escapes reads back as itself.
    QString written;
    if (XmlText::addText(written, tag, xml).ok()) {
        FUZZ_CHECK(XmlText::isWellFormed(written));
        const auto back = XmlText::readText(written, tag);
        FUZZ_CHECK(back.ok() && *back == xml);
    }

    // The control's reads never write past the size they are given.
    TermCtl control;
    std::array<char, 256> buffer{};
    buffer.fill('\x5A');
    if (control.XmlReadBytes(xml, tag, std::span<char>(buffer).first(std::size_t(bufferSize)),
                             qint32(bufferSize))) {
        for (std::size_t i = std::size_t(bufferSize); i < buffer.size(); ++i)
            FUZZ_CHECK(buffer[i] == '\x5A');
    }
    QString value = QStringLiteral("unchanged");
    if (!control.XmlReadTextMax(xml, tag, value, qint32(bufferSize)))
        FUZZ_CHECK(value == QLatin1String("unchanged"));
    else
        FUZZ_CHECK(value.size() <= bufferSize);
    static_cast<void>(control.XmlReadInt(xml, tag));
    return 0;
}
