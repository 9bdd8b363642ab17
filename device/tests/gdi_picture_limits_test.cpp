// Hostile pictures: sizes past the device's limit, PNG chunks that claim gigabytes, progressive JPEGs with
// endless scans and animations whose later frames are huge or broken. Every picture is made here, byte by
// byte, so that each case shows exactly the field it forges.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "gdi/pictures.h"
#include "lx/errors.h"
#include "lx/imaging.h"

#if defined(__SANITIZE_ADDRESS__)
#define LX_PICTURE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LX_PICTURE_TEST_ASAN 1
#endif
#endif

#ifdef LX_PICTURE_TEST_ASAN
// The sanitizer's allocator reports each allocation to these hooks; gcc ships no header for them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace lx::gdi {
// Names the fault in a failed expectation rather than its bytes.
void PrintTo(PictureFault fault, std::ostream* out) {
    static const char* const names[] = {"None", "Malformed", "FileTooLarge", "TooManyPixels", "TooManyScans"};
    *out << names[static_cast<int>(fault)];
}
}  // namespace lx::gdi

namespace {

using Bytes = std::vector<uint8_t>;
using lx::gdi::PictureFault;

// ---- building pictures ----

void Be32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
void Le16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Le32(Bytes& out, uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}

uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A PNG chunk; `declared` forges the length field while the body stays as given.
void PngChunk(Bytes& out, const char* type, const Bytes& body, std::optional<uint32_t> declared = {}) {
    Be32(out, declared.value_or(uint32_t(body.size())));
    size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    Be32(out, Crc32(out.data() + from, out.size() - from));
}

Bytes PngHeader(uint32_t w, uint32_t h) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Be32(ihdr, w);
    Be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey, not interlaced
    PngChunk(out, "IHDR", ihdr);
    return out;
}

// A grey PNG of one shade; its pixels are stored deflate blocks, so no compressor is needed.
Bytes Png(uint32_t w, uint32_t h, uint8_t shade, const std::function<void(Bytes&)>& ancillary = {}) {
    Bytes out = PngHeader(w, h);
    if (ancillary) ancillary(out);
    Bytes raw;
    raw.reserve(size_t(w + 1) * h);
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), w, shade);
    }
    Bytes z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n >= raw.size() ? 1 : 0);
        Le16(z, uint32_t(n));
        Le16(z, uint32_t(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        if (raw.empty()) break;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Be32(z, (b << 16) | a);
    PngChunk(out, "IDAT", z);
    PngChunk(out, "IEND", {});
    return out;
}

// GIF's LZW, as giflib's encoder writes it: a clear code first, codes widen when the next free code no
// longer fits, and the table starts over when it is full.
Bytes GifLzw(const Bytes& pixels) {
    const int minBits = 8, clear = 256, end = 257;
    // One table for every call; only the slots a call filled are reset, so small frames stay cheap.
    static std::vector<int> table(4096 * 256, -1);
    std::vector<size_t> filled;
    auto reset = [&] {
        for (size_t i : filled) table[i] = -1;
        filled.clear();
    };
    int next = end + 1, width = minBits + 1;
    uint32_t acc = 0;
    int bits = 0;
    Bytes packed;
    auto emit = [&](int code) {
        acc |= uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
        if (next >= (1 << width) && code <= 4095 && width < 12) ++width;
    };
    emit(clear);
    int prefix = pixels.empty() ? 0 : pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        int& slot = table[size_t(prefix) * 256 + pixels[i]];
        if (slot >= 0) {
            prefix = slot;
            continue;
        }
        emit(prefix);
        if (next >= 4095) {
            emit(clear);
            reset();
            next = end + 1;
            width = minBits + 1;
        } else {
            slot = next++;
            filled.push_back(size_t(&slot - table.data()));
        }
        prefix = pixels[i];
    }
    emit(prefix);
    emit(end);
    reset();
    if (bits > 0) packed.push_back(uint8_t(acc));
    Bytes out = {uint8_t(minBits)};
    for (size_t at = 0; at < packed.size(); at += 255) {
        size_t n = std::min<size_t>(255, packed.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), packed.begin() + long(at), packed.begin() + long(at + n));
    }
    out.push_back(0);
    return out;
}

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    Bytes pixels;  // palette indexes, top-down rows
};

// Palette: index 0 black, 1 red, 2 green, 3 blue, the rest grey.
Bytes GifScreen(int w, int h) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(out, uint32_t(w));
    Le16(out, uint32_t(h));
    out.insert(out.end(), {0xF7, 0, 0});  // a 256-colour global palette follows
    for (int i = 0; i < 256; ++i) {
        uint8_t grey = uint8_t(i);
        if (i == 1)
            out.insert(out.end(), {255, 0, 0});
        else if (i == 2)
            out.insert(out.end(), {0, 255, 0});
        else if (i == 3)
            out.insert(out.end(), {0, 0, 255});
        else
            out.insert(out.end(), {grey, grey, grey});
    }
    return out;
}

void GifImage(Bytes& out, const GifFrame& f) {
    out.push_back(0x2C);
    Le16(out, uint32_t(f.left));
    Le16(out, uint32_t(f.top));
    Le16(out, uint32_t(f.width));
    Le16(out, uint32_t(f.height));
    out.push_back(f.interlaced ? 0x40 : 0);
    Bytes order;
    if (f.interlaced) {
        for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < f.height; y += step)
                order.insert(order.end(), f.pixels.begin() + long(y) * f.width,
                             f.pixels.begin() + long(y + 1) * f.width);
    } else {
        order = f.pixels;
    }
    Bytes lzw = GifLzw(order);
    out.insert(out.end(), lzw.begin(), lzw.end());
}

Bytes Gif(int w, int h, const std::vector<GifFrame>& frames) {
    Bytes out = GifScreen(w, h);
    for (const GifFrame& f : frames) GifImage(out, f);
    out.push_back(0x3B);
    return out;
}

GifFrame Plain(int w, int h, uint8_t index) {
    return GifFrame{0, 0, w, h, false, Bytes(size_t(w) * h, index)};
}

// A grey progressive JPEG of `scans` scans that carry no entropy data: libjpeg reads each one as zeros, so
// the file stays a few bytes a scan however large the picture, and decodes to mid grey.
Bytes ProgressiveJpeg(int w, int h, int scans) {
    Bytes out = {0xFF, 0xD8};
    out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});  // one quantisation table of ones
    out.insert(out.end(), 64, 1);
    out.insert(out.end(), {0xFF, 0xC2, 0x00, 0x0B, 0x08, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8),
                           uint8_t(w), 0x01, 0x01, 0x11, 0x00});
    // A DC table and an AC table of one one-bit code each: a zero bit is "no change" and "end of block".
    for (uint8_t table : {0x00, 0x10}) {
        out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, table, 1});
        out.insert(out.end(), 15, 0);
        out.push_back(0x00);
    }
    for (int i = 0; i < scans; ++i) {
        uint8_t ss = i == 0 ? 0 : 1, se = i == 0 ? 0 : 63;
        out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, ss, se, 0x00});
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// An 8-bit grey BMP, bottom-up.
Bytes Bmp(int w, int h, uint8_t shade, bool headerOnly = false) {
    size_t stride = (size_t(w) + 3) & ~size_t(3);
    Bytes out = {'B', 'M'};
    Le32(out, uint32_t(54 + 1024 + stride * h));
    Le32(out, 0);
    Le32(out, 54 + 1024);
    Le32(out, 40);
    Le32(out, uint32_t(w));
    Le32(out, uint32_t(h));
    Le16(out, 1);
    Le16(out, 8);
    for (int i = 0; i < 6; ++i) Le32(out, 0);
    if (headerOnly) return out;
    for (int i = 0; i < 256; ++i) out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    out.insert(out.end(), stride * h, shade);
    return out;
}

Bytes Cut(Bytes bytes, size_t dropped) {
    bytes.resize(bytes.size() - std::min(dropped, bytes.size()));
    return bytes;
}

// ---- observing allocations ----

#ifdef LX_PICTURE_TEST_ASAN
std::atomic<bool> watching{false};
std::atomic<size_t> largestAllocation{0};

void OnMalloc(const volatile void*, size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
}
void OnFree(const volatile void*) {}
#endif

// The largest single allocation made while fn runs, where the build's allocator can report it.
std::optional<size_t> LargestAllocationDuring(const std::function<void()>& fn) {
#ifdef LX_PICTURE_TEST_ASAN
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    if (!installed) return std::nullopt;
    largestAllocation = 0;
    watching = true;
    fn();
    watching = false;
    return largestAllocation.load();
#else
    fn();
    return std::nullopt;
#endif
}

// ---- the tests ----

class PictureLimits : public lx::test::DeviceTest {
  protected:
    // The fixture's screen is 240 x 320: sixteen screens are 1 228 800 pixels, 1280 x 960.
    static constexpr int64_t kDeviceLimit = 240 * 320 * 16;

    struct Loaded {
        bool ok = false;
        DWORD lastError = 0;
        lx::gdi::PictureError error;
        COLORREF corner = 0;
    };
    // Loads bytes through SHLoadImageFile on the device.
    Loaded Load(const Bytes& bytes) {
        std::filesystem::path host = temp_.Path() / "picture.bin";
        std::ofstream(host, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        (void)Dev().Files().CreateFolder(u"\\Temp");
        EXPECT_TRUE(Dev().Files().PutFile(host, u"\\Temp\\picture", false).Ok());
        Loaded result;
        OnDeviceVoid([&] {
            SetLastError(0xdeadbeef);
            HBITMAP bm = SHLoadImageFile(u"\\Temp\\picture");
            result.ok = bm != nullptr;
            result.lastError = GetLastError();
            result.error = lx::gdi::LastPictureError();
            if (bm) {
                HDC dc = CreateCompatibleDC(nullptr);
                HGDIOBJ old = SelectObject(dc, bm);
                result.corner = GetPixel(dc, 0, 0);
                SelectObject(dc, old);
                DeleteDC(dc);
                DeleteObject(bm);
            }
        });
        return result;
    }
};

struct Format {
    const char* name;
    std::function<Bytes(int, int)> full;    // a whole picture of that size, mid grey where it can choose
    std::function<Bytes(int, int)> header;  // only as much as says the size
};

const std::vector<Format>& Formats() {
    static const std::vector<Format> formats = {
        {"PNG", [](int w, int h) { return Png(w, h, 0x80); }, [](int w, int h) { return PngHeader(w, h); }},
        {"GIF", [](int w, int h) { return Gif(w, h, {Plain(w, h, 0x80)}); },
         [](int w, int h) { return GifScreen(w, h); }},
        {"JPEG", [](int w, int h) { return ProgressiveJpeg(w, h, 1); },
         [](int w, int h) {
             Bytes b = ProgressiveJpeg(w, h, 1);
             b.resize(b.size() - 2);  // no end marker: the header and an empty scan
             return b;
         }},
        {"BMP", [](int w, int h) { return Bmp(w, h, 0x80); },
         [](int w, int h) { return Bmp(w, h, 0, true); }},
    };
    return formats;
}

TEST_F(PictureLimits, SixteenScreensOfPixelsLoadAndOneRowMoreIsRefusedFromTheHeader) {
    for (const Format& f : Formats()) {
        SCOPED_TRACE(f.name);
        Loaded atLimit = Load(f.full(1280, 960));
        EXPECT_TRUE(atLimit.ok) << atLimit.error.reason;
        EXPECT_EQ(atLimit.error.fault, PictureFault::None);
        EXPECT_NEAR(GetRValue(atLimit.corner), 0x80, 2);

        for (const Bytes& past : {f.full(1280, 961), f.header(1280, 961), f.header(60000, 60000)}) {
            Loaded refused = Load(past);
            EXPECT_FALSE(refused.ok);
            EXPECT_EQ(refused.lastError, DWORD(ERROR_NOT_ENOUGH_MEMORY));
            EXPECT_EQ(refused.error.fault, PictureFault::TooManyPixels) << refused.error.reason;
            EXPECT_NE(refused.error.reason.find(f.name), std::string::npos) << refused.error.reason;
            EXPECT_NE(refused.error.reason.find(std::to_string(kDeviceLimit)), std::string::npos)
                << refused.error.reason;
        }
        // A host thread has no screen: only the absolute cap applies, so the same picture decodes there.
        Bytes past = f.full(1280, 961);
        lx::gdi::PictureError hostError;
        auto onHost =
            lx::gdi::DecodePicture(past.data(), past.size(), lx::gdi::CallerPictureLimits(), &hostError);
        ASSERT_TRUE(onHost) << hostError.reason;
        EXPECT_EQ(onHost->height, 961);
        Bytes wide = f.header(lx::gdi::kMaxPictureSide + 1, 1);
        EXPECT_FALSE(
            lx::gdi::DecodePicture(wide.data(), wide.size(), lx::gdi::CallerPictureLimits(), &hostError));
        EXPECT_EQ(hostError.fault, PictureFault::TooManyPixels) << hostError.reason;
    }
}

TEST_F(PictureLimits, PngChunksThatClaimGigabytesAllocateNothingLikeIt) {
    // Each forged chunk declares 2 GiB and is followed by a few bytes: the smallest is 57 bytes long.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "juNk", "pCAL"}) {
        SCOPED_TRACE(type);
        Bytes hostile = PngHeader(1, 1);
        PngChunk(hostile, type, {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x', 'x', 'x', 'x'}, 0x7FFFFFFFu);
        lx::gdi::PictureError error;
        std::optional<lx::gdi::Picture> picture;
        auto largest = LargestAllocationDuring([&] {
            picture = lx::gdi::DecodePng(hostile.data(), hostile.size(), lx::gdi::PictureLimits{}, &error);
        });
        EXPECT_FALSE(picture);
        EXPECT_EQ(error.fault, PictureFault::Malformed);
        EXPECT_NE(error.reason.find("PNG"), std::string::npos) << error.reason;
        if (largest) {
            EXPECT_LT(*largest, size_t(1) << 20);
        }
    }
    if (!LargestAllocationDuring([] {})) GTEST_SKIP() << "this build's allocator reports no allocation sizes";
}

TEST_F(PictureLimits, PngAncillaryChunksNeitherCostNorStopThePixels) {
    // Real chunks past the chunk memory limit, damaged ones and unknown ones are all passed over unread.
    Bytes bigText = Png(4, 2, 0x40, [](Bytes& out) {
        Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
        text.resize(text.size() + (size_t(9) << 20), 'x');
        PngChunk(out, "tEXt", text);
    });
    Bytes damaged = Png(4, 2, 0x40, [](Bytes& out) {
        PngChunk(out, "gAMA", {0, 0});                         // the wrong length
        PngChunk(out, "iCCP", {'p', 0, 0, 0xDE, 0xAD});        // not a profile
        PngChunk(out, "zTXt", {'k', 0, 0, 0x78, 0x9C, 0xFF});  // not deflate
        PngChunk(out, "prVt", Bytes(1000, 7));
        size_t crcAt = out.size() - 4;
        out[crcAt] ^= 0xFF;  // and a bad checksum on an ancillary chunk
    });
    for (const Bytes* png : {&bigText, &damaged}) {
        lx::gdi::PictureError error;
        std::optional<lx::gdi::Picture> picture;
        auto largest = LargestAllocationDuring([&] {
            picture = lx::gdi::DecodePng(png->data(), png->size(), lx::gdi::PictureLimits{}, &error);
        });
        ASSERT_TRUE(picture) << error.reason;
        EXPECT_EQ(picture->argb[0], 0xFF404040u);
        if (largest) {
            EXPECT_LT(*largest, size_t(1) << 20);
        }
    }
}

TEST_F(PictureLimits, ProgressiveJpegsStopAtTheScanLimitForTheirSize) {
    // Small pictures may have kMaxJpegScans; at 1280 x 960 the budget of scans times pixels allows 109.
    const int small = lx::gdi::kMaxJpegScans, large = int(lx::gdi::kJpegScanPixels / (1280 * 960));
    ASSERT_EQ(large, 109);
    struct Case {
        int w, h, scans;
        bool loads;
    } cases[] = {{64, 64, 1, true},
                 {64, 64, 10, true},
                 {64, 64, small, true},
                 {64, 64, small + 1, false},
                 {64, 64, 20000, false},
                 {1280, 960, large, true},
                 {1280, 960, large + 1, false},
                 {1280, 960, 2000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", " + std::to_string(c.scans));
        Loaded r = Load(ProgressiveJpeg(c.w, c.h, c.scans));
        EXPECT_EQ(r.ok, c.loads) << r.error.reason;
        if (c.loads) {
            EXPECT_NEAR(GetRValue(r.corner), 0x80, 2);
            continue;
        }
        EXPECT_EQ(r.lastError, DWORD(ERROR_NOT_SUPPORTED));
        EXPECT_EQ(r.error.fault, PictureFault::TooManyScans);
        std::string allowed = std::to_string(c.w == 64 ? small : large) + " scans";
        EXPECT_NE(r.error.reason.find(allowed), std::string::npos) << r.error.reason;
    }
    // However large the picture, the budget leaves it kMinJpegScans; and the caller may narrow both.
    Bytes atFloor = ProgressiveJpeg(16, 16, lx::gdi::kMinJpegScans);
    Bytes pastFloor = ProgressiveJpeg(16, 16, lx::gdi::kMinJpegScans + 1);
    lx::gdi::PictureLimits tight;
    tight.jpegScanPixels = 16 * 16;
    lx::gdi::PictureError error;
    EXPECT_TRUE(lx::gdi::DecodeJpeg(atFloor.data(), atFloor.size(), tight, &error)) << error.reason;
    EXPECT_FALSE(lx::gdi::DecodeJpeg(pastFloor.data(), pastFloor.size(), tight, &error));
    EXPECT_EQ(error.fault, PictureFault::TooManyScans);
    Bytes ten = ProgressiveJpeg(16, 16, 10);
    tight.maxJpegScans = 9;
    EXPECT_FALSE(lx::gdi::DecodeJpeg(ten.data(), ten.size(), tight, &error));
    EXPECT_EQ(error.fault, PictureFault::TooManyScans);
}

TEST_F(PictureLimits, AnimatedGifsYieldTheirFirstFrameWhateverFollows) {
    GifFrame first = Plain(8, 4, 1);
    first.pixels[1] = 2;  // one green pixel at (1, 0)
    Bytes twoFrames = Gif(8, 4, {first, Plain(8, 4, 3)});
    Bytes brokenSecond = twoFrames;
    brokenSecond.resize(brokenSecond.size() - 6);  // the second frame's data ends early
    Bytes hugeSecond = Gif(8, 4, {first});
    hugeSecond.pop_back();  // in place of the trailer, a frame claiming 65535 x 65535 that never comes
    hugeSecond.insert(hugeSecond.end(), {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x08, 0xFF});
    Bytes junkAfter = Gif(8, 4, {first});
    junkAfter.pop_back();
    junkAfter.insert(junkAfter.end(), {'j', 'u', 'n', 'k'});
    Bytes many = GifScreen(8, 4);
    for (int i = 0; i < 200; ++i) GifImage(many, i == 0 ? first : Plain(8, 4, uint8_t(i)));
    many.push_back(0x3B);
    for (const Bytes* gif : {&twoFrames, &brokenSecond, &hugeSecond, &junkAfter, &many}) {
        lx::gdi::PictureError error;
        std::optional<lx::gdi::Picture> p;
        auto largest = LargestAllocationDuring(
            [&] { p = lx::gdi::DecodeGif(gif->data(), gif->size(), lx::gdi::PictureLimits{}, &error); });
        ASSERT_TRUE(p) << error.reason;
        EXPECT_EQ(p->argb[0], 0xFFFF0000u);
        EXPECT_EQ(p->argb[1], 0xFF00FF00u);
        EXPECT_EQ(p->argb[8 * 4 - 1], 0xFFFF0000u);
        if (largest) {
            EXPECT_LT(*largest, size_t(1) << 20);
        }
    }
}

TEST_F(PictureLimits, GifFramesArePlacedAndDeinterlacedRowByRow) {
    // Row y of the frame holds index y + 4, a distinct grey for each of 11 rows; the frame sits at (2, 1).
    GifFrame f{2, 1, 3, 11, true, {}};
    for (int y = 0; y < f.height; ++y) f.pixels.insert(f.pixels.end(), size_t(f.width), uint8_t(y + 4));
    for (bool interlaced : {true, false}) {
        SCOPED_TRACE(interlaced);
        f.interlaced = interlaced;
        Bytes gif = Gif(6, 13, {f});
        lx::gdi::PictureError error;
        auto p = lx::gdi::DecodeGif(gif.data(), gif.size(), lx::gdi::PictureLimits{}, &error);
        ASSERT_TRUE(p) << error.reason;
        ASSERT_EQ(p->width, 6);
        ASSERT_EQ(p->height, 13);
        EXPECT_TRUE(p->alpha);  // outside the frame
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 6; ++x) {
                bool inside = x >= 2 && x < 5 && y >= 1 && y < 12;
                uint32_t grey = uint32_t(y + 3);
                uint32_t expected = inside ? 0xFF000000u | (grey << 16) | (grey << 8) | grey : 0;
                EXPECT_EQ(p->argb[size_t(y) * 6 + x], expected) << x << "," << y;
            }
    }
}

TEST_F(PictureLimits, FailuresSayWhatRefusedThem) {
    struct Case {
        const char* what;
        Bytes bytes;
        DWORD lastError;
        PictureFault fault;
        const char* inReason;
    } cases[] = {
        {"not a picture", {'h', 'e', 'l', 'l', 'o'}, ERROR_BAD_FORMAT, PictureFault::Malformed, "not a PNG"},
        {"cut PNG", Cut(Png(4, 4, 1), 20), ERROR_BAD_FORMAT, PictureFault::Malformed, "PNG: "},
        {"GIF without an image", Gif(4, 4, {}), ERROR_BAD_FORMAT, PictureFault::Malformed, "GIF: no image"},
        {"BMP with RLE",
         [] {
             Bytes b = Bmp(4, 4, 1);
             b[30] = 1;
             return b;
         }(),
         ERROR_BAD_FORMAT, PictureFault::Malformed, "BMP: unsupported compression"},
        {"JPEG cut in its header", Cut(ProgressiveJpeg(8, 8, 1), 120), ERROR_BAD_FORMAT,
         PictureFault::Malformed, "JPEG: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded r = Load(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.lastError, c.lastError);
        EXPECT_EQ(r.error.fault, c.fault);
        EXPECT_NE(r.error.reason.find(c.inReason), std::string::npos) << r.error.reason;
    }
    // A picture that loads clears what the last refusal said.
    Loaded good = Load(Png(2, 2, 9));
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.error.fault, PictureFault::None);
    EXPECT_TRUE(good.error.reason.empty());
}

}  // namespace
