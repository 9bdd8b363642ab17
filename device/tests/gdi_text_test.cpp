// Text: fonts chosen by fontconfig with fallback, DrawText's format flags, extents and metrics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lx/errors.h"
#include "lx/gdi.h"

namespace {

// Bounding box of the drawn pixels, with right and bottom one past the last one: a single pixel at
// (3, 4) gives 3, 4, 4, 5. The starting values lie beyond any canvas used here, so the first pixel
// replaces all four through min and max, and right stays -1 when nothing was drawn.
struct Ink {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool Any() const { return right >= 0; }
};

// A white 24-bit memory DC with a font selected; Ink() finds what was drawn.
class TextCanvas : public ::testing::Test {
protected:
    void SetUp() override { Make(120, 60, u"DejaVu Sans", -14); }
    void TearDown() override { Free(); }

    // Overwrites the handles without releasing them, so a test that wants another font calls Free
    // first. TearDown then releases whatever the last call made.
    void Make(int w, int h, const char16_t* face, LONG height, LONG weight = FW_NORMAL) {
        w_ = w;
        h_ = h;
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        // A negative height makes the bitmap top-down.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        void* bits;
        bm_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        // SelectObject returns the object it replaces; Free needs it to put the DC back as it was.
        oldBm_ = SelectObject(dc_, bm_);
        LOGFONT lf{};
        lf.lfHeight = height;
        lf.lfWeight = weight;
        std::u16string f(face);
        // The terminator is not copied. It comes from the zeroed LOGFONT, so the face name must be
        // shorter than LF_FACESIZE.
        std::memcpy(lf.lfFaceName, f.data(), f.size() * 2);
        font_ = CreateFontIndirect(&lf);
        oldFont_ = SelectObject(dc_, font_);
        Clear();
        SetBkMode(dc_, TRANSPARENT);
        SetTextColor(dc_, RGB(0, 0, 0));
    }
    // The original objects go back first, because a font or bitmap should not be deleted while a
    // DC holds it. The DC goes last.
    void Free() {
        SelectObject(dc_, oldFont_);
        SelectObject(dc_, oldBm_);
        DeleteObject(font_);
        DeleteObject(bm_);
        DeleteDC(dc_);
    }
    void Clear() {
        // FillRect leaves out the right and bottom edges, so this covers exactly the whole bitmap.
        RECT all{0, 0, w_, h_};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    // Any pixel that is not pure white counts, including the pale edges of smoothed glyphs. The
    // result is therefore only the text's own ink while the background is white and the mode
    // transparent.
    Ink FindInk() const {
        Ink ink;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (GetPixel(dc_, x, y) != RGB(255, 255, 255)) {
                    ink.left = std::min(ink.left, x);
                    ink.top = std::min(ink.top, y);
                    ink.right = std::max(ink.right, x + 1);
                    ink.bottom = std::max(ink.bottom, y + 1);
                }
        return ink;
    }
    // Measures the string as it stands: an ampersand counts as a character here, while DrawText
    // may take it as a prefix.
    SIZE Extent(const char16_t* s) {
        SIZE size{};
        EXPECT_TRUE(GetTextExtentPoint32(dc_, s, int(std::u16string(s).size()), &size));
        return size;
    }

    int w_ = 0, h_ = 0;
    HDC dc_ = nullptr;
    HBITMAP bm_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ oldBm_ = nullptr, oldFont_ = nullptr;
};

TEST_F(TextCanvas, EachAlignmentFlagPlacesTheTextInTheRectangle) {
    const RECT box{10, 5, 110, 55};
    struct Case {
        const char* name;
        UINT format;
        char h;  // l, c, r
        char v;  // t, c, b
    } cases[] = {
        {"left top", DT_LEFT | DT_TOP | DT_SINGLELINE, 'l', 't'},
        {"center", DT_CENTER | DT_SINGLELINE, 'c', 't'},
        {"right", DT_RIGHT | DT_SINGLELINE, 'r', 't'},
        {"vcenter", DT_VCENTER | DT_SINGLELINE, 'l', 'c'},
        {"bottom", DT_BOTTOM | DT_SINGLELINE, 'l', 'b'},
        {"center vcenter", DT_CENTER | DT_VCENTER | DT_SINGLELINE, 'c', 'c'},
        {"right bottom", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, 'r', 'b'},
    };
    // H stands on the baseline and q hangs below it, so the ink shows both parts of the cell.
    SIZE ext = Extent(u"Hq");
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc_, &tm));
    for (const Case& c : cases) {
        Clear();
        // DrawText gets a copy, so each case starts from the same rectangle.
        RECT r = box;
        int result = DrawText(dc_, u"Hq", -1, &r, c.format);
        Ink ink = FindInk();
        ASSERT_TRUE(ink.Any()) << c.name;
        // The cell the text occupies, from the ink with the glyphs' own side bearings allowed for.
        int cellLeft = c.h == 'l' ? box.left : c.h == 'c' ? box.left + (100 - ext.cx) / 2 : box.right - ext.cx;
        // The box is 50 high. With a text height of 16, centring would give 5 + (50 - 16) / 2 =
        // 22.
        int cellTop = c.v == 't' ? box.top : c.v == 'c' ? box.top + (50 - tm.tmHeight) / 2 : box.bottom - tm.tmHeight;
        EXPECT_GE(ink.left, cellLeft) << c.name;
        // Up to 3 pixels are allowed for the blank space at the left of the H.
        EXPECT_LE(ink.left, cellLeft + 3) << c.name;
        EXPECT_LE(ink.right, cellLeft + ext.cx + 1) << c.name;
        EXPECT_GE(ink.top, cellTop) << c.name;
        EXPECT_LE(ink.bottom, cellTop + tm.tmHeight) << c.name;
        EXPECT_GE(ink.bottom, cellTop + tm.tmAscent) << c.name;  // the q reaches below the baseline
        // The result is the distance from the rectangle's top to the text's bottom, not the text
        // height: a height of 16 gives 16 at the top, 33 centred and 50 at the bottom.
        EXPECT_EQ(result, cellTop - box.top + tm.tmHeight) << c.name;
    }
}

TEST_F(TextCanvas, CalcRectMeasuresWithoutDrawing) {
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc_, &tm));
    RECT r{5, 5, 200, 5};
    int height = DrawText(dc_, u"Hello", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_FALSE(FindInk().Any());
    EXPECT_EQ(height, tm.tmHeight);
    // The rectangle shrinks from its 195 pixels to the width of the text.
    EXPECT_EQ(r.right - r.left, Extent(u"Hello").cx);
    EXPECT_EQ(r.bottom - r.top, tm.tmHeight);
    // Without DT_SINGLELINE each line break starts a line; a trailing one adds none.
    RECT m{0, 0, 200, 0};
    // The pair \r\n counts as one break, so the lines are ab, cd and longer.
    EXPECT_EQ(DrawText(dc_, u"ab\r\ncd\nlonger\n", -1, &m, DT_CALCRECT), 3 * tm.tmHeight);
    // The width is that of the widest line.
    EXPECT_EQ(m.right, Extent(u"longer").cx);
}

TEST_F(TextCanvas, WordBreakWrapsAtSpacesAndKeepsLongWordsWhole) {
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc_, &tm));
    int word = Extent(u"word").cx;
    // Room for one and a half words: with a word of 30 pixels the limit is 45, so a second word
    // never fits and each gets its own line.
    RECT r{0, 0, word + word / 2, 0};
    EXPECT_EQ(DrawText(dc_, u"word word word", -1, &r, DT_CALCRECT | DT_WORDBREAK), 3 * tm.tmHeight);
    EXPECT_EQ(r.right, word);  // the spaces at the breaks are dropped
    // A word wider than the rectangle is neither split nor moved to another line, so the height
    // stays at one line.
    RECT narrow{0, 0, 5, 0};
    EXPECT_EQ(DrawText(dc_, u"unbreakable", -1, &narrow, DT_CALCRECT | DT_WORDBREAK), tm.tmHeight);
    RECT wide{0, 0, 1000, 0};
    EXPECT_EQ(DrawText(dc_, u"word word word", -1, &wide, DT_CALCRECT | DT_WORDBREAK), tm.tmHeight);
}

TEST_F(TextCanvas, AmpersandPrefixesUnlessNoPrefix) {
    RECT r{0, 0, 200, 0};
    DrawText(dc_, u"&Save", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    // The prefix takes no width, so the result matches the string without the ampersand.
    EXPECT_EQ(r.right, Extent(u"Save").cx);
    r = RECT{0, 0, 200, 0};
    DrawText(dc_, u"&Save", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(r.right, Extent(u"&Save").cx);
    r = RECT{0, 0, 200, 0};
    DrawText(dc_, u"A&&B", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    // A doubled ampersand stands for one literal ampersand.
    EXPECT_EQ(r.right, Extent(u"A&B").cx);
    // The prefixed letter is underlined: ink appears below the baseline under "S" only.
    TEXTMETRIC tm;
    GetTextMetrics(dc_, &tm);
    RECT box{0, 0, 200, 40};
    DrawText(dc_, u"&Sa", -1, &box, DT_SINGLELINE);
    // The text starts at row 0, so tmAscent is the first row under the baseline and the underline
    // is looked for one row further down. Neither S nor a reaches below the baseline by that much,
    // so dark pixels there belong to the underline.
    int underlineRow = tm.tmAscent + 1;
    int sWidth = Extent(u"S").cx;
    EXPECT_NE(GetPixel(dc_, sWidth / 2, underlineRow), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc_, sWidth + Extent(u"a").cx / 2, underlineRow), RGB(255, 255, 255));
}

TEST_F(TextCanvas, TextIsClippedToTheRectangleUnlessNoClip) {
    RECT r{0, 0, 6, 40};
    DrawText(dc_, u"WWWW", -1, &r, DT_SINGLELINE);
    // The rectangle is narrower than the text. Since right is one past the last inked column, 6
    // means that column 5 was the last.
    EXPECT_LE(FindInk().right, 6);
    Clear();
    DrawText(dc_, u"WWWW", -1, &r, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(FindInk().right, 6);
}

TEST_F(TextCanvas, OpaqueBackgroundAndTextColourAreUsed) {
    SetBkMode(dc_, OPAQUE);
    SetBkColor(dc_, RGB(0, 0, 255));
    SetTextColor(dc_, RGB(255, 0, 0));
    // The reference point (2, 2) is the top left of the character cell, so the cell spans ext.cx
    // by ext.cy pixels from there.
    ASSERT_TRUE(ExtTextOut(dc_, 2, 2, 0, nullptr, u"H", 1, nullptr));
    SIZE ext = Extent(u"H");
    EXPECT_EQ(GetPixel(dc_, 2, 2), RGB(0, 0, 255));  // the cell's corner is background
    // Smoothed edges mix red with blue, so one pixel of the pure text colour is enough.
    bool red = false;
    for (int y = 2; y < 2 + ext.cy; ++y)
        for (int x = 2; x < 2 + ext.cx; ++x) red = red || GetPixel(dc_, x, y) == RGB(255, 0, 0);
    EXPECT_TRUE(red);
    // The first column past the cell is still white: the background fills the text's extent and no
    // more.
    EXPECT_EQ(GetPixel(dc_, 2 + ext.cx, 2), RGB(255, 255, 255));
}

TEST_F(TextCanvas, NegativeHeightIsTheEmAndMetricsAddUp) {
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc_, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // A negative lfHeight asks for the em height, which is the cell height without the internal
    // leading.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 14);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_EQ(Extent(u"Hq").cy, tm.tmHeight);
    // Widths simply add up, with no kerning between the two letters.
    EXPECT_EQ(Extent(u"ab").cx, Extent(u"a").cx + Extent(u"b").cx);
    int fit = 0;
    int dx[4];
    SIZE size;
    // The limit is exactly the width of two letters, so a character that ends right on the limit
    // still fits. The dx entries are running totals, which makes dx[1] the width of both letters.
    ASSERT_TRUE(GetTextExtentExPoint(dc_, u"abcd", 4, Extent(u"ab").cx, &fit, dx, &size));
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(dx[1], Extent(u"ab").cx);
}

TEST_F(TextCanvas, MissingFaceFallsBackAndMissingGlyphsComeFromAnotherFont) {
    // SetUp has already made a canvas, which must be released before Make replaces its handles.
    Free();
    Make(120, 60, u"Tahoma", -14);
    WCHAR face[LF_FACESIZE] = {};
    // More than 1 means a name longer than its terminator alone.
    ASSERT_GT(GetTextFace(dc_, LF_FACESIZE, face), 1);
    // The face fontconfig chose is one the device lists.
    struct Found {
        std::u16string want;
        bool found = false;
    } found{face};
    // The lambda captures nothing, so that it converts to a plain callback pointer. Its state
    // travels through the LPARAM, and returning 1 keeps the enumeration going after a match.
    EnumFontFamilies(
        dc_, nullptr,
        [](const ENUMLOGFONT* elf, const TEXTMETRIC*, DWORD, LPARAM lp) -> int {
            auto* f = reinterpret_cast<Found*>(lp);
            if (f->want == elf->elfLogFont.lfFaceName) f->found = true;
            return 1;
        },
        reinterpret_cast<LPARAM>(&found));
    EXPECT_TRUE(found.found);
    RECT r{0, 0, 120, 60};
    DrawText(dc_, u"Ab", -1, &r, DT_SINGLELINE);
    EXPECT_TRUE(FindInk().Any());
    // DejaVu has no CJK ideographs; the character comes from a fallback font, full width and with ink.
    Free();
    Make(120, 60, u"DejaVu Sans", -14);
    SIZE cjk = Extent(u"\u4E2D");
    // An ideograph is about as wide as the em, so at least 12 of the 14 pixels are expected.
    EXPECT_GE(cjk.cx, 12);
    DrawText(dc_, u"\u4E2D", -1, &r, DT_SINGLELINE);
    Ink ink = FindInk();
    ASSERT_TRUE(ink.Any());
    EXPECT_GE(ink.right - ink.left, 8);
}

TEST_F(TextCanvas, EnumFontFamiliesStopsWhenTheCallbackSaysSo) {
    int calls = 0;
    int result = EnumFontFamilies(
        dc_, nullptr, [](const ENUMLOGFONT*, const TEXTMETRIC*, DWORD, LPARAM lp) -> int {
            // The first call raises the count to 1 and returns 1 to go on; the second raises it to
            // 2 and returns 0 to stop. EnumFontFamilies hands back that last value, and the test
            // needs a device with at least two fonts to list.
            return ++*reinterpret_cast<int*>(lp) < 2 ? 1 : 0;
        },
        reinterpret_cast<LPARAM>(&calls));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(result, 0);
}

TEST_F(TextCanvas, FontDescriptionRoundTripsThroughGetObject) {
    LOGFONT lf{};
    // On success GetObject returns the number of bytes it stored, here the whole structure.
    ASSERT_EQ(GetObject(font_, sizeof lf, &lf), int(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -14);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"DejaVu Sans");
    LOGFONT sys{};
    ASSERT_EQ(GetObject(GetStockObject(SYSTEM_FONT), sizeof sys, &sys), int(sizeof sys));
    EXPECT_EQ(std::u16string(sys.lfFaceName), u"Tahoma");
    EXPECT_LT(sys.lfHeight, 0);
    SetLastError(0xdeadbeef);
    RECT any{0, 0, 10, 10};
    // A null DC draws nothing: the result is 0 and the reason is left in the last error.
    EXPECT_EQ(DrawText(nullptr, u"x", 1, &any, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace
