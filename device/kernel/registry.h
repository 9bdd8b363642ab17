// The device's registry: the key tree, its HKEY handles and its hives on disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/reg_file.h"
#include "lx/registry.h"

namespace lx {

class ImageJournal;

// A platform error code from a registry operation that failed.
struct RegError {
    LONG code;
};

// A value, or the platform error code (ERROR_FILE_NOT_FOUND, ERROR_KEY_DELETED, ...) that stands instead.
template <class T>
class RegResult {
  public:
    RegResult(T value) : value_(std::move(value)) {}
    RegResult(RegError error) : error_(error.code) {}
    bool Ok() const { return value_.has_value(); }
    LONG Error() const { return error_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

  private:
    std::optional<T> value_;
    LONG error_ = ERROR_SUCCESS;
};

struct RegValue {
    std::u16string name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

struct RegSubKey {
    std::u16string name;
    std::u16string keyClass;
};

struct RegKeyInfo {
    std::u16string keyClass;
    uint32_t subKeys = 0;
    uint32_t maxSubKeyChars = 0;  // longest subkey name, without the terminator
    uint32_t maxClassChars = 0;
    uint32_t values = 0;
    uint32_t maxValueNameChars = 0;
    uint32_t maxValueBytes = 0;
};

struct RegCreated {
    HKEY key;
    bool created;  // false when the key already existed
};

// A file the registry refused: which one, and where in it. Nothing of a refused file is applied.
struct RegFileError {
    std::filesystem::path file;
    size_t line = 0;  // 0 when it could not be read at all, or the fault is not on one line
    std::string message;
};

class Registry {
  public:
    // One hive file per root in hiveDir (HKLM.reg, HKCU.reg, HKCR.reg). With an empty path the registry
    // lives in memory only and flushing succeeds without writing anything.
    explicit Registry(std::filesystem::path hiveDir = {});
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const std::filesystem::path& HiveDir() const { return hiveDir_; }
    // The image journal that keeps each hive's old file before it is replaced, or null.
    void SetJournal(ImageJournal* journal) { journal_ = journal; }

    // Replaces the whole tree with the hives on disk (a missing file is an empty root). When any hive is
    // malformed nothing changes. Handles opened before refer to deleted keys afterwards.
    std::optional<RegFileError> Load();
    // Writes the hive of a root when it changed since it was last loaded or written: temporary file,
    // fsync, rename over the hive, fsync of the folder. ERROR_REGISTRY_IO_FAILED when that fails.
    LONG Flush(RegRoot root, bool evenIfUnchanged = false);
    LONG FlushAll();
    // The hive's text exactly as Flush writes it.
    std::string HiveText(RegRoot root) const;
    // Merges a .reg file (UTF-8 or UTF-16 with BOM) into the tree, as at first boot or a hard reset.
    std::optional<RegFileError> ApplyRegFile(const std::filesystem::path& file);
    std::optional<RegFileError> ApplyRegText(std::string_view bytes);

    // Handle operations behind the Reg* calls. A parent is a root HKEY or an open handle; paths are
    // relative to it, may begin with '\' and name the parent itself when empty. New handles are owned by
    // ownerPid until closed or until CloseHandlesOf(ownerPid).
    RegResult<RegCreated> CreateKey(HKEY parent, std::u16string_view path, std::u16string_view keyClass,
                                    uint32_t ownerPid = 0);
    RegResult<HKEY> OpenKey(HKEY parent, std::u16string_view path, uint32_t ownerPid = 0);
    LONG CloseKey(HKEY key);
    void CloseHandlesOf(uint32_t pid);
    size_t OpenHandleCount() const;

    RegResult<RegValue> QueryValue(HKEY key, std::u16string_view name) const;
    LONG SetValue(HKEY key, std::u16string_view name, uint32_t type, std::span<const uint8_t> data);
    LONG DeleteValue(HKEY key, std::u16string_view name);
    // Deletes the key at path below parent with all its subkeys; roots cannot be deleted.
    LONG DeleteKey(HKEY parent, std::u16string_view path);
    // Subkeys in case-insensitive name order, values in the order they were first set; both O(1).
    // ERROR_NO_MORE_ITEMS past the end.
    RegResult<RegSubKey> EnumKey(HKEY key, uint32_t index) const;
    RegResult<RegValue> EnumValue(HKEY key, uint32_t index) const;
    RegResult<RegKeyInfo> QueryInfo(HKEY key) const;
    // Flushes the hive the key belongs to.
    LONG FlushKey(HKEY key);
    // Changes with every change of a key or value; unique across the registries of the process, so that a
    // cache keyed on it never takes one registry's state for another's.
    uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

    // Host-side access by root and path (lxdev reg). SetValue creates the key when it is missing.
    RegResult<RegValue> QueryValue(RegRoot root, std::u16string_view path, std::u16string_view name) const;
    LONG SetValue(RegRoot root, std::u16string_view path, std::u16string_view name, uint32_t type,
                  std::span<const uint8_t> data);
    LONG DeleteValue(RegRoot root, std::u16string_view path, std::u16string_view name);
    LONG DeleteKey(RegRoot root, std::u16string_view path);
    bool KeyExists(RegRoot root, std::u16string_view path) const;
    // The key and everything below it as .reg text (UTF-8, with the version line).
    RegResult<std::string> ExportText(RegRoot root, std::u16string_view path) const;
    // The same written durably to a host file, as UTF-16LE with BOM when utf16 is set.
    LONG ExportKey(RegRoot root, std::u16string_view path, const std::filesystem::path& file,
                   bool utf16) const;

  private:
    struct Key;
    struct Resolved;
    struct HandleEntry {
        std::shared_ptr<Key> key;
        RegRoot root;
        uint32_t owner;
    };

    Resolved ResolveLocked(HKEY key) const;
    Key* FindLocked(Key* from, std::u16string_view path) const;
    HKEY AddHandleLocked(std::shared_ptr<Key> key, RegRoot root, uint32_t owner);
    LONG SetValueLocked(Key& key, RegRoot root, std::u16string_view name, uint32_t type,
                        std::span<const uint8_t> data);
    LONG DeleteKeyLocked(Key* parent, RegRoot root, std::u16string_view path);
    void WriteKeyLocked(RegWriter& out, RegRoot root, const Key& key,
                        std::vector<std::u16string_view>& path) const;
    std::string HiveTextLocked(RegRoot root) const;
    // Writes the index of a root's tree beside its hive, whose text has this size and hash.
    void WriteIndexLocked(RegRoot root, uint64_t textSize, uint64_t textHash) const;
    std::optional<RegFileError> ValidateLocked(const RegDocument& doc, std::optional<RegRoot> onlyRoot) const;
    void ApplyLocked(RegDocument& doc);  // takes the values out of doc
    void MarkDirty(RegRoot root) {
        dirty_[RootIndex(root)] = true;
        generation_.store(NextGeneration(), std::memory_order_release);
    }
    static uint64_t NextGeneration();

    std::filesystem::path hiveDir_;
    ImageJournal* journal_ = nullptr;
    mutable std::mutex mutex_;  // host tools may use the registry while the device is paused
    std::shared_ptr<Key> roots_[3];
    bool dirty_[3] = {false, false, false};
    // The size of each hive's last text, to make room for the next one at once.
    mutable size_t lastHiveBytes_[3] = {0, 0, 0};
    std::unordered_map<uintptr_t, HandleEntry> handles_;
    uintptr_t nextHandle_ = 4;
    std::atomic<uint64_t> generation_{NextGeneration()};
};

// The registry of the calling thread's device, or the one a RegistryBinding gave the thread.
Registry& Reg();

// While it lives, the calling thread's Reg* calls go to the given registry, whether or not the thread is a
// device thread: host tools edit an image's registry without booting it, and tests drive the calls alone.
class RegistryBinding {
  public:
    explicit RegistryBinding(Registry& registry);
    ~RegistryBinding();
    RegistryBinding(const RegistryBinding&) = delete;
    RegistryBinding& operator=(const RegistryBinding&) = delete;

  private:
    Registry* previous_;
};

}  // namespace lx
