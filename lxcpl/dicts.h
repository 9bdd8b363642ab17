// Suggestion dictionaries (Suggest\*.dict): the 8-bit header line that names a dictionary and the code page
// of its name, the size text of the dictionary dialog, and the word body with its prefix index that the
// suggestions look words up in (product/FORMATS.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lx/base.h"

namespace lxcpl {

// A name is kept to this many UTF-16 characters; a code page field to this many digits.
inline constexpr size_t kDictNameChars = 64;
inline constexpr size_t kDictCodePageDigits = 7;

struct DictHeader {
    UINT codePage = 0;
    std::u16string name;  // at most kDictNameChars characters
};

// Reads the header from the beginning of a dictionary's bytes: field 0 "suggdict", field 2 the code page in
// decimal, field 4 the name in that code page. Fields are separated by ';', '#' takes the next character
// as it stands, and every field used lies on the first line. Nothing when the header is unusable.
std::optional<DictHeader> ParseDictHeader(std::string_view bytes);
// Maps the device file and reads its header; nothing when the file cannot be opened or mapped.
std::optional<DictHeader> ReadDictHeader(const char16_t* path);

// The dictionary dialog's size column: "%i byte", "%i,%02i kB" or "%i,%02i MB", in 64-bit arithmetic so
// that sizes beyond 41 MB come out right.
std::u16string FormatDictSize(uint64_t size);

// The word body of a dictionary held in memory (a mapped file): words sorted by their lower-cased form,
// an index of where each first character's words begin. The view must outlive the object.
class DictWords {
  public:
    // Takes the whole file (header line and body); false when the body is missing or malformed, in which
    // case the object holds no word.
    bool Load(std::string_view file);
    uint32_t Count() const { return count_; }
    // Word i in UTF-8; empty for an index out of range.
    std::string_view Word(uint32_t index) const;
    // Indexes [first, last) of the words whose lower-cased form begins with the lower-cased prefix; an empty
    // prefix gives every word.
    std::pair<uint32_t, uint32_t> PrefixRange(std::u16string_view prefix) const;

  private:
    uint32_t U32(size_t at) const;
    std::string_view data_;
    size_t buckets_ = 0;  // offsets in data_ of the tables
    size_t offsets_ = 0;
    size_t text_ = 0;
    uint32_t count_ = 0;
    uint32_t bucketCount_ = 0;
};

// The sort key of the body: the device's one-to-one lower-case mapping of each character, in UTF-8.
std::string DictKey(std::u16string_view word);
std::string DictKeyUtf8(std::string_view word);

}  // namespace lxcpl
