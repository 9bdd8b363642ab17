// The four ways the keyboard plane (the screen's long side by its short side, unrotated) is laid onto the
// host window: 0 as it is, 1 and 3 a quarter turn each way for a portrait screen, 2 upside down. W and H
// are the right and bottom of the target's client rectangle. The edit box uses the same mappings with its
// own client size.
#pragma once

#include <cstdint>

#include "lx/base.h"

namespace lxkfull {

inline constexpr int kOrientationCount = 4;

// A point of the plane to the screen: 1: (y, H - x); 2: (W - x, H - y); 3: (W - y, x).
POINT PlaneToScreen(int orientation, POINT plane, LONG W, LONG H);
// A pen point of the screen back to the plane: 1: (H - y, x); 2: (W - x, H - y); 3: (y, W - x).
POINT ScreenToPlane(int orientation, POINT screen, LONG W, LONG H);
// A left, top, right, bottom rectangle, mapped corner by corner and normalised.
RECT MapRectCorners(int orientation, const RECT& plane, LONG W, LONG H);
// An x, y, width, height box: 1: (y, H - x - w, h, w); 2: (W - w - x, H - h - y, w, h);
// 3: (W - y - h, x, h, w). The result is again x, y, width, height.
struct Box {
    LONG x = 0;
    LONG y = 0;
    LONG width = 0;
    LONG height = 0;
};
Box MapBox(int orientation, const Box& plane, LONG W, LONG H);
// A left, top, right, bottom rectangle of pixels turned like MapBox (so a pixel span maps onto a pixel
// span, without the corner mapping's one-pixel shift).
RECT MapPixelRect(int orientation, const RECT& plane, LONG W, LONG H);

// Turns a picture of the plane into the window picture, pixel by pixel: plane pixel (x, y) lands where the
// pixel box (x, y, 1, 1) maps. For odd orientations the window is the plane with width and height swapped.
// Rows are `stride` bytes apart and pixels `bytesPerPixel` bytes wide; index 0 copies.
void TurnPixels(int orientation, const uint8_t* plane, LONG planeWidth, LONG planeHeight, LONG planeStride,
                uint8_t* window, LONG windowStride, int bytesPerPixel);

}  // namespace lxkfull
