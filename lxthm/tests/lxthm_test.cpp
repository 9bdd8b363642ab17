// lxthm.dll through its exports, loaded by name in a device process as the keyboard loads it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_fixture.h"
#include "lx/crt.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lxthm.h"
#include "thm.h"
#include "thm_packages.h"

namespace {

using lx::thm::test::ZipItem;

// Drives the extract, read and clean-up exports in device processes, with packages zipped on the
// host, and checks the entries handed to a callback and what remains under \Temp. PutZip builds a
// package and copies it over, Reader looks up the exports, and Entries gathers what one read
// reports. The extraction folder is remembered per process, so calls that belong together share
// one lambda, and checks that must outlast the process follow it.
thread_local std::vector<std::u16string>* gSeen = nullptr;

// The callback type has no context argument, so the vector to fill is reached through gSeen, which
// must be set before the read. The strings are copied because they live only until LXTHM_GetIni
// returns. An entry comes out as "[Head] Name=Night".
void Collect(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    gSeen->push_back(u"[" + std::u16string(section) + u"] " + key + u"=" + value);
}

class LxthmExports : public lx::test::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Install("lxthm.dll", u"\\Windows\\lxthm.dll");
        (void)Dev().Files().CreateFolder(u"\\Temp");
    }
    void PutZip(const std::vector<ZipItem>& items, const std::u16string& devicePath = u"\\Temp\\skin.lxt") {
        const auto host = temp_.Path() / "made.lxt";
        lx::thm::test::WriteZip(host, items);
        ASSERT_TRUE(Dev().Files().PutFile(host, devicePath, false).Ok());
    }
    bool Exists(const std::u16string& path) { return Dev().Files().Stat(path).Ok(); }

    // The reader's three exports in a device process.
    struct Reader {
        HMODULE module = nullptr;
        PFN_LXTHM_EXTRACT extract = nullptr;
        PFN_LXTHM_GETINI getIni = nullptr;
        PFN_LXTHM_CLEANUP cleanUp = nullptr;
        Reader() {
            module = LoadLibraryW(u"lxthm");
            // These are EXPECT checks because googletest's ASSERT macros return from the function
            // and cannot be used in a constructor.
            EXPECT_NE(module, nullptr);
            extract = reinterpret_cast<PFN_LXTHM_EXTRACT>(GetProcAddress(module, "LXTHM_Extract"));
            getIni = reinterpret_cast<PFN_LXTHM_GETINI>(GetProcAddress(module, "LXTHM_GetIni"));
            cleanUp = reinterpret_cast<PFN_LXTHM_CLEANUP>(GetProcAddress(module, "LXTHM_CleanUp"));
            EXPECT_TRUE(extract && getIni && cleanUp);
        }
        ~Reader() { FreeLibrary(module); }
        std::vector<std::u16string> Entries() {
            std::vector<std::u16string> seen;
            gSeen = &seen;
            EXPECT_EQ(getIni(Collect), 0);
            // The vector is local to this call, so the pointer is cleared before it can dangle.
            gSeen = nullptr;
            return seen;
        }
    };
};

TEST_F(LxthmExports, ExtractGetIniCleanUpRoundTrip) {
    PutZip({{"lxtheme.ini", "[Head]\nName=Night\n[Standard]\nbackground=bg.png\n1=k.png\n"},
            {"bg.png", "bg"},
            {"k.png", "k"},
            {"pics/x.png", "x"}});
    std::u16string folder;
    OnDeviceVoid([&] {
        Reader r;
        WCHAR out[MAX_PATH];
        // With no zero anywhere in the buffer, the string read below ends properly only if the
        // export wrote the terminator itself.
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(r.extract(u"\\Temp\\skin.lxt", out), 0);
        folder = out;
        EXPECT_EQ(r.Entries(),
                  (std::vector<std::u16string>{u"[Head] Name=Night", u"[Standard] background=bg.png",
                                               u"[Standard] 1=k.png"}));
        // The descriptor stays for a second read until the clean-up.
        EXPECT_EQ(r.Entries().size(), 3u);
        EXPECT_EQ(r.getIni(nullptr), 0);
        EXPECT_NE(GetFileAttributesW((folder + u"bg.png").c_str()), INVALID_FILE_ATTRIBUTES);
        // The entry was packed as pics/x.png; this checks that it is not dropped flat into the
        // folder's root.
        EXPECT_EQ(GetFileAttributesW((folder + u"x.png").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(r.cleanUp(), 0);
        EXPECT_TRUE(r.Entries().empty()) << "nothing is read once the folder is gone";
    });
    // "\Temp\" is 6 characters, "LX" 2, the number 6 and the closing backslash 1, which makes 15,
    // as in \Temp\LX000007\.
    ASSERT_EQ(folder.size(), 15u) << lx::ToUtf8(folder);
    EXPECT_TRUE(folder.starts_with(u"\\Temp\\LX")) << lx::ToUtf8(folder);
    EXPECT_EQ(folder.back(), u'\\');
    EXPECT_FALSE(Exists(folder.substr(0, folder.size() - 1)));
}

TEST_F(LxthmExports, TheFolderIsNamedByTheGeneratorSeededWithTheTickCount) {
    PutZip({{"lxtheme.ini", "[S]\nk=v\n"}});
    std::u16string folder;
    OnDeviceVoid([&] {
        // Wait for a tick count whose first pseudo-random number is 7.
        DWORD tick = GetTickCount();
        // Tries future tick counts as seeds, beginning with the present one, until the first
        // number drawn is 7. Reseeding each time matters, since only the first number after srand
        // counts.
        for (;; ++tick) {
            srand(tick);
            if (rand() == 7) break;
        }
        // The count is read again to allow for time spent searching. The extraction must then
        // start on exactly this tick, because another seed would give another folder name, hence
        // the check that follows.
        Sleep(tick - GetTickCount());
        ASSERT_EQ(GetTickCount(), tick);
        Reader r;
        WCHAR out[MAX_PATH] = {};
        r.extract(u"\\Temp\\skin.lxt", out);
        folder = out;
        r.cleanUp();
    });
    EXPECT_EQ(folder, u"\\Temp\\LX000007\\");
}

TEST_F(LxthmExports, AMissingPackageGivesAnEmptyFolderAndNoEntries) {
    std::u16string folder;
    OnDeviceVoid([&] {
        Reader r;
        WCHAR out[MAX_PATH] = {};
        r.extract(u"\\Temp\\none.lxt", out);
        folder = out;
        // The folder is created even though there is no package to unpack.
        EXPECT_NE(GetFileAttributesW(folder.substr(0, folder.size() - 1).c_str()), INVALID_FILE_ATTRIBUTES);
        WIN32_FIND_DATAW found;
        // Windows CE does not list "." and "..", so a search in an empty folder finds nothing at
        // all.
        EXPECT_EQ(FindFirstFileW((folder + u"*.*").c_str(), &found), INVALID_HANDLE_VALUE);
        EXPECT_TRUE(r.Entries().empty());
        r.cleanUp();
    });
    EXPECT_FALSE(Exists(folder.substr(0, folder.size() - 1)));
}

TEST_F(LxthmExports, CleanUpWithoutExtractOrTwiceDeletesNothingElse) {
    PutZip({{"lxtheme.ini", "[S]\nk=v\n"}});
    const auto host = temp_.Path() / "keep.txt";
    lx::thm::test::WriteHostFile(host, "keep");
    ASSERT_TRUE(Dev().Files().PutFile(host, u"\\Temp\\keep.txt", false).Ok());
    std::u16string first, second;
    OnDeviceVoid([&] {
        Reader r;
        // Nothing has been extracted yet, so there is no folder to delete.
        EXPECT_EQ(r.cleanUp(), 0);
        WCHAR out[MAX_PATH] = {};
        r.extract(u"\\Temp\\skin.lxt", out);
        first = out;
        // Moving on to another package without a clean-up leaves the first folder behind.
        Sleep(1);
        r.extract(u"\\Temp\\skin.lxt", out);
        second = out;
        r.cleanUp();
        // The second folder is already forgotten, and the repeated call must not fall back on the
        // first one or on \Temp itself.
        r.cleanUp();
    });
    ASSERT_NE(first, second);
    EXPECT_TRUE(Exists(first + u"lxtheme.ini"));
    EXPECT_FALSE(Exists(second.substr(0, second.size() - 1)));
    EXPECT_TRUE(Exists(u"\\Temp\\keep.txt"));
    EXPECT_TRUE(Exists(u"\\Temp\\skin.lxt"));
}

TEST_F(LxthmExports, EachProcessRemembersItsOwnFolder) {
    PutZip({{"lxtheme.ini", "[S]\nk=v\n"}});
    std::u16string first;
    OnDeviceVoid([&] {
        Reader r;
        WCHAR out[MAX_PATH] = {};
        r.extract(u"\\Temp\\skin.lxt", out);
        first = out;
    });
    // This second lambda runs in a new process, so neither its read nor its clean-up may touch the
    // folder the first one left.
    OnDeviceVoid([&] {
        Reader r;
        EXPECT_TRUE(r.Entries().empty()) << "a new process has no folder remembered";
        r.cleanUp();
    });
    EXPECT_TRUE(Exists(first + u"lxtheme.ini"));
}

TEST_F(LxthmExports, ADescriptorOverALimitGivesNoEntryAndTheFolderStillGoes) {
    // A package of about 16 KB whose descriptor is 8 million short lines: refused whole, with no call.
    std::string lines = "[Standard]\n";
    lines.reserve(16000016);
    for (int i = 0; i < 8000000; ++i) lines += "k\n";
    struct Case {
        const char* what;
        std::string descriptor;
    } cases[] = {{"too many entries", lines},
                 {"too much text", "[Standard]\nk=v\n" + std::string(lx::thm::kMaxDescriptorSize, '#')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutZip({{"lxtheme.ini", c.descriptor}, {"k.png", "k"}});
        OnDeviceVoid([&] {
            Reader r;
            WCHAR out[MAX_PATH] = {};
            EXPECT_EQ(r.extract(u"\\Temp\\skin.lxt", out), 0);
            EXPECT_EQ(r.Entries(), std::vector<std::u16string>{});
            EXPECT_EQ(r.cleanUp(), 0);
            std::u16string folder(out);
            // The closing backslash is dropped so that the folder itself is looked up.
            folder.pop_back();
            EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
        });
    }
}

}  // namespace
