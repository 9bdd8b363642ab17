#include "orientation.h"

#include <algorithm>
#include <cstring>

namespace lxkfull {

POINT PlaneToScreen(int orientation, POINT p, LONG W, LONG H) {
    switch (orientation & 3) {
        case 1: return {p.y, H - p.x};
        case 2: return {W - p.x, H - p.y};
        case 3: return {W - p.y, p.x};
        default: return p;
    }
}

POINT ScreenToPlane(int orientation, POINT s, LONG W, LONG H) {
    switch (orientation & 3) {
        case 1: return {H - s.y, s.x};
        case 2: return {W - s.x, H - s.y};
        case 3: return {s.y, W - s.x};
        default: return s;
    }
}

RECT MapRectCorners(int orientation, const RECT& r, LONG W, LONG H) {
    POINT a = PlaneToScreen(orientation, {r.left, r.top}, W, H);
    POINT b = PlaneToScreen(orientation, {r.right, r.bottom}, W, H);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Box MapBox(int orientation, const Box& b, LONG W, LONG H) {
    switch (orientation & 3) {
        case 1: return {b.y, H - b.x - b.width, b.height, b.width};
        case 2: return {W - b.width - b.x, H - b.height - b.y, b.width, b.height};
        case 3: return {W - b.y - b.height, b.x, b.height, b.width};
        default: return b;
    }
}

RECT MapPixelRect(int orientation, const RECT& r, LONG W, LONG H) {
    Box m = MapBox(orientation, {r.left, r.top, r.right - r.left, r.bottom - r.top}, W, H);
    return {m.x, m.y, m.x + m.width, m.y + m.height};
}

void TurnPixels(int orientation, const uint8_t* plane, LONG planeWidth, LONG planeHeight, LONG planeStride,
                uint8_t* window, LONG windowStride, int bytesPerPixel) {
    orientation &= 3;
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    if (orientation == 0) {
        for (LONG y = 0; y < planeHeight; ++y)
            std::memcpy(window + static_cast<size_t>(y) * windowStride,
                        plane + static_cast<size_t>(y) * planeStride, static_cast<size_t>(planeWidth) * bpp);
        return;
    }
    // The window's size: the plane's, swapped for a quarter turn.
    const LONG W = (orientation & 1) ? planeHeight : planeWidth;
    const LONG H = (orientation & 1) ? planeWidth : planeHeight;
    for (LONG y = 0; y < planeHeight; ++y) {
        const uint8_t* src = plane + static_cast<size_t>(y) * planeStride;
        for (LONG x = 0; x < planeWidth; ++x, src += bpp) {
            LONG wx, wy;
            switch (orientation) {
                case 1: wx = y; wy = H - 1 - x; break;
                case 2: wx = W - 1 - x; wy = H - 1 - y; break;
                default: wx = W - 1 - y; wy = x; break;
            }
            std::memcpy(window + static_cast<size_t>(wy) * windowStride + static_cast<size_t>(wx) * bpp, src, bpp);
        }
    }
}

}  // namespace lxkfull
