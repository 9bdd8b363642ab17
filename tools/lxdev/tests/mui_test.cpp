// The product's platform texts end to end: the install puts the package's Czech and German translations of
// the shell and the device's programs into \Windows and schedules Czech, so the reset turns notes.exe and
// the control panel Czech; the engine's language switch and a reset turn them German, and back to English.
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

TEST_F(MuiProductTest, TheInstallTurnsTheProgramsCzechAndTheLanguageSwitchGermanAndBack) {
    Ok({"create", "--profile", "qvga"});
    Ok({"install"});
    std::string windows = Ok({"fs", "ls", "\\Windows"});
    for (const char* file : {"shellres.dll.0405.mui", "notes.exe.0405.mui", "ctlpnl.exe.0405.mui",
                             "shellres.dll.0407.mui", "notes.exe.0407.mui", "ctlpnl.exe.0407.mui"})
        EXPECT_NE(windows.find(std::string(" ") + file + "\n"), std::string::npos) << file << "\n" << windows;

    Ok({"reset"});
    EXPECT_EQ(Titles("czech"), "Poznámky\nOvládací panely\n");
    for (const char* shot : {"czech-notes.png", "czech-ctlpnl.png"})
        EXPECT_EQ(lxdevtest::ReadHostFile(dir_ / shot).substr(1, 3), "PNG") << shot;

    EXPECT_EQ(Ok({"call", "lxloc.dll", "SwitchToLanguage", "0x407"}), "result: 0\n");
    Ok({"reset"});
    EXPECT_EQ(Titles("german"), "Notizen\nSystemsteuerung\n");

    EXPECT_EQ(Ok({"call", "lxloc.dll", "SwitchToLanguage", "0x409"}), "result: 0\n");
    Ok({"reset"});
    EXPECT_EQ(Titles("back"), "Notes\nControl Panel\n");
}

}  // namespace
