// The keyboard skin: descriptor values as the keyboard reads them, and whole packages loaded through
// lxthm.dll on the device, good, damaged and absurd ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw.h"
#include "draw_canvas.h"
#include "lx/files.h"
#include "lx/modules.h"
#include "skin_testpack.h"
#include "tests/device_fixture.h"

using namespace lxkfull;
namespace tp = lxkfull::testpack;

namespace {

TEST(SkinDescriptor, ColoursAreDecimalRrggbbTurnedIntoColourReferences) {
    struct Case {
        std::u16string_view text;
        COLORREF want;
    };
    const Case cases[] = {
        {u"16711680", 0x0000FF},      // 0xFF0000 red
        {u"255", 0xFF0000},           // blue
        {u"65280", 0x00FF00},         // green
        {u"1193046", 0x563412},       // 0x123456
        {u"16711935", kColorNotSet},  // magenta reads like a colour that is not set
        {u" 16711680", 0x0000FF},     // leading blanks as the runtime skips them
        {u"255abc", 0xFF0000},        // digits up to the first other character
        {u"red", 0x000000},           // no digits: 0
        {u"", 0x000000},
        {u"-1", 0xFFFFFF},              // out of range: only the low 24 bits count
        {u"99999999999999", 0xFFFFFF},  // beyond 32 bits: stops at the limit
        {u"4294967296", 0xFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorFromDescriptor(c.text), c.want) << std::string(c.text.begin(), c.text.end());
}

TEST(SkinDescriptor, LabelFormatReplacesTheDefaultOnlyWhenNotLeftAndTop) {
    struct Case {
        std::u16string_view align, valign;
        UINT current, want;
    };
    const Case cases[] = {
        {u"right", u"", 5, DT_RIGHT},
        {u"left", u"top", 5, 5},  // 0 keeps the centred default
        {u"", u"", 5, 5},
        {u"center", u"center", 0, DT_CENTER | DT_VCENTER},
        {u"RIGHT", u"Bottom", 5, DT_RIGHT | DT_BOTTOM},
        {u"left", u"bottom", 5, DT_BOTTOM},
        {u"middle", u"centre", 7, 7},  // unknown words count as left and top
        {u"center ", u"", 5, 5},       // nothing is trimmed
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelFormatFrom(c.align, c.valign, c.current), c.want)
            << std::string(c.align.begin(), c.align.end()) << "/"
            << std::string(c.valign.begin(), c.valign.end());
}

TEST(SkinDescriptor, LookUpTakesTheFirstExactKey) {
    const DescriptorList list{
        {u"Display", u"upper.bmp"}, {u"display", u"first.bmp"}, {u"display", u"second.bmp"}};
    ASSERT_NE(LookUp(list, u"display"), nullptr);
    EXPECT_EQ(*LookUp(list, u"display"), u"first.bmp");
    EXPECT_EQ(*LookUp(list, u"Display"), u"upper.bmp");
    EXPECT_EQ(LookUp(list, u"DISPLAY"), nullptr);
    EXPECT_EQ(LookUp(list, u"displa"), nullptr);
}

// Packages on a device that has lxthm.dll in ROM, loaded in a device process.
class SkinLoad : public lx::test::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Install("lxthm.dll", u"\\Windows\\lxthm.dll", true);
    }
    void Put(const std::string& bytes, const std::u16string& devicePath = kSkinPackage) {
        const auto host = temp_.Path() / "package.lxt";
        tp::WriteFile(host, bytes);
        ASSERT_TRUE(Dev().Files().PutFile(host, devicePath, false).Ok());
    }
    // Loads the package into a fresh state; `inspect` runs in the same process while the pictures live.
    bool Load(const std::function<void(ModuleState&)>& inspect) {
        bool ok = false;
        OnDeviceVoid([&] {
            ModuleState state;
            ok = LoadSkin(state, kSkinPackage);
            inspect(state);
            FreeSkin(state.skin);
        });
        return ok;
    }
    // LX folders the reader left in the temporary folder.
    int ExtractionFolders() {
        int count = 0;
        OnDeviceVoid([&] {
            WIN32_FIND_DATAW found;
            HANDLE h = FindFirstFileW(u"\\Temp\\LX*", &found);
            if (h == INVALID_HANDLE_VALUE) return;
            do ++count;
            while (FindNextFileW(h, &found));
            FindClose(h);
        });
        return count;
    }
};

const std::string kGoodIni =
    "[Head]\nName=Test\n"
    "[Standard]\nbackground=back.bmp\ndisplay=display1.bmp\ndisplay=display2.bmp\n3=key3.bmp\n1=key1.bmp\n"
    "1p=key1p.bmp\nsym=sym.bmp\n"
    "[standard]\n2=key1.bmp\n"
    "[Standard_Colors]\nfont=16711680\nfont_push=65280\nfont_spec=255\n"
    "[Extended]\nface=Courier\nchar_align=right\nindent_horizontal=4\nindent_vertical=7\n";

tp::Entries GoodPackage() {
    return {{"lxtheme.ini", kGoodIni},
            {"back.bmp", tp::SolidBmp(32, 24, 0x800000)},
            {"display1.bmp", tp::SolidBmp(11, 5, 0x00FF00)},
            {"display2.bmp", tp::SolidBmp(13, 7, 0x0000FF)},
            {"key1.bmp", tp::SolidBmp(6, 4, 0x404040)},
            {"key1p.bmp", tp::SolidBmp(6, 4, 0xC0C0C0)},
            {"key3.bmp", tp::SolidBmp(5, 9, 0x102030)},
            {"sym.bmp", tp::SolidBmp(60, 10, 0xFF00FF)}};
}

TEST_F(SkinLoad, APackageFillsListsPicturesColoursAndExtended) {
    Put(tp::StoredZip(GoodPackage()));
    const bool ok = Load([](ModuleState& state) {
        const Skin& skin = state.skin;
        // Filed by exact section: the lower-case "standard" section is dropped.
        EXPECT_EQ(skin.standard.size(), 7u);
        EXPECT_EQ(LookUp(skin.standard, u"2"), nullptr);
        EXPECT_EQ(skin.standardColors.size(), 3u);
        EXPECT_EQ(skin.extended.size(), 4u);

        // "display" listed twice: the first file.
        EXPECT_EQ(SizeOf(skin.normal[kPictureDisplay]).width, 11);
        EXPECT_EQ(SizeOf(skin.normal[kPictureBackground]).width, 32);
        EXPECT_EQ(SizeOf(skin.normal[kPictureIconStrip]).width, 60);
        EXPECT_NE(skin.normal[1], nullptr);
        EXPECT_NE(skin.pushed[1], nullptr);
        EXPECT_NE(skin.normal[3], nullptr);
        EXPECT_EQ(skin.pushed[3], nullptr);  // no 3p
        EXPECT_EQ(skin.normal[2], nullptr);  // only in the ignored section
        EXPECT_EQ(skin.pushed[kPictureDisplay], nullptr);

        EXPECT_EQ(skin.colors[kColorFont], 0x0000FFu);
        EXPECT_EQ(skin.colors[kColorFontPush], 0x00FF00u);
        EXPECT_EQ(skin.colors[kColorFontSpec], 0xFF0000u);
        EXPECT_EQ(skin.colors[kColorFontShadow], kColorNotSet);
        EXPECT_EQ(skin.colors[kColorFontSpecShadow], kColorNotSet);

        EXPECT_EQ(skin.face, u"Courier");
        EXPECT_EQ(skin.labelFormat, UINT(DT_RIGHT));
        EXPECT_EQ(skin.indentHorizontal, 4);
        EXPECT_EQ(skin.indentVertical, 7);
        EXPECT_TRUE(skin.folder.empty());
        // The reader is unloaded once the skin is in.
        EXPECT_EQ(GetModuleHandleW(u"lxthm.dll"), nullptr);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(ExtractionFolders(), 0);
}

TEST_F(SkinLoad, BrokenAndMissingPicturesLeaveOnlyTheirSlotsEmpty) {
    tp::Entries entries = GoodPackage();
    entries[1].second = "BM this is no picture";          // back.bmp
    entries[4].second = entries[4].second.substr(0, 40);  // key1.bmp cut inside its header
    entries.erase(entries.begin() + 5);                   // key1p.bmp missing
    entries.push_back({"lxtheme.ini.bak", "ignored"});
    Put(tp::StoredZip(entries));
    EXPECT_TRUE(Load([](ModuleState& state) {
        EXPECT_EQ(state.skin.normal[kPictureBackground], nullptr);
        EXPECT_EQ(state.skin.normal[1], nullptr);
        EXPECT_EQ(state.skin.pushed[1], nullptr);
        EXPECT_NE(state.skin.normal[3], nullptr);
        EXPECT_NE(state.skin.normal[kPictureDisplay], nullptr);
        EXPECT_EQ(state.skin.colors[kColorFont], 0x0000FFu);
    }));
}

TEST_F(SkinLoad, AbsurdDescriptorValuesAreBounded) {
    const std::string face(10000, 'F');
    const std::string ini =
        "[Standard]\nbackground=..\\..\\Windows\\lxthm.dll\n1=\\Windows\\back.bmp\n"
        "2=" +
        std::string(300, 'k') +
        ".bmp\n"
        "[Standard_Colors]\nfont=99999999999999999999\nfont_shadow=-16711681\n"
        "[Extended]\nface=" +
        face +
        "\nindent_horizontal=2147483647999\n"
        "indent_vertical=-40\nchar_align=\nchar_valign=center\n";
    Put(tp::StoredZip({{"lxtheme.ini", ini}, {"back.bmp", tp::SolidBmp(4, 4, 0)}}));
    // A real picture outside the extraction folder, which the descriptor names by path.
    Put(tp::SolidBmp(4, 4, 0), u"\\Windows\\back.bmp");
    EXPECT_TRUE(Load([](ModuleState& state) {
        const Skin& skin = state.skin;
        for (size_t i = 0; i < kPictureCount; ++i) EXPECT_EQ(skin.normal[i], nullptr) << i;
        EXPECT_EQ(skin.face.size(), 31u);
        EXPECT_EQ(skin.colors[kColorFont], 0xFFFFFFu);
        EXPECT_EQ(skin.colors[kColorFontShadow], 0xFFFF00u);  // -0xFF0001 is 0xFF00FFFF in 32 bits
        EXPECT_EQ(skin.indentHorizontal, 1024);
        EXPECT_EQ(skin.indentVertical, 0);
        EXPECT_EQ(skin.labelFormat, UINT(DT_VCENTER));

        // The fonts take the face cut to the platform's size.
        MakeFonts(state);
        LOGFONTW font{};
        ASSERT_EQ(GetObjectW(state.keyFont, sizeof font, &font), int(sizeof font));
        EXPECT_EQ(std::u16string(font.lfFaceName), std::u16string(31, u'F'));
        FreeFonts(state);
    }));
}

TEST_F(SkinLoad, APackageThatCannotBeReadLeavesTheDefaults) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string good = tp::StoredZip(GoodPackage());
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"not a zip", std::string(500, 'x')},
        {"no descriptor", tp::StoredZip({{"back.bmp", tp::SolidBmp(4, 4, 0)}})},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.bytes);
        const bool ok = Load([](ModuleState& state) {
            const Skin& skin = state.skin;
            for (size_t i = 0; i < kPictureCount; ++i) {
                EXPECT_EQ(skin.normal[i], nullptr);
                EXPECT_EQ(skin.pushed[i], nullptr);
            }
            EXPECT_EQ(skin.colors, Skin::MakeUnsetColors());
            EXPECT_EQ(skin.labelFormat, 5u);
            EXPECT_TRUE(skin.face.empty());
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(ExtractionFolders(), 0);
    }
}

TEST_F(SkinLoad, AMissingPackageLoadsNothing) {
    EXPECT_FALSE(Load([](ModuleState& state) {
        EXPECT_TRUE(state.skin.standard.empty());
        EXPECT_EQ(state.skin.normal[kPictureBackground], nullptr);
    }));
    EXPECT_EQ(ExtractionFolders(), 0);
}

// A device whose ROM lacks the reader.
class SkinWithoutReader : public lx::test::DeviceTest {};

TEST_F(SkinWithoutReader, TheSkinStaysEmpty) {
    const auto host = temp_.Path() / "package.lxt";
    tp::WriteFile(host, tp::StoredZip(GoodPackage()));
    ASSERT_TRUE(Dev().Files().PutFile(host, kSkinPackage, false).Ok());
    OnDeviceVoid([] {
        ModuleState state;
        EXPECT_FALSE(LoadSkin(state, kSkinPackage));
        EXPECT_TRUE(state.skin.standard.empty());
        EXPECT_EQ(state.skin.normal[kPictureBackground], nullptr);
        EXPECT_EQ(state.skin.colors, Skin::MakeUnsetColors());
    });
}

TEST_F(SkinLoad, LoadingAgainReplacesTheEarlierSkin) {
    Put(tp::StoredZip(GoodPackage()));
    EXPECT_TRUE(Load([](ModuleState& state) {
        HBITMAP first = state.skin.normal[kPictureBackground];
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(LoadSkin(state, kSkinPackage));
        EXPECT_EQ(state.skin.standard.size(), 7u);  // not appended to the first load's lists
        // The first load's pictures were freed.
        BITMAP info;
        EXPECT_EQ(GetObjectW(first, sizeof info, &info), 0);
    }));
}

}  // namespace
