// The Today screen: the desktop repainted (invalidated and updated from a program, as the minute's tick or a
// settings change does it) and the Today screen's own painting into a bitmap of the screen's format, plain
// and over a full-screen wallpaper, on 240 x 320 (argument 0) and 480 x 640 (argument 1); and a settings
// change that reads everything again with the wallpaper's file. Goal (release build): painting the Today
// screen at most 3 ms on 480 x 640.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_device.h"
#include "gdi/surface.h"
#include "kernel/files.h"
#include "kernel/regutil.h"
#include "lx/gdi.h"
#include "lx/registry.h"
#include "lx/user.h"
#include "shell/shell.h"
#include "shell/today.h"
#include "user/user.h"

namespace {

using lxbench::BenchDevice;

lxbench::Screen ScreenOf(const benchmark::State& state) {
    return state.range(0) ? lxbench::kVga : lxbench::kQvga;
}

// A booted device; with `wallpaper`, a photo-sized picture of the screen's width is the user's wallpaper.
struct TodayDevice {
    BenchDevice device;
    explicit TodayDevice(const benchmark::State& state, bool wallpaper) : device(ScreenOf(state)) {
        device.Dev().Boot();
        if (!wallpaper) return;
        lxbench::Screen s = ScreenOf(state);
        lx::gdi::Surface picture(s.width, s.width, 32);
        for (int y = 0; y < s.width; ++y)
            for (int x = 0; x < s.width; ++x)
                picture.SetPixel(x, y, RGB(x * 255 / s.width, y * 255 / s.width, 128));
        std::string host = (device.Folder() / "wall.png").string();
        lx::gdi::WritePng(picture, host);
        (void)device.Dev().Files().PutFile(host, u"\\Windows\\wall.png", false);
        device.Run([] {
            lx::RegWriteString(HKEY_CURRENT_USER, u"ControlPanel\\Owner", u"Name", u"Jana Nováková");
            lx::RegWriteString(HKEY_CURRENT_USER, u"Software\\Microsoft\\Today", u"WallFile",
                               u"\\Windows\\wall.png");
            SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0);
        });
        device.Dev().RunUntilIdle();
    }
    HWND Desktop() { return FindWindowW(lx::shell::kDesktopClass, nullptr); }
};

void BM_TodayDesktopRepaint(benchmark::State& state) {
    TodayDevice today(state, state.range(1) != 0);
    today.device.Run([&] {
        HWND desktop = today.Desktop();
        for (auto _ : state) {
            InvalidateRect(desktop, nullptr, FALSE);
            UpdateWindow(desktop);
        }
    });
}
BENCHMARK(BM_TodayDesktopRepaint)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"vga", "wallpaper"})
    ->Unit(benchmark::kMicrosecond);

// The Today screen's painting alone, into a bitmap of the screen's format and the desktop's size.
void BM_TodayPaint(benchmark::State& state) {
    TodayDevice today(state, state.range(1) != 0);
    today.device.Run([&] {
        lx::shell::TodayScreen* screen = lx::shell::TodayOf(today.device.Dev());
        RECT work = lx::user::WorkArea(today.device.Dev());
        RECT client{0, 0, work.right - work.left, work.bottom - work.top};
        HDC dc = GetDC(nullptr);
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bmp = CreateCompatibleBitmap(dc, client.right, client.bottom);
        int dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(nullptr, dc);
        HGDIOBJ old = SelectObject(mem, bmp);
        for (auto _ : state) screen->Paint(mem, client, dpi);
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
    });
}
BENCHMARK(BM_TodayPaint)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"vga", "wallpaper"})
    ->Unit(benchmark::kMicrosecond);

// A settings change: the texts, the owner, the clock record and the locale read again, and (second argument)
// the wallpaper decoded again as after a theme's install, then the repaint.
void BM_TodaySettingsChange(benchmark::State& state) {
    TodayDevice today(state, true);
    bool theme = state.range(1) != 0;
    today.device.Run([&] {
        HWND desktop = today.Desktop();
        for (auto _ : state) {
            SendMessageW(desktop, WM_SETTINGCHANGE, theme ? 0xF2 : 0, 0);
            UpdateWindow(desktop);
        }
    });
}
BENCHMARK(BM_TodaySettingsChange)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"vga", "theme"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
