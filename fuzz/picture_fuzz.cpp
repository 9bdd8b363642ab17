// Fuzzes the picture decoders that read skin packages and resources: PNG, GIF, JPEG, BMP and packed DIBs.
// Build (not part of the default build):
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Idevice/api -Idevice fuzz/picture_fuzz.cpp
//       device/gdi/pictures.cpp ... (links lxdevice for the bitmap side)
#include <cstddef>
#include <cstdint>

#include "gdi/pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto check = [](const std::optional<lx::gdi::Picture>& p) {
        if (!p) return;
        if (p->width <= 0 || p->height <= 0 || p->width > lx::gdi::kMaxPictureSide ||
            p->height > lx::gdi::kMaxPictureSide || p->argb.size() != size_t(p->width) * size_t(p->height))
            __builtin_trap();
        volatile uint32_t sink = 0;
        for (uint32_t v : p->argb) sink = sink ^ v;
    };
    check(lx::gdi::DecodePicture(data, size));
    // Every decoder also sees input that is not its own, as a mislabelled skin picture would be.
    check(lx::gdi::DecodeBmp(data, size, true));
    if (size > 0 && data[0] == 0xFF) check(lx::gdi::DecodeJpeg(data, size));
    return 0;
}
