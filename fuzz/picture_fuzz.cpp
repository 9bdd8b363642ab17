// Fuzzes the picture decoders that read skin packages and resources: PNG, GIF, JPEG, BMP and packed DIBs,
// under the host's limits and under tight ones, which every picture that decodes must respect and every
// refusal must name.
// Build (not part of the default build):
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Idevice/api -Idevice fuzz/picture_fuzz.cpp
//       device/gdi/pictures.cpp ... (links lxdevice for the bitmap side)
#include <cstddef>
#include <cstdint>

#include "gdi/pictures.h"

namespace {

void Check(const std::optional<lx::gdi::Picture>& p, const lx::gdi::PictureError& error,
           const lx::gdi::PictureLimits& limits) {
    if (!p) {
        if (error.fault == lx::gdi::PictureFault::None || error.reason.empty()) __builtin_trap();
        return;
    }
    if (p->width <= 0 || p->height <= 0 || p->width > lx::gdi::kMaxPictureSide ||
        p->height > lx::gdi::kMaxPictureSide || int64_t(p->width) * p->height > limits.maxPixels ||
        p->argb.size() != size_t(p->width) * size_t(p->height))
        __builtin_trap();
    volatile uint32_t sink = 0;
    for (uint32_t v : p->argb) sink = sink ^ v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lx::gdi::PictureLimits tight;
    tight.maxPixels = 64 * 64;
    tight.maxJpegScans = 6;
    tight.jpegScanPixels = 64 * 64;
    for (const lx::gdi::PictureLimits& limits : {lx::gdi::PictureLimits{}, tight}) {
        lx::gdi::PictureError error;
        Check(lx::gdi::DecodePicture(data, size, limits, &error), error, limits);
        // Every decoder also sees input that is not its own, as a mislabelled skin picture would be.
        error = {};
        Check(lx::gdi::DecodeBmp(data, size, true, limits, &error), error, limits);
        if (size > 0 && data[0] == 0xFF) {
            error = {};
            Check(lx::gdi::DecodeJpeg(data, size, limits, &error), error, limits);
        }
    }
    return 0;
}
