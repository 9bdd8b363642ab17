/*
 * Loads Windows-style resources and answers lookups in them by type, name and language. The bytes
 * come from a .res file or from the .rsrc section of an ELF64 module, on disk or in memory, and
 * ResourceSet::Parse turns them into entries and an index. Entries and strings are views into the
 * set's own bytes, so they are valid only while that set lives. FindInChain and StringInChain
 * search several sets in order, and the version functions at the end walk the nested blocks of a
 * version resource.
 */
#include "kernel/resources.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <system_error>

#include "kernel/text.h"
#include "lx/errors.h"

namespace lx {
namespace {

constexpr uint16_t kRtString = 6;
constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kVsVersionInfo = 1;

// Copies through memcpy because fields may sit at odd addresses. The bytes are taken in host
// order, so the little-endian formats here need a little-endian host.
uint16_t Read16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint64_t Read64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
constexpr uint64_t Align4(uint64_t v) {
    return (v + 3) & ~uint64_t{3};
}

// Reads a TYPE or NAME field of a .res header at `pos`, never past `end`; advances pos.
std::optional<ResId> ReadResId(const uint8_t* base, uint64_t& pos, uint64_t end) {
    if (pos + 2 > end) return std::nullopt;
    // 0xFFFF marks an ordinal in the next two bytes: FF FF 06 00 gives ordinal 6 and moves pos by
    // 4. Anything else starts a name that runs to its zero character.
    if (Read16(base + pos) == 0xFFFF) {
        if (pos + 4 > end) return std::nullopt;
        uint16_t ordinal = Read16(base + pos + 2);
        pos += 4;
        return ResId(ordinal);
    }
    std::u16string name;
    while (true) {
        if (pos + 2 > end) return std::nullopt;
        char16_t c = Read16(base + pos);
        pos += 2;
        if (c == 0) break;
        name.push_back(c);
    }
    return ResId(std::move(name));
}

// Random access to the bytes of a module file, whether in memory or on disk.
struct ByteSource {
    uint64_t size = 0;
    std::function<bool(uint64_t offset, void* out, size_t n)> read;

    bool Read(uint64_t offset, void* out, uint64_t n) const {
        // Compares against the bytes left rather than adding offset and n, since that sum could
        // wrap. The read callback can therefore rely on a range inside the source.
        if (offset > size || n > size - offset) return false;
        return read(offset, out, static_cast<size_t>(n));
    }
};

constexpr uint16_t kShnXindex = 0xFFFF;
constexpr uint32_t kShtNobits = 8;
constexpr size_t kEhdrSize = 64;
constexpr size_t kShdrSize = 64;

// Needs six readable bytes: the four magic bytes, then class 2 for 64-bit and data encoding 1 for
// little-endian.
bool IsElf64(const uint8_t* ident) {
    return ident[0] == 0x7F && ident[1] == 'E' && ident[2] == 'L' && ident[3] == 'F' && ident[4] == 2 &&
           ident[5] == 1;
}

// The contents of the `.rsrc` section; an empty vector when there is none or the headers are damaged;
// nullopt when the source is not a little-endian ELF64 file.
std::optional<std::vector<uint8_t>> ReadRsrcSection(const ByteSource& src) {
    uint8_t ehdr[kEhdrSize];
    if (!src.Read(0, ehdr, sizeof ehdr) || !IsElf64(ehdr)) return std::nullopt;
    uint64_t shoff = Read64(ehdr + 40);
    uint16_t shentsize = Read16(ehdr + 58);
    uint64_t shnum = Read16(ehdr + 60);
    uint32_t shstrndx = Read16(ehdr + 62);
    // Requiring at least 64 bytes per header also keeps the divisions by shentsize below from
    // dividing by zero. Larger headers are accepted: they are stepped over in full, but just their
    // first 64 bytes are read.
    if (shoff == 0 || shoff > src.size || shentsize < kShdrSize) return std::vector<uint8_t>{};

    auto readShdr = [&](uint64_t i, uint8_t* out) {
        // The index limit keeps i * shentsize within the file size, so the product cannot wrap
        // before Read checks the final range.
        return i < (src.size / shentsize) && src.Read(shoff + i * shentsize, out, kShdrSize);
    };
    uint8_t shdr[kShdrSize];
    // Counts that do not fit the ELF header live in the first section header.
    if (shnum == 0 || shstrndx == kShnXindex) {
        if (!readShdr(0, shdr)) return std::vector<uint8_t>{};
        if (shnum == 0) shnum = Read64(shdr + 32);
        if (shstrndx == kShnXindex) shstrndx = Read32(shdr + 40);
    }
    // A count larger than the file could hold is refused, which also bounds the loop below.
    if (shnum == 0 || shstrndx >= shnum || shnum > src.size / shentsize) return std::vector<uint8_t>{};

    // The section that holds the section names must have bytes in the file, and its range must
    // fit, before names are looked up in it.
    if (!readShdr(shstrndx, shdr)) return std::vector<uint8_t>{};
    uint64_t strOff = Read64(shdr + 24);
    uint64_t strSize = Read64(shdr + 32);
    if (Read32(shdr + 4) == kShtNobits || strOff > src.size || strSize > src.size - strOff) {
        return std::vector<uint8_t>{};
    }

    // The array size includes the terminator, so six bytes are compared and a section named
    // ".rsrc2" does not match.
    static constexpr char kName[] = ".rsrc";
    // Section 0 is reserved in ELF and names no real section, so the search starts at 1.
    for (uint64_t i = 1; i < shnum; ++i) {
        if (!readShdr(i, shdr)) return std::vector<uint8_t>{};
        uint32_t nameOff = Read32(shdr + 0);
        char name[sizeof kName];
        // The name must be ".rsrc" followed by its terminator, both inside the string table.
        if (nameOff > strSize || strSize - nameOff < sizeof kName) continue;
        if (!src.Read(strOff + nameOff, name, sizeof name) || std::memcmp(name, kName, sizeof kName) != 0) {
            continue;
        }
        // A section of this type takes no space in the file, so its offset and size describe no
        // bytes to read.
        if (Read32(shdr + 4) == kShtNobits) return std::vector<uint8_t>{};
        uint64_t off = Read64(shdr + 24);
        uint64_t size = Read64(shdr + 32);
        if (off > src.size || size > src.size - off) return std::vector<uint8_t>{};
        std::vector<uint8_t> data(static_cast<size_t>(size));
        if (!src.Read(off, data.data(), size)) return std::vector<uint8_t>{};
        return data;
    }
    return std::vector<uint8_t>{};
}

// Hands out the open stream through in and also stores it in the read callback, so the source
// keeps working after the caller drops its pointer. Copies of the source share one stream and one
// position.
std::optional<ByteSource> FileSource(const std::filesystem::path& file, std::shared_ptr<std::ifstream>& in) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    uint64_t size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (!*in) return std::nullopt;
    ByteSource src;
    src.size = size;
    src.read = [stream = in](uint64_t offset, void* out, size_t n) {
        // An earlier short read leaves the end and fail flags set, and the next read would fail
        // without this.
        stream->clear();
        stream->seekg(static_cast<std::streamoff>(offset));
        stream->read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<size_t>(stream->gcount()) == n;
    };
    return src;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& file) {
    std::shared_ptr<std::ifstream> in;
    auto src = FileSource(file, in);
    if (!src) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(src->size));
    if (!src->Read(0, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

// Candidates come in file order; the language preference picks one of them.
size_t PickLanguage(const std::vector<ResourceEntry>& entries, const std::vector<size_t>& candidates,
                    LANGID preferred) {
    // Returns the earliest candidate that passes the test, so ties within one preference step go
    // to file order.
    auto first = [&](auto pred) -> std::optional<size_t> {
        for (size_t i : candidates) {
            if (pred(entries[i].language)) return i;
        }
        return std::nullopt;
    };
    const uint16_t primary = PRIMARYLANGID(preferred);
    auto sameLang = [&](uint16_t sub) {
        return [=](uint16_t lang) { return lang == MAKELANGID(primary, sub); };
    };
    // Steps from the exact language to ever looser matches. For 0x0C07 with entries 0x0409 and
    // 0x0407, the exact test and the neutral 0x0007 both miss, then 0x0407 matches as the default
    // sublanguage. With no match at all the first candidate wins, so the list must not be empty.
    if (auto i = first([&](uint16_t lang) { return lang == preferred; })) return *i;
    if (auto i = first(sameLang(0))) return *i;  // SUBLANG_NEUTRAL
    if (auto i = first(sameLang(1))) return *i;  // SUBLANG_DEFAULT
    if (auto i = first([&](uint16_t lang) { return PRIMARYLANGID(lang) == primary; })) return *i;
    if (auto i = first([](uint16_t lang) { return PRIMARYLANGID(lang) == 0; })) return *i;
    return candidates.front();
}

bool MatchesKeyNoCase(const uint8_t* base, size_t pos, size_t end, std::u16string_view key) {
    for (char16_t want : key) {
        if (pos + 2 > end) return false;
        char16_t c = Read16(base + pos);
        if (c == 0 || FoldChar(c) != FoldChar(want)) return false;
        pos += 2;
    }
    // The key must end here too, or a longer key that merely starts with the wanted text would
    // match.
    return pos + 2 <= end && Read16(base + pos) == 0;
}

// One node of a version block: header (length, value length, type), key, value and children.
struct VersionNode {
    size_t start = 0;
    size_t end = 0;  // start + wLength, within the parent
    size_t keyPos = 0;
    size_t valuePos = 0;
    // The number of value bytes actually inside the node, whereas valueLength is the header's own
    // figure, which may claim more.
    size_t valueBytes = 0;
    uint16_t valueLength = 0;
    uint16_t type = 0;
    size_t childrenPos = 0;
};

// Decodes the node at start without looking past limit, which is the end of its parent. Positions
// are offsets from the start of the block, and alignment is measured from there as well.
std::optional<VersionNode> ReadVersionNode(std::span<const uint8_t> block, size_t start, size_t limit) {
    if (start + 6 > limit) return std::nullopt;
    const uint8_t* base = block.data();
    VersionNode node;
    node.start = start;
    uint16_t length = Read16(base + start);
    // A length below the 6-byte header is refused, so a walk over siblings moves forward on each
    // step.
    if (length < 6 || length > limit - start) return std::nullopt;
    node.end = start + length;
    node.valueLength = Read16(base + start + 2);
    node.type = Read16(base + start + 4);
    node.keyPos = start + 6;
    size_t pos = node.keyPos;
    while (true) {
        if (pos + 2 > node.end) return std::nullopt;
        char16_t c = Read16(base + pos);
        pos += 2;
        if (c == 0) break;
    }
    // Padding may carry the position past the node's end. Clamping it keeps the subtraction below
    // from going negative and wrapping.
    node.valuePos = std::min<size_t>(Align4(pos), node.end);
    // Type 1 is text, whose length counts characters, so a length of 4 means 8 bytes; other types
    // count bytes.
    size_t wanted = node.type == 1 ? size_t{node.valueLength} * 2 : node.valueLength;
    node.valueBytes = std::min(wanted, node.end - node.valuePos);
    node.childrenPos = std::min<size_t>(Align4(node.valuePos + node.valueBytes), node.end);
    return node;
}

}  // namespace

std::optional<ResId> ResId::FromPlatform(const char16_t* id) {
    if (id == nullptr) return std::nullopt;
    auto raw = reinterpret_cast<uintptr_t>(id);
    // A pointer value that fits in 16 bits is an ordinal and must not be read as an address.
    if ((raw >> 16) == 0) return ResId(static_cast<uint16_t>(raw));
    std::u16string_view s(id);
    // "#123" means ordinal 123. At most five digits are accepted, so value cannot overflow, and
    // "#70000" is above 0xFFFF and stays a name, as does "#12a".
    if (s.size() >= 2 && s.size() <= 6 && s[0] == u'#') {
        uint32_t value = 0;
        bool digits = true;
        for (char16_t c : s.substr(1)) {
            if (c < u'0' || c > u'9') {
                digits = false;
                break;
            }
            value = value * 10 + (c - u'0');
        }
        if (digits && value <= 0xFFFF) return ResId(static_cast<uint16_t>(value));
    }
    return ResId(std::u16string(s));
}

const std::u16string& ResId::Name() const {
    // Gives ordinals something lasting to return a reference to.
    static const std::u16string kNone;
    return IsOrdinal() ? kNone : std::get<std::u16string>(value_);
}

// The form used for comparing: names are case-folded so that lookups ignore case, and an ordinal
// cannot equal a name because they are different alternatives of the variant.
std::variant<uint16_t, std::u16string> ResId::Key() const {
    if (IsOrdinal()) return Ordinal();
    return FoldCase(Name());
}

// Takes over the buffer that the entries will point into, so bytes_ must not change once Parse has
// run.
ResourceSet::ResourceSet(Private, std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

std::shared_ptr<const ResourceSet> ResourceSet::Empty() {
    return std::make_shared<const ResourceSet>(Private{}, std::vector<uint8_t>{});
}

std::shared_ptr<const ResourceSet> ResourceSet::FromBytes(std::vector<uint8_t> bytes) {
    // The marker entry: no data, a 32-byte header, type and name ordinal 0.
    static constexpr uint8_t kMarker[] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
    // Without the marker this is no .res image and the result is null. Damage further on still
    // gives a set, holding the entries read before it.
    if (bytes.size() < 32 || std::memcmp(bytes.data(), kMarker, sizeof kMarker) != 0) return nullptr;
    auto set = std::make_shared<ResourceSet>(Private{}, std::move(bytes));
    set->Parse();
    return set;
}

void ResourceSet::Parse() {
    const uint8_t* base = bytes_.data();
    const uint64_t size = bytes_.size();
    uint64_t pos = 0;
    while (pos < size) {
        // An entry starts with two 4-byte sizes, and both must be present before they are read.
        if (size - pos < 8) {
            complete_ = false;
            break;
        }
        uint64_t dataSize = Read32(base + pos);
        uint64_t headerSize = Read32(base + pos + 4);
        // The sizes are 32-bit but are added in 64 bits, so huge values cannot wrap round and pass
        // the range checks.
        uint64_t headerEnd = pos + headerSize;
        uint64_t dataEnd = headerEnd + dataSize;
        // Headers are whole DWORDs, so every entry's data starts DWORD-aligned; one that is not would hand
        // out string tables at odd addresses.
        if (headerSize < 8 || headerSize % 4 != 0 || headerEnd > size || dataEnd > size) {
            complete_ = false;
            break;
        }
        uint64_t field = pos + 8;
        auto type = ReadResId(base, field, headerEnd);
        auto name = type ? ReadResId(base, field, headerEnd) : std::nullopt;
        // The two ids have variable length, so the 16 bytes of fixed fields start at the next
        // multiple of 4.
        field = Align4(field);
        if (!name || field + 16 > headerEnd) {
            complete_ = false;
            break;
        }
        // Type ordinal 0 is the marker that begins every .res image, so joined images parse as one.
        if (!(type->IsOrdinal() && type->Ordinal() == 0)) {
            ResourceEntry e;
            e.type = std::move(*type);
            e.name = std::move(*name);
            e.dataVersion = Read32(base + field);
            e.memoryFlags = Read16(base + field + 4);
            e.language = Read16(base + field + 6);
            e.version = Read32(base + field + 8);
            e.characteristics = Read32(base + field + 12);
            e.data = std::span<const uint8_t>(base + headerEnd, static_cast<size_t>(dataSize));
            entries_.push_back(std::move(e));
        }
        // Data is padded to a multiple of 4: an entry whose data ends at 69 is followed by one at
        // 72. A last entry without padding simply ends the loop.
        pos = Align4(dataEnd);
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        // Stores positions in file order, which PickLanguage relies on. Entries with the same type
        // and name share one list and may differ in language.
        index_[{entries_[i].type.Key(), entries_[i].name.Key()}].push_back(i);
        types_.insert(entries_[i].type.Key());
    }
}

std::shared_ptr<const ResourceSet> ResourceSet::FromResFile(const std::filesystem::path& file) {
    auto bytes = ReadWholeFile(file);
    if (!bytes) return nullptr;
    return FromBytes(std::move(*bytes));
}

// Null means that the file could not be read or is not a little-endian ELF64 module. A module
// without usable resources gives the empty set instead, so callers can tell the two apart.
std::shared_ptr<const ResourceSet> ResourceSet::FromModuleFile(const std::filesystem::path& file) {
    std::shared_ptr<std::ifstream> in;
    auto src = FileSource(file, in);
    if (!src) return nullptr;
    auto section = ReadRsrcSection(*src);
    if (!section) return nullptr;
    auto set = FromBytes(std::move(*section));
    return set ? set : Empty();
}

// Expects the bytes laid out as in the file, because section file offsets are used and not load
// addresses. The section is copied, so the image may go away after the call.
std::shared_ptr<const ResourceSet> ResourceSet::FromModuleImage(std::span<const uint8_t> image) {
    ByteSource src;
    src.size = image.size();
    src.read = [image](uint64_t offset, void* out, size_t n) {
        // ByteSource::Read has already checked the range, so the copy needs no test of its own.
        std::memcpy(out, image.data() + offset, n);
        return true;
    };
    auto section = ReadRsrcSection(src);
    if (!section) return nullptr;
    auto set = FromBytes(std::move(*section));
    return set ? set : Empty();
}

std::shared_ptr<const ResourceSet> ResourceSet::FromFile(const std::filesystem::path& file) {
    // Starts as zeros, so a file shorter than four bytes does not match the ELF magic and is tried
    // as a .res file.
    uint8_t magic[4] = {};
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return nullptr;
        in.read(reinterpret_cast<char*>(magic), sizeof magic);
    }
    if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
        return FromModuleFile(file);
    return FromResFile(file);
}

bool ResourceSet::HasType(const ResId& type) const {
    return types_.count(type.Key()) != 0;
}

// Returns null when the type and name are absent. When they exist, some language is always chosen,
// even if none matches the preference.
const ResourceEntry* ResourceSet::Find(const ResId& type, const ResId& name, LANGID preferred) const {
    auto it = index_.find({type.Key(), name.Key()});
    if (it == index_.end()) return nullptr;
    return &entries_[PickLanguage(entries_, it->second, preferred)];
}

std::optional<std::u16string_view> ResourceSet::String(uint32_t id, LANGID preferred) const {
    // The platform takes the string number from the low word of the id.
    id &= 0xFFFF;
    // Strings are stored 16 to a bundle, and bundles are numbered from 1: string 17 is slot 1 of
    // bundle 2.
    const ResourceEntry* bundle = Find(kRtString, static_cast<uint16_t>(id / 16 + 1), preferred);
    if (bundle == nullptr) return std::nullopt;
    std::span<const uint8_t> data = bundle->data;
    size_t pos = 0;
    // Slots are a length in characters followed by the text, so earlier ones must be stepped over
    // to reach the wanted one. A bundle that ends too soon gives an empty string, while nullopt is
    // kept for a missing bundle.
    for (uint32_t slot = 0;; ++slot) {
        if (pos + 2 > data.size()) return std::u16string_view();
        size_t length = Read16(data.data() + pos);
        pos += 2;
        if (length > (data.size() - pos) / 2) return std::u16string_view();
        if (slot == id % 16) {
            // Bundles start DWORD-aligned inside the set's bytes, so the text is aligned for char16_t.
            return std::u16string_view(reinterpret_cast<const char16_t*>(data.data() + pos), length);
        }
        pos += length * 2;
    }
}

bool ResourceSet::Owns(const ResourceEntry* entry) const {
    // By address only: a handle from a caller may point anywhere, even between two entries.
    auto at = reinterpret_cast<uintptr_t>(entry);
    auto first = reinterpret_cast<uintptr_t>(entries_.data());
    if (entries_.empty() || at < first) return false;
    uintptr_t offset = at - first;
    // The address must fall on an entry boundary and within the count, so a pointer into the
    // middle of an entry is refused.
    return offset % sizeof(ResourceEntry) == 0 && offset / sizeof(ResourceEntry) < entries_.size();
}

// The first set with a match wins, whatever its language, so a better language in a later set is
// not considered. On failure the error tells how far the search came: no resources at all, type
// not seen, or type seen but not the name.
ChainHit FindInChain(ResourceChain chain, const ResId& type, const ResId& name, LANGID preferred) {
    bool anyResources = false;
    bool typeSeen = false;
    for (const auto& set : chain) {
        if (!set || set->IsEmpty()) continue;
        anyResources = true;
        if (!set->HasType(type)) continue;
        typeSeen = true;
        if (const ResourceEntry* e = set->Find(type, name, preferred)) return {e, 0};
    }
    if (!anyResources) return {nullptr, ERROR_RESOURCE_DATA_NOT_FOUND};
    return {nullptr,
            typeSeen ? uint32_t{ERROR_RESOURCE_NAME_NOT_FOUND} : uint32_t{ERROR_RESOURCE_TYPE_NOT_FOUND}};
}

ChainString StringInChain(ResourceChain chain, uint32_t id, LANGID preferred) {
    const uint16_t bundle = static_cast<uint16_t>((id & 0xFFFF) / 16 + 1);
    for (const auto& set : chain) {
        if (!set) continue;
        // A set that has the bundle ends the search even when the string in it is empty, so it
        // hides the same bundle in later sets.
        if (auto text = set->String(id, preferred)) return {text, 0};
    }
    // No set had the bundle, so this second search serves just to pick the matching error code.
    return {std::nullopt, FindInChain(chain, kRtString, bundle, preferred).error};
}

// Follows a backslash-separated path down from the root node, one key per level, ignoring case. An
// empty path or a lone backslash gives the root's own value.
std::optional<VersionValue> QueryVersionValue(std::span<const uint8_t> block, std::u16string_view subBlock) {
    auto node = ReadVersionNode(block, 0, block.size());
    if (!node) return std::nullopt;
    size_t pos = 0;
    while (pos < subBlock.size()) {
        while (pos < subBlock.size() && subBlock[pos] == u'\\') ++pos;
        if (pos == subBlock.size()) break;
        size_t next = subBlock.find(u'\\', pos);
        if (next == std::u16string_view::npos) next = subBlock.size();
        std::u16string_view key = subBlock.substr(pos, next - pos);
        pos = next;

        std::optional<VersionNode> found;
        for (size_t child = node->childrenPos; child < node->end;) {
            auto c = ReadVersionNode(block, child, node->end);
            // A damaged child ends the search at this level, since its length is needed to find
            // the next one.
            if (!c) break;
            if (MatchesKeyNoCase(block.data(), c->keyPos, c->end, key)) {
                found = c;
                break;
            }
            // Siblings start at multiples of 4: a child ending at 50 is followed by one at 52.
            child = Align4(c->end);
        }
        if (!found) return std::nullopt;
        node = found;
    }
    VersionValue value{node->valuePos, node->valueBytes, 0};
    if (node->type == 1) {
        // A text value must carry its terminator inside the block, as callers read it as a C string.
        size_t chars = node->valueBytes / 2;
        // For "1.0" with its terminator, chars is 4 and the last character is zero, so bytes
        // becomes 8 and reportedLength 4. Text without a terminator is refused, unless the header
        // gives a length of 0, which counts as an empty value.
        if (chars == 0 || Read16(block.data() + node->valuePos + (chars - 1) * 2) != 0) {
            if (node->valueLength != 0) return std::nullopt;
            chars = 0;
        }
        value.bytes = chars * 2;
        value.reportedLength = static_cast<uint32_t>(chars);
    } else {
        // Binary values report their length in bytes, where text reports characters.
        value.reportedLength = static_cast<uint32_t>(node->valueBytes);
    }
    return value;
}

bool CopyVersionBlock(std::span<const uint8_t> block, std::span<uint8_t> dst) {
    if (dst.size() < 6 || block.size() < 6) return false;
    size_t n = std::min(block.size(), dst.size());
    std::memcpy(dst.data(), block.data(), n);
    uint16_t length = Read16(dst.data());
    // A cut copy gets a length that matches what was copied, because ReadVersionNode refuses a
    // node longer than its block. With 900 bytes copied into 500, the length becomes 500.
    if (length > n) {
        uint16_t cut = static_cast<uint16_t>(std::min<size_t>(n, 0xFFFF));
        std::memcpy(dst.data(), &cut, sizeof cut);
    }
    return true;
}

const ResourceEntry* FindVersionResource(const ResourceSet& set) {
    // Prefers the usual name, ordinal 1, and asks for the neutral language. Failing that, the
    // first version entry in file order is taken, whatever its name.
    if (const ResourceEntry* e = set.Find(kRtVersion, kVsVersionInfo, 0)) return e;
    for (const ResourceEntry& e : set.Entries()) {
        if (e.type.IsOrdinal() && e.type.Ordinal() == kRtVersion) return &e;
    }
    return nullptr;
}

}  // namespace lx
