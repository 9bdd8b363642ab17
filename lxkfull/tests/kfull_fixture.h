// The keyboard's device fixture: a device image holding lxkfull.dll, lxthm.dll, the product's black skin
// at \windows\lxfkbdth.lxt (the 96 or 192 variant for the screen), the product's English, Czech and German
// layouts under the install directory and their registry (Active "1" to "3", "Active" = 1), and a running
// stand-in host (tests/modules/testhost.cpp) that loads the module by path, calls MOD_Init and forwards its
// window's messages to MOD_WindowProc first.
//
// Use: TEST_F(KfullTest, ...) for the portrait 240 x 320 screen; for several screens derive from
// KfullProfileTest and INSTANTIATE_TEST_SUITE_P(..., KfullProfiles(), KfullProfileName). Override
// ExtraReg() to add registry text (factory.reg syntax) before the host starts, or StartHostInSetUp() to
// start it yourself with StartHost().
//
// Helpers: Tap / Stroke / PenDown / PenMove / PenUp take screen points (the last three only queue the
// event); TapPlane takes a point of the unrotated keyboard plane; HoldFor(ms) runs the simulated clock on;
// KeyCenter(row, key) is a key's centre on the screen for the orientation the module picks (see
// ExpectedOrientation); EditText() is the edit box's text; DoneFlags() the WM_LBUTTONUP wParams the host
// saw after the module, in order; Screenshot() writes the screen as a PNG.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi/surface.h"
#include "keygrid.h"
#include "kernel/regutil.h"
#include "kernel/text.h"
#include "lx/files.h"
#include "lx/registry.h"
#include "lx/user.h"
#include "modules/testhost.h"
#include "orientation.h"
#include "tests/modules/user/user_helpers.h"
#include "user/user.h"

namespace lxkfull::test {

struct KfullProfile {
    const char* name;
    int width;
    int height;
    int dpi;
};
inline constexpr KfullProfile kPortrait{"Portrait", 240, 320, 96};
inline constexpr KfullProfile kLandscape{"Landscape", 320, 240, 96};
inline constexpr KfullProfile kVga{"Vga", 480, 640, 192};

inline auto KfullProfiles() {
    return ::testing::Values(kPortrait, kLandscape, kVga);
}
inline std::string KfullProfileName(const ::testing::TestParamInfo<KfullProfile>& info) {
    return info.param.name;
}

inline constexpr const char16_t* kInstallDir = u"\\Program Files\\Talvero\\Lexora";
inline constexpr const char16_t* kModulePath = u"\\Program Files\\Talvero\\Lexora\\LXFull\\lxkfull.dll";
inline constexpr const char16_t* kHostPath = u"\\Program Files\\Talvero\\Lexora\\LXFull\\kfullhost.exe";
inline constexpr const char16_t* kLexoraKey = u"SOFTWARE\\Talvero\\Lexora";
inline constexpr const char16_t* kLxFullKey = u"SOFTWARE\\Talvero\\Lexora\\LXFull";
inline constexpr const char16_t* kActiveKey = u"SOFTWARE\\Talvero\\Lexora\\Active";

class KfullTest : public lx::test::UserTest {
  protected:
    virtual KfullProfile Profile() const { return kPortrait; }
    virtual std::string ExtraReg() { return ""; }
    virtual bool StartHostInSetUp() { return true; }

    std::string ProfileExtra() override {
        KfullProfile p = Profile();
        return "width=" + std::to_string(p.width) + "\nheight=" + std::to_string(p.height) +
               "\ndpi=" + std::to_string(p.dpi) + "\n";
    }
    std::string FactoryReg() override {
        return "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora]\n@=\"\\\\Program "
               "Files\\\\Talvero\\\\Lexora\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Active]\n\"Active\"=dword:00000001\n"
               "\"1\"=\"English\"\n\"2\"=\"Czech\"\n\"3\"=\"German\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Layouts\\English]\n"
               "\"FName\"=\"English.ppk\"\n\"Text\"=\"En English (US)\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Layouts\\Czech]\n"
               "\"FName\"=\"Czech.ppk\"\n\"Text\"=\"Cs Czech\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Layouts\\German]\n"
               "\"FName\"=\"\\\\German.ppk\"\n\"Text\"=\"De German\"\n\n" +
               ExtraReg();
    }

    void SetUp() override {
        UserTest::SetUp();
        if (HasFatalFailure()) return;
        const bool high = Profile().dpi >= 192;
        Install(LXKFULL_MODULE, kModulePath);
        Install(KFULLHOST_MODULE, kHostPath);
        Install("lxthm.dll", u"\\Windows\\lxthm.dll");
        Install("lxkbd.dll", u"\\Windows\\lxkbd.dll");
        Install(std::string(KFULL_SKINS_DIR) + (high ? "/lxfkbdmblack192.lxt" : "/lxfkbdmblack96.lxt"),
                u"\\Windows\\lxfkbdth.lxt");
        for (const char* name : {"English", "Czech", "German"})
            Install(std::string(KFULL_LAYOUTS_DIR) + "/" + name + ".ppk",
                    std::u16string(kInstallDir) + u"\\" + lx::FromUtf8(name) + u".ppk");
        if (StartHostInSetUp()) StartHost();
    }

    // Closes a host still running, so that the module's Deinit frees what MOD_Init made.
    void TearDown() override {
        if (device_ && Host()) PostHost(WM_CLOSE);
        lx::test::UserTest::TearDown();
    }

    // Starts the stand-in host with the module's path and runs the device until it is idle.
    void StartHost(const std::u16string& module = kModulePath) {
        host_ = Dev().Start(kHostPath, module);
        ASSERT_NE(host_, nullptr);
        Idle();
    }

    HWND Host() {
        HWND h = nullptr;
        OnDeviceVoid([&] { h = FindWindowW(u"TALVERO_FULLKBD", u"LXFullKbd"); });
        return h;
    }
    HWND Edit() {
        HWND host = Host(), e = nullptr;
        OnDeviceVoid([&] { e = GetDlgItem(host, 0x8092); });
        return e;
    }
    std::u16string EditText() {
        HWND e = Edit();
        WCHAR text[1024] = {};
        OnDeviceVoid([&] { SendMessageW(e, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text)); });
        return text;
    }
    LRESULT SendHost(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        HWND host = Host();
        LRESULT r = 0;
        OnDeviceVoid([&] { r = SendMessageW(host, msg, wp, lp); });
        Idle();
        return r;
    }
    void PostHost(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        HWND host = Host();
        OnDeviceVoid([&] { PostMessageW(host, msg, wp, lp); });
        Idle();
    }
    // Activates the host window again, as switching back to it does: the module re-reads its settings.
    void Reactivate() { SendHost(WM_ACTIVATE, 1, 0); }

    // The stand-in host's log lines.
    std::vector<std::string> HostLog() { return ReadLines(KFULLHOST_LOG); }
    std::vector<std::string> ReadLines(const char16_t* path) {
        std::string text;
        OnDeviceVoid([&] {
            HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (f == INVALID_HANDLE_VALUE) return;
            char buf[4096];
            DWORD got = 0;
            while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) text.append(buf, got);
            CloseHandle(f);
        });
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        return lines;
    }
    std::vector<WPARAM> DoneFlags() {
        std::vector<WPARAM> out;
        for (const auto& line : HostLog())
            if (line.rfind("up ", 0) == 0) out.push_back(WPARAM(std::stoull(line.substr(3))));
        return out;
    }

    // Registry access on the device.
    void WriteDword(const char16_t* key, const char16_t* name, DWORD value) {
        OnDeviceVoid([&] { lx::RegWriteDword(HKEY_CURRENT_USER, key, name, value); });
    }
    void WriteString(const char16_t* key, const char16_t* name, const std::u16string& value) {
        OnDeviceVoid([&] {
            HKEY k = nullptr;
            DWORD disp = 0;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, 0, nullptr, &k, &disp),
                      ERROR_SUCCESS);
            RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           DWORD((value.size() + 1) * sizeof(WCHAR)));
            RegCloseKey(k);
        });
    }
    std::optional<DWORD> ReadDword(const char16_t* key, const char16_t* name) {
        std::optional<DWORD> v;
        OnDeviceVoid([&] { v = lx::RegReadDword(HKEY_CURRENT_USER, key, name); });
        return v;
    }

    // The orientation the module should pick: 0 on a landscape screen, else 1 (Left) unless "Orientation"
    // holds a value other than 1.
    int ExpectedOrientation() {
        int w = 0, h = 0;
        OnDeviceVoid([&] {
            w = GetSystemMetrics(SM_CXSCREEN);
            h = GetSystemMetrics(SM_CYSCREEN);
        });
        if (h < w) return 0;
        auto o = ReadDword(kLxFullKey, u"Orientation");
        return o && *o != 1 ? 3 : 1;
    }
    RECT HostClient() {
        HWND host = Host();
        RECT r{};
        OnDeviceVoid([&] { GetClientRect(host, &r); });
        return r;
    }
    // A point of the unrotated keyboard plane on the screen (the host fills the screen from its origin).
    POINT PlaneToScreenPoint(POINT plane) {
        RECT c = HostClient();
        return PlaneToScreen(ExpectedOrientation(), plane, c.right, c.bottom);
    }
    // The key grid scaled to this screen, as the module scales it.
    KeyGrid ScaledGrid() {
        KeyGrid grid = MakeKeyGrid();
        KfullProfile p = Profile();
        ScaleGrid(grid, std::max(p.width, p.height), std::min(p.width, p.height));
        return grid;
    }
    POINT KeyCenter(int row, int key) {
        KeyGrid grid = ScaledGrid();
        const Key* k = grid.At(row, key);
        EXPECT_NE(k, nullptr) << "no key " << row << "," << key;
        if (!k) return {0, 0};
        return PlaneToScreenPoint({(k->rect.left + k->rect.right) / 2, (k->rect.top + k->rect.bottom) / 2});
    }

    // Pen input at screen points. PenDown, PenMove and PenUp only queue the event: a device left idle with
    // the pen down would run the auto-repeat on for as long as it may, so run it with HoldFor or end with
    // PenUp and Idle(). Tap and Stroke queue their events together and then run the device until idle.
    void PenDown(POINT p) { lx::user::InjectPen(Dev(), p.x, p.y, lx::user::PenAction::Down); }
    void PenMove(POINT p) { lx::user::InjectPen(Dev(), p.x, p.y, lx::user::PenAction::Move); }
    void PenUp(POINT p) { lx::user::InjectPen(Dev(), p.x, p.y, lx::user::PenAction::Up); }
    void Tap(POINT p) {
        PenDown(p);
        PenUp(p);
        Idle();
    }
    void TapPlane(POINT plane) { Tap(PlaneToScreenPoint(plane)); }
    void TapKey(int row, int key) { Tap(KeyCenter(row, key)); }
    // A stroke in four steps from one screen point to another.
    void Stroke(POINT from, POINT to) {
        PenDown(from);
        for (int i = 1; i <= 4; ++i)
            PenMove({from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
        PenUp(to);
        Idle();
    }
    // Runs the simulated clock on while the device works (a held pen stays down).
    void HoldFor(DWORD ms) { Advance(ms); }

    bool Screenshot(const std::string& hostPath) {
        return lx::gdi::WritePng(*lx::user::ScreenSnapshot(Dev()), hostPath);
    }
    COLORREF Pixel(POINT p) { return lx::user::ScreenSurface(Dev())->GetPixel(p.x, p.y); }

    std::shared_ptr<lx::Process> host_;
};

class KfullProfileTest : public KfullTest, public ::testing::WithParamInterface<KfullProfile> {
  protected:
    KfullProfile Profile() const override { return GetParam(); }
};

}  // namespace lxkfull::test
