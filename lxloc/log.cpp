// The script log: UTF-8 text written through the platform's file calls, buffered in blocks.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "lx/crt.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "scan.h"
#include "script.h"

namespace lxloc {
namespace {

// Output is gathered and written in blocks of this size, so a long run does not pay a file call per text
// (a 100 000-line script writes some 7 MB of log).
constexpr size_t kLogBlock = 64 * 1024;

// UTF-16 to UTF-8 a piece at a time, as if the pieces were one text: a pair split between two pieces
// still makes one character, and an unpaired surrogate becomes U+FFFD. No code unit takes more than three
// bytes (a pair takes four for two), so the caller makes room for three bytes a unit.
class Utf8Encoder {
  public:
    explicit Utf8Encoder(char* out) : out_(out) {}

    // Encodes [p, end), or with stopAtZero the part before its first zero unit; the units taken.
    template <bool stopAtZero>
    size_t Put(const char16_t* p, const char16_t* end) {
        const char16_t* start = p;
        while (p < end) {
            if (high_ == 0) PutAscii<stopAtZero>(p, end);
            if (p == end) break;
            uint32_t c = *p;
            if (stopAtZero && c == 0) break;
            ++p;
            if (high_ != 0) {
                uint32_t high = high_;
                high_ = 0;
                if (c >= 0xDC00 && c <= 0xDFFF) {
                    Emit(0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
                    continue;
                }
                Emit(0xFFFD);
            }
            if (c < 0x80)
                *out_++ = char(c);
            else if (c >= 0xD800 && c <= 0xDBFF)
                high_ = c;  // decided by the next unit
            else if (c >= 0xDC00 && c <= 0xDFFF)
                Emit(0xFFFD);
            else
                Emit(c);
        }
        return size_t(p - start);
    }

    // Ends the text (a high surrogate still waiting is unpaired); the end of the output.
    char* Finish() {
        if (high_ != 0) Emit(0xFFFD);
        high_ = 0;
        return out_;
    }

  private:
    // Eight, then four ASCII units at a time while there are; most of a log is ASCII.
    template <bool stopAtZero>
    void PutAscii(const char16_t*& p, const char16_t* end) {
#if defined(__SSE2__)
        while (end - p >= 8) {
            const simd::Units v = simd::Load(p);
            unsigned ascii = simd::Mask((v & short(0xFF80)) == 0);
            if (stopAtZero) ascii &= ~simd::Mask(v == 0);
            if (ascii != 0xFFFF) break;
            const simd::Bytes packed = __builtin_ia32_packuswb128(v, v);
            std::memcpy(out_, &packed, 8);
            out_ += 8;
            p += 8;
        }
#endif
        constexpr uint64_t kHighBits = 0xFF80FF80FF80FF80ull;
        constexpr uint64_t kOnes = 0x0001000100010001ull;
        constexpr uint64_t kSigns = 0x8000800080008000ull;
        while (end - p >= 4) {
            uint64_t v;
            std::memcpy(&v, p, sizeof(v));
            if (v & kHighBits) return;
            if (stopAtZero && ((v - kOnes) & ~v & kSigns)) return;
            out_[0] = char(v);
            out_[1] = char(v >> 16);
            out_[2] = char(v >> 32);
            out_[3] = char(v >> 48);
            out_ += 4;
            p += 4;
        }
    }

    void Emit(uint32_t c) {
        if (c < 0x80) {
            *out_++ = char(c);
        } else if (c < 0x800) {
            *out_++ = char(0xC0 | (c >> 6));
            *out_++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out_++ = char(0xE0 | (c >> 12));
            *out_++ = char(0x80 | ((c >> 6) & 0x3F));
            *out_++ = char(0x80 | (c & 0x3F));
        } else {
            *out_++ = char(0xF0 | (c >> 18));
            *out_++ = char(0x80 | ((c >> 12) & 0x3F));
            *out_++ = char(0x80 | ((c >> 6) & 0x3F));
            *out_++ = char(0x80 | (c & 0x3F));
        }
    }

    char* out_;
    uint32_t high_ = 0;  // a high surrogate whose partner has not been seen yet
};

// Appends the UTF-8 form of text, zero units included.
void AppendUtf8(std::string& out, std::u16string_view text) {
    const size_t start = out.size();
    out.resize(start + text.size() * 3);
    Utf8Encoder encoder(out.data() + start);
    encoder.Put<false>(text.data(), text.data() + text.size());
    out.resize(size_t(encoder.Finish() - out.data()));
}

void WritePending(HANDLE file, std::string& pending) {
    if (pending.empty()) return;
    DWORD written = 0;
    WriteFile(file, pending.data(), DWORD(pending.size()), &written, nullptr);
    pending.clear();
}

}  // namespace

bool ScriptLog::Open(const WCHAR* path) {
    Close();
    HANDLE h = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    file = h;
    utf8_.reserve(kLogBlock + kLogLineChars * 3);
    return true;
}

void ScriptLog::Close() {
    if (!IsOpen()) return;
    DWORD error = GetLastError();
    WritePending(file, utf8_);
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    // Closing the log is bookkeeping: it must not change the error a caller is about to report.
    SetLastError(error);
}

void ScriptLog::Flush() {
    if (!IsOpen()) return;
    DWORD error = GetLastError();
    WritePending(file, utf8_);
    SetLastError(error);
}

void ScriptLog::WriteBytes(const char* bytes, size_t count) {
    utf8_.append(bytes, count);
}

void ScriptLog::Write(const char* text) {
    if (!IsOpen() || text == nullptr) return;
    WriteBytes(text, std::strlen(text));
    if (utf8_.size() >= kLogBlock) WritePending(file, utf8_);
}

void ScriptLog::Write(std::u16string_view text) {
    if (!IsOpen()) return;
    AppendUtf8(utf8_, text);
    if (utf8_.size() >= kLogBlock) WritePending(file, utf8_);
}

void ScriptLog::Write(const WCHAR* text) {
    if (!IsOpen() || text == nullptr) return;
    Write(std::u16string_view(text));
}

void ScriptLog::WriteHex(DWORD value) {
    if (!IsOpen()) return;
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n > 0) utf8_.push_back(digits[--n]);
    if (utf8_.size() >= kLogBlock) WritePending(file, utf8_);
}

void ScriptLog::WriteLine(const WCHAR* format, ...) {
    if (!IsOpen() || format == nullptr) return;
    WCHAR line[kLogLineChars + 1];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(line, kLogLineChars, format, args);
    va_end(args);
    // A cut line fills the whole buffer.
    size_t length = n < 0 ? kLogLineChars : size_t(n);
    if (length > kLogLineChars) length = kLogLineChars;
    Write(std::u16string_view(line, length));
}

void ScriptLog::WriteLineParts(std::initializer_list<std::u16string_view> parts) {
    if (!IsOpen()) return;
    // The pieces are joined first (each up to its first zero, the whole cut at the line size) and the line
    // converted in one pass, as the formatted line would be.
    WCHAR line[kLogLineChars];
    size_t length = 0;
    for (std::u16string_view part : parts) {
        const WCHAR* p = part.data();
        const WCHAR* stop = FindFirstOf<u'\0'>(p, p + std::min(part.size(), kLogLineChars - length));
        std::memcpy(line + length, p, size_t(stop - p) * sizeof(WCHAR));
        length += size_t(stop - p);
        if (length == kLogLineChars) break;
    }
    char bytes[kLogLineChars * 3];
    Utf8Encoder encoder(bytes);
    encoder.Put<false>(line, line + length);
    WriteBytes(bytes, size_t(encoder.Finish() - bytes));
    if (utf8_.size() >= kLogBlock) WritePending(file, utf8_);
}

}  // namespace lxloc
