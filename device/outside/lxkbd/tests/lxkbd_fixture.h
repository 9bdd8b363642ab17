// The product's panel keyboard on a device with the input panel: the fixture the keyboard's tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "kernel/regutil.h"
#include "lx/errors.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/sip.h"
#include "lx/user.h"
#include "shell/sip.h"
#include "tests/device_fixture.h"
#include "tests/modules/user/user_helpers.h"
#include "lx/resources.h"
#include "lx/files.h"
#include "lx/imaging.h"
#include "lx/kernel.h"

using namespace lx;
using namespace lx::test;

namespace {

// Only the last byte depends on the slot: slot 1 gives 0x20, slot 2 gives 0x21.
constexpr CLSID SlotClass(int slot) {
    return CLSID{0x9e4ec450, 0x247f, 0x11d2, {0x95, 0x94, 0x20, 0x4c, 0x4f, 0x4f, 0x50, BYTE(0x1F + slot)}};
}
// Same as slot 1's class but for the first field, which ends in 451 instead of 450. The key string
// below must spell this same class, as the tests read the registry through one and select through
// the other.
const CLSID kRecognizer = {0x9e4ec451, 0x247f, 0x11d2, {0x95, 0x94, 0x20, 0x4c, 0x4f, 0x4f, 0x50, 0x20}};
constexpr const char16_t* kRecognizerKey = u"CLSID\\{9e4ec451-247f-11d2-9594-204c4f4f5020}";

constexpr UINT kLayoutChanged = 0x40D;
constexpr UINT kBeforeReset = 0x433;
constexpr UINT kQueryShift = 0x42B;
constexpr UINT kFullKbdDone = 0x429;

// Finds the registry file from this header's own place in the source tree: the four parents lead
// from tests up to device, and the rest of the path goes down from there.
std::string SipFactoryReg() {
    auto file = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
                "image" / "factory.d" / "30_sip.reg";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Without a line break, find gives npos, which wraps to 0 on adding 1, so the whole text is
    // kept; an unreadable file gives an empty string.
    return s.substr(std::min(s.size(), s.find('\n') + 1));  // without the header line
}

// A slot class as the localization's layouts step registers it.
std::string SlotRegistration(int slot, const std::string& text) {
    // The closing bracket is left off so that the class key and its two subkeys can all be built
    // from one prefix.
    std::string key = "[HKEY_CLASSES_ROOT\\CLSID\\" + ToUtf8(shell::FormatClsid(SlotClass(slot)));
    return key + "]\n@=\" " + text + "\"\n\n" + key + "\\InprocServer32]\n@=\"lxkbd.dll\"\n\n" + key +
           "\\IsSIPInputMethod]\n@=\"1\"\n\n";
}

// The panel is 80 pixels high at y 214; the keyboard's rows are 16 pixels, keys counted in half keys of 8.
[[maybe_unused]] POINT KeyAt(int row, double halfKeys) {
    // The added 8 moves y to the middle of the row: KeyAt(3, 2.5) is x 20, y 214 + 48 + 8 = 270.
    return POINT{LONG(halfKeys * 8), LONG(214 + row * 16 + 8)};
}
// Row 4 of the keys, from 214 + 64 = 278 down to the panel's end at 294, and half keys 9 to 18
// across.
const RECT kSpaceBar = {72, 278, 144, 294};
const RECT kPanel = {0, 214, 240, 294};

// Two active layouts in slots 1 and 2, both slot classes registered, the keyboard in \Windows where the
// package puts it, and the panel started with the platform's keyboard.
class LxKbdTest : public UserTest {
  protected:
    std::string FactoryReg() override {
        return SipFactoryReg() + SlotRegistration(1, "English (US)") + SlotRegistration(2, "Czech") +
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Active]\n\"1\"=\"en-US\"\n\"2\"=\"cs-CZ\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Layouts\\en-US]\n\"Text\"=\"English (US)\"\n\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Talvero\\Lexora\\Layouts\\cs-CZ]\n\"Text\"=\"Czech\"\n\n";
    }
    // Both modules are installed before the panel starts, and Idle lets the start finish before a
    // test looks for the keyboard's window.
    void SetUp() override {
        UserTest::SetUp();
        Install("kbdim.dll", u"\\Windows\\kbdim.dll", true);
        Install("lxkbd.dll", u"\\Windows\\lxkbd.dll");
        shell::StartSip(Dev());
        Idle();
    }
    // The panel's first child is the current input method's window. Ask for it again after Select,
    // since a handle kept from before may belong to the previous keyboard.
    HWND Im() {
        HWND im = nullptr;
        OnDeviceVoid([&] { im = GetWindow(shell::SipWindow(Dev()), GW_CHILD); });
        return im;
    }
    // Returns what SipSetCurrentIM said, but not before the device is idle, so the new keyboard's
    // window can be looked up at once.
    BOOL Select(CLSID clsid) {
        BOOL ok = FALSE;
        OnDeviceVoid([&] { ok = SipSetCurrentIM(&clsid); });
        Idle();
        return ok;
    }
    void Show() {
        OnDeviceVoid([&] { EXPECT_TRUE(SipShowIM(SIPF_ON)); });
        Idle();
    }
    std::u16string ClassOf(HWND hwnd) {
        WCHAR name[64] = {};
        OnDeviceVoid([&] { GetClassNameW(hwnd, name, 64); });
        return name;
    }
    std::u16string TitleOf(HWND hwnd) {
        WCHAR text[160] = {};
        OnDeviceVoid([&] { GetWindowTextW(hwnd, text, 160); });
        return text;
    }
    // Returns the window's answer directly, where Post queues the message and waits for idle. Im()
    // is called outside the lambda because it enters the device itself.
    LRESULT Send(UINT msg, WPARAM wp = 0) {
        LRESULT r = -1;
        HWND im = Im();
        OnDeviceVoid([&] { r = SendMessageW(im, msg, wp, 0); });
        return r;
    }
    bool PanelShown() {
        SIPINFO info{};
        // The size has to be filled in before the call; it tells SipGetInfo which structure it was
        // handed.
        info.cbSize = sizeof info;
        OnDeviceVoid([&] { EXPECT_TRUE(SipGetInfo(&info)); });
        return (info.fdwFlags & SIPF_ON) != 0;
    }
    void Post(UINT msg, WPARAM wp) {
        HWND im = Im();
        OnDeviceVoid([&] { PostMessageW(im, msg, wp, 0); });
        Idle();
    }
    void TapKey(POINT p) { Tap(p.x, p.y); }
    // The screen's pixels inside r, row by row.
    std::vector<COLORREF> Pixels(const RECT& r) {
        auto screen = user::ScreenSurface(Dev());
        std::vector<COLORREF> out;
        // Right and bottom are exclusive, as usual for a RECT, so kPanel gives 240 * 80 = 19200
        // pixels.
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) out.push_back(screen->GetPixel(x, y));
        return out;
    }
    int WhitePixels(const RECT& r) {
        auto px = Pixels(r);
        return int(std::count(px.begin(), px.end(), RGB(0xFF, 0xFF, 0xFF)));
    }
    // The target spans y 26 to 26 + 188 = 214, ending where the panel begins, so neither covers
    // the other.
    HWND StartTarget() { return StartTypingTarget(u"LxKbdTarget", 0, 26, 240, 188); }
    HRESULT CallExport(const char* name) {
        // An ASSERT inside the lambda leaves just the lambda. This start value then comes back,
        // and it matches neither S_OK nor S_FALSE, which the tests expect.
        HRESULT hr = E_NOTIMPL;
        OnDeviceVoid([&] {
            HMODULE lib = LoadLibraryW(u"lxkbd.dll");
            ASSERT_NE(lib, nullptr);
            auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddressA(lib, name));
            ASSERT_NE(fn, nullptr) << name;
            hr = fn();
            FreeLibrary(lib);
        });
        return hr;
    }
    // Reads a key's default value under HKEY_CLASSES_ROOT; nullopt stands for an entry that is not
    // there, which differs from an empty text.
    std::optional<std::u16string> Read(std::u16string_view path) {
        std::optional<std::u16string> v;
        OnDeviceVoid([&] { v = RegReadString(HKEY_CLASSES_ROOT, path, u""); });
        return v;
    }
};

}  // namespace
