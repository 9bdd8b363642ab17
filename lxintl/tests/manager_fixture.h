// The manager's device fixture: a device made from a factory profile and booted, with lxintl.exe, the
// applet lxcpl.cpl and its translations, the panel keyboard lxkbd.dll, lxloc.dll and lxmuidrv.dll in
// \Windows; the install directory with the built about page; three active layouts whose slot classes are
// registered for lxkbd.dll; the English help file in \Windows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "factory_fixture.h"
#include "display/session.h"
#include "gdi/surface.h"
#include "kernel/device.h"
#include "kernel/kernel.h"
#include "kernel/regutil.h"
#include "kernel/scheduler.h"
#include "kernel/text.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "lx/sip.h"
#include "lx/user.h"
#include "manager.h"
#include "shell/shell.h"
#include "user/menu.h"
#include "user/user.h"

namespace lxintl::test {

inline constexpr const char16_t* kInstallDir = u"\\Program Files\\Talvero\\Lexora";
inline constexpr const char16_t* kProduct = u"SOFTWARE\\Talvero\\Lexora";
inline constexpr const char16_t* kOptions = u"SOFTWARE\\Talvero\\Lexora\\Options";
inline constexpr const char16_t* kActive = u"Software\\Talvero\\Lexora\\Active";
inline constexpr const char16_t* kLayouts = u"SOFTWARE\\Talvero\\Lexora\\Layouts\\";
inline constexpr const char16_t* kManagerPath = u"\\Windows\\lxintl.exe";

struct Layout {
    std::u16string key;
    std::u16string text;
};
inline const std::vector<Layout> kThreeLayouts = {
    {u"English", u"English (US)"}, {u"Czech", u"Czech (QWERTZ)"}, {u"German", u"German"}};

class ManagerTest : public lx::test::FactoryImageTest {
  protected:
    bool NeedsFactory() const override { return true; }

    void SetUp() override {
        FactoryImageTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char* m : {"lxintl.exe", "lxcpl.cpl", "lxcpl.cpl.0405.mui", "lxcpl.cpl.0407.mui", "lxkbd.dll",
                              "lxloc.dll", "lxmuidrv.dll"})
            Install(std::filesystem::path(LX_TEST_MODULE_DIR) / m, u"\\Windows\\" + lx::FromUtf8(m));
        Install(LXINTL_ABOUT_PAGE, std::u16string(kInstallDir) + u"\\about.xht");
        Install(std::filesystem::path(LXINTL_SOURCE_DIR) / "../product/Loc/0409/TalNls.htm",
                u"\\Windows\\TalNls.htm");
        OnDeviceVoid([] { lx::RegWriteString(HKEY_CURRENT_USER, kProduct, u"", kInstallDir); });
        SetLayouts(kThreeLayouts);
        for (int slot = 1; slot <= 16; ++slot) RegisterSlot(slot);
    }
    // Lets exactly ms of device time pass.
    void Advance(DWORD ms) {
        OnDevice([ms]() -> DWORD {
            Sleep(ms);
            return 0;
        });
    }
    // A host file copied to a device path, its folders made.
    void Install(const std::filesystem::path& host, const std::u16string& devicePath) {
        OnDeviceVoid([&] {
            for (size_t pos = devicePath.find(u'\\', 1); pos != std::u16string::npos;
                 pos = devicePath.find(u'\\', pos + 1))
                CreateDirectoryW(devicePath.substr(0, pos).c_str(), nullptr);
        });
        auto r = device_->Files().PutFile(host, devicePath, false);
        ASSERT_TRUE(r.Ok()) << "installing " << host << " failed with " << r.Error();
    }

    // The active layouts in slot order, each with its layout key; other slots are removed.
    void SetLayouts(const std::vector<Layout>& layouts) {
        OnDeviceVoid([&] {
            RegDeleteKeyW(HKEY_CURRENT_USER, kActive);
            for (size_t i = 0; i < layouts.size(); ++i) {
                std::u16string slot = lx::FromUtf8(std::to_string(i + 1));
                if (layouts[i].key.empty()) continue;  // a gap in the slots
                lx::RegWriteString(HKEY_CURRENT_USER, kActive, slot, layouts[i].key);
                if (!layouts[i].text.empty())
                    lx::RegWriteString(HKEY_CURRENT_USER, kLayouts + layouts[i].key, u"Text", layouts[i].text);
            }
        });
    }
    void RegisterSlot(int slot) {
        OnDeviceVoid([slot] {
            char name[64];
            std::snprintf(name, sizeof name, "CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f50%02x}", 0x1F + slot);
            std::u16string key = lx::FromUtf8(name);
            lx::RegWriteString(HKEY_CLASSES_ROOT, key, u"", u" Slot");
            lx::RegWriteString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"", u"lxkbd.dll");
            lx::RegWriteString(HKEY_CLASSES_ROOT, key + u"\\IsSIPInputMethod", u"", u"1");
        });
    }
    std::optional<DWORD> ActiveSlot() {
        std::optional<DWORD> v;
        OnDeviceVoid([&] { v = lx::RegReadDword(HKEY_CURRENT_USER, kActive, u"Active"); });
        return v;
    }
    void SetActiveSlot(DWORD slot) {
        OnDeviceVoid([&] { lx::RegWriteDword(HKEY_CURRENT_USER, kActive, u"Active", slot); });
    }
    // The slot whose input method the panel has current; 0 for another input method.
    int CurrentSlot() {
        CLSID current{};
        OnDeviceVoid([&] { SipGetCurrentIM(&current); });
        for (int slot = 1; slot <= 16; ++slot)
            if (IsEqualGUID(current, lx::intl::SlotClass(slot))) return slot;
        return 0;
    }
    // Makes a slot's input method current, as another program would; settling lets every deadline pass.
    void SelectSlot(int slot, bool settle = true) {
        OnDeviceVoid([slot] {
            CLSID clsid = lx::intl::SlotClass(slot);
            SipSetCurrentIM(&clsid);
        });
        if (settle) Idle();
    }
    // The text of the panel keyboard's window (it carries the layout it shows), or nothing without one.
    std::optional<std::u16string> PanelLabel() {
        std::optional<std::u16string> label;
        OnDeviceVoid([&] {
            HWND panel = FindWindowW(u"SipWndClass", nullptr);
            HWND im = panel ? GetWindow(panel, GW_CHILD) : nullptr;
            WCHAR cls[32] = {}, text[160] = {};
            if (!im || !GetClassNameW(im, cls, 32) || std::u16string_view(cls) != u"TalveroIMCls") return;
            GetWindowTextW(im, text, 160);
            label = text;
        });
        return label;
    }

    // Starts the manager (or a command-line run of it) and lets the device settle.
    std::shared_ptr<lx::Process> Start(const std::u16string& cmdLine = u"") {
        auto p = device_->Start(kManagerPath, cmdLine);
        EXPECT_TRUE(p);
        Idle();
        return p;
    }
    HWND Manager() { return Find(lx::intl::kManagerClass); }
    std::u16string TitleOf(HWND w) {
        WCHAR text[128] = {};
        OnDeviceVoid([&] { GetWindowTextW(w, text, 128); });
        return text;
    }
    HWND Foreground() {
        HWND w = nullptr;
        OnDeviceVoid([&] { w = GetForegroundWindow(); });
        return w;
    }

    // Where the manager's icon is drawn in the taskbar: the centre of its orange key, if any is drawn.
    std::optional<POINT> IconPoint() {
        lx::user::ComposeScreen(Dev());
        auto screen = lx::user::ScreenSurface(Dev());
        COLORREF orange = screen->Unpack(screen->Pack(RGB(0xF0, 0x78, 0x10)));
        int bar = lx::shell::TaskbarHeight(Dev());
        LONG minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
        for (int y = 0; y < bar; ++y)
            for (int x = 0; x < screen->Width(); ++x)
                if (screen->GetPixel(x, y) == orange) {
                    minX = std::min<LONG>(minX, x), maxX = std::max<LONG>(maxX, x);
                    minY = std::min<LONG>(minY, y), maxY = std::max<LONG>(maxY, y);
                }
        if (maxX < 0) return std::nullopt;
        return POINT{(minX + maxX) / 2, (minY + maxY) / 2};
    }
    // Runs a session script on the device; what its queries printed.
    std::string Session(const std::string& script) {
        std::ostringstream out;
        auto result = lx::display::RunSession(Dev(), script, out, {LXINTL_SHOT_DIR});
        EXPECT_TRUE(result.ok) << "line " << result.line << ": " << result.error << "\n" << out.str();
        return out.str();
    }
    // Taps the manager's icon in a session and prints the menu that opens.
    std::string OpenMenu() {
        auto icon = IconPoint();
        if (!icon) {
            ADD_FAILURE() << "the manager's icon is not in the taskbar";
            return "";
        }
        return Session("tap " + std::to_string(icon->x) + " " + std::to_string(icon->y) + "\nmenu\n");
    }
    bool MenuOpen() { return !lx::user::OpenPopupMenus(Dev()).empty(); }
    void Screenshot(const std::string& name) {
        lx::user::ComposeScreen(Dev());
        std::string path = std::string(LXINTL_SHOT_DIR) + "/" + name;
        ASSERT_TRUE(lx::gdi::WritePng(*lx::user::ScreenSurface(Dev()), path)) << path;
    }
};

}  // namespace lxintl::test
