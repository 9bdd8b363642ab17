// The script log: UTF-8 text written through the platform's file calls, buffered in blocks.
#include <cstdarg>
#include <cstring>

#include "lx/crt.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "script.h"

namespace lxloc {
namespace {

// Output is gathered and written in blocks of this size, so a long run does not pay a file call per text.
constexpr size_t kLogBlock = 8192;

// Appends the UTF-8 form of text; an unpaired surrogate becomes U+FFFD.
void AppendUtf8(std::string& out, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

void Flush(HANDLE file, std::string& pending) {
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
    Flush(file, utf8_);
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    // Closing the log is bookkeeping: it must not change the error a caller is about to report.
    SetLastError(error);
}

void ScriptLog::WriteBytes(const char* bytes, size_t count) {
    utf8_.append(bytes, count);
}

void ScriptLog::Write(const char* text) {
    if (!IsOpen() || text == nullptr) return;
    WriteBytes(text, std::strlen(text));
    if (utf8_.size() >= kLogBlock) Flush(file, utf8_);
}

void ScriptLog::Write(std::u16string_view text) {
    if (!IsOpen()) return;
    AppendUtf8(utf8_, text);
    if (utf8_.size() >= kLogBlock) Flush(file, utf8_);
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
    if (utf8_.size() >= kLogBlock) Flush(file, utf8_);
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

}  // namespace lxloc
