// The Today screen: the date, the time and its zone in the device's locale after the product's regional
// script, the owner, the clock record's choices, and the Today theme drawn after the settings-change
// broadcast that follows its install.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "gdi/pictures.h"
#include "gdi/surface.h"
#include "image/profile.h"
#include "image/rom/shellres.h"
#include "kernel/regutil.h"
#include "kernel/text.h"
#include "lx/modules.h"
#include "lx/nls.h"
#include "lx/registry.h"
#include "lx/resources.h"
#include "lx/system.h"
#include "shell/today.h"
#include "tests/modules/shell/shell_helpers.h"

using namespace lx;
using namespace lx::test;
namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kToday = u"Software\\Microsoft\\Today";

class TodayTest : public ShellTest {
  protected:
    shell::TodayScreen& Today() {
        shell::TodayScreen* t = shell::TodayOf(Dev());
        EXPECT_NE(t, nullptr);
        return *t;
    }
    int Dpi() { return Dev().Prof().dpi; }
    RECT Client() {
        RECT work = user::WorkArea(Dev());
        return RECT{0, 0, work.right - work.left, work.bottom - work.top};
    }
    int Top() { return user::WorkArea(Dev()).top; }
    void Broadcast(WPARAM wp) {
        Do([wp] { SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, wp, 0); });
    }
    // The screen's pixels of a client rectangle of the desktop, row by row.
    std::vector<COLORREF> ScreenPixels(const RECT& r) {
        std::vector<COLORREF> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) out.push_back(At(x, y + Top()));
        return out;
    }
    // What the date band looks like with `text` drawn by the Today screen's font and colours, in a bitmap
    // of the screen's format, as the pixels of `r`.
    std::vector<COLORREF> DrawnBand(const std::u16string& text, const RECT& r) {
        std::vector<COLORREF> out;
        RECT client = Client();
        int dpi = Dpi();
        Do([&] {
            shell::TodayLayout l = shell::LayOutToday(client, dpi);
            shell::TodayColors colors;
            HDC screen = GetDC(nullptr);
            HDC mem = CreateCompatibleDC(screen);
            HBITMAP bmp = CreateCompatibleBitmap(screen, client.right, l.band.bottom);
            ReleaseDC(nullptr, screen);
            HGDIOBJ oldBmp = SelectObject(mem, bmp);
            HBRUSH band = CreateSolidBrush(colors.band);
            FillRect(mem, &l.band, band);
            DeleteObject(band);
            LOGFONTW lf = shell::TodayFont(dpi, true);
            HFONT font = CreateFontIndirectW(&lf);
            HGDIOBJ oldFont = SelectObject(mem, font);
            SetBkMode(mem, TRANSPARENT);
            SetTextColor(mem, colors.bandText);
            RECT d = l.date;
            DrawTextW(mem, text.c_str(), int(text.size()), &d,
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) out.push_back(GetPixel(mem, x, y));
            SelectObject(mem, oldFont);
            SelectObject(mem, oldBmp);
            DeleteObject(font);
            DeleteObject(bmp);
            DeleteDC(mem);
        });
        return out;
    }
    // The date band's text area without the band's edge line.
    RECT DateArea() {
        shell::TodayLayout l = shell::LayOutToday(Client(), Dpi());
        return RECT{0, 0, Client().right, l.band.bottom - 1};
    }
    std::u16string LongDate(LCID lcid) {
        std::u16string out;
        Do([&] {
            WCHAR buf[128];
            if (GetDateFormatW(lcid, DATE_LONGDATE, nullptr, nullptr, buf, 128) > 0) out = buf;
        });
        return out;
    }
    // Copies a host file into the device's RAM, making its folders.
    void PutHost(const fs::path& host, const std::u16string& devicePath) {
        for (size_t pos = devicePath.find(u'\\', 1); pos != std::u16string::npos;
             pos = devicePath.find(u'\\', pos + 1))
            (void)Dev().Files().CreateFolder(devicePath.substr(0, pos));
        auto r = Dev().Files().PutFile(host, devicePath, false);
        ASSERT_TRUE(r.Ok()) << ToUtf8(devicePath) << ": " << r.Error();
    }
    void Shot(const std::string& name) { WriteScreen("today_" + name + ".png"); }
};

// The product's Czech regional script run by the engine, then a reset: the date reads in Czech, the time
// is Prague's, with its zone's name.
class TodayCzechTest : public TodayTest {
  protected:
    // A MUI device whose user interface language is Czech, as the product's language switch leaves it.
    std::string FactoryReg() override {
        return "[HKEY_LOCAL_MACHINE\\MUI]\n\"Enable\"=dword:00000001\n\n"
               "[HKEY_CURRENT_USER\\MUI]\n\"CurLang\"=dword:00000405\n\n";
    }
    // The shell's string as a program loading shellres.dll gets it.
    std::u16string ShellString(UINT id) {
        std::u16string out;
        Do([&] {
            HMODULE res = LoadLibraryW(u"shellres.dll");
            ASSERT_NE(res, nullptr);
            WCHAR buf[128] = {};
            if (LoadStringW(res, id, buf, 128) > 0) out = buf;
            FreeLibrary(res);
        });
        return out;
    }
    void RunCzechRegionalScript() {
        Install("shellres.dll", u"\\Windows\\shellres.dll", true);
        Install("shellres.dll.0405.mui", u"\\Windows\\shellres.dll.0405.mui");
        Install("lxloc.dll", u"\\Windows\\lxloc.dll");
        fs::path script = fs::path(LX_SOURCE_DIR) / "product" / "Loc" / "10_regional.0405";
        PutHost(script, u"\\Temp\\10_regional.0405");
        HRESULT hr = E_FAIL;
        Do([&] {
            HMODULE loc = LoadLibraryW(u"lxloc.dll");
            ASSERT_NE(loc, nullptr);
            using LocalizeFn = HRESULT (*)(int, const WCHAR*);
            auto localize = reinterpret_cast<LocalizeFn>(GetProcAddress(loc, u"Localize"));
            ASSERT_NE(localize, nullptr);
            hr = localize(1, u"\\Temp\\10_regional.0405");
            FreeLibrary(loc);
        });
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(Dev().SoftReset().kind, RunStatus::Idle);
    }
};

TEST_F(TodayCzechTest, DateTimeAndZoneFollowTheCzechScriptAfterAReset) {
    std::u16string english = LongDate(0x409);
    RunCzechRegionalScript();
    std::u16string czech = LongDate(0x405);
    ASSERT_NE(czech, english);
    EXPECT_NE(czech.find(u"března"), std::u16string::npos) << ToUtf8(czech);  // 1 March 2026
    EXPECT_EQ(ToUtf8(Today().DateText()), ToUtf8(czech));
    // The device's clock stands at 12:00 UTC: Prague's standard time is an hour on, on the 24-hour clock
    // the clock record asks for.
    EXPECT_EQ(ToUtf8(Today().TimeText()), "13:00");
    EXPECT_EQ(ToUtf8(Today().ZoneText()), "Central Europe Standard Time");
    // The owner's line is the shell's text in the user interface language.
    std::u16string noOwner = ShellString(IDS_SHELL_NO_OWNER);
    EXPECT_NE(ToUtf8(noOwner), "No owner set");
    EXPECT_EQ(ToUtf8(Today().OwnerText()), ToUtf8(noOwner));

    // The screen shows the Czech date, pixel for pixel as the same font draws it, and not the English one.
    RECT area = DateArea();
    std::vector<COLORREF> shown = ScreenPixels(area);
    EXPECT_EQ(shown, DrawnBand(czech, area));
    EXPECT_NE(shown, DrawnBand(english, area));
    Shot("czech_qvga");

    // In summer the zone's daylight rule applies: two hours on, under the daylight name.
    Do([] {
        SYSTEMTIME july{2026, 7, 0, 1, 10, 0, 0, 0};
        ASSERT_TRUE(SetSystemTime(&july));
    });
    Broadcast(0);
    EXPECT_EQ(ToUtf8(Today().TimeText()), "12:00");
    EXPECT_EQ(ToUtf8(Today().ZoneText()), "Central Europe Daylight Time");
}

class TodayCzechVgaTest : public TodayCzechTest {
  protected:
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
};

TEST_F(TodayCzechVgaTest, TheCzechDateIsDrawnAtTheVgaScale) {
    RunCzechRegionalScript();
    RECT area = DateArea();
    EXPECT_EQ(ScreenPixels(area), DrawnBand(LongDate(0x405), area));
    Shot("czech_vga");
}

// ---- time, zone and clock record ----

TEST_F(TodayTest, ATimeZoneChangeMovesTheShownTime) {
    shell::TodayLayout l = shell::LayOutToday(Client(), Dpi());
    std::string before = ToUtf8(Today().TimeText());
    std::vector<COLORREF> beforePixels = ScreenPixels(l.time);
    Do([] {
        TIME_ZONE_INFORMATION tz{};
        tz.Bias = -150;  // UTC+2:30, no daylight rule
        const char16_t name[] = u"Test Standard Time";
        std::copy(std::begin(name), std::end(name), tz.StandardName);
        ASSERT_TRUE(SetTimeZoneInformation(&tz));
    });
    Broadcast(0);
    WCHAR expected[64] = {};
    Do([&] { GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, nullptr, nullptr, expected, 64); });
    EXPECT_EQ(ToUtf8(Today().TimeText()), ToUtf8(expected));
    EXPECT_NE(ToUtf8(Today().TimeText()), before);
    EXPECT_NE(ToUtf8(Today().TimeText()).find("2:30"), std::string::npos) << ToUtf8(Today().TimeText());
    EXPECT_EQ(ToUtf8(Today().ZoneText()), "Test Standard Time");
    EXPECT_NE(ScreenPixels(l.time), beforePixels);
}

TEST_F(TodayTest, TheShownTimeMovesOnWithTheClockWhileTheDeviceStaysIdle) {
    shell::TodayLayout l = shell::LayOutToday(Client(), Dpi());
    std::vector<COLORREF> before = ScreenPixels(l.time);
    std::string time = ToUtf8(Today().TimeText());
    // Nothing else waits on the clock, so the device is idle: the Today screen sets no deadline of its own.
    EXPECT_EQ(Dev().RunUntilIdle(24 * 3600 * 1000).kind, RunStatus::Idle);
    EXPECT_EQ(ToUtf8(Today().TimeText()), time);
    Advance(61 * 1000);
    Idle();
    EXPECT_NE(ScreenPixels(l.time), before) << "still " << time;
    EXPECT_EQ(Today().TimeText(), [&] {
        WCHAR buf[64] = {};
        Do([&] { GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, nullptr, nullptr, buf, 64); });
        return std::u16string(buf);
    }());
}

struct ClockCase {
    const char* name;
    std::vector<BYTE> record;  // AppInfo; empty: no value
    const char* time;          // at 15:04 UTC in the en-US locale
    bool zone;
};

class TodayClockTest : public TodayTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(TodayClockTest, TheClockRecordChoosesTheHourCycleAndTheZone) {
    const ClockCase& c = GetParam();
    Do([&] {
        SYSTEMTIME t{2026, 3, 0, 1, 15, 4, 0, 0};
        ASSERT_TRUE(SetSystemTime(&t));
        TIME_ZONE_INFORMATION tz{};
        const char16_t name[] = u"Coordinated Universal Time";
        std::copy(std::begin(name), std::end(name), tz.StandardName);
        ASSERT_TRUE(SetTimeZoneInformation(&tz));
        if (!c.record.empty()) {
            ASSERT_TRUE(RegWriteBinary(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Clock", u"AppInfo",
                                       c.record.data(), c.record.size()));
        }
    });
    Broadcast(0);
    EXPECT_EQ(ToUtf8(Today().TimeText()), c.time);
    EXPECT_EQ(ToUtf8(Today().ZoneText()), c.zone ? "Coordinated Universal Time" : "");
}

std::vector<BYTE> Record(BYTE flags, BYTE cycle) {
    std::vector<BYTE> r(36, 0);
    r[0] = flags;
    r[4] = cycle;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Today, TodayClockTest,
    ::testing::Values(ClockCase{"no record", {}, "3:04 PM", true},
                      ClockCase{"24 hours with the zone", Record(1, 24), "15:04", true},
                      ClockCase{"12 hours without the zone", Record(0, 12), "3:04 PM", false},
                      ClockCase{"other cycle keeps the locale", Record(1, 7), "3:04 PM", true},
                      ClockCase{"short record", {1, 0, 0}, "3:04 PM", true}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST_F(TodayTest, TheOwnerLineShowsTheOwnerOrSaysNoneIsSet) {
    EXPECT_EQ(ToUtf8(Today().OwnerText()), "No owner set");
    Do([] { RegWriteString(HKEY_CURRENT_USER, u"ControlPanel\\Owner", u"Name", u"Jana Nováková"); });
    Broadcast(0);
    EXPECT_EQ(ToUtf8(Today().OwnerText()), "Owner: Jana Nováková");
}

// ---- themes ----

// A picture of two colours side by side, as PNG bytes.
std::string TwoColourPng(COLORREF left, COLORREF right, int w, int h, const fs::path& dir) {
    gdi::Surface s(w, h, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.SetPixel(x, y, x < w / 2 ? left : right);
    fs::path file = dir / "picture.png";
    EXPECT_TRUE(gdi::WritePng(s, file.string()));
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TodayThemeTest : public TodayTest {
  protected:
    // A cabinet of the given files at a device path, made with gcab.
    void MakeTheme(const std::map<std::string, std::string>& files, const std::u16string& devicePath) {
        fs::path dir = temp_.Path() / ("theme" + std::to_string(themes_++));
        fs::create_directories(dir);
        std::string cmd = std::string(LX_GCAB) + " -c -z -n '" + (dir / "theme.tsk").string() + "'";
        for (const auto& [name, bytes] : files) {
            std::ofstream(dir / name, std::ios::binary) << bytes;
            cmd += " '" + (dir / name).string() + "'";
        }
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        PutHost(dir / "theme.tsk", devicePath);
    }
    void PutRaw(const std::string& bytes, const std::u16string& devicePath) {
        fs::path file = temp_.Path() / ("raw" + std::to_string(themes_++));
        std::ofstream(file, std::ios::binary) << bytes;
        PutHost(file, devicePath);
    }
    // What the product's install writes for a theme, then its broadcast.
    void Apply(const std::u16string& path) {
        Do([&] {
            RegWriteString(HKEY_CURRENT_USER, kToday, u"Skin", path);
            RegWriteString(HKEY_CURRENT_USER, kToday, u"WallFile", u"");
            RegWriteString(HKEY_CURRENT_USER, kToday, u"Wall", u"");
        });
        Broadcast(0xF2);
    }
    std::string Png(COLORREF left, COLORREF right) { return TwoColourPng(left, right, 40, 40, temp_.Path()); }
    // A point in the wallpaper's left half below the Today items, and one in its right half.
    POINT LeftPoint() { return POINT{10, Client().bottom - 10}; }
    POINT RightPoint() { return POINT{Client().right - 10, Client().bottom - 10}; }
    COLORREF AtClient(POINT p) { return At(p.x, p.y + Top()); }
    int themes_ = 0;
};

constexpr COLORREF kRed = RGB(200, 30, 30), kBlue = RGB(30, 60, 200), kGreen = RGB(20, 160, 60);

TEST_F(TodayThemeTest, AnAppliedThemeShowsItsWallpaperAndColoursAfterTheBroadcast) {
    MakeTheme({{"today.ini", "[Today]\r\nWallpaper=water.png\r\nBand=#102030\r\nBandText=FFFFFF\r\n"},
               {"water.png", Png(kRed, kBlue)}},
              u"\\Windows\\providerth.tsk");
    EXPECT_EQ(AtClient(LeftPoint()), AsShown(RGB(255, 255, 255)));
    Apply(u"\\Windows\\providerth.tsk");
    EXPECT_TRUE(Today().HasWallpaper());
    EXPECT_EQ(AtClient(LeftPoint()), AsShown(kRed));
    // The picture covers the area keeping its proportions: on a tall screen its right half is cut.
    EXPECT_EQ(AtClient(POINT{Client().bottom / 2 + 10, Client().bottom - 10}), AsShown(kBlue));
    EXPECT_EQ(AtClient(POINT{Client().right - 2, 2}), AsShown(RGB(0x10, 0x20, 0x30)));
    Shot("theme_qvga");

    // The installer replaces the file under the same name; the next broadcast reads it again.
    MakeTheme({{"today.ini", "Wallpaper=water.png\r\n"}, {"water.png", Png(kGreen, kGreen)}},
              u"\\Windows\\providerth.tsk");
    Broadcast(0xF2);
    EXPECT_EQ(AtClient(LeftPoint()), AsShown(kGreen));
    EXPECT_EQ(AtClient(POINT{Client().right - 2, 2}), AsShown(shell::TodayColors{}.band));
}

TEST_F(TodayThemeTest, APictureTheUserChoseReplacesTheThemesWallpaper) {
    MakeTheme({{"today.ini", "Wallpaper=water.png\r\n"}, {"water.png", Png(kRed, kRed)}},
              u"\\Windows\\t.tsk");
    PutRaw(Png(kGreen, kGreen), u"\\My Documents\\mine.png");
    Do([] { RegWriteString(HKEY_CURRENT_USER, kToday, u"Skin", u"\\Windows\\t.tsk"); });
    Do([] { RegWriteString(HKEY_CURRENT_USER, kToday, u"WallFile", u"\\My Documents\\mine.png"); });
    Broadcast(0);
    EXPECT_EQ(AtClient(LeftPoint()), AsShown(kGreen));
    // Applying a theme clears the user's picture.
    Apply(u"\\Windows\\t.tsk");
    EXPECT_EQ(AtClient(LeftPoint()), AsShown(kRed));
}

struct BadThemeCase {
    const char* name;
    std::map<std::string, std::string> files;  // empty: the file is not a cabinet
    COLORREF below;                            // what shows below the items
};

class TodayBadThemeTest : public TodayThemeTest, public ::testing::WithParamInterface<BadThemeCase> {};

TEST_P(TodayBadThemeTest, AThemeThatCannotBeReadLeavesAPlainScreen) {
    const BadThemeCase& c = GetParam();
    if (c.files.empty())
        PutRaw("MSCF but not really a cabinet", u"\\Windows\\bad.tsk");
    else
        MakeTheme(c.files, u"\\Windows\\bad.tsk");
    Apply(u"\\Windows\\bad.tsk");
    EXPECT_FALSE(Today().HasWallpaper());
    EXPECT_EQ(AtClient(LeftPoint()), AsShown(c.below));
    EXPECT_FALSE(Today().DateText().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Today, TodayBadThemeTest,
    ::testing::Values(BadThemeCase{"not a cabinet", {}, RGB(255, 255, 255)},
                      BadThemeCase{"no descriptor", {{"water.png", "\x89PNG"}}, RGB(255, 255, 255)},
                      BadThemeCase{"wallpaper missing",
                                   {{"today.ini", "Wallpaper=gone.png\nBackground=204060\n"}},
                                   RGB(0x20, 0x40, 0x60)},
                      BadThemeCase{"wallpaper not a picture",
                                   {{"today.ini", "Wallpaper=w.png\nBackground=204060\n"},
                                    {"w.png", "\x89PNG\r\n\x1a\nbroken"}},
                                   RGB(0x20, 0x40, 0x60)}),
    [](const auto& info) { return CaseName(info.param.name); });

class TodayThemeVgaTest : public TodayThemeTest {
  protected:
    std::string ProfileExtra() override { return "width=480\nheight=640\ndpi=192\n"; }
};

TEST_F(TodayThemeVgaTest, TheWallpaperCoversTheVgaScreen) {
    MakeTheme({{"today.ini", "Wallpaper=water.png\nText=FFFFFF\n"}, {"water.png", Png(kRed, kBlue)}},
              u"\\Windows\\providerth.tsk");
    Do([] { RegWriteString(HKEY_CURRENT_USER, u"ControlPanel\\Owner", u"Name", u"Jana Nováková"); });
    Apply(u"\\Windows\\providerth.tsk");
    EXPECT_EQ(AtClient(LeftPoint()), AsShown(kRed));
    Shot("theme_vga");
}

// ---- the descriptor ----

TEST(TodayThemeDescriptorTest, ReadsKeysWithoutRegardToCaseAndPassesOverWhatItDoesNotKnow) {
    struct Case {
        const char* name;
        std::string text;
        std::u16string wallpaper;
        COLORREF band, text_;
    };
    shell::TodayColors plain;
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("wallpaper = Voda.gif\r\nband=00ff00\r\n")) utf16 += c, utf16 += '\0';
    const Case cases[] = {
        {"utf-8 with comments and a section", "; comment\n[Today]\nWALLPAPER=a.png\nText=#0A0B0C\n", u"a.png",
         plain.band, RGB(10, 11, 12)},
        {"utf-16 with its mark", utf16, u"Voda.gif", RGB(0, 255, 0), plain.text},
        {"malformed colours are passed over", "Band=12345\nText=GG0000\nBand2=000000\nnoequals\n", u"",
         plain.band, plain.text},
        {"utf-8 mark and a name with diacritics", "\xEF\xBB\xBFWallpaper=\xC5\xA1\x65\x64\xC3\xA1.png\n",
         u"šedá.png", plain.band, plain.text},
    };
    for (const Case& c : cases) {
        shell::TodayThemeDescriptor d = shell::ParseTodayTheme(c.text);
        EXPECT_EQ(ToUtf8(d.wallpaper), ToUtf8(c.wallpaper)) << c.name;
        EXPECT_EQ(d.colors.band, c.band) << c.name;
        EXPECT_EQ(d.colors.text, c.text_) << c.name;
    }
    EXPECT_TRUE(
        shell::ParseTodayTheme(std::string(shell::kMaxTodayDescriptorBytes + 1, 'a')).wallpaper.empty());
}

}  // namespace
