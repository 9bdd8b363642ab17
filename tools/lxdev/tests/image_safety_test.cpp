// What keeps a user's images and files safe: create replaces only device images, a second writer is kept
// out, storage is bounded as on a handheld, fsck repairs what it can and a hard reset rebuilds a damaged
// registry.

#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;
using lxdevtest::Contains;
using lxdevtest::LxdevResult;
using lxdevtest::ReadHostFile;
using lxdevtest::WriteHostFile;

class ImageSafetyTest : public lxdevtest::LxdevFixture {
  protected:
    // Runs lxdev on the test's image, or on another folder where one is named.
    LxdevResult Lxdev(const std::vector<std::string>& args, const fs::path& image = {}) {
        return lxdevtest::RunLxdev(image.empty() ? image_ : image, dir_, args);
    }
};

TEST_F(ImageSafetyTest, CreateForceReplacesOnlyADeviceImage) {
    // A folder of the user's files and a plain file are never emptied, with or without --force.
    fs::path folder = dir_ / "documents";
    fs::create_directories(folder / "sub");
    WriteHostFile(folder / "letter.txt", "keep me");
    WriteHostFile(folder / "sub" / "more.txt", "and me");
    fs::path file = dir_ / "notes.txt";
    WriteHostFile(file, "a file");
    for (const fs::path& target : {folder, file}) {
        for (bool force : {false, true}) {
            std::vector<std::string> args = {"create"};
            if (force) args.push_back("--force");
            LxdevResult r = Lxdev(args, target);
            EXPECT_EQ(r.code, 1) << target << " force=" << force;
            EXPECT_TRUE(Contains(r.err, "not a device image")) << r.err;
        }
    }
    EXPECT_EQ(ReadHostFile(folder / "letter.txt"), "keep me");
    EXPECT_EQ(ReadHostFile(folder / "sub" / "more.txt"), "and me");
    EXPECT_EQ(ReadHostFile(file), "a file");

    // An empty folder is a fine place for a new image; an image is replaced only with --force.
    fs::create_directories(image_);
    Ok({"create"});
    EXPECT_TRUE(fs::exists(image_ / "lexora.image"));
    Ok({"fs", "mkdir", "\\Mine"});
    LxdevResult again = Lxdev({"create"});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(Contains(again.err, "--force")) << again.err;
    EXPECT_EQ(Lxdev({"fs", "ls", "\\Mine"}).code, 0);
    Ok({"create", "--force", "--profile", "vga"});
    EXPECT_NE(Lxdev({"fs", "ls", "\\Mine"}).code, 0) << "the old image was not replaced";
    EXPECT_TRUE(Contains(Ok({"info"}), "480x640"));
    // Nothing of the swap is left beside the image.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_FALSE(e.path().filename().string().starts_with(".lexora-")) << e.path();
}

TEST_F(ImageSafetyTest, ASecondWriterWaitsThenNamesTheHolder) {
    Ok({"create"});
    int fd = open((image_ / "lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::string pid = std::to_string(getpid()) + "\n";
    ASSERT_EQ(pwrite(fd, pid.data(), pid.size(), 0), ssize_t(pid.size()));
    LxdevResult r = Lxdev({"reg", "set", "HKCU\\Software\\Race", "v", "dword", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "the device is in use by PID " + std::to_string(getpid()))) << r.err;
    close(fd);
    // Once the holder is gone the command goes through.
    Ok({"reg", "set", "HKCU\\Software\\Race", "v", "dword", "1"});
    EXPECT_TRUE(Contains(Ok({"reg", "query", "HKCU\\Software\\Race", "v"}), "dword:00000001"));
}

TEST_F(ImageSafetyTest, StorageIsBoundedByTheProfileAndShownByInfo) {
    Ok({"create"});
    // A handheld with a 1 MB object store.
    std::string profile = ReadHostFile(image_ / "profile.ini");
    size_t at = profile.find("store=");
    ASSERT_NE(at, std::string::npos);
    profile.replace(at, profile.find('\n', at) - at, "store=1M");
    WriteHostFile(image_ / "profile.ini", profile);
    WriteHostFile(dir_ / "fits.bin", std::string(600 * 1024, 'x'));
    WriteHostFile(dir_ / "toobig.bin", std::string(700 * 1024, 'y'));

    Ok({"fs", "put", (dir_ / "fits.bin").string(), "\\fits.bin"});
    EXPECT_TRUE(Contains(Ok({"info"}), "object store 0.4 MB free of 1.0 MB")) << Ok({"info"});
    LxdevResult full = Lxdev({"fs", "put", (dir_ / "toobig.bin").string(), "\\toobig.bin"});
    EXPECT_EQ(full.code, 1);
    EXPECT_TRUE(Contains(full.err, "no space left (error 112)")) << full.err;
    EXPECT_NE(Lxdev({"fs", "ls", "\\toobig.bin"}).code, 0) << "a refused file must not stay half-written";
    // Deleting makes room again.
    Ok({"fs", "rm", "\\fits.bin"});
    Ok({"fs", "put", (dir_ / "toobig.bin").string(), "\\toobig.bin"});
}

// A package that fits the store but whose files do not is refused as too big for the device, not as
// damaged, and leaves nothing of itself.
TEST_F(ImageSafetyTest, AnInstallThatDoesNotFitTheStoreSaysSoAndLeavesNothing) {
    Ok({"create"});
    std::string profile = ReadHostFile(image_ / "profile.ini");
    size_t at = profile.find("store=");
    ASSERT_NE(at, std::string::npos);
    const fs::path cab = fs::path(LXDEV_EXE).parent_path().parent_path() / "package" / "Lexora.cab";
    uintmax_t package = fs::file_size(cab);
    profile.replace(at, profile.find('\n', at) - at, "store=" + std::to_string(package * 3 / 2 / 1024) + "K");
    WriteHostFile(image_ / "profile.ini", profile);
    LxdevResult r = Lxdev({"install", cab.string()});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "not enough storage on the device")) << r.out << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "damaged")) << r.out << r.err;
    EXPECT_NE(Lxdev({"fs", "ls", "\\Program Files\\Talvero"}).code, 0) << "nothing of the package stays";
}

TEST_F(ImageSafetyTest, FsckRepairsLeftoversAndReportsADamagedHive) {
    Ok({"create"});
    Ok({"info"});
    WriteHostFile(dir_ / "kept.txt", "kept");
    Ok({"fs", "put", (dir_ / "kept.txt").string(), "\\kept.txt"});
    // Leftovers of interrupted writes made by an older version, and an entry for a file deleted by hand.
    WriteHostFile(image_ / "registry" / ".HKCU.reg.tmp", "half a hive");
    WriteHostFile(image_ / "ram.attributes.tmp", "half a table");
    WriteHostFile(image_ / "ram.attributes", "00000001\t\\gone.txt\n00000003\t\\kept.txt\n");
    fs::remove(image_ / "lexora.image");

    std::string out = Ok({"fsck"});
    EXPECT_TRUE(Contains(out, "deleted registry/.HKCU.reg.tmp")) << out;
    EXPECT_TRUE(Contains(out, "deleted ram.attributes.tmp")) << out;
    EXPECT_TRUE(Contains(out, "ram:\\gone.txt")) << out;
    EXPECT_FALSE(Contains(out, "kept.txt")) << out;
    EXPECT_TRUE(Contains(out, "marker")) << out;
    EXPECT_TRUE(fs::exists(image_ / "lexora.image"));
    EXPECT_TRUE(Contains(Ok({"fs", "attrib", "\\kept.txt"}), "R")) << "a sound entry was dropped";
    EXPECT_TRUE(Contains(Ok({"fsck"}), "the image is sound\n"));

    // A hive that does not parse: commands refuse the image and say what to do; fsck names the line;
    // a hard reset rebuilds the registry from the factory image.
    std::string damaged =
        ReadHostFile(image_ / "registry" / "HKCU.reg") + "\n[HKEY_CURRENT_USER\\Broken\n\"x\"=nonsense\n";
    WriteHostFile(image_ / "registry" / "HKCU.reg", damaged);
    LxdevResult refused = Lxdev({"info"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(Contains(refused.err, "reset --hard")) << refused.err;
    LxdevResult check = Lxdev({"fsck"});
    EXPECT_EQ(check.code, 1);
    EXPECT_TRUE(Contains(check.out, "HKCU.reg:")) << check.out;
    EXPECT_EQ(ReadHostFile(image_ / "registry" / "HKCU.reg"), damaged) << "fsck wrote over the damaged hive";
    std::string reset = Ok({"reset", "--hard"});
    EXPECT_TRUE(Contains(reset, "rebuilt from the factory image")) << reset;
    Ok({"info"});
    EXPECT_TRUE(Contains(Ok({"fsck"}), "the image is sound"));
}

}  // namespace
