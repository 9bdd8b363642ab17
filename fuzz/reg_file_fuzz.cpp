// libFuzzer target over the .reg reader, in its UTF-8, UTF-16 and code page forms and both versions. Any
// input is either refused, or applies to a registry whose hives, written back out (UTF-8 and UTF-16), read
// back to exactly the same text.
// Build: clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Idevice/api -Idevice
//        fuzz/reg_file_fuzz.cpp device/kernel/{reg_file,registry,text,errors}.cpp -licuuc
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kernel/reg_file.h"
#include "kernel/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bool accepted = lx::ParseRegText(bytes).Ok();
    // Every byte reads in the Western page, so what UTF-8 alone accepts it accepts too; the double-byte
    // page walks lead and trail bytes, and code page text in hex.
    if (lx::ParseRegText(bytes, lx::kRegUtf8Only).Ok() && !lx::ParseRegText(bytes, 1252).Ok()) std::abort();
    (void)lx::ParseRegText(bytes, 932);
    lx::Registry first;
    // The registry refuses exactly what the reader refuses.
    if (first.ApplyRegText(bytes).has_value() == accepted) std::abort();
    if (!accepted) return 0;
    for (lx::RegRoot root : lx::kRegRoots) {
        std::string text = first.HiveText(root);
        for (const std::string& form : {text, lx::ToUtf16File(text)}) {
            lx::Registry second;
            if (second.ApplyRegText(form)) std::abort();
            if (second.HiveText(root) != text) std::abort();
        }
    }
    return 0;
}
