#include "kernel/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_set>

#include "kernel/files_kept.h"
#include "kernel/journal.h"
#include "kernel/text.h"

namespace lx {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kRamSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;
constexpr DWORD kRomSettable = kRamSettable | FILE_ATTRIBUTE_ROMMODULE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr size_t kHostNameMax = 255;                          // bytes of one UTF-8 name on the host
constexpr uint64_t kEpochDifference = 116444736000000000ull;  // 1601 to 1970 in 100 ns units

DWORD ErrorFromErrno(int e, DWORD notFound = ERROR_FILE_NOT_FOUND) {
    switch (e) {
        case ENOENT:
            return notFound;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        default:
            return ERROR_GEN_FAILURE;
    }
}

FsError Errno(DWORD notFound = ERROR_FILE_NOT_FOUND) {
    return FsError{ErrorFromErrno(errno, notFound)};
}

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

bool IsWildcard(char16_t c) {
    return c == u'*' || c == u'?';
}

bool IsInvalidNameChar(char16_t c) {
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || IsWildcard(c);
}

// Splits a device path into its names; a relative path counts from the root, as the handheld has no
// current folder. Wildcards are let through in the last name only when a search asks for them.
FsResult<std::vector<std::u16string>> ParsePath(std::u16string_view path, bool wildcardsInLast = false) {
    if (path.size() >= MAX_PATH) return FsError{ERROR_FILENAME_EXCED_RANGE};
    if (path.empty()) return FsError{ERROR_PATH_NOT_FOUND};
    std::vector<std::u16string> names;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i])) ++i;
        size_t start = i;
        while (i < path.size() && !IsSeparator(path[i])) ++i;
        if (start == i) break;
        std::u16string_view name = path.substr(start, i - start);
        if (name == u".") continue;
        if (name == u"..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        bool last = i >= path.size() || path.find_first_not_of(u"\\/", i) == std::u16string_view::npos;
        for (char16_t c : name) {
            if (IsInvalidNameChar(c) && !(last && wildcardsInLast && IsWildcard(c))) {
                return FsError{ERROR_INVALID_NAME};
            }
        }
        if (ToUtf8(name).size() > kHostNameMax) return FsError{ERROR_FILENAME_EXCED_RANGE};
        names.emplace_back(name);
    }
    return names;
}

std::u16string JoinPath(const std::vector<std::u16string>& names, size_t count) {
    std::u16string out;
    for (size_t i = 0; i < count; ++i) {
        out += u'\\';
        out += names[i];
    }
    return out.empty() ? std::u16string(u"\\") : out;
}

std::u16string JoinPath(const std::vector<std::u16string>& names) {
    return JoinPath(names, names.size());
}

FileId IdOf(const struct stat& st) {
    return FileId{st.st_dev, st.st_ino};
}

uint64_t WriteTimeOf(const struct stat& st) {
    return ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Copies a whole host file from one descriptor into another and keeps the source's write time, as a copy
// on the handheld does. `guard` is asked before each piece is written, with the size the file grows to.
template <class Guard>
FsResult<void> CopyContents(int from, int to, Guard&& guard) {
    std::vector<char> buffer(1 << 16);
    off_t offset = 0;
    for (;;) {
        ssize_t n = pread(from, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FsError{ERROR_READ_FAULT};
        }
        if (n == 0) break;
        if (auto allowed = guard(uint64_t(offset + n)); !allowed) return allowed;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = pwrite(to, buffer.data() + done, size_t(n - done), offset + done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return Errno();
            }
            done += w;
        }
        offset += n;
    }
    if (auto allowed = guard(uint64_t(offset)); !allowed) return allowed;
    if (ftruncate(to, offset) != 0) return Errno();
    struct stat st;
    if (fstat(from, &st) == 0) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(to, times);
    }
    return {};
}

bool IsEmptyFolder(const fs::path& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return true;
    bool empty = true;
    while (dirent* e = readdir(d)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") {
            empty = false;
            break;
        }
    }
    closedir(d);
    return empty;
}

bool MatchFolded(std::u16string_view name, std::u16string_view pattern) {
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n, ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

}  // namespace

uint64_t ToFileTime(int64_t seconds, int64_t nanoseconds) {
    return uint64_t(seconds * 10000000 + nanoseconds / 100) + kEpochDifference;
}

void FromFileTime(uint64_t fileTime, int64_t& seconds, int64_t& nanoseconds) {
    int64_t units = int64_t(fileTime - kEpochDifference);
    seconds = units / 10000000;
    nanoseconds = (units % 10000000) * 100;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        --seconds;
    }
}

bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern) {
    std::u16string n = FoldCase(name), p = FoldCase(pattern);
    if (MatchFolded(n, p)) return true;
    // The platform lets a trailing ".*" also match names without any dot ("*.*" is everything) and a
    // trailing "." match names without an extension.
    if (p.size() >= 2 && p.ends_with(u".*") &&
        MatchFolded(n, std::u16string_view(p).substr(0, p.size() - 2))) {
        return true;
    }
    if (p.ends_with(u'.') && n.find(u'.') == std::u16string::npos) return MatchFolded(n + u'.', p);
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Sharing

class ShareTable {
  public:
    // Records an open unless it conflicts with the opens already recorded for the file. `effective` is
    // the access the open uses on the file (a truncating create writes even when asking only to read).
    FsResult<uint64_t> TryOpen(FileId id, DWORD access, DWORD share, DWORD effective) {
        std::lock_guard lock(mutex_);
        if ((effective & GENERIC_WRITE) && PinnedLocked(id)) return FsError{ERROR_SHARING_VIOLATION};
        auto& opens = opens_[id];
        DWORD want = effective & kReadWrite;
        if (want != 0) {
            for (const Open& o : opens) {
                DWORD have = o.access & kReadWrite;
                if (have == 0) continue;  // an open without read or write access shares everything
                bool conflict = ((want & GENERIC_READ) && !(o.share & FILE_SHARE_READ)) ||
                                ((want & GENERIC_WRITE) && !(o.share & FILE_SHARE_WRITE)) ||
                                ((have & GENERIC_READ) && !(share & FILE_SHARE_READ)) ||
                                ((have & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE));
                if (conflict) return FsError{ERROR_SHARING_VIOLATION};
            }
        }
        uint64_t openId = next_++;
        opens.push_back(Open{openId, want == 0 ? 0 : access, share});
        return openId;
    }

    void Close(FileId id, uint64_t openId) {
        std::lock_guard lock(mutex_);
        auto it = opens_.find(id);
        if (it == opens_.end()) return;
        std::erase_if(it->second, [&](const Open& o) { return o.id == openId; });
        if (it->second.empty()) opens_.erase(it);
    }

    bool DeleteBlocked(FileId id) {
        std::lock_guard lock(mutex_);
        if (PinnedLocked(id)) return true;
        auto it = opens_.find(id);
        if (it == opens_.end()) return false;
        return std::any_of(it->second.begin(), it->second.end(), [](const Open& o) {
            return (o.access & kReadWrite) != 0 && !(o.share & FILE_SHARE_DELETE);
        });
    }

    // A deleted file's opens stay valid but must not be mistaken for a later file on the same inode.
    void Forget(FileId id) {
        std::lock_guard lock(mutex_);
        opens_.erase(id);
    }

    PinToken Pin(FileId id) {
        std::lock_guard lock(mutex_);
        PinToken token = next_++;
        pins_.emplace(token, id);
        return token;
    }

    void Unpin(PinToken token) {
        std::lock_guard lock(mutex_);
        pins_.erase(token);
    }

  private:
    struct Open {
        uint64_t id;
        DWORD access;
        DWORD share;
    };
    bool PinnedLocked(FileId id) const {
        return std::any_of(pins_.begin(), pins_.end(), [&](const auto& p) { return p.second == id; });
    }
    std::mutex mutex_;
    std::unordered_map<FileId, std::vector<Open>, FileIdHash> opens_;
    std::unordered_map<PinToken, FileId> pins_;
    uint64_t next_ = 1;
};

ShareToken& ShareToken::operator=(ShareToken&& other) noexcept {
    if (this != &other) {
        Reset();
        table_ = std::move(other.table_);
        id_ = other.id_;
        openId_ = std::exchange(other.openId_, 0);
    }
    return *this;
}

void ShareToken::Reset() {
    if (table_) table_->Close(id_, openId_);
    table_.reset();
    openId_ = 0;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) close(fd_);
}

// ---------------------------------------------------------------------------------------------------------
// The layers

// The names of one host folder by folded name. A large folder's names come from what the last command
// kept (a base read in place, plus its changes) instead of reading the folder again.
struct IndexEntry {
    std::u16string name;
    std::string hostName;
    bool isDir = false;
    bool pending = false;  // named by HostPathForNew, not made on the host yet
};

class FolderIndex {
  public:
    FolderIndex() = default;
    explicit FolderIndex(std::shared_ptr<kept::Base> base) : base_(std::move(base)) {}

    IndexEntry* Find(const std::u16string& key) {
        if (auto it = entries_.find(key); it != entries_.end()) return &it->second;
        if (!base_ || removed_.count(key)) return nullptr;
        auto hit = base_->Find(key);
        if (!hit) return nullptr;
        std::u16string name = FromUtf8(hit->host);
        return &entries_.emplace(key, IndexEntry{std::move(name), std::move(hit->host), hit->isDir})
                    .first->second;
    }
    void Set(const std::u16string& key, IndexEntry entry) {
        entries_[key] = std::move(entry);
        if (base_) {
            removed_.erase(key);
            changed_.insert(key);
        }
    }
    void Erase(const std::u16string& key) {
        entries_.erase(key);
        if (base_) {
            changed_.erase(key);
            removed_.insert(key);
        }
    }
    // Every folded name; false when the kept base turned out damaged (the caller reads the folder).
    bool Keys(std::vector<std::u16string>& keys) const {
        if (!base_) {
            keys.reserve(entries_.size());
            for (const auto& [key, entry] : entries_) keys.push_back(key);
            return true;
        }
        keys.reserve(base_->Size() + changed_.size());
        bool whole = base_->ForEach([&](kept::Name&& n) {
            if (!removed_.count(n.key) && !changed_.count(n.key)) keys.push_back(std::move(n.key));
        });
        for (const std::u16string& key : changed_) keys.push_back(key);
        return whole;
    }
    size_t Size() const { return base_ ? base_->Size() + changed_.size() : entries_.size(); }
    bool HasPending() const {
        return std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e.second.pending; });
    }
    const std::shared_ptr<kept::Base>& KeptBase() const { return base_; }
    size_t Changes() const { return changed_.size() + removed_.size(); }
    // Every name now, for a new base.
    bool AllNames(std::vector<kept::Name>& out) const {
        std::vector<std::u16string> keys;
        if (!Keys(keys)) return false;
        out.reserve(keys.size());
        for (std::u16string& key : keys) {
            if (auto it = entries_.find(key); it != entries_.end()) {
                out.push_back(kept::Name{std::move(key), it->second.hostName, it->second.isDir});
            } else if (auto hit = base_->Find(key)) {
                out.push_back(std::move(*hit));
            }
        }
        return true;
    }
    // What changed since the base.
    void Changes(kept::Delta& delta) const {
        for (const std::u16string& key : changed_) {
            const IndexEntry& e = entries_.at(key);
            delta.added.push_back(kept::Name{key, e.hostName, e.isDir});
        }
        delta.removed.assign(removed_.begin(), removed_.end());
    }

    std::optional<kept::FolderSig> sigAtRead;  // the folder's signature when its names were read from it
    bool read = false;                         // read from the host folder in this process, not kept

  private:
    std::shared_ptr<kept::Base> base_;
    std::unordered_map<std::u16string, IndexEntry> entries_;  // without a base: all names
    std::unordered_set<std::u16string> changed_, removed_;    // with a base: what differs from it
};

struct FileSystem::Impl {
    // One name found in one layer, checked against the host.
    struct Hit {
        fs::path host;
        std::u16string name;
        bool isDir = false;
        struct stat st {};
    };

    // Where a device path stands in both layers.
    struct Located {
        bool parentMissing = false;
        bool isRoot = false;
        std::vector<std::u16string> names;  // real names of the parent folders
        std::optional<fs::path> ramParent, romParent;
        std::optional<Hit> ram, rom;
        bool Exists() const { return isRoot || ram || rom; }
        const Hit* Target() const { return ram ? &*ram : rom ? &*rom : nullptr; }
        bool TargetInRom() const { return !ram && rom; }
    };

    fs::path image, ram, rom, ramTable, romTable, keptDir, keptState;
    ImageJournal* journal = nullptr;
    FileSystem* self = nullptr;
    // Storage of the object store [0] and the storage card [1]: limit 0 is none.
    uint64_t limit[2] = {0, 0};
    uint64_t used[2] = {0, 0};
    std::shared_ptr<ShareTable> shares = std::make_shared<ShareTable>();
    std::unordered_map<std::string, FolderIndex> indexes;                    // by host folder path
    std::unordered_map<std::u16string, DWORD> ramAttributes, romAttributes;  // by folded device path
    std::mutex mutex;

    // What is kept between commands (see files_kept.h). The storage in use is kept with the signature of
    // every RAM folder; the kept figure is removed before this file system's first change to the image
    // and written again at the end, when nothing was undone meanwhile.
    bool storageCounted = false;   // the figure is known: counted here or read from a kept one that checked
    bool storageChanging = false;  // the kept figure was removed before a change
    bool storageUnsure = false;    // something happened that the figure may not follow: count again next time
    uint64_t rollbacksAtOpen = 0;  // the journal's undo count when this file system opened
    std::map<std::string, kept::FolderSig> ramFolders;  // relative path -> signature, when counted
    // Host folders this file system changed, with their signature right after its last change (none when
    // it could not be read).
    std::unordered_map<std::string, std::optional<kept::FolderSig>> changedFolders;
    kept::State loaded;  // what the last command kept, read at the open
    // The changes of large folders since their bases, by path relative to the image.
    std::map<std::string, kept::Delta> keptDeltas;

    explicit Impl(const fs::path& imageDir, ImageJournal* imageJournal)
        : Impl(WithoutTrailingSlash(imageDir), imageJournal, 0) {}
    Impl(const fs::path& imageDir, ImageJournal* imageJournal, int)
        : image(imageDir),
          ram(imageDir / "ram"),
          rom(imageDir / "rom"),
          ramTable(imageDir / "ram.attributes"),
          romTable(imageDir / "rom.attributes"),
          keptDir(imageDir / "fsindex"),
          keptState(imageDir / "fsindex" / "state"),
          journal(imageJournal) {
        if (journal) rollbacksAtOpen = journal->Rollbacks();
        std::error_code ec;
        fs::create_directories(ram, ec);
        fs::create_directories(rom, ec);
        LoadTable(ramTable, ramAttributes);
        LoadTable(romTable, romAttributes);
        if (auto state = kept::ReadState(keptState)) {
            loaded = std::move(*state);
            for (auto& [rel, delta] : loaded.folders) keptDeltas.emplace(std::move(rel), std::move(delta));
            loaded.folders.clear();
        }
    }

    ~Impl() { SaveKept(); }

    static fs::path WithoutTrailingSlash(fs::path p) {
        while (p.has_parent_path() && !p.has_filename() && p != p.root_path()) p = p.parent_path();
        return p;
    }

    // Before the first change to the image: what is kept goes (it was read at the open), so that a command
    // stopped half way leaves no storage figure that could be believed.
    bool BeginChange() {
        if (storageChanging) return true;
        if (unlink(keptState.c_str()) != 0 && errno != ENOENT) return false;
        storageChanging = true;
        return true;
    }

    // Every change to the image's files passes here first (and counts for the fault hook).
    bool Write() { return BeginChange() && CountImageWrite(); }

    // Lets the journal keep a host path's state before it changes; false when it could not.
    bool Keep(const fs::path& host, ImageJournal::KeepAs how) {
        return BeginChange() && (!journal || journal->Keep(host, how));
    }

    // The path of a host folder relative to the image, or nothing outside it.
    std::optional<std::string> RelativeOf(const fs::path& dir) const {
        const std::string& full = dir.native();
        const std::string& base = image.native();
        if (full.size() <= base.size() || full.compare(0, base.size(), base) != 0 || full[base.size()] != '/')
            return std::nullopt;
        return full.substr(base.size() + 1);
    }

    bool InRam(const std::string& rel) const { return rel == "ram" || rel.starts_with("ram/"); }

    // After this file system made, removed or renamed an entry of a host folder.
    void FolderChanged(const fs::path& dir) { changedFolders[dir.native()] = kept::SigOf(dir); }

    // --- storage

    static size_t VolumeOf(std::u16string_view devicePath) {
        if (devicePath.size() < 13) return 0;
        std::u16string folded = FoldCase(devicePath.substr(0, 13));
        return folded == u"\\storage card" && (devicePath.size() == 13 || IsSeparator(devicePath[13])) ? 1
                                                                                                       : 0;
    }

    // Asked before a file of a volume grows to newEnd bytes (from its present size): counts a write for the
    // fault hook and refuses growth beyond the volume's storage.
    FsResult<void> Grow(int fd, size_t volume, uint64_t newEnd) {
        if (!Write()) return FsError{ERROR_WRITE_FAULT};
        if (!storageCounted) return {};
        struct stat st;
        if (fstat(fd, &st) != 0) return Errno();
        uint64_t size = uint64_t(st.st_size);
        if (newEnd <= size) return {};
        uint64_t delta = newEnd - size;
        if (limit[volume] != 0 && used[volume] + delta > limit[volume]) return FsError{ERROR_DISK_FULL};
        used[volume] += delta;
        return {};
    }

    void Shrunk(size_t volume, uint64_t bytes) { used[volume] -= std::min(used[volume], bytes); }

    // Counts the bytes of the regular files in RAM (links not followed), the storage card's apart, and
    // notes every folder's signature as it is read.
    void CountStorage() {
        used[0] = used[1] = 0;
        ramFolders.clear();
        std::optional<fs::path> card = SubFolder(ram, u"Storage Card", nullptr);
        int fd = open(ram.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) CountBelow(fd, "ram", card ? RelativeOf(*card) : std::nullopt, false, 0);
        storageCounted = true;
    }

    // The bytes below an open host folder (which this closes). The walk goes by folder handles, so that a
    // folder of many files costs one stat each and no path.
    void CountBelow(int dirFd, const std::string& rel, const std::optional<std::string>& card, bool inCard,
                    int depth) {
        if (card && rel == *card) inCard = true;
        if (auto sig = kept::SigOfFd(dirFd)) ramFolders[rel] = *sig;
        DIR* d = fdopendir(dirFd);
        if (!d) {
            close(dirFd);
            return;
        }
        uint64_t& total = used[inCard ? 1 : 0];
        while (dirent* e = readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            bool isDir = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                isDir = S_ISDIR(st.st_mode);
                if (S_ISREG(st.st_mode)) total += uint64_t(st.st_size);
            } else if (e->d_type == DT_REG && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(st.st_mode)) {
                total += uint64_t(st.st_size);
            }
            // Device paths are at most 260 characters, so deeper host folders are none of the device's.
            if (!isDir || depth >= 256) continue;
            int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) CountBelow(sub, rel + "/" + std::string(name), card, inCard, depth + 1);
        }
        closedir(d);
    }

    // The kept figure, when every RAM folder it was counted from is as it was then.
    bool LoadKeptStorage() {
        const kept::State* keptFigure = &loaded;
        if (!keptFigure->storageKept || keptFigure->ramFolders.empty()) return false;
        for (const auto& [rel, sig] : keptFigure->ramFolders) {
            if (!InRam(rel) || rel.find("/../") != std::string::npos || rel.ends_with("/..")) return false;
            auto now = kept::SigOf(image / rel);
            if (!now || *now != sig) return false;
        }
        used[0] = keptFigure->used[0];
        used[1] = keptFigure->used[1];
        ramFolders.clear();
        for (const auto& [rel, sig] : keptFigure->ramFolders) ramFolders.emplace(rel, sig);
        storageCounted = true;
        return true;
    }

    // --- folder indexes

    static constexpr size_t kKeptFolderSize = 1024;  // folders with at least this many names are kept

    // The kept names of a folder, when they still describe it.
    std::optional<FolderIndex> KeptIndexOf(const fs::path& dir) {
        auto rel = RelativeOf(dir);
        if (!rel) return std::nullopt;
        auto found = keptDeltas.find(*rel);
        if (found == keptDeltas.end()) return std::nullopt;
        const kept::Delta* delta = &found->second;
        auto sig = kept::SigOf(dir);
        if (!sig || *sig != delta->sig) return std::nullopt;
        auto base = kept::Base::Open(kept::FileFor(keptDir, *rel, "base"), delta->baseId, *rel);
        if (!base) return std::nullopt;
        FolderIndex index(std::move(base));
        for (const kept::Name& n : delta->added)
            index.Set(n.key, IndexEntry{FromUtf8(n.host), n.host, n.isDir});
        for (const std::u16string& key : delta->removed) index.Erase(key);
        index.sigAtRead = sig;
        return index;
    }

    FolderIndex& IndexOf(const fs::path& dir) {
        auto it = indexes.find(dir.native());
        if (it != indexes.end()) return it->second;
        if (auto keptIndex = KeptIndexOf(dir))
            return indexes.emplace(dir.native(), std::move(*keptIndex)).first->second;
        FolderIndex index;
        if (DIR* d = opendir(dir.c_str())) {
            index.sigAtRead = kept::SigOfFd(dirfd(d));
            index.read = true;
            while (dirent* e = readdir(d)) {
                std::string_view hostName = e->d_name;
                if (hostName == "." || hostName == "..") continue;
                bool isDir = e->d_type == DT_DIR;
                if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                    struct stat st;
                    isDir = stat((dir / hostName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                }
                std::u16string name = FromUtf8(hostName);
                std::u16string key = FoldCase(name);
                index.Set(key, IndexEntry{std::move(name), std::string(hostName), isDir});
            }
            closedir(d);
        }
        return indexes.emplace(dir.native(), std::move(index)).first->second;
    }

    void IndexAdd(const fs::path& dir, const std::u16string& name, bool isDir, bool pending = false) {
        FolderChanged(dir);
        if (isDir && !pending) {
            // A new folder: its own signature belongs to the storage's folders from now on.
            fs::path sub = dir / ToUtf8(name);
            FolderChanged(sub);
        }
        auto it = indexes.find(dir.native());
        if (it == indexes.end()) return;  // built from the host folder on first use
        it->second.Set(FoldCase(name), IndexEntry{name, ToUtf8(name), isDir, pending});
    }

    void IndexRemove(const fs::path& dir, std::u16string_view name) {
        FolderChanged(dir);
        auto it = indexes.find(dir.native());
        if (it != indexes.end()) it->second.Erase(FoldCase(name));
    }

    // Forgets the indexes of a folder and everything below it, after it moved or went away.
    void IndexDropTree(const fs::path& dir) {
        const std::string& prefix = dir.native();
        auto under = [&](const std::string& key) {
            return key == prefix ||
                   (key.size() > prefix.size() && key.starts_with(prefix) && key[prefix.size()] == '/');
        };
        std::erase_if(indexes, [&](const auto& entry) { return under(entry.first); });
        std::erase_if(changedFolders, [&](const auto& entry) { return under(entry.first); });
        if (auto rel = RelativeOf(dir)) {
            const std::string& r = *rel;
            std::erase_if(ramFolders, [&](const auto& entry) {
                return entry.first == r || (entry.first.size() > r.size() && entry.first.starts_with(r) &&
                                            entry.first[r.size()] == '/');
            });
        }
    }

    // --- keeping for the next command

    // Writes what the next command can use instead of reading large folders and counting the storage.
    void SaveKept() {
        // The folders changed here get a write time that a later change cannot repeat; one that was
        // changed by someone else after this file system's last change is kept no longer.
        std::unordered_map<std::string, std::optional<kept::FolderSig>> settled;
        for (const auto& [dir, sig] : changedFolders) {
            auto now = kept::SigOf(dir);
            settled[dir] = sig && now && *now == *sig ? kept::Settle(dir) : std::nullopt;
        }
        // Only a command that changed the image writes what it keeps: one that only looked leaves the
        // image's bytes as they were.
        if (!storageChanging) return;
        for (auto& [dir, index] : indexes) SaveIndex(dir, index, settled);
        kept::State state;
        SaveStorage(settled, state);
        if (!state.storageKept && keptDeltas.empty()) return;
        for (const auto& [rel, delta] : keptDeltas) state.folders.emplace_back(rel, delta);
        kept::WriteState(keptState, state);
    }

    void DropKeptIndex(const std::string& rel) {
        if (keptDeltas.erase(rel) == 0) return;
        unlink(kept::FileFor(keptDir, rel, "base").c_str());
    }

    void SaveIndex(const std::string& dir, const FolderIndex& index,
                   const std::unordered_map<std::string, std::optional<kept::FolderSig>>& settled) {
        auto rel = RelativeOf(dir);
        if (!rel || rel->starts_with("fsindex") || rel->starts_with("journal")) return;
        auto change = settled.find(dir);
        bool changed = change != settled.end();
        bool large = index.Size() >= kKeptFolderSize;
        if (!changed && !(index.read && large)) return;  // what is kept of it (if anything) still holds
        if (!index.KeptBase() && !large) {
            if (changed) DropKeptIndex(*rel);
            return;
        }
        std::optional<kept::FolderSig> sig;
        if (changed) {
            sig = change->second;
        } else if (index.sigAtRead && !kept::Recent(*index.sigAtRead) &&
                   kept::SigOf(dir) == index.sigAtRead) {
            sig = index.sigAtRead;
        }
        if (!sig || index.HasPending()) {
            DropKeptIndex(*rel);
            return;
        }
        kept::Delta delta;
        delta.sig = *sig;
        const auto& base = index.KeptBase();
        if (base && index.Changes() <= std::max<size_t>(256, base->Size() / 16)) {
            delta.baseId = base->Id();
            index.Changes(delta);
        } else {
            // A new base (the first, or one that has drifted far from its changes), and no changes to it.
            std::vector<kept::Name> names;
            delta.baseId = kept::NewId();
            if (!index.AllNames(names) || !kept::WriteBase(kept::FileFor(keptDir, *rel, "base"), delta.baseId,
                                                           *rel, std::move(names))) {
                DropKeptIndex(*rel);
                return;
            }
        }
        keptDeltas[*rel] = std::move(delta);
    }

    // The storage part of what is kept: this file system's figure when it can be vouched for, else none.
    void SaveStorage(const std::unordered_map<std::string, std::optional<kept::FolderSig>>& settled,
                     kept::State& state) {
        if (!storageCounted || storageUnsure) return;
        // Changes that are not committed, or a figure that an undo went behind, are not kept.
        if (journal && (journal->Active() || journal->Rollbacks() != rollbacksAtOpen)) return;
        kept::State& figure = state;
        figure.used[0] = used[0];
        figure.used[1] = used[1];
        std::map<std::string, kept::FolderSig> folders = ramFolders;
        for (const auto& [dir, sig] : settled) {
            auto rel = RelativeOf(dir);
            if (!rel || !InRam(*rel)) continue;
            if (!sig) {
                if (kept::SigOf(dir)) return;  // a folder that is there but cannot be vouched for
                folders.erase(*rel);
                continue;
            }
            folders[*rel] = *sig;
        }
        for (const auto& [rel, sig] : folders) {
            if (!settled.count((image / rel).native()) && kept::Recent(sig)) return;  // might change unseen
            figure.ramFolders.emplace_back(rel, sig);
        }
        figure.storageKept = !figure.ramFolders.empty();
    }

    // Looks a name up in one host folder; a stale entry (the host file went away) is dropped.
    std::optional<Hit> Lookup(const fs::path& dir, std::u16string_view name) {
        FolderIndex& index = IndexOf(dir);
        std::u16string key = FoldCase(name);
        IndexEntry* entry = index.Find(key);
        if (!entry) return std::nullopt;
        Hit hit;
        hit.host = dir / entry->hostName;
        hit.name = entry->name;
        if (stat(hit.host.c_str(), &hit.st) != 0) {
            if (!entry->pending) {
                // Changed behind the index's back: what is kept of the folder is not to be believed.
                index.Erase(key);
                changedFolders[dir.native()] = std::nullopt;
            }
            return std::nullopt;
        }
        hit.isDir = S_ISDIR(hit.st.st_mode);
        if (entry->isDir != hit.isDir || entry->pending) {
            IndexEntry now = *entry;
            now.isDir = hit.isDir;
            now.pending = false;
            index.Set(key, std::move(now));
        }
        return hit;
    }

    std::optional<fs::path> SubFolder(const std::optional<fs::path>& dir, std::u16string_view name,
                                      std::u16string* realName) {
        if (!dir) return std::nullopt;
        FolderIndex& index = IndexOf(*dir);
        const IndexEntry* entry = index.Find(FoldCase(name));
        if (!entry || !entry->isDir) return std::nullopt;
        if (realName) *realName = entry->name;
        return *dir / entry->hostName;
    }

    Located Locate(const std::vector<std::u16string>& names) {
        Located l;
        if (names.empty()) {
            l.isRoot = true;
            return l;
        }
        std::optional<fs::path> ramDir = ram, romDir = rom;
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            std::u16string real = names[i], romReal = names[i];
            auto nextRam = SubFolder(ramDir, names[i], &real);
            auto nextRom = SubFolder(romDir, names[i], &romReal);
            if (!nextRam && !nextRom) {
                l.parentMissing = true;
                return l;
            }
            l.names.push_back(nextRam ? real : romReal);
            ramDir = nextRam;
            romDir = nextRom;
        }
        l.ramParent = ramDir;
        l.romParent = romDir;
        if (ramDir) l.ram = Lookup(*ramDir, names.back());
        if (romDir) l.rom = Lookup(*romDir, names.back());
        return l;
    }

    FsResult<Located> LocatePath(std::u16string_view path, std::vector<std::u16string>& names) {
        auto parsed = ParsePath(path);
        if (!parsed) return FsError{parsed.Error()};
        names = std::move(*parsed);
        Located l = Locate(names);
        if (l.parentMissing) return FsError{ERROR_PATH_NOT_FOUND};
        return l;
    }

    // Makes the RAM folders of a path's parent that only ROM has so far, with the ROM folders' names.
    FsResult<fs::path> EnsureRamParent(const Located& l, const std::vector<std::u16string>& names) {
        if (l.ramParent) return *l.ramParent;
        fs::path dir = ram;
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            FolderIndex& index = IndexOf(dir);
            if (const IndexEntry* entry = index.Find(FoldCase(names[i]))) {
                if (!entry->isDir) return FsError{ERROR_ACCESS_DENIED};  // a RAM file hides the folder
                dir /= entry->hostName;
                continue;
            }
            const std::u16string& real = i < l.names.size() ? l.names[i] : names[i];
            fs::path next = dir / ToUtf8(real);
            if (!Keep(next, ImageJournal::KeepAs::Link)) return FsError{ERROR_WRITE_FAULT};
            if (mkdir(next.c_str(), 0755) != 0 && errno != EEXIST) return Errno(ERROR_PATH_NOT_FOUND);
            IndexAdd(dir, real, true);
            dir = next;
        }
        return dir;
    }

    // --- attributes

    static void LoadTable(const fs::path& file, std::unordered_map<std::u16string, DWORD>& table) {
        FILE* f = fopen(file.c_str(), "rb");
        if (!f) return;
        std::string content;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
        fclose(f);
        size_t pos = 0;
        while (pos < content.size()) {
            size_t end = content.find('\n', pos);
            if (end == std::string::npos) end = content.size();
            std::string_view line(content.data() + pos, end - pos);
            pos = end + 1;
            size_t tab = line.find('\t');
            if (tab == std::string_view::npos || tab == 0) continue;
            char* stop = nullptr;
            std::string hex(line.substr(0, tab));
            unsigned long value = strtoul(hex.c_str(), &stop, 16);
            if (*stop != '\0') continue;
            table[FoldCase(FromUtf8(line.substr(tab + 1)))] = DWORD(value);
        }
    }

    // Writes a table whole to a temporary file, flushes it to the disk and renames it over the old one,
    // so that a killed device leaves either the old or the new table, never a torn one.
    bool SaveTable(const fs::path& file, const std::unordered_map<std::u16string, DWORD>& table) {
        std::map<std::u16string, DWORD> sorted(table.begin(), table.end());
        std::string content;
        for (const auto& [key, value] : sorted) {
            char hex[16];
            snprintf(hex, sizeof hex, "%08x\t", unsigned(value));
            content += hex;
            content += ToUtf8(key);
            content += '\n';
        }
        fs::path temp = file;
        temp += ".tmp";
        if (!Keep(temp, ImageJournal::KeepAs::Link) || !Keep(file, ImageJournal::KeepAs::Link)) return false;
        if (!Write()) return false;
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool ok = true;
        for (size_t done = 0; ok && done < content.size();) {
            ssize_t w = write(fd, content.data() + done, content.size() - done);
            if (w < 0 && errno != EINTR) ok = false;
            if (w > 0) done += size_t(w);
        }
        ok = ok && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        ok = ok && Write() && rename(temp.c_str(), file.c_str()) == 0;
        if (!ok) {
            unlink(temp.c_str());
            return false;
        }
        int dirFd = open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
        return true;
    }

    bool SaveRam() { return SaveTable(ramTable, ramAttributes); }

    // Stores a RAM file's or folder's own attribute bits; files without an entry are archive only.
    bool StoreRamAttributes(const std::u16string& key, DWORD bits, bool isDir) {
        DWORD defaultBits = isDir ? 0 : FILE_ATTRIBUTE_ARCHIVE;
        auto it = ramAttributes.find(key);
        if (bits == defaultBits) {
            if (it == ramAttributes.end()) return true;
            ramAttributes.erase(it);
        } else {
            if (it != ramAttributes.end() && it->second == bits) return true;
            ramAttributes[key] = bits;
        }
        return SaveRam();
    }

    void ForgetRamAttributes(const std::u16string& key) {
        if (ramAttributes.erase(key) != 0) SaveRam();
    }

    DWORD RamBits(const std::u16string& key, bool isDir) const {
        auto it = ramAttributes.find(key);
        return it != ramAttributes.end() ? it->second : isDir ? 0 : FILE_ATTRIBUTE_ARCHIVE;
    }

    DWORD AttributesOf(const Hit& hit, bool inRom, const std::u16string& key) const {
        DWORD dir = hit.isDir ? FILE_ATTRIBUTE_DIRECTORY : 0;
        if (inRom) {
            auto it = romAttributes.find(key);
            return (it != romAttributes.end() ? it->second : 0) | FILE_ATTRIBUTE_INROM | dir;
        }
        DWORD bits = RamBits(key, hit.isDir) | dir;
        return bits == 0 ? FILE_ATTRIBUTE_NORMAL : bits;
    }

    FileInfo InfoOf(const Hit& hit, bool inRom, const std::u16string& key, bool withHostPath = true) const {
        FileInfo info;
        info.name = hit.name;
        info.attributes = AttributesOf(hit, inRom, key);
        info.size = hit.isDir ? 0 : uint64_t(hit.st.st_size);
        info.writeTime = WriteTimeOf(hit.st);
        info.creationTime = info.writeTime;  // the host keeps no creation time that can be set
        info.accessTime = ToFileTime(hit.st.st_atim.tv_sec, hit.st.st_atim.tv_nsec);
        info.oid = uint32_t(hit.st.st_ino ^ (uint64_t(hit.st.st_ino) >> 32)) | (inRom ? 0x80000000u : 0);
        info.inRom = inRom;
        if (withHostPath) info.hostPath = hit.host;
        return info;
    }

    // --- opening

    FsResult<OpenedFile> Finish(UniqueFd fd, DWORD access, DWORD share, DWORD effective, bool existed,
                                bool inRom, std::u16string devicePath) {
        struct stat st;
        if (fstat(fd.Get(), &st) != 0) return Errno();
        auto openId = shares->TryOpen(IdOf(st), access, share, effective);
        if (!openId) return FsError{openId.Error()};
        OpenedFile file;
        file.fd = std::move(fd);
        file.share = ShareToken(shares, IdOf(st), *openId);
        file.id = IdOf(st);
        file.access = access;
        file.existed = existed;
        file.inRom = inRom;
        file.devicePath = std::move(devicePath);
        file.owner = self;
        return file;
    }

    // Makes a new RAM file (or the RAM file that shadows a ROM one) and opens it.
    FsResult<OpenedFile> CreateNew(const Located& l, const std::vector<std::u16string>& names,
                                   const std::u16string& name, DWORD access, DWORD share, DWORD attributes,
                                   bool existed, const Hit* romSource) {
        auto parent = EnsureRamParent(l, names);
        if (!parent) return FsError{parent.Error()};
        fs::path host = *parent / ToUtf8(name);
        if (!Keep(host, ImageJournal::KeepAs::Link) || !Write()) return FsError{ERROR_WRITE_FAULT};
        UniqueFd fd(open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd) return Errno(ERROR_PATH_NOT_FOUND);
        IndexAdd(*parent, name, false);
        std::vector<std::u16string> full = l.names;
        full.push_back(name);
        std::u16string devicePath = JoinPath(full);
        if (romSource) {
            UniqueFd source(open(romSource->host.c_str(), O_RDONLY | O_CLOEXEC));
            size_t volume = VolumeOf(devicePath);
            int to = fd.Get();
            auto copied =
                source ? CopyContents(source.Get(), to, [&](uint64_t end) { return Grow(to, volume, end); })
                       : FsResult<void>(Errno());
            if (!copied) {
                unlink(host.c_str());
                IndexRemove(*parent, name);
                storageUnsure = true;  // the copy's counted bytes went with it
                return FsError{copied.Error()};
            }
        }
        StoreRamAttributes(FoldCase(devicePath), (attributes & kRamSettable) | FILE_ATTRIBUTE_ARCHIVE, false);
        return Finish(std::move(fd), access, share, access, existed, false, devicePath);
    }

    FsResult<OpenedFile> OpenExisting(const Located& l, const Hit& hit, bool inRom, const std::u16string& key,
                                      DWORD access, DWORD share, bool truncate,
                                      std::optional<DWORD> newAttributes) {
        bool writes = (access & GENERIC_WRITE) || truncate;
        if (writes && !inRom && (RamBits(key, false) & FILE_ATTRIBUTE_READONLY)) {
            return FsError{ERROR_ACCESS_DENIED};
        }
        std::vector<std::u16string> full = l.names;
        full.push_back(hit.name);
        // Sharing is checked before the file is touched, so a refused open never truncates.
        DWORD effective = access | (truncate ? GENERIC_WRITE : 0);
        if (writes && !Keep(hit.host, ImageJournal::KeepAs::Copy)) return FsError{ERROR_WRITE_FAULT};
        UniqueFd fd(open(hit.host.c_str(), (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC));
        if (!fd) return Errno();
        auto opened = Finish(std::move(fd), access, share, effective, true, inRom, JoinPath(full));
        if (!opened) return opened;
        if (truncate) {
            if (!Write()) return FsError{ERROR_WRITE_FAULT};
            if (ftruncate(opened->fd.Get(), 0) != 0) return Errno();
            Shrunk(VolumeOf(opened->devicePath), uint64_t(hit.st.st_size));
        }
        if (newAttributes) {
            StoreRamAttributes(key, (*newAttributes & kRamSettable) | FILE_ATTRIBUTE_ARCHIVE, false);
        }
        return opened;
    }

    FsResult<OpenedFile> Open(std::u16string_view path, DWORD access, DWORD share, DWORD disposition,
                              DWORD attributes) {
        std::vector<std::u16string> names;
        auto located = LocatePath(path, names);
        if (!located) return FsError{located.Error()};
        const Located& l = *located;
        if (l.isRoot) return FsError{ERROR_ACCESS_DENIED};
        const Hit* target = l.Target();
        bool inRom = l.TargetInRom();
        if (target && target->isDir) return FsError{ERROR_ACCESS_DENIED};
        std::u16string key = FoldCase(JoinPath(names));
        bool writes = access & GENERIC_WRITE;
        const std::u16string& name = names.back();
        switch (disposition) {
            case CREATE_NEW:
                if (target) return FsError{ERROR_FILE_EXISTS};
                return CreateNew(l, names, name, access, share, attributes, false, nullptr);
            case CREATE_ALWAYS:
                if (!target) return CreateNew(l, names, name, access, share, attributes, false, nullptr);
                if (inRom) return CreateNew(l, names, target->name, access, share, attributes, true, nullptr);
                return OpenExisting(l, *target, false, key, access, share, true, attributes);
            case OPEN_EXISTING:
            case OPEN_ALWAYS:
                if (!target) {
                    if (disposition == OPEN_EXISTING) return FsError{ERROR_FILE_NOT_FOUND};
                    return CreateNew(l, names, name, access, share, attributes, false, nullptr);
                }
                if (inRom && writes) {
                    // Writing to a factory file writes to a RAM copy of it that shadows it from now on.
                    return CreateNew(l, names, target->name, access, share, FILE_ATTRIBUTE_NORMAL, true,
                                     target);
                }
                return OpenExisting(l, *target, inRom, key, access, share, false, std::nullopt);
            case TRUNCATE_EXISTING:
                if (!target) return FsError{ERROR_FILE_NOT_FOUND};
                if (inRom) return FsError{ERROR_ACCESS_DENIED};
                if (!writes) return FsError{ERROR_INVALID_PARAMETER};
                return OpenExisting(l, *target, false, key, access, share, true, std::nullopt);
            default:
                return FsError{ERROR_INVALID_PARAMETER};
        }
    }

    FsResult<std::vector<FileInfo>> List(std::u16string_view folder, bool withHostPaths = true) {
        std::vector<std::u16string> names;
        auto located = LocatePath(folder, names);
        if (!located) return FsError{located.Error()};
        const Located& l = *located;
        std::optional<fs::path> ramDir, romDir;
        if (l.isRoot) {
            ramDir = ram;
            romDir = rom;
        } else {
            if (!l.Exists()) return FsError{ERROR_FILE_NOT_FOUND};
            if (!l.Target()->isDir) return FsError{ERROR_DIRECTORY};
            if (l.ram && l.ram->isDir) ramDir = l.ram->host;
            if (l.rom && l.rom->isDir && !(l.ram && !l.ram->isDir)) romDir = l.rom->host;
        }
        std::u16string prefix = FoldCase(JoinPath(names));
        if (prefix != u"\\") prefix += u'\\';
        // Entries go straight into the answer; only with both layers are RAM's names kept, to shadow ROM's.
        std::vector<FileInfo> out;
        std::unordered_set<std::u16string> inRam;
        const bool bothLayers = ramDir && romDir;
        for (auto [dir, inRom] : {std::pair{ramDir, false}, std::pair{romDir, true}}) {
            if (!dir) continue;
            // The names first: a look-up drops an entry whose file went away behind the index's back.
            std::vector<std::u16string> keys;
            if (!IndexOf(*dir).Keys(keys)) {
                // What was kept of the folder is damaged: read the folder itself.
                indexes.erase(dir->native());
                changedFolders[dir->native()] = std::nullopt;
                keys.clear();
                (void)IndexOf(*dir).Keys(keys);
            }
            out.reserve(out.size() + keys.size());
            for (std::u16string& key : keys) {
                if (inRom && inRam.count(key)) continue;  // RAM shadows ROM
                auto hit = Lookup(*dir, key);
                if (!hit) continue;
                out.push_back(InfoOf(*hit, inRom, prefix + key, withHostPaths));
                if (bothLayers && !inRom) inRam.insert(std::move(key));
            }
        }
        std::sort(out.begin(), out.end(),
                  [](const FileInfo& a, const FileInfo& b) { return CompareNoCase(a.name, b.name) < 0; });
        return out;
    }

    FsResult<void> CreateFolder(std::u16string_view path) {
        std::vector<std::u16string> names;
        auto located = LocatePath(path, names);
        if (!located) return FsError{located.Error()};
        const Located& l = *located;
        if (l.Exists()) return FsError{ERROR_ALREADY_EXISTS};
        auto parent = EnsureRamParent(l, names);
        if (!parent) return FsError{parent.Error()};
        fs::path host = *parent / ToUtf8(names.back());
        if (!Keep(host, ImageJournal::KeepAs::Link) || !Write()) return FsError{ERROR_WRITE_FAULT};
        if (mkdir(host.c_str(), 0755) != 0) return Errno(ERROR_PATH_NOT_FOUND);
        IndexAdd(*parent, names.back(), true);
        ForgetRamAttributes(FoldCase(JoinPath(names)));
        return {};
    }
};

// ---------------------------------------------------------------------------------------------------------

FileSystem::FileSystem(fs::path image, ImageJournal* journal)
    : image_(std::move(image)), impl_(std::make_unique<Impl>(image_, journal)) {
    impl_->self = this;
}

FileSystem::~FileSystem() = default;

FsResult<ResolvedPath> FileSystem::Resolve(std::u16string_view devicePath) {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::u16string> names;
    auto located = impl_->LocatePath(devicePath, names);
    if (!located) return FsError{located.Error()};
    if (located->isRoot) return ResolvedPath{impl_->ram, false, true, u"\\"};
    const Impl::Hit* target = located->Target();
    if (!target) return FsError{ERROR_FILE_NOT_FOUND};
    std::vector<std::u16string> full = located->names;
    full.push_back(target->name);
    return ResolvedPath{target->host, located->TargetInRom(), target->isDir, JoinPath(full)};
}

FsResult<fs::path> FileSystem::HostPathForNew(std::u16string_view devicePath) {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::u16string> names;
    auto located = impl_->LocatePath(devicePath, names);
    if (!located) return FsError{located.Error()};
    if (located->isRoot) return FsError{ERROR_ACCESS_DENIED};
    if (located->ram) {
        if (!impl_->Keep(located->ram->host, ImageJournal::KeepAs::Copy)) return FsError{ERROR_WRITE_FAULT};
        return located->ram->host;
    }
    auto parent = impl_->EnsureRamParent(*located, names);
    if (!parent) return FsError{parent.Error()};
    const std::u16string& name = located->rom ? located->rom->name : names.back();
    impl_->IndexOf(*parent);
    impl_->IndexAdd(*parent, name, false, true);
    // The caller makes the file on the host: neither the folder's names nor the storage follow that.
    impl_->changedFolders[parent->native()] = std::nullopt;
    impl_->storageUnsure = true;
    if (!impl_->Keep(*parent / ToUtf8(name), ImageJournal::KeepAs::Link)) return FsError{ERROR_WRITE_FAULT};
    return *parent / ToUtf8(name);
}

FsResult<PinToken> FileSystem::PinModule(const fs::path& hostPath) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) return Errno();
    return impl_->shares->Pin(IdOf(st));
}

void FileSystem::Unpin(PinToken token) {
    impl_->shares->Unpin(token);
}

FsResult<OpenedFile> FileSystem::Open(std::u16string_view devicePath, DWORD access, DWORD share,
                                      DWORD disposition, DWORD attributes) {
    std::lock_guard lock(impl_->mutex);
    return impl_->Open(devicePath, access, share, disposition, attributes);
}

FsResult<void> FileSystem::Copy(std::u16string_view from, std::u16string_view to, bool failIfExists) {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::u16string> names;
    auto located = impl_->LocatePath(from, names);
    if (!located) return FsError{located.Error()};
    const Impl::Hit* source = located->Target();
    if (located->isRoot || (source && source->isDir)) return FsError{ERROR_ACCESS_DENIED};
    if (!source) return FsError{ERROR_FILE_NOT_FOUND};
    DWORD attributes =
        impl_->AttributesOf(*source, located->TargetInRom(), FoldCase(JoinPath(names))) & kRamSettable;
    auto in = impl_->Open(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    if (!in) return FsError{in.Error()};
    auto out = impl_->Open(to, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                           attributes | FILE_ATTRIBUTE_ARCHIVE);
    if (!out) return FsError{out.Error()};
    int target = out->fd.Get();
    size_t volume = Impl::VolumeOf(out->devicePath);
    auto copied =
        CopyContents(in->fd.Get(), target, [&](uint64_t end) { return impl_->Grow(target, volume, end); });
    if (!copied) impl_->storageUnsure = true;  // counted pieces may not have been written
    return copied;
}

FsResult<void> FileSystem::Move(std::u16string_view from, std::u16string_view to) {
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    std::vector<std::u16string> fromNames, toNames;
    auto source = d.LocatePath(from, fromNames);
    if (!source) return FsError{source.Error()};
    if (source->isRoot) return FsError{ERROR_ACCESS_DENIED};
    if (!source->Exists()) return FsError{ERROR_FILE_NOT_FOUND};
    // Factory files and folders stay where they are; a RAM folder with a ROM twin would leave it behind.
    if (!source->ram || (source->ram->isDir && source->rom && source->rom->isDir)) {
        return FsError{ERROR_ACCESS_DENIED};
    }
    auto target = d.LocatePath(to, toNames);
    if (!target) return FsError{target.Error()};
    if (target->isRoot) return FsError{ERROR_ALREADY_EXISTS};
    const Impl::Hit& hit = *source->ram;
    std::u16string fromKey = FoldCase(JoinPath(fromNames)), toKey = FoldCase(JoinPath(toNames));
    const std::u16string& newName = toNames.back();
    if (fromKey == toKey) {
        // Only the letter case changes: rename in place.
        if (newName == hit.name) return {};
        fs::path newHost = *source->ramParent / ToUtf8(newName);
        if (!d.journal || d.journal->Moving(hit.host, newHost)) {
            if (!d.Write()) return FsError{ERROR_WRITE_FAULT};
        } else {
            return FsError{ERROR_WRITE_FAULT};
        }
        if (rename(hit.host.c_str(), newHost.c_str()) != 0) return Errno();
        d.IndexRemove(*source->ramParent, hit.name);
        d.IndexAdd(*source->ramParent, newName, hit.isDir);
        if (hit.isDir) {
            d.IndexDropTree(hit.host);
            d.storageUnsure = true;  // the folders below have new paths: counted again next time
        }
        return {};
    }
    if (target->Exists()) return FsError{ERROR_ALREADY_EXISTS};
    if (hit.isDir && toKey.starts_with(fromKey + u'\\')) return FsError{ERROR_INVALID_PARAMETER};
    auto parent = d.EnsureRamParent(*target, toNames);
    if (!parent) return FsError{parent.Error()};
    fs::path newHost = *parent / ToUtf8(newName);
    if ((d.journal && !d.journal->Moving(hit.host, newHost)) || !d.Write()) return FsError{ERROR_WRITE_FAULT};
    if (rename(hit.host.c_str(), newHost.c_str()) != 0) return Errno();
    size_t fromVolume = Impl::VolumeOf(JoinPath(fromNames)), toVolume = Impl::VolumeOf(JoinPath(toNames));
    if (fromVolume != toVolume && !hit.isDir) {
        d.Shrunk(fromVolume, uint64_t(hit.st.st_size));
        d.used[toVolume] += uint64_t(hit.st.st_size);
    }
    d.IndexRemove(*source->ramParent, hit.name);
    d.IndexAdd(*parent, newName, hit.isDir);
    if (hit.isDir) {
        d.IndexDropTree(hit.host);
        d.IndexDropTree(newHost);
        d.storageUnsure = true;  // the folders below have new paths (and maybe another volume)
    }
    // Attributes travel with the file, and with everything below a moved folder.
    bool changed = false;
    std::vector<std::pair<std::u16string, DWORD>> moved;
    for (auto it = d.ramAttributes.begin(); it != d.ramAttributes.end();) {
        const std::u16string& key = it->first;
        if (key == fromKey || (hit.isDir && key.starts_with(fromKey + u'\\'))) {
            moved.emplace_back(toKey + key.substr(fromKey.size()), it->second);
            it = d.ramAttributes.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    for (auto& [key, value] : moved) d.ramAttributes[key] = value;
    if (changed) d.SaveRam();
    return {};
}

FsResult<void> FileSystem::Delete(std::u16string_view devicePath) {
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    std::vector<std::u16string> names;
    auto located = d.LocatePath(devicePath, names);
    if (!located) return FsError{located.Error()};
    if (located->isRoot) return FsError{ERROR_ACCESS_DENIED};
    if (!located->ram) return FsError{DWORD(located->rom ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND)};
    const Impl::Hit& hit = *located->ram;
    std::u16string key = FoldCase(JoinPath(names));
    if (hit.isDir) return FsError{ERROR_ACCESS_DENIED};
    if (d.RamBits(key, false) & FILE_ATTRIBUTE_READONLY) return FsError{ERROR_ACCESS_DENIED};
    if (d.shares->DeleteBlocked(IdOf(hit.st))) return FsError{ERROR_SHARING_VIOLATION};
    if (!d.Keep(hit.host, ImageJournal::KeepAs::Link) || !d.Write()) return FsError{ERROR_WRITE_FAULT};
    if (unlink(hit.host.c_str()) != 0) return Errno();
    if (hit.st.st_nlink <= 1) d.Shrunk(Impl::VolumeOf(JoinPath(names)), uint64_t(hit.st.st_size));
    if (hit.st.st_nlink > 1) d.storageUnsure = true;  // a count of the files sees the other link
    if (hit.st.st_nlink <= 1) d.shares->Forget(IdOf(hit.st));
    d.IndexRemove(*located->ramParent, hit.name);
    d.ForgetRamAttributes(key);
    return {};
}

FsResult<void> FileSystem::CreateFolder(std::u16string_view devicePath) {
    std::lock_guard lock(impl_->mutex);
    return impl_->CreateFolder(devicePath);
}

FsResult<void> FileSystem::RemoveFolder(std::u16string_view devicePath) {
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    std::vector<std::u16string> names;
    auto located = d.LocatePath(devicePath, names);
    if (!located) return FsError{located.Error()};
    if (located->isRoot) return FsError{ERROR_ACCESS_DENIED};
    const Impl::Hit* target = located->Target();
    if (!target) return FsError{ERROR_FILE_NOT_FOUND};
    if (!target->isDir) return FsError{ERROR_DIRECTORY};
    if (located->rom && located->rom->isDir) return FsError{ERROR_ACCESS_DENIED};
    std::u16string key = FoldCase(JoinPath(names));
    if (d.RamBits(key, true) & FILE_ATTRIBUTE_READONLY) return FsError{ERROR_ACCESS_DENIED};
    if (!IsEmptyFolder(target->host)) return FsError{ERROR_DIR_NOT_EMPTY};
    if ((d.journal && !d.journal->RemovingFolder(target->host)) || !d.Write())
        return FsError{ERROR_WRITE_FAULT};
    if (rmdir(target->host.c_str()) != 0) return Errno();
    d.IndexRemove(*located->ramParent, target->name);
    d.IndexDropTree(target->host);
    d.ForgetRamAttributes(key);
    return {};
}

FsResult<void> FileSystem::DropEmptyRamTwin(std::u16string_view devicePath) {
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    std::vector<std::u16string> names;
    auto located = d.LocatePath(devicePath, names);
    if (!located) return FsError{located.Error()};
    if (located->isRoot || !located->ram || !located->ram->isDir || !located->rom || !located->rom->isDir)
        return FsError{ERROR_FILE_NOT_FOUND};
    const Impl::Hit& twin = *located->ram;
    if (!IsEmptyFolder(twin.host)) return FsError{ERROR_DIR_NOT_EMPTY};
    if ((d.journal && !d.journal->RemovingFolder(twin.host)) || !d.Write()) return FsError{ERROR_WRITE_FAULT};
    if (rmdir(twin.host.c_str()) != 0) return Errno();
    d.IndexRemove(*located->ramParent, twin.name);
    d.IndexDropTree(twin.host);
    d.ForgetRamAttributes(FoldCase(JoinPath(names)));
    return {};
}

FsResult<FileInfo> FileSystem::Stat(std::u16string_view devicePath) {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::u16string> names;
    auto located = impl_->LocatePath(devicePath, names);
    if (!located) return FsError{located.Error()};
    if (located->isRoot) {
        FileInfo info;
        info.attributes = FILE_ATTRIBUTE_DIRECTORY;
        info.hostPath = impl_->ram;
        return info;
    }
    const Impl::Hit* target = located->Target();
    if (!target) return FsError{ERROR_FILE_NOT_FOUND};
    return impl_->InfoOf(*target, located->TargetInRom(), FoldCase(JoinPath(names)));
}

FsResult<DWORD> FileSystem::GetAttributes(std::u16string_view devicePath) {
    auto info = Stat(devicePath);
    if (!info) return FsError{info.Error()};
    return info->attributes;
}

FsResult<void> FileSystem::SetAttributes(std::u16string_view devicePath, DWORD attributes) {
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    std::vector<std::u16string> names;
    auto located = d.LocatePath(devicePath, names);
    if (!located) return FsError{located.Error()};
    if (located->isRoot) return FsError{ERROR_ACCESS_DENIED};
    if (!located->Exists()) return FsError{ERROR_FILE_NOT_FOUND};
    if (!located->ram) return FsError{ERROR_ACCESS_DENIED};  // factory files keep their attributes
    std::u16string key = FoldCase(JoinPath(names));
    auto before = d.ramAttributes;
    if (!d.StoreRamAttributes(key, attributes & kRamSettable, located->ram->isDir)) {
        d.ramAttributes = std::move(before);
        return FsError{ERROR_WRITE_FAULT};
    }
    return {};
}

FsResult<std::vector<FileInfo>> FileSystem::List(std::u16string_view folder) {
    std::lock_guard lock(impl_->mutex);
    return impl_->List(folder);
}

FsResult<std::vector<FileInfo>> FileSystem::Find(std::u16string_view pattern) {
    if (pattern.size() >= MAX_PATH) return FsError{ERROR_FILENAME_EXCED_RANGE};
    size_t cut = pattern.find_last_of(u"\\/");
    std::u16string_view folder = cut == std::u16string_view::npos ? u"\\" : pattern.substr(0, cut + 1);
    std::u16string_view name = cut == std::u16string_view::npos ? pattern : pattern.substr(cut + 1);
    if (name.empty() || name == u"." || name == u"..") return FsError{ERROR_FILE_NOT_FOUND};
    for (char16_t c : name) {
        if (IsInvalidNameChar(c) && !IsWildcard(c)) return FsError{ERROR_INVALID_NAME};
    }
    if (name.find_first_of(u"*?") == std::u16string_view::npos) {
        auto info = Stat(pattern);
        if (!info) return FsError{info.Error()};
        return std::vector<FileInfo>{std::move(*info)};
    }
    // A search hands out names and attributes only: host paths would cost a search of a large folder
    // about a kilobyte an entry for as long as its handle is open.
    FsResult<std::vector<FileInfo>> listing = FsError{ERROR_PATH_NOT_FOUND};
    {
        std::lock_guard lock(impl_->mutex);
        listing = impl_->List(folder, false);
    }
    if (!listing) {
        return FsError{listing.Error() == ERROR_FILE_NOT_FOUND || listing.Error() == ERROR_DIRECTORY
                           ? DWORD(ERROR_PATH_NOT_FOUND)
                           : listing.Error()};
    }
    std::vector<FileInfo>& out = *listing;
    std::erase_if(out, [&](const FileInfo& info) { return !MatchesWildcard(info.name, name); });
    if (out.empty()) return FsError{ERROR_FILE_NOT_FOUND};
    return std::move(out);
}

std::u16string FileSystem::TempPath() {
    (void)CreateFolder(u"\\Temp");
    return u"\\Temp\\";
}

FsResult<void> FileSystem::PutFile(const fs::path& hostSource, std::u16string_view devicePath, bool rom,
                                   std::optional<DWORD> attributes) {
    UniqueFd source(open(hostSource.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) return Errno();
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    if (!rom) {
        auto out =
            d.Open(devicePath, GENERIC_WRITE, 0, CREATE_ALWAYS, attributes.value_or(FILE_ATTRIBUTE_NORMAL));
        if (!out) return FsError{out.Error()};
        int to = out->fd.Get();
        size_t volume = Impl::VolumeOf(out->devicePath);
        auto copied = CopyContents(source.Get(), to, [&](uint64_t end) { return d.Grow(to, volume, end); });
        if (!copied) d.storageUnsure = true;  // counted pieces may not have been written
        return copied;
    }
    // Factory files go straight into rom/, reusing the names of the folders that are there already.
    auto parsed = ParsePath(devicePath);
    if (!parsed) return FsError{parsed.Error()};
    std::vector<std::u16string> names = std::move(*parsed);
    if (names.empty()) return FsError{ERROR_ACCESS_DENIED};
    fs::path dir = d.rom;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        std::u16string real;
        if (auto next = d.SubFolder(dir, names[i], &real)) {
            dir = *next;
            continue;
        }
        fs::path next = dir / ToUtf8(names[i]);
        if (!d.Keep(next, ImageJournal::KeepAs::Link)) return FsError{ERROR_WRITE_FAULT};
        if (mkdir(next.c_str(), 0755) != 0 && errno != EEXIST) return Errno(ERROR_PATH_NOT_FOUND);
        d.IndexAdd(dir, names[i], true);
        dir = next;
    }
    auto existing = d.Lookup(dir, names.back());
    if (existing && existing->isDir) return FsError{ERROR_ACCESS_DENIED};
    fs::path host = existing ? existing->host : dir / ToUtf8(names.back());
    // A factory file is written beside its place and renamed there, so that it is never seen half-written.
    fs::path temp = host;
    temp += ".lxnew";
    if (!d.Keep(temp, ImageJournal::KeepAs::Link) || !d.Keep(host, ImageJournal::KeepAs::Link) || !d.Write())
        return FsError{ERROR_WRITE_FAULT};
    {
        UniqueFd out(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!out) return Errno();
        auto copied = CopyContents(source.Get(), out.Get(), [&d](uint64_t) {
            return d.Write() ? FsResult<void>() : FsResult<void>(FsError{ERROR_WRITE_FAULT});
        });
        if (!copied) {
            unlink(temp.c_str());
            return copied;
        }
    }
    if (!d.Write() || rename(temp.c_str(), host.c_str()) != 0) {
        unlink(temp.c_str());
        return FsError{ERROR_WRITE_FAULT};
    }
    if (!existing) d.IndexAdd(dir, names.back(), false);
    if (existing) d.FolderChanged(dir);
    std::u16string key = FoldCase(JoinPath(names));
    if (attributes) {
        d.romAttributes[key] = *attributes & kRomSettable;
        if (!d.SaveTable(d.romTable, d.romAttributes)) return FsError{ERROR_WRITE_FAULT};
    }
    return {};
}

FsResult<void> FileSystem::GetFile(std::u16string_view devicePath, const fs::path& hostTarget) {
    std::lock_guard lock(impl_->mutex);
    auto in = impl_->Open(devicePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    if (!in) return FsError{in.Error()};
    UniqueFd out(open(hostTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) return Errno(ERROR_PATH_NOT_FOUND);
    return CopyContents(in->fd.Get(), out.Get(), [](uint64_t) { return FsResult<void>(); });
}

void FileSystem::Invalidate() {
    std::lock_guard lock(impl_->mutex);
    impl_->indexes.clear();
}

FsResult<void> FileSystem::WriteAt(const OpenedFile& file, const void* data, size_t size, uint64_t offset) {
    size_t volume = Impl::VolumeOf(file.devicePath);
    int fd = file.fd.Get();
    {
        std::lock_guard lock(impl_->mutex);
        if (auto allowed = impl_->Grow(fd, volume, offset + size); !allowed) return allowed;
    }
    for (size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, static_cast<const char*>(data) + done, size - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            DWORD code =
                errno == ENOSPC || errno == EDQUOT ? DWORD(ERROR_DISK_FULL) : DWORD(ERROR_WRITE_FAULT);
            std::lock_guard lock(impl_->mutex);
            impl_->storageUnsure = true;  // the growth was counted before the write that failed
            return FsError{code};
        }
        done += size_t(n);
    }
    return {};
}

FsResult<void> FileSystem::Resize(const OpenedFile& file, uint64_t size) {
    size_t volume = Impl::VolumeOf(file.devicePath);
    int fd = file.fd.Get();
    std::lock_guard lock(impl_->mutex);
    struct stat st;
    if (fstat(fd, &st) != 0) return Errno();
    if (auto allowed = impl_->Grow(fd, volume, size); !allowed) return allowed;
    if (ftruncate(fd, off_t(size)) != 0) {
        impl_->storageUnsure = true;
        return FsError{ERROR_DISK_FULL};
    }
    if (size < uint64_t(st.st_size)) impl_->Shrunk(volume, uint64_t(st.st_size) - size);
    return {};
}

void FileSystem::SetStorageLimits(uint64_t objectStore, uint64_t card) {
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    d.limit[0] = objectStore;
    d.limit[1] = card;
    if (d.storageCounted) return;
    if (!d.LoadKeptStorage()) d.CountStorage();
}

bool FileSystem::RecountStorage() {
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    uint64_t before[2] = {d.used[0], d.used[1]};
    bool known = d.storageCounted;
    d.CountStorage();
    if (!known) return true;
    bool right = before[0] == d.used[0] && before[1] == d.used[1];
    // A figure that was wrong is kept right at the end even when nothing else changes.
    if (!right && !d.BeginChange()) d.storageUnsure = true;
    return right;
}

std::vector<std::u16string> FileSystem::StaleAttributes(bool drop) {
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    std::vector<std::u16string> stale;
    for (bool rom : {false, true}) {
        auto& table = rom ? d.romAttributes : d.ramAttributes;
        std::vector<std::u16string> gone;
        for (const auto& [key, bits] : table) {
            auto parsed = ParsePath(key);
            Impl::Located l = parsed ? d.Locate(*parsed) : Impl::Located{};
            bool present = parsed && !l.parentMissing && (rom ? l.rom.has_value() : l.ram.has_value());
            if (!present) gone.push_back(key);
        }
        std::sort(gone.begin(), gone.end());
        for (const auto& key : gone) {
            stale.push_back((rom ? u"rom:" : u"ram:") + key);
            if (drop) table.erase(key);
        }
        if (drop && !gone.empty()) d.SaveTable(rom ? d.romTable : d.ramTable, table);
    }
    return stale;
}

FileSystem::Storage FileSystem::ObjectStore() {
    std::lock_guard lock(impl_->mutex);
    return Storage{impl_->limit[0], impl_->used[0]};
}

FileSystem::Storage FileSystem::Card() {
    std::lock_guard lock(impl_->mutex);
    return Storage{impl_->limit[1], impl_->used[1]};
}

}  // namespace lx
