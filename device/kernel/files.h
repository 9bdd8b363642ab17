// The device's file system: device paths over a ROM layer and a RAM layer of host folders.
//
// An image holds rom/ (factory files, never written by the device) and ram/ (the object store). A device
// path resolves in RAM first, then in ROM; folders exist when either layer has them and list both layers
// merged. Names compare without regard to letter case through an in-memory index per host folder, kept up
// to date by the operations here, since every write to the layers goes through this class.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lx/base.h"
#include "lx/errors.h"
#include "lx/files.h"

struct LxFile;  // lx/crtio.h

namespace lx {

class ImageJournal;
class FileSystem;

// A platform error code (ERROR_FILE_NOT_FOUND, ...) carried out of a failed operation.
struct FsError {
    DWORD code;
};

template <class T>
class [[nodiscard]] FsResult {
  public:
    FsResult(T value) : value_(std::move(value)) {}
    FsResult(FsError error) : error_(error.code) {}
    bool Ok() const { return value_.has_value(); }
    explicit operator bool() const { return Ok(); }
    DWORD Error() const { return error_; }
    T& Value() & { return *value_; }
    T&& Value() && { return std::move(*value_); }
    T& operator*() & { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

  private:
    std::optional<T> value_;
    DWORD error_ = ERROR_SUCCESS;
};

template <>
class [[nodiscard]] FsResult<void> {
  public:
    FsResult() = default;
    FsResult(FsError error) : error_(error.code) {}
    bool Ok() const { return error_ == ERROR_SUCCESS; }
    explicit operator bool() const { return Ok(); }
    DWORD Error() const { return error_; }

  private:
    DWORD error_ = ERROR_SUCCESS;
};

// Host identity of an open file, the key of the sharing rules.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};
struct FileIdHash {
    size_t operator()(const FileId& id) const noexcept { return std::hash<uint64_t>()(id.ino * 31 + id.dev); }
};

class ShareTable;

// One open of a file as the sharing rules see it; leaving scope ends the open.
class ShareToken {
  public:
    ShareToken() = default;
    ShareToken(std::shared_ptr<ShareTable> table, FileId id, uint64_t openId)
        : table_(std::move(table)), id_(id), openId_(openId) {}
    ShareToken(ShareToken&& other) noexcept { *this = std::move(other); }
    ShareToken& operator=(ShareToken&& other) noexcept;
    ~ShareToken() { Reset(); }
    void Reset();

  private:
    std::shared_ptr<ShareTable> table_;
    FileId id_;
    uint64_t openId_ = 0;
};

// A host file descriptor that closes itself.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// An open device file: the host descriptor (read-write when the open asked for writing) and its place in
// the sharing rules.
struct OpenedFile {
    UniqueFd fd;
    ShareToken share;
    FileId id;
    DWORD access = 0;
    bool existed = false;  // CREATE_ALWAYS / OPEN_ALWAYS found the file already there
    bool inRom = false;
    std::u16string devicePath;
    FileSystem* owner = nullptr;  // whose storage the file's writes count against
};

struct ResolvedPath {
    std::filesystem::path hostPath;  // in the layer that answers: RAM first, then ROM
    bool inRom = false;
    bool isDirectory = false;
    std::u16string devicePath;  // absolute, in the letter case the names were created with
};

// One entry of a folder listing or a search.
struct FileInfo {
    std::u16string name;
    DWORD attributes = 0;
    uint64_t size = 0;
    uint64_t creationTime = 0;  // FILETIME values: 100 ns units since 1601
    uint64_t accessTime = 0;
    uint64_t writeTime = 0;
    uint32_t oid = 0;
    bool inRom = false;
    std::filesystem::path hostPath;
};

using PinToken = uint64_t;

class FileSystem {
  public:
    // Opens the file system of an image folder; rom/ and ram/ are made when missing. With a journal,
    // every change to the image's files is recorded there first, so that it can be undone as a whole.
    explicit FileSystem(std::filesystem::path image, ImageJournal* journal = nullptr);
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    const std::filesystem::path& Image() const { return image_; }

    FsResult<ResolvedPath> Resolve(std::u16string_view devicePath);
    // Host path where the RAM file of a device path lives or will be made; the RAM folders of the path
    // are made (with the case of their ROM twins). The name is entered in the folder index.
    FsResult<std::filesystem::path> HostPathForNew(std::u16string_view devicePath);

    // A loaded module cannot be deleted, overwritten or opened for writing, but can be renamed.
    FsResult<PinToken> PinModule(const std::filesystem::path& hostPath);
    void Unpin(PinToken token);

    // CreateFile: access GENERIC_READ/GENERIC_WRITE, share FILE_SHARE_*, disposition CREATE_NEW ...
    // TRUNCATE_EXISTING, attributes FILE_ATTRIBUTE_* for a file that is made.
    FsResult<OpenedFile> Open(std::u16string_view devicePath, DWORD access, DWORD share, DWORD disposition,
                              DWORD attributes = FILE_ATTRIBUTE_NORMAL);
    FsResult<void> Copy(std::u16string_view from, std::u16string_view to, bool failIfExists);
    FsResult<void> Move(std::u16string_view from, std::u16string_view to);
    FsResult<void> Delete(std::u16string_view devicePath);
    FsResult<void> CreateFolder(std::u16string_view devicePath);
    FsResult<void> RemoveFolder(std::u16string_view devicePath);
    // Removes the empty RAM folder that stands over a ROM folder of the same name (made when a file was
    // written there), so that the path is the factory's folder alone again. ERROR_DIR_NOT_EMPTY when it
    // holds anything, ERROR_FILE_NOT_FOUND when there is no such RAM twin.
    FsResult<void> DropEmptyRamTwin(std::u16string_view devicePath);
    FsResult<DWORD> GetAttributes(std::u16string_view devicePath);
    FsResult<void> SetAttributes(std::u16string_view devicePath, DWORD attributes);
    FsResult<FileInfo> Stat(std::u16string_view devicePath);
    // Entries of a folder (both layers, RAM winning), sorted by name without regard to case.
    FsResult<std::vector<FileInfo>> List(std::u16string_view folder);
    // FindFirstFile: the entries matching the last component of a pattern such as "\Windows\*.dll",
    // without their host paths when the pattern has wildcards.
    FsResult<std::vector<FileInfo>> Find(std::u16string_view pattern);
    // The temporary folder "\Temp\", made when missing.
    std::u16string TempPath();

    // Host-side transfers for the image tools: PutFile writes a RAM file as a copy onto it would, or with
    // rom set a factory file straight into rom/ (attributes then go to the ROM table).
    FsResult<void> PutFile(const std::filesystem::path& hostSource, std::u16string_view devicePath, bool rom,
                           std::optional<DWORD> attributes = std::nullopt);
    FsResult<void> GetFile(std::u16string_view devicePath, const std::filesystem::path& hostTarget);

    // Forgets every folder index, for when something outside the device changed the layers.
    void Invalidate();

    // Writes to an open file and sets its size within the storage the device has: beyond it the write
    // fails with ERROR_DISK_FULL and nothing of it is written. Every write to the image goes through here.
    FsResult<void> WriteAt(const OpenedFile& file, const void* data, size_t size, uint64_t offset);
    FsResult<void> Resize(const OpenedFile& file, uint64_t size);

    // The storage of a handheld: the object store (everything in RAM) and the storage card (the RAM
    // folder "\Storage Card"); a limit of 0 is no limit. Usage is known from the first time limits are set:
    // the figure the last command kept when every RAM folder is as it left them, else counted from the files.
    struct Storage {
        uint64_t total = 0;  // 0: no limit
        uint64_t used = 0;
    };
    void SetStorageLimits(uint64_t objectStore, uint64_t card);
    // Counts the storage in use from the files again; false when the figure known before was wrong (a file
    // changed in place from outside the device), which is then kept right.
    bool RecountStorage();

    // Attribute entries that name no file of their layer (left by a change made outside the device):
    // their device paths, folded, with "rom:" or "ram:" in front. With drop set they are removed.
    std::vector<std::u16string> StaleAttributes(bool drop);
    Storage ObjectStore();
    Storage Card();

  private:
    struct Impl;
    std::filesystem::path image_;
    std::unique_ptr<Impl> impl_;
};

// The device's platform-style wildcard match (`*`, `?`, "*.*" matching names without a dot too),
// without regard to letter case.
bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern);

// Seconds since 1970 plus nanoseconds as a FILETIME value, and back.
uint64_t ToFileTime(int64_t seconds, int64_t nanoseconds);
void FromFileTime(uint64_t fileTime, int64_t& seconds, int64_t& nanoseconds);

// The file system of the calling thread's device.
FileSystem& Files();

// The device runtime's fopen over a given file system; null with the last error set on failure.
LxFile* OpenCrtFile(FileSystem& files, std::u16string_view path, std::u16string_view mode);

}  // namespace lx
