// Image lists: strips cut into images, masks from a colour or a bitmap, icons added and replaced, drawing
// with the mask, on a background colour and selected, and handles that belong to their process.
#include <gtest/gtest.h>

#include "lx/commctrl.h"
#include "lx/gdi.h"
#include "lx/icons.h"
#include "lx/modules.h"
#include "tests/device_fixture.h"
#include "tests/modules/icons/icons.h"

using namespace lx;
using namespace lx::test;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kMagenta = RGB(255, 0, 255),
                   kGrey = RGB(128, 128, 128), kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// A 24-bit DIB section of width by height in a memory DC.
struct Picture {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    Picture(int width, int height, COLORREF ground) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
        Box(0, 0, width, height, ground);
    }
    ~Picture() {
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    void Box(int l, int t, int r, int b, COLORREF c) {
        RECT rc{l, t, r, b};
        HBRUSH brush = CreateSolidBrush(c);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
    }
    // The bitmap alone, for the calls that take a bitmap no DC holds.
    HBITMAP Release() {
        SelectObject(dc, old);
        return bitmap;
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
};

class ImageListTest : public DeviceTest {};

TEST_F(ImageListTest, AMaskColourLetsTheBackgroundThrough) {
    OnDeviceVoid([&] {
        HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR16, 2, 2);
        ASSERT_NE(list, nullptr);
        // Two images in one strip: red with a magenta hole, blue on magenta.
        Picture strip(32, 16, kMagenta);
        strip.Box(0, 0, 16, 16, kRed);
        strip.Box(4, 4, 8, 8, kMagenta);
        strip.Box(20, 4, 28, 12, kBlue);
        HBITMAP bitmap = strip.Release();
        EXPECT_EQ(ImageList_AddMasked(list, bitmap, kMagenta), 0);
        EXPECT_EQ(ImageList_GetImageCount(list), 2);

        struct Case {
            int image;
            UINT style;
            COLORREF bk;  // the list's background colour
            POINT at;
            COLORREF want;
        } cases[] = {
            {0, ILD_NORMAL, CLR_NONE, {1, 1}, kRed},
            {0, ILD_NORMAL, CLR_NONE, {5, 5}, kGrey},  // the hole shows the background
            {1, ILD_NORMAL, CLR_NONE, {1, 1}, kGrey},
            {1, ILD_NORMAL, CLR_NONE, {6, 6}, kBlue},
            {1, ILD_NORMAL, kWhite, {1, 1}, kWhite},      // drawn on the list's background colour
            {1, ILD_TRANSPARENT, kWhite, {1, 1}, kGrey},  // unless asked to be transparent
            {0, ILD_MASK, CLR_NONE, {1, 1}, kBlack},      // the mask: black where the image is solid
            {0, ILD_MASK, CLR_NONE, {5, 5}, kWhite},
            {1, ILD_SELECTED, CLR_NONE, {1, 1}, kGrey},  // selection blends only what the image covers
        };
        for (const Case& c : cases) {
            ImageList_SetBkColor(list, c.bk);
            Picture canvas(20, 20, kGrey);
            ASSERT_TRUE(ImageList_Draw(list, c.image, canvas.dc, 2, 2, c.style));
            EXPECT_EQ(canvas.At(2 + c.at.x, 2 + c.at.y), c.want) << c.image << " style " << c.style;
            EXPECT_EQ(canvas.At(19, 19), kGrey) << "nothing outside the image";
        }
        // Selected, the blue turns halfway to the highlight colour.
        Picture selected(20, 20, kGrey);
        ImageList_Draw(list, 1, selected.dc, 0, 0, ILD_SELECTED);
        EXPECT_NE(selected.At(6, 6), kBlue);
        EXPECT_NE(selected.At(6, 6), kGrey);

        EXPECT_FALSE(ImageList_Draw(list, 2, selected.dc, 0, 0, ILD_NORMAL)) << "past the last image";
        EXPECT_TRUE(ImageList_Destroy(list));
        SetLastError(0xdeadbeef);
        EXPECT_EQ(ImageList_GetImageCount(list), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(ImageList_Destroy(list));
    });
}

TEST_F(ImageListTest, AMaskBitmapAndIcons) {
    Install("icons.dll", u"\\Windows\\icons.dll");
    OnDeviceVoid([&] {
        HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK, 1, 1);
        Picture image(16, 16, kBlack);
        image.Box(0, 0, 8, 16, kBlue);
        Picture mask(16, 16, kBlack);
        mask.Box(8, 0, 16, 16, kWhite);  // the right half clear
        HBITMAP ib = image.Release(), mb = mask.Release();
        EXPECT_EQ(ImageList_Add(list, ib, mb), 0);

        HMODULE m = LoadLibraryW(u"icons.dll");
        HICON big = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCE(IDI_SIZES), IMAGE_ICON, 32, 32, 0));
        ASSERT_NE(big, nullptr);
        // An icon of another size is scaled to the list's: the 32-pixel blue one with its 4-pixel border.
        EXPECT_EQ(ImageList_AddIcon(list, big), 1);
        int cx = 0, cy = 0;
        ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
        EXPECT_EQ(cx, 16);
        EXPECT_EQ(cy, 16);

        Picture canvas(40, 20, kGrey);
        ImageList_Draw(list, 0, canvas.dc, 0, 0, ILD_TRANSPARENT);
        ImageList_Draw(list, 1, canvas.dc, 20, 0, ILD_TRANSPARENT);
        EXPECT_EQ(canvas.At(2, 8), kBlue);
        EXPECT_EQ(canvas.At(12, 8), kGrey);
        EXPECT_EQ(canvas.At(21, 8), kGrey) << "the icon's clear border";
        EXPECT_EQ(canvas.At(28, 8), kBlue);

        // Replacing an image keeps the count; the icon back out of the list draws the same.
        HICON red = static_cast<HICON>(LoadImageW(m, MAKEINTRESOURCE(IDI_SIZES), IMAGE_ICON, 16, 16, 0));
        EXPECT_EQ(ImageList_ReplaceIcon(list, 0, red), 0);
        EXPECT_EQ(ImageList_GetImageCount(list), 2);
        EXPECT_EQ(ImageList_ReplaceIcon(list, 5, red), -1);
        HICON out = ImageList_GetIcon(list, 0, 0);
        ASSERT_NE(out, nullptr);
        Picture again(16, 16, kGrey);
        DrawIconEx(again.dc, 0, 0, out, 0, 0, 0, nullptr, DI_NORMAL);
        EXPECT_EQ(again.At(8, 8), kRed);
        EXPECT_EQ(again.At(0, 0), kGrey);

        EXPECT_TRUE(ImageList_Remove(list, 0));
        EXPECT_EQ(ImageList_GetImageCount(list), 1);
        EXPECT_TRUE(ImageList_RemoveAll(list));
        EXPECT_EQ(ImageList_GetImageCount(list), 0);
        EXPECT_EQ(ImageList_Add(list, nullptr, nullptr), -1);
        for (HICON h : {big, red, out}) DestroyIcon(h);
        ImageList_Destroy(list);
        FreeLibrary(m);
    });
}

TEST_F(ImageListTest, ListsBelongToTheirProcess) {
    HIMAGELIST list = nullptr;
    OnDeviceVoid([&] {
        list = ImageList_Create(16, 16, ILC_COLOR, 0, 1);
        EXPECT_EQ(ImageList_GetImageCount(list), 0);
        EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR, 0, 1), nullptr);
    });
    ASSERT_NE(list, nullptr);
    OnDeviceVoid([&] {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(ImageList_Destroy(list)) << "another process's list is no list here";
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    });
}

}  // namespace
