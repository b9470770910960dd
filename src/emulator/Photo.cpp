// The pictures the simulated terminal gives its users and log records: a
// small baseline JPEG written here, so that the terminal needs no graphics
// library. Each 8 x 8 block is one flat colour, which needs only the DC
// coefficient of every block; the AC coefficients are all zero (one EOB).
#include "StateEdits.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>

namespace Emulator {

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 128;
constexpr int kBlock = 8;

struct Rgb
{
    int r, g, b;
};

/// The DC table of the JPEG standard (luminance): code lengths 1..16 and symbols.
constexpr std::array<quint8, 16> kDcLengths = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<quint8, 12> kDcSymbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

/// Entropy-coded bits, most significant first, with 0xFF stuffed as the format asks.
class BitWriter
{
public:
    explicit BitWriter(QByteArray& out) : m_out(out) {}

    void put(quint32 bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = quint8((m_byte << 1) | ((bits >> i) & 1u));
            if (++m_used == 8)
                flushByte();
        }
    }
    /// Pads the last byte with one bits.
    void finish()
    {
        while (m_used != 0)
            put(1, 1);
    }

private:
    void flushByte()
    {
        m_out.append(char(m_byte));
        if (m_byte == 0xFF)
            m_out.append('\0');
        m_byte = 0;
        m_used = 0;
    }

    QByteArray& m_out;
    quint8 m_byte = 0;
    int m_used = 0;
};

struct Code
{
    quint16 bits = 0;
    int length = 0;
};

/// Canonical Huffman codes of the DC table, by symbol (the size category).
std::array<Code, 12> dcCodes()
{
    std::array<Code, 12> codes{};
    quint16 code = 0;
    size_t symbol = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int n = 0; n < kDcLengths[size_t(length - 1)]; ++n)
            codes[kDcSymbols[symbol++]] = Code{code++, length};
        code = quint16(code << 1);
    }
    return codes;
}

void segment(QByteArray& out, quint8 marker, const QByteArray& body)
{
    out.append(char(0xFF)).append(char(marker));
    const int length = int(body.size()) + 2;
    out.append(char(length >> 8)).append(char(length & 0xFF)).append(body);
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (const int v : values)
        b.append(char(v));
    return b;
}

/// One DC difference: its size category by the DC table, then its bits.
void putDc(BitWriter& writer, const std::array<Code, 12>& codes, int difference)
{
    int magnitude = std::abs(difference);
    int category = 0;
    while (magnitude > 0) {
        ++category;
        magnitude >>= 1;
    }
    writer.put(codes[size_t(category)].bits, codes[size_t(category)].length);
    if (category > 0) {
        const int value = difference >= 0 ? difference : difference + (1 << category) - 1;
        writer.put(quint32(value), category);
    }
}

/// A face over a coloured body against a background, the colours chosen by the seed.
Rgb pixelAt(int x, int y, const Rgb& clothes, const Rgb& background)
{
    const int dx = x - kWidth / 2;
    const int dy = y - 52;
    if (dx * dx * 16 + dy * dy * 9 < 26 * 26 * 16)
        return Rgb{220, 180, 150};
    if (y > 90 && dx * dx < (y - 70) * (y - 70))
        return clothes;
    const int shade = y / 4;
    return Rgb{background.r + shade, background.g + shade, background.b + shade};
}

int clampByte(double v)
{
    return std::clamp(int(std::lround(v)), 0, 255);
}

} // namespace

QByteArray makePhoto(quint32 seed)
{
    QRandomGenerator random(seed);
    const Rgb clothes{int(random.bounded(40, 200)), int(random.bounded(40, 200)),
                      int(random.bounded(40, 200))};
    const Rgb background{int(random.bounded(60, 160)), int(random.bounded(60, 160)),
                         int(random.bounded(60, 160))};

    QByteArray out = bytes({0xFF, 0xD8});
    segment(out, 0xE0, bytes({'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    QByteArray quantisation = bytes({0});
    quantisation.append(64, char(1)); // no loss beyond the flat blocks
    segment(out, 0xDB, quantisation);
    segment(out, 0xC0,
            bytes({8, kHeight >> 8, kHeight & 0xFF, kWidth >> 8, kWidth & 0xFF, 3, 1, 0x11, 0, 2, 0x11, 0, 3,
                   0x11, 0}));
    QByteArray huffman = bytes({0x00}); // DC table 0
    for (const quint8 n : kDcLengths)
        huffman.append(char(n));
    for (const quint8 s : kDcSymbols)
        huffman.append(char(s));
    huffman.append(
        bytes({0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00})); // AC table 0: EOB only
    segment(out, 0xC4, huffman);
    segment(out, 0xDA, bytes({3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0}));

    const std::array<Code, 12> codes = dcCodes();
    BitWriter writer(out);
    std::array<int, 3> previous{};
    for (int by = 0; by < kHeight; by += kBlock) {
        for (int bx = 0; bx < kWidth; bx += kBlock) {
            const Rgb c = pixelAt(bx + kBlock / 2, by + kBlock / 2, clothes, background);
            const std::array<int, 3> ycc = {
                clampByte(0.299 * c.r + 0.587 * c.g + 0.114 * c.b),
                clampByte(-0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b + 128),
                clampByte(0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b + 128),
            };
            for (size_t component = 0; component < 3; ++component) {
                // A flat block's DC coefficient is 8 x its level-shifted value.
                const int dc = 8 * (ycc[component] - 128);
                putDc(writer, codes, dc - previous[component]);
                previous[component] = dc;
                writer.put(0, 1); // EOB: the AC table's only code
            }
        }
    }
    writer.finish();
    out.append(bytes({0xFF, 0xD9}));
    return out;
}

} // namespace Emulator
