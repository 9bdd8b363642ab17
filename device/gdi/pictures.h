// Decoding pictures from outside (skin packages, resources): PNG, GIF, JPEG and BMP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lx::gdi {

// Pictures larger than this are refused rather than decoded: nothing on a handheld screen needs them, and
// a forged header must not make us allocate gigabytes.
constexpr int kMaxPictureSide = 8192;
constexpr int64_t kMaxPicturePixels = int64_t(32) << 20;
constexpr size_t kMaxPictureFileBytes = size_t(64) << 20;

struct Picture {
    int width = 0;
    int height = 0;
    bool alpha = false;          // some pixel is not fully opaque
    std::vector<uint32_t> argb;  // 0xAARRGGBB, top-down rows, width * height
};

// Decodes by the content's signature; nullopt for anything malformed, truncated, unsupported or too large.
std::optional<Picture> DecodePicture(const uint8_t* data, size_t size);
std::optional<Picture> DecodePng(const uint8_t* data, size_t size);
std::optional<Picture> DecodeGif(const uint8_t* data, size_t size);
std::optional<Picture> DecodeJpeg(const uint8_t* data, size_t size);
// A BMP file (file header first) or, with packed = true, a packed DIB as resources and brushes hold it.
// 1, 4, 8, 16, 24 and 32 bits; BI_RGB and BI_BITFIELDS; compressed (RLE) pictures are refused.
std::optional<Picture> DecodeBmp(const uint8_t* data, size_t size, bool packed = false);

}  // namespace lx::gdi
