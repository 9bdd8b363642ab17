// Skin lists (names from each package's descriptor, the resolution's variant only, entries that fit) and
// the installation of a package as the current skin in thmcur\, directly and through ThemeProvide.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../common/thm/tests/thm_packages.h"
#include "device_fixture.h"
#include "lx/files.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "page_skins.h"
#include "thm.h"

namespace {

using lx::thm::test::RawEntry;
using lx::thm::test::ZipItem;

// Packages are built as host files, copied into the test device by PutHost, and then listed or
// installed by applet code run inside OnDeviceVoid. PutZip takes plain items, while PutBytes takes
// ready-made bytes, which is how the wrong CRCs and the file that is no archive get in. Results
// come back through List and Files, both sorted so that the expected values do not depend on
// search order. The entry text checks need no device and stand outside the fixture.
constexpr char16_t kInstall[] = u"\\Program Files\\Talvero\\Lexora";

class SkinsTest : public lx::test::DeviceTest {
  protected:
    // A package made on the host and put into the device.
    void PutZip(const std::u16string& devicePath, const std::vector<ZipItem>& items) {
        // The counter goes into the host name, so two packages made in one test do not overwrite
        // each other in the temporary folder.
        const auto host = temp_.Path() / ("pkg" + std::to_string(next_++) + ".zip");
        lx::thm::test::WriteZip(host, items);
        PutHost(host, devicePath);
    }
    void PutBytes(const std::u16string& devicePath, const std::string& bytes) {
        const auto host = temp_.Path() / ("raw" + std::to_string(next_++) + ".bin");
        lx::thm::test::WriteHostFile(host, bytes);
        PutHost(host, devicePath);
    }
    void PutHost(const std::filesystem::path& host, const std::u16string& devicePath) {
        // The search starts at 1 to skip the leading backslash, so each prefix is a parent folder,
        // outermost first: \skins\black96.lxt creates \skins. The result is dropped because the
        // folder may already exist, as \Windows does; a real failure shows in the PutFile below.
        for (size_t pos = devicePath.find(u'\\', 1); pos != std::u16string::npos;
             pos = devicePath.find(u'\\', pos + 1))
            (void)Dev().Files().CreateFolder(devicePath.substr(0, pos));
        ASSERT_TRUE(Dev().Files().PutFile(host, devicePath, false).Ok()) << lx::ToUtf8(devicePath);
    }
    void SetUp() override {
        lx::test::DeviceTest::SetUp();
        (void)Dev().Files().CreateFolder(u"\\Program Files");
        (void)Dev().Files().CreateFolder(u"\\Program Files\\Talvero");
        (void)Dev().Files().CreateFolder(kInstall);
    }
    static ZipItem Ini(const std::string& text, const char* name = "lxtheme.ini") { return {name, text}; }

    // Folder entries as (file, name), sorted by file.
    std::vector<std::pair<std::u16string, std::u16string>> List(const std::u16string& folder, bool hiRes) {
        std::vector<std::pair<std::u16string, std::u16string>> out;
        OnDeviceVoid([&] {
            // The names are copied into strings of the test while still on the device side, so the
            // comparison can run after the call has returned.
            for (const auto& s : lxcpl::ListSkins(folder, hiRes)) out.emplace_back(s.file, s.name);
        });
        std::sort(out.begin(), out.end());
        return out;
    }

    // Names in a folder, sorted. Subfolders would be found too, so a stray "sub" breaks an
    // expected list. A folder that is missing and one that is empty both give an empty vector.
    std::vector<std::u16string> Files(const std::u16string& folderWithBackslash) {
        std::vector<std::u16string> names;
        OnDeviceVoid([&] {
            WIN32_FIND_DATAW fd;
            HANDLE f = FindFirstFileW((folderWithBackslash + u"*.*").c_str(), &fd);
            if (f == INVALID_HANDLE_VALUE) return;
            do names.emplace_back(fd.cFileName);
            while (FindNextFileW(f, &fd));
            FindClose(f);
        });
        std::sort(names.begin(), names.end());
        return names;
    }
    // Shared by PutZip and PutBytes.
    int next_ = 0;
};

// A package is listed when its file name carries the wanted resolution and its descriptor gives a
// name. The low-resolution list therefore drops black192 and other.lxt. The entry name matches in
// any case (upper96), but the section and the key do not (lower96, noname96), and the descriptor
// must lie at the top level (nested96). For ocean96 the Name under [Standard] is passed over and
// the first one under [Head] wins over "Later".
TEST_F(SkinsTest, ListsTheResolutionsVariantByDescriptorName) {
    const std::u16string dir = u"\\skins\\";
    PutZip(dir + u"black192.lxt", {Ini("[Head]\nName=Black big\n"), {"back.png", "x"}});
    PutZip(dir + u"black96.lxt", {Ini("[Head]\nName=Black\n")});
    PutZip(dir + u"ocean96.lxt",
           {{"back.png", "x"}, Ini("[Standard]\nName=No\n[Head]\nName=Ocean\nName=Later\n")});
    PutZip(dir + u"upper96.lxt", {Ini("[Head]\nName=Upper\n", "LXTHEME.INI")});
    PutZip(dir + u"lower96.lxt", {Ini("[head]\nName=Lower\n")});
    PutZip(dir + u"noname96.lxt", {Ini("[Head]\nname=x\nTitle=y\n")});
    PutZip(dir + u"nested96.lxt", {Ini("[Head]\nName=Nested\n", "sub/lxtheme.ini")});
    PutBytes(dir + u"broken96.lxt", "not a zip at all");
    PutZip(dir + u"other.lxt", {Ini("[Head]\nName=Other\n")});

    using Row = std::pair<std::u16string, std::u16string>;
    // The folder is given here without its closing backslash and below with it; both forms must
    // work.
    EXPECT_EQ(List(u"\\skins", false),
              (std::vector<Row>{
                  {u"black96.lxt", u"Black"}, {u"ocean96.lxt", u"Ocean"}, {u"upper96.lxt", u"Upper"}}));
    EXPECT_EQ(List(dir, true), (std::vector<Row>{{u"black192.lxt", u"Black big"}}));
    EXPECT_TRUE(List(u"\\missing\\", false).empty());
}

TEST_F(SkinsTest, ADamagedDescriptorLeavesItsPackageOutAndBorrowsNoName) {
    const std::u16string dir = u"\\skins\\";
    // Listed in the search's order after a good package: a descriptor with a wrong CRC gives no entry rather
    // than the previous package's name.
    PutZip(dir + u"a96.lxt", {Ini("[Head]\nName=Good\n")});
    // The last field overrides the stored CRC with one that does not fit the text. The name itself
    // is readable, so "Bad" would appear if the check were skipped.
    PutBytes(dir + u"b96.lxt", lx::thm::test::RawZip({RawEntry{"lxtheme.ini", "[Head]\nName=Bad\n", false,
                                                               false, std::nullopt, 0x12345678u}}));
    // A descriptor beyond the reader's limit is not read.
    PutZip(dir + u"c96.lxt", {Ini("[Head]\nName=Huge\n" + std::string(lx::thm::kMaxDescriptorSize, '#'))});
    using Row = std::pair<std::u16string, std::u16string>;
    EXPECT_EQ(List(dir, false), (std::vector<Row>{{u"a96.lxt", u"Good"}}));
}

TEST(SkinEntryTest, EntriesHoldNameSpacesHashAndFileAndAlwaysFit) {
    const std::u16string entry = *lxcpl::MakeSkinEntry(u"Black", u"lxkbdblack96.lxt");
    // An entry is the name, 66 spaces, '#' and the file name, here 5 + 66 + 1 + 16 = 88
    // characters.
    EXPECT_EQ(entry, u"Black" + std::u16string(66, u' ') + u"#lxkbdblack96.lxt");
    EXPECT_EQ(lxcpl::SkinFileOfEntry(entry), u"lxkbdblack96.lxt");
    // A name with '#' still gives the file back, since the file is read after the last one.
    EXPECT_EQ(lxcpl::SkinFileOfEntry(*lxcpl::MakeSkinEntry(u"No. #1", u"a96.lxt")), u"a96.lxt");
    EXPECT_EQ(lxcpl::SkinFileOfEntry(u"no hash"), u"");

    // A display name too long for the entry is cut, never the file name.
    const std::u16string longName(2000, u'N');
    const std::u16string cut = *lxcpl::MakeSkinEntry(longName, u"big96.lxt");
    // The cut name fills the entry exactly: what remains for it is kSkinEntryChars less 66 spaces,
    // the '#' and the 9 characters of big96.lxt.
    EXPECT_EQ(cut.size(), lxcpl::kSkinEntryChars);
    EXPECT_EQ(lxcpl::SkinFileOfEntry(cut), u"big96.lxt");
    // A surrogate pair at the cut is dropped whole.
    std::u16string pairs;
    // Each of these characters takes two UTF-16 units, so the name is 800 units long.
    for (int i = 0; i < 400; ++i) pairs += u"\U0001F600";
    const std::u16string cutPairs = *lxcpl::MakeSkinEntry(pairs, u"e96.lxt");
    // Taking away the spaces, the '#' and the 7 characters of e96.lxt leaves the name's length. An
    // odd number would mean that half a pair was kept. The total may end one unit short of the
    // limit, hence the LE check below.
    const size_t nameLength = cutPairs.size() - 66 - 1 - 7;
    EXPECT_EQ(nameLength % 2, 0u);
    EXPECT_LE(cutPairs.size(), lxcpl::kSkinEntryChars);

    // A file name that could not be read back, or that leaves no room, gives no entry.
    EXPECT_FALSE(lxcpl::MakeSkinEntry(u"x", u"a#b96.lxt"));
    EXPECT_FALSE(lxcpl::MakeSkinEntry(u"x", std::u16string(450, u'f')));
    EXPECT_FALSE(lxcpl::MakeSkinEntry(u"x", u""));
}

TEST_F(SkinsTest, InstallReplacesTheCurrentSkinWithTheTopLevelEntries) {
    const std::u16string cur = std::u16string(kInstall) + u"\\thmcur\\";
    // Both the "sub/" entry and the file below it must be skipped: neither a folder nor b.png may
    // show up in thmcur.
    PutZip(u"\\pkg\\one.lxt", {Ini("[Head]\nName=One\n"), {"a.png", "1"}, {"sub/", ""}, {"sub/b.png", "2"}});
    PutZip(u"\\pkg\\two.lxt", {Ini("[Head]\nName=Two\n"), {"c.png", "3"}});
    // Starts at a value that is not success, so the 0 checked below has to come from the call.
    int result = -1;
    OnDeviceVoid([&] { result = lxcpl::InstallSkin(u"\\pkg\\one.lxt", lxcpl::SkinMode::Install); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Files(cur), (std::vector<std::u16string>{u"a.png", u"lxtheme.ini"}));

    // The next skin leaves nothing of the first behind.
    OnDeviceVoid([&] { result = lxcpl::InstallSkin(u"\\pkg\\two.lxt", lxcpl::SkinMode::Install); });
    EXPECT_EQ(Files(cur), (std::vector<std::u16string>{u"c.png", u"lxtheme.ini"}));

    // A package that cannot be opened leaves the folder empty.
    OnDeviceVoid([&] { result = lxcpl::InstallSkin(u"\\pkg\\missing.lxt", lxcpl::SkinMode::Install); });
    EXPECT_NE(result, 0);
    // Files cannot tell an empty folder from a missing one, so this shows just that no file of the
    // second skin is left.
    EXPECT_TRUE(Files(cur).empty());

    // Remove mode takes the folder away.
    OnDeviceVoid([&] { result = lxcpl::InstallSkin(nullptr, lxcpl::SkinMode::Remove); });
    DWORD attributes = 0;
    // The closing backslash is cut off to ask about the folder itself. This is the check that
    // tells a removed folder from an empty one.
    OnDeviceVoid([&] { attributes = GetFileAttributesW(cur.substr(0, cur.size() - 1).c_str()); });
    EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES);
}

TEST_F(SkinsTest, InstallStopsAtADamagedEntryAndKeepsWhatCameBefore) {
    const std::u16string cur = std::u16string(kInstall) + u"\\thmcur\\";
    // The third entry carries a wrong CRC. The two before it stay installed, b.png leaves no
    // partial file, and c.png, though intact, is not reached.
    PutBytes(u"\\pkg\\bad.lxt",
             lx::thm::test::RawZip({RawEntry{"lxtheme.ini", "[Head]\nName=B\n"}, RawEntry{"a.png", "1"},
                                    RawEntry{"b.png", "2", false, false, std::nullopt, 7u},
                                    RawEntry{"c.png", "3"}}));
    // Starts at 0, the success value, so the failure has to be reported by the call.
    int result = 0;
    OnDeviceVoid([&] { result = lxcpl::InstallSkin(u"\\pkg\\bad.lxt", lxcpl::SkinMode::Install); });
    EXPECT_NE(result, 0);
    EXPECT_EQ(Files(cur), (std::vector<std::u16string>{u"a.png", u"lxtheme.ini"}));
}

TEST_F(SkinsTest, ThemeProvideInstallsTheGivenPackageOrTheOneInWindows) {
    Install("lxcpl.cpl", u"\\Windows\\lxcpl.cpl");
    // This folder differs from kInstall, so the files land here only if the install directory is
    // read from the registry.
    const std::u16string cur = u"\\Skins Here\\thmcur\\";
    (void)Dev().Files().CreateFolder(u"\\Skins Here");
    PutZip(u"\\Windows\\lxkbdth.lxt", {Ini("[Head]\nName=Default\n"), {"d.png", "d"}, {"sub/e.png", "e"}});
    PutZip(u"\\pkg\\given.lxt", {Ini("[Head]\nName=Given\n"), {"g.png", "g"}});
    OnDeviceVoid([&] {
        // The install directory is the product key's default value.
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora", 0, nullptr, 0, 0, nullptr, &key,
                        nullptr);
        const std::u16string dir = u"\\Skins Here";
        // The size is in bytes and counts the terminator: 11 characters and the zero make 24.
        RegSetValueExW(key, u"", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                       DWORD((dir.size() + 1) * 2));
        RegCloseKey(key);
    });
    // Loads the module anew for each call and reaches the export by name, as an outside caller
    // would. A failed ASSERT leaves just the inner lambda.
    const auto call = [&](const char16_t* path) {
        OnDeviceVoid([&] {
            HMODULE cpl = LoadLibraryW(u"lxcpl.cpl");
            ASSERT_NE(cpl, nullptr);
            auto provide = reinterpret_cast<void (*)(LPCWSTR)>(GetProcAddressW(cpl, u"ThemeProvide"));
            ASSERT_NE(provide, nullptr);
            provide(path);
            FreeLibrary(cpl);
        });
    };
    // With no path the package is \Windows\lxkbdth.lxt, and its nested e.png is left out as in a
    // direct install.
    call(nullptr);
    EXPECT_EQ(Files(cur), (std::vector<std::u16string>{u"d.png", u"lxtheme.ini"}));
    call(u"\\pkg\\given.lxt");
    EXPECT_EQ(Files(cur), (std::vector<std::u16string>{u"g.png", u"lxtheme.ini"}));
}

}  // namespace
