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
    fs::path Script(const std::string& text) {
        fs::path file = dir_ / "script.txt";
        lxdevtest::WriteHostFile(file, text);
        return file;
    }
};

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

// The file chooser shows its folders with a blank before their names: choose finds such an item by its
// words alone, while an item that shows the words exactly still comes first.
TEST_F(SessionCommandTest, ChooseTakesAnItemPaddedWithBlanksOnlyWhenNoneShowsTheTextExactly) {
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    ASSERT_EQ(Lxdev({"fs", "put", LXDEV_TEST_TREE, "\\Windows\\lxdevtree.exe"}).code, 0);
    // The program's title is the selected tree item in brackets; " Beta " stands before "Beta".
    Outcome r = Lxdev({"session", Script("start \\Windows\\lxdevtree.exe\n"
                                         "choose Windows\n"
                                         "text LxTree\n"
                                         "choose Beta\n"
                                         "text LxTree\n"
                                         "choose Gamma\n"
                                         "text LxTree\n"
                                         "choose  Beta \n"
                                         "text LxTree\n")
                                      .string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "[ Windows]\n[Beta]\n[Gamma ]\n[ Beta ]\n");

    // Only blanks are left out: part of an item's words is still nothing to choose.
    fs::path script = Script("start \\Windows\\lxdevtree.exe\nchoose Windo\n");
    Outcome part = Lxdev({"session", script.string()});
    EXPECT_EQ(part.code, 1);
    EXPECT_EQ(part.err, "lxdev: " + script.string() + ":2: nothing shows \"Windo\" to choose\n");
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
