// Reading and writing the notes file's bytes.
#include "notes_file.h"

namespace notes {

namespace {

// Writes one code point as UTF-16. The caller has already rejected surrogates and values past
// 0x10FFFF, so the pair arithmetic stays in range: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
// and 0xDE00.
void Append(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(char16_t(0xD800 + (c >> 10)));
        out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(char16_t(c));
    }
}

// UTF-8, each malformed sequence becoming one replacement character.
std::u16string FromUtf8(const uint8_t* p, size_t n) {
    std::u16string out;
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // The number of continuation bytes the lead byte calls for. Stray continuation bytes and
        // 0xC0 or 0xC1, which could only start overlong forms, get -1.
        int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
        // Bytes from 0xF5 up pass the 0xE0 test above and come out as 2, so they are turned down
        // here.
        if (b >= 0xF5) extra = -1;
        char32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : b & 0x1F;
        bool ok = extra > 0;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + size_t(k) >= n || (p[i + size_t(k)] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (p[i + size_t(k)] & 0x3F);
        }
        // Overlong forms, surrogates and values past the last plane are malformed too.
        if (ok && ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
                   (c >= 0xD800 && c < 0xE000)))
            ok = false;
        // Only the first byte is skipped, and decoding starts again at the next: E2 82 41 gives
        // two replacement characters and then "A".
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        Append(out, c);
        i += size_t(extra) + 1;
    }
    return out;
}

}  // namespace

std::u16string DecodeNotes(const uint8_t* data, size_t size) {
    std::u16string text;
    if (size >= 2 && (data[0] == 0xFF && data[1] == 0xFE)) {
        for (size_t i = 2; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    } else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        for (size_t i = 2; i + 1 < size; i += 2) text.push_back(char16_t((data[i] << 8) | data[i + 1]));
    } else if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        text = FromUtf8(data + 3, size - 3);
    } else {
        text = FromUtf8(data, size);
    }
    // The cut is made on decoded units, not on bytes, since plain UTF-16 letters hold zero bytes
    // of their own.
    if (size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
    return text;
}

// Units are copied as they are, unpaired surrogates included. Empty text still gives the two bytes
// of the mark.
std::vector<uint8_t> EncodeNotes(const std::u16string& text) {
    std::vector<uint8_t> out;
    out.reserve(2 + text.size() * 2);
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (char16_t c : text) {
        // Low byte first, whatever the processor's own order: U+00E9 becomes E9 00.
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

}  // namespace notes
