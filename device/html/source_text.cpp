/*
 * Translates page source into the UTF-8 the layout engine reads, and back again. SourceCodec::For
 * picks the mode: source that passes IsValidUtf8 is copied unchanged in both directions, while
 * other source goes through a table for the 128 high bytes and an inverse map. For fills both, and
 * ToUtf8 and ToSource afterwards only read them. ASCII bytes bypass the tables either way.
 */
#include "html/source_text.h"

#include "kernel/text.h"

namespace lx::html {

namespace {

// Private-use characters that stand for bytes the code page does not define.
constexpr char32_t kUndefinedBase = 0xF700;

// Decodes one UTF-8 sequence at s[i] and advances i; the text is the layout engine's own, valid UTF-8.
char32_t NextUtf8(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    // The lead byte gives the number of bytes that follow and, through the shifted mask, its own
    // payload bits. E2 82 AC has extra 2 and mask 0x0F, so cp goes 0x2, 0x82, 0x20AC.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    char32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra && i < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra;
        char32_t min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, min = 0x10000;
        } else {
            // Lands here for 0x80..0xC1, which are continuation bytes or leads of overlong forms,
            // and for 0xF5 and up, which would pass U+10FFFF.
            return false;
        }
        // i + extra is the index of the last byte of the sequence, so a sequence cut off by the
        // end of the text fails here, before its bytes are read.
        if (i + size_t(extra) >= s.size()) return false;
        char32_t cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char n = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((n & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (n & 0x3F);
        }
        // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. The last test
        // rejects surrogates, such as ED A0 80, which decodes to 0xD800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        i += size_t(extra) + 1;
    }
    return true;
}

SourceCodec SourceCodec::Utf8() {
    return SourceCodec{};
}

SourceCodec SourceCodec::For(std::string_view source) {
    SourceCodec codec;
    if (IsValidUtf8(source)) return codec;
    codec.utf8_ = false;
    uint32_t cp = AnsiCodePage();
    for (int b = 0x80; b < 0x100; ++b) {
        char byte = char(b);
        auto wide = DecodeCodePage(cp, std::string_view(&byte, 1), true);
        // C1 controls count as undefined too: the parser would not keep them.
        bool one = wide && wide->size() == 1 && (*wide)[0] != u'\uFFFD' &&
                   ((*wide)[0] < 0x80 || (*wide)[0] >= 0xA0) && ((*wide)[0] < 0xD800 || (*wide)[0] >= 0xE000);
        // An undefined byte keeps its value in the low bits: 0x81 becomes U+F781.
        char32_t c = one ? char32_t((*wide)[0]) : kUndefinedBase + char32_t(b);
        // Two bytes that decode alike would not come back apart.
        if (codec.back_.count(c)) c = kUndefinedBase + char32_t(b);
        codec.high_[size_t(b - 0x80)] = c;
        codec.back_[c] = static_cast<unsigned char>(b);
    }
    return codec;
}

std::string SourceCodec::ToUtf8(std::string_view source) const {
    if (utf8_) return std::string(source);
    std::string out;
    out.reserve(source.size() + source.size() / 8);
    for (char ch : source) {
        unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else
            AppendUtf8(out, high_[b - 0x80]);
    }
    return out;
}

std::string SourceCodec::ToSource(std::string_view utf8) const {
    if (utf8_) return std::string(utf8);
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        size_t start = i;
        char32_t c = NextUtf8(utf8, i);
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        // The map is asked before the code page, because a private-use character such as U+F781
        // has to return as the byte it came from.
        if (auto it = back_.find(c); it != back_.end()) {
            out += char(it->second);
            continue;
        }
        auto bytes = EncodeCodePage(AnsiCodePage(), FromUtf8(utf8.substr(start, i - start)));
        out += bytes && !bytes->bytes.empty() ? bytes->bytes : std::string("?");
    }
    return out;
}

}  // namespace lx::html
