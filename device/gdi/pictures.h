// Decoding pictures from outside (skin packages, resources): PNG, GIF, JPEG and BMP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lx::gdi {

// Pictures larger than these are refused rather than decoded: nothing on a handheld screen needs them, and
// a forged header must not make us allocate gigabytes.
constexpr int kMaxPictureSide = 8192;
constexpr int64_t kMaxPicturePixels = int64_t(64) << 20;
constexpr size_t kMaxPictureFileBytes = size_t(64) << 20;
// A device decodes at most this many screens' worth of pixels in one picture.
constexpr int64_t kPictureScreens = 16;
// Every scan of a progressive JPEG walks the whole picture again, so a file of a few bytes a scan can burn
// seconds. Encoders write about ten; a picture may have at most kMaxJpegScans, and fewer as it grows, so
// that scans times pixels stays within kJpegScanPixels, but never fewer than kMinJpegScans.
constexpr int kMaxJpegScans = 256;
constexpr int kMinJpegScans = 32;
constexpr int64_t kJpegScanPixels = int64_t(128) << 20;

struct PictureLimits {
    int64_t maxPixels = kMaxPicturePixels;  // width * height; each side is also at most kMaxPictureSide
    int maxJpegScans = kMaxJpegScans;
    int64_t jpegScanPixels = kJpegScanPixels;
};

// How many scans a JPEG of that many pixels may have under these limits.
int JpegScansAllowed(int64_t pixels, const PictureLimits& limits);

// The limits of the calling thread's device: kPictureScreens times its screen's pixels, never more than
// kMaxPicturePixels; on a host thread without a device, kMaxPicturePixels.
PictureLimits CallerPictureLimits();

enum class PictureFault {
    None,
    Malformed,      // not a picture we read: bad signature, damaged, truncated, unsupported
    FileTooLarge,   // more bytes than kMaxPictureFileBytes
    TooManyPixels,  // the header's size is past the pixel or side limit
    TooManyScans,   // a progressive JPEG with more scans than its size allows
};

// Why a picture was refused: which fault, and a sentence naming the format, what the input asked for and
// the limit it passed (or the decoding library's own message).
struct PictureError {
    PictureFault fault = PictureFault::None;
    std::string reason;
};

struct Picture {
    int width = 0;
    int height = 0;
    bool alpha = false;          // some pixel is not fully opaque
    std::vector<uint32_t> argb;  // 0xAARRGGBB, top-down rows, width * height
};

// Decodes by the content's signature; nullopt for anything malformed, truncated, unsupported or past the
// limits, with the reason in *error when it is given. Sizes are checked from the header before anything is
// decoded; a GIF yields its first frame only.
std::optional<Picture> DecodePicture(const uint8_t* data, size_t size,
                                     const PictureLimits& limits = CallerPictureLimits(),
                                     PictureError* error = nullptr);
std::optional<Picture> DecodePng(const uint8_t* data, size_t size,
                                 const PictureLimits& limits = CallerPictureLimits(),
                                 PictureError* error = nullptr);
std::optional<Picture> DecodeGif(const uint8_t* data, size_t size,
                                 const PictureLimits& limits = CallerPictureLimits(),
                                 PictureError* error = nullptr);
std::optional<Picture> DecodeJpeg(const uint8_t* data, size_t size,
                                  const PictureLimits& limits = CallerPictureLimits(),
                                  PictureError* error = nullptr);
// A BMP file (file header first) or, with packed = true, a packed DIB as resources and brushes hold it.
// 1, 4, 8, 16, 24 and 32 bits; BI_RGB and BI_BITFIELDS; compressed (RLE) pictures are refused.
std::optional<Picture> DecodeBmp(const uint8_t* data, size_t size, bool packed = false,
                                 const PictureLimits& limits = CallerPictureLimits(),
                                 PictureError* error = nullptr);

// What the calling thread's last SHLoadImageFile or SHLoadImageResource refused and why (fault None after
// a picture that loaded), for host tools and tests that report more than the last error says. The last
// error is ERROR_BAD_FORMAT for a malformed picture, ERROR_NOT_ENOUGH_MEMORY for one past the size or
// pixel limit and ERROR_NOT_SUPPORTED for one past the scan limit.
const PictureError& LastPictureError();

}  // namespace lx::gdi
