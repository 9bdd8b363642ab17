// The extraction folder: its name, and that cleaning it up touches nothing else.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_fixture.h"
#include "thm.h"
#include "thm_packages.h"

namespace lx::thm {
namespace {

// Checks how extraction folders are named, recognised and emptied. The first test compares plain
// strings, while the fixture's tests put files on a device image, run the calls inside a device
// process and then look at what is left. Clean-up is driven only by the path held in an
// ExtractionState, so the tests plant paths there by hand.
TEST(ExtractionFolderName, IsLxAndSixDigitsUnderTheTemporaryFolder) {
    EXPECT_EQ(ExtractionFolderName(u"\\Temp\\", 7), u"\\Temp\\LX000007");
    EXPECT_EQ(ExtractionFolderName(u"\\Temp\\", 32767), u"\\Temp\\LX032767");
    // Cut so that the trailing backslash and the terminator still fit the 260-character buffer.
    EXPECT_EQ(ExtractionFolderName(u"\\" + std::u16string(300, u'a'), 1).size(), kPathChars - 2);
}

class ThmFolder : public lx::test::DeviceTest {
  protected:
    // Creates each parent folder in turn: for \Temp\LX000042\a.png first \Temp, then
    // \Temp\LX000042. The search starts at 1 to skip the leading backslash. Folder results are
    // ignored because a second file may go into a folder that already exists.
    void PutFile(const std::u16string& devicePath, const std::string& bytes) {
        const auto host = temp_.Path() / "file.bin";
        test::WriteHostFile(host, bytes);
        for (size_t pos = devicePath.find(u'\\', 1); pos != std::u16string::npos;
             pos = devicePath.find(u'\\', pos + 1))
            (void)Dev().Files().CreateFolder(devicePath.substr(0, pos));
        ASSERT_TRUE(Dev().Files().PutFile(host, devicePath, false).Ok());
    }
    bool Exists(const std::u16string& path) { return Dev().Files().Stat(path).Ok(); }
};

// Case does not matter, but the trailing backslash, exactly six digits and a place directly under
// \Temp do. Paths with .. are refused even where the rest looks right.
TEST_F(ThmFolder, OnlyExtractionFoldersAreRecognised) {
    OnDeviceVoid([] {
        EXPECT_TRUE(IsExtractionFolder(u"\\Temp\\LX000007\\"));
        EXPECT_TRUE(IsExtractionFolder(u"\\temp\\LX032767\\"));
        for (const char16_t* other :
             {u"", u"\\", u"\\Temp\\", u"\\Temp\\LX000007", u"\\Temp\\LX00007\\", u"\\Temp\\LX00000a\\",
              u"\\Windows\\LX000007\\", u"\\Temp\\..\\LX000007\\", u"\\Temp\\LX000007\\..\\",
              u"\\Temp\\sub\\LX000007\\", u"\\LX000007\\"})
            EXPECT_FALSE(IsExtractionFolder(other)) << ToUtf8(other);
    });
}

TEST_F(ThmFolder, CleanUpRemovesTheFolderOnceAndThenDoesNothing) {
    PutFile(u"\\Temp\\LX000042\\a.png", "a");
    PutFile(u"\\Temp\\LX000042\\b.png", "b");
    PutFile(u"\\Temp\\keep.png", "k");
    OnDeviceVoid([] {
        ExtractionState state;
        std::u16string folder = u"\\Temp\\LX000042\\";
        // Copies no terminator, so the path ends properly only because the rest of state.folder is
        // already zero.
        std::copy(folder.begin(), folder.end(), state.folder);
        CleanUp(state);
        EXPECT_EQ(state.folder[0], 0) << "the folder is forgotten";
        CleanUp(state);
    });
    EXPECT_FALSE(Exists(u"\\Temp\\LX000042"));
    EXPECT_TRUE(Exists(u"\\Temp\\keep.png"));
}

TEST_F(ThmFolder, CleanUpNeverTouchesAFolderItDidNotMake) {
    PutFile(u"\\My Documents\\mine.txt", "m");
    PutFile(u"\\Temp\\LX000001\\x.png", "x");
    PutFile(u"\\Temp\\keep.png", "k");
    OnDeviceVoid([] {
        // Without an extraction first, and with remembered paths that are not extraction folders.
        ExtractionState none;
        CleanUp(none);
        // The third path begins like an extraction folder but resolves to \Temp, where keep.png
        // would be lost if only the prefix were checked.
        for (const char16_t* planted : {u"\\My Documents\\", u"\\Temp\\", u"\\Temp\\LX000001\\..\\", u"\\"}) {
            ExtractionState state;
            std::u16string p = planted;
            std::copy(p.begin(), p.end(), state.folder);
            CleanUp(state);
        }
    });
    EXPECT_TRUE(Exists(u"\\My Documents\\mine.txt"));
    EXPECT_TRUE(Exists(u"\\Temp\\LX000001\\x.png"));
    EXPECT_TRUE(Exists(u"\\Temp\\keep.png"));
}

TEST_F(ThmFolder, DeletingAFoldersFilesLeavesFoldersInsideIt) {
    PutFile(u"\\Temp\\LX000003\\a.png", "a");
    PutFile(u"\\Temp\\LX000003\\inner\\b.png", "b");
    // Starts at -1 so that a job that never ran cannot pass for a count.
    int deleted = -1;
    OnDeviceVoid([&] { deleted = DeleteFolderFiles(u"\\Temp\\LX000003\\"); });
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(Exists(u"\\Temp\\LX000003\\a.png"));
    EXPECT_TRUE(Exists(u"\\Temp\\LX000003\\inner\\b.png"));
}

}  // namespace
}  // namespace lx::thm
