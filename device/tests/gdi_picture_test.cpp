// Picture loading with SHLoadImageFile from files made by ImageMagick (see data/pictures/README.md), and
// malformed pictures that must fail cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "device_fixture.h"
#include "gdi/pictures.h"
#include "gdi/surface.h"
#include "lx/errors.h"
#include "lx/imaging.h"

namespace {

// The folder is derived from __FILE__, so the pictures are read from the source tree beside this
// file. That tree must still be reachable, under the path the compiler was given, when the tests
// run.
const std::filesystem::path kPictures = std::filesystem::path(__FILE__).parent_path() / "data" / "pictures";

// A file that cannot be opened yields an empty vector rather than an error, so tests that index or
// slice the result rely on the data files being present.
std::vector<uint8_t> ReadHost(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Pictures reach the device as host files copied into \Temp: Put sends a stored one under its own
// name, PutBytes one built in memory. Tests then load them by device path.
class GdiPictures : public lx::test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        (void)Dev().Files().CreateFolder(u"\\Temp");
    }
    // A failed ASSERT_TRUE returns from this helper only; the calling test carries on.
    void Put(const std::string& name) {
        auto r = Dev().Files().PutFile(kPictures / name, u"\\Temp\\" + lx::FromUtf8(name), false);
        ASSERT_TRUE(r.Ok()) << name;
    }
    void PutBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::filesystem::path host = temp_.Path() / name;
        // The stream is a temporary that ends with this statement, so the file is flushed and
        // closed before PutFile reads it.
        std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        ASSERT_TRUE(Dev().Files().PutFile(host, u"\\Temp\\" + lx::FromUtf8(name), false).Ok());
    }
};

TEST_F(GdiPictures, EachFormatLoadsItsPixels) {
    // Indexed as [y][x], with the top row first.
    const COLORREF expected[2][4] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 0, 255)},
                                     {RGB(255, 255, 255), RGB(0, 0, 0), RGB(128, 128, 128), RGB(255, 255, 0)}};
    for (const char* name : {"rgb4x2.png", "rgb4x2.gif", "rgb4x2_24.bmp", "rgb4x2_8.bmp"}) {
        Put(name);
        OnDeviceVoid([&] {
            HBITMAP bm = SHLoadImageFile((u"\\Temp\\" + lx::FromUtf8(name)).c_str());
            ASSERT_NE(bm, nullptr) << name;
            BITMAP info;
            ASSERT_EQ(GetObject(bm, sizeof info, &info), int(sizeof info));
            EXPECT_EQ(info.bmWidth, 4);
            EXPECT_EQ(info.bmHeight, 2);
            // Even the palette formats, GIF and the 8-bit BMP, come out as 24-bit bitmaps when
            // nothing is transparent.
            EXPECT_EQ(info.bmBitsPixel, 24) << name;
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, bm);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(dc, x, y), expected[y][x]) << name << " " << x << "," << y;
            // The bitmap has to leave the DC before it is deleted, because GDI does not delete a
            // bitmap that is still selected.
            SelectObject(dc, old);
            DeleteDC(dc);
            DeleteObject(bm);
        });
    }
}

TEST_F(GdiPictures, JpegIsCloseToItsColour) {
    Put("flat16.jpg");
    OnDeviceVoid([&] {
        HBITMAP bm = SHLoadImageFile(u"\\Temp\\flat16.jpg");
        ASSERT_NE(bm, nullptr);
        auto s = lx::gdi::SurfaceOfBitmap(bm);
        ASSERT_TRUE(s);
        ASSERT_EQ(s->Width(), 16);
        COLORREF c = s->GetPixel(8, 8);
        // JPEG is lossy, so each channel may differ by 4.
        EXPECT_NEAR(GetRValue(c), 0x30, 4);
        EXPECT_NEAR(GetGValue(c), 0x60, 4);
        EXPECT_NEAR(GetBValue(c), 0xC0, 4);
        DeleteObject(bm);
    });
}

TEST_F(GdiPictures, TransparencyBecomesAlphaInA32BitPicture) {
    for (const char* name : {"alpha4x2.png", "alpha4x2.gif"}) {
        // Pointer and size come from two separate reads of the same file. Both temporaries live
        // until the full expression ends, so the bytes stay valid during the call.
        auto p = lx::gdi::DecodePicture(ReadHost(kPictures / name).data(), ReadHost(kPictures / name).size());
        ASSERT_TRUE(p) << name;
        EXPECT_TRUE(p->alpha) << name;
        // Pixels are 0xAARRGGBB, so the shift leaves only the alpha: the last pixel of the top row
        // is fully transparent.
        EXPECT_EQ(p->argb[3] >> 24, 0u) << name;
        EXPECT_EQ(p->argb[0], 0xFFFF0000u) << name;
        Put(name);
        OnDeviceVoid([&] {
            HBITMAP bm = SHLoadImageFile((u"\\Temp\\" + lx::FromUtf8(name)).c_str());
            ASSERT_NE(bm, nullptr);
            EXPECT_EQ(lx::gdi::SurfaceOfBitmap(bm)->BitsPerPixel(), 32);
            DeleteObject(bm);
        });
    }
}

TEST_F(GdiPictures, MalformedOrMissingPicturesFail) {
    std::vector<uint8_t> png = ReadHost(kPictures / "rgb4x2.png");
    std::vector<uint8_t> jpg = ReadHost(kPictures / "flat16.jpg");
    std::vector<uint8_t> bmp = ReadHost(kPictures / "rgb4x2_24.bmp");
    std::vector<uint8_t> gif = ReadHost(kPictures / "rgb4x2.gif");
    std::vector<uint8_t> hugeBmp = bmp;
    // The width is little-endian in bytes 18 to 21, so 4 becomes 0x7F0000FF, which is still
    // positive as a signed number.
    hugeBmp[18] = 0xFF;  // width 0x7FFF00FF-ish: far past the size limit
    hugeBmp[21] = 0x7F;
    std::vector<uint8_t> hugePng = png;
    // PNG stores the width big-endian from byte 16, so 4 becomes 0x7F000004. The chunk's checksum
    // is not updated, yet the expected error is the one for size, not for damage.
    hugePng[16] = 0x7F;  // IHDR width
    PutBytes("short.png", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)));
    PutBytes("short.jpg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + 40));
    // Only pixel data is lost here: two rows of 12 bytes lose their last 10, while the header
    // stays whole.
    PutBytes("short.bmp", std::vector<uint8_t>(bmp.begin(), bmp.end() - 10));
    PutBytes("short.gif", std::vector<uint8_t>(gif.begin(), gif.begin() + 20));
    PutBytes("huge.bmp", hugeBmp);
    PutBytes("huge.png", hugePng);
    PutBytes("text.png", {'h', 'e', 'l', 'l', 'o'});
    OnDeviceVoid([&] {
        // Damaged pictures are a bad format; the huge ones are refused by the size limit before decoding.
        const std::pair<const char16_t*, DWORD> cases[] = {
            {u"\\Temp\\short.png", ERROR_BAD_FORMAT},       {u"\\Temp\\short.jpg", ERROR_BAD_FORMAT},
            {u"\\Temp\\short.bmp", ERROR_BAD_FORMAT},       {u"\\Temp\\short.gif", ERROR_BAD_FORMAT},
            {u"\\Temp\\huge.bmp", ERROR_NOT_ENOUGH_MEMORY}, {u"\\Temp\\huge.png", ERROR_NOT_ENOUGH_MEMORY},
            {u"\\Temp\\text.png", ERROR_BAD_FORMAT}};
        for (const auto& [name, error] : cases) {
            // The marker value proves that the failing call set the error itself.
            SetLastError(0xdeadbeef);
            EXPECT_EQ(SHLoadImageFile(name), nullptr) << lx::ToUtf8(name);
            EXPECT_EQ(GetLastError(), error) << lx::ToUtf8(name);
        }
        SetLastError(0xdeadbeef);
        EXPECT_EQ(SHLoadImageFile(u"\\Temp\\absent.png"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    });
}

}  // namespace
