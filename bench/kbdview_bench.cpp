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
#include "kernel/device.h"
#include "kernel/files.h"
#include "lx/user.h"
#include "skin_testpack.h"

namespace {

namespace fs = std::filesystem;
namespace tp = lxkfull::testpack;
using namespace lxkfull;

// The reader module next to the benchmark: out/bin/../modules/lxthm.dll.
fs::path ReaderModule() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path() / "modules" / "lxthm.dll";
}

struct Bench {
    fs::path folder;
    std::unique_ptr<lx::Device> device;
    bool ready = false;

    Bench() {
        char tmpl[] = "/tmp/kbdview-bench-XXXXXX";
        folder = mkdtemp(tmpl);
        const fs::path image = folder / "device";
        fs::create_directories(image / "rom" / "Windows");
        fs::create_directories(image / "ram");
        fs::create_directories(image / "registry");
        std::ofstream(image / "profile.ini") << "[device]\nprofile=bench\nwidth=480\nheight=640\ndpi=192\n"
                                                "os=5.1.1700\noem=Lexora Bench\nclock=2026-03-01T12:00:00Z\n";
        std::ofstream(image / "factory.reg") << "Windows Registry Editor Version 5.00\n\n";
        device = std::make_unique<lx::Device>(lx::DeviceOptions{image, lx::ClockMode::Simulated});
        const fs::path package = folder / "skin.lxt";
        tp::WriteFile(package, tp::StoredZip(tp::FolderEntries(tp::ProductSkin("lxfkbdmblack192"))));
        ready = fs::exists(ReaderModule()) &&
                device->Files().PutFile(ReaderModule(), u"\\Windows\\lxthm.dll", true).Ok() &&
                device->Files().PutFile(package, kSkinPackage, false).Ok();
    }
    ~Bench() {
        device.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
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
    bench.device->RunInProcess(u"bench.exe", [&]() -> DWORD {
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
