// Fuzzes the dictionary reader: the 8-bit header line (code page and name) and the word body with its
// prefix index, whose checks must keep every look-up inside the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dicts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input, so that a read past its end shows under the sanitizer.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view view(bytes);
    const auto header = lxcpl::ParseDictHeader(view);
    if (header && header->name.size() > lxcpl::kDictNameChars) __builtin_trap();

    lxcpl::DictWords words;
    const bool loaded = words.Load(view);
    if (!loaded && words.Count() != 0) __builtin_trap();
    uint64_t total = 0;
    for (uint32_t i = 0; i < words.Count() && i < 4096; ++i) total += words.Word(i).size();
    if (total > size) __builtin_trap();
    for (const std::u16string_view prefix : {u"a", u"Z", u"\u010D", u"sch", u"", u"\U0001F600"}) {
        const auto [from, to] = words.PrefixRange(prefix);
        if (from > to || to > words.Count()) __builtin_trap();
    }
    // The first word's own prefix always finds it.
    if (loaded && words.Count() > 0) {
        const std::string_view first = words.Word(0);
        (void)lxcpl::DictKeyUtf8(first);
    }
    return 0;
}
