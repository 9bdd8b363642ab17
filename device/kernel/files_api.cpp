// The exported file calls: each one turns the FileSystem's result into the platform's BOOL, handle or
// value and sets the last error, once, here.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "kernel/device.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "lx/files.h"

namespace lx {

FileSystem& Files() {
    return Dev().Files();
}

namespace {

constexpr uint64_t kAllocationGranularity = 0x10000;  // views start on 64 KB boundaries on the platform

// The descriptor and the share token last as long as this object does. That can be longer than the
// handle, since a MappingObject made from the file holds a reference too.
class FileObject : public KObject {
  public:
    explicit FileObject(OpenedFile opened) : file(std::move(opened)) {}
    const char* Kind() const override { return "file"; }
    int Fd() const { return file.fd.Get(); }
    // OpenFile has folded GENERIC_ALL and GENERIC_EXECUTE into the read and write bits before the
    // open, so testing one bit is enough here and in CanWrite.
    bool CanRead() const { return file.access & GENERIC_READ; }
    bool CanWrite() const { return file.access & GENERIC_WRITE; }

    OpenedFile file;
    // Offset of the next read or write, kept here because reads and writes pass explicit offsets
    // and leave the host descriptor's own offset alone. It may lie past the end of the file: a
    // read there succeeds with 0 bytes, and SetEndOfFile there grows the file.
    uint64_t position = 0;
};

// Backed either by a file or by anonymous memory, never both; CreateFileMappingW fills in one of
// them and Fd() picks whichever is set.
class MappingObject : public KObject {
  public:
    const char* Kind() const override { return "mapping"; }
    int Fd() const { return file ? file->Fd() : memory.Get(); }

    std::shared_ptr<FileObject> file;  // keeps the file open while the mapping lives, as on the platform
    UniqueFd memory;                   // a mapping of memory only
    // Fixed at creation and above zero in every mapping handed out, as CreateFileMappingW refuses
    // an empty one. Views are checked against this figure, not against the file's current size.
    uint64_t size = 0;
    DWORD protect = PAGE_READONLY;
};

// Holds the whole search result as it was when FindFirstFileW ran, so later changes to the folder
// do not show up in FindNextFileW.
class FindObject : public KObject {
  public:
    explicit FindObject(std::vector<FileInfo> found) : results(std::move(found)) {}
    const char* Kind() const override { return "find"; }
    std::vector<FileInfo> results;
    // Starts at 1 because FindFirstFileW has already given out entry 0.
    size_t next = 1;
};

// The length is kept because munmap needs it and the caller of UnmapViewOfFile passes just an
// address. The reference to the mapping also keeps a mapped file's share token, so the file counts
// as open until its last view is gone.
struct View {
    size_t length;
    std::shared_ptr<MappingObject> mapping;  // a view keeps its mapping after the handle is closed
};

// Views are keyed by host address, which is unique in the emulator process whatever the device.
std::mutex viewsMutex;
// Ordered, so that FlushViewOfFile can find the view around an address inside it. Guarded by
// viewsMutex.
std::map<uintptr_t, View> views;

// Named mappings are shared by name within one device.
std::mutex namesMutex;
// Weak references, so that a name alone does not keep a mapping alive; an expired entry counts as
// absent and is overwritten when the name is created again. The file system's address in the key
// keeps equal names on two devices apart. Names compare exactly, letter case included. Guarded by
// namesMutex.
std::map<std::pair<const FileSystem*, std::u16string>, std::weak_ptr<MappingObject>> namedMappings;

// Made for the comma form "return Fail(code), FALSE", which sets the last error and returns the
// call's own failure value in one statement.
DWORD Fail(DWORD code) {
    SetLastError(code);
    return code;
}

// Runs the body of an exported call; an exception never leaves it.
template <class R, class F>
R Guard(R failure, F&& body) noexcept {
    // Guard is noexcept, so an exception that got past these handlers would end the process; hence
    // the catch-all. The bad_alloc handler has to come first to keep its own error code.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    // Reached only after an exception. Unwinding has released the body's locks and object
    // references by now.
    return failure;
}

// A caller's path, read no further than one unit past the platform's limit so that an overlong one
// fails as too long rather than being read to its end.
std::optional<std::u16string_view> PathArg(LPCWSTR path) {
    // Sets the last error itself, so callers just return their failure value when they get nothing
    // back.
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    size_t n = 0;
    while (n < MAX_PATH && path[n] != 0) ++n;
    // Points into the caller's buffer, so it is good only for the length of the call. With
    // MAX_PATH at 260, a name of 259 units comes back whole and one of 300 comes back as 260 units
    // with no terminator behind them.
    return std::u16string_view(path, n);
}

// Success leaves the last error as it was; calls that promise a cleared one set it themselves.
BOOL FromResult(const FsResult<void>& r) {
    if (r) return TRUE;
    SetLastError(r.Error());
    return FALSE;
}

// The returned reference keeps the object alive for the rest of the call, even if another thread
// closes the handle meanwhile.
template <class T>
std::shared_ptr<T> HandleArg(HANDLE h) {
    auto object = Handles().Get<T>(h);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// The cast to DWORD keeps the low 32 bits: 0x0123456789ABCDEF becomes low 0x89ABCDEF and high
// 0x01234567.
FILETIME ToFt(uint64_t t) {
    return FILETIME{DWORD(t), DWORD(t >> 32)};
}

uint64_t FromFt(const FILETIME& t) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

void FillFindData(const FileInfo& info, WIN32_FIND_DATAW* data) {
    // Clears the fields not set below and the tail of the name buffer, so nothing the caller had
    // there remains.
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = info.attributes;
    data->ftCreationTime = ToFt(info.creationTime);
    data->ftLastAccessTime = ToFt(info.accessTime);
    data->ftLastWriteTime = ToFt(info.writeTime);
    // A 5 GB file, 0x140000000 bytes, gives high 1 and low 0x40000000.
    data->nFileSizeHigh = DWORD(info.size >> 32);
    data->nFileSizeLow = DWORD(info.size);
    data->dwOID = info.oid;
    // A longer name is cut, which leaves room for the terminator.
    size_t n = std::min(info.name.size(), size_t(MAX_PATH - 1));
    std::copy_n(info.name.data(), n, data->cFileName);
    data->cFileName[n] = 0;
}

// Common body of both create calls. A failure is INVALID_HANDLE_VALUE, not null, with the last
// error set by PathArg or from the open.
HANDLE OpenFile(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    auto path = PathArg(name);
    if (!path) return INVALID_HANDLE_VALUE;
    if (access & GENERIC_ALL) access |= GENERIC_READ | GENERIC_WRITE;
    if (access & GENERIC_EXECUTE) access |= GENERIC_READ;
    // Must follow the two expansions above, or GENERIC_ALL and GENERIC_EXECUTE would be lost. A
    // request with none of the generic bits goes on as access 0; the handle can then neither read
    // nor write but still serves for size and time queries.
    access &= GENERIC_READ | GENERIC_WRITE;
    // The low 16 bits carry the FILE_ATTRIBUTE_* values; the FILE_FLAG_* bits above them are
    // dropped.
    auto opened = Files().Open(*path, access, share, disposition, flags & 0xFFFF);
    if (!opened) {
        SetLastError(opened.Error());
        return INVALID_HANDLE_VALUE;
    }
    // Has to be read before the result is moved into the FileObject below.
    bool existed = opened->existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    HANDLE h = Handles().Add(std::make_shared<FileObject>(std::move(*opened)), CurrentPid());
    // Set after the handle is made, on success too: a valid handle with ERROR_ALREADY_EXISTS tells
    // the caller that CREATE_ALWAYS or OPEN_ALWAYS found a file there.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

}  // namespace

}  // namespace lx

using namespace lx;

// The security attributes and the template handle are accepted and ignored.
LX_API HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    return Guard(INVALID_HANDLE_VALUE, [&] {
        return OpenFile(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                        dwFlagsAndAttributes);
    });
}

// Gives the same kind of handle as CreateFileW; CreateFileMappingW takes either.
LX_API HANDLE CreateFileForMappingW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                    LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                                    DWORD dwFlagsAndAttributes, HANDLE) {
    return Guard(INVALID_HANDLE_VALUE, [&] {
        return OpenFile(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                        dwFlagsAndAttributes);
    });
}

LX_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED) {
    return Guard(FALSE, [&]() -> BOOL {
        // Cleared before any check, so that every failure reports 0 bytes.
        if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
        auto file = HandleArg<FileObject>(hFile);
        if (!file) return FALSE;
        if (!file->CanRead()) return Fail(ERROR_ACCESS_DENIED), FALSE;
        if (!lpBuffer && nNumberOfBytesToRead) return Fail(ERROR_INVALID_PARAMETER), FALSE;
        DWORD done = 0;
        // pread may return less than asked before the end of the file, so it is repeated until the
        // request is filled or it returns 0. In a 10-byte file at position 6, a request for 8
        // bytes gets 4, then 0; the call succeeds with 4 and the position becomes 10.
        while (done < nNumberOfBytesToRead) {
            ssize_t n = pread(file->Fd(), static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done,
                              off_t(file->position + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                // The position has not moved, even if earlier rounds put bytes in the buffer, so
                // the caller can repeat the read from the same place.
                return Fail(ERROR_READ_FAULT), FALSE;
            }
            if (n == 0) break;  // end of file: success with fewer bytes
            done += DWORD(n);
        }
        file->position += done;
        if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
        return TRUE;
    });
}

LX_API BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED) {
    return Guard(FALSE, [&]() -> BOOL {
        if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
        auto file = HandleArg<FileObject>(hFile);
        if (!file) return FALSE;
        if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED), FALSE;
        // A null buffer is accepted when there is nothing to write.
        if (!lpBuffer && nNumberOfBytesToWrite) return Fail(ERROR_INVALID_PARAMETER), FALSE;
        // The write counts against the storage of the file system that opened the file, which is
        // asked first; the calling thread's device is used only when no owner is recorded.
        FileSystem& files = file->file.owner ? *file->file.owner : Files();
        // Goes through WriteAt rather than pwrite so that the storage limits hold. There is no
        // partial success: either the full count is reported and the position moves by it, or the
        // position stays.
        if (auto r = files.WriteAt(file->file, lpBuffer, nNumberOfBytesToWrite, file->position); !r)
            return Fail(r.Error()), FALSE;
        file->position += nNumberOfBytesToWrite;
        if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = nNumberOfBytesToWrite;
        return TRUE;
    });
}

LX_API DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod) {
    return Guard(INVALID_SET_FILE_POINTER, [&]() -> DWORD {
        auto file = HandleArg<FileObject>(hFile);
        if (!file) return INVALID_SET_FILE_POINTER;
        // Without the high part the distance is a signed 32-bit value; with it, a signed 64-bit one.
        int64_t distance =
            lpDistanceToMoveHigh
                ? int64_t((uint64_t(uint32_t(*lpDistanceToMoveHigh)) << 32) | uint32_t(lDistanceToMove))
                : int64_t(lDistanceToMove);
        int64_t base;
        switch (dwMoveMethod) {
            case FILE_BEGIN:
                base = 0;
                break;
            case FILE_CURRENT:
                base = int64_t(file->position);
                break;
            // The size is asked from the host each time, since other handles to the file may have
            // changed it.
            case FILE_END: {
                struct stat st;
                if (fstat(file->Fd(), &st) != 0) return Fail(ERROR_GEN_FAILURE), INVALID_SET_FILE_POINTER;
                base = st.st_size;
                break;
            }
            default:
                return Fail(ERROR_INVALID_PARAMETER), INVALID_SET_FILE_POINTER;
        }
        int64_t target = base + distance;
        // Checked before the value becomes unsigned. From position 10, a distance of -4 gives 6,
        // while -11 gives -1 and fails with the position unchanged.
        if (target < 0) return Fail(ERROR_NEGATIVE_SEEK), INVALID_SET_FILE_POINTER;
        // Without a high part the result must fit in 32 bits and differ from 0xFFFFFFFF, the
        // failure value, so 0xFFFFFFFE is the largest allowed.
        if (!lpDistanceToMoveHigh && target > 0xFFFFFFFE)
            return Fail(ERROR_INVALID_PARAMETER), INVALID_SET_FILE_POINTER;
        // A target past the end is accepted and does not change the file's size by itself.
        file->position = uint64_t(target);
        if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = LONG(uint64_t(target) >> 32);
        // A low part that looks like the failure value is told apart by a cleared last error.
        if (DWORD(target) == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
        return DWORD(target);
    });
}

LX_API DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    return Guard(INVALID_FILE_SIZE, [&]() -> DWORD {
        auto file = HandleArg<FileObject>(hFile);
        if (!file) return INVALID_FILE_SIZE;
        struct stat st;
        if (fstat(file->Fd(), &st) != 0) return Fail(ERROR_GEN_FAILURE), INVALID_FILE_SIZE;
        uint64_t size = uint64_t(st.st_size);
        if (lpFileSizeHigh) *lpFileSizeHigh = DWORD(size >> 32);
        // A low half of 0xFFFFFFFF can be a real size: 0x1FFFFFFFF bytes gives high 1 and this low
        // part. The cleared last error tells it apart from a failure.
        if (DWORD(size) == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
        return DWORD(size);
    });
}

// The handle's position becomes the file size, so callers move it with SetFilePointer first; the
// file is cut or grown to match.
LX_API BOOL SetEndOfFile(HANDLE hFile) {
    return Guard(FALSE, [&]() -> BOOL {
        auto file = HandleArg<FileObject>(hFile);
        if (!file) return FALSE;
        if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED), FALSE;
        FileSystem& files = file->file.owner ? *file->file.owner : Files();
        // Resize keeps the storage count in step and can refuse growth; a direct ftruncate would
        // bypass both.
        if (auto r = files.Resize(file->file, file->position); !r) return Fail(r.Error()), FALSE;
        return TRUE;
    });
}

LX_API BOOL FlushFileBuffers(HANDLE hFile) {
    return Guard(FALSE, [&]() -> BOOL {
        auto file = HandleArg<FileObject>(hFile);
        if (!file) return FALSE;
        // A handle without write access succeeds with nothing done.
        if (file->CanWrite() && fsync(file->Fd()) != 0) return Fail(ERROR_WRITE_FAULT), FALSE;
        return TRUE;
    });
}

LX_API BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime) {
    return Guard(FALSE, [&]() -> BOOL {
        auto file = HandleArg<FileObject>(hFile);
        if (!file) return FALSE;
        struct stat st;
        if (fstat(file->Fd(), &st) != 0) return Fail(ERROR_GEN_FAILURE), FALSE;
        // The host's stat structure has no creation time, so the write time is reported for both.
        uint64_t write = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        if (lpCreationTime) *lpCreationTime = ToFt(write);
        if (lpLastAccessTime) *lpLastAccessTime = ToFt(ToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec));
        if (lpLastWriteTime) *lpLastWriteTime = ToFt(write);
        return TRUE;
    });
}

// The creation time is ignored, in line with GetFileTime, which reports the write time in its
// place.
LX_API BOOL SetFileTime(HANDLE hFile, const FILETIME*, const FILETIME* lpLastAccessTime,
                        const FILETIME* lpLastWriteTime) {
    return Guard(FALSE, [&]() -> BOOL {
        auto file = HandleArg<FileObject>(hFile);
        if (!file) return FALSE;
        if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED), FALSE;
        // UTIME_OMIT leaves a time as it is, so a null argument changes nothing.
        struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
        // The order is the one futimens expects: access time first, then write time.
        const FILETIME* given[2] = {lpLastAccessTime, lpLastWriteTime};
        for (int i = 0; i < 2; ++i) {
            if (!given[i]) continue;
            int64_t seconds, nanoseconds;
            FromFileTime(FromFt(*given[i]), seconds, nanoseconds);
            times[i].tv_sec = time_t(seconds);
            times[i].tv_nsec = long(nanoseconds);
        }
        if (futimens(file->Fd(), times) != 0) return Fail(ERROR_INVALID_PARAMETER), FALSE;
        return TRUE;
    });
}

LX_API HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect,
                                 DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName) {
    return Guard(HANDLE(nullptr), [&]() -> HANDLE {
        // The page protection sits in the low byte; the section flags above it are dropped.
        DWORD protect = flProtect & 0xFF;
        if (protect != PAGE_READONLY && protect != PAGE_READWRITE && protect != PAGE_WRITECOPY) {
            return Fail(ERROR_INVALID_PARAMETER), nullptr;
        }
        uint64_t size = (uint64_t(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
        std::optional<std::pair<const FileSystem*, std::u16string>> nameKey;
        if (lpName) {
            // Copied, because the key outlives the call inside namedMappings. Just the first
            // MAX_PATH units count, so longer names that agree up to there mean the same mapping.
            nameKey.emplace(
                &Files(), std::u16string(lpName, std::min<size_t>(
                                                     MAX_PATH, std::char_traits<char16_t>::length(lpName))));
            std::lock_guard lock(namesMutex);
            auto it = namedMappings.find(*nameKey);
            if (it != namedMappings.end()) {
                // Taking a strong reference here keeps the mapping from expiring before its new
                // handle exists. The caller gets the existing mapping with its own size and
                // protection; the file handle and size passed in are not looked at.
                if (auto existing = it->second.lock()) {
                    HANDLE h = Handles().Add(existing, CurrentPid());
                    SetLastError(ERROR_ALREADY_EXISTS);
                    return h;
                }
            }
        }
        auto mapping = std::make_shared<MappingObject>();
        mapping->protect = protect;
        // No file: the mapping is memory only, and its size must be given since there is no file
        // to take it from.
        if (hFile == INVALID_HANDLE_VALUE) {
            if (size == 0) return Fail(ERROR_INVALID_PARAMETER), nullptr;
            // A memory file lets MapViewOfFile use the same mmap path as for real files, and
            // shared views of it see each other's writes. ftruncate makes it zero-filled.
            mapping->memory = UniqueFd(memfd_create("lx-mapping", MFD_CLOEXEC));
            if (!mapping->memory || ftruncate(mapping->memory.Get(), off_t(size)) != 0) {
                return Fail(ERROR_NOT_ENOUGH_MEMORY), nullptr;
            }
            mapping->size = size;
        } else {
            auto file = HandleArg<FileObject>(hFile);
            if (!file) return nullptr;
            bool writable = protect == PAGE_READWRITE;
            // Reading is needed for every protection, as views are mapped with at least PROT_READ.
            // PAGE_WRITECOPY does not need write access, because copied pages do not go back to
            // the file.
            if (!file->CanRead() || (writable && !file->CanWrite()))
                return Fail(ERROR_ACCESS_DENIED), nullptr;
            struct stat st;
            if (fstat(file->Fd(), &st) != 0) return Fail(ERROR_GEN_FAILURE), nullptr;
            uint64_t fileSize = uint64_t(st.st_size);
            if (size == 0) size = fileSize;
            if (size == 0) return Fail(ERROR_FILE_INVALID), nullptr;  // an empty file cannot be mapped
            // The file must cover the whole mapping, as touching a page wholly past its end raises
            // SIGBUS. Mapping 8192 bytes of a 1000-byte file grows it to 8192 under PAGE_READWRITE
            // and fails under the other protections.
            if (size > fileSize) {
                if (!writable) return Fail(ERROR_INVALID_PARAMETER), nullptr;
                FileSystem& files = file->file.owner ? *file->file.owner : Files();
                if (auto r = files.Resize(file->file, size); !r) return Fail(r.Error()), nullptr;
            }
            mapping->file = std::move(file);
            mapping->size = size;
        }
        // Entered only once the mapping is complete, so a lookup by name cannot find a half-made
        // one.
        if (nameKey) {
            std::lock_guard lock(namesMutex);
            namedMappings[*nameKey] = mapping;
        }
        HANDLE h = Handles().Add(std::move(mapping), CurrentPid());
        // Cleared so that the caller can tell a new mapping from the ERROR_ALREADY_EXISTS case
        // above.
        SetLastError(ERROR_SUCCESS);
        return h;
    });
}

LX_API LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                            DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
    return Guard(LPVOID(nullptr), [&]() -> LPVOID {
        auto mapping = HandleArg<MappingObject>(hFileMappingObject);
        if (!mapping) return nullptr;
        uint64_t offset = (uint64_t(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
        // Copy applies only when it is the whole request. Such a view is allowed whatever the
        // mapping's protection, since MAP_PRIVATE keeps its writes from the file and from other
        // views.
        bool copy = dwDesiredAccess == FILE_MAP_COPY;
        bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
        if (write && mapping->protect != PAGE_READWRITE) return Fail(ERROR_ACCESS_DENIED), nullptr;
        // The check that the offset is below the size keeps the subtractions below from wrapping.
        // With a size of 0x18000 and an offset of 0x10000, a length of 0 maps 0x8000 bytes and a
        // request for 0x9000 is refused.
        if (offset % kAllocationGranularity != 0 || offset >= mapping->size) {
            return Fail(ERROR_INVALID_PARAMETER), nullptr;
        }
        uint64_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : mapping->size - offset;
        if (length > mapping->size - offset) return Fail(ERROR_INVALID_PARAMETER), nullptr;
        int prot = PROT_READ | (write || copy ? PROT_WRITE : 0);
        void* base = mmap(nullptr, size_t(length), prot, copy ? MAP_PRIVATE : MAP_SHARED, mapping->Fd(),
                          off_t(offset));
        if (base == MAP_FAILED) return Fail(ERROR_NOT_ENOUGH_MEMORY), nullptr;
        std::lock_guard lock(viewsMutex);
        // Recorded under its base address, the one value UnmapViewOfFile accepts.
        views[reinterpret_cast<uintptr_t>(base)] = View{size_t(length), std::move(mapping)};
        return base;
    });
}

LX_API BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
    return Guard(FALSE, [&]() -> BOOL {
        View view;
        {
            std::lock_guard lock(viewsMutex);
            // Only the exact base address will do; one inside a view fails with
            // ERROR_INVALID_ADDRESS.
            auto it = views.find(reinterpret_cast<uintptr_t>(lpBaseAddress));
            if (it == views.end()) return Fail(ERROR_INVALID_ADDRESS), FALSE;
            view = std::move(it->second);
            // The entry goes before munmap. Once unmapped, the address can be given to a new view
            // on another thread, and erasing afterwards could remove that view's entry. It also
            // makes a second unmap of the same address fail here.
            views.erase(it);
        }
        munmap(const_cast<void*>(lpBaseAddress), view.length);
        return TRUE;  // the mapping goes with its last reference, outside the lock
    });
}

LX_API BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush) {
    return Guard(FALSE, [&]() -> BOOL {
        uintptr_t address = reinterpret_cast<uintptr_t>(lpBaseAddress);
        // Held through msync, so that the view cannot be unmapped while it is being flushed.
        std::lock_guard lock(viewsMutex);
        // Finds the first view starting beyond the address; the one before it is the only
        // candidate to contain it. For a view at 0x10000 of length 0x3000, address 0x12345 is
        // inside and 0x13000 is refused.
        auto it = views.upper_bound(address);
        if (it == views.begin()) return Fail(ERROR_INVALID_ADDRESS), FALSE;
        --it;
        if (address >= it->first + it->second.length) return Fail(ERROR_INVALID_ADDRESS), FALSE;
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        // msync wants a page-aligned start: with 4 KB pages 0x12345 becomes 0x12000. Views start
        // on a page boundary, so this does not reach before the view.
        uintptr_t start = address & ~(page - 1);
        uintptr_t end =
            dwNumberOfBytesToFlush ? address + dwNumberOfBytesToFlush : it->first + it->second.length;
        // A count running past the view is cut to its end rather than refused. In the example
        // above, 0x1000 bytes from 0x12345 would end at 0x13345 and stop at 0x13000.
        end = std::min<uintptr_t>(end, it->first + it->second.length);
        if (msync(reinterpret_cast<void*>(start), end - start, MS_SYNC) != 0)
            return Fail(ERROR_WRITE_FAULT), FALSE;
        return TRUE;
    });
}

LX_API BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    return Guard(FALSE, [&]() -> BOOL {
        auto from = PathArg(lpExistingFileName);
        auto to = PathArg(lpNewFileName);
        if (!from || !to) return FALSE;
        return FromResult(Files().Copy(*from, *to, bFailIfExists != FALSE));
    });
}

LX_API BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    return Guard(FALSE, [&]() -> BOOL {
        auto from = PathArg(lpExistingFileName);
        auto to = PathArg(lpNewFileName);
        if (!from || !to) return FALSE;
        return FromResult(Files().Move(*from, *to));
    });
}

LX_API BOOL DeleteFileW(LPCWSTR lpFileName) {
    return Guard(FALSE, [&]() -> BOOL {
        auto path = PathArg(lpFileName);
        // A null path stops at the left side with the error PathArg set; the folder calls and
        // SetFileAttributesW below work the same way.
        return path && FromResult(Files().Delete(*path));
    });
}

LX_API BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    return Guard(FALSE, [&]() -> BOOL {
        auto path = PathArg(lpPathName);
        return path && FromResult(Files().CreateFolder(*path));
    });
}

LX_API BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
    return Guard(FALSE, [&]() -> BOOL {
        auto path = PathArg(lpPathName);
        return path && FromResult(Files().RemoveFolder(*path));
    });
}

LX_API DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    return Guard(INVALID_FILE_ATTRIBUTES, [&]() -> DWORD {
        auto path = PathArg(lpFileName);
        if (!path) return INVALID_FILE_ATTRIBUTES;
        auto attributes = Files().GetAttributes(*path);
        // Tests whether the call succeeded, not the value, so an attribute value of 0 is still a
        // success.
        if (!attributes) return Fail(attributes.Error()), INVALID_FILE_ATTRIBUTES;
        return *attributes;
    });
}

LX_API BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
    return Guard(FALSE, [&]() -> BOOL {
        auto path = PathArg(lpFileName);
        return path && FromResult(Files().SetAttributes(*path, dwFileAttributes));
    });
}

LX_API BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                 LPVOID lpFileInformation) {
    return Guard(FALSE, [&]() -> BOOL {
        if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation)
            return Fail(ERROR_INVALID_PARAMETER), FALSE;
        auto path = PathArg(lpFileName);
        if (!path) return FALSE;
        auto info = Files().Stat(*path);
        if (!info) return Fail(info.Error()), FALSE;
        auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
        // All fields of the structure are set from here on, so it needs no clearing first; on
        // failure the caller's structure is untouched.
        data->dwFileAttributes = info->attributes;
        data->ftCreationTime = ToFt(info->creationTime);
        data->ftLastAccessTime = ToFt(info->accessTime);
        data->ftLastWriteTime = ToFt(info->writeTime);
        data->nFileSizeHigh = DWORD(info->size >> 32);
        data->nFileSizeLow = DWORD(info->size);
        return TRUE;
    });
}

LX_API HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    return Guard(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
        if (!lpFindFileData) return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
        auto pattern = PathArg(lpFileName);
        if (!pattern) return INVALID_HANDLE_VALUE;
        auto found = Files().Find(*pattern);
        if (!found) return Fail(found.Error()), INVALID_HANDLE_VALUE;
        // Needs at least one entry, so Find has to report no match as an error and not as an empty
        // list. It must also come before the results are moved into the FindObject.
        FillFindData(found->front(), lpFindFileData);
        return Handles().Add(std::make_shared<FindObject>(std::move(*found)), CurrentPid());
    });
}

LX_API BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    return Guard(FALSE, [&]() -> BOOL {
        auto find = HandleArg<FindObject>(hFindFile);
        if (!find) return FALSE;
        if (!lpFindFileData) return Fail(ERROR_INVALID_PARAMETER), FALSE;
        // With three results, FindFirstFileW gives entry 0, two calls here give 1 and 2, and the
        // next one fails. The index stays put then, so further calls fail the same way.
        if (find->next >= find->results.size()) return Fail(ERROR_NO_MORE_FILES), FALSE;
        FillFindData(find->results[find->next++], lpFindFileData);
        return TRUE;
    });
}

LX_API BOOL FindClose(HANDLE hFindFile) {
    return Guard(FALSE, [&]() -> BOOL {
        if (!HandleArg<FindObject>(hFindFile)) return FALSE;  // other kinds of handle are not closed here
        Handles().Close(hFindFile);
        return TRUE;
    });
}

LX_API DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
    return Guard(DWORD(0), [&]() -> DWORD {
        std::u16string path = Files().TempPath();
        // The length returned counts the terminator only when the buffer is too small. For
        // "\Temp\", 6 units, a buffer of 6 gets 7 back and nothing written; a buffer of 7 is
        // filled and gets 6.
        if (!lpBuffer || nBufferLength <= path.size()) return DWORD(path.size() + 1);
        std::copy(path.begin(), path.end(), lpBuffer);
        lpBuffer[path.size()] = 0;
        return DWORD(path.size());
    });
}
