// Fuzzes the readers of outside resource data: .res images (translated resource files, module
// sections), ELF section headers, string bundles and version blocks.
// Build (not part of the default build):
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Idevice/api -Idevice fuzz/res_fuzz.cpp
//       device/kernel/resources.cpp device/kernel/text.cpp $(pkg-config --cflags --libs icu-uc)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/resources.h"

namespace {

void Exercise(const lx::ResourceSet& set) {
    for (const lx::ResourceEntry& e : set.Entries()) {
        const lx::ResourceEntry* found = set.Find(e.type, e.name, e.language);
        if (found == nullptr || !set.Owns(found)) __builtin_trap();
        // Data is handed to programs as typed memory, so it starts on a DWORD boundary.
        if (reinterpret_cast<uintptr_t>(e.data.data()) % 4 != 0) __builtin_trap();
        volatile uint8_t sink = 0;
        for (uint8_t b : found->data) sink = sink + b;
        if (e.type.IsOrdinal() && e.type.Ordinal() == 6 && e.name.IsOrdinal() && e.name.Ordinal() != 0) {
            for (uint32_t i = 0; i < 16; ++i) {
                auto text = set.String((e.name.Ordinal() - 1u) * 16 + i, e.language);
                if (text && reinterpret_cast<uintptr_t>(text->data()) % alignof(char16_t) != 0)
                    __builtin_trap();
                if (text)
                    for (char16_t c : *text) sink = sink + static_cast<uint8_t>(c);
            }
        }
    }
    if (const lx::ResourceEntry* version = lx::FindVersionResource(set)) {
        // Query an exact-size copy, as a caller's buffer would hold it.
        std::vector<uint8_t> block(version->data.size());
        if (lx::CopyVersionBlock(version->data, block)) {
            for (auto path : {u"\\", u"\\StringFileInfo\\040904b0\\FileVersion",
                              u"\\VarFileInfo\\Translation", u"\\StringFileInfo", u"\\\\x\\"}) {
                auto v = lx::QueryVersionValue(block, path);
                if (v && v->offset + v->bytes > block.size()) __builtin_trap();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    if (auto set = lx::ResourceSet::FromBytes(std::vector<uint8_t>(input.begin(), input.end())))
        Exercise(*set);
    if (auto set = lx::ResourceSet::FromModuleImage(input)) Exercise(*set);
    // The version walk on its own, over raw input.
    lx::QueryVersionValue(input, u"\\StringFileInfo\\040904b0\\FileVersion");
    return 0;
}
