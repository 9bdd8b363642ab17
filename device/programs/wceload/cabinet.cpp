#include "cabinet.h"

#include <mspack.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lx/files.h"
#include "lx/kernel.h"
#include "kernel/text.h"

namespace wceload {

namespace {

// Names handed to the mspack_system: device paths begin with a backslash; this one is the memory sink.
constexpr const char* kMemoryName = "*memory*";

// One open file as libmspack sees it: a device file handle, or the memory sink.
struct OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string* memory = nullptr;
    size_t limit = 0;
    bool overflow = false;
};

// libmspack is given this record; it reads only the leading mspack_system.
struct DeviceSystem {
    mspack_system sys;
    std::string* memory = nullptr;
    size_t limit = 0;
    bool overflow = false;
};

mspack_file* SysOpen(mspack_system* self, const char* filename, int mode) {
    auto* ds = reinterpret_cast<DeviceSystem*>(self);
    auto* f = new (std::nothrow) OpenFile;
    if (!f) return nullptr;
    if (std::strcmp(filename, kMemoryName) == 0) {
        if (!ds->memory || mode != MSPACK_SYS_OPEN_WRITE) {
            delete f;
            return nullptr;
        }
        ds->memory->clear();
        f->memory = ds->memory;
        f->limit = ds->limit;
        return reinterpret_cast<mspack_file*>(f);
    }
    std::u16string path = lx::FromUtf8(filename);
    DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
    if (mode == MSPACK_SYS_OPEN_WRITE)
        access = GENERIC_WRITE, disposition = CREATE_ALWAYS;
    else if (mode == MSPACK_SYS_OPEN_UPDATE || mode == MSPACK_SYS_OPEN_APPEND)
        access = GENERIC_READ | GENERIC_WRITE;
    f->handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f->handle == INVALID_HANDLE_VALUE) {
        delete f;
        return nullptr;
    }
    if (mode == MSPACK_SYS_OPEN_APPEND) SetFilePointer(f->handle, 0, nullptr, FILE_END);
    return reinterpret_cast<mspack_file*>(f);
}

// libmspack can hand back a null file: a block that claims to continue into a next cabinet closes the
// input, and a later extraction from the same folder reads on from it. Every call refuses a null file.
void SysClose(mspack_file* file) {
    auto* f = reinterpret_cast<OpenFile*>(file);
    if (!f) return;
    if (f->handle != INVALID_HANDLE_VALUE) CloseHandle(f->handle);
    delete f;
}

int SysRead(mspack_file* file, void* buffer, int bytes) {
    auto* f = reinterpret_cast<OpenFile*>(file);
    if (!f || f->memory || bytes < 0) return -1;
    DWORD got = 0;
    if (!ReadFile(f->handle, buffer, DWORD(bytes), &got, nullptr)) return -1;
    return int(got);
}

int SysWrite(mspack_file* file, void* buffer, int bytes) {
    auto* f = reinterpret_cast<OpenFile*>(file);
    if (!f || bytes < 0) return -1;
    if (f->memory) {
        if (f->memory->size() + size_t(bytes) > f->limit) {
            f->overflow = true;
            return -1;
        }
        f->memory->append(static_cast<const char*>(buffer), size_t(bytes));
        return bytes;
    }
    DWORD put = 0;
    if (!WriteFile(f->handle, buffer, DWORD(bytes), &put, nullptr) || put != DWORD(bytes)) return -1;
    return bytes;
}

int SysSeek(mspack_file* file, off_t offset, int mode) {
    auto* f = reinterpret_cast<OpenFile*>(file);
    if (!f || f->memory) return -1;
    DWORD method = mode == MSPACK_SYS_SEEK_START ? FILE_BEGIN
                   : mode == MSPACK_SYS_SEEK_CUR ? FILE_CURRENT
                                                 : FILE_END;
    LONG high = LONG(int64_t(offset) >> 32);
    SetLastError(ERROR_SUCCESS);
    DWORD low = SetFilePointer(f->handle, LONG(uint32_t(uint64_t(offset))), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return -1;
    return 0;
}

off_t SysTell(mspack_file* file) {
    auto* f = reinterpret_cast<OpenFile*>(file);
    if (!f) return -1;
    if (f->memory) return off_t(f->memory->size());
    LONG high = 0;
    SetLastError(ERROR_SUCCESS);
    DWORD low = SetFilePointer(f->handle, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return -1;
    return off_t((uint64_t(uint32_t(high)) << 32) | low);
}

void SysMessage(mspack_file*, const char*, ...) {}
void* SysAlloc(mspack_system*, size_t bytes) {
    return std::malloc(bytes);
}
void SysFree(void* p) {
    std::free(p);
}
void SysCopy(void* src, void* dest, size_t bytes) {
    std::memmove(dest, src, bytes);
}

// The cabinet checksum of a data block: its bytes as little-endian words XORed, the last one to three bytes
// taken high byte first.
uint32_t BlockChecksum(const uint8_t* data, size_t bytes, uint32_t seed) {
    uint32_t sum = seed;
    size_t words = bytes / 4;
    for (size_t i = 0; i < words; ++i, data += 4)
        sum ^= uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    uint32_t tail = 0;
    switch (bytes & 3) {
        case 3: tail |= uint32_t(*data++) << 16; [[fallthrough]];
        case 2: tail |= uint32_t(*data++) << 8; [[fallthrough]];
        case 1: tail |= uint32_t(*data);
    }
    return sum ^ tail;
}

uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint16_t kCompMszip = 1;
constexpr size_t kMszipFrame = 32768;  // a block's most uncompressed bytes, and the history it may reach

// Folders in MSZIP, the packages' compression, are inflated here with zlib, in one pass over each folder
// for as long as files are asked for in the folder's order; libmspack takes every other folder.
class MszipReader {
  public:
    ~MszipReader() {
        if (zUp_) inflateEnd(&z_);
    }

    // Reads the folder table of the cabinet at path; the folders whose table entry agrees with what
    // libmspack read (MSZIP, the same number of blocks) are inflated here.
    void Init(const std::u16string& path, const mscabd_cabinet* cab) {
        path_ = path;
        Input input(*this);
        if (!input.Ok()) return;
        uint8_t h[36];
        if (!ReadAt(0, h, sizeof h) || std::memcmp(h, "MSCF", 4) != 0) return;
        const uint16_t folders = Le16(h + 26), flags = Le16(h + 30);
        if (flags & 3) return;  // a set of volumes: refused before this
        uint64_t at = sizeof h;
        uint8_t folderReserve = 0;
        if (flags & 4) {
            uint8_t r[4];
            if (!ReadAt(at, r, 4)) return;
            at += 4 + Le16(r);
            folderReserve = r[2];
            dataReserve_ = r[3];
        }
        std::vector<Folder> table;
        for (uint16_t i = 0; i < folders; ++i, at += 8 + folderReserve) {
            uint8_t f[8];
            if (!ReadAt(at, f, 8)) return;
            table.push_back(Folder{Le32(f), Le16(f + 4), Le16(f + 6)});
        }
        size_t i = 0;
        for (const mscabd_folder* d = cab->folders; d; d = d->next, ++i) {
            if (i >= table.size()) return;
            table[i].ours = (table[i].type & 0x000F) == kCompMszip && (d->comp_type & 0x000F) == kCompMszip &&
                            table[i].blocks == d->num_blocks;
        }
        if (i != table.size()) return;
        folders_ = std::move(table);
    }

    bool Takes(size_t folder) const { return folder < folders_.size() && folders_[folder].ours; }

    // Writes the folder's bytes [offset, offset + length) to out; false when the data is damaged.
    bool Extract(size_t folder, uint64_t offset, uint64_t length, HANDLE out) {
        Input input(*this);
        if (!input.Ok()) return false;
        if (folder != folder_ || offset < blockStart_) Restart(folder);
        const uint64_t end = offset + length;
        for (uint64_t pos = offset; pos < end;) {
            const uint64_t blockEnd = blockStart_ + block_.size();
            if (pos >= blockEnd) {
                if (!NextBlock()) {
                    folder_ = SIZE_MAX;  // begin afresh next time
                    return false;
                }
                continue;
            }
            const auto n = DWORD(std::min(blockEnd, end) - pos);
            DWORD put = 0;
            if (!WriteFile(out, block_.data() + (pos - blockStart_), n, &put, nullptr) || put != n)
                return false;
            pos += n;
        }
        return true;
    }

  private:
    struct Folder {
        uint32_t dataOffset;
        uint16_t blocks;
        uint16_t type;
        bool ours = false;
    };

    // The cabinet is open only while it is read, as with libmspack, so that it can be moved or deleted
    // between extractions.
    class Input {
      public:
        explicit Input(MszipReader& r) : r_(r) {
            r_.input_ = CreateFileW(r_.path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        ~Input() {
            if (r_.input_ != INVALID_HANDLE_VALUE) CloseHandle(r_.input_);
            r_.input_ = INVALID_HANDLE_VALUE;
        }
        bool Ok() const { return r_.input_ != INVALID_HANDLE_VALUE; }

      private:
        MszipReader& r_;
    };

    bool ReadAt(uint64_t at, void* buffer, DWORD bytes) {
        LONG high = LONG(at >> 32);
        SetLastError(ERROR_SUCCESS);
        DWORD low = SetFilePointer(input_, LONG(uint32_t(at)), &high, FILE_BEGIN);
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return false;
        DWORD got = 0;
        return ReadFile(input_, buffer, bytes, &got, nullptr) && got == bytes;
    }

    void Restart(size_t folder) {
        folder_ = folder;
        nextBlock_ = 0;
        inPos_ = folders_[folder].dataOffset;
        blockStart_ = 0;
        block_.clear();
        history_.clear();
    }

    bool NextBlock() {
        if (nextBlock_ >= folders_[folder_].blocks) return false;
        uint8_t h[8];
        if (!ReadAt(inPos_, h, sizeof h)) return false;
        const uint32_t sum = Le32(h);
        const uint16_t packed = Le16(h + 4), unpacked = Le16(h + 6);
        // No bytes out means the block goes on in a next cabinet, which a package does not have.
        if (unpacked == 0 || unpacked > kMszipFrame || packed < 2) return false;
        packed_.resize(packed);
        if (!ReadAt(inPos_ + sizeof h + dataReserve_, packed_.data(), packed)) return false;
        if (sum != 0 && BlockChecksum(h + 4, 4, BlockChecksum(packed_.data(), packed, 0)) != sum)
            return false;
        if (packed_[0] != 'C' || packed_[1] != 'K') return false;
        // The block before becomes history: a block's matches reach back at most 32 KiB.
        history_.insert(history_.end(), block_.begin(), block_.end());
        if (history_.size() > kMszipFrame) history_.erase(history_.begin(), history_.end() - kMszipFrame);
        blockStart_ += block_.size();
        block_.assign(unpacked, 0);
        if (!zUp_) {
            if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return false;
            zUp_ = true;
        } else if (inflateReset(&z_) != Z_OK) {
            return false;
        }
        if (!history_.empty() && inflateSetDictionary(&z_, history_.data(), uInt(history_.size())) != Z_OK)
            return false;
        z_.next_in = packed_.data() + 2;
        z_.avail_in = uInt(packed - 2);
        z_.next_out = block_.data();
        z_.avail_out = unpacked;
        // Exactly the bytes the block header gives, in one whole deflate stream.
        if (inflate(&z_, Z_FINISH) != Z_STREAM_END || z_.avail_out != 0) return false;
        ++nextBlock_;
        inPos_ += sizeof h + dataReserve_ + packed;
        return true;
    }

    std::u16string path_;
    HANDLE input_ = INVALID_HANDLE_VALUE;
    uint8_t dataReserve_ = 0;
    std::vector<Folder> folders_;
    size_t folder_ = SIZE_MAX;
    uint32_t nextBlock_ = 0;
    uint64_t inPos_ = 0, blockStart_ = 0;
    std::vector<uint8_t> block_, history_, packed_;
    z_stream z_{};
    bool zUp_ = false;
};

}  // namespace

struct Cabinet::Impl {
    DeviceSystem system{};
    mscab_decompressor* decompressor = nullptr;
    mscabd_cabinet* cabinet = nullptr;
    std::string name;  // libmspack keeps this pointer and reopens the file by it for every extraction
    MszipReader mszip;

    ~Impl() {
        if (cabinet) decompressor->close(decompressor, cabinet);
        if (decompressor) mspack_destroy_cab_decompressor(decompressor);
    }
    mscabd_file* Find(const std::u16string& name) const {
        for (mscabd_file* f = cabinet->files; f; f = f->next)
            if (lx::EqualsNoCase(lx::FromUtf8(f->filename), name)) return f;
        return nullptr;
    }
};

Cabinet::Cabinet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Cabinet::~Cabinet() = default;

std::unique_ptr<Cabinet> Cabinet::Open(const std::u16string& devicePath, OpenError* error) {
    auto fail = [&](OpenError e) {
        if (error) *error = e;
        return nullptr;
    };
    HANDLE probe = CreateFileW(devicePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return fail(OpenError::NoFile);
    CloseHandle(probe);

    auto impl = std::make_unique<Impl>();
    mspack_system& s = impl->system.sys;
    s.open = SysOpen;
    s.close = SysClose;
    s.read = SysRead;
    s.write = SysWrite;
    s.seek = SysSeek;
    s.tell = SysTell;
    s.message = SysMessage;
    s.alloc = SysAlloc;
    s.free = SysFree;
    s.copy = SysCopy;
    s.null_ptr = nullptr;
    impl->decompressor = mspack_create_cab_decompressor(&s);
    if (!impl->decompressor) return fail(OpenError::NotCabinet);
    impl->name = lx::ToUtf8(devicePath);
    impl->cabinet = impl->decompressor->open(impl->decompressor, impl->name.c_str());
    // A package is one cabinet: a set spread over several volumes is not one the installer can take.
    if (!impl->cabinet || impl->cabinet->prevname || impl->cabinet->nextname)
        return fail(OpenError::NotCabinet);
    impl->mszip.Init(devicePath, impl->cabinet);
    return std::unique_ptr<Cabinet>(new Cabinet(std::move(impl)));
}

std::vector<std::u16string> Cabinet::Names() const {
    std::vector<std::u16string> names;
    for (mscabd_file* f = impl_->cabinet->files; f; f = f->next) names.push_back(lx::FromUtf8(f->filename));
    return names;
}

bool Cabinet::Has(const std::u16string& name) const {
    return impl_->Find(name) != nullptr;
}

std::optional<uint64_t> Cabinet::Size(const std::u16string& name) const {
    mscabd_file* f = impl_->Find(name);
    if (!f) return std::nullopt;
    return uint64_t(f->length);
}

std::pair<uint64_t, uint64_t> Cabinet::Position(const std::u16string& name) const {
    const mscabd_file* f = impl_->Find(name);
    if (!f) return {UINT64_MAX, UINT64_MAX};
    uint64_t folder = 0;
    for (const mscabd_folder* d = impl_->cabinet->folders; d && d != f->folder; d = d->next) ++folder;
    return {folder, uint64_t(f->offset)};
}

bool Cabinet::ExtractTo(const std::u16string& name, const std::u16string& devicePath) {
    mscabd_file* f = impl_->Find(name);
    if (!f) return false;
    std::string target = lx::ToUtf8(devicePath);
    if (target.empty() || target[0] != '\\') return false;
    size_t folder = 0;
    for (const mscabd_folder* d = impl_->cabinet->folders; d && d != f->folder; d = d->next) ++folder;
    if (impl_->mszip.Takes(folder)) {
        HANDLE out = CreateFileW(devicePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) return false;
        bool ok = impl_->mszip.Extract(folder, f->offset, f->length, out);
        DWORD error = ok ? 0 : GetLastError();
        ok = CloseHandle(out) && ok;
        if (!ok) {
            DeleteFileW(devicePath.c_str());
            // The caller tells a full store from a damaged package by the write's error.
            SetLastError(error);
        }
        return ok;
    }
    if (int rc = impl_->decompressor->extract(impl_->decompressor, f, target.c_str()); rc != MSPACK_ERR_OK) {
        DWORD error = rc == MSPACK_ERR_WRITE ? GetLastError() : 0;
        DeleteFileW(devicePath.c_str());
        SetLastError(error);
        return false;
    }
    return true;
}

std::optional<std::string> Cabinet::ExtractToMemory(const std::u16string& name, size_t maxBytes) {
    mscabd_file* f = impl_->Find(name);
    if (!f || f->length > maxBytes) return std::nullopt;
    std::string data;
    impl_->system.memory = &data;
    impl_->system.limit = maxBytes;
    int rc = impl_->decompressor->extract(impl_->decompressor, f, kMemoryName);
    impl_->system.memory = nullptr;
    if (rc != MSPACK_ERR_OK || data.size() != f->length) return std::nullopt;
    return data;
}

}  // namespace wceload
