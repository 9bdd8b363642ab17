// The product's platform texts end to end: the built package puts the Czech and German translations of the
// shell and the device's programs into \Windows, the engine's language switch and a reset turn notes.exe
// and the control panel Czech, and a switch back to English turns them back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

class MuiProductTest : public lxdevtest::LxdevFixture {
  protected:
    // The titles of notes.exe and the control panel as a session reads them, and a screenshot of each.
    std::string Titles(const std::string& shots) {
        fs::path script = dir_ / (shots + ".txt");
        std::ofstream(script) << "start notes.exe\ntext Notes\nscreenshot " << shots << "-notes.png\n"
                              << "start ctlpnl.exe\ntext CtlPnl\nscreenshot " << shots << "-ctlpnl.png\n";
        return Ok({"session", script.string()});
    }
};

TEST_F(MuiProductTest, TheLanguageSwitchAndAResetTurnTheProgramsCzechAndBack) {
    Ok({"create", "--profile", "qvga"});
    // Installed as keyboard only (install mode 2): the language switches are the engine's alone.
    Ok({"reg", "set", "HKLM\\SOFTWARE\\Talvero\\Lexora", "Mode", "dword", "2"});
    Ok({"install"});
    std::string windows = Ok({"fs", "ls", "\\Windows"});
    for (const char* file : {"shellres.dll.0405.mui", "notes.exe.0405.mui", "ctlpnl.exe.0405.mui",
                             "shellres.dll.0407.mui", "notes.exe.0407.mui", "ctlpnl.exe.0407.mui"})
        EXPECT_NE(windows.find(std::string(" ") + file + "\n"), std::string::npos) << file << "\n" << windows;
    EXPECT_EQ(Titles("english"), "Notes\nControl Panel\n");

    EXPECT_EQ(Ok({"call", "lxloc.dll", "SwitchToLanguage", "0x405"}), "result: 0\n");
    Ok({"reset"});
    EXPECT_EQ(Titles("czech"), "Poznámky\nOvládací panely\n");
    for (const char* shot : {"czech-notes.png", "czech-ctlpnl.png"})
        EXPECT_EQ(lxdevtest::ReadHostFile(dir_ / shot).substr(1, 3), "PNG") << shot;

    EXPECT_EQ(Ok({"call", "lxloc.dll", "SwitchToLanguage", "0x409"}), "result: 0\n");
    Ok({"reset"});
    EXPECT_EQ(Titles("back"), "Notes\nControl Panel\n");
}

}  // namespace
