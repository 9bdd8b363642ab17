// Drawing speed side by side with pixman and cairo: StretchBlt and TransparentImage of a 64x64 picture onto a
// 480x640 16-bit surface against pixman's nearest-scaled composite, a one-letter DrawText against cairo in
// the same face and size, and a full-screen BitBlt against memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#include "gdi/surface.h"
#include "lx/gdi.h"

namespace {

constexpr int kW = 480, kH = 640, kPic = 64;

HDC MemoryDc(int w, int h, int bpp, HBITMAP* bm) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = WORD(bpp);
    HDC dc = CreateCompatibleDC(nullptr);
    if (bpp == 16) {
        *bm = CreateCompatibleBitmap(nullptr, w, h);  // the 16-bit screen format
    } else {
        void* bits;
        *bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    SelectObject(dc, *bm);
    return dc;
}

void FillPicture(HDC dc) {
    for (int y = 0; y < kPic; ++y)
        for (int x = 0; x < kPic; ++x)
            SetPixel(dc, x, y, (x / 8 + y / 8) % 2 ? RGB(255, 0, 255) : RGB(x * 4, y * 4, 128));
}

void BM_StretchBlt(benchmark::State& state) {
    HBITMAP a, b;
    HDC src = MemoryDc(kPic, kPic, 32, &a), dst = MemoryDc(kW, kH, 16, &b);
    FillPicture(src);
    for (auto _ : state) StretchBlt(dst, 0, 0, kW, kH, src, 0, 0, kPic, kPic, SRCCOPY);
}
BENCHMARK(BM_StretchBlt);

void BM_TransparentImage(benchmark::State& state) {
    HBITMAP a, b;
    HDC src = MemoryDc(kPic, kPic, 32, &a), dst = MemoryDc(kW, kH, 16, &b);
    FillPicture(src);
    for (auto _ : state) TransparentImage(dst, 0, 0, kW, kH, src, 0, 0, kPic, kPic, RGB(255, 0, 255));
}
BENCHMARK(BM_TransparentImage);

// A full-screen picture drawn at its own size, so no source row repeats: the cost per pixel of keying itself.
void BM_TransparentImageUnscaled(benchmark::State& state) {
    HBITMAP a, b;
    HDC src = MemoryDc(kW, kH, 32, &a), dst = MemoryDc(kW, kH, 16, &b);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            SetPixel(src, x, y, (x / 8 + y / 8) % 2 ? RGB(255, 0, 255) : RGB(x / 2, y / 3, 128));
    for (auto _ : state) TransparentImage(dst, 0, 0, kW, kH, src, 0, 0, kW, kH, RGB(255, 0, 255));
}
BENCHMARK(BM_TransparentImageUnscaled);

void PixmanScaled(benchmark::State& state, pixman_op_t op, bool alpha) {
    std::vector<uint32_t> pic(kPic * kPic);
    for (int y = 0; y < kPic; ++y)
        for (int x = 0; x < kPic; ++x)
            pic[y * kPic + x] = (x / 8 + y / 8) % 2 ? (alpha ? 0u : 0xFFFF00FFu) : 0xFF000080u | (x * 4 << 16) | (y * 4 << 8);
    std::vector<uint16_t> screen(kW * kH);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPic, kPic, pic.data(), kPic * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_r5g6b5, kW, kH, reinterpret_cast<uint32_t*>(screen.data()), kW * 2);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kPic) / kW), pixman_double_to_fixed(double(kPic) / kH));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
    pixman_image_unref(s);
    pixman_image_unref(d);
}
void BM_PixmanScaledSrc(benchmark::State& state) {
    PixmanScaled(state, PIXMAN_OP_SRC, false);
}
BENCHMARK(BM_PixmanScaledSrc);
// The colour key as pixman would express it: transparent pixels with alpha 0 composited OVER. The alpha is
// the key's mask made once beforehand, as our side packs the key once per call; per pixel pixman tests the
// alpha where we compare with the key. A separate a8 mask image would push pixman off its scaled fast path
// and time work that TransparentImage never does.
void BM_PixmanScaledMaskedOver(benchmark::State& state) {
    PixmanScaled(state, PIXMAN_OP_OVER, true);
}
BENCHMARK(BM_PixmanScaledMaskedOver);

void BM_DrawTextOneLetter(benchmark::State& state) {
    HBITMAP b;
    HDC dc = MemoryDc(64, 64, 24, &b);
    LOGFONT lf{};
    lf.lfHeight = -24;
    lf.lfWeight = FW_BOLD;
    std::memcpy(lf.lfFaceName, u"DejaVu Sans", sizeof(u"DejaVu Sans"));
    SelectObject(dc, CreateFontIndirect(&lf));
    SetBkMode(dc, TRANSPARENT);
    RECT r{0, 0, 64, 64};
    for (auto _ : state) DrawText(dc, u"A", 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
BENCHMARK(BM_DrawTextOneLetter);

void BM_CairoShowTextOneLetter(benchmark::State& state) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
    cairo_t* cr = cairo_create(s);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 24);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (auto _ : state) {
        // The same work as the label: measure to centre, then draw.
        cairo_text_extents_t e;
        cairo_text_extents(cr, "A", &e);
        cairo_move_to(cr, (64 - e.x_advance) / 2, 40);
        cairo_show_text(cr, "A");
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_CairoShowTextOneLetter);

void BM_BitBltFullScreen(benchmark::State& state) {
    HBITMAP a, b;
    HDC src = MemoryDc(kW, kH, 16, &a), dst = MemoryDc(kW, kH, 16, &b);
    for (auto _ : state) BitBlt(dst, 0, 0, kW, kH, src, 0, 0, SRCCOPY);
}
BENCHMARK(BM_BitBltFullScreen);

void BM_MemcpyFullScreen(benchmark::State& state) {
    std::vector<uint8_t> a(size_t(kW) * kH * 2), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_MemcpyFullScreen);

}  // namespace
