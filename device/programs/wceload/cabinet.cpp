#include "cabinet.h"

#include <mspack.h>

#include <cstdlib>
#include <cstring>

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

}  // namespace

struct Cabinet::Impl {
    DeviceSystem system{};
    mscab_decompressor* decompressor = nullptr;
    mscabd_cabinet* cabinet = nullptr;
    std::string name;  // libmspack keeps this pointer and reopens the file by it for every extraction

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
    if (impl_->decompressor->extract(impl_->decompressor, f, target.c_str()) != MSPACK_ERR_OK) {
        DeleteFileW(devicePath.c_str());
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
