// libFuzzer target over the whole skin package reader: any bytes as a package. Each input goes through the
// extraction into memory (in-memory file functions, the end record search and its view, names, sizes,
// refusals, the descriptor of what was extracted) and then through the reader's run in a device, as the
// keyboard drives it: LXTHM_Extract's folder, the device file functions, the descriptor read in text mode,
// the folder clean-up. Whatever the input, every file the reader makes has a plain top-level name (never a
// separator, "." or "..", or a drive), no entry delivers more than the per-entry limit, an entry that stops
// the extraction says why, and the clean-up leaves nothing behind.
// Build: clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Idevice/api -Idevice -Icommon/thm
//        -I/usr/include/minizip fuzz/thm_extract_fuzz.cpp common/thm/thm_{names,extract,descriptor}.cpp
//        -lminizip -lz -Lbuild/dev/out/lib -llxdevice
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/thm/tests/thm_fuzz_device.h"
#include "lx/files.h"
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
        name_ = name;
        data_.clear();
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
        if (name_ == lx::thm::kDescriptorName && data_.size() < lx::thm::kMaxDescriptorSize + 16)
            data_.append(static_cast<const char*>(data), size);
        return true;
    }
    void Close(bool keep) override {
        if (!open_) std::abort();
        open_ = false;
        if (keep && name_ == lx::thm::kDescriptorName) descriptor = data_;
    }
    std::string descriptor;

  private:
    bool open_ = false;
    uint64_t size_ = 0;
    std::u16string name_;
    std::string data_;
};

// The descriptor grammar's promises, whatever the text.
void CheckTable(int result, const lx::thm::DescriptorTable& table) {
    if (!*lx::thm::DescribeDescriptorResult(result)) std::abort();
    if (result != lx::thm::kDescriptorOk) {
        if (!table.entries.empty() || table.count != 0) std::abort();
        return;
    }
    if (size_t(table.count) != table.entries.size() || table.count > lx::thm::kMaxDescriptorEntries)
        std::abort();
    for (const auto& e : table.entries)
        if (e.key.empty() || e.key.find_first_of(u"=\n") != std::u16string::npos ||
            e.value.find_first_of(u"=\n") != std::u16string::npos)
            std::abort();
}

// Reads the package as the reader would, entry by entry, checking what each entry reports.
void ExtractInMemory(const uint8_t* data, size_t size) {
    Memory memory{data, size};
    zlib_filefunc64_def functions{Open, Read, Write, Tell, Seek, Close, Error, nullptr};
    unzFile zip = lx::thm::OpenArchive(&memory, functions);
    if (!zip) return;
    CheckingSink sink;
    uint64_t budget = lx::thm::kMaxPackageSize;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) std::abort();
    uint64_t entries = 0;
    for (int r = unzGoToFirstFile(zip);
         r == UNZ_OK && entries < global.number_entry && entries < lx::thm::kMaxEntries;
         r = unzGoToNextFile(zip), ++entries) {
        const lx::thm::EntryResult entry = lx::thm::ExtractCurrentEntry(zip, sink, &budget);
        // An entry stops the extraction exactly when it names a reason, and only a kept file is written.
        if ((entry.code != UNZ_OK) != (entry.refusal != lx::thm::Refusal::None)) std::abort();
        if (entry.written && (entry.code != UNZ_OK || entry.size != entry.declared)) std::abort();
        if (entry.size > lx::thm::kMaxEntrySize) std::abort();
        if (!*lx::thm::DescribeRefusal(entry.refusal) || !*lx::thm::DescribeEntryKind(entry.kind))
            std::abort();
        if (entry.code != UNZ_OK) break;
    }
    // The whole-archive walk agrees with the entry by entry one about the first error.
    CheckingSink again;
    lx::thm::ExtractEntries(zip, again);
    unzClose(zip);
    if (again.descriptor != sink.descriptor) std::abort();

    lx::thm::MemoryPieceSource source(sink.descriptor);
    lx::thm::DescriptorTable table;
    CheckTable(lx::thm::ParseDescriptor(source, table), table);
}

lx::thm::fuzz::FuzzDevice& TheDevice() {
    static lx::thm::fuzz::FuzzDevice device;
    return device;
}

thread_local size_t gEntries = 0;

void CountEntry(const WCHAR* section, const WCHAR* key, const WCHAR* value) {
    if (!section || !key || !value || !*key) std::abort();
    ++gEntries;
}

// The reader's run in the device: extract, read the descriptor, clean up; the temporary folder holds only
// the package afterwards.
void ExtractInDevice(const uint8_t* data, size_t size) {
    TheDevice().Run([&] {
        constexpr char16_t kPackage[] = u"\\Temp\\in.lxt";
        if (!lx::thm::fuzz::WriteDeviceFile(kPackage, data, size)) std::abort();
        lx::thm::ExtractionState state;
        WCHAR out[lx::thm::kPathChars];
        std::fill(std::begin(out), std::end(out), u'#');
        lx::thm::Extract(state, kPackage, out);
        const std::u16string folder(out);
        if (folder != state.folder || !lx::thm::IsExtractionFolder(folder)) std::abort();
        uint64_t total = 0;
        for (const std::u16string& name : lx::thm::fuzz::ListFolder(folder)) {
            // No folder is ever made inside, and every file has a name the reader accepts.
            if (name.back() == u'\\' && name != u".\\" && name != u"..\\") std::abort();
            if (name.back() == u'\\') continue;
            if (name.find_first_of(u"\\/:") != std::u16string::npos) std::abort();
            WIN32_FILE_ATTRIBUTE_DATA attributes;
            if (GetFileAttributesExW((folder + name).c_str(), GetFileExInfoStandard, &attributes))
                total += attributes.nFileSizeLow | uint64_t(attributes.nFileSizeHigh) << 32;
        }
        if (total > lx::thm::kMaxPackageSize) std::abort();

        gEntries = 0;
        lx::thm::GetIni(state, CountEntry);
        lx::thm::DescriptorTable table;
        const int read = lx::thm::ReadDescriptor((folder + lx::thm::kDescriptorName).c_str(), table);
        CheckTable(read, table);
        if (read == lx::thm::kDescriptorOk ? gEntries != table.entries.size() : gEntries != 0) std::abort();
        lx::thm::GetIni(state, nullptr);

        lx::thm::CleanUp(state);
        if (state.folder[0] != 0) std::abort();
        if (GetFileAttributesW(folder.substr(0, folder.size() - 1).c_str()) != INVALID_FILE_ATTRIBUTES)
            std::abort();
        // A second clean-up has nothing to remember and touches nothing.
        lx::thm::CleanUp(state);

        // The same package into a folder of the caller's, emptied again by the folder clean-up.
        CreateDirectoryW(u"\\Temp\\x", nullptr);
        lx::thm::ExtractPackageToFolder(kPackage, u"\\Temp\\x\\");
        const size_t files = lx::thm::fuzz::ListFolder(u"\\Temp\\x\\").size();
        const int deleted = lx::thm::DeleteFolderFiles(u"\\Temp\\x\\");
        for (const std::u16string& name : lx::thm::fuzz::ListFolder(u"\\Temp\\x\\"))
            if (name.back() != u'\\') std::abort();
        if (size_t(deleted) > files) std::abort();
        RemoveDirectoryW(u"\\Temp\\x");

        const auto left = lx::thm::fuzz::ListFolder(u"\\Temp\\");
        for (const std::u16string& name : left)
            if (name != u"in.lxt" && name != u".\\" && name != u"..\\") std::abort();
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ExtractInMemory(data, size);
    ExtractInDevice(data, size);
    return 0;
}
