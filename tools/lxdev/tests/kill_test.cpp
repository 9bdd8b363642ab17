// Commands stopped at many points: after each stop the image must be wholly as it was before the command
// or wholly as the command leaves it, once the next command has opened it. The stops come from the image
// layer's fault hook ($LEXORA_FAULT=stop:N kills lxdev at its Nth write), so every run is repeatable.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;
using lxdevtest::LxdevResult;
using lxdevtest::ReadHostFile;

fs::path Package() { return lxdevtest::BuildOutput() / "package" / "Lexora.cab"; }

// What a user can see of an image: every RAM and ROM file with its content, the attribute tables and the
// registry hives, keyed by their path in the image. The lock, the journal, what the file layer keeps to
// save the next command work (checked before it is believed) and file times are not state.
std::map<std::string, std::string> Snapshot(const fs::path& image) {
    std::map<std::string, std::string> state;
    for (auto it = fs::recursive_directory_iterator(image); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), image).string();
        if (rel == "lock" || rel == "journal" || rel.starts_with("journal/") || rel == "fsindex" ||
            rel.starts_with("fsindex/")) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory())
            state[rel + "/"] = "";
        else
            state[rel] = std::to_string(std::hash<std::string>()(ReadHostFile(it->path())));
    }
    return state;
}

// The paths where two states differ, for a readable failure.
std::string Difference(const std::map<std::string, std::string>& a,
                       const std::map<std::string, std::string>& b) {
    std::string out;
    for (const auto& [k, v] : a)
        if (!b.count(k) || b.at(k) != v) out += "  " + k + "\n";
    for (const auto& [k, v] : b)
        if (!a.count(k)) out += "  +" + k + "\n";
    return out.size() > 2000 ? out.substr(0, 2000) + "  ...\n" : out;
}

struct KillCase {
    const char* name;
    std::vector<std::vector<std::string>> setup;  // commands that make the image the command starts from
    std::vector<std::string> command;
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

const char kRegFile[] =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CLASSES_ROOT\\.killtest]\r\n@=\"killtest.file\"\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\KillTest]\r\n\"Name\"=\"current user\"\r\n\"Count\"=dword:00000007\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\KillTest\\Deep\\Key]\r\n\"Data\"=hex:01,02,03,04\r\n";

// The images of these tests are folders of their own in dir_ (the one a command starts from, the one it
// runs on), so the fixture's own image is not used.
class KillTest : public lxdevtest::LxdevFixture, public ::testing::WithParamInterface<KillCase> {
  protected:
    void SetUp() override {
        LxdevFixture::SetUp();
        // Two files of different sizes: the large one takes many writes to copy in.
        std::string small(200000, 'a'), large;
        for (size_t i = 0; i < 3 * 1024 * 1024; ++i) large += char('A' + (i * 7919) % 26);
        lxdevtest::WriteHostFile(dir_ / "small.bin", small);
        lxdevtest::WriteHostFile(dir_ / "large.bin", large);
        lxdevtest::WriteHostFile(dir_ / "three-hives.reg", kRegFile);
    }

    std::vector<std::string> Words(const std::vector<std::string>& words) {
        std::vector<std::string> out;
        for (const std::string& w : words) {
            if (w.starts_with("@"))
                out.push_back((dir_ / w.substr(1)).string());
            else
                out.push_back(w);
        }
        return out;
    }
    LxdevResult Run(const fs::path& image, const std::vector<std::string>& words,
                    const std::vector<std::string>& env = {}, long interruptAfterMicros = -1) {
        std::vector<std::string> all = env;
        all.push_back("LEXORA_PACKAGE=" + Package().string());
        return lxdevtest::RunLxdev(image, dir_, Words(words), all, interruptAfterMicros);
    }
    void Copy(const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::remove_all(to, ec);
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
};

// How many points of each command are tried: every write for short commands, else this many spread
// evenly over its writes (more with $LEXORA_KILL_POINTS for a deep run).
size_t PointsToTry() {
    const char* env = std::getenv("LEXORA_KILL_POINTS");
    return env && *env ? size_t(std::strtoul(env, nullptr, 10)) : 14;
}

TEST_P(KillTest, EveryStopLeavesTheImageWhollyBeforeOrWhollyAfter) {
    const KillCase& c = GetParam();
    fs::path start = dir_ / "start";
    for (const auto& words : c.setup) {
        LxdevResult r = Run(start, words);
        ASSERT_EQ(r.code, 0) << ::testing::PrintToString(words) << "\n" << r.out << r.err;
    }
    auto before = Snapshot(start);

    // The whole command once, counting its writes.
    fs::path image = dir_ / "image";
    Copy(start, image);
    LxdevResult whole = Run(image, c.command, {"LEXORA_FAULT=count"});
    ASSERT_EQ(whole.code, 0) << whole.out << whole.err;
    auto after = Snapshot(image);
    ASSERT_NE(before, after) << "the command changes nothing";
    size_t at = whole.err.find("image writes: ");
    ASSERT_NE(at, std::string::npos) << whole.err;
    size_t writes = std::strtoul(whole.err.c_str() + at + 14, nullptr, 10);
    ASSERT_GT(writes, 1u);

    std::vector<size_t> points;
    size_t n = std::min(writes, PointsToTry());
    for (size_t i = 0; i < n; ++i) points.push_back(1 + (writes - 1) * i / std::max<size_t>(n - 1, 1));
    points.erase(std::unique(points.begin(), points.end()), points.end());

    size_t sawBefore = 0, sawAfter = 0;
    for (size_t point : points) {
        SCOPED_TRACE("stopped at write " + std::to_string(point) + " of " + std::to_string(writes));
        Copy(start, image);
        LxdevResult killed = Run(image, c.command, {"LEXORA_FAULT=stop:" + std::to_string(point)});
        EXPECT_EQ(killed.code, 128 + 9) << killed.out << killed.err;
        // The next command finds the unfinished change and undoes it; fsck then finds the image sound.
        LxdevResult check = Run(image, {"fsck"});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
        auto now = Snapshot(image);
        if (now == before) {
            ++sawBefore;
        } else if (now == after) {
            ++sawAfter;
        } else {
            ADD_FAILURE() << "neither before nor after; differs from before in:\n"
                          << Difference(before, now) << "and from after in:\n"
                          << Difference(after, now);
        }
        EXPECT_FALSE(fs::exists(image / "journal")) << "the journal outlived the recovery";
    }
    EXPECT_GT(sawBefore, 0u) << "no stop left the image as before: the stops missed the command";
    // And the command still works on an image that was stopped once.
    LxdevResult again = Run(image, c.command);
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(Snapshot(image), after) << Difference(after, Snapshot(image));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, KillTest,
    ::testing::Values(
        KillCase{"FsPutOverAFile",
                 {{"create"}, {"fs", "put", "@small.bin", "\\Data.bin"}},
                 {"fs", "put", "@large.bin", "\\Data.bin"}},
        KillCase{"RegImportOfThreeHives", {{"create"}, {"info"}}, {"reg", "import", "@three-hives.reg"}},
        KillCase{"Install", {{"create"}, {"info"}}, {"install"}},
        KillCase{"Uninstall", {{"create"}, {"install"}}, {"uninstall", "Talvero Lexora"}},
        // Over the running product: modules in use are set aside and listed for the restart that follows.
        KillCase{"ReinstallOverTheRunningProduct",
                 {{"create"}, {"install", "--restart"}, {"reset"}},
                 {"install", "--restart"}},
        KillCase{"HardReset", {{"create"}, {"install"}}, {"reset", "--hard"}},
        KillCase{"BootTimeLocalization",
                 {{"create"}, {"install"}, {"call", "lxloc.dll", "SwitchToLanguage", "0x405"}},
                 {"reset"}}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// Ctrl-C in the middle of a command: lxdev undoes what the command changed before it ends.
class InterruptTest : public KillTest {};

TEST_F(InterruptTest, CtrlCUndoesAHalfCopiedFile) {
    fs::path image = dir_ / "image";
    ASSERT_EQ(Run(image, {"create"}).code, 0);
    ASSERT_EQ(Run(image, {"fs", "put", "@small.bin", "\\Data.bin"}).code, 0);
    auto before = Snapshot(image);
    LxdevResult r = Run(image, {"fs", "put", "@large.bin", "\\Data.bin"}, {"LEXORA_FAULT=interrupt:20"});
    EXPECT_EQ(r.code, 128 + 2) << r.out << r.err;
    EXPECT_NE(r.err.find("undone"), std::string::npos) << r.err;
    // Undone at once, not only at the next open.
    EXPECT_FALSE(fs::exists(image / "journal" / "log"));
    EXPECT_EQ(Snapshot(image), before) << Difference(before, Snapshot(image));
}

// A real Ctrl-C, at moments spread over the command's run: a command that says it was stopped left the
// image as it was, one that ended normally left it done; a write in flight never lands after the undo.
TEST_F(InterruptTest, CtrlCAtAnyMomentLeavesTheImageBeforeOrAfter) {
    fs::path image = dir_ / "image", start = dir_ / "start";
    ASSERT_EQ(Run(start, {"create"}).code, 0);
    ASSERT_EQ(Run(start, {"fs", "put", "@small.bin", "\\Data.bin"}).code, 0);
    auto before = Snapshot(start);
    Copy(start, image);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Run(image, {"fs", "put", "@large.bin", "\\Data.bin"}).code, 0);
    long took = long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    auto after = Snapshot(image);
    size_t stopped = 0;
    for (int k = 0; k <= 12; ++k) {
        long at = took * k / 10;
        SCOPED_TRACE("Ctrl-C after " + std::to_string(at) + " us of " + std::to_string(took));
        Copy(start, image);
        LxdevResult r = Run(image, {"fs", "put", "@large.bin", "\\Data.bin"}, {}, at);
        if (r.code == 128 + 2) {
            // (A Ctrl-C before lxdev has started up ends it before it opens the image, with no word.)
            ++stopped;
            EXPECT_EQ(Snapshot(image), before) << Difference(before, Snapshot(image));
        } else {
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            EXPECT_EQ(Snapshot(image), after) << Difference(after, Snapshot(image));
        }
        EXPECT_FALSE(fs::exists(image / "journal" / "log"));
    }
    EXPECT_GT(stopped, 0u) << "no Ctrl-C came while the command ran";
}

TEST_F(InterruptTest, AFailedWriteUndoesTheWholeCommand) {
    fs::path image = dir_ / "image";
    ASSERT_EQ(Run(image, {"create"}).code, 0);
    ASSERT_EQ(Run(image, {"info"}).code, 0);
    auto before = Snapshot(image);
    // The import's third hive cannot be written: the other two must not stay changed.
    LxdevResult whole = Run(dir_ / "probe", {"create"});
    ASSERT_EQ(whole.code, 0);
    ASSERT_EQ(Run(dir_ / "probe", {"info"}).code, 0);
    LxdevResult counted = Run(dir_ / "probe", {"reg", "import", "@three-hives.reg"}, {"LEXORA_FAULT=count"});
    size_t at = counted.err.find("image writes: ");
    ASSERT_NE(at, std::string::npos) << counted.err;
    size_t writes = std::strtoul(counted.err.c_str() + at + 14, nullptr, 10);
    LxdevResult r = Run(image, {"reg", "import", "@three-hives.reg"},
                        {"LEXORA_FAULT=fail:" + std::to_string(writes - 1)});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("undone"), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(image), before) << Difference(before, Snapshot(image));
}

}  // namespace
