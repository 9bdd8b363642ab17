// Drawing surfaces of the keyboard: 24-bit canvases with their own memory DC, a bitmap selected into a
// memory DC for the length of a blit, and the quarter turns between the plane and the window.
#pragma once

#include <cstdint>

#include "lx/gdi.h"

namespace lxkfull {

struct PictureSize {
    LONG width = 0;
    LONG height = 0;
};
// The size of a bitmap; 0 x 0 for a handle that is not one.
PictureSize SizeOf(HBITMAP bitmap);

// A 24-bit top-down DIB section, zeroed (black), selected into a memory DC of its own.
class Canvas {
  public:
    Canvas(LONG width, LONG height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Ok() const { return dc_ != nullptr && bitmap_ != nullptr; }
    HDC Dc() const { return dc_; }
    HBITMAP Bitmap() const { return bitmap_; }
    LONG Width() const { return width_; }
    LONG Height() const { return height_; }
    uint8_t* Bits() const { return bits_; }
    LONG Stride() const { return stride_; }
    void Fill(COLORREF color);
    // Gives the bitmap away (deselected); the canvas is empty afterwards.
    HBITMAP Release();

  private:
    LONG width_ = 0;
    LONG height_ = 0;
    LONG stride_ = 0;
    uint8_t* bits_ = nullptr;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// A bitmap selected into a fresh memory DC (compatible with `like`, or the screen) until the object goes.
class SelectedBitmap {
  public:
    explicit SelectedBitmap(HBITMAP bitmap, HDC like = nullptr);
    ~SelectedBitmap();
    SelectedBitmap(const SelectedBitmap&) = delete;
    SelectedBitmap& operator=(const SelectedBitmap&) = delete;

    bool Ok() const { return dc_ != nullptr && old_ != nullptr; }
    HDC Dc() const { return dc_; }

  private:
    HDC dc_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// Turns the plane's canvas into the window's as orientation.h's TurnPixels does (plane pixel (x, y) lands
// where the pixel box (x, y, 1, 1) maps), in tiles so that both pictures are walked cache-friendly. The
// window canvas must have the plane's size, swapped for odd orientations; otherwise nothing is copied.
void TurnCanvas(int orientation, const Canvas& plane, Canvas& window);
// The same on raw 24-bit rows.
void TurnPixels24(int orientation, const uint8_t* plane, LONG planeWidth, LONG planeHeight, LONG planeStride,
                  uint8_t* window, LONG windowStride);

}  // namespace lxkfull
