// The keyboard's drawing on the 480 x 640 screen at 192 dpi with the product's black skin: building one
// keyboard view with the cache dropped (goal at most 8 ms), switching to a cached view (at most 1 ms) and
// drawing one pushed key (at most 2 ms), each including the copy onto the host window.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "draw.h"
#include "bench_device.h"
#include "kernel/device.h"
#include "kernel/files.h"
#include "lx/user.h"
#include "skin_testpack.h"

namespace {

namespace fs = std::filesystem;
namespace tp = lxkfull::testpack;
using namespace lxkfull;

// The benchmark's device with the skin reader and the product's black skin.
struct Bench {
    lxbench::BenchDevice device{lxbench::kVga};
    bool ready = false;

    Bench() {
        const fs::path reader = lxbench::BuildFolder() / "out" / "modules" / "lxthm.dll";
        const fs::path package = device.Folder() / "skin.lxt";
        tp::WriteFile(package, tp::StoredZip(tp::FolderEntries(tp::ProductSkin("lxfkbdmblack192"))));
        ready = fs::exists(reader) && device.Dev().Files().PutFile(reader, u"\\Windows\\lxthm.dll", true).Ok() &&
                device.Dev().Files().PutFile(package, kSkinPackage, false).Ok();
    }
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

// Runs `body` in a device process with a portrait host window and the keyboard state set up for it.
void WithKeyboard(benchmark::State& state, const std::function<void(ModuleState&)>& body) {
    Bench& bench = TheBench();
    if (!bench.ready) {
        state.SkipWithError("lxthm.dll or the black skin is missing");
        return;
    }
    bench.device.Dev().RunInProcess(u"bench.exe", [&]() -> DWORD {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = kHostClass;
        RegisterClassW(&wc);
        HWND host = CreateWindowExW(0, kHostClass, kHostTitle, WS_POPUP | WS_VISIBLE, 0, 0, 480, 640, nullptr,
                                    nullptr, nullptr, nullptr);
        ModuleState s;
        s.host = host;
        s.orientation = 1;
        GetClientRect(host, &s.client);
        s.longSide = 640;
        s.shortSide = 480;
        s.dpiX = s.dpiY = 192;
        ScaleGrid(s.layout.grid, s.longSide, s.shortSide);
        LoadSkin(s, kSkinPackage);
        MakeFonts(s);
        body(s);
        DropViews(s);
        FreeFonts(s);
        FreeSkin(s.skin);
        DestroyWindow(host);
        return 0;
    });
}

void BM_BuildView(benchmark::State& state) {
    WithKeyboard(state, [&](ModuleState& s) {
        for (auto _ : state) {
            DropViews(s);
            DrawKeyboard(s);
        }
    });
}
BENCHMARK(BM_BuildView)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwitchCachedView(benchmark::State& state) {
    WithKeyboard(state, [&](ModuleState& s) {
        DrawKeyboard(s);
        s.modifiers = kModCaps;
        DrawKeyboard(s);
        for (auto _ : state) {
            s.modifiers ^= kModCaps;
            DrawKeyboard(s);
        }
    });
}
BENCHMARK(BM_SwitchCachedView)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawKeyPushed(benchmark::State& state) {
    WithKeyboard(state, [&](ModuleState& s) {
        DrawKeyboard(s);
        for (auto _ : state) DrawKey(s, KeyPos{3, 1}, true);
    });
}
BENCHMARK(BM_DrawKeyPushed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
