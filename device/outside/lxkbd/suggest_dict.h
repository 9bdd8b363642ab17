// The word body of a suggestion dictionary as the panel keyboard reads it: the header line is only
// recognised and skipped, the body is checked whole before a word is looked up, and a look-up for a
// prefix is two binary searches inside the words of the prefix's first character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lxkbd {

class SuggestDict {
  public:
    // Takes a whole file (header line and body). False, and no words, when the header is missing or the
    // body does not fit the file, lies about its sizes or is out of order.
    bool Load(std::string file);
    uint32_t Count() const { return count_; }
    // Word i in UTF-8; empty for an index out of range.
    std::string_view Word(uint32_t index) const;
    // Indexes [first, last) of the words whose lower-case form begins with the lower-cased prefix.
    std::pair<uint32_t, uint32_t> Range(std::u16string_view prefix) const;
    // At most `limit` words for the prefix, in dictionary order, as UTF-16.
    std::vector<std::u16string> Suggest(std::u16string_view prefix, size_t limit) const;

  private:
    uint32_t U32(size_t at) const;
    // <0 when word i's key sorts below the prefix (and does not begin with it), 0 when it begins with it,
    // >0 when it sorts above.
    int Compare(uint32_t index, const std::u32string& prefix) const;
    void Clear();

    std::string bytes_;
    size_t body_ = 0, index_ = 0, offsets_ = 0, text_ = 0;
    uint32_t count_ = 0, entries_ = 0;
};

// One character as the dictionary's keys map it: the simple one-to-one lower case.
char32_t DictLower(char32_t cp);
// Decodes UTF-8 at `at` (moved on); a broken sequence gives U+FFFD and moves one byte.
char32_t DecodeUtf8(std::string_view text, size_t& at);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace lxkbd
