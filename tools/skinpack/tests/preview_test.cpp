// skinpack preview: pictures of the keyboard with a skin, checked against a screenshot of the keyboard that
// the test takes itself on a device of its own, and against each other across orientations, states, skins.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "image/profile.h"
#include "kernel/device.h"
#include "kernel/files.h"
#include "kernel/regutil.h"
#include "kernel/text.h"
#include "keygrid.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "lx/user.h"
#include "orientation.h"
#include "preview.h"
#include "user/user.h"

namespace skinpack {
namespace {

namespace fs = std::filesystem;

// pixels holds width times height values, row after row. At relies on that and does not check its
// arguments.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top down
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Reads with libpng's simplified interface, in its required order: the header first, then the
// format, then the pixels. The buffer size depends on the format, so it can be computed only after
// that is set. No value means the file is absent or is not a readable PNG.
std::optional<Picture> ReadPng(const fs::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, which lets the loop below step through
    // the buffer three bytes at a time.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return std::nullopt;
    Picture p;
    p.width = int(image.width);
    p.height = int(image.height);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        p.pixels.push_back(uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return p;
}

// Brings a device surface into the same form as ReadPng, so that the two can be compared pixel by
// pixel.
Picture FromSurface(const lx::gdi::Surface& s) {
    Picture p;
    p.width = s.Width();
    p.height = s.Height();
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            COLORREF c = s.GetPixel(x, y);
            // A COLORREF keeps red in its lowest byte, so red and blue change places: 0x563412
            // becomes 0x123456.
            p.pixels.push_back((c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF));
        }
    }
    return p;
}

size_t Differences(const Picture& a, const Picture& b) {
    // Pictures of different sizes have no pixel pairs to count. SIZE_MAX is larger than any real
    // count and can never pass for a match.
    if (a.width != b.width || a.height != b.height) return SIZE_MAX;
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
}

Picture TurnHalf(const Picture& p) {
    Picture t = p;
    // Reversing the whole row-by-row list reverses both the rows and the pixels within them, which
    // is a half turn and not a mirror image: on 240x320, index 0 changes places with index 76799.
    std::reverse(t.pixels.begin(), t.pixels.end());
    return t;
}

std::string Skin(const char* name) {
    return std::string(LX_SKINS_DIR) + "/" + name + ".lxt";
}

// Drives the built tool through its command line and keeps each test's files in a folder of its
// own. The class has the same name as the function under test, but inside this unnamed namespace
// the class is the one found first.
class Preview : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "skinpack-preview-test-XXXXXX").string();
        // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool; its exit code, with stdout and stderr kept.
    int Run(const std::string& args) {
        // The line goes through the shell, which does the redirection. The module folder is added
        // to each run, so the tool does not fall back on DefaultModuleDir. Both output files are
        // overwritten every time: out_ and err_ describe the latest run only.
        std::string command = std::string(SKINPACK_EXE) + " preview " + args + " --modules " +
                              LX_MODULES_DIR + " >" + (dir_ / "out.txt").string() + " 2>" +
                              (dir_ / "err.txt").string();
        int status = std::system(command.c_str());
        out_ = Read(dir_ / "out.txt");
        err_ = Read(dir_ / "err.txt");
        // std::system returns a wait status and not an exit code. Anything but a normal exit gives
        // -1, which cannot be mistaken for success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The keyboard's own screenshot: its host started by hand on a fresh device of the profile with the skin
    // at the path the keyboard reads, the Orientation setting given, and the Shift key tapped where the
    // keyboard's grid puts it on the screen.
    Picture KeyboardScreenshot(const std::string& skin, const std::string& profile, DWORD orientationSetting,
                               bool tapShift) {
        fs::path image = dir_ / ("own-" + profile);
        lx::Device::CreateImage(image, profile, true);
        lx::Device device(lx::DeviceOptions{image, lx::ClockMode::Simulated});
        device.Boot();
        for (const char* name : {"LXFullKbd.exe", "lxkfull.dll", "lxthm.dll"})
            EXPECT_TRUE(
                device.Files()
                    .PutFile(fs::path(LX_MODULES_DIR) / name, u"\\Windows\\" + lx::FromUtf8(name), false)
                    .Ok());
        EXPECT_TRUE(device.Files().PutFile(skin, u"\\Windows\\lxfkbdth.lxt", false).Ok());
        device.RunInProcess(u"test.exe", [&]() -> DWORD {
            lx::RegWriteString(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora", u"",
                               u"\\Program Files\\Talvero\\Lexora");
            lx::RegWriteDword(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\LXFull", u"Orientation",
                              orientationSetting);
            return 0;
        });
        EXPECT_NE(device.Start(u"\\Windows\\LXFullKbd.exe", u""), nullptr);
        auto wait = [&](DWORD ms) {
            device.RunInProcess(u"test.exe", [ms]() -> DWORD {
                Sleep(ms);
                return 0;
            });
            device.RunUntilIdle();
        };
        // The same time as kSettleMs in preview.cpp. The pictures are compared pixel by pixel, so
        // both must show the keyboard at the same stage.
        wait(1500);
        if (tapShift) {
            // The profile's own size is enough, because this device's display is never turned.
            const int w = device.Prof().width, h = device.Prof().height;
            lxkfull::KeyGrid grid = lxkfull::MakeKeyGrid();
            // As in Shoot, the grid is scaled with the long side across and the point is turned
            // onto the screen afterwards.
            lxkfull::ScaleGrid(grid, std::max(w, h), std::min(w, h));
            const lxkfull::Key* shift = grid.At(lxkfull::kShiftKeyPos);
            POINT centre{(shift->rect.left + shift->rect.right) / 2,
                         (shift->rect.top + shift->rect.bottom) / 2};
            // A landscape screen gives 0 whatever the setting; on 240x320 the setting picks 1 or
            // 3. This must agree with the orientation the keyboard really takes, or the tap lands
            // on another key.
            int orientation = h < w ? 0 : orientationSetting == 1 ? 1 : 3;
            POINT p = lxkfull::PlaneToScreen(orientation, centre, w, h);
            lx::user::InjectPen(device, p.x, p.y, lx::user::PenAction::Down);
            lx::user::InjectPen(device, p.x, p.y, lx::user::PenAction::Up);
            device.RunUntilIdle();
            wait(100);
        }
        // Taken before the close message below, while the keyboard is still on the screen.
        Picture shot = FromSurface(*lx::user::ScreenSnapshot(device));
        device.RunInProcess(u"test.exe", [&]() -> DWORD {
            if (HWND host = FindWindowW(u"TALVERO_FULLKBD", u"LXFullKbd")) PostMessageW(host, WM_CLOSE, 0, 0);
            return 0;
        });
        device.RunUntilIdle();
        return shot;
    }

    fs::path dir_;
    std::string out_, err_;
};

TEST_F(Preview, EveryOrientationMatchesTheKeyboardsOwnScreenshot) {
    ASSERT_EQ(
        Run(Skin("lxfkbdmblack96") + " --profile qvga --state shift -o " + (dir_ / "black.png").string()), 0)
        << err_;
    // A portrait profile: the keyboard's two quarter turns, then the display turned to landscape.
    EXPECT_NE(out_.find("black-1.png: orientation 1 on a 240x320 screen\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("black-3.png: orientation 3 on a 240x320 screen\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("black-0.png: orientation 0 on a 320x240 screen (display turned)\n"),
              std::string::npos)
        << out_;
    // The name given with -o only supplies the folder and the stem; no picture is written under
    // the name itself.
    EXPECT_FALSE(fs::exists(dir_ / "black.png"));
    auto one = ReadPng(dir_ / "black-1.png");
    auto three = ReadPng(dir_ / "black-3.png");
    auto zero = ReadPng(dir_ / "black-0.png");
    // Checked fatally, because the lines below dereference all three.
    ASSERT_TRUE(one && three && zero);

    // Shift is tapped on both sides, by --state shift in the tool and by the last argument here,
    // and not one pixel may differ.
    EXPECT_EQ(Differences(*one, KeyboardScreenshot(Skin("lxfkbdmblack96"), "qvga", 1, true)), 0u);
    EXPECT_EQ(Differences(*three, KeyboardScreenshot(Skin("lxfkbdmblack96"), "qvga", 3, true)), 0u);
    // The keyboard fills the screen, so its other quarter turn is the same picture upside down.
    EXPECT_EQ(Differences(*three, TurnHalf(*one)), 0u);
    // The sides are swapped against the 240x320 profile, which shows that the display itself was
    // turned and not only the keyboard.
    EXPECT_EQ(zero->width, 320);
    EXPECT_EQ(zero->height, 240);
}

TEST_F(Preview, StatesAndSkinsChangeThePicture) {
    ASSERT_EQ(Run(Skin("lxfkbdmblack96") + " --profile qvga-l -o " + (dir_ / "plain.png").string()), 0)
        << err_;
    ASSERT_EQ(
        Run(Skin("lxfkbdmblack96") + " --profile qvga-l --state caps -o " + (dir_ / "caps.png").string()), 0);
    ASSERT_EQ(Run(Skin("lxfkbdmocean96") + " --profile qvga-l -o " + (dir_ / "ocean.png").string()), 0);
    auto plain = ReadPng(dir_ / "plain-0.png");
    auto caps = ReadPng(dir_ / "caps-0.png");
    auto ocean = ReadPng(dir_ / "ocean-0.png");
    ASSERT_TRUE(plain && caps && ocean);
    // For orientation 0 Shoot writes 1 as the Orientation setting, so the same value is passed
    // here.
    EXPECT_EQ(Differences(*plain, KeyboardScreenshot(Skin("lxfkbdmblack96"), "qvga-l", 1, false)), 0u);
    size_t capsChange = Differences(*plain, *caps);
    EXPECT_GT(capsChange, 0u);
    // A quarter of the pixels divides the two kinds of change: on a 320x240 picture that is 19200.
    // The pressed state must stay below it and another skin must go above it.
    EXPECT_LT(capsChange, plain->pixels.size() / 4) << "Caps Lock changes labels and one key, not the skin";
    EXPECT_GT(Differences(*plain, *ocean), plain->pixels.size() / 4)
        << "another skin colours the whole keyboard";
    // A landscape profile's turned display is portrait: both quarter turns again.
    for (const char* name : {"plain-1.png", "plain-3.png"}) {
        auto p = ReadPng(dir_ / name);
        ASSERT_TRUE(p) << name;
        // The width shows that these two were drawn on the turned screen.
        EXPECT_EQ(p->width, 240);
    }
}

// Uses the square profile so that each run draws a single picture, the one ending in -0. The four
// runs cover both layouts in both states, and the counts of differing pixels are then compared.
TEST_F(Preview, ALayoutPutsItsCharactersOnTheKeys) {
    const std::string czech = std::string(LX_LAYOUTS_DIR) + "/Czech.ppk";
    const std::string skin = Skin("lxfkbdmblack96") + " --profile square -o ";
    ASSERT_EQ(Run(skin + (dir_ / "plain.png").string()), 0) << err_;
    ASSERT_EQ(Run(skin + (dir_ / "grid.png").string() + " --state alt"), 0) << err_;
    ASSERT_EQ(Run(skin + (dir_ / "cz.png").string() + " --layout " + czech), 0) << err_;
    ASSERT_EQ(Run(skin + (dir_ / "czalt.png").string() + " --state alt --layout " + czech), 0) << err_;
    auto plain = ReadPng(dir_ / "plain-0.png");
    auto grid = ReadPng(dir_ / "grid-0.png");
    auto cz = ReadPng(dir_ / "cz-0.png");
    auto czAlt = ReadPng(dir_ / "czalt-0.png");
    ASSERT_TRUE(plain && grid && cz && czAlt);
    // Without a layout AltGr changes only the AltGr key's look, the labels stay the grid's; Czech puts its
    // own characters on the keys, and under AltGr others again (a backslash on q, the euro sign on e).
    const size_t keyLookOnly = Differences(*plain, *grid);
    EXPECT_GT(keyLookOnly, 0u);
    EXPECT_GT(Differences(*plain, *cz), 0u);
    // The AltGr key's own look changes in this pair as well. Asking for more than that change
    // alone shows that labels changed too.
    EXPECT_GT(Differences(*cz, *czAlt), keyLookOnly);

    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the tool opens it.
    std::ofstream(dir_ / "junk.ppk") << "not a layout";
    EXPECT_NE(Run(skin + (dir_ / "j.png").string() + " --layout " + (dir_ / "junk.ppk").string()), 0);
    // This is the text Shoot returns when ReadLayout gives no value, so the error has come all the
    // way up to the tool's error output.
    EXPECT_NE(err_.find("is not a layout file"), std::string::npos) << err_;
}

TEST_F(Preview, ASquareScreenHasOneOrientation) {
    ASSERT_EQ(Run(Skin("lxfkbdmblack96") + " --profile square -o " + (dir_ / "sq.png").string()), 0) << err_;
    EXPECT_TRUE(fs::exists(dir_ / "sq-0.png"));
    EXPECT_FALSE(fs::exists(dir_ / "sq-1.png"));
    // Together with the line above, this shows that the display is not turned for a square screen,
    // where a quarter turn would leave the shape as it is.
    EXPECT_FALSE(fs::exists(dir_ / "sq-3.png"));
}

TEST_F(Preview, RefusesWhatItCannotDraw) {
    // Each case spoils one argument and keeps the others usable, so the message looked for can
    // come only from the check that is meant. The arguments are built at run time because they
    // contain the test's folder.
    const struct {
        std::string args;
        const char* message;
    } kCases[] = {
        {(dir_ / "absent.lxt").string() + " --profile qvga -o " + (dir_ / "a.png").string(), "cannot read"},
        {Skin("lxfkbdmblack96") + " --profile nosuch -o " + (dir_ / "a.png").string(),
         "unknown profile 'nosuch'"},
        {Skin("lxfkbdmblack96") + " --profile ../qvga -o " + (dir_ / "a.png").string(), "unknown profile"},
        {Skin("lxfkbdmblack96") + " --profile qvga -o " + (dir_ / "a.bmp").string(), "must end in .png"},
        {Skin("lxfkbdmblack96") + " --profile qvga --state meta -o " + (dir_ / "a.png").string(),
         "--state takes"},
    };
    for (const auto& c : kCases) {
        EXPECT_NE(Run(c.args), 0) << c.args;
        // A nonzero exit alone would not tell one refusal from another, so the message is checked
        // as well.
        EXPECT_NE(err_.find(c.message), std::string::npos) << c.args << ": " << err_;
    }
    // PreviewOptions has a default profile, but the command line is expected to insist on one.
    EXPECT_NE(Run(Skin("lxfkbdmblack96") + " -o " + (dir_ / "a.png").string()), 0);  // no profile
    EXPECT_NE(err_.find("usage:"), std::string::npos);
    // On qvga the first picture drawn would be orientation 1, so this file would exist if any of
    // the refused runs had got as far as drawing.
    EXPECT_FALSE(fs::exists(dir_ / "a-1.png"));
}

// Needs no device, as both functions only compute. The order is tested along with the contents,
// because Preview draws the shots in the order of the list.
TEST(PreviewShots, OrientationsOfEachScreenShape) {
    auto shots = PreviewShots(240, 320);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[0].orientation, 1);
    EXPECT_EQ(shots[1].orientation, 3);
    EXPECT_EQ(shots[2].orientation, 0);
    EXPECT_TRUE(shots[2].displayTurned);
    // On a landscape screen the unturned shot is again the first in the list.
    EXPECT_EQ(PreviewShots(320, 240)[0].orientation, 0);
    EXPECT_EQ(PreviewShots(240, 240).size(), 1u);
    // The folder is kept and the number goes between the stem and the extension.
    EXPECT_EQ(PreviewFile("/x/shot.png", 3), fs::path("/x/shot-3.png"));
}

}  // namespace
}  // namespace skinpack
