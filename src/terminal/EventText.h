#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

/// The terminal's live events as bytes: the text of one datagram or serial
/// text, and the splitting of the serial stream into texts. No socket, no
/// port: EventCapture moves the bytes, this decides what they are.
namespace EventText {

/// The longest serial event text; a longer one is discarded up to its NUL.
constexpr qsizetype kMaxSerialEvent = 65536;

/// The event XML of one datagram or serial text: valid UTF-8 (a leading byte
/// order mark dropped), not blank, and well-formed XML; nothing otherwise.
std::optional<QString> decode(QByteArrayView utf8);

/// Splits the serial byte stream into event texts, each ended by a NUL byte.
/// Holds at most kMaxSerialEvent bytes of an unfinished text: a longer one is
/// dropped whole, up to the next NUL. Empty texts (two NULs in a row) are
/// skipped.
class SerialSplitter
{
public:
    /// Takes the bytes that arrived and returns the texts they completed.
    QList<QByteArray> feed(QByteArrayView data);
    /// Forgets an unfinished text (a port opened again).
    void reset();
    /// Texts dropped so far because they were too long.
    qint64 dropped() const { return m_dropped; }
    /// Bytes held of the unfinished text.
    qsizetype pending() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    bool m_discarding = false;
    qint64 m_dropped = 0;
};

} // namespace EventText
