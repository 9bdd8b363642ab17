// Full-screen keyboard pen feedback on the 480 x 640 screen at 192 dpi. Goal (release build): from the pen
// going down on a key to that key drawn pushed on the screen (PenDown with the click sound off, through
// DrawKey, and the screen composed) at most 2 ms. The product's black skin is used when the build has made
// it (found next to this program's build folder), else the keyboard is drawn without pictures; the label
// says which.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "draw.h"
#include "input.h"
#include "bench_device.h"
#include "kernel/device.h"
#include "kernel/files.h"
#include "keygrid.h"
#include "lx/gdi.h"
#include "lx/user.h"
#include "module_state.h"
#include "user/user.h"

namespace {

namespace fs = std::filesystem;
using namespace lxkfull;

// The benchmark's device with the skin reader and the black skin when the build has made them.
struct PenDevice {
    lxbench::BenchDevice device{lxbench::kVga};
    bool skin = false;

    PenDevice() {
        const fs::path build = lxbench::BuildFolder();
        const fs::path reader = build / "out" / "modules" / "lxthm.dll";
        const fs::path package = build / "product" / "skins" / "lxfkbdmblack192.lxt";
        if (fs::exists(reader) && fs::exists(package))
            skin = device.Dev().Files().PutFile(reader, u"\\Windows\\lxthm.dll", false).Ok() &&
                   device.Dev().Files().PutFile(package, kSkinPackage, false).Ok();
    }
};

// The host window of the keyboard with its edit box; timers are left to the benchmark.
LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void BM_PenDownToPushedKey(benchmark::State& bench) {
    PenDevice pen;
    pen.device.Dev().RunInProcess(u"bench.exe", [&]() -> DWORD {
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = kHostClass;
        RegisterClassW(&wc);
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        ModuleState state;
        state.host = CreateWindowExW(0, kHostClass, kHostTitle, WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr,
                                     nullptr, nullptr, nullptr);
        state.edit = CreateWindowExW(0, u"static", u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 40, state.host,
                                     nullptr, nullptr, nullptr);
        state.orientation = 1;
        GetClientRect(state.host, &state.client);
        state.longSide = std::max(w, h);
        state.shortSide = std::min(w, h);
        state.largeScreen = true;
        HDC dc = GetDC(state.host);
        state.dpiX = GetDeviceCaps(dc, LOGPIXELSX);
        state.dpiY = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(state.host, dc);
        ScaleGrid(state.layout.grid, state.longSide, state.shortSide);
        state.sticky = BuildStickyList(state.layout.grid);
        state.settings.soundEnabled = 0;
        state.settings.gestureLength = 32;
        if (pen.skin) LoadSkin(state, kSkinPackage);
        MakeFonts(state);
        DrawKeyboard(state);
        lx::user::ComposeScreen(pen.device.Dev());

        const Key* key = state.layout.grid.At(4, 0);
        const POINT p{(key->rect.left + key->rect.right) / 2, (key->rect.top + key->rect.bottom) / 2};
        for (auto _ : bench) {
            PenDown(state, p);
            lx::user::ComposeScreen(pen.device.Dev());
            bench.PauseTiming();
            // Released again without output, so that every round starts from the same keyboard.
            ReleaseCapture();
            KillTimer(state.host, kTimerRepeat);
            DrawKey(state, KeyPos{4, 0}, false);
            bench.ResumeTiming();
        }
        DropViews(state);
        FreeFonts(state);
        FreeSkin(state.skin);
        DestroyWindow(state.host);
        return 0;
    });
    bench.SetLabel(pen.skin ? "black skin" : "no skin pictures");
}
BENCHMARK(BM_PenDownToPushedKey)->Unit(benchmark::kMicrosecond);

}  // namespace
