/*
 * Writes and reads a hive's key tree as one flat block: a fixed header, key records, value
 * records, a pool of UTF-16 names and the raw value data. The writer gathers those four parts in
 * separate buffers while keys and values are added, and joins them behind the header at the end.
 * Opening maps the block, checks its sizes and the text's hash, and sets a pointer to each part.
 * Records are decoded and range-checked on each look-up, not at opening. Numbers are stored in the
 * machine's own byte order.
 */
#include "kernel/reg_index.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <unordered_map>

namespace lx {

namespace {

constexpr char kMagic[8] = {'L', 'X', 'R', 'G', 'I', 'X', '0', '1'};
// Magic at 0, text size at 8, text hash at 16, key count at 24, value count at 28, name units at
// 32, data bytes at 40.
constexpr size_t kHeaderBytes = 48;
constexpr size_t kKeyBytes = 32;    // name, class (offset and length each), first child, children, values
constexpr size_t kValueBytes = 24;  // name offset and length, type, data length, data offset (64 bits)
// Names seen often (value names repeat from key to key) are stored once; this bounds the table for that.
constexpr size_t kSharedNameLimit = 4096;

// Copying the bytes out means p needs no alignment for T.
template <class T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Append(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Each step can be undone, so different inputs give different results.
uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

}  // namespace

// The result is stored in index files, so a change here makes existing ones fail the check in
// Open.
uint64_t HiveTextHash(std::string_view text) {
    // Four independent lanes of 8 bytes keep the multiplier busy; the tail and the length go in last.
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    // Different seeds make equal words in different lanes hash differently.
    uint64_t lane[4] = {1, 2, 3, 4};
    const char* p = text.data();
    size_t n = text.size();
    while (n >= 32) {
        for (int i = 0; i < 4; ++i) {
            uint64_t w;
            std::memcpy(&w, p + 8 * i, 8);
            lane[i] = (lane[i] ^ w) * kMul;
            lane[i] ^= lane[i] >> 29;
        }
        p += 32;
        n -= 32;
    }
    // Adding and multiplying by different numbers keeps equal lanes from cancelling out under the
    // XOR. A text of 70 bytes takes two rounds above and leaves 6 bytes for the loop below; one
    // under 32 bytes goes through that loop alone.
    uint64_t h = Mix(lane[0]) ^ Mix(lane[1] + 1) * 3 ^ Mix(lane[2] + 2) * 5 ^ Mix(lane[3] + 3) * 7;
    for (; n > 0; --n, ++p) h = (h ^ uint8_t(*p)) * kMul;
    return Mix(h ^ text.size());
}

std::shared_ptr<const HiveIndex> HiveIndex::Open(const std::filesystem::path& file, std::string_view text) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* map = MAP_FAILED;
    // A file shorter than the header is not mapped, so the header reads below stay inside the
    // mapping.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) >= kHeaderBytes)
        map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return nullptr;
    // The object owns the mapping from here on, so each early return below unmaps it through the
    // destructor.
    std::shared_ptr<HiveIndex> index(new HiveIndex);
    index->base_ = static_cast<const uint8_t*>(map);
    index->size_ = size_t(st.st_size);
    const uint8_t* h = index->base_;
    if (std::memcmp(h, kMagic, sizeof kMagic) != 0 || Load<uint64_t>(h + 8) != text.size()) return nullptr;
    index->keyCount_ = Load<uint32_t>(h + 24);
    index->valueCount_ = Load<uint32_t>(h + 28);
    index->nameUnits_ = size_t(Load<uint64_t>(h + 32));
    index->dataBytes_ = size_t(Load<uint64_t>(h + 40));
    // The parts must fill the file exactly; sizes are bounded first so that the sum cannot wrap.
    const size_t limit = index->size_;
    // Entry 0 is the root, so an index without keys is refused.
    if (index->keyCount_ == 0 || index->nameUnits_ > limit || index->dataBytes_ > limit) return nullptr;
    // With 2 keys, 3 values, 10 name units and 20 data bytes: 48 + 64 + 72 + 20 + 20 = 224.
    size_t want = kHeaderBytes + size_t(index->keyCount_) * kKeyBytes +
                  size_t(index->valueCount_) * kValueBytes + index->nameUnits_ * 2 + index->dataBytes_;
    if (want != limit) return nullptr;
    index->keys_ = h + kHeaderBytes;
    index->values_ = index->keys_ + size_t(index->keyCount_) * kKeyBytes;
    index->names_ =
        reinterpret_cast<const char16_t*>(index->values_ + size_t(index->valueCount_) * kValueBytes);
    index->data_ = reinterpret_cast<const uint8_t*>(index->names_ + index->nameUnits_);
    // Last, as it reads the whole text: the index is of this text and no other.
    if (Load<uint64_t>(h + 16) != HiveTextHash(text)) return nullptr;
    return index;
}

// The views handed out by Key and Value point into this mapping and must not be used after it
// goes.
HiveIndex::~HiveIndex() {
    if (base_) ::munmap(const_cast<uint8_t*>(base_), size_);
}

// On false, out may already be partly filled.
bool HiveIndex::Key(uint32_t i, KeyEntry& out) const {
    if (i >= keyCount_) return false;
    const uint8_t* k = keys_ + size_t(i) * kKeyBytes;
    uint32_t f[8];
    std::memcpy(f, k, sizeof f);
    auto view = [&](uint32_t off, uint32_t len, std::u16string_view& v) {
        // Subtracting avoids a wrapping off + len: with 100 units, offset 98 and length 3 fail
        // because 3 > 2.
        if (off > nameUnits_ || len > nameUnits_ - off) return false;
        v = std::u16string_view(names_ + off, len);
        return true;
    };
    if (!view(f[0], f[1], out.name) || !view(f[2], f[3], out.keyClass)) return false;
    out.firstChild = f[4];
    out.childCount = f[5];
    out.firstValue = f[6];
    out.valueCount = f[7];
    // Subkeys always come after their key, so walking down can never loop.
    if (out.childCount > 0 &&
        (out.firstChild <= i || out.firstChild > keyCount_ || out.childCount > keyCount_ - out.firstChild))
        return false;
    // firstValue may equal valueCount_ when the key has no values, as for keys added after the
    // last value.
    if (out.firstValue > valueCount_ || out.valueCount > valueCount_ - out.firstValue) return false;
    return true;
}

// Both ranges are checked before out is touched, so a false result leaves it unchanged.
bool HiveIndex::Value(uint32_t i, ValueEntry& out) const {
    if (i >= valueCount_) return false;
    const uint8_t* v = values_ + size_t(i) * kValueBytes;
    uint32_t nameOff = Load<uint32_t>(v), nameLen = Load<uint32_t>(v + 4);
    uint32_t dataLen = Load<uint32_t>(v + 12);
    uint64_t dataOff = Load<uint64_t>(v + 16);
    if (nameOff > nameUnits_ || nameLen > nameUnits_ - nameOff) return false;
    if (dataOff > dataBytes_ || dataLen > dataBytes_ - dataOff) return false;
    out.name = std::u16string_view(names_ + nameOff, nameLen);
    out.type = Load<uint32_t>(v + 8);
    out.data = std::span<const uint8_t>(data_ + dataOff, dataLen);
    return true;
}

HiveIndexWriter::HiveIndexWriter(std::string_view text)
    : textSize_(text.size()), textHash_(HiveTextHash(text)) {}

// Returns an offset in UTF-16 units, not bytes. Shared names are matched exactly, so names
// differing only in case are stored apart.
uint32_t HiveIndexWriter::Name(std::u16string_view name, bool shared) {
    if (shared) {
        if (auto it = shared_.find(name); it != shared_.end()) return it->second;
    }
    auto off = uint32_t(names_.size());
    names_.append(name);
    // Once the table is full, names already in it are still reused; new ones are simply appended
    // each time.
    if (shared && shared_.size() < kSharedNameLimit) shared_.emplace(name, off);
    return off;
}

// Child positions are handed out before the children arrive, which holds only in breadth-first
// order. A root with 2 subkeys gets first child 1 and moves nextChild_ to 3; if key 1 then has 3
// subkeys, they start at 3 and nextChild_ becomes 6.
void HiveIndexWriter::AddKey(std::u16string_view name, std::u16string_view keyClass, uint32_t childCount) {
    uint32_t f[8] = {Name(name),
                     uint32_t(name.size()),
                     0,
                     uint32_t(keyClass.size()),
                     childCount ? nextChild_ : 0,
                     childCount,
                     uint32_t(values_.size() / kValueBytes),
                     0};
    if (!keyClass.empty()) f[2] = Name(keyClass);
    nextChild_ += childCount;
    keys_.append(reinterpret_cast<const char*>(f), sizeof f);
}

void HiveIndexWriter::AddValue(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) {
    if (keys_.empty()) return;  // a value belongs to the key added before it
    // The last key's value count, kept in place as its values come.
    uint32_t count;
    // The count is the last of the eight fields, so it sits in the final 4 bytes of keys_.
    std::memcpy(&count, keys_.data() + keys_.size() - 4, 4);
    ++count;
    std::memcpy(keys_.data() + keys_.size() - 4, &count, 4);
    Append(values_, Name(name, true));
    Append(values_, uint32_t(name.size()));
    Append(values_, type);
    Append(values_, uint32_t(data.size()));
    // The offset is taken before the data is appended, so it marks where this value's bytes begin.
    Append(values_, uint64_t(data_.size()));
    data_.append(reinterpret_cast<const char*>(data.data()), data.size());
}

// The order of fields and parts must match the offsets that Open reads.
std::string HiveIndexWriter::Finish() {
    std::string out;
    out.reserve(kHeaderBytes + keys_.size() + values_.size() + names_.size() * 2 + data_.size());
    out.append(kMagic, sizeof kMagic);
    Append(out, textSize_);
    Append(out, textHash_);
    Append(out, uint32_t(keys_.size() / kKeyBytes));
    Append(out, uint32_t(values_.size() / kValueBytes));
    Append(out, uint64_t(names_.size()));
    Append(out, uint64_t(data_.size()));
    out += keys_;
    out += values_;
    out.append(reinterpret_cast<const char*>(names_.data()), names_.size() * 2);
    out += data_;
    return out;
}

}  // namespace lx
