// End-to-end tests of `lxdev snapshot`: a snapshot keeps the image's state byte for byte however the image
// is written afterwards, a load brings it back whole or not at all, and names and a busy image are refused.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

using LxdevRun = lxdevtest::LxdevResult;
using lxdevtest::ReadHostFile;

// The device state of an image folder, path -> bytes: all but the lock, the journal and the snapshots.
std::map<std::string, std::string> StateBytes(const fs::path& image) {
    std::map<std::string, std::string> state;
    for (auto it = fs::recursive_directory_iterator(image); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), image).string();
        std::string top = rel.substr(0, rel.find('/'));
        if (top == "lock" || top == "journal" || top == "snapshots") {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        state[rel] = it->is_directory() ? std::string("<dir>") : ReadHostFile(it->path());
    }
    return state;
}

std::vector<std::string> ChangedPaths(const std::map<std::string, std::string>& a,
                                      const std::map<std::string, std::string>& b) {
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : a)
        if (!b.count(path) || b.at(path) != bytes) paths.push_back(path);
    for (const auto& [path, bytes] : b)
        if (!a.count(path)) paths.push_back(path);
    return paths;
}

ino_t Inode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
}

class LxdevSnapshot : public lxdevtest::LxdevFixture {
  protected:
    void SetUp() override {
        LxdevFixture::SetUp();
        if (HasFatalFailure()) return;
        Ok({"create"});
        Put("note.txt", "first words");
    }
    // Writes a RAM file through the device: over an existing file the device writes in place.
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / "put", std::ios::binary) << bytes;
        Ok({"fs", "put", (dir_ / "put").string(), "\\My Documents\\" + name});
    }
    // Changes of every kind the device makes: a file written in place, a new file, a registry value.
    void ChangeEverything() {
        Put("note.txt", "second, longer words");
        Put("new.txt", "new");
        Ok({"reg", "set", "HKCU\\Software\\Test", "Value", "sz", "changed"});
    }
    fs::path Snapshot(const std::string& name) { return image_ / "snapshots" / name; }
};

TEST_F(LxdevSnapshot, SavedStateSurvivesWritesAndLoadsBackByteForByte) {
    Ok({"reg", "set", "HKCU\\Software\\Test", "Value", "sz", "saved"});
    auto saved = StateBytes(image_);
    EXPECT_NE(Ok({"snapshot", "save", "base"}).find("saved snapshot base"), std::string::npos);
    EXPECT_EQ(ChangedPaths(StateBytes(Snapshot("base")), saved), std::vector<std::string>{});
    // Factory files are shared with the image; RAM files and hives are not, since the device writes them.
    const fs::path rom = image_ / "rom" / "Windows" / "Default.wav";
    ASSERT_TRUE(fs::exists(rom));
    EXPECT_EQ(Inode(rom), Inode(Snapshot("base") / "rom" / "Windows" / "Default.wav"));
    EXPECT_NE(Inode(image_ / "ram" / "My Documents" / "note.txt"),
              Inode(Snapshot("base") / "ram" / "My Documents" / "note.txt"));

    ChangeEverything();
    EXPECT_NE(StateBytes(image_), saved);
    EXPECT_EQ(ChangedPaths(StateBytes(Snapshot("base")), saved), std::vector<std::string>{})
        << "a write to the image reached the snapshot";

    EXPECT_EQ(Ok({"snapshot", "load", "base"}), "loaded snapshot base\n");
    EXPECT_EQ(ChangedPaths(StateBytes(image_), saved), std::vector<std::string>{});
    EXPECT_NE(Ok({"reg", "query", "HKCU\\Software\\Test", "Value"}).find("\"saved\""), std::string::npos);
    EXPECT_FALSE(fs::exists(image_ / "journal"));

    // The loaded image does not share what it writes with the snapshot either.
    ChangeEverything();
    EXPECT_EQ(ChangedPaths(StateBytes(Snapshot("base")), saved), std::vector<std::string>{});
    // The image with its snapshots is still an image to the tools that check one.
    EXPECT_EQ(Lxdev({"fsck"}).code, 0);
}

TEST_F(LxdevSnapshot, ListAndDelete) {
    Ok({"snapshot", "save", "b"});
    Ok({"snapshot", "save", "a b"});
    EXPECT_EQ(Ok({"snapshot", "list"}), "a b\nb\n");
    EXPECT_EQ(Ok({"snapshot", "delete", "b"}), "deleted snapshot b\n");
    EXPECT_EQ(Ok({"snapshot", "list"}), "a b\n");
    EXPECT_FALSE(fs::exists(Snapshot("b")));
}

TEST_F(LxdevSnapshot, ALoadStoppedAnywhereLeavesTheImageAsItWas) {
    Ok({"snapshot", "save", "base"});
    ChangeEverything();
    auto before = StateBytes(image_);
    bool stopped = false;
    // Every write of a load in turn: the process dies there, and the next opener undoes what it had done.
    for (int at = 1; at <= 40; ++at) {
        LxdevRun r = Lxdev({"snapshot", "load", "base"}, {"LEXORA_FAULT=stop:" + std::to_string(at)});
        if (r.code == 0) break;  // the load made fewer writes than this
        stopped = true;
        EXPECT_EQ(r.code, 128 + SIGKILL) << at << ": " << r.err;
        Ok({"reg", "query", "HKCU\\Software\\Test", "Value"});
        EXPECT_EQ(ChangedPaths(StateBytes(image_), before), std::vector<std::string>{})
            << "stopped at write " << at;
    }
    EXPECT_TRUE(stopped);
    EXPECT_NE(StateBytes(image_), before) << "the last load was not carried out";
}

TEST_F(LxdevSnapshot, LoadIsRefusedWhileTheDeviceIsInUse) {
    Ok({"snapshot", "save", "base"});
    ChangeEverything();
    auto before = StateBytes(image_);
    int fd = open((image_ / "lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::string pid = std::to_string(getpid()) + "\n";
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_EQ(pwrite(fd, pid.data(), pid.size(), 0), ssize_t(pid.size()));
    LxdevRun r = Lxdev({"snapshot", "load", "base"});
    close(fd);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "lxdev: the device is in use by PID " + std::to_string(getpid()) + "\n");
    EXPECT_EQ(ChangedPaths(StateBytes(image_), before), std::vector<std::string>{});
}

TEST_F(LxdevSnapshot, RefusesBadNamesAndMissingSnapshots) {
    Ok({"snapshot", "save", "base"});
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"snapshot", "save", "../escape"}, "not a snapshot name"},
        {{"snapshot", "save", "a/b"}, "not a snapshot name"},
        {{"snapshot", "save", ".."}, "not a snapshot name"},
        {{"snapshot", "save", ".hidden"}, "not a snapshot name"},
        {{"snapshot", "save", ""}, "not a snapshot name"},
        {{"snapshot", "save", "tab\there"}, "not a snapshot name"},
        {{"snapshot", "save", std::string(101, 'x')}, "not a snapshot name"},
        {{"snapshot", "delete", "../snapshots"}, "not a snapshot name"},
        {{"snapshot", "save", "base"}, "already exists"},
        {{"snapshot", "load", "none"}, "no snapshot none"},
        {{"snapshot", "delete", "none"}, "no snapshot none"},
        {{"snapshot", "frob"}, "unknown subcommand"},
        {{"snapshot"}, "missing subcommand"},
        {{"snapshot", "load"}, "usage"},
    };
    auto before = StateBytes(image_);
    for (const Case& c : cases) {
        LxdevRun r = Lxdev(c.args);
        EXPECT_EQ(r.code, 1) << c.args.back();
        EXPECT_TRUE(r.err.starts_with("lxdev: ")) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args.back() << ": " << r.err;
    }
    EXPECT_EQ(ChangedPaths(StateBytes(image_), before), std::vector<std::string>{});
    EXPECT_EQ(Ok({"snapshot", "list"}), "base\n");
    EXPECT_FALSE(fs::exists(dir_ / "escape"));
}

}  // namespace
