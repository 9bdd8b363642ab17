// PNG writer of the screenshot key.
#include "lxkbd_png.h"

#include <algorithm>
#include <array>

namespace lxkbd {

namespace {

// Table-driven CRC-32 from `from` to the end of data. The table is built on the first call and
// kept; the register starts and ends inverted, as PNG requires.
uint32_t Crc(const std::string& data, size_t from) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < data.size(); ++i) c = table[(c ^ uint8_t(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void Be32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
}

void Chunk(std::string& out, const char* type, const std::string& data) {
    Be32(out, uint32_t(data.size()));
    // Taken after the length is written, so the CRC covers the type and the data but not the
    // length.
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    Be32(out, Crc(out, start));
}

}  // namespace

std::string EncodePng(uint32_t width, uint32_t height, const uint8_t* rgb) {
    // The filtered rows: a filter byte of 0 ahead of each row.
    std::string raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.append(reinterpret_cast<const char*>(rgb + size_t(y) * width * 3), size_t(width) * 3);
    }
    std::string z = {char(0x78), char(0x01)};
    size_t at = 0;
    // A stored block's length has 16 bits, so 70000 bytes of rows become blocks of 65535 and 4465,
    // and only the second carries the final flag. The body runs once even for empty rows, because
    // the stream needs a final block.
    do {
        const size_t n = std::min<size_t>(raw.size() - at, 0xFFFF);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        // Length, low byte first, then its complement: 4465 goes out as 71 11 8E EE.
        z.push_back(char(n & 0xFF));
        z.push_back(char(n >> 8));
        z.push_back(char(~n & 0xFF));
        z.push_back(char((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    // Adler-32 of the rows alone, without the block headers; unlike the block lengths it is stored
    // high byte first.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Be32(z, (b << 16) | a);

    std::string header;
    Be32(header, width);
    Be32(header, height);
    header += std::string{char(8), char(2), char(0), char(0), char(0)};  // 8-bit RGB, no interlace
    std::string out = "\x89PNG\r\n\x1A\n";
    Chunk(out, "IHDR", header);
    Chunk(out, "IDAT", z);
    Chunk(out, "IEND", {});
    return out;
}

}  // namespace lxkbd
