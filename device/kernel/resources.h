// Compiled resources: the .res image that windres writes, as embedded in a module's `.rsrc` section or
// stored as a translated resource file, and the look-ups the resource functions make in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lx/base.h"

namespace lx {

// A resource type or name: an ordinal or a string compared case-insensitively.
class ResId {
  public:
    ResId(uint16_t ordinal) : value_(ordinal) {}  // NOLINT: ordinals read as plain numbers
    explicit ResId(std::u16string name) : value_(std::move(name)) {}

    // A platform argument: a MAKEINTRESOURCE value, "#123" (decimal, up to 65535) or a name; nullopt
    // for a null pointer.
    static std::optional<ResId> FromPlatform(const char16_t* id);

    bool IsOrdinal() const { return std::holds_alternative<uint16_t>(value_); }
    uint16_t Ordinal() const { return IsOrdinal() ? std::get<uint16_t>(value_) : 0; }
    const std::u16string& Name() const;
    // The comparison key: the ordinal, or the case-folded name.
    std::variant<uint16_t, std::u16string> Key() const;

  private:
    std::variant<uint16_t, std::u16string> value_;
};

struct ResourceEntry {
    ResId type{0};
    ResId name{0};
    uint16_t language = 0;
    uint16_t memoryFlags = 0;
    uint32_t dataVersion = 0;
    uint32_t version = 0;
    uint32_t characteristics = 0;
    std::span<const uint8_t> data;  // inside the owning set's bytes
};

// An immutable set of resources. Everything it hands out (entries, data, strings) lives as long as the
// set, so holders of a module keep its set through a shared_ptr.
class ResourceSet {
    struct Private {};

  public:
    ResourceSet(Private, std::vector<uint8_t> bytes);
    ResourceSet(const ResourceSet&) = delete;
    ResourceSet& operator=(const ResourceSet&) = delete;

    // Parses a .res image. Null when it does not begin with the empty entry that marks a .res file; a
    // damaged entry (sizes past the image, a header that is not whole DWORDs) ends the set there, keeping
    // the entries before it (Complete() then says false). Every entry's data starts DWORD-aligned.
    static std::shared_ptr<const ResourceSet> FromBytes(std::vector<uint8_t> bytes);
    // A .res file (a translated resource file); null when it cannot be read or is no .res file.
    static std::shared_ptr<const ResourceSet> FromResFile(const std::filesystem::path& file);
    // The `.rsrc` section of an ELF64 module; null when the file cannot be read or is no ELF64 file, an
    // empty set when the module has no (readable) section.
    static std::shared_ptr<const ResourceSet> FromModuleFile(const std::filesystem::path& file);
    static std::shared_ptr<const ResourceSet> FromModuleImage(std::span<const uint8_t> image);
    // A module or a .res file, told apart by their first bytes, as data-file loads and version queries
    // take either.
    static std::shared_ptr<const ResourceSet> FromFile(const std::filesystem::path& file);
    static std::shared_ptr<const ResourceSet> Empty();

    const std::vector<ResourceEntry>& Entries() const { return entries_; }
    bool IsEmpty() const { return entries_.empty(); }
    bool Complete() const { return complete_; }
    bool HasType(const ResId& type) const;

    // The entry of that type and name in the preferred language, else the same primary language (neutral
    // sublanguage first, then the default one, then any), else a neutral language, else the first one.
    const ResourceEntry* Find(const ResId& type, const ResId& name, LANGID preferred) const;

    // String `id` (its low word, as the platform takes it) of the string tables: bundles of 16 under
    // RT_STRING id / 16 + 1. nullopt when the bundle is missing; an empty view when the bundle has no
    // text in that slot or is cut short before it.
    std::optional<std::u16string_view> String(uint32_t id, LANGID preferred) const;

    // Whether `entry` points into this set, so that a handle from a caller can be trusted.
    bool Owns(const ResourceEntry* entry) const;

  private:
    using Key = std::variant<uint16_t, std::u16string>;
    void Parse();

    std::vector<uint8_t> bytes_;
    std::vector<ResourceEntry> entries_;
    std::map<std::pair<Key, Key>, std::vector<size_t>> index_;  // entry indices in file order
    std::set<Key> types_;
    bool complete_ = true;
};

using ResourceChain = std::span<const std::shared_ptr<const ResourceSet>>;

// Look-ups over a module's chain (translation first), with the platform's error for a miss:
// ERROR_RESOURCE_DATA_NOT_FOUND when the chain holds no resources at all, else
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND.
struct ChainHit {
    const ResourceEntry* entry = nullptr;
    uint32_t error = 0;
};
ChainHit FindInChain(ResourceChain chain, const ResId& type, const ResId& name, LANGID preferred);

struct ChainString {
    std::optional<std::u16string_view> text;
    uint32_t error = 0;
};
// The first set of the chain that has the string's bundle decides, as a translation replaces whole
// bundles.
ChainString StringInChain(ResourceChain chain, uint32_t id, LANGID preferred);

// A value found in a version block: its offset and size in bytes from the block start, and the length
// VerQueryValue reports (characters for text values, bytes otherwise).
struct VersionValue {
    size_t offset = 0;
    size_t bytes = 0;
    uint32_t reportedLength = 0;
};
// Walks a VS_VERSIONINFO block for a sub-block path ("\\", "\\StringFileInfo\\040904b0\\FileVersion",
// "\\VarFileInfo\\Translation"); keys match case-insensitively. The block's own length field bounds the
// walk, and never reaches past `block`.
std::optional<VersionValue> QueryVersionValue(std::span<const uint8_t> block, std::u16string_view subBlock);

// Copies a version block into a caller's buffer of `dst.size()` bytes; a cut copy gets its length field
// set to what was copied, so that later queries stay inside the buffer. False when dst cannot hold the
// block's header.
bool CopyVersionBlock(std::span<const uint8_t> block, std::span<uint8_t> dst);

// The version resource of a set (name VS_VERSION_INFO, else the first version resource).
const ResourceEntry* FindVersionResource(const ResourceSet& set);

}  // namespace lx
