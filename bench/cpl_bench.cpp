// The settings sheet opened on its General page, on the 480 x 640 factory image, with the language list read
// from a Loc folder of 200 scripts (20 languages). Goal: at most 30 ms from the open request to the page
// shown and idle. The sheet is then closed by Done, outside the timing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench_device.h"
#include "kernel/device.h"
#include "kernel/files.h"
#include "kernel/regutil.h"
#include "lx/commctrl_propsheet.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/user.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The moment the sheet's message loop first runs idle, and the sheet closed at that moment.
struct Opened {
    Clock::time_point at;
    bool seen = false;
};
// OnIdle's signature has no room for a context pointer, so the result goes through this global; it
// is null except while OpenOnGeneral's loop runs.
Opened* opened = nullptr;

// Runs as a timer callback with no window, dispatched by the sheet's own message loop. It stamps
// the time before looking for the sheet, so the look-up isn't measured.
void OnIdle(HWND, UINT, UINT_PTR id, DWORD) {
    // A timer repeats until killed; this makes it fire once.
    KillTimer(nullptr, id);
    if (!opened || opened->seen) return;
    opened->at = Clock::now();
    opened->seen = FindWindowW(u"Dialog", u"Lexora Pro 9.5") != nullptr;
    // Posted, not sent, so the callback returns first and the sheet's loop then handles the press
    // and ends.
    if (HWND sheet = FindWindowW(u"Dialog", u"Lexora Pro 9.5"))
        PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
}

void OpenOnGeneral(benchmark::State& state) {
    const fs::path build = lxbench::BuildFolder();
    const fs::path applet = build / "out" / "modules" / "lxcpl.cpl";
    if (!fs::exists(applet)) {
        state.SkipWithError("build the lxcpl target first");
        return;
    }
    // Declared before the device below and so destroyed after it: the image lies in this object's
    // folder, which its destructor removes.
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
    const std::u16string loc = u"\\Program Files\\Talvero\\Lexora\\Loc";
    device.RunInProcess(u"bench.exe", [&]() -> DWORD {
        // CreateDirectoryW makes only the last part of a path, so each parent comes first.
        CreateDirectoryW(u"\\Program Files", nullptr);
        CreateDirectoryW(u"\\Program Files\\Talvero", nullptr);
        CreateDirectoryW(u"\\Program Files\\Talvero\\Lexora", nullptr);
        CreateDirectoryW(loc.c_str(), nullptr);
        lx::RegWriteString(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora", u"",
                           u"\\Program Files\\Talvero\\Lexora");
        lx::RegWriteDword(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\Options", u"ChooseLng", 1);
        // 200 scripts: ten for each of 20 languages.
        for (int i = 0; i < 200; ++i) {
            char name[32];
            // The extension cycles through 0401 to 0414 in hex: i = 25 gives "\025_script.0406",
            // the same extension as i = 5.
            std::snprintf(name, sizeof name, "\\%03d_script.%04x", i, 0x401 + i % 20);
            std::u16string path = loc + std::u16string(name, name + std::char_traits<char>::length(name));
            HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        }
        return 0;
    });
    Opened mark;
    opened = &mark;
    int shown = 0;
    for (auto _ : state) {
        double seconds = 0;
        device.RunInProcess(u"ctlpnl.exe", [&]() -> DWORD {
            HMODULE m = LoadLibraryW(u"lxcpl.cpl");
            auto open = m ? reinterpret_cast<int (*)(HWND)>(GetProcAddressW(m, u"KbdSettings")) : nullptr;
            if (!open) return 1;
            // Cleared for each opening: a seen left true would make OnIdle return before closing
            // the sheet.
            mark = Opened{};
            // Set before the call because open returns only once the sheet has closed.
            SetTimer(nullptr, 0, 0, OnIdle);
            const Clock::time_point start = Clock::now();
            open(nullptr);
            // Measured to OnIdle's stamp, not to open's return, which leaves out the closing;
            // loading the applet came before start.
            seconds = std::chrono::duration<double>(mark.at - start).count();
            shown += mark.seen;
            FreeLibrary(m);
            return 0;
        });
        state.SetIterationTime(seconds);
    }
    // mark is a local, so the global must not outlive it.
    opened = nullptr;
    if (shown != int(state.iterations())) state.SkipWithError("the sheet did not come up every time");
}
// UseManualTime makes the library count the value given to SetIterationTime instead of the whole
// loop body.
BENCHMARK(OpenOnGeneral)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
