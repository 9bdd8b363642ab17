// The shell's folders and names: special folders (made on request), the documents folder of a volume,
// the shell's readiness, and the OEM string of every profile in the buffer the installer reads it into.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "lx/files.h"
#include "lx/registry.h"
#include "lx/shell.h"
#include "lx/system.h"
#include "tests/device_fixture.h"

using namespace lx;
using namespace lx::test;

namespace {

// Runs shell calls inside a test device and checks the paths, result codes and last errors they
// give back. The FoldersTest cases hand lambdas to OnDeviceVoid; folders made early in a lambda
// are what its later checks look at, so the order of those calls matters. The OEM string test
// stands apart from the fixture: for each profile folder it lays the profile's files over a fresh
// test image, starts a Device on it and compares what a process there reads with the registry and
// with the earlier profiles.
class FoldersTest : public DeviceTest {};

// The Programs entry comes before Start Menu, its parent, so by the time Start Menu is reached the
// folder exists and the not-found check is skipped for it.
TEST_F(FoldersTest, SpecialFoldersAreMadeWhenAskedFor) {
    struct Case {
        int csidl;
        const char16_t* path;
    } cases[] = {
        {CSIDL_STARTUP, u"\\Windows\\StartUp"},
        {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
        {CSIDL_PERSONAL, u"\\My Documents"},
        {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
        {CSIDL_FAVORITES, u"\\Windows\\Favorites"},
        {CSIDL_PROGRAM_FILES, u"\\Program Files"},
        {CSIDL_WINDOWS, u"\\Windows"},
    };
    OnDeviceVoid([&] {
        for (const Case& c : cases) {
            // The leading x makes the path comparison below fail if the call reports success
            // without writing the buffer.
            WCHAR path[MAX_PATH] = {u'x'};
            // The image may already hold some of these folders, and for those a lookup without the
            // create flag rightly succeeds.
            bool existed = GetFileAttributesW(c.path) != INVALID_FILE_ATTRIBUTES;
            if (!existed) {
                // A marker value, so that an error left by an earlier call cannot pass for the one
                // expected here.
                SetLastError(0xdeadbeef);
                EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, c.csidl, FALSE)) << c.csidl;
                EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
            }
            ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, c.csidl, TRUE)) << c.csidl;
            EXPECT_EQ(std::u16string(path), c.path);
            DWORD a = GetFileAttributesW(c.path);
            ASSERT_NE(a, INVALID_FILE_ATTRIBUTES) << "the create flag makes " << c.csidl;
            EXPECT_TRUE(a & FILE_ATTRIBUTE_DIRECTORY);
            // Once made, it is found without the flag.
            EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, path, c.csidl, FALSE));
        }
        WCHAR path[MAX_PATH];
        SetLastError(0xdeadbeef);
        // The create flag is set, so the failure comes from the unknown id and not from a missing
        // folder; hence a different error from the one above.
        EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, 0x7F, TRUE));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    });
}

TEST_F(FoldersTest, TheDocumentsFolderOfAVolume) {
    OnDeviceVoid([&] {
        WCHAR docs[MAX_PATH] = {};
        ASSERT_EQ(SHGetDocumentsFolder(u"\\", docs), S_OK);
        EXPECT_EQ(std::u16string(docs), u"\\My Documents");
        // No card yet: no such volume.
        EXPECT_EQ(SHGetDocumentsFolder(u"\\Storage Card", docs), E_INVALIDARG);
        ASSERT_TRUE(CreateDirectoryW(u"\\Storage Card", nullptr));
        ASSERT_EQ(SHGetDocumentsFolder(u"\\Storage Card\\", docs), S_OK);
        // The root answers with its My Documents folder, but a card answers with its own root, and
        // without the trailing backslash that was passed in.
        EXPECT_EQ(std::u16string(docs), u"\\Storage Card");
        // An ordinary folder is no volume, nor is a path inside one.
        ASSERT_TRUE(CreateDirectoryW(u"\\Plain", nullptr));
        EXPECT_EQ(SHGetDocumentsFolder(u"\\Plain", docs), E_INVALIDARG);
        EXPECT_EQ(SHGetDocumentsFolder(u"\\Storage Card\\x", docs), E_INVALIDARG);
        EXPECT_EQ(SHGetDocumentsFolder(nullptr, docs), E_INVALIDARG);
        EXPECT_EQ(SHGetDocumentsFolder(u"\\", nullptr), E_INVALIDARG);
    });
}

TEST_F(FoldersTest, TheShellIsReadyOnceTheDesktopAndTaskbarExist) {
    // Each flag starts as the opposite of what is expected, so a lambda that never ran fails the
    // test.
    BOOL before = TRUE, gdi = FALSE, unknown = TRUE;
    OnDeviceVoid([&] {
        before = IsAPIReady(SH_SHELL);
        gdi = IsAPIReady(SH_WMGR);
        unknown = IsAPIReady(99);
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(gdi);
    EXPECT_FALSE(unknown);
    // The shell's windows come from booting, so this must finish before readiness is asked for
    // again.
    ASSERT_EQ(Dev().Boot().kind, RunStatus::Idle);
    BOOL after = FALSE;
    OnDeviceVoid([&] { after = IsAPIReady(SH_SHELL); });
    EXPECT_TRUE(after);
}

// Every factory profile's OEM string fits the 32-byte buffer the installer reads it into, and the device
// names made of them (the string without blanks, which names a device's language folder) differ.
TEST(ProfileOemInfo, FitsAThirtyTwoByteBuffer) {
    std::set<std::u16string> names;
    auto profiles = std::filesystem::path(__FILE__).parent_path().parent_path() / "image" / "profiles";
    int seen = 0;
    for (const auto& dir : std::filesystem::directory_iterator(profiles)) {
        // Folders without a profile.ini are not counted, so the minimum at the end speaks of real
        // profiles.
        if (!std::filesystem::exists(dir.path() / "profile.ini")) continue;
        ++seen;
        TempDir temp;
        auto image = temp.Path() / "device";
        WriteTestImage(image);
        for (const char* file : {"profile.ini", "factory.reg"})
            std::filesystem::copy_file(dir.path() / file, image / file,
                                       std::filesystem::copy_options::overwrite_existing);
        // The device starts from the image folder, so the profile's files must be in place by now.
        Device device(DeviceOptions{image, ClockMode::Simulated});
        std::u16string got, ident;
        BOOL ok = FALSE;
        device.RunInProcess(u"test.exe", [&]() -> DWORD {
            WCHAR buffer[16] = {};  // 32 bytes
            ok = SystemParametersInfoW(SPI_GETOEMINFO, sizeof buffer, buffer, 0);
            got = buffer;
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Ident", 0, 0, &key) == ERROR_SUCCESS) {
                WCHAR name[64] = {};
                // One character less than the array, 126 of its 128 bytes, so the zeroed last
                // element still ends a name that fills the rest.
                DWORD bytes = sizeof name - sizeof(WCHAR);
                RegQueryValueExW(key, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &bytes);
                ident = name;
                RegCloseKey(key);
            }
            return 0;
        });
        EXPECT_TRUE(ok) << dir.path();
        EXPECT_FALSE(got.empty()) << dir.path();
        EXPECT_EQ(got.find(u"Lexora"), 0u) << dir.path();
        std::u16string name;
        for (char16_t c : got)
            if (c != u' ') name.push_back(c);
        // insert reports false in second when an earlier profile gave the same name. "Lexora A 1"
        // and "Lexora A1" would clash, as both become "LexoraA1".
        EXPECT_TRUE(names.insert(name).second) << "two profiles share the device name of " << dir.path();
        EXPECT_EQ(name, ident) << "the device's name in HKLM\\Ident, for " << dir.path();
    }
    EXPECT_GE(seen, 6);
}

}  // namespace
