/*
 * Keeps facts about host folders in two kinds of binary file. A base is a hash table of one
 * folder's names, laid out by WriteBase, mapped read-only by Base::Open and then searched in place
 * by Find. The state file holds the storage counts and each folder's Delta, and ReadState parses
 * it whole into memory. Writer and Reader carry the fields, so both sides must name them in the
 * same order and widths. Both kinds reach the disk through WriteWhole, and content that fails a
 * check is reported as absent. SigOf, Recent and Settle supply the folder signatures stored in the
 * state.
 */
#include "kernel/files_kept.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

namespace lx::kept {

namespace fs = std::filesystem;

namespace {

// Exactly eight bytes with no terminator, since the readers compare and skip eight.
constexpr char kBaseMagic[8] = {'L', 'X', 'N', 'A', 'M', 'E', 'S', '2'};
constexpr char kStateMagic[8] = {'L', 'X', 'S', 'T', 'A', 'T', 'E', '1'};

// Serves as the checksum of the state file, the bucket choice in a base and the file name in
// FileFor. Changing a constant here therefore makes files already on disk unreadable or impossible
// to find.
uint64_t Fnv(const void* data, size_t size, uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The clock tick of the host's file times, with a margin.
int64_t GranularityNs() {
    // Asked of the system once, at the first call, and then reused for the life of the process.
    static const int64_t ns = [] {
        struct timespec res {};
        if (clock_getres(CLOCK_REALTIME_COARSE, &res) != 0) return int64_t(20'000'000);
        // With a coarse clock of 4 ms this gives max(4, 1) + 1 = 5 ms, so Recent and Settle, which
        // double it, work with 10 ms.
        return std::max<int64_t>(res.tv_sec * 1'000'000'000 + res.tv_nsec, 1'000'000) + 1'000'000;
    }();
    return ns;
}

int64_t NowNs() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Appends raw values in the machine's own byte order, without padding. The type passed to Put
// decides the width on disk, which is why callers cast sizes and flags explicitly.
class Writer {
  public:
    void Bytes(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
    template <class T>
    void Put(T v) {
        Bytes(&v, sizeof v);
    }
    void Str(std::string_view s) {
        Put(uint32_t(s.size()));
        Bytes(s.data(), s.size());
    }
    // Device and inode are widened to 64 bits, so the record does not depend on the host's dev_t
    // and ino_t.
    void Sig(const FolderSig& s) {
        Put(uint64_t(s.dev));
        Put(uint64_t(s.ino));
        Put(s.sec);
        Put(s.nsec);
    }
    // Must be the last call: the sum covers what was written before it, and SealedLength looks for
    // it in the final eight bytes.
    void Seal() { Put(Fnv(out.data(), out.size())); }
    std::string out;
};

// Walks the content up to a given end, which must lie within the data. Each read checks the bytes
// left first and returns false when they run out. The caller's string is held by reference and
// must outlive the reader.
class Reader {
  public:
    Reader(const std::string& data, size_t end) : data_(data), end_(end) {}
    bool Bytes(void* p, size_t n) {
        // pos_ never passes end_, so this subtraction cannot wrap, whereas pos_ + n could with a
        // huge n.
        if (n > end_ - pos_) return false;
        memcpy(p, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    template <class T>
    bool Get(T& v) {
        return Bytes(&v, sizeof v);
    }
    bool Str(std::string& s, size_t max = 1 << 16) {
        uint32_t n = 0;
        // The length comes from the file, so it is checked against both the limit and the bytes
        // left before anything is allocated.
        if (!Get(n) || n > max || n > end_ - pos_) return false;
        s.assign(data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool U16(std::u16string& s) {
        uint16_t n = 0;
        // The stored length counts UTF-16 units, not bytes: 3 units take 6 bytes.
        if (!Get(n) || size_t(n) * 2 > end_ - pos_) return false;
        s.resize(n);
        return Bytes(s.data(), size_t(n) * 2);
    }
    bool Sig(FolderSig& s) {
        uint64_t dev = 0, ino = 0;
        if (!Get(dev) || !Get(ino) || !Get(s.sec) || !Get(s.nsec)) return false;
        s.dev = dev_t(dev);
        s.ino = ino_t(ino);
        return true;
    }
    // Lets ReadState turn down content with bytes left over after the last field.
    bool AtEnd() const { return pos_ == end_; }

  private:
    const std::string& data_;
    size_t end_;
    size_t pos_ = 0;
};

// A whole small file, or nothing.
std::optional<std::string> ReadSmall(const fs::path& file, size_t max) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buffer[1 << 14];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, size_t(n));
        // Checked after each chunk, so a file of exactly max bytes passes and memory use stays
        // within one buffer of the limit.
        if (data.size() > max) {
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    return data;
}

// A sealed file: its content without the checksum at its end, when that checks.
std::optional<size_t> SealedLength(const std::string& data, const char (&magic)[8]) {
    // Sixteen bytes are the magic and the checksum with nothing between, so the subtractions below
    // cannot wrap.
    if (data.size() < 16 || memcmp(data.data(), magic, 8) != 0) return std::nullopt;
    uint64_t sum = 0;
    memcpy(&sum, data.data() + data.size() - 8, 8);
    if (sum != Fnv(data.data(), data.size() - 8)) return std::nullopt;
    // The length still includes the magic, which the reader has to step over itself.
    return data.size() - 8;
}

// Writes a file beside its place and renames it there, so that it is whole or absent.
bool WriteWhole(const fs::path& file, const std::string& content, bool durable) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path temp = file;
    // The temporary file stays in the same folder because rename cannot cross file systems.
    temp += ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    // A write may take only part of the content; the loop goes on from where it stopped.
    for (size_t done = 0; ok && done < content.size();) {
        ssize_t w = write(fd, content.data() + done, content.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            ok = false;
        else
            done += size_t(w);
    }
    // The data has to be on disk before the rename, or a crash could leave the final name on
    // incomplete content.
    if (ok && durable) ok = fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even after a failed
    // write; its own failure counts as a failed write too.
    ok = close(fd) == 0 && ok;
    // A rename over an existing file makes the host file system write the new one out at once (which
    // costs a command more than all else it does); a kept file may rather be missing for a moment.
    if (ok && !durable) unlink(file.c_str());
    ok = ok && rename(temp.c_str(), file.c_str()) == 0;
    // Leaves no partial file behind. If the rename failed after the unlink above, the old file is
    // gone as well and the next reader finds nothing.
    if (!ok) unlink(temp.c_str());
    return ok;
}

}  // namespace

// Fills the same fields as SigOf, so a signature taken from an open descriptor compares equal to
// one taken by path while the folder is unchanged. Anything but a directory gives nothing.
std::optional<FolderSig> SigOfFd(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderSig{st.st_dev, st.st_ino, int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
}

std::optional<FolderSig> SigOf(const fs::path& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderSig{st.st_dev, st.st_ino, int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
}

// With a granularity of 5 ms, a folder written 8 ms ago is recent and one written 12 ms ago is
// not. A write time in the future counts as recent.
bool Recent(const FolderSig& sig) {
    return sig.sec * 1'000'000'000 + sig.nsec > NowNs() - 2 * GranularityNs();
}

std::optional<FolderSig> Settle(const fs::path& dir) {
    // Has to run after the caller's last change in the folder, since a later change would set the
    // write time afresh.
    int64_t target = NowNs() - 2 * GranularityNs();
    // The first entry is the access time, which is left as it is.
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {time_t(target / 1'000'000'000), long(target % 1'000'000'000)}};
    // A time no coarser clock could give: a file system that cannot hold it shows by reading back another.
    times[1].tv_nsec = times[1].tv_nsec / 10 * 10 + 7;
    if (utimensat(AT_FDCWD, dir.c_str(), times, 0) != 0) return std::nullopt;
    auto sig = SigOf(dir);
    // Compared to the nanosecond: a file system that rounds times would give different folder
    // states the same signature.
    if (!sig || sig->sec != int64_t(times[1].tv_sec) || sig->nsec != int64_t(times[1].tv_nsec))
        return std::nullopt;
    return sig;
}

// The path is hashed to 16 hex digits, so its length and slashes do not matter. Two folders may
// share a hash; Base::Open tells them apart by the full path stored in the file. The buffer leaves
// 14 characters for ext.
fs::path FileFor(const fs::path& keptDir, std::string_view folder, const char* ext) {
    char name[32];
    snprintf(name, sizeof name, "%016llx.%s",
             static_cast<unsigned long long>(Fnv(folder.data(), folder.size())), ext);
    return keptDir / name;
}

// Two 32-bit draws fill the high and low halves, and the clock is mixed in.
uint64_t NewId() {
    std::random_device rd;
    return (uint64_t(rd()) << 32) ^ rd() ^ uint64_t(NowNs());
}

// --- base

// A base is a hash table laid out in the file: a header, the start of each bucket's entries (one more
// than there are buckets, the last being the end), then the entries bucket by bucket. A look-up reads
// one bucket's start and its few entries, a page or two of a large file.
std::shared_ptr<Base> Base::Open(const fs::path& file, uint64_t id, std::string_view folder) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 40) {
        close(fd);
        return nullptr;
    }
    void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping outlives the descriptor. It also keeps showing the old content when WriteBase
    // later renames a new file into place.
    close(fd);
    if (map == MAP_FAILED) return nullptr;
    std::shared_ptr<Base> base(new Base);
    // Set before the checks below, so that each early return unmaps the file through the
    // destructor.
    base->data_ = static_cast<const unsigned char*>(map);
    base->size_ = size_t(st.st_size);
    const unsigned char* d = base->data_;
    uint64_t fileId = 0, count = 0, buckets = 0;
    uint32_t folderLen = 0;
    memcpy(&fileId, d + 8, 8);
    memcpy(&count, d + 16, 8);
    memcpy(&buckets, d + 24, 8);
    memcpy(&folderLen, d + 32, 4);
    // The fixed header is 36 bytes, then comes the folder's path, padded to a multiple of 8 as
    // WriteBase does. A path of 10 bytes ends at 46, so the table starts at 48.
    size_t table = (36 + size_t(folderLen) + 7) / 8 * 8;
    // The order matters: the path is compared only once its length is known to fit. The table
    // needs buckets + 1 starts of 4 bytes, hence >=: with 12 bytes after the table's offset, at
    // most 2 buckets pass. Zero buckets would make Find divide by zero.
    if (memcmp(d, kBaseMagic, 8) != 0 || fileId != id || folderLen != folder.size() ||
        36 + size_t(folderLen) > base->size_ || memcmp(d + 36, folder.data(), folder.size()) != 0 ||
        buckets == 0 || table > base->size_ || buckets >= (base->size_ - table) / 4 || count > base->size_)
        return nullptr;
    base->id_ = id;
    base->count_ = size_t(count);
    base->buckets_ = size_t(buckets);
    base->table_ = table;
    return base;
}

Base::~Base() {
    if (data_) munmap(const_cast<unsigned char*>(data_), size_);
}

// b may equal buckets_, which gives the end of the last bucket. The value comes straight from the
// file, so callers cap the end at size_.
size_t Base::BucketStart(size_t b) const {
    uint32_t at = 0;
    memcpy(&at, data_ + table_ + 4 * b, 4);
    return at;
}

// The entry at a byte offset, and where the next one starts; nothing when it does not fit the file.
std::optional<Name> Base::EntryAt(size_t at, size_t end, size_t& next) const {
    // An entry is a 5-byte head (key length in units, host length in bytes, folder flag), then the
    // key and the host name. A key of 3 units and a host name of 3 bytes take 5 + 6 + 3 = 14
    // bytes. Nothing is aligned, so fields are copied out with memcpy.
    if (at + 5 > end) return std::nullopt;
    uint16_t keyLen = 0, hostLen = 0;
    memcpy(&keyLen, data_ + at, 2);
    memcpy(&hostLen, data_ + at + 2, 2);
    next = at + 5 + size_t(keyLen) * 2 + hostLen;
    if (next > end) return std::nullopt;
    Name n;
    n.isDir = data_[at + 4] != 0;
    n.key.resize(keyLen);
    memcpy(n.key.data(), data_ + at + 5, size_t(keyLen) * 2);
    n.host.assign(reinterpret_cast<const char*>(data_ + at + 5 + size_t(keyLen) * 2), hostLen);
    return n;
}

// Compares keys inside the mapping and builds a Name only for the match. The hash and bucket count
// must agree with WriteBase, or the search looks in the wrong bucket. An empty bucket has equal
// start and end and finds nothing.
std::optional<Name> Base::Find(std::u16string_view key) const {
    size_t b = Fnv(key.data(), key.size() * 2) % buckets_;
    size_t at = BucketStart(b), end = std::min(BucketStart(b + 1), size_);
    while (at < end) {
        if (at + 5 > end) return std::nullopt;
        uint16_t keyLen = 0, hostLen = 0;
        memcpy(&keyLen, data_ + at, 2);
        memcpy(&hostLen, data_ + at + 2, 2);
        size_t next = at + 5 + size_t(keyLen) * 2 + hostLen;
        if (next > end) return std::nullopt;
        if (keyLen == key.size() && memcmp(data_ + at + 5, key.data(), key.size() * 2) == 0)
            return EntryAt(at, end, next);
        at = next;
    }
    return std::nullopt;
}

// Goes through the entries in the order they lie in the file, bucket by bucket. Damage may show
// only after f has received some names, so a caller must discard what it collected when this
// returns false.
bool Base::ForEach(const std::function<void(Name&&)>& f) const {
    size_t at = BucketStart(0), end = std::min(BucketStart(buckets_), size_), seen = 0;
    while (at < end) {
        size_t next = 0;
        auto n = EntryAt(at, end, next);
        if (!n) return false;
        f(std::move(*n));
        ++seen;
        at = next;
    }
    return seen == count_;
}

bool WriteBase(const fs::path& file, uint64_t id, std::string_view folder, std::vector<Name> names) {
    // One bucket per name keeps buckets at about one entry; an empty folder still gets one, as
    // Open requires.
    const size_t buckets = std::max<size_t>(1, names.size());
    auto bucketOf = [&](const Name& n) { return Fnv(n.key.data(), n.key.size() * 2) % buckets; };
    std::vector<std::pair<size_t, size_t>> order;  // bucket, index
    order.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) order.emplace_back(bucketOf(names[i]), i);
    // Sorts by bucket, then by index. If a key occurs twice, the earlier name comes first and is
    // the one Find returns.
    std::sort(order.begin(), order.end());
    Writer w;
    w.Bytes(kBaseMagic, 8);
    w.Put(id);
    w.Put(uint64_t(names.size()));
    w.Put(uint64_t(buckets));
    w.Put(uint32_t(folder.size()));
    w.Bytes(folder.data(), folder.size());
    while (w.out.size() % 8) w.out.push_back('\0');
    size_t table = w.out.size();
    // Reserves the table; startBuckets fills it in as the entries' offsets become known.
    w.out.resize(table + 4 * (buckets + 1));
    size_t next = 0;  // the next bucket whose start is to be written
    // Gives each bucket not yet started, up to and including upTo, the current end of the output.
    // Take three 14-byte entries in buckets 0, 0 and 2 of 3, with the table at 48 and entries from
    // 64: the starts become 64, 92, 92 and 106, and bucket 1 is empty.
    auto startBuckets = [&](size_t upTo) {
        for (; next <= upTo; ++next) {
            uint32_t at = uint32_t(w.out.size());
            // The address is taken anew each time because appending entries may move the buffer.
            memcpy(w.out.data() + table + 4 * next, &at, 4);
        }
    };
    for (const auto& [bucket, i] : order) {
        const Name& n = names[i];
        // Lengths are stored in 16 bits and offsets in 32. A name that does not fit fails the
        // whole base before any file is touched.
        if (n.key.size() > 0xFFFF || n.host.size() > 0xFFFF || w.out.size() > 0xFFFFFFF0u) return false;
        startBuckets(bucket);
        w.Put(uint16_t(n.key.size()));
        w.Put(uint16_t(n.host.size()));
        w.Put(uint8_t(n.isDir));
        w.Bytes(n.key.data(), n.key.size() * 2);
        w.Bytes(n.host.data(), n.host.size());
    }
    // Covers empty buckets at the end and writes the extra start that closes the last one.
    startBuckets(buckets);
    // Read in place later without a checksum over the whole: it must reach the disk before its name.
    return WriteWhole(file, w.out, true);
}

// --- state

namespace {

// Mirrors WriteDelta field by field. The counts are not used to reserve memory: a wrong one simply
// runs out of bytes and fails. On failure d is left partly filled, and ReadState drops it.
bool ReadDelta(Reader& r, Delta& d) {
    uint32_t added = 0, removed = 0;
    if (!r.Get(d.baseId) || !r.Sig(d.sig) || !r.Get(added)) return false;
    for (uint32_t i = 0; i < added; ++i) {
        Name n;
        uint8_t isDir = 0;
        if (!r.Get(isDir) || !r.U16(n.key) || !r.Str(n.host)) return false;
        n.isDir = isDir != 0;
        d.added.push_back(std::move(n));
    }
    if (!r.Get(removed)) return false;
    for (uint32_t i = 0; i < removed; ++i) {
        std::u16string key;
        if (!r.U16(key)) return false;
        d.removed.push_back(std::move(key));
    }
    return true;
}

// Keys have 16-bit lengths here, but host names go through Str with 32 bits, unlike in a base
// entry. False means a key is too long, and WriteState then stops before touching the file.
bool WriteDelta(Writer& w, const Delta& d) {
    w.Put(d.baseId);
    w.Sig(d.sig);
    w.Put(uint32_t(d.added.size()));
    for (const Name& n : d.added) {
        if (n.key.size() > 0xFFFF) return false;
        w.Put(uint8_t(n.isDir));
        w.Put(uint16_t(n.key.size()));
        w.Bytes(n.key.data(), n.key.size() * 2);
        w.Str(n.host);
    }
    w.Put(uint32_t(d.removed.size()));
    for (const std::u16string& key : d.removed) {
        if (key.size() > 0xFFFF) return false;
        w.Put(uint16_t(key.size()));
        w.Bytes(key.data(), key.size() * 2);
    }
    return true;
}

}  // namespace

// All or nothing: a missing file, one over 64 MiB, a wrong checksum or a field that does not fit
// gives no state at all, never part of one.
std::optional<State> ReadState(const fs::path& file) {
    auto data = ReadSmall(file, 64 << 20);
    if (!data) return std::nullopt;
    auto length = SealedLength(*data, kStateMagic);
    if (!length) return std::nullopt;
    Reader r(*data, *length);
    // Already compared by SealedLength; read here only to move past it.
    char magic[8];
    State s;
    uint8_t storageKept = 0;
    uint32_t n = 0;
    if (!r.Bytes(magic, 8) || !r.Get(storageKept) || !r.Get(s.used[0]) || !r.Get(s.used[1]) || !r.Get(n))
        return std::nullopt;
    s.storageKept = storageKept != 0;
    for (uint32_t i = 0; i < n; ++i) {
        FolderSig sig;
        std::string path;
        if (!r.Sig(sig) || !r.Str(path)) return std::nullopt;
        s.ramFolders.emplace_back(std::move(path), sig);
    }
    if (!r.Get(n)) return std::nullopt;
    for (uint32_t i = 0; i < n; ++i) {
        std::string path;
        Delta d;
        if (!r.Str(path) || !ReadDelta(r, d)) return std::nullopt;
        s.folders.emplace_back(std::move(path), std::move(d));
    }
    if (!r.AtEnd()) return std::nullopt;
    return s;
}

// The order of fields is the file format and must match ReadState: RAM folders have the signature
// before the path, large folders the path before the delta.
bool WriteState(const fs::path& file, const State& s) {
    Writer w;
    w.Bytes(kStateMagic, 8);
    w.Put(uint8_t(s.storageKept));
    w.Put(s.used[0]);
    w.Put(s.used[1]);
    w.Put(uint32_t(s.ramFolders.size()));
    for (const auto& [path, sig] : s.ramFolders) {
        w.Sig(sig);
        w.Str(path);
    }
    w.Put(uint32_t(s.folders.size()));
    for (const auto& [path, delta] : s.folders) {
        w.Str(path);
        if (!WriteDelta(w, delta)) return false;
    }
    w.Seal();
    // Not synced to disk: if a crash leaves the content incomplete, the checksum makes ReadState
    // ignore it.
    return WriteWhole(file, w.out, false);
}

}  // namespace lx::kept
