// The applet's device fixture: a device made from a factory profile (qvga or vga), booted, with
// lxcpl.cpl, its Czech and German translations, lxloc.dll and lxmuidrv.dll in \Windows, the install
// directory's default value set, and a stand-in lxintl.exe that logs its command line to \lxintl.log and
// soft-resets the device for "HAL".
//
// OpenSheet() starts `ctlpnl.exe lxcpl.cpl,0[,page]` and returns once the sheet waits for the pen;
// Page() is the sheet's current page, TapControl() taps a control by id, TapDone() the Done button;
// Finish() waits for the control panel to end (answering the reset question first when asked to).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "factory_fixture.h"
#include "gdi/surface.h"
#include "kernel/device.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "kernel/regutil.h"
#include "kernel/text.h"
#include "lx/commctrl_propsheet.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "lx/user.h"
#include "shell/msgbox.h"
#include "user/user.h"

namespace lxcpl::test {

inline constexpr const char16_t* kInstallDir = u"\\Program Files\\Talvero\\Lexora";
inline constexpr const char16_t* kProduct = u"SOFTWARE\\Talvero\\Lexora";
inline constexpr const char16_t* kOptions = u"SOFTWARE\\Talvero\\Lexora\\Options";
inline constexpr const char16_t* kTitle = u"Lexora Pro 9.5";

class CplTest : public lx::test::FactoryImageTest {
  protected:
    bool NeedsFactory() const override { return true; }
    // Whether the hardware keyboard hook is installed (the applet's hook-library mode).
    virtual bool HookMode() const { return true; }

    void SetUp() override {
        FactoryImageTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char* m :
             {"lxcpl.cpl", "lxcpl.cpl.0405.mui", "lxcpl.cpl.0407.mui", "lxloc.dll", "lxmuidrv.dll"})
            Install(m, u"\\Windows\\" + lx::FromUtf8(m));
        if (HookMode()) Install("lxhw.dll", u"\\Windows\\lxhw.dll");
        Install(CPLINTL_MODULE, u"\\Windows\\lxintl.exe");
        OnDeviceVoid([] {
            CreateDirectoryW(u"\\Program Files", nullptr);
            CreateDirectoryW(u"\\Program Files\\Talvero", nullptr);
            CreateDirectoryW(kInstallDir, nullptr);
            CreateDirectoryW((std::u16string(kInstallDir) + u"\\Loc").c_str(), nullptr);
            lx::RegWriteString(HKEY_CURRENT_USER, kProduct, u"", kInstallDir);
        });
    }
    std::optional<std::string> GetFile(const std::u16string& path) {
        std::optional<std::string> out;
        OnDeviceVoid([&] {
            HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE) return;
            std::string bytes;
            char buf[4096];
            DWORD got = 0;
            while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) bytes.append(buf, got);
            CloseHandle(h);
            out = bytes;
        });
        return out;
    }
    // Registry on the device.
    void SetDword(HKEY root, const std::u16string& key, const std::u16string& name, DWORD value) {
        OnDeviceVoid([&] { lx::RegWriteDword(root, key, name, value); });
    }
    void SetString(HKEY root, const std::u16string& key, const std::u16string& name,
                   const std::u16string& value) {
        OnDeviceVoid([&] { lx::RegWriteString(root, key, name, value); });
    }
    std::optional<DWORD> GetDword(HKEY root, const std::u16string& key, const std::u16string& name) {
        std::optional<DWORD> v;
        OnDeviceVoid([&] { v = lx::RegReadDword(root, key, name); });
        return v;
    }
    std::optional<std::u16string> GetString(HKEY root, const std::u16string& key,
                                            const std::u16string& name) {
        std::optional<std::u16string> v;
        OnDeviceVoid([&] { v = lx::RegReadString(root, key, name); });
        return v;
    }
    bool KeyExists(HKEY root, const std::u16string& key) {
        return OnDevice([&]() -> DWORD {
            HKEY k = nullptr;
            if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
            RegCloseKey(k);
            return 1;
        });
    }

    // The control panel on the applet, run until the sheet waits for input.
    HWND OpenSheet(int startPage = -1, const std::u16string& title = kTitle) {
        std::u16string cmd = u"lxcpl.cpl,0";
        if (startPage >= 0) cmd += u"," + lx::FromUtf8(std::to_string(startPage));
        panel_ = device_->Start(u"\\Windows\\ctlpnl.exe", cmd);
        EXPECT_TRUE(panel_);
        Idle();
        return Find(u"Dialog", title.c_str());
    }
    // Waits for the control panel to end; answers the reset question with `answer` when given.
    DWORD Finish() {
        if (!panel_) return DWORD(-1);
        DWORD code = device_->Wait(panel_);
        panel_.reset();
        Idle();
        return code;
    }
    void Answer(const std::u16string& button) { lx::shell::AnswerNextMessageBox(*device_, button); }

    HWND Page(HWND sheet) {
        HWND page = nullptr;
        OnDeviceVoid(
            [&] { page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); });
        return page;
    }
    HWND Item(HWND dialog, int id) {
        HWND w = nullptr;
        OnDeviceVoid([&] { w = GetDlgItem(dialog, id); });
        return w;
    }
    bool Visible(HWND dialog, int id) {
        return OnDevice([&]() -> DWORD { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; });
    }
    bool Checked(HWND dialog, int id) {
        return OnDevice([&]() -> DWORD { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; });
    }
    std::u16string Text(HWND dialog, int id) {
        WCHAR text[1024] = {};
        OnDeviceVoid([&] { GetDlgItemTextW(dialog, id, text, 1024); });
        return text;
    }
    // The texts of a combo box's entries.
    std::vector<std::u16string> Entries(HWND dialog, int id) {
        std::vector<std::u16string> out;
        OnDeviceVoid([&] {
            HWND box = GetDlgItem(dialog, id);
            LRESULT n = SendMessageW(box, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < n; ++i) {
                WCHAR text[512] = {};
                SendMessageW(box, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
                out.emplace_back(text);
            }
        });
        return out;
    }
    // The text of a drop-down list's selected entry.
    std::u16string Selected(HWND dialog, int id) {
        WCHAR text[512] = {};
        OnDeviceVoid([&] {
            HWND box = GetDlgItem(dialog, id);
            LRESULT at = SendMessageW(box, CB_GETCURSEL, 0, 0);
            if (at >= 0) SendMessageW(box, CB_GETLBTEXT, WPARAM(at), reinterpret_cast<LPARAM>(text));
        });
        return text;
    }
    void Tap(int x, int y) {
        lx::user::InjectPen(*device_, x, y, lx::user::PenAction::Down);
        Idle();
        lx::user::InjectPen(*device_, x, y, lx::user::PenAction::Up);
        Idle();
    }
    // Taps the middle of a control (near its left end for check boxes, where the box is).
    void TapControl(HWND dialog, int id) {
        RECT r{};
        OnDeviceVoid([&] { GetWindowRect(GetDlgItem(dialog, id), &r); });
        ASSERT_GT(r.right, r.left) << "control " << id << " has no size";
        Tap(r.left + std::min<int>(8, (r.right - r.left) / 2), (r.top + r.bottom) / 2);
    }
    void TapDone() {
        int w = 0;
        OnDeviceVoid([&] { w = GetSystemMetrics(SM_CXSCREEN); });
        Tap(w - 13 * w / 240, 13 * w / 240);
    }
    // The sheet's tab titles, in order.
    std::vector<std::u16string> Tabs(HWND sheet) {
        std::vector<std::u16string> out;
        OnDeviceVoid([&] {
            UINT msg = RegisterWindowMessageW(LXPSHEETTAB_MESSAGE);
            for (WPARAM i = 0; i < 16; ++i) {
                LXPSHEETTAB tab{};
                SendMessageW(sheet, msg, i, reinterpret_cast<LPARAM>(&tab));
                if (!tab.valid) break;
                out.emplace_back(tab.title);
            }
        });
        return out;
    }
    std::vector<std::string> IntlLog() {
        std::vector<std::string> lines;
        std::string text = GetFile(u"\\lxintl.log").value_or("");
        for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        return lines;
    }
    void Screenshot(const std::string& name) {
        std::string path = std::string(LXCPL_SHOT_DIR) + "/" + name + "-" + Profile() + ".png";
        ASSERT_TRUE(lx::gdi::WritePng(*lx::user::ScreenSnapshot(*device_), path)) << path;
    }

    std::shared_ptr<lx::Process> panel_;
};

}  // namespace lxcpl::test
