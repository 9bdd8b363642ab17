// Icons and pictures from resources: the image of an icon group chosen for a size, drawing with the AND
// mask and the alpha channel, shared icons, damaged groups and images refused, bitmaps and pictures of
// custom resource types, the icons of a file, a module's translated resource library, the cursors.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "gdi/surface.h"
#include "kernel/resources_icons.h"
#include "lx/icons.h"
#include "lx/commctrl.h"
#include "lx/files.h"
#include "lx/imaging.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/resources.h"
#include "tests/device_fixture.h"
#include "tests/modules/every/every.h"
#include "tests/modules/icons/icons.h"

using namespace lx;
using namespace lx::test;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kGreen = RGB(0, 255, 0),
                   kCyan = RGB(0, 255, 255), kGrey = RGB(128, 128, 128), kBlack = RGB(0, 0, 0),
                   kWhite = RGB(255, 255, 255);

// ---- the group directory and the image reader, without a device ----

std::vector<uint8_t> Group(std::initializer_list<std::array<int, 4>> entries, int count = -1) {
    // Each entry: width, height, bit count, image id; 100 bytes claimed.
    std::vector<uint8_t> g = {0, 0, 1, 0};
    int n = count < 0 ? int(entries.size()) : count;
    g.push_back(uint8_t(n));
    g.push_back(uint8_t(n >> 8));
    for (auto& e : entries) {
        uint8_t rec[14] = {
            uint8_t(e[0]), uint8_t(e[1]), 0, 0, 1, 0, uint8_t(e[2]), 0, 100, 0, 0, 0, uint8_t(e[3]), 0};
        g.insert(g.end(), rec, rec + 14);
    }
    return g;
}

TEST(IconGroup, TheNearestSizeWinsThenTheLargerThenTheDeeper) {
    auto group = Group({{16, 16, 4, 1}, {32, 32, 8, 2}, {32, 32, 24, 3}, {48, 48, 8, 4}});
    auto entries = ParseIconGroup(group);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 4u);
    struct Case {
        int cx, cy;
        uint16_t id;
    } cases[] = {
        {16, 16, 1}, {32, 32, 3},  // the 24-bit image over the 8-bit one of the same size
        {24, 24, 3},               // 16 and 32 are as near: the larger shrinks better
        {40, 40, 4}, {64, 64, 4}, {8, 8, 1}, {256, 256, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((*entries)[ChooseIconEntry(*entries, c.cx, c.cy)].id, c.id) << c.cx << "x" << c.cy;
    }
    // A list view's 64-pixel icons from a group of 16 and 32: the 32 one, which doubles cleanly.
    auto small = Group({{32, 32, 8, 2}, {16, 16, 8, 1}});
    auto two = ParseIconGroup(small);
    ASSERT_TRUE(two);
    EXPECT_EQ((*two)[ChooseIconEntry(*two, 64, 64)].id, 2);
    EXPECT_EQ((*two)[ChooseIconEntry(*two, 16, 16)].id, 1);
}

TEST(IconGroup, DamagedDirectoriesAreRefused) {
    auto good = Group({{16, 16, 4, 1}});
    EXPECT_TRUE(ParseIconGroup(good));
    EXPECT_FALSE(ParseIconGroup(good, true)) << "an icon group is no cursor group";
    auto lying = Group({{16, 16, 4, 1}}, 5);  // claims five entries, holds one
    EXPECT_FALSE(ParseIconGroup(lying));
    EXPECT_FALSE(ParseIconGroup(Group({}, 0))) << "no entry";
    auto cut = good;
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(ParseIconGroup(cut));
    EXPECT_FALSE(ParseIconGroup(std::span<const uint8_t>(good.data(), 5)));
    auto reserved = good;
    reserved[0] = 1;
    EXPECT_FALSE(ParseIconGroup(reserved));
    // A size byte of 0 stands for 256.
    auto big = Group({{0, 0, 32, 9}});
    EXPECT_EQ((*ParseIconGroup(big))[0].width, 256);
}

// A 2x2 24-bit icon image: colour rows bottom-up, then the mask rows.
std::vector<uint8_t> TinyImage(int bpp = 24) {
    std::vector<uint8_t> d(40, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(d.data() + at, &v, 4); };
    put32(0, 40);
    put32(4, 2);
    put32(8, 4);
    d[12] = 1;
    d[14] = uint8_t(bpp);
    // Row 1 (bottom) then row 0 (top): blue, green / red, white.
    const uint8_t rows[] = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    d.insert(d.end(), rows, rows + sizeof rows);
    const uint8_t mask[] = {0, 0, 0, 0, 0x40, 0, 0, 0};  // top row: the right pixel clear
    d.insert(d.end(), mask, mask + sizeof mask);
    return d;
}

TEST(IconImage, ReadsColoursAndMaskTopDown) {
    auto d = TinyImage();
    auto image = DecodeIconImage(d);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->argb[0], 0xFFFF0000u);  // red, top left
    EXPECT_EQ(image->argb[2], 0xFF0000FFu);  // blue, bottom left
    EXPECT_EQ(image->mask[1], 1);
    EXPECT_EQ(image->mask[0] + image->mask[2] + image->mask[3], 0);
}

TEST(IconImage, TruncatedOrLyingImagesAreRefused) {
    auto good = TinyImage();
    struct Case {
        const char* what;
        size_t at;  // byte to change, or the size to cut to when value < 0
        int value;
    } cases[] = {
        {"cut in the header", 39, -1},
        {"cut in the colour rows", 45, -1},
        {"cut in the mask", good.size() - 1, -1},
        {"zero width", 4, 0},
        {"odd doubled height", 8, 3},
        {"wider than an icon can be", 5, 2},  // 2 + 512
        {"compressed", 16, 1},
        {"unknown depth", 14, 16},
        {"header size past the data", 1, 1},
    };
    for (const Case& c : cases) {
        auto d = good;
        if (c.value < 0)
            d.resize(c.at);
        else
            d[c.at] = uint8_t(c.value);
        EXPECT_FALSE(DecodeIconImage(d)) << c.what;
    }
    // A palette that claims more colours than its depth has.
    auto pal = TinyImage(1);
    pal[32] = 3;
    EXPECT_FALSE(DecodeIconImage(pal));
}

// ---- on the device ----

class IconsTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Install("icons.dll", u"\\Windows\\icons.dll");
    }
};

// A memory DC over a 64x64 bitmap of one colour, for drawing into and reading back.
struct Canvas {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap;
    HGDIOBJ old;
    explicit Canvas(COLORREF ground, int size = 64) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = size;
        bi.bmiHeader.biHeight = -size;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
        RECT r{0, 0, size, size};
        HBRUSH b = CreateSolidBrush(ground);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
};

struct Seen {
    int width = 0, height = 0;
    COLORREF center = CLR_INVALID;
    COLORREF corner = CLR_INVALID;  // drawn over grey: grey where the mask is clear
};

Seen Look(HICON icon) {
    Seen s;
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return s;
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    s.width = bm.bmWidth;
    s.height = bm.bmHeight;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    Canvas c(kGrey);
    DrawIconEx(c.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    s.center = c.At(s.width / 2, s.height / 2);
    s.corner = c.At(0, 0);
    return s;
}

TEST_F(IconsTest, LoadImageChoosesTheGroupsImageForTheSizeAndScalesIt) {
    struct Case {
        int cx, cy;
        UINT flags;
        int width;
        COLORREF center;
    } cases[] = {
        {16, 16, 0, 16, kRed},
        {32, 32, 0, 32, kBlue},
        {24, 24, 0, 24, kBlue},
        {64, 64, 0, 64, kGreen},  // no 64-pixel image: the 48 one, scaled
        {0, 0, LR_DEFAULTSIZE, 32, kBlue},
        {0, 0, 0, 32, kBlue},  // the system's size picks, the image keeps its own size
        {40, 40, 0, 40, kGreen},
    };
    OnDeviceVoid([&] {
        HMODULE m = LoadLibraryW(u"icons.dll");
        ASSERT_NE(m, nullptr);
        for (const Case& c : cases) {
            HICON icon = static_cast<HICON>(
                LoadImageW(m, MAKEINTRESOURCE(IDI_SIZES), IMAGE_ICON, c.cx, c.cy, c.flags));
            ASSERT_NE(icon, nullptr) << c.cx;
            Seen s = Look(icon);
            EXPECT_EQ(s.width, c.width) << c.cx;
            EXPECT_EQ(s.height, c.width) << c.cx;
            EXPECT_EQ(s.center, c.center) << c.cx;
            EXPECT_EQ(s.corner, kGrey) << "the clear border shows what is beneath, at " << c.cx;
            EXPECT_TRUE(DestroyIcon(icon));
        }
        FreeLibrary(m);
    });
}

TEST_F(IconsTest, DrawIconExCombinesMaskAndColoursAsThePlatformDoes) {
    OnDeviceVoid([&] {
        HMODULE m = LoadLibraryW(u"icons.dll");
        HICON icon = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCE(IDI_SIZES), IMAGE_ICON, 16, 16, 0));
        ASSERT_NE(icon, nullptr);
        struct Case {
            UINT flags;
            COLORREF border, inside;
        } cases[] = {
            {DI_NORMAL, kGrey, kRed},
            {DI_MASK, kGrey, kBlack},  // the AND mask alone: black where the icon is solid
            {DI_IMAGE, kBlack, kRed},  // the colours alone: black under the mask
        };
        for (const Case& c : cases) {
            Canvas canvas(kGrey);
            ASSERT_TRUE(DrawIconEx(canvas.dc, 10, 10, icon, 0, 0, 0, nullptr, c.flags));
            EXPECT_EQ(canvas.At(10, 10), c.border) << c.flags;
            EXPECT_EQ(canvas.At(17, 17), c.inside) << c.flags;
            EXPECT_EQ(canvas.At(9, 17), kGrey) << "nothing drawn left of the icon";
            EXPECT_EQ(canvas.At(26, 17), kGrey) << "nothing drawn right of the icon";
        }
        // Stretched to 32: the clear border doubles too.
        Canvas big(kGrey);
        ASSERT_TRUE(DrawIconEx(big.dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL));
        EXPECT_EQ(big.At(3, 16), kGrey);
        EXPECT_EQ(big.At(4, 16), kRed);
        EXPECT_EQ(big.At(32, 16), kGrey);

        // The alpha icon blends: white at half over black, its left column fully clear.
        HICON alpha = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCE(IDI_ALPHA), IMAGE_ICON, 16, 16, 0));
        ASSERT_NE(alpha, nullptr);
        Canvas dark(kBlack);
        ASSERT_TRUE(DrawIconEx(dark.dc, 0, 0, alpha, 0, 0, 0, nullptr, DI_NORMAL));
        EXPECT_EQ(dark.At(0, 5), kBlack);
        EXPECT_EQ(dark.At(5, 5), RGB(128, 128, 128));
        // The PNG icon: cyan, its top row clear.
        HICON png = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCE(IDI_PNG), IMAGE_ICON, 32, 32, 0));
        ASSERT_NE(png, nullptr);
        Canvas light(kWhite);
        ASSERT_TRUE(DrawIconEx(light.dc, 0, 0, png, 0, 0, 0, nullptr, DI_NORMAL));
        EXPECT_EQ(light.At(5, 0), kWhite);
        EXPECT_EQ(light.At(5, 1), kCyan);

        // A destroyed icon draws nothing and says so.
        ASSERT_TRUE(DestroyIcon(icon));
        Canvas after(kGrey);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(DrawIconEx(after.dc, 10, 10, icon, 0, 0, 0, nullptr, DI_NORMAL));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_EQ(after.At(17, 17), kGrey);
        DestroyIcon(alpha);
        DestroyIcon(png);
        FreeLibrary(m);
    });
}

TEST_F(IconsTest, LoadIconIsSharedAndOutlivesItsModule) {
    OnDeviceVoid([&] {
        HMODULE m = LoadLibraryW(u"icons.dll");
        HICON a = LoadIconW(m, MAKEINTRESOURCE(IDI_SIZES));
        HICON b = LoadIconW(m, MAKEINTRESOURCE(IDI_SIZES));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a, b);
        EXPECT_EQ(Look(a).width, GetSystemMetrics(SM_CXICON));
        // Destroying a shared icon leaves it for its other holders.
        EXPECT_TRUE(DestroyIcon(a));
        HICON own = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCE(IDI_SIZES), IMAGE_ICON, 16, 16, 0));
        EXPECT_NE(own, a);
        FreeLibrary(m);
        // The pixels were copied: a dialog keeps its pictures after its module goes.
        EXPECT_EQ(Look(b).center, kBlue);
        EXPECT_EQ(Look(own).center, kRed);
        // The system's icons come with a null instance; an unknown number does not.
        HICON app = LoadIconW(nullptr, IDI_APPLICATION);
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app, LoadIconW(nullptr, IDI_APPLICATION));
        EXPECT_NE(Look(app).center, kGrey);
        SetLastError(0xdeadbeef);
        EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCE(32700)), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
        SetLastError(0xdeadbeef);
        HMODULE again = LoadLibraryW(u"icons.dll");
        EXPECT_EQ(LoadIconW(again, MAKEINTRESOURCE(999)), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
        FreeLibrary(again);
    });
}

// ---- damaged resources, made here as a .res file and loaded as a data file ----

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, uint16_t(x));
    Put16(v, uint16_t(x >> 16));
}

// One .res entry with ordinal type and name.
void AddEntry(std::vector<uint8_t>& res, uint16_t type, uint16_t name, const std::vector<uint8_t>& data) {
    Put32(res, uint32_t(data.size()));
    Put32(res, 32);
    Put16(res, 0xFFFF);
    Put16(res, type);
    Put16(res, 0xFFFF);
    Put16(res, name);
    Put32(res, 0);
    Put16(res, 0x1030);
    Put16(res, 0);
    Put32(res, 0);
    Put32(res, 0);
    res.insert(res.end(), data.begin(), data.end());
    while (res.size() % 4) res.push_back(0);
}

TEST_F(IconsTest, TruncatedOrLyingGroupsAndImagesAreRefused) {
    std::vector<uint8_t> res;
    AddEntry(res, 0, 0, {});
    auto image = TinyImage();
    auto cutImage = image;
    cutImage.resize(44);
    AddEntry(res, 3, 1, image);
    AddEntry(res, 3, 2, cutImage);
    AddEntry(res, 3, 3, {});
    AddEntry(res, 14, 10, Group({{2, 2, 24, 1}}));     // good
    AddEntry(res, 14, 11, Group({{2, 2, 24, 1}}, 9));  // count past the end
    AddEntry(res, 14, 12, Group({{2, 2, 24, 2}}));     // image cut short
    AddEntry(res, 14, 13, Group({{2, 2, 24, 77}}));    // image missing
    AddEntry(res, 14, 14, Group({{2, 2, 24, 3}}));     // zero-size image
    auto zeroClaim = Group({{2, 2, 24, 1}});
    zeroClaim[6 + 8] = 0;  // the entry claims no bytes
    AddEntry(res, 14, 15, zeroClaim);
    std::vector<uint8_t> header = {0, 0, 1};
    AddEntry(res, 14, 16, header);  // shorter than a directory's header
    auto host = temp_.Path() / "bad.res";
    std::ofstream(host, std::ios::binary)
        .write(reinterpret_cast<const char*>(res.data()), std::streamsize(res.size()));
    ASSERT_TRUE(Dev().Files().PutFile(host, u"\\bad.res", false).Ok());

    OnDeviceVoid([&] {
        HMODULE m = LoadLibraryExW(u"\\bad.res", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(m, nullptr);
        HICON good = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCE(10), IMAGE_ICON, 0, 0, 0));
        ASSERT_NE(good, nullptr) << "the fixture's good group loads";
        EXPECT_EQ(Look(good).width, 2);
        for (uint16_t id : {11, 12, 13, 14, 15, 16}) {
            SetLastError(0xdeadbeef);
            EXPECT_EQ(LoadImageW(m, MAKEINTRESOURCE(id), IMAGE_ICON, 16, 16, 0), nullptr) << id;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND)) << id;
        }
        FreeLibrary(m);
    });
}

TEST_F(IconsTest, BitmapsAndPicturesOfCustomTypes) {
    OnDeviceVoid([&] {
        HMODULE m = LoadLibraryW(u"icons.dll");
        HBITMAP bmp = static_cast<HBITMAP>(LoadImageW(m, MAKEINTRESOURCE(IDB_RGB), IMAGE_BITMAP, 0, 0, 0));
        ASSERT_NE(bmp, nullptr);
        BITMAP bm{};
        GetObjectW(bmp, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, 4);
        EXPECT_EQ(bm.bmHeight, 2);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bmp);
        EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
        EXPECT_EQ(GetPixel(dc, 1, 1), kBlack);
        // Asked for another size, the bitmap is stretched to it.
        HBITMAP wide = static_cast<HBITMAP>(LoadImageW(m, MAKEINTRESOURCE(IDB_RGB), IMAGE_BITMAP, 8, 4, 0));
        ASSERT_NE(wide, nullptr);
        SelectObject(dc, wide);
        EXPECT_EQ(GetPixel(dc, 1, 1), kRed);
        EXPECT_EQ(GetPixel(dc, 7, 3), RGB(255, 255, 0));
        // Pictures that windres carries as the custom types GIF and PNG.
        HBITMAP gif = SHLoadImageResource(m, IDR_PICTURE_GIF);
        HBITMAP png = SHLoadImageResource(m, IDR_PICTURE_PNG);
        ASSERT_NE(gif, nullptr);
        ASSERT_NE(png, nullptr);
        SelectObject(dc, gif);
        EXPECT_EQ(GetPixel(dc, 2, 0), kBlue);
        SelectObject(dc, png);
        EXPECT_EQ(GetPixel(dc, 1, 0), kGreen);
        SelectObject(dc, old);
        DeleteDC(dc);
        SetLastError(0xdeadbeef);
        EXPECT_EQ(SHLoadImageResource(m, 999), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
        EXPECT_EQ(LoadBitmapW(m, MAKEINTRESOURCE(999)), nullptr);
        for (HBITMAP b : {bmp, wide, gif, png}) DeleteObject(b);
        FreeLibrary(m);
    });
}

TEST_F(IconsTest, ExtractIconExTakesAFilesGroupsInOrder) {
    OnDeviceVoid([&] {
        EXPECT_EQ(ExtractIconExW(u"\\Windows\\icons.dll", -1, nullptr, nullptr, 0), 3u);
        HICON large[2] = {}, small[2] = {};
        ASSERT_EQ(ExtractIconExW(u"\\Windows\\icons.dll", 0, large, small, 2), 2u);
        EXPECT_EQ(Look(large[0]).width, GetSystemMetrics(SM_CXICON));
        EXPECT_EQ(Look(large[0]).center, kBlue);
        EXPECT_EQ(Look(small[0]).width, GetSystemMetrics(SM_CXSMICON));
        EXPECT_EQ(Look(small[0]).center, kRed);
        EXPECT_EQ(Look(large[1]).corner, kGrey);  // IDI_ALPHA: its left column clear
        // A negative index names the group by its number.
        HICON byId = nullptr;
        ASSERT_EQ(ExtractIconExW(u"icons.dll", -IDI_PNG, &byId, nullptr, 1), 1u);
        EXPECT_EQ(Look(byId).center, kCyan);
        EXPECT_EQ(ExtractIconExW(u"icons.dll", 3, large, nullptr, 1), 0u) << "past the last group";
        EXPECT_EQ(ExtractIconExW(u"\\Windows\\missing.dll", 0, large, nullptr, 1), 0u);
        for (HICON h : {large[0], large[1], small[0], small[1], byId}) DestroyIcon(h);
    });
}

// The mask GetIconInfo hands out is monochrome whatever the icon's depth: clear in the icon's clear border,
// set nowhere inside it.
TEST_F(IconsTest, TheMaskOfAnIconIsMonochrome) {
    struct Case {
        int size;  // 16 is the group's 4-bit image, 32 its 24-bit one
        COLORREF center;
    };
    for (const Case& c : {Case{16, kRed}, Case{32, kBlue}}) {
        OnDeviceVoid([&] {
            HMODULE m = LoadLibraryW(u"icons.dll");
            HICON icon =
                static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCE(IDI_SIZES), IMAGE_ICON, c.size, c.size, 0));
            EXPECT_EQ(Look(icon).center, c.center);
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(icon, &info));
            BITMAP bm{};
            ASSERT_TRUE(GetObjectW(info.hbmMask, sizeof bm, &bm));
            EXPECT_EQ(bm.bmBitsPixel, 1) << c.size;
            EXPECT_EQ(bm.bmWidth, c.size);
            EXPECT_EQ(bm.bmHeight, c.size);
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, info.hbmMask);
            int border = c.size / 8;
            EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255)) << c.size;
            EXPECT_EQ(GetPixel(dc, c.size - 1, border), RGB(255, 255, 255)) << c.size;
            EXPECT_EQ(GetPixel(dc, border, border), RGB(0, 0, 0)) << c.size;
            EXPECT_EQ(GetPixel(dc, c.size / 2, c.size / 2), RGB(0, 0, 0)) << c.size;
            SelectObject(dc, old);
            DeleteDC(dc);
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            DestroyIcon(icon);
            FreeLibrary(m);
        });
    }
}

// A module's cursor comes from its cursor group at the system's cursor size, with its hot spot and mask; the
// system's cursors stay numbers.
TEST_F(IconsTest, CursorsLoadFromAModuleAndFromTheSystem) {
    Install("every.dll", u"\\Windows\\every.dll");
    OnDeviceVoid([&] {
        HMODULE m = LoadLibraryW(u"every.dll");
        ASSERT_NE(m, nullptr);
        HCURSOR pen = LoadCursorW(m, MAKEINTRESOURCE(IDC_EVERY_CURSOR));
        ASSERT_NE(pen, nullptr);
        EXPECT_EQ(LoadCursorW(m, MAKEINTRESOURCE(IDC_EVERY_CURSOR)), pen) << "loaded cursors are shared";
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(pen), &info));
        EXPECT_FALSE(info.fIcon);
        EXPECT_EQ(info.xHotspot, 3u);
        EXPECT_EQ(info.yHotspot, 5u);
        BITMAP bm{};
        GetObjectW(info.hbmMask, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, GetSystemMetrics(SM_CXCURSOR));
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, info.hbmMask);
        EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 255, 255)) << "clear around the square";
        EXPECT_EQ(GetPixel(dc, 16, 16), RGB(0, 0, 0)) << "the square";
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        SetCursor(pen);
        EXPECT_EQ(GetCursor(), pen);
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        EXPECT_TRUE(DestroyCursor(pen));

        struct Missing {
            HINSTANCE module;
            LPCWSTR name;
        };
        for (const Missing& c : {Missing{m, MAKEINTRESOURCE(IDI_EVERY_ICON)}, Missing{m, MAKEINTRESOURCE(999)},
                                 Missing{nullptr, MAKEINTRESOURCE(IDC_EVERY_CURSOR)}}) {
            SetLastError(0);
            EXPECT_EQ(LoadCursorW(c.module, c.name), nullptr) << reinterpret_cast<uintptr_t>(c.name);
            EXPECT_NE(GetLastError(), 0u);
        }
        EXPECT_NE(LoadCursorW(nullptr, IDC_WAIT), nullptr);
        FreeLibrary(m);
    });
}

TEST_F(IconsTest, IconsMadeFromBitmapsAndBackAgree) {
    OnDeviceVoid([&] {
        HMODULE m = LoadLibraryW(u"icons.dll");
        HICON icon = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCE(IDI_SIZES), IMAGE_ICON, 16, 16, 0));
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        EXPECT_TRUE(info.fIcon);
        HICON copy = CreateIconIndirect(&info);
        ASSERT_NE(copy, nullptr);
        Seen a = Look(icon), b = Look(copy);
        EXPECT_EQ(a.center, b.center);
        EXPECT_EQ(b.corner, kGrey);
        // Without a mask the icon is solid.
        ICONINFO solid{TRUE, 0, 0, nullptr, info.hbmColor};
        HICON noMask = CreateIconIndirect(&solid);
        ASSERT_NE(noMask, nullptr);
        EXPECT_EQ(Look(noMask).corner, kBlack);
        ICONINFO none{TRUE, 0, 0, info.hbmMask, nullptr};
        SetLastError(0xdeadbeef);
        EXPECT_EQ(CreateIconIndirect(&none), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        for (HICON h : {icon, copy, noMask}) DestroyIcon(h);
        FreeLibrary(m);
    });
}

// The translated resource library calls are looked up by name, as a program that loads coredll would.
using GetLibraryFn = HMODULE (*)(HMODULE);
using SetLibraryFn = BOOL (*)(HMODULE, HMODULE);

TEST_F(IconsTest, ATranslatedResourceLibraryIsSearchedFirst) {
    auto tr = std::filesystem::path(LX_TEST_BUILD_DIR) / "icons_tr.res";
    ASSERT_TRUE(Dev().Files().PutFile(tr, u"\\Windows\\icons.dll.0405.mui", false).Ok());
    OnDeviceVoid([&] {
        HMODULE core = LoadLibraryW(u"coredll.dll");
        auto get = reinterpret_cast<GetLibraryFn>(GetProcAddress(core, "GetModuleResourceLibrary"));
        auto set = reinterpret_cast<SetLibraryFn>(GetProcAddress(core, "SetModuleResourceLibrary"));
        ASSERT_NE(get, nullptr);
        ASSERT_NE(set, nullptr);
        HMODULE m = LoadLibraryW(u"icons.dll");
        HMODULE data = LoadLibraryExW(u"\\Windows\\icons.dll.0405.mui", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(get(m), nullptr);
        WCHAR text[32] = {};
        LoadStringW(m, IDS_WHOSE, text, 32);
        EXPECT_EQ(std::u16string(text), u"own");

        ASSERT_TRUE(set(m, data));
        EXPECT_EQ(get(m), data);
        LoadStringW(m, IDS_WHOSE, text, 32);
        EXPECT_EQ(std::u16string(text), u"translated");
        HICON translated = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCE(IDI_PNG), IMAGE_ICON, 16, 16, 0));
        EXPECT_EQ(Look(translated).center, RGB(192, 192, 192)) << "the translation's alpha icon over grey";
        // A group the translation lacks keeps the module's own images, though the translation holds an
        // image of the same number.
        HICON own = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCE(IDI_SIZES), IMAGE_ICON, 16, 16, 0));
        EXPECT_EQ(Look(own).center, kRed);
        EXPECT_NE(FindResourceW(m, MAKEINTRESOURCE(IDB_RGB), RT_BITMAP), nullptr);

        // 0 and -1 mean none, as the platform's module record reads them.
        ASSERT_TRUE(set(m, reinterpret_cast<HMODULE>(intptr_t{-1})));
        EXPECT_EQ(get(m), nullptr);
        LoadStringW(m, IDS_WHOSE, text, 32);
        EXPECT_EQ(std::u16string(text), u"own");
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(set(m, reinterpret_cast<HMODULE>(uintptr_t(0x4444))));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        // A library freed after it was set is no longer the module's.
        ASSERT_TRUE(set(m, data));
        FreeLibrary(data);
        EXPECT_EQ(get(m), nullptr);
        LoadStringW(m, IDS_WHOSE, text, 32);
        EXPECT_EQ(std::u16string(text), u"own");
        DestroyIcon(translated);
        DestroyIcon(own);
        FreeLibrary(m);
    });
}

TEST_F(IconsTest, TheWaitAndArrowCursors) {
    OnDeviceVoid([&] {
        HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT), arrow = LoadCursorW(nullptr, IDC_ARROW);
        ASSERT_NE(wait, nullptr);
        ASSERT_NE(arrow, nullptr);
        EXPECT_NE(wait, arrow);
        HCURSOR before = SetCursor(wait);
        EXPECT_EQ(GetCursor(), wait);
        EXPECT_EQ(SetCursor(arrow), wait);
        EXPECT_EQ(GetCursor(), arrow);
        SetCursor(before);
        EXPECT_EQ(LoadImageW(nullptr, IDC_WAIT, IMAGE_CURSOR, 0, 0, LR_SHARED), wait);
    });
}

}  // namespace

// ---- SHGetFileInfo ----

class FileInfoTest : public IconsTest {
  protected:
    void SetUp() override {
        IconsTest::SetUp();
        Install("shellprog.exe", u"\\Windows\\shellprog.exe");  // a program without icons
        OnDeviceVoid([&] {
            // Text documents show the icon their type names.
            SetDefault(u".txt", u"txtfile");
            SetDefault(u"txtfile", u"Text Document");
            SetDefault(u"txtfile\\DefaultIcon", u"\\Windows\\icons.dll,-102");
            CreateDirectoryW(u"\\My Documents", nullptr);
            for (const char16_t* name : {u"\\My Documents\\a.txt", u"\\My Documents\\b.xyz"}) {
                HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
                CloseHandle(h);
            }
        });
    }
    static void SetDefault(const char16_t* key, const char16_t* value) {
        HKEY h = nullptr;
        DWORD disposition = 0;
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, 0, nullptr, &h, &disposition);
        RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       DWORD((std::char_traits<char16_t>::length(value) + 1) * sizeof(WCHAR)));
        RegCloseKey(h);
    }
};

TEST_F(FileInfoTest, TheSystemSmallIconListHoldsEveryFilesIcon) {
    struct Case {
        const char16_t* path;
        int index;        // the fixed images: 0 document, 1 folder, 2 program; -1 for one of the file's own
        COLORREF center;  // of its small icon drawn over grey; CLR_INVALID to leave unchecked
        const char16_t* type;
    } cases[] = {
        {u"\\Windows", 1, CLR_INVALID, u"Folder"},
        {u"\\Windows\\shellprog.exe", 2, CLR_INVALID, u"Application"},
        {u"\\Windows\\icons.dll", -1, kRed, u"Application Extension"},
        {u"\\My Documents\\a.txt", -1, kCyan, u"Text Document"},
        {u"\\My Documents\\b.xyz", 0, CLR_INVALID, u"XYZ File"},
    };
    OnDeviceVoid([&] {
        SHFILEINFOW info{};
        auto list = reinterpret_cast<HIMAGELIST>(
            SHGetFileInfoW(u"\\Windows", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
        ASSERT_NE(list, nullptr);
        int cx = 0, cy = 0;
        ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
        EXPECT_EQ(cx, GetSystemMetrics(SM_CXSMICON));
        auto large = reinterpret_cast<HIMAGELIST>(
            SHGetFileInfoW(u"\\Windows", 0, &info, sizeof info, SHGFI_SYSICONINDEX));
        ASSERT_TRUE(ImageList_GetIconSize(large, &cx, &cy));
        EXPECT_EQ(cx, GetSystemMetrics(SM_CXICON));

        for (const Case& c : cases) {
            SHFILEINFOW fi{};
            fi.iIcon = -5;
            DWORD_PTR got =
                SHGetFileInfoW(c.path, 0, &fi, sizeof fi,
                               SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_TYPENAME | SHGFI_DISPLAYNAME);
            EXPECT_EQ(reinterpret_cast<HIMAGELIST>(got), list) << "one system list";
            if (c.index >= 0)
                EXPECT_EQ(fi.iIcon, c.index);
            else
                EXPECT_GE(fi.iIcon, 3);
            EXPECT_LT(fi.iIcon, ImageList_GetImageCount(list));
            EXPECT_EQ(std::u16string(fi.szTypeName), c.type);
            if (c.center != CLR_INVALID) {
                Canvas canvas(kGrey);
                ASSERT_TRUE(ImageList_Draw(list, fi.iIcon, canvas.dc, 0, 0, ILD_TRANSPARENT));
                EXPECT_EQ(canvas.At(cx / 4, cx / 4), c.center);
                EXPECT_EQ(canvas.At(0, 0), kGrey);
            }
            // Asked again, a file keeps its place in the list.
            SHFILEINFOW again{};
            SHGetFileInfoW(c.path, 0, &again, sizeof again, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
            EXPECT_EQ(again.iIcon, fi.iIcon);
        }
        SHFILEINFOW fi{};
        SHGetFileInfoW(u"\\My Documents\\a.txt", 0, &fi, sizeof fi, SHGFI_DISPLAYNAME);
        EXPECT_EQ(std::u16string(fi.szDisplayName), u"a.txt");
        SetLastError(0xdeadbeef);
        EXPECT_EQ(SHGetFileInfoW(u"\\Windows\\missing.exe", 0, &fi, sizeof fi, SHGFI_SYSICONINDEX), 0u);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
        // With the attributes given, the file need not exist: a program without an icon.
        SHGetFileInfoW(u"\\Windows\\missing.exe", FILE_ATTRIBUTE_NORMAL, &fi, sizeof fi,
                       SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES);
        EXPECT_EQ(fi.iIcon, 2);
    });
}

TEST_F(FileInfoTest, SHGFI_ICONHandsOutAnIconAndADefaultForProgramsWithout) {
    OnDeviceVoid([&] {
        SHFILEINFOW fi{};
        ASSERT_TRUE(
            SHGetFileInfoW(u"\\Windows\\shellprog.exe", 0, &fi, sizeof fi, SHGFI_ICON | SHGFI_SMALLICON));
        ASSERT_NE(fi.hIcon, nullptr);
        Seen program = Look(fi.hIcon);
        EXPECT_EQ(program.width, GetSystemMetrics(SM_CXSMICON));
        // The default program icon is the system's application icon at that size.
        HICON app = static_cast<HICON>(
            LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, program.width, program.width, 0));
        Seen want = Look(app);
        EXPECT_EQ(program.center, want.center);
        EXPECT_EQ(program.corner, want.corner);
        EXPECT_TRUE(DestroyIcon(fi.hIcon));

        ASSERT_TRUE(SHGetFileInfoW(u"\\Windows\\icons.dll", 0, &fi, sizeof fi, SHGFI_ICON));
        Seen own = Look(fi.hIcon);
        EXPECT_EQ(own.width, GetSystemMetrics(SM_CXICON));
        EXPECT_EQ(own.center, kBlue);
        DestroyIcon(fi.hIcon);
        EXPECT_EQ(SHGetFileInfoW(u"\\Windows\\icons.dll", 0, &fi, 8, SHGFI_ICON), 0u) << "a record too small";

        // The shell's own pictures and the system's icons, large and small, for a person to look at.
        auto large =
            reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(u"\\Windows", 0, &fi, sizeof fi, SHGFI_SYSICONINDEX));
        auto small = reinterpret_cast<HIMAGELIST>(
            SHGetFileInfoW(u"\\Windows", 0, &fi, sizeof fi, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
        Canvas sheet(kWhite, 64 * 4);
        for (int i = 0; i < 3; ++i) {
            ImageList_Draw(large, i, sheet.dc, 8 + i * 40, 8, ILD_TRANSPARENT);
            ImageList_Draw(small, i, sheet.dc, 8 + i * 40, 48, ILD_TRANSPARENT);
        }
        int x = 8;
        for (LPCWSTR id : {IDI_APPLICATION, IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK}) {
            DrawIcon(sheet.dc, x, 80, LoadIconW(nullptr, id));
            x += 40;
        }
        EXPECT_TRUE(gdi::WritePng(*gdi::SurfaceOfBitmap(sheet.bitmap),
                                  std::string(LX_TEST_BUILD_DIR) + "/system_icons.png"));
    });
}

// A title brush cut out of a picture: the part behind a control, tiled from the control's own corner.
TEST_F(IconsTest, APatternBrushCutFromAPictureTilesFromTheControlsCorner) {
    OnDeviceVoid([&] {
        HMODULE m = LoadLibraryW(u"icons.dll");
        HBITMAP header = SHLoadImageResource(m, IDR_PICTURE_GIF);
        ASSERT_NE(header, nullptr);
        // The "control" lies at (1, 0), 3 by 2 pixels: green, blue, magenta over black, grey, yellow.
        HDC src = CreateCompatibleDC(nullptr), cut = CreateCompatibleDC(nullptr);
        HGDIOBJ oldSrc = SelectObject(src, header);
        HBITMAP piece = CreateCompatibleBitmap(src, 3, 2);
        HGDIOBJ oldCut = SelectObject(cut, piece);
        BitBlt(cut, 0, 0, 3, 2, src, 1, 0, SRCCOPY);
        SelectObject(cut, oldCut);
        HBRUSH brush = CreatePatternBrush(piece);
        ASSERT_NE(brush, nullptr);
        Canvas control(kWhite);
        RECT r{0, 0, 6, 2};
        ASSERT_TRUE(FillRect(control.dc, &r, brush));
        const COLORREF top[] = {kGreen, kBlue, RGB(255, 0, 255)},
                       bottom[] = {kBlack, kGrey, RGB(255, 255, 0)};
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(control.At(x, 0), top[x % 3]) << x;
            EXPECT_EQ(control.At(x, 1), bottom[x % 3]) << x;
        }
        DeleteObject(brush);
        DeleteObject(piece);
        SelectObject(src, oldSrc);
        DeleteDC(src);
        DeleteDC(cut);
        DeleteObject(header);
        FreeLibrary(m);
    });
}
