// The install and removal life cycle through a setup library, end to end with the built lxdev: the restart
// question answered without anyone at the device, and a removal that meets files in use finishing at the
// next start.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

using lxdevtest::Contains;

// The product's package the build made.
fs::path ProductPackage() { return lxdevtest::BuildOutput() / "package" / "Lexora.cab"; }

class LifecycleTest : public lxdevtest::LxdevFixture {
  protected:
    void SetUp() override {
#ifndef LXSETUP_HOOKTEST_CAB
        GTEST_SKIP() << "the setup library's test package is not part of this build";
#else
        package_ = LXSETUP_HOOKTEST_CAB;
        ASSERT_TRUE(fs::exists(package_)) << "the package is built by the lxsetup_hooktest target";
#endif
        LxdevFixture::SetUp();
        Ok({"create"});
    }
    std::string Cat(const std::string& path) {
        auto r = Lxdev({"fs", "cat", path});
        return r.code == 0 ? r.out : "";
    }
    // Everything the product could leave: the folders it writes to and the registry roots, but for the
    // installer's own bookkeeping (its AppMgr folder and Software\Apps key stay once made) and the clock.
    std::string State() {
        std::string all;
        for (const char* folder : {"\\Windows", "\\Windows\\StartUp", "\\Program Files"})
            all += Lxdev({"fs", "ls", folder}).out;
        for (const char* root : {"HKLM", "HKCU", "HKCR"}) all += Lxdev({"reg", "export", root, "-"}).out;
        std::string kept;
        std::istringstream lines(all);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line == "\r" || Contains(line, " AppMgr") ||
                Contains(line, "\\Software\\Apps]") || Contains(line, "\"SystemTime\"="))
                continue;
            kept += line + "\n";
        }
        return kept;
    }

    std::string package_;
};

const std::string kHal3 = "\\Windows\\lxintl.exe HAL\n\\Windows\\lxintl.exe HAL\n\\Windows\\lxintl.exe HAL\n";

TEST_F(LifecycleTest, TheRestartQuestionIsAnsweredNoOrYesWithoutHanging) {
    struct Case {
        std::vector<std::string> args;
        std::string answer, hal;
        bool restarted;
    } cases[] = {
        {{"install", ""}, "Install no\n", "", false},
        {{"install", "--restart", ""}, "Install yes\n", kHal3, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        c.args.back() = package_;
        (void)Lxdev({"fs", "rm", "\\applet.log"});
        (void)Lxdev({"fs", "rm", "\\hal.log"});
        std::string out = Ok(c.args);
        EXPECT_TRUE(Contains(out, "exit code: 0")) << out;
        EXPECT_EQ(Cat("\\applet.log"), c.answer);
        EXPECT_EQ(Cat("\\hal.log"), c.hal);
        EXPECT_EQ(Contains(out, "restarted"), c.restarted) << out;
        EXPECT_TRUE(DeviceHas("\\Program Files\\Talvero\\Lexora\\readme.txt"));
        Ok({"uninstall", "Hook", "Test"});
        Ok({"reset"});
    }
}

// The applet the setup library loads for the removal, the engine's driver key and a manager set aside
// under its leftover name: after the removal and one start nothing of them is left.
TEST_F(LifecycleTest, RemovalFinishesAfterOneStart) {
    Ok({"reset"});
    const std::string before = State();
    std::string out = Ok({"install", package_});
    EXPECT_TRUE(Contains(out, "exit code: 0")) << out;
    ASSERT_TRUE(DeviceHas("\\Windows\\lxcpl.cpl"));
    // What the product's own run would have left: its engine as a driver, the manager renamed aside.
    Ok({"reg", "set", "HKLM\\Drivers\\BuiltIn\\lxloc", "Order", "dword", "5"});
    Ok({"fs", "put", (fs::path(package_).parent_path() / "002_lxintl.exe").string(),
        "\\Windows\\lxintl.exe.Lexora_delete.exe"});
    (void)Lxdev({"fs", "rm", "\\applet.log"});

    out = Ok({"uninstall", "Hook", "Test"});
    EXPECT_TRUE(Contains(out, "deleted at the next start: \\Windows\\lxcpl.cpl")) << out;
    EXPECT_TRUE(Contains(out, "exit code: 0")) << out;
    EXPECT_EQ(Cat("\\applet.log"), "Deinstall 0\nFinalClean \\Program Files\\Talvero\\Lexora\n");
    // The old manager restarts the device from its leftover file.
    EXPECT_EQ(Cat("\\hal.log"),
              "\\Windows\\lxintl.exe.Lexora_delete.exe HAL\n"
              "\\Windows\\lxintl.exe.Lexora_delete.exe HAL\n"
              "\\Windows\\lxintl.exe.Lexora_delete.exe HAL\n");
    EXPECT_FALSE(Contains(Ok({"reg", "query", "HKLM\\Drivers\\BuiltIn"}), "lxloc"));

    Ok({"reset"});
    for (const char* gone : {"\\Windows\\lxcpl.cpl", "\\Windows\\lxintl.exe", "\\Windows\\lxsetup.dll",
                             "\\Windows\\lxintl.exe.Lexora_delete.exe", "\\Program Files\\Talvero\\Lexora"})
        EXPECT_FALSE(DeviceHas(gone)) << gone;
    EXPECT_TRUE(Contains(Ok({"packages"}), "no packages installed"));
    (void)Lxdev({"fs", "rm", "\\applet.log"});
    (void)Lxdev({"fs", "rm", "\\hal.log"});
    (void)Lxdev({"reg", "delete", "HKCU\\Software\\SetupTest"});
    EXPECT_EQ(State(), before);
}

// A reinstall over the installed product: the input panel holds the product's input method from the boot
// on, so the installer puts the new file in its place, sets the old one aside and asks for the restart,
// which deletes it.
TEST_F(LifecycleTest, AReinstallReplacesTheModulesInUseAndTheRestartClearsTheOldOnes) {
    const fs::path product = ProductPackage();
    ASSERT_TRUE(fs::exists(product)) << "the package is built by the lxpackage target";
    Ok({"install", "--restart", product.string()});
    Ok({"reset"});  // the manager's first start makes the product's input method the panel's
    lxdevtest::LxdevResult again = Lxdev({"install", product.string()});
    ASSERT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_TRUE(Contains(again.err, "replaced modules in use: \\Windows\\lxkbd.dll")) << again.err;
    EXPECT_TRUE(Contains(again.out, "restart the device (`lxdev reset`) to finish")) << again.out;
    EXPECT_TRUE(Contains(Ok({"reg", "query", "HKLM\\System"}), "PendingDeletes"));
    EXPECT_TRUE(Contains(Ok({"fs", "ls", "\\Temp"}), "wceload."));
    Ok({"reset"});
    EXPECT_FALSE(Contains(Ok({"reg", "query", "HKLM\\System"}), "PendingDeletes"));
    EXPECT_FALSE(Contains(Ok({"fs", "ls", "\\Temp"}), "wceload."));
    EXPECT_TRUE(DeviceHas("\\Windows\\lxkbd.dll"));
    EXPECT_TRUE(Contains(Ok({"packages"}), "Talvero Lexora"));
}

// The demo's device: the product installed and restarted (its engine loaded as a driver, its manager
// running), the full-screen keyboard's host resident, and the product removed right there by the device's
// installer. The removal's own restart is the one start it needs: nothing of the product is left after it.
TEST_F(LifecycleTest, RemovalOfTheRunningProductFinishesAfterOneStart) {
    const fs::path product = ProductPackage();
    ASSERT_TRUE(fs::exists(product)) << "the package is built by the lxpackage target";
    std::string out = Ok({"install", "--restart", product.string()});
    ASSERT_TRUE(Contains(out, "exit code: 0")) << out;
    const std::string ps = Ok({"ps"});
    EXPECT_TRUE(Contains(ps, "device.exe\t(built in)\n    \\Windows\\lxloc.dll")) << ps;
    EXPECT_TRUE(Contains(ps, "lxintl.exe\t\\Windows\\lxintl.exe")) << ps;

    const fs::path script = dir_ / "remove.txt";
    lxdevtest::WriteHostFile(script,
                             "start \"\\Program Files\\Talvero\\Lexora\\LXFull\\LXFullLoader.exe\"\n"
                             "wait 1500\n"
                             "windows\n"
                             "start \\Windows\\wceload.exe /uninstall Talvero Lexora\n"
                             "wait 3000\n");
    out = Ok({"session", script.string()});
    EXPECT_TRUE(Contains(out, "TALVERO_FULLKBD \"LXFullKbd\"")) << "the host was resident\n" << out;

    for (const char* gone :
         {"\\Windows\\lxcpl.cpl", "\\Windows\\lxloc.dll", "\\Windows\\lxintl.exe", "\\Windows\\lxkbd.dll",
          "\\Windows\\lxintl.exe.Lexora_delete.exe", "\\Windows\\StartUp\\lxintl.lnk",
          "\\Windows\\AppMgr\\Talvero Lexora.dll", "\\Program Files\\Talvero"})
        EXPECT_FALSE(DeviceHas(gone)) << gone;
    const std::string windows = Ok({"fs", "ls", "\\Windows"}) + Ok({"fs", "ls", "\\Windows\\StartUp"});
    EXPECT_FALSE(Contains(windows, "Lexora_delete")) << windows;
    EXPECT_FALSE(Contains(Ok({"fs", "ls", "\\Temp"}), "wceload."));
    EXPECT_TRUE(Contains(Ok({"packages"}), "no packages installed"));
    EXPECT_FALSE(Contains(Ok({"reg", "query", "HKLM\\System"}), "PendingDeletes"))
        << "left for a later start";
    EXPECT_FALSE(Contains(Ok({"reg", "query", "HKLM\\Drivers\\BuiltIn"}), "lxloc"));
    EXPECT_FALSE(Contains(Ok({"reg", "export", "HKCR", "-"}), "204c4f4f502")) << "a slot class is left";
    EXPECT_NE(Lxdev({"reg", "query", "HKCU\\SOFTWARE\\Talvero\\Lexora"}).code, 0);
    // And the device takes the product again.
    EXPECT_TRUE(Contains(Ok({"install", product.string()}), "exit code: 0"));
}

}  // namespace
