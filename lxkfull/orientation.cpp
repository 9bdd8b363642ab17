/*
 * Lays the unrotated keyboard plane onto the window and back, for points, rectangles and whole
 * pixel buffers. The geometry functions take W and H as the target's sides after the turn, while
 * the pixel copy takes the plane's own sides and derives the window's from them. Both follow one
 * rule: a plane pixel lands where MapBox puts a box of size 1 by 1. Nothing here keeps state, so
 * calls may come in any order.
 */
#include "orientation.h"

#include <algorithm>
#include <cstring>

namespace lxkfull {

// The mask folds any index into 0 to 3, so 5 acts as 1. With W = 240, H = 320 and orientation 1,
// (10, 20) becomes (20, 310).
POINT PlaneToScreen(int orientation, POINT p, LONG W, LONG H) {
    switch (orientation & 3) {
        case 1: return {p.y, H - p.x};
        case 2: return {W - p.x, H - p.y};
        case 3: return {W - p.y, p.x};
        default: return p;
    }
}

// Exact inverse of PlaneToScreen when given the same orientation, W and H: (20, 310) under
// orientation 1 with H = 320 returns to (10, 20).
POINT ScreenToPlane(int orientation, POINT s, LONG W, LONG H) {
    switch (orientation & 3) {
        case 1: return {H - s.y, s.x};
        case 2: return {W - s.x, H - s.y};
        case 3: return {s.y, W - s.x};
        default: return s;
    }
}

// A turn can swap which corner is top left, so the minima and maxima put the sides back in order.
RECT MapRectCorners(int orientation, const RECT& r, LONG W, LONG H) {
    POINT a = PlaneToScreen(orientation, {r.left, r.top}, W, H);
    POINT b = PlaneToScreen(orientation, {r.right, r.bottom}, W, H);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The extent is subtracted along each mirrored axis because the box's far edge becomes its near
// one. Orientation 1 with H = 320 takes (10, 20, 20, 40) to (20, 290, 40, 20).
Box MapBox(int orientation, const Box& b, LONG W, LONG H) {
    switch (orientation & 3) {
        case 1: return {b.y, H - b.x - b.width, b.height, b.width};
        case 2: return {W - b.width - b.x, H - b.height - b.y, b.width, b.height};
        case 3: return {W - b.y - b.height, b.x, b.height, b.width};
        default: return b;
    }
}

// Goes through extents and back without sorting, so a rectangle with right below left stays
// inverted.
RECT MapPixelRect(int orientation, const RECT& r, LONG W, LONG H) {
    Box m = MapBox(orientation, {r.left, r.top, r.right - r.left, r.bottom - r.top}, W, H);
    return {m.x, m.y, m.x + m.width, m.y + m.height};
}

namespace {

// One pixel of N bytes; a constant N lets each copy become one load and one store.
template <size_t N>
struct Px {
    static constexpr size_t Bytes(size_t) { return N; }
};
// Size 0 stands for a pixel size known only at run time.
template <>
struct Px<0> {
    static size_t Bytes(size_t runtime) { return runtime; }
};

// Expects orientation 1, 2 or 3; a 0 would be turned as 3, so TurnPixels handles it beforehand.
template <size_t N>
void Turn(int orientation, const uint8_t* plane, LONG planeWidth, LONG planeHeight, size_t planeStride,
          uint8_t* window, size_t windowStride, size_t runtimeBpp) {
    const size_t bpp = Px<N>::Bytes(runtimeBpp);
    if (orientation == 2) {
        // Upside down: each plane row lands reversed on the mirrored window row.
        const size_t rowBytes = static_cast<size_t>(planeWidth) * bpp;
        for (LONG y = 0; y < planeHeight; ++y) {
            const uint8_t* src = plane + static_cast<size_t>(y) * planeStride;
            // Starts on the row's last pixel and walks left: 4 pixels of 2 bytes begin at byte 6.
            uint8_t* dst = window + static_cast<size_t>(planeHeight - 1 - y) * windowStride + rowBytes - bpp;
            for (LONG x = 0; x < planeWidth; ++x, src += bpp, dst -= bpp) std::memcpy(dst, src, bpp);
        }
        return;
    }
    // A quarter turn, walked in square tiles so that the window rows a tile writes stay in the cache while
    // plane rows are read along.
    constexpr LONG kTile = 32;
    const LONG W = planeHeight;  // the window's width
    const LONG H = planeWidth;   // and height
    for (LONG ty = 0; ty < planeHeight; ty += kTile) {
        const LONG yEnd = std::min(planeHeight, ty + kTile);
        for (LONG tx = 0; tx < planeWidth; tx += kTile) {
            // Clips the last tile: a width of 70 gives spans 0 to 32, 32 to 64 and 64 to 70.
            const LONG xEnd = std::min(planeWidth, tx + kTile);
            for (LONG y = ty; y < yEnd; ++y) {
                const uint8_t* src =
                    plane + static_cast<size_t>(y) * planeStride + static_cast<size_t>(tx) * bpp;
                if (orientation == 1) {
                    // (x, y) -> (y, H - 1 - x)
                    uint8_t* dst = window + static_cast<size_t>(H - 1 - tx) * windowStride +
                                   static_cast<size_t>(y) * bpp;
                    // One step right in the plane is one row up in the window, hence the stride is
                    // subtracted.
                    for (LONG x = tx; x < xEnd; ++x, src += bpp, dst -= windowStride)
                        std::memcpy(dst, src, bpp);
                } else {
                    // (x, y) -> (W - 1 - y, x)
                    uint8_t* dst = window + static_cast<size_t>(tx) * windowStride +
                                   static_cast<size_t>(W - 1 - y) * bpp;
                    for (LONG x = tx; x < xEnd; ++x, src += bpp, dst += windowStride)
                        std::memcpy(dst, src, bpp);
                }
            }
        }
    }
}

}  // namespace

// For odd orientations the window buffer needs planeWidth rows of planeHeight pixels. The two
// buffers must not overlap, since the copies use memcpy.
void TurnPixels(int orientation, const uint8_t* plane, LONG planeWidth, LONG planeHeight, LONG planeStride,
                uint8_t* window, LONG windowStride, int bytesPerPixel) {
    orientation &= 3;
    // Empty or negative sizes leave the window untouched, and must stop here before the casts to
    // size_t would make them huge.
    if (planeWidth <= 0 || planeHeight <= 0 || bytesPerPixel <= 0) return;
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    const auto ps = static_cast<size_t>(planeStride), ws = static_cast<size_t>(windowStride);
    if (orientation == 0) {
        // Copies row by row because the strides may differ; padding bytes in the window rows keep
        // their contents.
        for (LONG y = 0; y < planeHeight; ++y)
            std::memcpy(window + static_cast<size_t>(y) * ws, plane + static_cast<size_t>(y) * ps,
                        static_cast<size_t>(planeWidth) * bpp);
        return;
    }
    // Picks a compile-time pixel size for 1 to 4 bytes; larger pixels take the run-time path with
    // the same result.
    switch (bpp) {
        case 1:
            return Turn<1>(orientation, plane, planeWidth, planeHeight, ps, window, ws, bpp);
        case 2:
            return Turn<2>(orientation, plane, planeWidth, planeHeight, ps, window, ws, bpp);
        case 3:
            return Turn<3>(orientation, plane, planeWidth, planeHeight, ps, window, ws, bpp);
        case 4:
            return Turn<4>(orientation, plane, planeWidth, planeHeight, ps, window, ws, bpp);
        default:
            return Turn<0>(orientation, plane, planeWidth, planeHeight, ps, window, ws, bpp);
    }
}

}  // namespace lxkfull
