// Pixel buffers that device contexts draw into, and the hooks the window manager uses to reach them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lx/base.h"

namespace lx::gdi {

// A pixel buffer that DCs draw into: the screen, a top-level window's surface, a DIB section.
// 16 bpp is RGB565, 24 is B,G,R bytes, 32 is B,G,R,X bytes; rows run top-down, each Stride() bytes
// (rounded up to 4 bytes as DIB rows are).
// Stored pixel layouts; 16-bit DIB sections without bit fields are 5-5-5 as on the platform.
enum class PixelFormat { Rgb565, Rgb555, Bgr24, Bgrx32 };
// Rows of a DIB section with a positive height lie bottom-up in the memory its caller sees.
enum class RowOrder { TopDown, BottomUp };

class Surface {
public:
    Surface(int width, int height, int bitsPerPixel);
    Surface(int width, int height, PixelFormat format, RowOrder order = RowOrder::TopDown);
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bpp_; }
    PixelFormat Format() const { return format_; }
    RowOrder Order() const { return order_; }
    // Bytes from one row to the next in y order: negative for a bottom-up surface.
    int Stride() const { return stride_; }
    // The first byte of row 0 (top row); for a bottom-up surface Row(Height() - 1) is the lowest address.
    uint8_t* Bits() { return bits_; }
    const uint8_t* Bits() const { return bits_; }
    // The lowest address of the pixel memory, as a DIB section's caller sees it.
    uint8_t* Memory() { return own_.data(); }
    size_t MemorySize() const { return own_.size(); }
    // Signed offsets: a bottom-up surface steps back from its top row.
    uint8_t* Row(int y) { return bits_ + static_cast<ptrdiff_t>(y) * stride_; }
    const uint8_t* Row(int y) const { return bits_ + static_cast<ptrdiff_t>(y) * stride_; }

    // Out-of-range reads give CLR_INVALID (0xFFFFFFFF); out-of-range writes are ignored.
    COLORREF GetPixel(int x, int y) const;
    void SetPixel(int x, int y, COLORREF c);
    // Contents are undefined afterwards.
    void Resize(int width, int height);
    // Fills r (clipped to the surface) with c.
    void Fill(const RECT& r, COLORREF c);

    // The stored pixel value for a colour in this format, and the colour a stored value reads back as;
    // on 16 bpp the round trip loses the low bits, which colour keys must honour.
    uint32_t Pack(COLORREF c) const;
    COLORREF Unpack(uint32_t pixel) const;
    uint32_t RawPixel(int x, int y) const;
    void SetRawPixel(int x, int y, uint32_t pixel);

private:
    void Allocate();

    int width_ = 0;
    int height_ = 0;
    int bpp_ = 16;
    PixelFormat format_ = PixelFormat::Rgb565;
    RowOrder order_ = RowOrder::TopDown;
    int stride_ = 0;
    uint8_t* bits_ = nullptr;
    std::vector<uint8_t> own_;
};

// Bytes per row of a bitmap with this width and depth, rounded up to 4 bytes.
int StrideFor(int width, int bitsPerPixel);
int BitsOf(PixelFormat format);

// A DC drawing into `surface` with its logical (0,0) at `origin` (surface coordinates), clipped to `clip`
// (surface coordinates). Window DCs (GetDC, BeginPaint) are made with it; released with ReleaseSurfaceDC.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, RECT clip);
void ReleaseSurfaceDC(HDC dc);
// Moves a surface DC made by CreateSurfaceDC (a window that moved or was resized); false for a bad handle.
bool RetargetSurfaceDC(HDC dc, std::shared_ptr<Surface> surface, POINT origin, RECT clip);
// Copies a rectangle of src into dst at (x, y), converting pixel formats; the screen composition uses it.
// Both rectangles are clipped to their surfaces.
void BlitSurface(Surface& dst, int x, int y, const Surface& src, const RECT& srcRect);
// Writes a surface as a PNG file on the host; false on failure.
bool WritePng(const Surface& surface, const std::string& hostPath);
// The surface behind a DC or a bitmap (for tests and screenshots); nullptr for a bad handle.
std::shared_ptr<Surface> SurfaceOf(HDC dc);
std::shared_ptr<Surface> SurfaceOfBitmap(HBITMAP bitmap);

}  // namespace lx::gdi
