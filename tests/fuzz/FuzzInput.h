#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

/// The fuzzer's bytes, taken from the front: small choices first, the rest
/// as the text or stream under test.
class FuzzInput
{
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : m_data(reinterpret_cast<const char*>(data)), m_size(qsizetype(size))
    {}

    /// The next byte, 0 once the input is used up.
    quint8 byte() { return m_pos < m_size ? quint8(m_data[m_pos++]) : 0; }
    /// The next `n` bytes (fewer at the end), as a view of the input.
    QByteArrayView take(qsizetype n)
    {
        const qsizetype length = n < remaining() ? n : remaining();
        const QByteArrayView part(m_data + m_pos, length);
        m_pos += length;
        return part;
    }
    QByteArrayView rest() { return take(remaining()); }
    qsizetype remaining() const { return m_size - m_pos; }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

/// A property the code promises that this input broke: a crash for the fuzzer.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition);                     \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
