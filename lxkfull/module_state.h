// The keyboard module's state: one record per process that holds the host window, the edit box, the
// orientation, the key grid with its layout, the modifier state, the pen, the skin, the cached keyboard
// pictures, the fonts and the settings. Every part of the module works on this record on the host's one
// window thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layout_reader.h"
#include "lx/base.h"
#include "lx/gdi.h"
#include "lx/user.h"

namespace lxkfull {

// Private messages of the host window.
inline constexpr UINT FULLKBD_HWKEY = 0x414;       // wParam virtual key, lParam 4 down / 6 up
inline constexpr UINT FULLKBD_KEYFLASH = 0x415;    // wParam virtual key, lParam bit 0x80 = press
inline constexpr UINT FULLKBD_RESET = 0x419;       // ask whether to reset the device
inline constexpr UINT FULLKBD_SETLAYOUT = 0x428;   // wParam the new layout number
inline constexpr UINT FULLKBD_DONE = 0x429;        // wParam the DONE flags
inline constexpr UINT FULLKBD_QUERYSHIFT = 0x42B;  // to the input panel's first child: its modifiers

// End-of-cycle flags, carried in the wParam of WM_LBUTTONUP back to the host.
inline constexpr WPARAM DONE_FINISH = 1;
inline constexpr WPARAM DONE_DISCARD = 2;
inline constexpr WPARAM DONE_EXIT = 4;
inline constexpr WPARAM DONE_QUIET = 8;

// Timers of the host window.
inline constexpr UINT_PTR kTimerKilled = 1;  // only ever killed
inline constexpr UINT_PTR kTimerRepeat = 2;  // auto-repeat
inline constexpr UINT_PTR kTimerFlash = 3;   // release of a flashed key

// Window names.
inline constexpr const WCHAR* kHostClass = u"TALVERO_FULLKBD";
inline constexpr const WCHAR* kHostTitle = u"LXFullKbd";
inline constexpr const WCHAR* kEditBoxClass = u"HVEditBox";
inline constexpr const WCHAR* kSkinPackage = u"\\windows\\lxfkbdth.lxt";
inline constexpr int kEditBoxId = 0x8092;

// Settings, read from HKCU at load, at every MOD_Init, activation and cycle-ending pen-up.
struct Settings {
    DWORD killAfterClose = 0;
    LONG keyFontSize = 10;   // points (registry value + 7)
    DWORD keyFontStyle = 2;  // 1 = bold labels
    LONG editFontSize = 12;  // points (registry value + 7)
    LONG gestureLength = 16;  // pixels; 32 on a large screen
    DWORD soundEnabled = 1;
    std::u16string soundFile = u"\\windows\\hwandsw.wav";
    DWORD capitalize = 1;
    std::array<DWORD, 8> gestures{};  // Gesture0 to Gesture7
};

// Skin picture indexes: 0 background, 1 to 8 key picture styles, 9 icon strip, 10 display, 11 display key.
inline constexpr size_t kPictureCount = 12;
inline constexpr size_t kPictureBackground = 0;
inline constexpr size_t kPictureIconStrip = 9;
inline constexpr size_t kPictureDisplay = 10;
inline constexpr size_t kPictureDisplayKey = 11;
inline constexpr size_t kIconCells = 6;

// Label colours, in descriptor order; kColorNotSet marks a colour the skin does not give.
inline constexpr COLORREF kColorNotSet = 0xFF00FF;
enum SkinColor : size_t {
    kColorFont,
    kColorFontPush,
    kColorFontToddled,
    kColorFontShadow,
    kColorFontSpec,
    kColorFontSpecPush,
    kColorFontSpecToddled,
    kColorFontSpecShadow,
    kColorCount
};

using DescriptorList = std::vector<std::pair<std::u16string, std::u16string>>;

struct Skin {
    std::u16string folder;  // extraction folder while loading
    DescriptorList standard, standardColors, extended;
    std::array<HBITMAP, kPictureCount> normal{};
    std::array<HBITMAP, kPictureCount> pushed{};
    std::array<COLORREF, kColorCount> colors = MakeUnsetColors();
    std::u16string face;  // at most 31 characters
    UINT labelFormat = 5;  // centred horizontally and vertically
    LONG indentHorizontal = 0;
    LONG indentVertical = 0;

    static std::array<COLORREF, kColorCount> MakeUnsetColors() {
        std::array<COLORREF, kColorCount> c{};
        c.fill(kColorNotSet);
        return c;
    }
};

// The cached keyboard pictures, one per modifier view.
enum View : size_t { kViewShift, kViewCaps, kViewAltGr, kViewPlain, kViewCount };

struct ModuleState {
    HINSTANCE instance = nullptr;  // the module itself
    HWND host = nullptr;
    HWND edit = nullptr;
    int orientation = 0;
    RECT client{0, 0, 0, 0};  // the host's client rectangle when the orientation was chosen
    LONG longSide = 0;        // screen sides in pixels, taken once at load
    LONG shortSide = 0;
    LONG dpiX = 96;
    LONG dpiY = 96;
    bool largeScreen = false;  // width or height of 640 pixels or more

    LayoutState layout;     // the key grid with the loaded layout's characters and tables
    int activeLayout = 0;   // 1-based; 0 none
    std::vector<KeyPos> sticky;

    uint32_t modifiers = 0;       // kMod* bits
    uint16_t pendingDeadKey = 0;  // 0 none
    std::optional<KeyPos> pressed;
    uint32_t pressedFlags = 0;
    std::optional<KeyPos> released;
    POINT penDown{0, 0};  // in the unrotated keyboard plane
    POINT penCurrent{0, 0};
    bool displayExpanded = false;
    bool controlPanelStarted = false;  // set by the key processing of the last pen-up

    std::array<HBITMAP, kViewCount> views{};
    HFONT keyFont = nullptr;
    HFONT editFont = nullptr;

    std::vector<uint8_t> sound;  // the click sound's bytes
    bool soundRead = false;      // read once per activation
    uint8_t flashKey = 0;
    uint16_t lastRepeatDeadKey = 0;

    Settings settings;
    Skin skin;
    HMODULE panelResources = nullptr;  // lxkbd, loaded as data for the reset question
    bool initialised = false;
};

// This process's module state.
ModuleState& State();

}  // namespace lxkfull
