// A hive's key tree in a flat binary form kept beside its .reg text, so that a large hive opens without
// being parsed: the file is mapped and keys are read from it only when they are looked up. The text stays
// the durable form; the index is used only while it was made from exactly the text on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lx {

// Keys in breadth-first order (0 is the root), each key's subkeys next to each other in name order;
// values of a key next to each other in the order they were set.
class HiveIndex {
  public:
    struct KeyEntry {
        std::u16string_view name, keyClass;
        uint32_t firstChild = 0, childCount = 0;
        uint32_t firstValue = 0, valueCount = 0;
    };
    struct ValueEntry {
        std::u16string_view name;
        uint32_t type = 0;
        std::span<const uint8_t> data;
    };

    // The index in file when it was made from `text`; null when there is none, it is damaged, or it
    // belongs to another text.
    static std::shared_ptr<const HiveIndex> Open(const std::filesystem::path& file, std::string_view text);
    ~HiveIndex();
    HiveIndex(const HiveIndex&) = delete;
    HiveIndex& operator=(const HiveIndex&) = delete;

    uint32_t KeyCount() const { return keyCount_; }
    // False when the entry points outside the file (a damaged index): nothing of it is used then.
    bool Key(uint32_t i, KeyEntry& out) const;
    bool Value(uint32_t i, ValueEntry& out) const;

  private:
    HiveIndex() = default;
    const uint8_t* base_ = nullptr;
    size_t size_ = 0;
    uint32_t keyCount_ = 0, valueCount_ = 0;
    const uint8_t* keys_ = nullptr;
    const uint8_t* values_ = nullptr;
    const char16_t* names_ = nullptr;
    size_t nameUnits_ = 0;
    const uint8_t* data_ = nullptr;
    size_t dataBytes_ = 0;
};

// Builds an index for `text`: AddKey once for every key in breadth-first order, with its subkeys counted
// and in the order they are added next; AddValue for each of the key's values right after it.
class HiveIndexWriter {
  public:
    explicit HiveIndexWriter(std::string_view text);
    // For a text already hashed: its size and HiveTextHash.
    HiveIndexWriter(uint64_t textSize, uint64_t textHash) : textSize_(textSize), textHash_(textHash) {}
    void AddKey(std::u16string_view name, std::u16string_view keyClass, uint32_t childCount);
    void AddValue(std::u16string_view name, uint32_t type, std::span<const uint8_t> data);
    std::string Finish();

  private:
    uint32_t Name(std::u16string_view name, bool shared = false);
    uint64_t textSize_, textHash_;
    uint32_t nextChild_ = 1;
    std::string keys_, values_;
    std::u16string names_;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const noexcept {
            return std::hash<std::u16string_view>{}(s);
        }
    };
    std::unordered_map<std::u16string, uint32_t, NameHash, std::equal_to<>> shared_;
    std::string data_;
};

// The hash that ties an index to its text.
uint64_t HiveTextHash(std::string_view text);

}  // namespace lx
