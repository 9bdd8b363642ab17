// What the file layer keeps in the image between commands so that a command does not read a large folder
// or count the whole object store again: the names of large folders and the storage in use.
//
// Nothing kept is trusted on its own. Every kept record carries the signature (device, inode, write time)
// of the host folders it describes, and a folder's write time changes whenever an entry is made, removed
// or renamed in it; a record whose folders no longer match is ignored and the folder is read again. After
// the file layer changes a folder it sets the folder's write time back past the clock's granularity, so
// that a change made later by anyone, even within the same clock tick, gives the folder a time of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lx::kept {

struct FolderSig {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t sec = 0;
    int64_t nsec = 0;
    bool operator==(const FolderSig&) const = default;
};

std::optional<FolderSig> SigOf(const std::filesystem::path& dir);
std::optional<FolderSig> SigOfFd(int fd);
// True when a folder's write time is so recent that a change in the same clock tick would not show.
bool Recent(const FolderSig& sig);
// Sets a folder the caller just changed back past the clock's granularity and returns its signature
// then; nothing when the host's file system cannot hold the time exactly (nothing is kept for it).
std::optional<FolderSig> Settle(const std::filesystem::path& dir);

// One name of a folder: its folded key (as the folder index looks names up) and its host name.
struct Name {
    std::u16string key;
    std::string host;
    bool isDir = false;
};

// The names of a folder as they were when written, hashed by key, read in place from a mapped file.
class Base {
  public:
    static std::shared_ptr<Base> Open(const std::filesystem::path& file, uint64_t id,
                                      std::string_view folder);
    ~Base();
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
    std::optional<Name> Find(std::u16string_view key) const;
    size_t Size() const { return count_; }
    uint64_t Id() const { return id_; }
    // Every name, in key order; false when the file is damaged.
    bool ForEach(const std::function<void(Name&&)>& f) const;

  private:
    Base() = default;
    size_t BucketStart(size_t bucket) const;
    std::optional<Name> EntryAt(size_t at, size_t end, size_t& next) const;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t count_ = 0;
    size_t buckets_ = 1;
    size_t table_ = 0;  // where the buckets' starts are
    uint64_t id_ = 0;
};

// Writes names as a folder's base, whole or not at all.
bool WriteBase(const std::filesystem::path& file, uint64_t id, std::string_view folder,
               std::vector<Name> names);

// What changed in a folder since its base: names added or replaced, and names removed.
struct Delta {
    uint64_t baseId = 0;
    FolderSig sig;  // of the folder when these names were last right
    std::vector<Name> added;
    std::vector<std::u16string> removed;
};

// Everything kept but the bases, in one small file read when a file system opens: the storage in use
// with the signature of every RAM folder it was counted from, and the changes of each large folder
// since its base (by its path relative to the image).
struct State {
    bool storageKept = false;
    uint64_t used[2] = {0, 0};
    std::vector<std::pair<std::string, FolderSig>> ramFolders;
    std::vector<std::pair<std::string, Delta>> folders;
};
std::optional<State> ReadState(const std::filesystem::path& file);
bool WriteState(const std::filesystem::path& file, const State& state);

// Where a folder's kept names live, by its path relative to the image.
std::filesystem::path FileFor(const std::filesystem::path& keptDir, std::string_view folder, const char* ext);
uint64_t NewId();

}  // namespace lx::kept
