#include "kernel/registry.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "kernel/journal.h"
#include "kernel/reg_index.h"
#include "kernel/text.h"

namespace lx {

namespace fs = std::filesystem;

namespace {

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const noexcept { return NoCaseHash{}(s); }
};
struct NameEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
        return EqualsNoCase(a, b);
    }
};

// Most keys hold a handful of values; a name index only pays off beyond that.
constexpr size_t kValueIndexThreshold = 8;
// Below this many subkeys an insertion keeps the sorted list in place; above, it is rebuilt when next read.
constexpr size_t kSortedInsertLimit = 4096;

constexpr std::string_view kHiveFiles[] = {"HKCR.reg", "HKCU.reg", "HKLM.reg"};
// Beside a hive of at least this much text its key tree is kept as an index, so that the next command opens
// it without parsing; smaller hives parse in a few milliseconds.
constexpr std::string_view kIndexFiles[] = {"HKCR.index", "HKCU.index", "HKLM.index"};
constexpr size_t kIndexMinTextBytes = 256 * 1024;

std::vector<std::u16string_view> SplitPath(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    while (!path.empty()) {
        size_t cut = path.find(u'\\');
        // Empty components (a leading '\', doubled or trailing separators) name nothing and are skipped.
        if (cut != 0) parts.push_back(path.substr(0, cut));
        if (cut == std::u16string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return parts;
}

bool IsValidKeyName(std::u16string_view name) {
    return !name.empty() && name.size() <= kRegMaxKeyNameChars && IsWritableName(name);
}

// Large hives go out in bounded pieces, so one write never ties up the disk queue for long.
constexpr size_t kWriteChunk = 64 * 1024;

bool WriteAll(int fd, std::string_view bytes, bool counted) {
    while (!bytes.empty()) {
        if (counted && !CountImageWrite()) return false;
        ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kWriteChunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// Replaces file so that a crash at any moment leaves either the old or the new content, never a mix. With
// the image's journal the old content is kept there first, so that the hives a command changed are undone
// together when the command does not finish.
LONG WriteDurably(const fs::path& file, std::string_view bytes, ImageJournal* journal = nullptr) {
    fs::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::path tmp = dir / ("." + file.filename().string() + ".tmp");
    if (journal &&
        (!journal->Keep(tmp, ImageJournal::KeepAs::Link) || !journal->Keep(file, ImageJournal::KeepAs::Link)))
        return ERROR_REGISTRY_IO_FAILED;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return ERROR_REGISTRY_IO_FAILED;
    bool ok = WriteAll(fd, bytes, journal != nullptr) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && journal) ok = CountImageWrite();
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return ERROR_REGISTRY_IO_FAILED;
    }
    // The rename itself is only durable once the folder's entry is on disk.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return ERROR_REGISTRY_IO_FAILED;
    ok = ::fsync(dirFd) == 0;
    ::close(dirFd);
    return ok ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

// The file's bytes; nullopt when it does not exist, an error message when it cannot be read.
std::optional<std::string> ReadWholeFile(const fs::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!fs::exists(file, ec)) return std::nullopt;
        error = "cannot open the file";
        return std::nullopt;
    }
    std::string bytes;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size > 0) {
        bytes.resize(size_t(size));
        in.seekg(0);
        in.read(bytes.data(), size);
    }
    if (!in) error = "cannot read the file";
    return bytes;
}

// A large hive's text, mapped rather than copied: when its index matches, most of it is never touched
// again. Hives are replaced by renaming a new file over them, never rewritten in place.
class MappedText {
  public:
    // False when the file cannot be opened or mapped (or is small): it is read whole instead.
    bool Map(const fs::path& file) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) >= kIndexMinTextBytes) {
            void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                data_ = static_cast<const char*>(map);
                size_ = size_t(st.st_size);
            }
        }
        ::close(fd);
        return data_ != nullptr;
    }
    ~MappedText() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
    }
    std::string_view Text() const { return {data_, size_}; }

  private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

struct Registry::Key {
    std::u16string name;
    std::u16string keyClass;
    Key* parent = nullptr;  // valid while the key is in the tree; null for a root
    size_t depth = 0;
    bool deleted = false;
    std::vector<RegValue> values;
    std::unordered_map<std::u16string, uint32_t, NameHash, NameEqual> valueIndex;  // only past the threshold
    // Keyed by a view of the child's own name, which lives exactly as long as the entry. A key read from a
    // hive's index holds only the subkeys looked up so far until childrenComplete.
    mutable std::unordered_map<std::u16string_view, std::shared_ptr<Key>, NameHash, NameEqual> children;
    mutable std::vector<Key*> sorted;
    mutable bool sortedValid = true;
    mutable bool childrenComplete = true;
    // While subkeys are missing: the index they are read from and this key's entry in it.
    mutable std::shared_ptr<const HiveIndex> index;
    uint32_t indexEntry = 0;

    // The key of an index entry, with its values; its subkeys are read when they are asked for.
    static std::shared_ptr<Key> FromIndex(const std::shared_ptr<const HiveIndex>& from, uint32_t entry,
                                          const HiveIndex::KeyEntry& e, Key* parent) {
        auto k = std::make_shared<Key>();
        k->name = e.name;
        k->keyClass = e.keyClass;
        k->parent = parent;
        k->depth = parent ? parent->depth + 1 : 0;
        k->values.reserve(e.valueCount);
        HiveIndex::ValueEntry v;
        for (uint32_t i = 0; i < e.valueCount && from->Value(e.firstValue + i, v); ++i)
            k->values.push_back(RegValue{std::u16string(v.name), v.type, {v.data.begin(), v.data.end()}});
        if (k->values.size() > kValueIndexThreshold)
            for (size_t i = 0; i < k->values.size(); ++i)
                k->valueIndex.emplace(k->values[i].name, uint32_t(i));
        if (e.childCount > 0) {
            k->index = from;
            k->indexEntry = entry;
            k->childrenComplete = false;
            k->sortedValid = false;
        }
        return k;
    }

    // The subkey named n from the index: a binary search of the key's subkeys, which are in name order.
    Key* ChildFromIndex(std::u16string_view n) const {
        HiveIndex::KeyEntry self, e;
        if (!index->Key(indexEntry, self)) return nullptr;
        uint32_t lo = self.firstChild, hi = self.firstChild + self.childCount;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (!index->Key(mid, e)) return nullptr;
            int c = CompareNoCase(e.name, n);
            if (c < 0) {
                lo = mid + 1;
            } else if (c > 0) {
                hi = mid;
            } else {
                auto child = FromIndex(index, mid, e, const_cast<Key*>(this));
                Key* raw = child.get();
                children.emplace(raw->name, std::move(child));
                return raw;
            }
        }
        return nullptr;
    }

    // Reads every subkey not read yet, before anything lists, adds or removes subkeys.
    void CompleteChildren() const {
        if (childrenComplete) return;
        childrenComplete = true;
        std::shared_ptr<const HiveIndex> from = std::move(index);
        HiveIndex::KeyEntry self, e;
        sorted.clear();
        sortedValid = false;
        if (!from->Key(indexEntry, self)) return;
        children.reserve(self.childCount);
        sorted.reserve(self.childCount);
        for (uint32_t i = self.firstChild; i < self.firstChild + self.childCount; ++i) {
            if (!from->Key(i, e)) continue;
            auto it = children.find(e.name);
            if (it == children.end()) {
                auto child = FromIndex(from, i, e, const_cast<Key*>(this));
                Key* raw = child.get();
                it = children.emplace(raw->name, std::move(child)).first;
            }
            sorted.push_back(it->second.get());
        }
        sortedValid = sorted.size() == children.size();
    }

    static bool Before(const Key* a, const Key* b) { return CompareNoCase(a->name, b->name) < 0; }

    const std::vector<Key*>& Sorted() const {
        CompleteChildren();
        if (!sortedValid) {
            sorted.clear();
            sorted.reserve(children.size());
            for (const auto& [_, child] : children) sorted.push_back(child.get());
            std::sort(sorted.begin(), sorted.end(), Before);
            sortedValid = true;
        }
        return sorted;
    }

    Key* Child(std::u16string_view n) const {
        auto it = children.find(n);
        if (it != children.end()) return it->second.get();
        return childrenComplete ? nullptr : ChildFromIndex(n);
    }

    Key* AddChild(std::u16string_view n) {
        CompleteChildren();
        auto child = std::make_shared<Key>();
        child->name = n;
        child->parent = this;
        child->depth = depth + 1;
        Key* raw = child.get();
        children.emplace(raw->name, std::move(child));
        if (sortedValid) {
            // Hives list subkeys in name order, so a new key most often goes last.
            auto at = sorted.empty() || Before(sorted.back(), raw)
                          ? sorted.end()
                          : std::lower_bound(sorted.begin(), sorted.end(), raw, Before);
            if (at == sorted.end()) {
                sorted.push_back(raw);
            } else if (sorted.size() < kSortedInsertLimit) {
                sorted.insert(at, raw);
            } else {
                sorted.clear();
                sortedValid = false;
            }
        }
        return raw;
    }

    // Marks the key and everything below it deleted, so open handles to any of them report it, and takes
    // it out of its parent.
    void Detach() {
        Key* p = parent;
        // A subkey still in the index would come back at the next look-up.
        if (p) p->CompleteChildren();
        // Deleted keys keep no way up: one may outlive its parent through an open handle.
        std::vector<Key*> stack{this};
        while (!stack.empty()) {
            Key* k = stack.back();
            stack.pop_back();
            k->deleted = true;
            k->parent = nullptr;
            for (auto& [_, child] : k->children) stack.push_back(child.get());
        }
        if (!p) return;
        if (p->sortedValid) {
            auto at = std::lower_bound(p->sorted.begin(), p->sorted.end(), this, Before);
            if (at != p->sorted.end() && *at == this) p->sorted.erase(at);
        }
        auto it = p->children.find(name);
        std::shared_ptr<Key> self = std::move(it->second);
        p->children.erase(it);
        // self may be the last owner: this key goes when it does, and nothing of it is used after.
    }

    // The owning pointer of a key in the tree (roots are owned by the registry itself).
    std::shared_ptr<Key> Self(const std::shared_ptr<Key>& root) {
        return parent ? parent->children.find(name)->second : root;
    }

    int FindValue(std::u16string_view n) const {
        if (!valueIndex.empty()) {
            auto it = valueIndex.find(n);
            return it == valueIndex.end() ? -1 : int(it->second);
        }
        for (size_t i = 0; i < values.size(); ++i)
            if (EqualsNoCase(values[i].name, n)) return int(i);
        return -1;
    }

    void SetValue(std::u16string_view n, uint32_t type, std::span<const uint8_t> data) {
        // An overwrite reuses the value's storage: no new name or data buffer for a value set again.
        if (int at = FindValue(n); at >= 0) {
            values[size_t(at)].type = type;
            values[size_t(at)].data.assign(data.begin(), data.end());
            return;
        }
        SetValue(RegValue{std::u16string(n), type, std::vector<uint8_t>(data.begin(), data.end())});
    }

    void SetValue(RegValue&& value) {
        int at = FindValue(value.name);
        if (at >= 0) {
            // An overwrite keeps the value's place and the case of its first name.
            values[size_t(at)].type = value.type;
            values[size_t(at)].data = std::move(value.data);
            return;
        }
        values.push_back(std::move(value));
        if (!valueIndex.empty()) {
            valueIndex.emplace(values.back().name, uint32_t(values.size() - 1));
        } else if (values.size() > kValueIndexThreshold) {
            for (size_t i = 0; i < values.size(); ++i) valueIndex.emplace(values[i].name, uint32_t(i));
        }
    }

    bool DeleteValue(std::u16string_view n) {
        int at = FindValue(n);
        if (at < 0) return false;
        values.erase(values.begin() + at);
        if (!valueIndex.empty()) {
            valueIndex.clear();
            if (values.size() > kValueIndexThreshold)
                for (size_t i = 0; i < values.size(); ++i) valueIndex.emplace(values[i].name, uint32_t(i));
        }
        return true;
    }

    Key* Find(std::u16string_view path) {
        Key* k = this;
        for (auto part : SplitPath(path)) {
            k = k->Child(part);
            if (!k) return nullptr;
        }
        return k;
    }

    // The key at path, created with its missing parents; the class goes to the last key if it is new.
    RegResult<Key*> CreatePath(std::u16string_view path, std::u16string_view cls, bool& created) {
        auto parts = SplitPath(path);
        for (auto part : parts)
            if (!IsValidKeyName(part)) return RegError{ERROR_INVALID_PARAMETER};
        if (!IsWritableName(cls)) return RegError{ERROR_INVALID_PARAMETER};
        if (depth + parts.size() > kRegMaxDepth) return RegError{ERROR_INVALID_PARAMETER};
        created = false;
        Key* k = this;
        for (auto part : parts) {
            Key* next = k->Child(part);
            created = next == nullptr;
            k = next ? next : k->AddChild(part);
        }
        if (created) k->keyClass = cls;
        return k;
    }
};

struct Registry::Resolved {
    Key* key = nullptr;
    RegRoot root = RegRoot::LocalMachine;
    LONG error = ERROR_SUCCESS;
};

Registry::Registry(fs::path hiveDir) : hiveDir_(std::move(hiveDir)) {
    for (auto& r : roots_) r = std::make_shared<Key>();
}

Registry::~Registry() = default;

Registry::Resolved Registry::ResolveLocked(HKEY key) const {
    uint64_t v = reinterpret_cast<uintptr_t>(key);
    // A root that went through a signed 32-bit integer on the way arrives sign-extended.
    if ((v >> 32) == 0xFFFFFFFFu) v &= 0xFFFFFFFFu;
    if (v >= 0x80000000u && v <= 0x80000002u) return {roots_[v - 0x80000000u].get(), RegRoot(uint32_t(v))};
    auto it = handles_.find(uintptr_t(v));
    if (it == handles_.end()) return {nullptr, RegRoot::LocalMachine, ERROR_INVALID_HANDLE};
    if (it->second.key->deleted) return {nullptr, it->second.root, ERROR_KEY_DELETED};
    return {it->second.key.get(), it->second.root};
}

HKEY Registry::AddHandleLocked(std::shared_ptr<Key> key, RegRoot root, uint32_t owner) {
    uintptr_t h;
    do {
        h = nextHandle_;
        nextHandle_ += 4;
        if (nextHandle_ >= 0x7FFFFFF0) nextHandle_ = 4;  // stays clear of the roots and within 32 bits
    } while (handles_.count(h) != 0);
    handles_.emplace(h, HandleEntry{std::move(key), root, owner});
    return reinterpret_cast<HKEY>(h);
}

RegResult<RegCreated> Registry::CreateKey(HKEY parent, std::u16string_view path, std::u16string_view keyClass,
                                          uint32_t ownerPid) {
    std::lock_guard lock(mutex_);
    Resolved r = ResolveLocked(parent);
    if (r.error) return RegError{r.error};
    bool created = false;
    auto key = r.key->CreatePath(path, keyClass, created);
    if (!key.Ok()) return RegError{key.Error()};
    if (created) MarkDirty(r.root);
    return RegCreated{AddHandleLocked((*key)->Self(roots_[RootIndex(r.root)]), r.root, ownerPid), created};
}

RegResult<HKEY> Registry::OpenKey(HKEY parent, std::u16string_view path, uint32_t ownerPid) {
    std::lock_guard lock(mutex_);
    Resolved r = ResolveLocked(parent);
    if (r.error) return RegError{r.error};
    Key* key = r.key->Find(path);
    if (!key) return RegError{ERROR_FILE_NOT_FOUND};
    return AddHandleLocked(key->Self(roots_[RootIndex(r.root)]), r.root, ownerPid);
}

LONG Registry::CloseKey(HKEY key) {
    std::shared_ptr<Key> keep;  // a deleted subtree may go with its last handle: freed after the unlock
    std::lock_guard lock(mutex_);
    uint64_t v = reinterpret_cast<uintptr_t>(key);
    if ((v >> 32) == 0xFFFFFFFFu) v &= 0xFFFFFFFFu;
    if (v >= 0x80000000u && v <= 0x80000002u) return ERROR_SUCCESS;
    auto it = handles_.find(uintptr_t(v));
    if (it == handles_.end()) return ERROR_INVALID_HANDLE;
    keep = std::move(it->second.key);
    handles_.erase(it);
    return ERROR_SUCCESS;
}

void Registry::CloseHandlesOf(uint32_t pid) {
    std::vector<std::shared_ptr<Key>> keep;
    std::lock_guard lock(mutex_);
    for (auto it = handles_.begin(); it != handles_.end();) {
        if (it->second.owner == pid) {
            keep.push_back(std::move(it->second.key));
            it = handles_.erase(it);
        } else {
            ++it;
        }
    }
}

size_t Registry::OpenHandleCount() const {
    std::lock_guard lock(mutex_);
    return handles_.size();
}

RegResult<RegValue> Registry::QueryValue(HKEY key, std::u16string_view name) const {
    std::lock_guard lock(mutex_);
    Resolved r = ResolveLocked(key);
    if (r.error) return RegError{r.error};
    int at = r.key->FindValue(name);
    if (at < 0) return RegError{ERROR_FILE_NOT_FOUND};
    return r.key->values[size_t(at)];
}

LONG Registry::SetValueLocked(Key& key, RegRoot root, std::u16string_view name, uint32_t type,
                              std::span<const uint8_t> data) {
    // A name the hive file could not carry would be lost or corrupt the hive at the next flush.
    if (!IsWritableName(name)) return ERROR_INVALID_PARAMETER;
    // Setting a value to what it holds changes nothing, so the hive is not written again for it (a boot
    // sets many values to what they are).
    if (int at = key.FindValue(name); at >= 0) {
        const RegValue& old = key.values[size_t(at)];
        if (old.type == type && std::equal(old.data.begin(), old.data.end(), data.begin(), data.end()))
            return ERROR_SUCCESS;
    }
    key.SetValue(name, type, data);
    MarkDirty(root);
    return ERROR_SUCCESS;
}

LONG Registry::SetValue(HKEY key, std::u16string_view name, uint32_t type, std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    Resolved r = ResolveLocked(key);
    if (r.error) return r.error;
    return SetValueLocked(*r.key, r.root, name, type, data);
}

LONG Registry::DeleteValue(HKEY key, std::u16string_view name) {
    std::lock_guard lock(mutex_);
    Resolved r = ResolveLocked(key);
    if (r.error) return r.error;
    if (!r.key->DeleteValue(name)) return ERROR_FILE_NOT_FOUND;
    MarkDirty(r.root);
    return ERROR_SUCCESS;
}

LONG Registry::DeleteKeyLocked(Key* parent, RegRoot root, std::u16string_view path) {
    Key* target = parent->Find(path);
    if (!target) return ERROR_FILE_NOT_FOUND;
    if (!target->parent) return ERROR_ACCESS_DENIED;
    target->Detach();
    MarkDirty(root);
    return ERROR_SUCCESS;
}

LONG Registry::DeleteKey(HKEY parent, std::u16string_view path) {
    std::lock_guard lock(mutex_);
    Resolved r = ResolveLocked(parent);
    if (r.error) return r.error;
    return DeleteKeyLocked(r.key, r.root, path);
}

RegResult<RegSubKey> Registry::EnumKey(HKEY key, uint32_t index) const {
    std::lock_guard lock(mutex_);
    Resolved r = ResolveLocked(key);
    if (r.error) return RegError{r.error};
    const auto& sorted = r.key->Sorted();
    if (index >= sorted.size()) return RegError{ERROR_NO_MORE_ITEMS};
    return RegSubKey{sorted[index]->name, sorted[index]->keyClass};
}

RegResult<RegValue> Registry::EnumValue(HKEY key, uint32_t index) const {
    std::lock_guard lock(mutex_);
    Resolved r = ResolveLocked(key);
    if (r.error) return RegError{r.error};
    if (index >= r.key->values.size()) return RegError{ERROR_NO_MORE_ITEMS};
    return r.key->values[index];
}

RegResult<RegKeyInfo> Registry::QueryInfo(HKEY key) const {
    std::lock_guard lock(mutex_);
    Resolved r = ResolveLocked(key);
    if (r.error) return RegError{r.error};
    r.key->CompleteChildren();
    RegKeyInfo info;
    info.keyClass = r.key->keyClass;
    info.subKeys = uint32_t(r.key->children.size());
    info.values = uint32_t(r.key->values.size());
    for (const auto& [_, child] : r.key->children) {
        info.maxSubKeyChars = std::max(info.maxSubKeyChars, uint32_t(child->name.size()));
        info.maxClassChars = std::max(info.maxClassChars, uint32_t(child->keyClass.size()));
    }
    for (const auto& v : r.key->values) {
        info.maxValueNameChars = std::max(info.maxValueNameChars, uint32_t(v.name.size()));
        info.maxValueBytes = std::max(info.maxValueBytes, uint32_t(v.data.size()));
    }
    return info;
}

LONG Registry::FlushKey(HKEY key) {
    RegRoot root;
    {
        std::lock_guard lock(mutex_);
        Resolved r = ResolveLocked(key);
        if (r.error) return r.error;
        root = r.root;
    }
    return Flush(root);
}

void Registry::WriteKeyLocked(RegWriter& out, RegRoot root, const Key& key,
                              std::vector<std::u16string_view>& path) const {
    out.BeginKey(root, path, key.keyClass);
    for (const auto& v : key.values) out.Value(v.name, v.type, v.data);
    for (const Key* child : key.Sorted()) {
        path.push_back(child->name);
        WriteKeyLocked(out, root, *child, path);
        path.pop_back();
    }
}

std::string Registry::HiveTextLocked(RegRoot root) const {
    RegWriter out;
    out.Reserve(lastHiveBytes_[RootIndex(root)] + lastHiveBytes_[RootIndex(root)] / 8);
    std::vector<std::u16string_view> path;
    WriteKeyLocked(out, root, *roots_[RootIndex(root)], path);
    lastHiveBytes_[RootIndex(root)] = out.Text().size();
    return out.Take();
}

std::string Registry::HiveText(RegRoot root) const {
    std::lock_guard lock(mutex_);
    return HiveTextLocked(root);
}

LONG Registry::Flush(RegRoot root, bool evenIfUnchanged) {
    std::lock_guard lock(mutex_);
    size_t i = RootIndex(root);
    if (hiveDir_.empty() || (!dirty_[i] && !evenIfUnchanged)) return ERROR_SUCCESS;
    std::string text = HiveTextLocked(root);
    LONG err = WriteDurably(hiveDir_ / kHiveFiles[i], text, journal_);
    if (err != ERROR_SUCCESS) return err;
    dirty_[i] = false;
    WriteIndexLocked(root, text.size(), HiveTextHash(text));
    return ERROR_SUCCESS;
}

void Registry::WriteIndexLocked(RegRoot root, uint64_t textSize, uint64_t textHash) const {
    size_t i = RootIndex(root);
    fs::path file = hiveDir_ / kIndexFiles[i];
    // The index is only ever a shortcut: one that could not be written, or an old one left, no longer
    // matches the text and is not used.
    if (textSize < kIndexMinTextBytes) {
        std::error_code ec;
        if (fs::exists(file, ec) && (!journal_ || journal_->Keep(file, ImageJournal::KeepAs::Link)))
            ::unlink(file.c_str());
        return;
    }
    HiveIndexWriter out(textSize, textHash);
    std::vector<const Key*> queue{roots_[i].get()};
    for (size_t q = 0; q < queue.size(); ++q) {
        const Key* k = queue[q];
        const auto& kids = k->Sorted();
        out.AddKey(k->name, k->keyClass, uint32_t(kids.size()));
        for (const auto& v : k->values) out.AddValue(v.name, v.type, v.data);
        queue.insert(queue.end(), kids.begin(), kids.end());
    }
    WriteDurably(file, out.Finish(), journal_);
}

LONG Registry::FlushAll() {
    LONG result = ERROR_SUCCESS;
    for (RegRoot root : kRegRoots)
        if (LONG err = Flush(root); err != ERROR_SUCCESS) result = err;
    return result;
}

std::optional<RegFileError> Registry::ValidateLocked(const RegDocument& doc,
                                                     std::optional<RegRoot> onlyRoot) const {
    if (!onlyRoot) return std::nullopt;
    for (const auto& s : doc.sections)
        if (s.root != *onlyRoot)
            return RegFileError{
                {}, s.line, "key outside this hive's root " + std::string(RootName(*onlyRoot))};
    return std::nullopt;
}

void Registry::ApplyLocked(RegDocument& doc) {
    // Sections usually come in tree order, so each one starts from the deepest key it shares with the last.
    const RegSection* last = nullptr;
    std::vector<Key*> chain;
    for (auto& s : doc.sections) {
        Key* root = roots_[RootIndex(s.root)].get();
        MarkDirty(s.root);
        if (s.remove) {
            Key* k = root;
            for (const auto& part : s.path)
                if (k) k = k->Child(part);
            if (k) k->Detach();
            last = nullptr;
            continue;
        }
        size_t common = 0;
        if (last && last->root == s.root) {
            size_t n = std::min(last->path.size(), s.path.size());
            while (common < n && EqualsNoCase(last->path[common], s.path[common])) ++common;
        } else {
            chain.assign(1, root);
        }
        chain.resize(common + 1);
        for (size_t i = common; i < s.path.size(); ++i) {
            Key* next = chain.back()->Child(s.path[i]);
            chain.push_back(next ? next : chain.back()->AddChild(s.path[i]));
        }
        last = &s;
        Key* key = chain.back();
        if (s.keyClass) key->keyClass = *s.keyClass;
        for (auto& v : s.values) {
            if (v.remove) {
                key->DeleteValue(v.name);
            } else {
                key->SetValue(RegValue{std::move(v.name), v.type, std::move(v.data)});
            }
        }
    }
}

uint64_t Registry::NextGeneration() {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::optional<RegFileError> Registry::Load() {
    if (hiveDir_.empty()) return std::nullopt;
    RegDocument docs[3];
    std::shared_ptr<const HiveIndex> indexes[3];
    size_t textBytes[3] = {0, 0, 0};
    // A large hive parsed from its text gets an index made now, so that the next command need not parse it
    // again even when nothing changes it (a hive written by hand, or one from before indexes).
    std::optional<uint64_t> unindexedHash[3];
    for (RegRoot root : kRegRoots) {
        size_t i = RootIndex(root);
        fs::path file = hiveDir_ / kHiveFiles[i];
        MappedText mapped;
        std::optional<std::string> bytes;
        std::string_view text;
        if (mapped.Map(file)) {
            text = mapped.Text();
            // An index made from exactly this text stands for parsing it: the text was whole when it was
            // made.
            indexes[i] = HiveIndex::Open(hiveDir_ / kIndexFiles[i], text);
            HiveIndex::KeyEntry rootEntry;
            if (indexes[i] && indexes[i]->Key(0, rootEntry)) {
                textBytes[i] = text.size();
                continue;
            }
            indexes[i].reset();
        } else {
            std::string readError;
            bytes = ReadWholeFile(file, readError);
            if (!readError.empty()) return RegFileError{file, 0, readError};
            if (!bytes) continue;
            text = *bytes;
        }
        textBytes[i] = text.size();
        if (text.size() >= kIndexMinTextBytes) unindexedHash[i] = HiveTextHash(text);
        // Hives are written in UTF-8: a damaged byte is refused at its line, not re-read as ANSI text.
        auto parsed = ParseRegText(text, kRegUtf8Only);
        if (!parsed.Ok()) return RegFileError{file, parsed.error->line, parsed.error->message};
        if (auto err = ValidateLocked(parsed.document, root)) {
            err->file = file;
            return err;
        }
        docs[i] = std::move(parsed.document);
    }
    std::vector<std::shared_ptr<Key>> old;
    std::lock_guard lock(mutex_);
    for (RegRoot root : kRegRoots) {
        size_t i = RootIndex(root);
        old.push_back(std::move(roots_[i]));
        old.back()->Detach();
        lastHiveBytes_[i] = textBytes[i];
        HiveIndex::KeyEntry rootEntry;
        if (indexes[i] && indexes[i]->Key(0, rootEntry))
            roots_[i] = Key::FromIndex(indexes[i], 0, rootEntry, nullptr);
        else
            roots_[i] = std::make_shared<Key>();
    }
    for (auto& doc : docs) ApplyLocked(doc);
    for (auto& d : dirty_) d = false;
    for (RegRoot root : kRegRoots)
        if (const auto& hash = unindexedHash[RootIndex(root)])
            WriteIndexLocked(root, textBytes[RootIndex(root)], *hash);
    generation_.store(NextGeneration(), std::memory_order_release);
    return std::nullopt;
}

std::optional<RegFileError> Registry::ApplyRegText(std::string_view bytes) {
    auto parsed = ParseRegText(bytes);
    if (!parsed.Ok()) return RegFileError{{}, parsed.error->line, parsed.error->message};
    std::lock_guard lock(mutex_);
    ApplyLocked(parsed.document);
    return std::nullopt;
}

std::optional<RegFileError> Registry::ApplyRegFile(const fs::path& file) {
    std::string readError;
    auto bytes = ReadWholeFile(file, readError);
    if (!bytes && readError.empty()) readError = "no such file";
    if (!readError.empty()) return RegFileError{file, 0, readError};
    auto err = ApplyRegText(*bytes);
    if (err) err->file = file;
    return err;
}

RegResult<RegValue> Registry::QueryValue(RegRoot root, std::u16string_view path,
                                         std::u16string_view name) const {
    std::lock_guard lock(mutex_);
    Key* key = roots_[RootIndex(root)]->Find(path);
    if (!key) return RegError{ERROR_FILE_NOT_FOUND};
    int at = key->FindValue(name);
    if (at < 0) return RegError{ERROR_FILE_NOT_FOUND};
    return key->values[size_t(at)];
}

LONG Registry::SetValue(RegRoot root, std::u16string_view path, std::u16string_view name, uint32_t type,
                        std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    bool created = false;
    auto key = roots_[RootIndex(root)]->CreatePath(path, {}, created);
    if (!key.Ok()) return key.Error();
    if (created) MarkDirty(root);
    return SetValueLocked(**key, root, name, type, data);
}

LONG Registry::DeleteValue(RegRoot root, std::u16string_view path, std::u16string_view name) {
    std::lock_guard lock(mutex_);
    Key* key = roots_[RootIndex(root)]->Find(path);
    if (!key || !key->DeleteValue(name)) return ERROR_FILE_NOT_FOUND;
    MarkDirty(root);
    return ERROR_SUCCESS;
}

LONG Registry::DeleteKey(RegRoot root, std::u16string_view path) {
    std::lock_guard lock(mutex_);
    return DeleteKeyLocked(roots_[RootIndex(root)].get(), root, path);
}

bool Registry::KeyExists(RegRoot root, std::u16string_view path) const {
    std::lock_guard lock(mutex_);
    return roots_[RootIndex(root)]->Find(path) != nullptr;
}

RegResult<std::string> Registry::ExportText(RegRoot root, std::u16string_view path) const {
    std::lock_guard lock(mutex_);
    Key* key = roots_[RootIndex(root)]->Find(path);
    if (!key) return RegError{ERROR_FILE_NOT_FOUND};
    // The names as stored, so an export keeps their case whatever case the caller used.
    std::vector<std::u16string_view> names;
    for (Key* k = key; k->parent; k = k->parent) names.push_back(k->name);
    std::reverse(names.begin(), names.end());
    RegWriter out;
    WriteKeyLocked(out, root, *key, names);
    return out.Take();
}

LONG Registry::ExportKey(RegRoot root, std::u16string_view path, const fs::path& file, bool utf16) const {
    auto text = ExportText(root, path);
    if (!text.Ok()) return text.Error();
    return WriteDurably(file, utf16 ? ToUtf16File(*text) : *text);
}

}  // namespace lx
