/*
 * Exports a registry key with its subkeys to a binary dump and imports such a dump again. For each
 * key the dump holds its values, an end marker, its subkeys, each followed by its own nested dump,
 * and a second end marker. WriteDump and ReadDump recurse over this layout in the same order, so a
 * change to one needs the matching change in the other. DumpSink and DumpSource handle the bytes
 * through a block buffer, while OpenedKey holds the key at the top.
 */
#include "key_dump.h"

#include <cstring>
#include <vector>

#include "lx/files.h"
#include "lx/kernel.h"

namespace lxcpl {

namespace {

// Where a dump comes from: a device file read through a block buffer, or bytes in memory. Every read must
// deliver all it asks for.
class DumpSource {
  public:
    explicit DumpSource(HANDLE file) : file_(file), block_(kMaxDumpData) {}
    explicit DumpSource(std::span<const uint8_t> bytes) : memory_(bytes) {}

    // Pieces a request together across block ends: with one byte left in the block, a four-byte
    // number takes that byte, refills and takes three more. Fill runs only when the block is used
    // up, so no unread bytes are overwritten.
    bool Read(void* out, size_t n) {
        auto* dst = static_cast<uint8_t*>(out);
        while (n) {
            if (at_ == have_ && !Fill()) return false;
            size_t take = std::min(n, have_ - at_);
            std::memcpy(dst, Data() + at_, take);
            at_ += take;
            dst += take;
            n -= take;
        }
        return true;
    }
    // Built byte by byte, so the result depends on neither the processor's byte order nor
    // alignment: 34 12 00 00 reads as 0x1234.
    bool Number(uint32_t& v) {
        uint8_t b[4];
        if (!Read(b, 4)) return false;
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    // n UTF-16LE units into `text`, zero-terminated.
    bool Text(uint32_t n, std::vector<char16_t>& text) {
        // Allocates by n before reading anything, so callers check n against its limit first. The
        // extra unit is the terminator the registry calls need; n = 0 gives an empty string.
        text.assign(size_t(n) + 1, u'\0');
        std::vector<uint8_t> raw(size_t(n) * 2);
        if (n && !Read(raw.data(), raw.size())) return false;
        for (uint32_t i = 0; i < n; ++i) text[i] = char16_t(raw[2 * i] | raw[2 * i + 1] << 8);
        return true;
    }

  private:
    const uint8_t* Data() const { return file_ ? block_.data() : memory_.data(); }
    bool Fill() {
        if (!file_) return false;  // the memory is all there is
        DWORD got = 0;
        // A successful read of no bytes is the end of the file, which here means a dump that broke
        // off.
        if (!ReadFile(file_, block_.data(), DWORD(block_.size()), &got, nullptr) || got == 0) return false;
        at_ = 0;
        have_ = got;
        return true;
    }

    HANDLE file_ = nullptr;
    std::vector<uint8_t> block_;
    std::span<const uint8_t> memory_;
    size_t at_ = 0;
    size_t have_ = 0;

  public:
    // Has to be called before the first Read of a memory source; until then have_ is 0 and every
    // read that asks for bytes fails.
    void StartMemory() { have_ = memory_.size(); }
};

// A dump being written to a device file through a block buffer.
class DumpSink {
  public:
    explicit DumpSink(HANDLE file) : file_(file) { block_.reserve(kMaxDumpData); }
    bool Put(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        while (n) {
            // There is always room here, because a full block is flushed at once, so each turn
            // makes progress.
            size_t take = std::min(n, kMaxDumpData - block_.size());
            block_.insert(block_.end(), p, p + take);
            p += take;
            n -= take;
            if (block_.size() == kMaxDumpData && !Flush()) return false;
        }
        return true;
    }
    bool Number(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return Put(b, 4);
    }
    bool Text(const char16_t* text, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t b[2] = {uint8_t(text[i]), uint8_t(text[i] >> 8)};
            if (!Put(b, 2)) return false;
        }
        return true;
    }
    // Put writes out full blocks only, so the last partial one needs this call at the end. A short
    // write, as on a full disk, counts as failure.
    bool Flush() {
        if (block_.empty()) return true;
        DWORD put = 0;
        bool ok =
            WriteFile(file_, block_.data(), DWORD(block_.size()), &put, nullptr) && put == block_.size();
        block_.clear();
        return ok;
    }

  private:
    HANDLE file_;
    std::vector<uint8_t> block_;
};

// Writes lengths in UTF-16 units for names and classes and in bytes for data. A key with no values
// and no subkeys comes to just two end markers, eight bytes. The buffers are vectors of each
// call's own, so a nested key does not overwrite its parent's and the stack frames stay small.
bool WriteDump(DumpSink& out, HKEY key, int depth) {
    if (depth > kMaxDumpDepth) return false;
    std::vector<char16_t> name(kMaxDumpName + 1);
    std::vector<uint8_t> data(kMaxDumpData);
    for (DWORD i = 0;; ++i) {
        // Set anew on each turn: the call takes the buffers' capacities in these variables and
        // replaces them with the actual lengths.
        DWORD nameLen = DWORD(name.size()), dataLen = DWORD(data.size()), type = 0;
        LONG rc = RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        // A value too large for the dump's limits fails the export rather than going missing from it.
        if (rc != ERROR_SUCCESS) return false;
        if (!out.Number(nameLen) || !out.Text(name.data(), nameLen) || !out.Number(type) ||
            !out.Number(dataLen) || (dataLen && !out.Put(data.data(), dataLen)))
            return false;
    }
    if (!out.Number(kDumpEnd)) return false;
    std::vector<char16_t> keyClass(kMaxDumpClass + 1);
    for (DWORD i = 0;; ++i) {
        DWORD nameLen = DWORD(name.size()), classLen = DWORD(keyClass.size());
        LONG rc = RegEnumKeyExW(key, i, name.data(), &nameLen, nullptr, keyClass.data(), &classLen, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return false;
        if (!out.Number(nameLen) || !out.Text(name.data(), nameLen) || !out.Number(classLen) ||
            !out.Text(keyClass.data(), classLen))
            return false;
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, name.data(), 0, KEY_ALL_ACCESS, &sub) != ERROR_SUCCESS) return false;
        bool ok = WriteDump(out, sub, depth + 1);
        // Closed before the result is looked at, so a failure further down leaks no handle.
        RegCloseKey(sub);
        if (!ok) return false;
    }
    return out.Number(kDumpEnd);
}

// Writes each value as soon as it is read, so a result of 0 can leave part of the dump already
// imported. Lengths are checked against the same limits as the export's before anything is
// allocated for them.
int ReadDump(DumpSource& in, HKEY key, int depth) {
    if (depth > kMaxDumpDepth) return 0;
    std::vector<char16_t> name, keyClass;
    std::vector<uint8_t> data;
    for (;;) {
        uint32_t n = 0;
        if (!in.Number(n)) return 0;
        // Tested before the length limit, since the marker stands where a name length would.
        if (n == kDumpEnd) break;
        if (n > kMaxDumpName || !in.Text(n, name)) return 0;
        uint32_t type = 0, size = 0;
        if (!in.Number(type) || !in.Number(size) || size > kMaxDumpData) return 0;
        data.resize(size);
        if (size && !in.Read(data.data(), size)) return 0;
        // Checked only once the record has been read, so without a key a dump with any value or
        // subkey fails here or below.
        if (!key) return 0;
        if (RegSetValueExW(key, name.data(), 0, type, size ? data.data() : nullptr, size) != ERROR_SUCCESS)
            return 0;
    }
    for (;;) {
        uint32_t n = 0;
        if (!in.Number(n)) return 0;
        // The only way to succeed: both end markers of this key were reached.
        if (n == kDumpEnd) return 1;
        // A subkey without a name would be the key itself.
        if (n == 0 || n > kMaxDumpName || !in.Text(n, name)) return 0;
        uint32_t k = 0;
        if (!in.Number(k) || k > kMaxDumpClass || !in.Text(k, keyClass)) return 0;
        if (!key) return 0;
        HKEY sub = nullptr;
        // Opens the subkey when it already exists, so an import merges into it and values the dump
        // does not name stay.
        if (RegCreateKeyExW(key, name.data(), 0, keyClass.data(), 0, KEY_ALL_ACCESS, nullptr, &sub,
                            nullptr) != ERROR_SUCCESS)
            return 0;
        int ok = ReadDump(in, sub, depth + 1);
        RegCloseKey(sub);
        if (!ok) return 0;
    }
}

// root\path opened (created when missing) with full access; the root itself for an empty path.
class OpenedKey {
  public:
    OpenedKey(HKEY root, const char16_t* path) {
        if (!path || !*path) {
            // The root belongs to the caller, so owned_ stays false and the destructor leaves it
            // open.
            key_ = root;
            return;
        }
        if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr) !=
            ERROR_SUCCESS)
            key_ = nullptr;
        else
            owned_ = true;
    }
    ~OpenedKey() {
        if (owned_) RegCloseKey(key_);
    }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
    bool owned_ = false;
};

}  // namespace

// Returns 1 only for a complete dump. The key is opened before the file because CREATE_ALWAYS
// empties an existing file, which should survive when the key cannot be opened.
int CplWriteKey(HKEY root, const char16_t* path, const char16_t* file) {
    if (!file) return 0;
    OpenedKey key(root, path);
    // A key that cannot be opened has no dump: an empty one would pass for the dump of an empty key.
    if (!key.get()) return 0;
    HANDLE f = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    DumpSink sink(f);
    bool ok = WriteDump(sink, key.get(), 0) && sink.Flush();
    // Closed before the deletion below, which would fail on a file still held open without delete
    // sharing.
    CloseHandle(f);
    if (!ok) DeleteFileW(file);
    return ok ? 1 : 0;
}

// Opens the file with no sharing, so it cannot be written to while it is read. Bytes after the top
// key's second end marker are ignored.
int CplReadKey(HKEY root, const char16_t* path, const char16_t* file) {
    if (!file) return 0;
    OpenedKey key(root, path);
    HANDLE f = CreateFileW(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    DumpSource source(f);
    int result = ReadDump(source, key.get(), 0);
    CloseHandle(f);
    return result;
}

// Runs the same reader over bytes in memory; the caller keeps both the bytes and the key, which is
// not closed here.
int ReadKeyDump(HKEY key, std::span<const uint8_t> bytes) {
    DumpSource source(bytes);
    source.StartMemory();
    return ReadDump(source, key, 0);
}

}  // namespace lxcpl
