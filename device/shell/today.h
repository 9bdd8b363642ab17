// The Today screen: what the desktop window shows (the date, the time with its zone, the owner) and the
// Today theme it draws them over. The desktop window owns one TodayScreen; the readers below are pure so
// that tests and benchmarks can reach them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kernel/device.h"
#include "lx/base.h"
#include "lx/gdi.h"

namespace lx::shell {

// Colours of the Today screen; a theme's descriptor may give any of them.
struct TodayColors {
    COLORREF background = RGB(255, 255, 255);  // under the items when there is no wallpaper
    COLORREF text = RGB(0, 0, 0);              // the items' text
    COLORREF band = RGB(214, 227, 247);        // the date band at the top
    COLORREF bandText = RGB(0, 0, 0);
    COLORREF line = RGB(120, 150, 200);  // the band's edge and the lines between items
};

// A theme's descriptor, `today.ini` inside the `.tsk` cabinet: lines `Key=Value` (keys without regard to
// case, `;` comments and `[section]` lines ignored), UTF-8 or UTF-16LE with its byte-order mark. `Wallpaper`
// names the cabinet's picture file; `Background`, `Text`, `Band`, `BandText` and `Line` are colours as six
// hexadecimal digits RRGGBB (a leading '#' allowed). Unknown keys and malformed colours are passed over.
struct TodayThemeDescriptor {
    std::u16string wallpaper;
    TodayColors colors;
};
TodayThemeDescriptor ParseTodayTheme(std::string_view text);
inline constexpr const char16_t* kTodayThemeDescriptor = u"today.ini";
// A descriptor longer than this, or a wallpaper file larger than the second, is not read.
inline constexpr size_t kMaxTodayDescriptorBytes = 64 * 1024;
inline constexpr size_t kMaxTodayWallpaperBytes = 8u << 20;

// What the Today screen takes from the clock's settings record (HKLM SOFTWARE\Microsoft\Clock AppInfo,
// 36 bytes read as nine little-endian DWORDs): DWORD 0 bit 0 shows the time zone's name beside the time,
// DWORD 1 is the hour cycle (24 or 12; anything else keeps the locale's time format). The other DWORDs
// belong to the clock program. A record that is missing or shorter than 8 bytes gives the defaults.
struct TodayClock {
    bool showZone = true;
    int hourCycle = 0;  // 0: the locale's
};
TodayClock ParseClockAppInfo(std::span<const BYTE> record);

// Where the items lie in a client area at a dpi.
struct TodayLayout {
    RECT band{};   // the date band
    RECT date{};   // the date's text inside it
    RECT time{};   // the time
    RECT zone{};   // the time zone's name under it
    RECT owner{};  // the owner's line
    int fontHeight = 0;
};
// Without the zone's line, the owner's moves up into its place.
TodayLayout LayOutToday(const RECT& client, int dpi, bool withZone = true);
// The font of the Today items (the date and the time bold, the rest plain).
LOGFONTW TodayFont(int dpi, bool bold);

// The Today screen's content and its cached drawing objects. Lives on the desktop's thread.
class TodayScreen {
  public:
    TodayScreen();
    ~TodayScreen();
    TodayScreen(const TodayScreen&) = delete;
    TodayScreen& operator=(const TodayScreen&) = delete;

    // Reads everything again: texts, owner, clock settings, locale, and the theme when its registry values
    // changed or `reloadTheme` is set (the settings-change broadcast after a theme was applied).
    void Reload(bool reloadTheme);
    // Formats the date and the time again (each minute).
    void RefreshTime();
    void Paint(HDC dc, const RECT& client, int dpi);

    const std::u16string& DateText() const { return date_; }
    const std::u16string& TimeText() const { return time_; }
    const std::u16string& ZoneText() const { return zone_; }
    const std::u16string& OwnerText() const { return owner_; }
    // The theme in use: its file, and whether a wallpaper is drawn.
    const std::u16string& ThemeFile() const { return skin_; }
    bool HasWallpaper() const { return wallpaper_ != nullptr; }
    const TodayColors& Colors() const { return colors_; }

  private:
    void LoadTheme();
    void DropWallpaper();
    void ScaleWallpaper(HDC dc, int width, int height);
    void DropFonts();

    std::u16string date_, time_, zone_, owner_;
    std::u16string ownerLabel_, noOwner_;
    TodayClock clock_;
    std::u16string skin_, wallFile_;
    bool themeRead_ = false;
    TodayColors colors_;
    HBITMAP wallpaper_ = nullptr;  // the picture as decoded
    HBITMAP scaled_ = nullptr;     // the picture covering the client area of scaledW_ x scaledH_
    int scaledW_ = 0, scaledH_ = 0;
    HFONT bold_ = nullptr, plain_ = nullptr;
    int fontDpi_ = 0;
};

// The desktop's Today screen on this device (created by the desktop thread at boot).
TodayScreen* TodayOf(Device& device);
// Starts a fresh Today screen for a new desktop window, and the system thread that tells the window when the
// minute changes. On the simulated clock that thread sets no deadline of its own: it wakes when the clock
// moves past a minute for any other reason, so a device with nothing to do stays idle.
TodayScreen& StartToday(Device& device, HWND desktop);

}  // namespace lx::shell
