// End-to-end tests of `lxdev session`: a script run on a fresh image as a person would run it.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

using Outcome = lxdevtest::LxdevResult;
using lxdevtest::PngSize;

std::string Slurp(const fs::path& file) { return lxdevtest::ReadHostFile(file); }

class SessionCommandTest : public lxdevtest::LxdevFixture {
  protected:
    fs::path ScriptFile() const { return dir_ / "script.txt"; }
    // Runs `lxdev session` on a script of these lines, written to ScriptFile().
    Outcome Session(const std::string& lines) {
        lxdevtest::WriteHostFile(ScriptFile(), lines);
        return Lxdev({"session", ScriptFile().string()});
    }
};

TEST_F(SessionCommandTest, TypesIntoAWindowTakesAScreenshotAndPressesAButton) {
    // The display tests' own program; built with the device tests.
    fs::path typer = fs::path(LXDEV_EXE).parent_path().parent_path() / "modules" / "typer.exe";
    if (!fs::exists(typer)) GTEST_SKIP() << "typer.exe is not built";
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    ASSERT_EQ(Lxdev({"fs", "put", typer.string(), "\\Windows\\typer.exe"}).code, 0);
    Outcome r = Session(
        "start \\Windows\\typer.exe\n"
        "type Hi there!\n"
        "text LxTyper\n"
        "screenshot shot.png\n"
        "button 1\n");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Hi there!\nbutton 1: started \\Windows\\notes.exe\n");
    EXPECT_EQ(PngSize(Slurp(dir_ / "shot.png")), std::make_pair(240u, 320u));
}

TEST_F(SessionCommandTest, DialogPrintsTheWindowInFrontAndItsControls) {
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    // Quotes, backslashes and line breaks in a control's text are escaped, so each control is one line.
    Outcome r = Session(
        "start \\Windows\\notes.exe\n"
        "type Say \"hi\"\\\n"
        "key RETURN press\n"
        "type ok\n"
        "dialog\n");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Notes \"Notes\"\n  1 Edit \"Say \\\"hi\\\"\\\\\\r\\nok\"\n");

    Outcome extra = Session("dialog all\n");
    EXPECT_EQ(extra.code, 1);
    EXPECT_EQ(extra.err, "lxdev: " + ScriptFile().string() + ":1: usage: dialog\n");
}

// The file chooser shows its folders with a blank before their names: choose finds such an item by its
// words alone, while an item that shows the words exactly still comes first.
TEST_F(SessionCommandTest, ChooseTakesAnItemPaddedWithBlanksOnlyWhenNoneShowsTheTextExactly) {
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    ASSERT_EQ(Lxdev({"fs", "put", LXDEV_TEST_TREE, "\\Windows\\lxdevtree.exe"}).code, 0);
    // The program's title is the selected tree item in brackets; " Beta " stands before "Beta".
    Outcome r = Session(
        "start \\Windows\\lxdevtree.exe\n"
        "choose Windows\n"
        "text LxTree\n"
        "choose Beta\n"
        "text LxTree\n"
        "choose Gamma\n"
        "text LxTree\n"
        "choose  Beta \n"
        "text LxTree\n");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "[ Windows]\n[Beta]\n[Gamma ]\n[ Beta ]\n");

    // Only blanks are left out: part of an item's words is still nothing to choose.
    Outcome part = Session("start \\Windows\\lxdevtree.exe\nchoose Windo\n");
    EXPECT_EQ(part.code, 1);
    EXPECT_EQ(part.err, "lxdev: " + ScriptFile().string() + ":2: nothing shows \"Windo\" to choose\n");
}

TEST_F(SessionCommandTest, FailingLineIsReportedWithItsNumber) {
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    Outcome r = Session("# comment\nwait 10\nbogus 1\nwindows\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "lxdev: " + ScriptFile().string() + ":3: unknown command 'bogus'\n");
    EXPECT_EQ(r.out, "");  // nothing after the failing line ran

    Outcome missing = Lxdev({"session", (dir_ / "nope.txt").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

}  // namespace
