// Fuzz target for the Today theme's readers: any bytes as the theme's today.ini, and as the clock's settings
// record. The wallpaper's name comes out trimmed and on one line, colours are plain RGB values, an input
// past the descriptor's limit gives the defaults, and the clock's hour cycle is 0, 12 or 24.
//
// libFuzzer: the fuzz preset (scripts/fuzz today_theme).
#include <cstdint>
#include <string_view>

#include "shell/today.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    lx::shell::TodayThemeDescriptor d = lx::shell::ParseTodayTheme(text);
    const std::u16string& w = d.wallpaper;
    if (w.find_first_of(u"\r\n") != std::u16string::npos) __builtin_trap();
    if (!w.empty() && (w.front() == u' ' || w.front() == u'\t' || w.back() == u' ' || w.back() == u'\t'))
        __builtin_trap();
    const lx::shell::TodayColors& c = d.colors;
    for (COLORREF v : {c.background, c.text, c.band, c.bandText, c.line})
        if (v > 0xFFFFFFu) __builtin_trap();
    if (size > lx::shell::kMaxTodayDescriptorBytes && !w.empty()) __builtin_trap();

    lx::shell::TodayClock clock = lx::shell::ParseClockAppInfo({reinterpret_cast<const BYTE*>(data), size});
    if (clock.hourCycle != 0 && clock.hourCycle != 12 && clock.hourCycle != 24) __builtin_trap();
    if (size < 8 && (!clock.showZone || clock.hourCycle != 0)) __builtin_trap();
    return 0;
}
