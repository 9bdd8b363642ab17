// The keyboard's drawing on a real host window in a device process: key pictures by style, toggled and dead
// keys, single keys for pen feedback, the view cache, labels in the skin's colours and every orientation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "draw.h"
#include "draw_canvas.h"
#include "gdi/surface.h"
#include "lx/gdi.h"
#include "lx/user.h"
#include "orientation.h"
#include "skin_testpack.h"
#include "tests/device_fixture.h"
#include "user/user.h"

using namespace lxkfull;
namespace tp = lxkfull::testpack;

namespace {

// TurnPixels serves as the reference here: both turns get the same plane, and their outputs must
// agree byte for byte in every orientation.
TEST(DrawTurn, TheTiledTurnMatchesThePixelTurn) {
    // The widths give rows with different padding: 1 pixel takes 3 bytes plus 1 of padding, 7 take
    // 21 plus 3, 33 take 99 plus 1, and 70 take 210 plus 2.
    for (LONG w : {1, 7, 33, 70})
        for (LONG h : {1, 5, 40}) {
            // Rows are rounded up to a multiple of 4 bytes, as in a Windows bitmap: for w = 7, (21
            // + 3) & ~3 = 24.
            const LONG stride = (w * 3 + 3) & ~3;
            std::vector<uint8_t> plane(size_t(stride) * h);
            // Since 7 is odd, the byte values repeat only after 256 bytes, so a pixel fetched from
            // a nearby wrong place shows up as a difference.
            for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(i * 7 + 3);
            for (int o = 0; o < kOrientationCount; ++o) {
                // Odd orientations swap width and height, so the target's stride must come from
                // the turned width. A 7 x 5 plane turns into 5 x 7 with rows of 16 bytes, 112
                // bytes in all.
                const LONG ww = (o & 1) ? h : w, wh = (o & 1) ? w : h, wstride = (ww * 3 + 3) & ~3;
                // Both targets start zeroed and are compared whole, row padding included, so the
                // two turns must also treat the padding alike.
                std::vector<uint8_t> want(size_t(wstride) * wh), got(want.size());
                TurnPixels(o, plane.data(), w, h, stride, want.data(), wstride, 3);
                TurnPixels24(o, plane.data(), w, h, stride, got.data(), wstride);
                EXPECT_EQ(got, want) << w << "x" << h << " orientation " << o;
            }
        }
}

// Of the held modifiers, the first in the order Shift, Caps, AltGr picks the view. Ctrl and Alt
// pick none, and even both together do not count as AltGr.
TEST(DrawViews, TheViewFollowsShiftThenCapsThenAltGr) {
    EXPECT_EQ(ViewOf(0), kViewPlain);
    EXPECT_EQ(ViewOf(kModCtrl | kModAlt), kViewPlain);
    EXPECT_EQ(ViewOf(kModShift | kModCaps | kModAltGr), kViewShift);
    EXPECT_EQ(ViewOf(kModCaps | kModAltGr), kViewCaps);
    EXPECT_EQ(ViewOf(kModAltGr | kModCtrl), kViewAltGr);
}

// Colours of the test skin; distinct on a 16-bit screen too.
constexpr COLORREF kBack = RGB(32, 32, 32);
// Indexed by picture style, which runs from 1 to 8 in the skin; entry 0 only keeps the index equal
// to the style.
constexpr COLORREF kStyle[9] = {0,
                                RGB(0, 128, 0),
                                RGB(0, 0, 160),
                                RGB(128, 128, 0),
                                RGB(0, 128, 128),
                                RGB(64, 64, 192),
                                RGB(96, 0, 96),
                                RGB(192, 96, 0),
                                RGB(0, 96, 192)};
// Every entry differs from its normal counterpart in kStyle, so one body pixel tells whether a key
// is drawn pushed.
constexpr COLORREF kStylePushed[9] = {0,
                                      RGB(255, 128, 0),
                                      RGB(128, 255, 255),
                                      RGB(255, 255, 128),
                                      RGB(160, 0, 255),
                                      RGB(255, 160, 160),
                                      RGB(160, 255, 160),
                                      RGB(160, 160, 255),
                                      RGB(255, 255, 0)};
constexpr COLORREF kFont = RGB(255, 0, 0);
constexpr COLORREF kFontPush = RGB(0, 255, 0);
constexpr COLORREF kFontSpec = RGB(0, 0, 255);
// Its red and blue bytes are equal, so the value reads the same in either byte order.
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// Key pictures with a magenta top-left corner (3 x 3 of 26 x 35), which must stay transparent.
std::string KeyPicture(COLORREF color) {
    return tp::Bmp(26, 35, [color](int x, int y) { return x < 3 && y < 3 ? kMagenta : color; });
}

// Builds the skin package's contents: the ini text grows along with the picture entries, so each
// name in it has a file. Passing false leaves style 3 without a pushed picture.
tp::Entries TestSkin(bool withPushedCharacterKey = true) {
    std::string ini = "[Standard]\nbackground=back.bmp\nsym=sym.bmp\n";
    tp::Entries entries;
    for (int style = 1; style <= 8; ++style) {
        const std::string n = std::to_string(style);
        ini += n + "=k" + n + ".bmp\n";
        entries.push_back({"k" + n + ".bmp", KeyPicture(kStyle[style])});
        // Skips both the ini line and the picture, so the skin does not mention a pushed style 3
        // at all.
        if (style == 3 && !withPushedCharacterKey) continue;
        ini += n + "p=k" + n + "p.bmp\n";
        entries.push_back({"k" + n + "p.bmp", KeyPicture(kStylePushed[style])});
    }
    // The ini's numbers hold red in the high byte: 16711680 is 0xFF0000, which must come out as
    // kFont, while a COLORREF keeps red in the low byte. The pushed colour of the special keys is
    // left out on purpose; the Caps label test relies on that.
    ini += "[Standard_Colors]\nfont=16711680\nfont_push=65280\nfont_shadow=0\nfont_spec=255\n";
    ini += "[Extended]\nface=Tahoma\n";
    // The ini goes to the front only now because the loop above had to complete its text first.
    entries.insert(entries.begin(), {"lxtheme.ini", ini});
    entries.push_back({"back.bmp", tp::SolidBmp(32, 24, kBack)});
    // Six 8 x 8 cells: a white square in magenta.
    entries.push_back({"sym.bmp", tp::Bmp(48, 8, [](int x, int) {
                           // In each cell columns 2 to 5 are white and columns 0, 1, 6 and 7 are
                           // magenta, on all rows. A test can therefore tell the icon's middle
                           // from its transparent edge by column alone.
                           return x % 8 >= 2 && x % 8 < 6 ? 0xFFFFFF : kMagenta;
                       })});
    return entries;
}

struct Screen {
    // Becomes the suffix of the parameterised test's name, so it must be unique within a suite and
    // hold only letters, digits or underscores.
    const char* name;
    // Width, height and dpi go into the device profile; the orientation does not, and reaches the
    // drawing only through ModuleState.
    int width, height, dpi, orientation;
};

// A host window of the keyboard's class covering the screen, and a module state filled by hand for it.
class DrawTest : public lx::test::DeviceTest {
  protected:
    // Both the device profile and the module state take their screen from here, so overriding this
    // one method moves a whole test to another screen.
    virtual Screen TheScreen() const { return {"Portrait", 240, 320, 96, 1}; }
    std::string ProfileExtra() override {
        const Screen s = TheScreen();
        return "width=" + std::to_string(s.width) + "\nheight=" + std::to_string(s.height) +
               "\ndpi=" + std::to_string(s.dpi) + "\n";
    }
    void SetUp() override {
        DeviceTest::SetUp();
        Install("lxthm.dll", u"\\Windows\\lxthm.dll", true);
    }
    // Zips the entries into a host file and copies it to the device path that WithKeyboard loads,
    // so it has to run before WithKeyboard. A test that leaves it out runs without a skin.
    void PutSkin(const tp::Entries& entries) {
        const auto host = temp_.Path() / "skin.lxt";
        tp::WriteFile(host, tp::StoredZip(entries));
        ASSERT_TRUE(Dev().Files().PutFile(host, kSkinPackage, false).Ok());
    }
    // Builds the window and state, runs fn on them in the device process, then frees everything. A
    // failed ASSERT inside fn returns from fn only, so the clean-up below still runs.
    void WithKeyboard(const std::function<void(ModuleState&)>& fn) {
        const int orientation = TheScreen().orientation;
        OnDeviceVoid([&] {
            WNDCLASSW wc{};
            // The default procedure knows nothing of the keyboard, so the keyboard's pixels in the
            // window come from the test's own draw calls.
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = kHostClass;
            RegisterClassW(&wc);
            const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
            // A popup without a frame has a client area as large as the window, so client and
            // screen pixels coincide. It must be visible, or drawing to it and reading pixels back
            // would be clipped away.
            HWND host = CreateWindowExW(0, kHostClass, kHostTitle, WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr,
                                        nullptr, nullptr, nullptr);
            ASSERT_NE(host, nullptr);
            ModuleState state;
            state.host = host;
            state.orientation = orientation;
            GetClientRect(host, &state.client);
            // The grid is scaled from the long and short side, not from width and height, so 240 x
            // 320 and 320 x 240 give the same key rectangles. The orientation is applied later,
            // when plane positions are mapped to the screen.
            state.longSide = std::max(w, h);
            state.shortSide = std::min(w, h);
            HDC dc = GetDC(host);
            state.dpiX = GetDeviceCaps(dc, LOGPIXELSX);
            state.dpiY = GetDeviceCaps(dc, LOGPIXELSY);
            ReleaseDC(host, dc);
            ScaleGrid(state.layout.grid, state.longSide, state.shortSide);
            // The result is not checked, because a missing skin is a case under test.
            LoadSkin(state, kSkinPackage);
            MakeFonts(state);
            fn(state);
            DropViews(state);
            FreeFonts(state);
            FreeSkin(state.skin);
            DestroyWindow(host);
        });
    }

    // The screen pixel that plane pixel (x, y) lands on.
    static POINT OnScreen(const ModuleState& s, LONG x, LONG y) {
        // Mapping a box of one pixel keeps the answer exact: a larger box's top-left corner after
        // a turn comes from a different corner of the original.
        Box b = MapBox(s.orientation, {x, y, 1, 1}, s.client.right, s.client.bottom);
        return {b.x, b.y};
    }
    // What the host window shows at plane pixel (x, y).
    static COLORREF Shown(const ModuleState& s, LONG x, LONG y) {
        const POINT p = OnScreen(s, x, y);
        HDC dc = GetDC(s.host);
        const COLORREF c = GetPixel(dc, p.x, p.y);
        ReleaseDC(s.host, dc);
        return c;
    }
    // A colour as the host window's screen renders it.
    static COLORREF Rendered(const ModuleState& s, COLORREF c) {
        // Writes the colour to a one-pixel bitmap of the window's format and reads it back. On a
        // 16-bit screen a channel keeps only 5 or 6 bits, so comparing a window pixel with the
        // unconverted colour could fail though the drawing is right.
        HDC dc = GetDC(s.host);
        // The bitmap is made from the window's DC, since a fresh memory DC holds a monochrome
        // bitmap and would yield a monochrome one.
        HBITMAP probe = CreateCompatibleBitmap(dc, 1, 1);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, probe);
        SetPixel(mem, 0, 0, c);
        const COLORREF out = GetPixel(mem, 0, 0);
        // The probe has to leave the DC before it can be deleted.
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(probe);
        ReleaseDC(s.host, dc);
        return out;
    }
    // How many plane pixels of a rectangle show exactly the colour, on the window or in a cached view.
    static int CountShown(const ModuleState& s, const RECT& r, COLORREF c) {
        // Only exact matches count, so blended pixels at a glyph's edge are left out; tests ask
        // for more than zero or exactly zero, never for a fixed number.
        int n = 0;
        const COLORREF want = Rendered(s, c);
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) n += Shown(s, x, y) == want;
        return n;
    }
    // Reads the cached bitmap instead of the window, so keys drawn singly by DrawKey do not
    // matter. The colour is compared as given, not through Rendered, and the positions are mapped
    // because the view is stored already turned. The view must have been built by DrawKeyboard.
    static int CountInView(const ModuleState& s, View view, const RECT& r, COLORREF c) {
        SelectedBitmap picture(s.views[view]);
        int n = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) {
                const POINT p = OnScreen(s, x, y);
                n += GetPixel(picture.Dc(), p.x, p.y) == c;
            }
        return n;
    }
    // The position must exist in the grid, as the result of At is used unchecked.
    static RECT RectOf(const ModuleState& s, KeyPos pos) { return s.layout.grid.At(pos)->rect; }
    // A plane pixel of the key's picture away from its label and magenta corner.
    static COLORREF KeyBody(const ModuleState& s, KeyPos pos) {
        // Right and bottom are exclusive, so this lies one pixel in from the last column and row,
        // diagonally opposite the transparent corner.
        const RECT r = RectOf(s, pos);
        return Shown(s, r.right - 2, r.bottom - 2);
    }
};

constexpr KeyPos kEsc{0, 0};
constexpr KeyPos kQ{3, 1};  // "w", with "q" on its left

TEST_F(DrawTest, APushedKeyIsDrawnWithItsPushedPictureAndReleasedWithItsNormalOne) {
    PutSkin(TestSkin());
    WithKeyboard([&](ModuleState& s) {
        DrawKeyboard(s);
        const RECT q = RectOf(s, kQ);
        EXPECT_EQ(KeyBody(s, kQ), Rendered(s, kStyle[3]));
        EXPECT_EQ(Shown(s, q.left, q.top), Rendered(s, kBack));  // the magenta corner shows the background

        // From here the key is painted over the finished keyboard, so the checks also show that
        // the new picture covers the old label completely.
        DrawKey(s, kQ, true);
        EXPECT_EQ(KeyBody(s, kQ), Rendered(s, kStylePushed[3]));
        EXPECT_EQ(Shown(s, q.left, q.top), Rendered(s, kBack));  // magenta stays transparent on the window
        EXPECT_GT(CountShown(s, q, kFontPush), 0);               // the label in the pushed colour
        EXPECT_EQ(CountShown(s, q, kFont), 0);
        // Only the key itself is drawn: its left neighbour keeps its normal picture.
        const RECT a{q.left - 26, q.top, q.left, q.bottom};
        EXPECT_EQ(Shown(s, a.right - 2, a.bottom - 2), Rendered(s, kStyle[3]));
        // The right edge is exclusive, so q.right is already the first column of the neighbour on
        // the right.
        EXPECT_EQ(Shown(s, q.right, q.bottom - 2), Rendered(s, kStyle[3]));

        DrawKey(s, kQ, false);
        EXPECT_EQ(KeyBody(s, kQ), Rendered(s, kStyle[3]));
        EXPECT_GT(CountShown(s, q, kFont), 0);
        EXPECT_EQ(CountShown(s, q, kFontPush), 0);
    });
}

TEST_F(DrawTest, AnAbsurdKeyFontSizeIsCutToWhatFitsAKeyAndTheLabelsStayVisible) {
    PutSkin(TestSkin());
    WithKeyboard([&](ModuleState& s) {
        s.settings.keyFontSize = 100000 + 7;  // VKFontSize 100000
        // WithKeyboard has already made fonts with the former size, so they are made again, and
        // views are dropped because a cached one would keep labels in the old font.
        MakeFonts(s);
        DropViews(s);
        LOGFONTW lf{};
        ASSERT_EQ(GetObjectW(s.keyFont, sizeof lf, &lf), int(sizeof lf));
        const RECT q = RectOf(s, kQ);
        // A negative lfHeight gives the character height and a positive one the cell height, hence
        // the absolute value. A font of no visible size would pass here, which is why the label is
        // counted below.
        EXPECT_LE(std::abs(lf.lfHeight), q.bottom - q.top);
        DrawKeyboard(s);
        EXPECT_GT(CountShown(s, q, kFont), 0) << "the label of Q is not drawn";
    });
}

TEST_F(DrawTest, WithoutAPushedCharacterPictureAPushedKeyShowsOnlyItsLabel) {
    PutSkin(TestSkin(false));
    WithKeyboard([&](ModuleState& s) {
        DrawKeyboard(s);
        DrawKey(s, kQ, true);
        const RECT q = RectOf(s, kQ);
        // The body turns black: the normal picture is neither kept underneath nor used as a
        // substitute.
        EXPECT_EQ(KeyBody(s, kQ), Rendered(s, RGB(0, 0, 0)));
        EXPECT_EQ(CountShown(s, q, kStyle[3]), 0);
        EXPECT_GT(CountShown(s, q, kFontPush), 0);
    });
}

TEST_F(DrawTest, ADeadKeyTakesTheDeadKeyPicture) {
    PutSkin(TestSkin());
    WithKeyboard([&](ModuleState& s) {
        // Changed before the first DrawKeyboard, because a view already in the cache would go on
        // showing the ordinary picture.
        s.layout.grid.At(kQ)->slots[kSlotNormal] = 2;  // acute
        DrawKeyboard(s);
        EXPECT_EQ(KeyBody(s, kQ), Rendered(s, kStyle[4]));
        DrawKey(s, kQ, true);
        EXPECT_EQ(KeyBody(s, kQ), Rendered(s, kStylePushed[4]));
        // Its label stays a character key's: the font colour, not font_spec.
        DrawKey(s, kQ, false);
        EXPECT_GT(CountShown(s, RectOf(s, kQ), kFont), 0);
        EXPECT_EQ(CountShown(s, RectOf(s, kQ), kFontSpec), 0);
    });
}

TEST_F(DrawTest, LabelsUseTheSkinColoursAndToggledKeysThePushedPicture) {
    PutSkin(TestSkin());
    WithKeyboard([&](ModuleState& s) {
        // Set before drawing, since DrawKeyboard picks the view from the modifiers; with Caps
        // alone that is kViewCaps.
        s.modifiers = kModCaps;
        DrawKeyboard(s);
        ASSERT_NE(s.views[kViewCaps], nullptr);
        EXPECT_GT(CountInView(s, kViewCaps, RectOf(s, kQ), kFont), 0);
        EXPECT_EQ(CountInView(s, kViewCaps, RectOf(s, kQ), kFontSpec), 0);
        EXPECT_GT(CountInView(s, kViewCaps, RectOf(s, kEsc), kFontSpec), 0);
        EXPECT_EQ(CountInView(s, kViewCaps, RectOf(s, kEsc), kFont), 0);
        // Caps is toggled: pushed picture and the special keys' pushed colour, which the skin leaves unset
        // (so magenta); Shift is not toggled.
        EXPECT_EQ(KeyBody(s, kCapsKeyPos), Rendered(s, kStylePushed[5]));
        EXPECT_GT(CountInView(s, kViewCaps, RectOf(s, kCapsKeyPos), kColorNotSet), 0);
        EXPECT_EQ(CountInView(s, kViewCaps, RectOf(s, kCapsKeyPos), kFontPush), 0);
        EXPECT_EQ(KeyBody(s, kShiftKeyPos), Rendered(s, kStyle[5]));
        // The icon of the left-arrow key sits centred in it.
        const RECT left = RectOf(s, {0, 1});
        // An 8-pixel icon centred on cx covers cx - 4 to cx + 3, with white from cx - 2 to cx + 1.
        // The centre must be white, and cx - 4 falls on a magenta column where the key's own
        // picture shows through.
        const LONG cx = left.left + (left.right - left.left) / 2,
                   cy = left.top + (left.bottom - left.top) / 2;
        EXPECT_EQ(Shown(s, cx, cy), Rendered(s, RGB(255, 255, 255)));
        EXPECT_EQ(Shown(s, cx - 4, cy), Rendered(s, kStyle[2]));
    });
}

TEST_F(DrawTest, TogglingCapsSwitchesBetweenCachedViewsWithoutRebuilding) {
    PutSkin(TestSkin());
    WithKeyboard([&](ModuleState& s) {
        // The counter is not tied to this state, so the test compares with its value at the start
        // and not with zero.
        const size_t before = ViewBuildCount();
        DrawKeyboard(s);
        s.modifiers = kModCaps;
        DrawKeyboard(s);
        // One build for the plain view and one for Caps.
        EXPECT_EQ(ViewBuildCount(), before + 2);
        const HBITMAP plain = s.views[kViewPlain], caps = s.views[kViewCaps];
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(caps, nullptr);
        for (uint32_t modifiers : {0u, kModCaps, 0u, kModCaps}) {
            s.modifiers = modifiers;
            DrawKeyboard(s);
            EXPECT_EQ(KeyBody(s, kCapsKeyPos), Rendered(s, modifiers ? kStylePushed[5] : kStyle[5]));
        }
        EXPECT_EQ(ViewBuildCount(), before + 2);
        // Equal handles alone would not prove reuse, as a freed handle value can be given out
        // again; the unchanged build count settles it.
        EXPECT_EQ(s.views[kViewPlain], plain);
        EXPECT_EQ(s.views[kViewCaps], caps);
        DropViews(s);
        DrawKeyboard(s);
        // Only the view in use is rebuilt, here Caps from the loop's last round, so the count
        // rises by one and not by two.
        EXPECT_EQ(ViewBuildCount(), before + 3);
    });
}

TEST_F(DrawTest, WithoutASkinTheKeyboardStillDrawsItsLabels) {
    WithKeyboard([&](ModuleState& s) {
        DrawKeyboard(s);
        ASSERT_NE(s.views[kViewPlain], nullptr);
        // Colours that are not set draw as magenta on the system's button face.
        EXPECT_EQ(KeyBody(s, kQ), Rendered(s, GetSysColor(COLOR_BTNFACE)));
        EXPECT_GT(CountInView(s, kViewPlain, RectOf(s, kQ), kColorNotSet), 0);
        DrawKey(s, kQ, true);
        EXPECT_EQ(KeyBody(s, kQ), Rendered(s, RGB(0, 0, 0)));
    });
}

// The Esc key lands where the orientation's mapping puts it.
class DrawOrientation : public DrawTest, public ::testing::WithParamInterface<Screen> {
  protected:
    Screen TheScreen() const override { return GetParam(); }
};

// Compares two mappings with the drawn pixels: MapPixelRect for the whole key and OnScreen for
// single points. Which screen corner holds the transparent one depends on the orientation, so
// three corners are counted first and the fourth is then found by mapping.
TEST_P(DrawOrientation, TheEscKeyLandsWhereTheMappingSays) {
    PutSkin(TestSkin());
    WithKeyboard([&](ModuleState& s) {
        DrawKeyboard(s);
        const RECT esc = RectOf(s, kEsc);
        const RECT screen = MapPixelRect(s.orientation, esc, s.client.right, s.client.bottom);
        HDC dc = GetDC(s.host);
        const COLORREF key = Rendered(s, kStyle[1]), back = Rendered(s, kBack);
        // The corners of the mapped rectangle but the one that holds the picture's magenta corner.
        int keyCorners = 0;
        for (POINT p : {POINT{screen.left, screen.top}, POINT{screen.right - 1, screen.top},
                        POINT{screen.left, screen.bottom - 1}, POINT{screen.right - 1, screen.bottom - 1}})
            keyCorners += GetPixel(dc, p.x, p.y) == key;
        // Exactly three: a shifted or wrongly turned key would lose corners, and a fourth match
        // would mean the picture's magenta corner was not where it belongs.
        EXPECT_EQ(keyCorners, 3);
        const POINT magentaCorner = OnScreen(s, esc.left, esc.top);
        EXPECT_EQ(GetPixel(dc, magentaCorner.x, magentaCorner.y), back);
        // Just outside the rectangle: background (the Esc key sits in the keyboard's top left margin).
        const POINT outside = OnScreen(s, esc.left - 1, esc.top + 5),
                    above = OnScreen(s, esc.left + 5, esc.top - 1);
        EXPECT_EQ(GetPixel(dc, outside.x, outside.y), back);
        EXPECT_EQ(GetPixel(dc, above.x, above.y), back);
        ReleaseDC(s.host, dc);
        EXPECT_GT(CountShown(s, esc, kFontSpec), 0);
    });
}

// Orientations 1 and 3 run on upright screens, 0 and 2 on wide ones, so the keyboard's plane
// always has the long side as its width.
INSTANTIATE_TEST_SUITE_P(Screens, DrawOrientation,
                         ::testing::Values(Screen{"Portrait1", 240, 320, 96, 1},
                                           Screen{"Portrait3", 240, 320, 96, 3},
                                           Screen{"Landscape0", 320, 240, 96, 0},
                                           Screen{"Landscape2", 320, 240, 96, 2},
                                           Screen{"Vga1", 480, 640, 192, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The product's black skin on the product's screens. With LXKFULL_SHOT_DIR set, each keyboard is written
// there as a PNG, normal and with a key pushed, for a look.
class DrawProductSkin : public DrawOrientation {};

TEST_P(DrawProductSkin, TheBlackSkinDrawsEveryLabel) {
    const bool high = GetParam().dpi >= 192;
    PutSkin(tp::FolderEntries(tp::ProductSkin(high ? "lxfkbdmblack192" : "lxfkbdmblack96")));
    WithKeyboard([&](ModuleState& s) {
        // Stops at once if the package did not load, since the colours read below would then not
        // be the skin's.
        ASSERT_NE(s.skin.normal[kPictureBackground], nullptr);
        // Shift brings up a view that has a toggled key in it, so the pushed label colours are
        // checked along with the normal ones.
        s.modifiers = kModShift;
        DrawKeyboard(s);
        const COLORREF font = s.skin.colors[kColorFont], spec = s.skin.colors[kColorFontSpec];
        // Every key with a label shows it in its colour in the cached view.
        for (int row = 0; row < int(kRowCount); ++row)
            for (int index = 0; index < int(s.layout.grid.rows[row].size()); ++index) {
                const Key& key = s.layout.grid.rows[row][index];
                // An empty or blank label leaves no ink to look for.
                if (key.label.empty() || key.label == u" ") continue;
                // Style 3 is the character keys' picture; keys of the other styles take the
                // special label colours.
                const bool special = key.pictureStyle != 3;
                const bool toggled = (key.flags & kModShift) != 0;
                // The Shift key, for example, is both toggled and special, so its label must
                // appear in kColorFontSpecPush, while a letter key needs plain kColorFont.
                const COLORREF want = toggled ? s.skin.colors[special ? kColorFontSpecPush : kColorFontPush]
                                              : (special ? spec : font);
                EXPECT_GT(CountInView(s, kViewShift, key.rect, want), 0) << row << "," << index;
            }
        // Drawn after the label checks, so that the picture written below shows one key pushed.
        DrawKey(s, kQ, true);
        if (const char* dir = std::getenv("LXKFULL_SHOT_DIR")) {
            const std::string file = std::string(dir) + "/black_" + GetParam().name + ".png";
            // A picture that cannot be written, for instance because the folder is missing, fails
            // the test and names the file.
            EXPECT_TRUE(lx::gdi::WritePng(*lx::user::ScreenSnapshot(Dev()), file)) << file;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Screens, DrawProductSkin,
                         ::testing::Values(Screen{"Portrait1", 240, 320, 96, 1},
                                           Screen{"Landscape0", 320, 240, 96, 0},
                                           Screen{"Vga1", 480, 640, 192, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
