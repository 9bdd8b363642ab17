// Pixel buffers, copies between formats and PNG output.
#include "gdi/surface.h"

#include <png.h>

#include <cstdio>
#include <new>
#include <stdexcept>

#include "gdi/pixels.h"

namespace lx::gdi {

namespace {
// Bitmaps larger than this on a side are refused: nothing on a handheld screen needs them.
constexpr int kMaxSide = 16384;
// The side limit alone is not enough: 16384 by 16384 at 16 bits would take 512 MiB. An 8192 by
// 8192 surface at 32 bits is exactly at this limit and still passes.
constexpr size_t kMaxBytes = size_t(256) << 20;

// A depth of 16 always means Rgb565; an Rgb555 surface has to be asked for by PixelFormat.
PixelFormat FormatFor(int bpp) {
    switch (bpp) {
        case 16: return PixelFormat::Rgb565;
        case 24: return PixelFormat::Bgr24;
        case 32: return PixelFormat::Bgrx32;
        default: throw std::invalid_argument("unsupported pixel depth");
    }
}
}  // namespace

int BitsOf(PixelFormat format) {
    // Counts storage bits, so Rgb555 gives 16 although only 15 carry colour.
    return px::BytesOf(format) * 8;
}

int StrideFor(int width, int bitsPerPixel) {
    // Rounds each row up to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, and (120 +
    // 31) / 32 * 4 gives 16 bytes for 15 bytes of pixels.
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

Surface::Surface(int width, int height, int bitsPerPixel) : Surface(width, height, FormatFor(bitsPerPixel)) {}

Surface::Surface(int width, int height, PixelFormat format, RowOrder order)
    : width_(width), height_(height), bpp_(BitsOf(format)), format_(format), order_(order) {
    Allocate();
}

void Surface::Allocate() {
    // The sides are checked before StrideFor multiplies them as int, which keeps that product from
    // overflowing.
    if (width_ < 0 || height_ < 0 || width_ > kMaxSide || height_ > kMaxSide) throw std::bad_alloc();
    int stride = StrideFor(width_, bpp_);
    size_t bytes = size_t(stride) * size_t(height_);
    if (bytes > kMaxBytes) throw std::bad_alloc();
    // Clears everything, so a new or resized surface starts with all bytes zero and keeps no
    // earlier pixels.
    own_.assign(bytes, 0);
    if (order_ == RowOrder::TopDown || height_ == 0) {
        stride_ = stride;
        bits_ = own_.data();
    } else {
        // Bottom-up surfaces keep the top row last in memory: bits_ points at that row and the
        // negative stride steps back towards the start. With a stride of 16 and 3 rows, bits_ is
        // at offset 32. Zero height is handled in the other branch because height_ - 1 has no row
        // to point at.
        stride_ = -stride;
        bits_ = own_.data() + size_t(stride) * size_t(height_ - 1);
    }
    if (height_ == 0) stride_ = order_ == RowOrder::TopDown ? stride : -stride;
}

// Negative sizes become zero, while format and row order stay as they were. The buffer may move,
// so row pointers taken earlier must not be used afterwards.
void Surface::Resize(int width, int height) {
    width_ = width < 0 ? 0 : width;
    height_ = height < 0 ? 0 : height;
    Allocate();
}

uint32_t Surface::Pack(COLORREF c) const {
    return px::PackRgb(format_, px::ToRgb(c));
}

COLORREF Surface::Unpack(uint32_t pixel) const {
    return px::FromRgb(px::UnpackRgb(format_, pixel));
}

uint32_t Surface::RawPixel(int x, int y) const {
    // There is no bounds check here or in SetRawPixel; the caller must keep x and y inside the
    // surface, as GetPixel and SetPixel do.
    return px::LoadAny(format_, Row(y) + size_t(x) * px::BytesOf(format_));
}

void Surface::SetRawPixel(int x, int y, uint32_t pixel) {
    px::StoreAny(format_, Row(y) + size_t(x) * px::BytesOf(format_), pixel);
}

COLORREF Surface::GetPixel(int x, int y) const {
    // This value cannot be mistaken for a pixel, because Unpack leaves the top byte zero.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFF;
    return Unpack(RawPixel(x, y));
}

void Surface::SetPixel(int x, int y, COLORREF c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    SetRawPixel(x, y, Pack(c));
}

void Surface::Fill(const RECT& r, COLORREF c) {
    RECT box = r;
    if (!px::Intersect(box, RECT{0, 0, width_, height_})) return;
    // The colour is packed once, outside the loops, so each pixel costs only a store.
    uint32_t v = Pack(c);
    px::Dispatch(format_, [&](auto f) {
        using F = decltype(f);
        for (int y = box.top; y < box.bottom; ++y) {
            uint8_t* p = Row(y) + size_t(box.left) * F::kBytes;
            for (int x = box.left; x < box.right; ++x, p += F::kBytes) F::Store(p, v);
        }
    });
}

namespace {
// Goes through 0x00RRGGBB for each pixel and does no clipping; BlitSurface passes coordinates
// already inside both surfaces. A 32-bit destination gets a zero fourth byte.
template <class D, class S>
void ConvertRows(Surface& dst, int x, int y, const Surface& src, const RECT& s) {
    int w = s.right - s.left;
    for (int row = 0; row < s.bottom - s.top; ++row) {
        const uint8_t* sp = src.Row(s.top + row) + size_t(s.left) * S::kBytes;
        uint8_t* dp = dst.Row(y + row) + size_t(x) * D::kBytes;
        for (int i = 0; i < w; ++i, sp += S::kBytes, dp += D::kBytes) D::Store(dp, D::FromRgb(S::ToRgb(S::Load(sp))));
    }
}
}  // namespace

void BlitSurface(Surface& dst, int x, int y, const Surface& src, const RECT& srcRect) {
    RECT s = srcRect;
    if (!px::Intersect(s, RECT{0, 0, src.Width(), src.Height()})) return;
    // Clip the destination and move the source with it.
    RECT d{x, y, x + (s.right - s.left), y + (s.bottom - s.top)};
    RECT dc = d;
    if (!px::Intersect(dc, RECT{0, 0, dst.Width(), dst.Height()})) return;
    // Whatever was cut from the destination's left and top is skipped in the source too. Copying
    // 10 columns from source column 0 to x = -3 on a surface 5 wide gives dc 0 to 5, so s becomes
    // 3 to 8.
    s.left += dc.left - d.left;
    s.top += dc.top - d.top;
    s.right = s.left + (dc.right - dc.left);
    s.bottom = s.top + (dc.bottom - dc.top);
    // Equal formats are copied as raw bytes, which also keeps the bits a colour conversion would
    // lose, such as the fourth byte of Bgrx32.
    if (dst.Format() == src.Format()) {
        size_t bytes = size_t(s.right - s.left) * px::BytesOf(src.Format());
        for (int row = 0; row < s.bottom - s.top; ++row)
            std::memmove(dst.Row(dc.top + row) + size_t(dc.left) * px::BytesOf(dst.Format()),
                         src.Row(s.top + row) + size_t(s.left) * px::BytesOf(src.Format()), bytes);
        return;
    }
    px::Dispatch(dst.Format(), [&](auto df) {
        px::Dispatch(src.Format(), [&](auto sf) {
            ConvertRows<decltype(df), decltype(sf)>(dst, dc.left, dc.top, src, s);
        });
    });
}

bool WritePng(const Surface& surface, const std::string& hostPath) {
    if (surface.Width() <= 0 || surface.Height() <= 0) return false;
    FILE* file = std::fopen(hostPath.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Created before setjmp, so a longjmp back there does not skip its destructor.
    std::vector<uint8_t> row(size_t(surface.Width()) * 3);
    volatile bool ok = false;  // read after a longjmp out of libpng
    if (png && info) {
        // An error inside libpng jumps back here with a non-zero value, which skips the writing
        // and falls through to the cleanup with ok still false.
        if (setjmp(png_jmpbuf(png)) == 0) {
            png_init_io(png, file);
            png_set_IHDR(png, info, surface.Width(), surface.Height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            for (int y = 0; y < surface.Height(); ++y) {
                for (int x = 0; x < surface.Width(); ++x) {
                    // Unpacking to RGB first lets one loop serve every format; alpha is not
                    // written. PNG wants the bytes in R, G, B order, the reverse of the surface's
                    // memory.
                    uint32_t rgb = px::UnpackRgb(surface.Format(), surface.RawPixel(x, y));
                    row[size_t(x) * 3] = uint8_t(rgb >> 16);
                    row[size_t(x) * 3 + 1] = uint8_t(rgb >> 8);
                    row[size_t(x) * 3 + 2] = uint8_t(rgb);
                }
                png_write_row(png, row.data());
            }
            png_write_end(png, info);
            ok = true;
        }
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Buffered data may reach the disk only at fclose, so a failure here also counts. The file is
    // removed after it is closed, leaving no partial picture behind.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) std::remove(hostPath.c_str());
    return ok;
}

}  // namespace lx::gdi
