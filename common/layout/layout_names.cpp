/*
 * Pulls one name string out of a layout file in a single forward pass: the record run is skipped,
 * then the strings before the wanted one, and the wanted one is decoded from little-endian bytes.
 * All bytes come through a ByteReader, so the same parsing serves memory and device files. The
 * fixed-buffer overloads do the work, and the optional-returning ones convert their result. A
 * reader keeps its position between calls, so each lookup needs one that stands at the start of
 * the file.
 */
#include "layout_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "lx/files.h"
#include "lx/kernel.h"

namespace lxlayout {

namespace {

// A short count is a failure and is not retried, so a source has to deliver the whole size in one
// call.
bool ReadExact(const ByteReader& read, void* buffer, size_t size) {
    return read(buffer, size) == size;
}

// The records are only skipped, through a buffer as large as the largest record a name reader accepts.
bool SkipRecords(const ByteReader& read) {
    std::array<uint8_t, kMaxRecordWords * 4> skip;
    for (size_t records = 0;; ++records) {
        uint8_t word[4];
        if (!ReadExact(read, word, sizeof word)) return false;
        const uint32_t n = LoadLe32(word);
        if (n == 0) return true;
        // Both limits are tested before the body is read. With n at most 63 the body is at most
        // 252 bytes, which fits the 256-byte buffer. The 24th record arrives with records at 23
        // and passes; a 25th fails.
        if (n >= kMaxRecordWords || records >= kMaxNameRecords) return false;
        if (!ReadExact(read, skip.data(), n * 4)) return false;
    }
}

// Reads string `index` into out (zero-terminated); false when the file is unusable.
bool ReadName(const ByteReader& read, unsigned index, char16_t (&out)[kMaxNameChars]) {
    out[0] = 0;
    if (!SkipRecords(read)) return false;
    std::array<uint8_t, 255> skip;
    for (unsigned i = 0; i < index; ++i) {
        uint8_t length = 0;
        if (!ReadExact(read, &length, 1)) return false;
        // The skip is counted in a byte, so a string of 128 characters or more is skipped short.
        const uint8_t bytes = static_cast<uint8_t>(length * 2);
        if (bytes != 0 && !ReadExact(read, skip.data(), bytes)) return false;
    }
    uint8_t length = 0;
    if (!ReadExact(read, &length, 1)) return false;
    // At most 63 characters pass, which leaves out[63] for the terminator.
    if (length >= kMaxNameChars) return false;
    std::array<uint8_t, kMaxNameChars * 2> text;
    if (length != 0 && !ReadExact(read, text.data(), length * 2u)) return false;
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<char16_t>(text[2 * i] | static_cast<uint16_t>(text[2 * i + 1]) << 8);
    out[length] = 0;
    return true;
}

std::optional<std::u16string> ToString(bool ok, const char16_t (&buffer)[kMaxNameChars]) {
    // Keeps an unusable file (nullopt) apart from a name that is present but empty.
    if (!ok) return std::nullopt;
    return std::u16string(buffer);
}

}  // namespace

ByteReader HandleReader(HANDLE file) {
    return [file](void* buffer, size_t size) -> size_t {
        DWORD got = 0;
        if (size > 0xFFFFFFFFu) size = 0xFFFFFFFFu;
        if (!ReadFile(file, buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
        return got;
    };
}

ByteReader SpanReader(std::span<const uint8_t> file) {
    return [file, offset = size_t{0}](void* buffer, size_t size) mutable -> size_t {
        // offset grows only by count, so it never passes file.size() and the subtraction cannot
        // wrap. The span does not own its bytes, so they must outlive the reader.
        const size_t count = std::min(size, file.size() - offset);
        if (count != 0) std::memcpy(buffer, file.data() + offset, count);
        offset += count;
        return count;
    };
}

bool ReadLayoutName(const ByteReader& read, unsigned index, char16_t (&out)[kMaxNameChars]) {
    try {
        return ReadName(read, index, out);
    } catch (...) {
        // A reader that throws (no memory in a callback) leaves the file unusable, as a failed read would.
        out[0] = 0;
        return false;
    }
}

std::optional<std::u16string> ReadLayoutName(const ByteReader& read, unsigned index) {
    char16_t buffer[kMaxNameChars];
    return ToString(ReadLayoutName(read, index, buffer), buffer);
}

std::optional<std::u16string> ReadLayoutName(std::span<const uint8_t> file, unsigned index) {
    return ReadLayoutName(SpanReader(file), index);
}

bool ReadLayoutNameFromFile(const char16_t* devicePath, unsigned index, char16_t (&out)[kMaxNameChars]) {
    out[0] = 0;
    if (devicePath == nullptr) return false;
    HANDLE file = CreateFileW(devicePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Exceptions thrown while reading come back as false, so the handle is still closed below.
    const bool ok = ReadLayoutName(HandleReader(file), index, out);
    CloseHandle(file);
    return ok;
}

std::optional<std::u16string> ReadLayoutNameFromFile(const char16_t* devicePath, unsigned index) {
    char16_t buffer[kMaxNameChars];
    return ToString(ReadLayoutNameFromFile(devicePath, index, buffer), buffer);
}

}  // namespace lxlayout
