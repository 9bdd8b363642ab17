// The character map on the 480 x 640 factory image, opened through the applet's Charmap export. Goals:
// painting the full grid of 64 cells at most 3 ms; a group change (the list's selection, the scroll range,
// the fonts made again and the grid repainted) at most 5 ms. Both are timed inside the window's own message
// loop, from a timer that the export's loop runs.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_device.h"
#include "charmap.h"
#include "kernel/device.h"
#include "kernel/files.h"
#include "lx/controls.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/user.h"

namespace {

namespace fs = std::filesystem;

enum class Work { Paint, GroupChange };

struct Run {
    benchmark::State* state = nullptr;
    Work work = Work::Paint;
    bool ran = false;
};
Run* run = nullptr;

void Select(HWND window, int group) {
    HWND list = GetDlgItem(window, lxcpl::kCharmapGroupList);
    SendMessageW(list, CB_SETCURSEL, WPARAM(group), 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(lxcpl::kCharmapGroupList, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    UpdateWindow(window);
}

void OnOpen(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND window = FindWindowW(lxcpl::kCharmapClass, nullptr);
    if (!run || !window) return;
    // Latin-extA fills all 64 cells.
    Select(window, 1);
    int group = 0;
    for (auto _ : *run->state) {
        if (run->work == Work::Paint) {
            InvalidateRect(window, nullptr, FALSE);
            UpdateWindow(window);
        } else {
            // Between two full groups so that each change repaints a whole grid.
            Select(window, group ? 1 : 2);
            group ^= 1;
        }
    }
    run->ran = true;
    PostMessageW(window, WM_COMMAND, IDOK, 0);
}

void Charmap(benchmark::State& state, Work work) {
    const fs::path applet = lxbench::BuildFolder() / "out" / "modules" / "lxcpl.cpl";
    if (!fs::exists(applet)) {
        state.SkipWithError("build the lxcpl target first");
        return;
    }
    lxbench::BenchDevice scratch;
    const fs::path image = scratch.Folder() / "vga";
    try {
        lx::Device::CreateImage(image, "vga", false);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    lx::Device device(lx::DeviceOptions{image, lx::ClockMode::Simulated});
    device.Boot();
    (void)device.Files().PutFile(applet, u"\\Windows\\lxcpl.cpl", false);
    Run mark{&state, work, false};
    run = &mark;
    device.RunInProcess(u"charmap.exe", [&]() -> DWORD {
        HMODULE m = LoadLibraryW(u"lxcpl.cpl");
        auto open = m ? reinterpret_cast<int (*)(DWORD_PTR)>(GetProcAddressW(m, u"Charmap")) : nullptr;
        if (!open) return 1;
        SetTimer(nullptr, 0, 0, OnOpen);
        open(0);
        FreeLibrary(m);
        return 0;
    });
    run = nullptr;
    if (!mark.ran) state.SkipWithError("the character map did not come up");
}

void PaintGrid(benchmark::State& state) { Charmap(state, Work::Paint); }
void ChangeGroup(benchmark::State& state) { Charmap(state, Work::GroupChange); }
BENCHMARK(PaintGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(ChangeGroup)->Unit(benchmark::kMicrosecond);

}  // namespace
