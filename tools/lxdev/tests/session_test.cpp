// End-to-end tests of `lxdev session`: a script run on a fresh image as a person would run it.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_run.h"

namespace {

namespace fs = std::filesystem;

using Outcome = lxdevtest::LxdevResult;

std::string Slurp(const fs::path& file) { return lxdevtest::ReadHostFile(file); }

class SessionCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lxdev-session-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Outcome Lxdev(std::vector<std::string> args) {
        return lxdevtest::RunLxdev(dir_ / "device", dir_, args);
    }
    fs::path Script(const std::string& text) {
        fs::path file = dir_ / "script.txt";
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    fs::path dir_;
};

// The width and height in a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
    auto be = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    return {be(16), be(20)};
}

TEST_F(SessionCommandTest, TypesIntoAWindowTakesAScreenshotAndPressesAButton) {
    // The display tests' own program; built with the device tests.
    fs::path typer = fs::path(LXDEV_EXE).parent_path().parent_path() / "modules" / "typer.exe";
    if (!fs::exists(typer)) GTEST_SKIP() << "typer.exe is not built";
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    ASSERT_EQ(Lxdev({"fs", "put", typer.string(), "\\Windows\\typer.exe"}).code, 0);
    Outcome r = Lxdev({"session", Script("start \\Windows\\typer.exe\n"
                                     "type Hi there!\n"
                                     "text LxTyper\n"
                                     "screenshot shot.png\n"
                                     "button 1\n")
                                  .string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Hi there!\nbutton 1: started \\Windows\\notes.exe\n");
    EXPECT_EQ(PngSize(Slurp(dir_ / "shot.png")), std::make_pair(240u, 320u));
}

TEST_F(SessionCommandTest, DialogPrintsTheWindowInFrontAndItsControls) {
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    // Quotes, backslashes and line breaks in a control's text are escaped, so each control is one line.
    Outcome r = Lxdev({"session", Script("start \\Windows\\notes.exe\n"
                                         "type Say \"hi\"\\\n"
                                         "key RETURN press\n"
                                         "type ok\n"
                                         "dialog\n")
                                      .string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Notes \"Notes\"\n  1 Edit \"Say \\\"hi\\\"\\\\\\r\\nok\"\n");

    fs::path script = Script("dialog all\n");
    Outcome extra = Lxdev({"session", script.string()});
    EXPECT_EQ(extra.code, 1);
    EXPECT_EQ(extra.err, "lxdev: " + script.string() + ":1: usage: dialog\n");
}

TEST_F(SessionCommandTest, FailingLineIsReportedWithItsNumber) {
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    fs::path script = Script("# comment\nwait 10\nbogus 1\nwindows\n");
    Outcome r = Lxdev({"session", script.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "lxdev: " + script.string() + ":3: unknown command 'bogus'\n");
    EXPECT_EQ(r.out, "");  // nothing after the failing line ran

    Outcome missing = Lxdev({"session", (dir_ / "nope.txt").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

}  // namespace
