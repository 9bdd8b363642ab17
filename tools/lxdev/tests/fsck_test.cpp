// lxdev fsck on the images a user meets: fresh from create, after a first command stopped midway, and with
// an undo journal that cannot be replayed.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_run.h"

namespace {

namespace fs = std::filesystem;
using lxdevtest::LxdevResult;
using lxdevtest::ReadHostFile;

constexpr const char kSound[] = "fsck: the image is sound\n";

// The files of an image with their contents; the lock, the journal and the file layer's kept indexes are
// not what a user has.
std::map<std::string, size_t> Contents(const fs::path& image) {
    std::map<std::string, size_t> state;
    for (auto it = fs::recursive_directory_iterator(image); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), image).string();
        if (rel == "lock" || rel == "journal" || rel == "fsindex") {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        state[rel] = it->is_directory() ? 0 : std::hash<std::string>()(ReadHostFile(it->path()));
    }
    return state;
}

class FsckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lxdev-fsck-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    LxdevResult Run(const fs::path& image, const std::vector<std::string>& args,
                    std::vector<std::string> env = {}) {
        env.push_back("LEXORA_PACKAGE=" +
                      (fs::path(LXDEV_EXE).parent_path().parent_path() / "package" / "Lexora.cab").string());
        return lxdevtest::RunLxdev(image, dir_, args, env);
    }
    void Copy(const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::remove_all(to, ec);
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    fs::path dir_;
};

TEST_F(FsckTest, AnImageThatNeverBootedIsSound) {
    const fs::path image = dir_ / "image";
    ASSERT_EQ(Run(image, {"create"}).code, 0);
    for (int pass = 0; pass < 2; ++pass) {
        LxdevResult r = Run(image, {"fsck"});
        EXPECT_EQ(r.code, 0) << "pass " << pass << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, kSound) << "pass " << pass;
        EXPECT_FALSE(fs::exists(image / "journal")) << "pass " << pass;
    }
}

// The first command on a fresh image also writes the image's first hives; stopped anywhere, fsck undoes
// all of it and leaves the image as a fresh one that fsck opened.
TEST_F(FsckTest, AFirstInstallStoppedMidwayIsUndoneWhole) {
    const fs::path created = dir_ / "created", fresh = dir_ / "fresh", image = dir_ / "image";
    ASSERT_EQ(Run(created, {"create"}).code, 0);
    Copy(created, fresh);
    ASSERT_EQ(Run(fresh, {"fsck"}).code, 0);
    const auto expected = Contents(fresh);

    Copy(created, image);
    LxdevResult counted = Run(image, {"install"}, {"LEXORA_FAULT=count"});
    ASSERT_EQ(counted.code, 0) << counted.out << counted.err;
    size_t at = counted.err.find("image writes: ");
    ASSERT_NE(at, std::string::npos) << counted.err;
    const size_t writes = std::strtoul(counted.err.c_str() + at + 14, nullptr, 10);
    ASSERT_GT(writes, 10u);

    for (size_t point : {size_t(2), writes / 3, writes - 2}) {
        SCOPED_TRACE("stopped at write " + std::to_string(point) + " of " + std::to_string(writes));
        Copy(created, image);
        LxdevResult killed = Run(image, {"install"}, {"LEXORA_FAULT=stop:" + std::to_string(point)});
        ASSERT_EQ(killed.code, 128 + 9) << killed.out << killed.err;
        ASSERT_TRUE(fs::exists(image / "journal" / "log"));

        LxdevResult first = Run(image, {"fsck"});
        EXPECT_EQ(first.code, 0) << first.out << first.err;
        EXPECT_EQ(first.out,
                  "journal     a stopped command's changes were undone\n"
                  "fsck: the image is sound (1 problem(s) repaired)\n");
        EXPECT_EQ(Contents(image), expected) << "the stopped install left some of its work";
        LxdevResult second = Run(image, {"fsck"});
        EXPECT_EQ(second.code, 0) << second.out << second.err;
        EXPECT_EQ(second.out, kSound);
    }
}

// A journal whose records cannot be undone (here a folder to bring back under a file) stays, and nothing
// else is written, so that a later fsck can still undo it once the cause is mended.
TEST_F(FsckTest, AJournalThatCannotBeReplayedIsKeptAndReported) {
    const fs::path image = dir_ / "image";
    ASSERT_EQ(Run(image, {"create"}).code, 0);
    ASSERT_EQ(Run(image, {"fsck"}).code, 0);
    const auto before = Contents(image);
    fs::create_directories(image / "journal");
    const std::string log = "R\tprofile.ini/Gone\n";
    std::ofstream(image / "journal" / "log", std::ios::binary) << log;

    LxdevResult r = Run(image, {"fsck"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.out,
              "journal     the undo journal could not be replayed whole; run fsck again, or check the folder's "
              "rights\n"
              "fsck: 0 problem(s) repaired, 1 left\n");
    EXPECT_EQ(r.err, "lxdev: fsck: the image has problems that fsck cannot repair\n");
    EXPECT_EQ(ReadHostFile(image / "journal" / "log"), log);
    EXPECT_EQ(Contents(image), before);
}

}  // namespace
