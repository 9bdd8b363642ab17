// What both of the platform's input methods share: the window class they register in the panel's process,
// the exports the panel calls, and sending text to the focus window.
#pragma once

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>

#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/sip.h"
#include "lx/user.h"

namespace sipim {

// Sent by the system to the panel's first child to learn the modifier state (Caps 0x4000, Shift 0x80000,
// Ctrl 0x40000); an input method without modifiers answers 0.
constexpr UINT kQueryShift = 0x42B;
constexpr LRESULT kShiftCaps = 0x4000;
constexpr LRESULT kShiftShift = 0x80000;
constexpr LRESULT kShiftCtrl = 0x40000;

// Each input-method window's state, kept per process so that a panel process ended without destroying its
// windows (a reset) frees it with the module.
template <class T>
class WindowStates {
  public:
    T* Create(HWND hwnd) {
        auto state = std::make_unique<T>();
        T* raw = state.get();
        (*map_)[hwnd] = std::move(state);
        return raw;
    }
    T* Get(HWND hwnd) {
        auto& map = map_.Get();
        auto it = map.find(hwnd);
        return it == map.end() ? nullptr : it->second.get();
    }
    void Destroy(HWND hwnd) { map_->erase(hwnd); }

  private:
    lx::PerProcess<std::map<HWND, std::unique_ptr<T>>> map_;
};

// A character into the focus window's queue, as WM_CHAR, past the hooks as the platform's panels send it.
inline void SendChar(char16_t ch, bool shift) {
    UINT state = KeyStateDownFlag | (shift ? (KeyShiftAnyShiftFlag | KeyShiftLeftShiftFlag) : 0);
    UINT character = ch;
    PostKeybdMessage(reinterpret_cast<HWND>(intptr_t(-1)), 0, KeyStateDownFlag, 1, &state, &character);
}

// A key without a character of its own (Backspace, Enter, arrows): pressed and released through the hook
// chain like a hardware key, so the program sees WM_KEYDOWN / WM_KEYUP and TranslateMessage's WM_CHAR.
inline void PressKey(BYTE vk, bool extended = false) {
    DWORD ext = extended ? KEYEVENTF_EXTENDEDKEY : 0;
    keybd_event(vk, 0, ext, 0);
    keybd_event(vk, 0, ext | KEYEVENTF_KEYUP, 0);
}

// Registers the input method's class afresh: a class left by an earlier load of the library would still
// point at that load's window procedure.
inline bool RegisterImClass(const WCHAR* name, WNDPROC proc, HINSTANCE instance) {
    UnregisterClassW(name, instance);
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.lpszClassName = name;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    return RegisterClassW(&wc) != 0;
}

inline HWND CreateImWindow(const WCHAR* name, const IMSELECTINFO* info) {
    if (!info || info->cbSize < sizeof(IMSELECTINFO) || !info->hwndSip) return nullptr;
    const RECT& r = info->rcSip;
    return CreateWindowExW(0, name, u"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, info->hwndSip, nullptr, info->hInstance, nullptr);
}

// A UI font of `pixels` height (at 96 dpi) scaled to the panel's height, which is 80 pixels at 96 dpi.
inline HFONT CreatePanelFont(int pixels, int panelHeight, int weight = FW_NORMAL) {
    LOGFONTW lf{};
    lf.lfHeight = -std::max(6, pixels * panelHeight / 80);
    lf.lfWeight = weight;
    lf.lfQuality = ANTIALIASED_QUALITY;
    const char16_t face[] = u"Tahoma";
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

}  // namespace sipim
