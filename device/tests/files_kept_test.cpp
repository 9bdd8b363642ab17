// What the file layer keeps between commands (the names of large folders, the storage in use): each
// FileSystem here stands for one command on the same image, and whatever a command finds must be what a
// fresh read of the host folders would say, whoever changed them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "device_fixture.h"
#include "kernel/files.h"
#include "kernel/journal.h"
#include "kernel/text.h"

namespace lx {
namespace {

namespace fs = std::filesystem;

constexpr int kLargeFolder = 1500;  // above the size from which a folder's names are kept

class KeptFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        image_ = temp_.Path() / "image";
        loc_ = image_ / "ram" / "Loc";
        fs::create_directories(loc_);
        fs::create_directories(image_ / "ram" / "Storage Card");
        fs::create_directories(image_ / "rom");
        for (int i = 0; i < kLargeFolder; ++i)
            std::ofstream(loc_ / ("Script" + std::to_string(i) + ".0409")) << i;
        std::ofstream(image_ / "source.txt") << "a new script";
        // The first command reads everything from the host and keeps it.
        auto first = Command();
        ASSERT_TRUE(first->Resolve(u"\\loc\\SCRIPT1.0409").Ok());
        ASSERT_TRUE(first->PutFile(image_ / "source.txt", u"\\Storage Card\\card.txt", false).Ok());
    }

    std::unique_ptr<FileSystem> Command(ImageJournal* journal = nullptr) {
        auto files = std::make_unique<FileSystem>(image_, journal);
        files->SetStorageLimits(64 << 20, 64 << 20);
        return files;
    }

    // The bytes of the RAM files as a walk of the host folders counts them: object store, card.
    std::pair<uint64_t, uint64_t> Counted() const {
        uint64_t store = 0, card = 0;
        for (const auto& e : fs::recursive_directory_iterator(image_ / "ram")) {
            if (!e.is_regular_file()) continue;
            bool inCard = e.path().string().find("/ram/Storage Card/") != std::string::npos;
            (inCard ? card : store) += e.file_size();
        }
        return {store, card};
    }

    void ExpectStorageCounted(FileSystem& files) const {
        EXPECT_EQ(files.ObjectStore().used, Counted().first);
        EXPECT_EQ(files.Card().used, Counted().second);
    }

    size_t Listed(FileSystem& files) {
        auto listing = files.List(u"\\Loc");
        return listing.Ok() ? listing->size() : 0;
    }

    test::TempDir temp_;
    fs::path image_, loc_;
};

TEST_F(KeptFilesTest, LargeFolderNamesFollowEveryCommandsChanges) {
    EXPECT_TRUE(fs::exists(image_ / "fsindex" / "state"));
    {
        auto files = Command();
        ASSERT_TRUE(files->PutFile(image_ / "source.txt", u"\\Loc\\New.0409", false).Ok());
        ASSERT_TRUE(files->Delete(u"\\LOC\\script7.0409").Ok());
        ASSERT_TRUE(files->Move(u"\\Loc\\Script8.0409", u"\\Loc\\Moved.0409").Ok());
        ASSERT_TRUE(files->CreateFolder(u"\\Loc\\Sub").Ok());
    }
    auto files = Command();
    EXPECT_EQ(files->Resolve(u"\\loc\\NEW.0409")->hostPath, loc_ / "New.0409");
    EXPECT_EQ(files->Resolve(u"\\loc\\moved.0409")->devicePath, u"\\Loc\\Moved.0409");
    EXPECT_TRUE(files->Resolve(u"\\Loc\\sub")->isDirectory);
    EXPECT_EQ(files->Resolve(u"\\Loc\\Script7.0409").Error(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(files->Resolve(u"\\Loc\\Script8.0409").Error(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(files->Resolve(u"\\LOC\\SCRIPT1499.0409")->devicePath, u"\\Loc\\Script1499.0409");
    EXPECT_EQ(Listed(*files), size_t(kLargeFolder + 1));
    ExpectStorageCounted(*files);
}

// Changes made on the host right after a command, within the same tick of the clock.
struct OutsideChange {
    const char* name;
    void (*change)(const fs::path& loc);
    const char16_t* present;  // a name that must now resolve
    const char16_t* gone;     // one that must not
    size_t listed;
};

class OutsideChangeTest : public KeptFilesTest, public ::testing::WithParamInterface<OutsideChange> {};

TEST_P(OutsideChangeTest, IsSeenByTheNextCommand) {
    const OutsideChange& c = GetParam();
    {
        auto files = Command();
        ASSERT_TRUE(files->PutFile(image_ / "source.txt", u"\\Loc\\New.0409", false).Ok());
    }
    c.change(loc_);
    auto files = Command();
    if (c.present) {
        EXPECT_TRUE(files->Resolve(c.present).Ok()) << ToUtf8(c.present);
    }
    if (c.gone) {
        EXPECT_EQ(files->Resolve(c.gone).Error(), DWORD(ERROR_FILE_NOT_FOUND)) << ToUtf8(c.gone);
    }
    EXPECT_EQ(Listed(*files), c.listed);
    ExpectStorageCounted(*files);
}

INSTANTIATE_TEST_SUITE_P(
    Kept, OutsideChangeTest,
    ::testing::Values(
        OutsideChange{"Added",
                      [](const fs::path& loc) { std::ofstream(loc / "Outside.0409") << "from the host"; },
                      u"\\LOC\\OUTSIDE.0409", nullptr, kLargeFolder + 2},
        OutsideChange{"Removed", [](const fs::path& loc) { fs::remove(loc / "Script3.0409"); }, nullptr,
                      u"\\Loc\\script3.0409", kLargeFolder},
        OutsideChange{"Renamed",
                      [](const fs::path& loc) { fs::rename(loc / "New.0409", loc / "Renamed.0409"); },
                      u"\\loc\\renamed.0409", u"\\Loc\\New.0409", kLargeFolder + 1},
        OutsideChange{"SubfolderFilled",
                      [](const fs::path& loc) {
                          fs::create_directories(loc / "Deep");
                          std::ofstream(loc / "Deep" / "big.bin") << std::string(5000, 'x');
                      },
                      u"\\Loc\\Deep\\BIG.bin", nullptr, kLargeFolder + 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeptFilesTest, StorageInUseIsKeptRightAndRecountedWhenAFileChangedInPlace) {
    {
        auto files = Command();
        ASSERT_TRUE(files->PutFile(image_ / "source.txt", u"\\Loc\\New.0409", false).Ok());
        {
            auto f = files->Open(u"\\Loc\\Script10.0409", GENERIC_WRITE, 0, TRUNCATE_EXISTING);
            ASSERT_TRUE(f.Ok());
            std::string text(300, 'y');
            ASSERT_TRUE(files->WriteAt(*f, text.data(), text.size(), 0).Ok());
            ASSERT_TRUE(files->Resize(*f, 120).Ok());
        }
        ASSERT_TRUE(files->Delete(u"\\Storage Card\\card.txt").Ok());
        ASSERT_TRUE(files->Copy(u"\\Loc\\Script10.0409", u"\\Storage Card\\copy.txt", true).Ok());
        ExpectStorageCounted(*files);
    }
    {
        auto files = Command();
        ExpectStorageCounted(*files);
        EXPECT_TRUE(files->RecountStorage());
    }
    // Growing a file in place leaves its folder as it was: only a recount (fsck's) can see it.
    std::ofstream(loc_ / "Script11.0409", std::ios::app) << std::string(1000, 'z');
    {
        auto files = Command();
        EXPECT_EQ(files->ObjectStore().used + 1000, Counted().first);
        EXPECT_FALSE(files->RecountStorage());
        ExpectStorageCounted(*files);
    }
    auto files = Command();
    ExpectStorageCounted(*files);
}

TEST_F(KeptFilesTest, NoFigureOutlivesAnUnfinishedOrUndoneChange) {
    {
        ImageJournal journal(image_);
        auto files = Command(&journal);
        ASSERT_TRUE(files->PutFile(image_ / "source.txt", u"\\Loc\\New.0409", false).Ok());
        // From the first change on, a stop would leave no kept figure to believe.
        EXPECT_FALSE(fs::exists(image_ / "fsindex" / "state"));
        journal.Rollback();
    }
    {
        auto files = Command();
        EXPECT_EQ(files->Resolve(u"\\Loc\\New.0409").Error(), DWORD(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(Listed(*files), size_t(kLargeFolder));
        ExpectStorageCounted(*files);
        ASSERT_TRUE(files->PutFile(image_ / "source.txt", u"\\Loc\\Again.0409", false).Ok());
    }
    // A damaged kept state is not read.
    fs::resize_file(image_ / "fsindex" / "state", fs::file_size(image_ / "fsindex" / "state") - 3);
    std::ofstream(loc_ / "Outside.0409") << "from the host";
    auto files = Command();
    EXPECT_TRUE(files->Resolve(u"\\Loc\\outside.0409").Ok());
    ExpectStorageCounted(*files);
}

}  // namespace
}  // namespace lx
