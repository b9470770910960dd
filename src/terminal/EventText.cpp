/*
 * Cuts the serial stream into NUL-ended texts and, separately, checks and decodes the bytes of one
 * text. The splitter carries an unfinished text from one feed to the next, as held bytes or as a
 * discarding flag, so the texts found do not depend on how the bytes were divided between calls.
 */
#include "EventText.h"

#include "XmlText.h"

#include <QStringDecoder>

namespace EventText {

std::optional<QString> decode(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString xml = decoder.decode(utf8);
    if (decoder.hasError() || xml.trimmed().isEmpty() || !XmlText::isWellFormed(xml))
        return std::nullopt;
    return xml;
}

QList<QByteArray> SerialSplitter::feed(QByteArrayView data)
{
    QList<QByteArray> texts;
    qsizetype start = 0;
    while (start <= data.size()) {
        const qsizetype nul = data.indexOf('\0', start);
        const qsizetype end = nul < 0 ? data.size() : nul;
        if (!m_discarding) {
            m_buffer.append(data.sliced(start, end - start));
            // Exactly 65536 bytes are still kept. The flag stops further appending, so one long
            // text is counted once however many feeds it spans.
            if (m_buffer.size() > kMaxSerialEvent) {
                m_buffer.clear();
                m_discarding = true;
                ++m_dropped;
            }
        }
        if (nul < 0)
            break;
        if (!m_discarding && !m_buffer.isEmpty())
            texts.append(m_buffer);
        // A NUL also ends a discarded text, so collecting resumes with the byte after it.
        m_buffer.clear();
        m_discarding = false;
        start = nul + 1;
    }
    return texts;
}

void SerialSplitter::reset()
{
    // The dropped count is kept, because EventCapture works with differences of a running total.
    m_buffer.clear();
    m_discarding = false;
}

} // namespace EventText
