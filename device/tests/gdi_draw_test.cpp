// Pixel tests of the drawing calls on small bitmaps: blits and raster operations, stretching, colour keys,
// pattern brushes, lines, DIB sections, handles and PNG output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "gdi/objects.h"
#include "gdi/pictures.h"
#include "gdi/surface.h"
#include "lx/errors.h"
#include "lx/gdi.h"

namespace {

// Draws on bitmaps a few pixels wide and compares the pixels read back with colours worked out by
// hand or from a stated rule. Most tests go through device contexts held by Canvas, which keeps a
// DC, its bitmap and the bitmap it replaced together; the later ones use a Surface directly or run
// processes on a Device. One rule shapes the code throughout: a bitmap can be selected into one DC
// at a time and cannot be deleted while selected, so tests put the old object back before they
// delete or lend one.
constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255), kWhite = RGB(255, 255, 255);

// A memory DC with a fresh top-down DIB section of the given depth selected; 16-bit ones are 5-6-5 unless
// rgb555 asks for the plain 5-5-5 layout.
class Canvas {
public:
    // Builds the header once and passes it to CreateDIBSection either plain or followed by colour
    // masks. A plain 16-bit header means 5-5-5, so the 5-6-5 layout needs the masks.
    Canvas(int w, int h, int bpp = 24, bool rgb555 = false) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        // A negative height makes the rows run top-down, so memory row 0 is y 0.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = WORD(bpp);
        // BITMAPINFO has room for a single colour entry after its header, while BI_BITFIELDS
        // expects three masks there, hence the larger struct. It holds a copy of the header, so
        // setting its compression leaves bi plain.
        struct {
            BITMAPINFOHEADER h;
            DWORD masks[3];
        } with565{bi.bmiHeader, {0xF800, 0x07E0, 0x001F}};
        if (bpp == 16) with565.h.biCompression = BI_BITFIELDS;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, bpp == 16 && !rgb555 ? reinterpret_cast<BITMAPINFO*>(&with565) : &bi,
                                  DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
    }
    // The old bitmap goes back first, because DeleteObject refuses one that is still selected.
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // The rectangle is far larger than any canvas here and relies on clipping, so no size has to
    // be kept. FillRect takes the brush as an argument without leaving it selected, so it can be
    // deleted at once.
    void Fill(COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        RECT r{0, 0, 10000, 10000};
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    // Reads through GetPixel, not from bits, so rows of different depths compare as plain COLORREF
    // values.
    std::vector<COLORREF> Row(int y, int w) const {
        std::vector<COLORREF> out;
        for (int x = 0; x < w; ++x) out.push_back(GetPixel(dc, x, y));
        return out;
    }
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
};

TEST(GdiBlit, RasterOperationsCombineSourcePatternAndDestination) {
    // Source 0x0F0F0F-ish bits against destination and pattern bits show each operation's truth table.
    const COLORREF src = RGB(0xF0, 0xF0, 0xF0), dst = RGB(0xCC, 0xCC, 0xCC), pat = RGB(0xAA, 0xAA, 0xAA);
    struct Case {
        DWORD rop;
        BYTE expected;
    } cases[] = {
        {SRCCOPY, 0xF0},     {SRCAND, 0xF0 & 0xCC},         {SRCPAINT, 0xF0 | 0xCC},  {SRCINVERT, 0xF0 ^ 0xCC},
        {NOTSRCCOPY, 0x0F},  {SRCERASE, 0xF0 & 0x33},       {DSTINVERT, 0x33},        {PATCOPY, 0xAA},
        {PATINVERT, 0x66},   {MERGECOPY, 0xF0 & 0xAA},      {BLACKNESS, 0x00},        {WHITENESS, 0xFF},
    };
    for (const Case& c : cases) {
        // Fresh canvases for each case, since the blit overwrites the destination that the next
        // operation would combine with.
        Canvas s(2, 2), d(2, 2);
        s.Fill(src);
        d.Fill(dst);
        HBRUSH brush = CreateSolidBrush(pat);
        HGDIOBJ oldBrush = SelectObject(d.dc, brush);
        ASSERT_TRUE(BitBlt(d.dc, 0, 0, 2, 2, s.dc, 0, 0, c.rop)) << std::hex << c.rop;
        EXPECT_EQ(GetPixel(d.dc, 1, 1), RGB(c.expected, c.expected, c.expected)) << std::hex << c.rop;
        SelectObject(d.dc, oldBrush);
        DeleteObject(brush);
    }
}

TEST(GdiBlit, CopiesConvertBetweenDepthsAndClipToBothBitmaps) {
    Canvas s(2, 1, 32), d(4, 2, 16);
    // White, red and blue have each channel either full or zero, so they survive the trip through
    // 16 bits unchanged and can be compared exactly.
    d.Fill(kWhite);
    SetPixel(s.dc, 0, 0, kRed);
    SetPixel(s.dc, 1, 0, kBlue);
    // Asking for more than the source holds copies only what is there.
    ASSERT_TRUE(BitBlt(d.dc, 1, 0, 5, 5, s.dc, 0, 0, SRCCOPY));
    // The 2x1 source lands on columns 1 and 2 of row 0. Column 3 and the whole of row 1 lie within
    // the 5x5 asked for but have no source pixel, so they stay white.
    EXPECT_EQ(d.Row(0, 4), (std::vector<COLORREF>{kWhite, kRed, kBlue, kWhite}));
    EXPECT_EQ(d.Row(1, 4), (std::vector<COLORREF>{kWhite, kWhite, kWhite, kWhite}));
    // A negative destination offset clips on the left.
    ASSERT_TRUE(BitBlt(d.dc, -1, 1, 2, 1, s.dc, 0, 0, SRCCOPY));
    // Source column 0 falls on x -1 and is lost, so column 1, the blue one, lands on x 0.
    EXPECT_EQ(GetPixel(d.dc, 0, 1), kBlue);
}

TEST(GdiBlit, OverlappingCopyWithinOneBitmapKeepsTheSource) {
    Canvas c(1, 4);
    const COLORREF colors[] = {kRed, kGreen, kBlue, kWhite};
    for (int y = 0; y < 4; ++y) SetPixel(c.dc, 0, y, colors[y]);
    // Source and destination share rows 1 and 2. A plain copy from the top down would read rows it
    // had just overwritten and turn everything red.
    ASSERT_TRUE(BitBlt(c.dc, 0, 1, 1, 3, c.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(c.dc, 0, 1), kRed);
    EXPECT_EQ(GetPixel(c.dc, 0, 2), kGreen);
    EXPECT_EQ(GetPixel(c.dc, 0, 3), kBlue);
}

// The column is (2x + 1) * srcW / (2 * dstW), rounded down. From 4 to 3 that gives 4/6, 12/6 and
// 20/6, so columns 0, 2 and 3; from 3 to 2 it gives 3/4 and 9/4, so columns 0 and 2.
TEST(GdiStretch, EachDestinationPixelTakesTheSourcePixelUnderItsCentre) {
    struct Case {
        int srcW, dstW;
        std::vector<int> expected;  // source column of each destination column
    } cases[] = {
        {2, 3, {0, 1, 1}},
        {2, 4, {0, 0, 1, 1}},
        {3, 2, {0, 2}},
        {4, 3, {0, 2, 3}},
        {1, 3, {0, 0, 0}},
    };
    const COLORREF colors[] = {kRed, kGreen, kBlue, kMagenta};
    for (const Case& c : cases) {
        Canvas s(c.srcW, 1), d(c.dstW, 2);
        for (int x = 0; x < c.srcW; ++x) SetPixel(s.dc, x, 0, colors[x]);
        ASSERT_TRUE(StretchBlt(d.dc, 0, 0, c.dstW, 2, s.dc, 0, 0, c.srcW, 1, SRCCOPY));
        std::vector<COLORREF> want;
        for (int x : c.expected) want.push_back(colors[x]);
        EXPECT_EQ(d.Row(0, c.dstW), want) << c.srcW << " to " << c.dstW;
        EXPECT_EQ(d.Row(1, c.dstW), want) << c.srcW << " to " << c.dstW;
    }
}

TEST(GdiStretch, ClippingDoesNotChangeTheScaleAndNegativeWidthMirrors) {
    Canvas s(2, 1), d(4, 1);
    SetPixel(s.dc, 0, 0, kRed);
    SetPixel(s.dc, 1, 0, kBlue);
    // Stretched over 8 columns starting at -4: only the right half (all blue) lands.
    ASSERT_TRUE(StretchBlt(d.dc, -4, 0, 8, 1, s.dc, 0, 0, 2, 1, SRCCOPY));
    // Visible x 0 is column 4 of the 8, which maps to (2 * 4 + 1) * 2 / 16 = 1, the blue pixel.
    // Fitting the source to the visible part instead would bring red back.
    EXPECT_EQ(d.Row(0, 4), (std::vector<COLORREF>{kBlue, kBlue, kBlue, kBlue}));
    ASSERT_TRUE(StretchBlt(d.dc, 4, 0, -4, 1, s.dc, 0, 0, 2, 1, SRCCOPY));
    // A width of -4 from x 4 covers columns 3 down to 0, so the source's first pixel, red, ends up
    // on the right.
    EXPECT_EQ(d.Row(0, 4), (std::vector<COLORREF>{kBlue, kBlue, kRed, kRed}));
}

TEST(GdiTransparent, KeyColourLeavesTheDestinationWhileStretching) {
    Canvas s(2, 1), d(4, 1);
    d.Fill(kGreen);
    SetPixel(s.dc, 0, 0, kMagenta);
    SetPixel(s.dc, 1, 0, kRed);
    ASSERT_TRUE(TransparentImage(d.dc, 0, 0, 4, 1, s.dc, 0, 0, 2, 1, kMagenta));
    EXPECT_EQ(d.Row(0, 4), (std::vector<COLORREF>{kGreen, kGreen, kRed, kRed}));
    // The source may be given as a bitmap handle too.
    d.Fill(kGreen);
    // The bitmap has to leave its DC before it is passed by handle, as it can be selected in one
    // place at a time.
    SelectObject(s.dc, s.old);
    ASSERT_TRUE(TransparentImage(d.dc, 0, 0, 2, 1, s.bitmap, 0, 0, 2, 1, kMagenta));
    EXPECT_EQ(d.Row(0, 2), (std::vector<COLORREF>{kGreen, kRed}));
    // Selected again so that the canvas is whole when its destructor runs.
    s.old = SelectObject(s.dc, s.bitmap);
}

TEST(GdiTransparent, ScreenRenderingOfMagentaIsTheKeyThatMatches) {
    // The 16-bit screen stores magenta with fewer bits; what a 1x1 screen bitmap reads back must key out
    // the same pixels as magenta itself, whether the source is a 16-bit or a 24-bit picture.
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP probe = CreateCompatibleBitmap(mem, 1, 1);
    HDC screenLike = CreateCompatibleDC(nullptr);
    HBITMAP screenBitmap = CreateCompatibleBitmap(nullptr, 1, 1);
    HGDIOBJ old = SelectObject(screenLike, screenBitmap);
    SetPixel(screenLike, 0, 0, kMagenta);
    // Takes the key from what the 16-bit bitmap gives back, as a program does when it probes the
    // screen for its transparent colour.
    COLORREF rendered = GetPixel(screenLike, 0, 0);
    BITMAP bm;
    ASSERT_EQ(GetObject(screenBitmap, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 16);
    // The 24-bit source keeps magenta at full depth, so there the key comes from a surface of
    // another depth than the pixels it is matched with.
    for (int bpp : {16, 24}) {
        Canvas s(2, 1, bpp), d(2, 1, 16);
        d.Fill(kGreen);
        SetPixel(s.dc, 0, 0, kMagenta);
        SetPixel(s.dc, 1, 0, kBlue);
        ASSERT_TRUE(TransparentImage(d.dc, 0, 0, 2, 1, s.dc, 0, 0, 2, 1, rendered));
        EXPECT_EQ(d.Row(0, 2), (std::vector<COLORREF>{kGreen, kBlue})) << bpp;
        EXPECT_NE(GetPixel(d.dc, 0, 0), rendered) << bpp;
    }
    SelectObject(screenLike, old);
    DeleteObject(screenBitmap);
    DeleteObject(probe);
    DeleteDC(screenLike);
    DeleteDC(mem);
}

// A colour as a surface of this depth stores and reads it back.
COLORREF Rendered(int bpp, bool rgb555, COLORREF c) {
    Canvas probe(1, 1, bpp, rgb555);
    SetPixel(probe.dc, 0, 0, c);
    return GetPixel(probe.dc, 0, 0);
}

TEST(GdiTransparent, MatchesPerPixelKeyingForEveryFormatAndScale) {
    // Each destination pixel is checked against the rule itself: the source pixel under its centre, left
    // alone when that pixel's stored colour is the key's rendering, else that colour as the destination
    // stores it. Rows are fully keyed, fully opaque or mixed, and widths leave odd byte tails.
    struct Format {
        int bpp;
        bool rgb555;
    } formats[] = {{16, false}, {16, true}, {24, false}, {32, false}};
    struct Geometry {
        int dx, dy, dw, dh, sx, sy, sw, sh;
    } geometries[] = {
        {0, 0, 23, 19, 0, 0, 7, 6},    // enlarged by uneven factors
        {1, 2, 5, 4, 0, 0, 9, 8},      // reduced
        {-6, -3, 40, 30, 2, 1, 5, 5},  // off every edge of the destination, from inside the source
        {3, 0, 11, 21, 1, 2, 11, 3},   // one axis kept, the other enlarged, reaching past the source
    };
    constexpr int kDstW = 29, kDstH = 23, kSrcW = 9, kSrcH = 8;
    const COLORREF key = RGB(250, 4, 251);  // a 16-bit surface stores it as magenta does
    // A fixed seed gives the same pixels on each run, so a reported mismatch can be reproduced.
    std::mt19937 random(7);
    auto color = [&] { return COLORREF(random() & 0xFFFFFF); };
    for (const Format& sf : formats) {
        for (const Format& df : formats) {
            for (const Geometry& g : geometries) {
                Canvas s(kSrcW, kSrcH, sf.bpp, sf.rgb555), d(kDstW, kDstH, df.bpp, df.rgb555);
                for (int y = 0; y < kSrcH; ++y) {
                    int mode = y % 3;  // 0 all keyed, 1 opaque, 2 mixed
                    for (int x = 0; x < kSrcW; ++x) {
                        bool keyed = mode == 0 || (mode == 2 && random() % 2);
                        // Both colours are used because they may or may not store alike: in a
                        // 24-bit source magenta stays distinct from the key and must be drawn.
                        // What counts as keyed is settled below by sourceKey, not by this flag.
                        SetPixel(s.dc, x, y, keyed ? (random() % 2 ? key : kMagenta) : color());
                    }
                }
                for (int y = 0; y < kDstH; ++y)
                    for (int x = 0; x < kDstW; ++x) SetPixel(d.dc, x, y, color());
                // The starting picture is read back after it was stored, since a 16-bit
                // destination does not keep the random colours as they were given.
                std::vector<COLORREF> want;
                for (int y = 0; y < kDstH; ++y)
                    for (int x = 0; x < kDstW; ++x) want.push_back(GetPixel(d.dc, x, y));
                const COLORREF sourceKey = Rendered(sf.bpp, sf.rgb555, key);
                // Only the part of the target rectangle inside the destination is visited. The
                // offset from g.dx is still taken from the unclipped edge, so clipping does not
                // alter the scale.
                for (int y = std::max(0, g.dy); y < std::min(kDstH, g.dy + g.dh); ++y) {
                    for (int x = std::max(0, g.dx); x < std::min(kDstW, g.dx + g.dw); ++x) {
                        // Twice the distance to the pixel's centre, scaled and rounded down. In
                        // the first geometry x 11 gives 23 * 7 / 46 = 3. In the third, x 0 lies 6
                        // columns in, giving 13 * 5 / 80 = 0, so source column 2. The offset is
                        // never negative here, so integer division rounds down.
                        int sx = g.sx + ((2 * (x - g.dx) + 1) * g.sw) / (2 * g.dw);
                        int sy = g.sy + ((2 * (y - g.dy) + 1) * g.sh) / (2 * g.dh);
                        // The last geometry reads columns 1 to 11 of a source 9 wide; GetPixel
                        // answers CLR_INVALID from column 9 on.
                        COLORREF c = GetPixel(s.dc, sx, sy);
                        // Destination pixels over nothing of the source are left alone too.
                        if (c != CLR_INVALID && c != sourceKey)
                            want[size_t(y * kDstW + x)] = Rendered(df.bpp, df.rgb555, c);
                    }
                }
                ASSERT_TRUE(
                    TransparentImage(d.dc, g.dx, g.dy, g.dw, g.dh, s.dc, g.sx, g.sy, g.sw, g.sh, key));
                // Reports at most three pixels per combination, which keeps a systematic error
                // from flooding the log.
                int wrong = 0;
                for (int y = 0; y < kDstH; ++y)
                    for (int x = 0; x < kDstW; ++x)
                        if (GetPixel(d.dc, x, y) != want[size_t(y * kDstW + x)] && ++wrong <= 3)
                            ADD_FAILURE() << "pixel " << x << "," << y << " from " << sf.bpp
                                          << (sf.rgb555 ? "/555" : "") << " to " << df.bpp
                                          << (df.rgb555 ? "/555" : "") << " bits, " << g.sw << "x" << g.sh
                                          << " onto " << g.dw << "x" << g.dh << " at " << g.dx << "," << g.dy;
            }
        }
    }
}

TEST(GdiBrush, PatternBrushFollowsTheBrushOrigin) {
    Canvas pattern(2, 1);
    SetPixel(pattern.dc, 0, 0, kRed);
    SetPixel(pattern.dc, 1, 0, kBlue);
    // Taken out of its DC while the brush is made from it, then selected again for the SetPixel
    // further down.
    SelectObject(pattern.dc, pattern.old);
    HBRUSH brush = CreatePatternBrush(pattern.bitmap);
    pattern.old = SelectObject(pattern.dc, pattern.bitmap);
    ASSERT_NE(brush, nullptr);
    Canvas d(4, 1);
    RECT r{0, 0, 4, 1};
    ASSERT_TRUE(FillRect(d.dc, &r, brush));
    EXPECT_EQ(d.Row(0, 4), (std::vector<COLORREF>{kRed, kBlue, kRed, kBlue}));
    POINT previous;
    ASSERT_TRUE(SetBrushOrgEx(d.dc, 1, 0, &previous));
    EXPECT_EQ(previous.x, 0);
    ASSERT_TRUE(FillRect(d.dc, &r, brush));
    // With the origin at 1, column x takes pattern column (x - 1) modulo 2, so x 0 now shows the
    // blue one.
    EXPECT_EQ(d.Row(0, 4), (std::vector<COLORREF>{kBlue, kRed, kBlue, kRed}));
    // The brush kept its own copy of the pattern.
    SetPixel(pattern.dc, 0, 0, kGreen);
    ASSERT_TRUE(FillRect(d.dc, &r, brush));
    // Column 1 takes pattern column 0, which has just been painted green in the bitmap; red shows
    // the brush does not look at it any more.
    EXPECT_EQ(GetPixel(d.dc, 1, 0), kRed);
    DeleteObject(brush);
}

TEST(GdiBrush, PatBltAndInvertRect) {
    Canvas d(3, 1);
    d.Fill(RGB(0x10, 0x20, 0x30));
    RECT r{1, 0, 2, 1};
    ASSERT_TRUE(InvertRect(d.dc, &r));
    EXPECT_EQ(GetPixel(d.dc, 0, 0), RGB(0x10, 0x20, 0x30));
    // Each channel becomes 255 minus itself: 0x10 to 0xEF, 0x20 to 0xDF, 0x30 to 0xCF. The
    // rectangle's right edge is exclusive, so x 1 alone changes.
    EXPECT_EQ(GetPixel(d.dc, 1, 0), RGB(0xEF, 0xDF, 0xCF));
    // PatBlt has no brush argument and paints with the one selected. A stock brush needs no
    // deletion afterwards.
    SelectObject(d.dc, GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(PatBlt(d.dc, 2, 0, 1, 1, PATCOPY));
    EXPECT_EQ(GetPixel(d.dc, 2, 0), RGB(0, 0, 0));
}

TEST(GdiLines, LineToStopsBeforeItsEndAndRectangleFillsInsideThePen) {
    Canvas d(6, 6);
    d.Fill(kWhite);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ oldPen = SelectObject(d.dc, pen);
    MoveToEx(d.dc, 0, 0, nullptr);
    ASSERT_TRUE(LineTo(d.dc, 4, 0));
    EXPECT_EQ(d.Row(0, 5), (std::vector<COLORREF>{kRed, kRed, kRed, kRed, kWhite}));
    HBRUSH brush = CreateSolidBrush(kBlue);
    HGDIOBJ oldBrush = SelectObject(d.dc, brush);
    // Right and bottom are exclusive, so the outline runs along 1 and 4 and the brush fills 2 and
    // 3.
    ASSERT_TRUE(Rectangle(d.dc, 1, 1, 5, 5));
    EXPECT_EQ(d.Row(1, 6), (std::vector<COLORREF>{kWhite, kRed, kRed, kRed, kRed, kWhite}));
    EXPECT_EQ(d.Row(2, 6), (std::vector<COLORREF>{kWhite, kRed, kBlue, kBlue, kRed, kWhite}));
    EXPECT_EQ(d.Row(4, 6), (std::vector<COLORREF>{kWhite, kRed, kRed, kRed, kRed, kWhite}));
    SelectObject(d.dc, oldBrush);
    SelectObject(d.dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

TEST(GdiBitmap, BottomUpDibSectionShowsItsFirstMemoryRowAtTheBottom) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 2;
    // A positive height stores the bottom row first: memory row m is y = 3 - 1 - m, so row 0 shows
    // at y 2 and row 1 at y 1.
    bi.bmiHeader.biHeight = 3;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bm, nullptr);
    ASSERT_NE(bits, nullptr);
    auto* b = static_cast<uint8_t*>(bits);
    b[0] = 0xFF;  // blue byte of the first pixel in memory
    b[8 + 2] = 0xFF;  // rows are 8 bytes (6 rounded up to 4); red of the first pixel of memory row 1
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    EXPECT_EQ(GetPixel(dc, 0, 2), kBlue);
    EXPECT_EQ(GetPixel(dc, 0, 1), kRed);
    DIBSECTION ds;
    ASSERT_EQ(GetObject(bm, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biHeight, 3);
    // A selected bitmap cannot be deleted or selected into a second DC.
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, bm), nullptr);
    EXPECT_FALSE(DeleteObject(bm));
    // Once the bitmap is out of the DC the same DeleteObject call succeeds, so the refusal above
    // came from the selection and did no harm.
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(bm));
    DeleteDC(other);
    DeleteDC(dc);
}

TEST(GdiHandles, BadHandlesFailWithInvalidHandle) {
    Canvas d(1, 1);
    HDC gone = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(DeleteDC(gone));
    HBRUSH brush = CreateSolidBrush(kRed);
    ASSERT_TRUE(DeleteObject(brush));
    RECT r{0, 0, 1, 1};
    // Every call is cast to long so that BOOL, int and handle results can share one check, with 0
    // as failure for all of them.
    struct Case {
        const char* what;
        std::function<long()> call;
    } cases[] = {
        {"BitBlt to a deleted DC", [&] { return long(BitBlt(gone, 0, 0, 1, 1, d.dc, 0, 0, SRCCOPY)); }},
        {"BitBlt from a deleted DC", [&] { return long(BitBlt(d.dc, 0, 0, 1, 1, gone, 0, 0, SRCCOPY)); }},
        {"DeleteDC twice", [&] { return long(DeleteDC(gone)); }},
        {"DeleteObject twice", [&] { return long(DeleteObject(brush)); }},
        {"SelectObject of a deleted brush", [&] { return long(reinterpret_cast<intptr_t>(SelectObject(d.dc, brush))); }},
        {"FillRect with a deleted brush", [&] { return long(FillRect(d.dc, &r, brush)); }},
        {"StretchBlt from nothing", [&] { return long(StretchBlt(d.dc, 0, 0, 2, 2, nullptr, 0, 0, 1, 1, SRCCOPY)); }},
        {"TransparentImage from a brush handle",
         [&] { return long(TransparentImage(d.dc, 0, 0, 1, 1, GetStockObject(BLACK_BRUSH), 0, 0, 1, 1, 0)); }},
        {"GetObject of a deleted brush", [&] { return long(GetObject(brush, 0, nullptr)); }},
        {"GetDeviceCaps of a deleted DC", [&] { return long(GetDeviceCaps(gone, LOGPIXELSX)); }},
    };
    for (const Case& c : cases) {
        // Reset for each case, or the error left by the previous one would satisfy the check.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << c.what;
    }
    // Kept out of the table because GetPixel reports failure as CLR_INVALID, not 0.
    EXPECT_EQ(GetPixel(gone, 0, 0), CLR_INVALID);
    // Stock objects survive DeleteObject.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), DWORD(OBJ_BRUSH));
}

TEST(GdiPng, WrittenSurfaceDecodesToTheSamePixels) {
    lx::gdi::Surface s(3, 2, 16);
    s.Fill(RECT{0, 0, 3, 2}, kWhite);
    s.SetPixel(0, 0, kRed);
    s.SetPixel(2, 1, kMagenta);
    std::string path = (std::filesystem::temp_directory_path() / "lexora-gdi-png-test.png").string();
    ASSERT_TRUE(lx::gdi::WritePng(s, path));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Removed before the decoded picture is checked, so a failing ASSERT there leaves no file
    // behind.
    std::filesystem::remove(path);
    auto p = lx::gdi::DecodePng(bytes.data(), bytes.size());
    ASSERT_TRUE(p);
    ASSERT_EQ(p->width, 3);
    EXPECT_EQ(p->argb[0], 0xFFFF0000u);
    EXPECT_EQ(p->argb[1], 0xFFFFFFFFu);
    // Pixels are stored row by row, so (2, 1) is at 1 * 3 + 2 = 5. The top byte is full alpha.
    EXPECT_EQ(p->argb[5], 0xFFFF00FFu);
    EXPECT_FALSE(lx::gdi::WritePng(s, "/nonexistent-folder/x.png"));
}

TEST(GdiSurfaceDc, DrawsAtItsOriginAndStaysInsideItsClip) {
    auto surface = std::make_shared<lx::gdi::Surface>(8, 8, 16);
    surface->Fill(RECT{0, 0, 8, 8}, kWhite);
    // The origin shifts the DC's coordinates, while the clip is given in the surface's own: pixels
    // 2 to 4 on both axes can be painted, 5 being exclusive.
    HDC dc = lx::gdi::CreateSurfaceDC(surface, POINT{2, 2}, RECT{2, 2, 5, 5});
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(lx::gdi::SurfaceOf(dc), surface);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT all{-10, -10, 100, 100};
    ASSERT_TRUE(FillRect(dc, &all, red));
    EXPECT_EQ(surface->GetPixel(1, 1), kWhite);
    EXPECT_EQ(surface->GetPixel(2, 2), kRed);
    EXPECT_EQ(surface->GetPixel(4, 4), kRed);
    EXPECT_EQ(surface->GetPixel(5, 5), kWhite);
    // Point (0, 0) of the DC is (2, 2) of the surface.
    EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
    lx::gdi::ReleaseSurfaceDC(dc);
    EXPECT_EQ(lx::gdi::SurfaceOf(dc), nullptr);
    DeleteObject(red);
}

TEST(GdiScreen, ATurnedScreenSizeEndsWithItsDevice) {
    lx::test::TempDir temp;
    lx::test::WriteTestImage(temp.Path() / "device");
    // Devices made one after another in the same storage share an address, as heap reuse may make them.
    std::optional<lx::Device> device;
    // Measures from inside a new process on the current device, so a size set by another process
    // shows up here only if the device keeps it.
    auto screenWidth = [&] {
        int width = 0;
        device->RunInProcess(u"caps.exe", [&] {
            HDC dc = CreateCompatibleDC(nullptr);
            width = GetDeviceCaps(dc, HORZRES);
            DeleteDC(dc);
            return DWORD(0);
        });
        return width;
    };
    device.emplace(lx::DeviceOptions{temp.Path() / "device", lx::ClockMode::Simulated});
    int natural = screenWidth();
    device->RunInProcess(u"turn.exe", [&] {
        lx::gdi::SetScreenSize(natural + 80, 100);
        return DWORD(0);
    });
    EXPECT_EQ(screenWidth(), natural + 80);
    device.reset();
    device.emplace(lx::DeviceOptions{temp.Path() / "device", lx::ClockMode::Simulated});
    // Same image and same address as before: a size remembered by the device's address would still
    // read natural + 80.
    EXPECT_EQ(screenWidth(), natural);
}

}  // namespace
