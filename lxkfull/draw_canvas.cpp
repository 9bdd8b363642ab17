/*
 * Creates 24-bit pixel surfaces that GDI can draw on and code can write directly, and copies them
 * in four orientations. Canvas owns a DIB section and the memory DC it is selected into, so Dc()
 * and Bits() reach the same pixels until Release() hands the bitmap over. SelectedBitmap only
 * borrows a bitmap and leaves it to its owner. TurnCanvas checks both canvases and their sizes,
 * then lets TurnPixels24 move the pixels. The constructors report failure through Ok(), so it has
 * to be checked before use.
 */
#include "draw_canvas.h"

#include <algorithm>
#include <cstring>

namespace lxkfull {

PictureSize SizeOf(HBITMAP bitmap) {
    BITMAP info{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0) return {};
    return {info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
}

Canvas::Canvas(LONG width, LONG height) {
    // Beyond the platform's largest picture a canvas is refused rather than its stride overflowing.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down: row 0 first in memory
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr || bits == nullptr) {
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
        bitmap_ = nullptr;
        return;
    }
    width_ = width;
    height_ = height;
    // DIB rows are padded to 4 bytes: a width of 5 needs 15 bytes and gets a stride of 16.
    stride_ = (width * 3 + 3) & ~3;
    bits_ = static_cast<uint8_t*>(bits);
    std::memset(bits_, 0, static_cast<size_t>(stride_) * static_cast<size_t>(height_));
    dc_ = CreateCompatibleDC(nullptr);
    // SelectObject returns the DC's former bitmap, which has to be put back before the DC is
    // deleted, or null when the selection failed.
    if (dc_ != nullptr) old_ = SelectObject(dc_, bitmap_);
    if (dc_ == nullptr || old_ == nullptr) {
        if (dc_ != nullptr) DeleteDC(dc_);
        DeleteObject(bitmap_);
        dc_ = nullptr;
        bitmap_ = nullptr;
    }
}

Canvas::~Canvas() {
    if (dc_ != nullptr) {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

void Canvas::Fill(COLORREF color) {
    if (!Ok()) return;
    // A COLORREF holds red in its lowest byte while the DIB stores blue first: 0xD69431 is written
    // as D6, 94, 31.
    const uint8_t b = static_cast<uint8_t>(color >> 16), g = static_cast<uint8_t>(color >> 8),
                  r = static_cast<uint8_t>(color);
    for (LONG y = 0; y < height_; ++y) {
        uint8_t* p = bits_ + static_cast<size_t>(y) * stride_;
        for (LONG x = 0; x < width_; ++x, p += 3) {
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
}

// The bitmap leaves its DC first, because a bitmap can be selected into only one DC at a time. The
// caller then owns it and must delete it; with both handles null the destructor has nothing left
// to free.
HBITMAP Canvas::Release() {
    HBITMAP out = bitmap_;
    if (dc_ != nullptr) {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    dc_ = nullptr;
    bitmap_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = stride_ = 0;
    return out;
}

SelectedBitmap::SelectedBitmap(HBITMAP bitmap, HDC like) {
    if (bitmap == nullptr) return;
    dc_ = CreateCompatibleDC(like);
    if (dc_ != nullptr) old_ = SelectObject(dc_, bitmap);
}

SelectedBitmap::~SelectedBitmap() {
    if (dc_ == nullptr) return;
    // The bitmap belongs to the caller, so it is only deselected here and not deleted.
    if (old_ != nullptr) SelectObject(dc_, old_);
    DeleteDC(dc_);
}

void TurnPixels24(int orientation, const uint8_t* plane, LONG planeWidth, LONG planeHeight, LONG planeStride,
                  uint8_t* window, LONG windowStride) {
    // Only the low two bits count, so 5 turns like 1 and -1 like 3.
    orientation &= 3;
    if (planeWidth <= 0 || planeHeight <= 0) return;
    const size_t rowBytes = static_cast<size_t>(planeWidth) * 3;
    if (orientation == 0) {
        for (LONG y = 0; y < planeHeight; ++y)
            std::memcpy(window + static_cast<size_t>(y) * windowStride,
                        plane + static_cast<size_t>(y) * planeStride, rowBytes);
        return;
    }
    if (orientation == 2) {
        // Upside down: each plane row lands reversed on the mirrored window row.
        for (LONG y = 0; y < planeHeight; ++y) {
            const uint8_t* src = plane + static_cast<size_t>(y) * planeStride;
            // Starts at the last pixel of the row: with 4 pixels rowBytes is 12, and offset 9 is
            // pixel 3.
            uint8_t* dst = window + static_cast<size_t>(planeHeight - 1 - y) * windowStride + rowBytes - 3;
            for (LONG x = 0; x < planeWidth; ++x, src += 3, dst -= 3) std::memcpy(dst, src, 3);
        }
        return;
    }
    // A quarter turn, walked in square tiles: plane rows are read along and window columns written down.
    constexpr LONG kTile = 32;
    // For a plane of 4 x 2, W is 2 and H is 4: pixel (0, 1) lands at (1, 3) for orientation 1 and
    // at (0, 0) for orientation 3.
    const LONG W = planeHeight;  // the window's width
    const LONG H = planeWidth;   // and height
    for (LONG ty = 0; ty < planeHeight; ty += kTile) {
        const LONG yEnd = std::min(planeHeight, ty + kTile);
        for (LONG tx = 0; tx < planeWidth; tx += kTile) {
            const LONG xEnd = std::min(planeWidth, tx + kTile);
            for (LONG y = ty; y < yEnd; ++y) {
                const uint8_t* src =
                    plane + static_cast<size_t>(y) * planeStride + static_cast<size_t>(tx) * 3;
                if (orientation == 1) {
                    // (x, y) -> (y, H - 1 - x)
                    uint8_t* dst =
                        window + static_cast<size_t>(H - 1 - tx) * windowStride + static_cast<size_t>(y) * 3;
                    for (LONG x = tx; x < xEnd; ++x, src += 3, dst -= windowStride) std::memcpy(dst, src, 3);
                } else {
                    // (x, y) -> (W - 1 - y, x)
                    uint8_t* dst =
                        window + static_cast<size_t>(tx) * windowStride + static_cast<size_t>(W - 1 - y) * 3;
                    for (LONG x = tx; x < xEnd; ++x, src += 3, dst += windowStride) std::memcpy(dst, src, 3);
                }
            }
        }
    }
}

void TurnCanvas(int orientation, const Canvas& plane, Canvas& window) {
    if (!plane.Ok() || !window.Ok()) return;
    const bool quarter = (orientation & 1) != 0;
    const LONG wantWidth = quarter ? plane.Height() : plane.Width();
    const LONG wantHeight = quarter ? plane.Width() : plane.Height();
    // The raw copy has no bounds of its own, so the sizes must match exactly: a 320 x 240 plane
    // turned a quarter needs a 240 x 320 window.
    if (window.Width() != wantWidth || window.Height() != wantHeight) return;
    TurnPixels24(orientation, plane.Bits(), plane.Width(), plane.Height(), plane.Stride(), window.Bits(),
                 window.Stride());
}

}  // namespace lxkfull
