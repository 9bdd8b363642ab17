// Packing colours into the stored pixel formats, shared by every drawing loop.
#pragma once

#include <cstdint>
#include <cstring>

#include "gdi/surface.h"

namespace lx::gdi::px {

// Stored values of 24 and 32-bit pixels are 0x00RRGGBB (bytes B, G, R in memory); COLORREF is 0x00BBGGRR.
inline uint32_t ToRgb(COLORREF c) {
    // Swaps the outer two bytes and keeps green in place, so COLORREF 0x00332211 becomes
    // 0x00112233. Each byte is masked on its own, so anything in the top byte of the COLORREF is
    // dropped.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF FromRgb(uint32_t rgb) {
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}
// 16-bit values widen by repeating their high bits, so white stays 0xFF and magenta reads back as 0xFF00FF.
inline uint32_t Rgb565ToRgb(uint32_t p) {
    uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    // The high bits refill the low ones: a red of 16 becomes 128 | 4 = 132, and 31 becomes 248 | 7
    // = 255. Green has six bits, so it shifts by 2 and 4 instead of 3 and 2.
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}
inline uint32_t RgbToRgb565(uint32_t rgb) {
    // Narrowing truncates rather than rounds: red 0x87 is stored as 16 and reads back as 0x84. A
    // value widened by Rgb565ToRgb packs to the same 16 bits again, because the repeated bits are
    // the ones cut off here.
    return ((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F);
}
inline uint32_t Rgb555ToRgb(uint32_t p) {
    uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}
inline uint32_t RgbToRgb555(uint32_t rgb) {
    // Bit 15 of the result is always clear, since the masks cover only bits 0 to 14.
    return ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x03E0) | ((rgb >> 3) & 0x001F);
}

// Reads and writes of one stored pixel, by format, as compile-time choices for the inner loops.
template <PixelFormat F>
struct Fmt;
// The two 16-bit formats store their pixels alike.
struct Fmt16 {
    static constexpr int kBytes = 2;
    static uint32_t Load(const uint8_t* p) {
        uint16_t v;
        // Copying through memcpy keeps the read valid when p is not aligned for a 16-bit value.
        std::memcpy(&v, p, 2);
        return v;
    }
    static void Store(uint8_t* p, uint32_t v) {
        uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
    }
};
template <>
struct Fmt<PixelFormat::Rgb565> : Fmt16 {
    static uint32_t ToRgb(uint32_t v) { return Rgb565ToRgb(v); }
    static uint32_t FromRgb(uint32_t rgb) { return RgbToRgb565(rgb); }
    static constexpr uint32_t kKeyMask = 0xFFFF;
};
template <>
struct Fmt<PixelFormat::Rgb555> : Fmt16 {
    static uint32_t ToRgb(uint32_t v) { return Rgb555ToRgb(v); }
    static uint32_t FromRgb(uint32_t rgb) { return RgbToRgb555(rgb); }
    // Bit 15 holds no colour in this format, so two pixels that differ only there must match the
    // same key.
    static constexpr uint32_t kKeyMask = 0x7FFF;
};
template <>
struct Fmt<PixelFormat::Bgr24> {
    static constexpr int kBytes = 3;
    // Touches exactly three bytes; a four-byte load would run past the buffer at the last pixel of
    // a row without padding.
    static uint32_t Load(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
    static void Store(uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
    static uint32_t ToRgb(uint32_t v) { return v; }
    static uint32_t FromRgb(uint32_t rgb) { return rgb; }
    static constexpr uint32_t kKeyMask = 0xFFFFFF;
};
template <>
struct Fmt<PixelFormat::Bgrx32> {
    static constexpr int kBytes = 4;
    static uint32_t Load(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static void Store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
    // Dropping the fourth byte here means a pixel that goes through ToRgb and FromRgb loses it,
    // while a plain Load and Store keeps it.
    static uint32_t ToRgb(uint32_t v) { return v & 0xFFFFFF; }
    static uint32_t FromRgb(uint32_t rgb) { return rgb; }
    // The fourth byte carries a loaded picture's alpha; colour keys ignore it.
    static constexpr uint32_t kKeyMask = 0xFFFFFF;
};

// The 24 and 32-bit formats store the value unchanged, top byte included; UnpackRgb is where that
// byte is masked off.
inline uint32_t PackRgb(PixelFormat f, uint32_t rgb) {
    switch (f) {
        case PixelFormat::Rgb565: return RgbToRgb565(rgb);
        case PixelFormat::Rgb555: return RgbToRgb555(rgb);
        default: return rgb;
    }
}
inline uint32_t UnpackRgb(PixelFormat f, uint32_t v) {
    switch (f) {
        case PixelFormat::Rgb565: return Rgb565ToRgb(v);
        case PixelFormat::Rgb555: return Rgb555ToRgb(v);
        default: return v & 0xFFFFFF;
    }
}
// Runtime counterpart of Fmt<F>::kKeyMask; the two sets of values must stay equal.
inline uint32_t KeyMask(PixelFormat f) {
    switch (f) {
        case PixelFormat::Rgb565: return 0xFFFF;
        case PixelFormat::Rgb555: return 0x7FFF;
        default: return 0xFFFFFF;
    }
}
inline int BytesOf(PixelFormat f) {
    switch (f) {
        case PixelFormat::Rgb565:
        case PixelFormat::Rgb555: return 2;
        case PixelFormat::Bgr24: return 3;
        default: return 4;
    }
}
inline uint32_t LoadAny(PixelFormat f, const uint8_t* p) {
    switch (f) {
        case PixelFormat::Rgb565:
        // Either 16-bit Fmt would do, as both inherit Load from Fmt16 and no colour conversion
        // happens here.
        case PixelFormat::Rgb555: return Fmt<PixelFormat::Rgb565>::Load(p);
        case PixelFormat::Bgr24: return Fmt<PixelFormat::Bgr24>::Load(p);
        default: return Fmt<PixelFormat::Bgrx32>::Load(p);
    }
}
inline void StoreAny(PixelFormat f, uint8_t* p, uint32_t v) {
    switch (f) {
        case PixelFormat::Rgb565:
        case PixelFormat::Rgb555: Fmt<PixelFormat::Rgb565>::Store(p, v); break;
        case PixelFormat::Bgr24: Fmt<PixelFormat::Bgr24>::Store(p, v); break;
        default: Fmt<PixelFormat::Bgrx32>::Store(p, v); break;
    }
}

// Calls fn with the Fmt type of a runtime format.
template <class Fn>
decltype(auto) Dispatch(PixelFormat f, Fn&& fn) {
    // The object passed to fn is empty and only its type matters, which callers recover with
    // decltype. Every branch is compiled whatever f is, so fn must accept all four Fmt types and
    // return the same type for each.
    switch (f) {
        case PixelFormat::Rgb565: return fn(Fmt<PixelFormat::Rgb565>{});
        case PixelFormat::Rgb555: return fn(Fmt<PixelFormat::Rgb555>{});
        case PixelFormat::Bgr24: return fn(Fmt<PixelFormat::Bgr24>{});
        default: return fn(Fmt<PixelFormat::Bgrx32>{});
    }
}

// Clips r in place; right and bottom are exclusive, so rectangles that only touch do not
// intersect. {5,0,15,10} with {0,0,10,10} leaves {5,0,10,10}. An empty or inverted result is reset
// to zeros and reported as false, so callers can return at once.
inline bool Intersect(RECT& r, const RECT& with) {
    if (r.left < with.left) r.left = with.left;
    if (r.top < with.top) r.top = with.top;
    if (r.right > with.right) r.right = with.right;
    if (r.bottom > with.bottom) r.bottom = with.bottom;
    if (r.right <= r.left || r.bottom <= r.top) {
        r = RECT{0, 0, 0, 0};
        return false;
    }
    return true;
}

}  // namespace lx::gdi::px
