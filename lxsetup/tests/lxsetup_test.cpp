// lxsetup.dll through its exports in a device process, with stand-ins for the applet and the manager
// that log what the hook asks of them.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "device_fixture.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/resources.h"
#include "lx/setup.h"
#include "lx/user.h"

namespace {

constexpr const char16_t* kLeftover = u"\\Windows\\lxintl.exe.Lexora_delete.exe";
// StartHal launches the program three times for one restart request, and each run logs a line. The
// hook passes the bare name lxintl.exe; the full path here is what the started program reports
// about itself.
const std::string kHal3 = "\\Windows\\lxintl.exe HAL\n\\Windows\\lxintl.exe HAL\n\\Windows\\lxintl.exe HAL\n";

class SetupHook : public lx::test::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Install("lxsetup.dll", u"\\Windows\\lxsetup.dll");
        // With the manager present in every test, an empty \hal.log means that the hook did not
        // start it, not that it could not be found.
        Put(SETUP_INTL_MODULE, u"\\Windows\\lxintl.exe");
    }
    void Put(const char* host, const std::u16string& device) {
        ASSERT_TRUE(Dev().Files().PutFile(host, device, false).Ok()) << host;
    }
    void WithApplet() { Put(SETUP_APPLET_MODULE, u"\\Windows\\lxcpl.cpl"); }
    // What the stand-in applet's Install and Deinstall return.
    void AppletResults(DWORD install, DWORD deinstall) {
        OnDeviceVoid([&] {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\SetupTest", 0, nullptr, 0, 0, nullptr,
                                      &key, nullptr),
                      ERROR_SUCCESS);
            RegSetValueExW(key, u"Install", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&install), 4);
            RegSetValueExW(key, u"Deinstall", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&deinstall), 4);
            RegCloseKey(key);
        });
    }
    // A file that cannot be fetched reads as an empty string, so a log that was never written
    // compares equal to "".
    std::string Text(const std::u16string& device) {
        const auto host = temp_.Path() / "read.txt";
        std::filesystem::remove(host);
        if (!Dev().Files().GetFile(device, host).Ok()) return "";
        std::ifstream in(host, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    bool Exists(const std::u16string& device) { return Dev().Files().Stat(device).Ok(); }

    // Calls one export in a device process, then lets the programs it started run to their end.
    template <typename Fn, typename Call>
    DWORD Call1(const char* name, Call call) {
        // 0xDEAD stands for a hook that did not load and 0xBEEF for an export that was not found,
        // so a failed comparison shows which step went wrong.
        DWORD result = OnDevice([&]() -> DWORD {
            HMODULE hook = LoadLibraryW(u"\\Windows\\lxsetup.dll");
            if (!hook) return 0xDEAD;
            auto fn = reinterpret_cast<Fn>(GetProcAddressA(hook, name));
            if (!fn) return 0xBEEF;
            return DWORD(call(fn));
        });
        // The manager runs as a program of its own and may still be at work when the export
        // returns; \hal.log is complete only after this.
        Dev().RunUntilIdle();
        return result;
    }
    DWORD InstallExit() {
        return Call1<PFN_Install_Exit>("Install_Exit", [](PFN_Install_Exit f) {
            return f(nullptr, u"\\Program Files\\Talvero\\Lexora", 0, 0, 0, 0, 0);
        });
    }
    DWORD UninstallInit(const char16_t* dir = u"\\Program Files\\Talvero\\Lexora") {
        return Call1<PFN_Uninstall_Init>("Uninstall_Init",
                                         [&](PFN_Uninstall_Init f) { return f(nullptr, dir); });
    }
};

TEST_F(SetupHook, InstallExitRestartsOnlyWhenInstallAsks) {
    struct Case {
        bool applet;
        DWORD install;
        std::string hal;
    } cases[] = {
        {true, 0, ""},     // no reset wanted, or NoRestart set
        {true, 1, kHal3},  // the user chose Yes
        {true, 5, kHal3},  // any nonzero result counts as a request
        {false, 1, ""},    // no applet: nothing to do
    };
    // Both logs are only ever appended to, so they are deleted before each row. The applet goes
    // too, or the last row would still find the one put there by the rows before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "applet " << c.applet << " install " << c.install);
        (void)Dev().Files().Delete(u"\\hal.log");
        (void)Dev().Files().Delete(u"\\applet.log");
        (void)Dev().Files().Delete(u"\\Windows\\lxcpl.cpl");
        if (c.applet) WithApplet();
        AppletResults(c.install, 1);
        EXPECT_EQ(InstallExit(), DWORD(codeINSTALL_EXIT_DONE));
        EXPECT_EQ(Text(u"\\applet.log"), c.applet ? "Install\n" : "");
        EXPECT_EQ(Text(u"\\hal.log"), c.hal);
    }
}

TEST_F(SetupHook, InstallInitClearsTheLeftoverManager) {
    // The same program is placed under the leftover name beside the real one, so the checks below
    // can tell that only the leftover was deleted.
    Put(SETUP_INTL_MODULE, kLeftover);
    WithApplet();
    EXPECT_EQ(Call1<PFN_Install_Init>("Install_Init",
                                      [](PFN_Install_Init f) {
                                          return f(nullptr, TRUE, FALSE, u"\\Program Files\\Talvero\\Lexora");
                                      }),
              DWORD(codeINSTALL_INIT_CONTINUE));
    EXPECT_FALSE(Exists(kLeftover));
    EXPECT_TRUE(Exists(u"\\Windows\\lxintl.exe"));
    // The applet is left to be copied over: the hook has not loaded it.
    EXPECT_EQ(Text(u"\\applet.log"), "");
}

// Only a zero from Deinstall cancels the removal. In the last row the registry also says 0, but
// without an applet nobody reads it and the removal goes on.
TEST_F(SetupHook, UninstallInitGoesOnUnlessDeinstallRefuses) {
    struct Case {
        bool applet;
        DWORD deinstall;
        DWORD expected;
        std::string log;
    } cases[] = {
        {true, 1, codeUNINSTALL_INIT_CONTINUE, "Deinstall 0\n"},
        {true, 0, codeUNINSTALL_INIT_CANCEL, "Deinstall 0\n"},
        {false, 0, codeUNINSTALL_INIT_CONTINUE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "applet " << c.applet << " deinstall " << c.deinstall);
        (void)Dev().Files().Delete(u"\\applet.log");
        (void)Dev().Files().Delete(u"\\Windows\\lxcpl.cpl");
        if (c.applet) WithApplet();
        AppletResults(0, c.deinstall);
        EXPECT_EQ(UninstallInit(), c.expected);
        EXPECT_EQ(Text(u"\\applet.log"), c.log);
    }
}

// The keyboard host in the same process as the hook: its finish-and-exit request is already queued when
// the applet's Deinstall runs.
TEST_F(SetupHook, UninstallInitAsksTheKeyboardHostToCloseFirst) {
    WithApplet();
    AppletResults(0, 1);
    MSG seen{};
    bool got = false;
    DWORD result = OnDevice([&]() -> DWORD {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"TALVERO_FULLKBD";
        RegisterClassW(&wc);
        // Class and title must both match what Uninstall_Init passes to FindWindowW, or no request
        // is posted.
        HWND host = CreateWindowExW(0, u"TALVERO_FULLKBD", u"LXFullKbd", 0, 0, 0, 10, 10, nullptr, nullptr,
                                    nullptr, nullptr);
        if (!host) return 0xDEAD;
        HMODULE hook = LoadLibraryW(u"\\Windows\\lxsetup.dll");
        auto fn = reinterpret_cast<PFN_Uninstall_Init>(GetProcAddressA(hook, "Uninstall_Init"));
        DWORD r = fn(nullptr, u"\\Program Files\\Talvero\\Lexora");
        // The request is still queued here, because it was posted and not sent, and Deinstall
        // peeked with PM_NOREMOVE.
        got = PeekMessageW(&seen, host, 0, 0, PM_REMOVE);
        DestroyWindow(host);
        return r;
    });
    EXPECT_EQ(result, DWORD(codeUNINSTALL_INIT_CONTINUE));
    ASSERT_TRUE(got);
    EXPECT_EQ(seen.message, 0x429u);
    EXPECT_EQ(seen.wParam, 7u);
    EXPECT_EQ(seen.lParam, 0);
    // The suffix is written while Deinstall runs, so it proves the order: request first, applet
    // second.
    EXPECT_EQ(Text(u"\\applet.log"), "Deinstall 0 host-asked\n");
}

TEST_F(SetupHook, UninstallExitCleansAndRestartsThroughTheLeftover) {
    struct Case {
        bool leftover;
        std::string hal;
    } cases[] = {
        {false, ""},
        {true,
         "\\Windows\\lxintl.exe.Lexora_delete.exe HAL\n\\Windows\\lxintl.exe.Lexora_delete.exe HAL\n"
         "\\Windows\\lxintl.exe.Lexora_delete.exe HAL\n"},
    };
    WithApplet();
    AppletResults(0, 1);
    // The row without a leftover has to come first, since nothing in the loop removes the file
    // once it has been put there.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "leftover " << c.leftover);
        (void)Dev().Files().Delete(u"\\hal.log");
        (void)Dev().Files().Delete(u"\\applet.log");
        if (c.leftover) Put(SETUP_INTL_MODULE, kLeftover);
        // Both calls in one process, as the installer makes them: the final clean-up is told the folder
        // Uninstall_Init was given, since the product's key that held it is gone by then.
        DWORD result = OnDevice([&]() -> DWORD {
            HMODULE hook = LoadLibraryW(u"\\Windows\\lxsetup.dll");
            auto init = reinterpret_cast<PFN_Uninstall_Init>(GetProcAddressA(hook, "Uninstall_Init"));
            auto exit = reinterpret_cast<PFN_Uninstall_Exit>(GetProcAddressA(hook, "Uninstall_Exit"));
            if (!init || !exit) return 0xBEEF;
            // The folder is kept in per-process state. Were the two exports called in separate
            // processes, FinalClean would get null and log "(none)".
            init(nullptr, u"\\Storage Card\\Talvero\\Lexora");
            return exit(nullptr);
        });
        Dev().RunUntilIdle();
        EXPECT_EQ(result, DWORD(codeUNINSTALL_EXIT_DONE));
        EXPECT_EQ(Text(u"\\applet.log"), "Deinstall 0\nFinalClean \\Storage Card\\Talvero\\Lexora\n");
        // Listing the leftover for deletion at the next start does not remove it, so
        // Uninstall_Exit can still launch it, by its full path.
        EXPECT_EQ(Text(u"\\hal.log"), c.hal);
    }
}

TEST_F(SetupHook, CarriesItsDialogAndMessages) {
    OnDeviceVoid([&] {
        HMODULE hook = LoadLibraryW(u"\\Windows\\lxsetup.dll");
        ASSERT_NE(hook, nullptr);
        WCHAR text[300] = {};
        struct Case {
            UINT id;
            const char16_t* text;
        } cases[] = {
            {1,
             u"Talvero Lexora is already installed on device.You have to  uninstall the previous version "
             u"before installation continue...\nUninstall now?"},
            {3, u"Fullscreen keyboard"},
            {4, u"Fullscreen keyboard will not work properly on square display !\nContinue ?"},
        };
        // The texts are compared character for character, including their uneven spacing.
        for (const auto& c : cases) {
            ASSERT_GT(LoadStringW(hook, c.id, text, 300), 0) << c.id;
            EXPECT_EQ(std::u16string(text), c.text);
        }
        EXPECT_NE(FindResourceW(hook, MAKEINTRESOURCE(101), RT_DIALOG), nullptr);
    });
}

}  // namespace
