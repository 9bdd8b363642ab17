// Fuzzes the name readers of layout files (.ppk): the record skipping and the strings after it, from bytes
// in memory and from a source that hands the bytes out in pieces.
// Build (not part of the default build):
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Icommon/layout -Idevice/api
//       fuzz/layout_names_fuzz.cpp common/layout/layout_names.cpp -Lbuild/dev/out/lib -llxdevice
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "layout_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    for (unsigned index = 0; index < 3; ++index) {
        const auto name = lxlayout::ReadLayoutName(file, index);
        if (name && name->size() >= lxlayout::kMaxNameChars) __builtin_trap();

        char16_t out[lxlayout::kMaxNameChars];
        const bool ok = lxlayout::ReadLayoutName(lxlayout::SpanReader(file), index, out);
        if (ok != name.has_value()) __builtin_trap();
        if (ok && std::u16string(out) != *name) __builtin_trap();
        if (!ok && out[0] != 0) __builtin_trap();
    }
    // A source that returns at most 7 bytes a call: every read that wanted more is a short read.
    size_t offset = 0;
    const lxlayout::ByteReader pieces = [&](void* buffer, size_t want) {
        const size_t n = std::min({want, size_t{7}, size - offset});
        if (n != 0) std::memcpy(buffer, data + offset, n);
        offset += n;
        return n;
    };
    (void)lxlayout::ReadLayoutName(pieces, 1);
    return 0;
}
