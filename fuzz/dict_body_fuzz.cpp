// Fuzzes the panel keyboard's dictionary reader: a body that lies about its sizes, a missing header or an
// empty file must load as no words, and every look-up of a loaded one must stay inside the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "suggest_dict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input, so that a read past its end shows under the sanitizer.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lxkbd::SuggestDict dict;
    const bool loaded = dict.Load(std::move(bytes));
    if (!loaded && dict.Count() != 0) __builtin_trap();
    uint64_t total = 0;
    for (uint32_t i = 0; i < dict.Count() && i < 4096; ++i) total += dict.Word(i).size();
    if (total > size) __builtin_trap();
    for (const std::u16string_view prefix : {u"a", u"Z", u"\u010D", u"sch", u"", u"\U0001F600", u"\xD800"}) {
        const auto [from, to] = dict.Range(prefix);
        if (from > to || to > dict.Count()) __builtin_trap();
        for (const std::u16string& w : dict.Suggest(prefix, 13))
            if (w.size() > size) __builtin_trap();
    }
    return 0;
}
