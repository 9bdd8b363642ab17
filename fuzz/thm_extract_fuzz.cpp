// libFuzzer target over skin package extraction: any bytes as a package, read through in-memory file
// functions by the same extraction code the reader runs. Whatever the input, every file the reader makes
// has a plain top-level name (never a separator, "." or "..", or a drive) and no entry delivers more than the
// per-entry limit.
// Build: clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Idevice/api -Icommon/thm
//        -I/usr/include/minizip fuzz/thm_extract_fuzz.cpp common/thm/thm_{names,extract,descriptor}.cpp
//        -lminizip -lz -Lbuild/dev/out/lib -llxdevice
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "thm.h"

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
};
struct Cursor {
    const Memory* memory;
    uint64_t pos = 0;
};

voidpf ZCALLBACK Open(voidpf, const void* filename, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return new Cursor{static_cast<const Memory*>(filename)};
}
uLong ZCALLBACK Read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* c = static_cast<Cursor*>(stream);
    if (c->pos >= c->memory->size) return 0;
    uLong n = uLong(std::min<uint64_t>(size, c->memory->size - c->pos));
    std::memcpy(buf, c->memory->data + c->pos, n);
    c->pos += n;
    return n;
}
uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) {
    return 0;
}
ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) {
    return static_cast<Cursor*>(stream)->pos;
}
long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* c = static_cast<Cursor*>(stream);
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                    : origin == ZLIB_FILEFUNC_SEEK_CUR ? c->pos
                                                       : c->memory->size;
    uint64_t target = base + offset;
    if (target > c->memory->size) return -1;
    c->pos = target;
    return 0;
}
int ZCALLBACK Close(voidpf, voidpf stream) {
    delete static_cast<Cursor*>(stream);
    return 0;
}
int ZCALLBACK Error(voidpf, voidpf) {
    return 0;
}

class CheckingSink : public lx::thm::EntrySink {
  public:
    size_t FolderLength() const override { return 15; }
    bool Create(const std::u16string& name) override {
        if (name.empty() || name == u"." || name == u".." ||
            name.find_first_of(u"\\/:") != std::u16string::npos)
            std::abort();
        if (name.size() + FolderLength() > lx::thm::kPathChars - 1) std::abort();
        if (open_) std::abort();
        open_ = true;
        size_ = 0;
        return true;
    }
    bool Write(const void* data, size_t size) override {
        if (!open_ || size > lx::thm::kTransferSize) std::abort();
        size_ += size;
        if (size_ > lx::thm::kMaxEntrySize) std::abort();
        // Touch the block so that the sanitizers see any read past what was delivered.
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < size; ++i) sum = uint8_t(sum + static_cast<const uint8_t*>(data)[i]);
        return true;
    }
    void Close(bool) override {
        if (!open_) std::abort();
        open_ = false;
    }

  private:
    bool open_ = false;
    uint64_t size_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Memory memory{data, size};
    zlib_filefunc64_def functions{Open, Read, Write, Tell, Seek, Close, Error, nullptr};
    unzFile zip = unzOpen2_64(&memory, &functions);
    if (!zip) return 0;
    CheckingSink sink;
    lx::thm::ExtractEntries(zip, sink);
    unzClose(zip);
    return 0;
}
