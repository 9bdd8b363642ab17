// The input-method manager on the 480 x 640 factory profile, with the applet, the panel keyboard and the
// about page installed: a tap on its taskbar icon until the popup menu is on screen (goal at most 10 ms), a
// layout chosen until the input panel shows it (at most 20 ms), and About laid out and shown (at most
// 50 ms). Release build; wall time of the host driving the device until it waits for the pen again.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "bench_device.h"
#include "gdi/surface.h"
#include "kernel/device.h"
#include "kernel/files.h"
#include "kernel/regutil.h"
#include "lx/files.h"
#include "lx/registry.h"
#include "lx/sip.h"
#include "lx/user.h"
#include "shell/shell.h"
#include "user/menu.h"
#include "user/user.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The same path is created as a folder, written to the registry and used as the target of the
// about page, so all three have to agree.
constexpr const char16_t* kInstallDir = u"\\Program Files\\Talvero\\Lexora";

// Sets up a device with the manager running on it, for one benchmark call. The constructor reports
// a failure through SkipWithError and returns early, which can leave device_ empty and window_
// null. Callers therefore test Ok() before they use Dev(), Run() or anything built on them.
class Manager {
  public:
    explicit Manager(benchmark::State& state) {
        const fs::path build = lxbench::BuildFolder();
        const fs::path modules = build / "out" / "modules";
        const fs::path about = build / "product" / "about" / "about.xht";
        for (const char* m : {"lxintl.exe", "lxcpl.cpl", "lxkbd.dll"})
            if (!fs::exists(modules / m)) {
                state.SkipWithError("build lxintl, lxcpl and lxkbd first");
                return;
            }
        // The device measured here is not the one inside scratch_: only that one's folder is used,
        // to hold a new image made from the "vga" profile.
        const fs::path image = scratch_.Folder() / "vga";
        try {
            lx::Device::CreateImage(image, "vga", false);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        device_.emplace(lx::DeviceOptions{image, lx::ClockMode::Simulated});
        device_->Boot();
        // Folders, registry values and files are all put in place before lxintl.exe is started
        // further down.
        Run([] {
            CreateDirectoryW(u"\\Program Files", nullptr);
            CreateDirectoryW(u"\\Program Files\\Talvero", nullptr);
            CreateDirectoryW(kInstallDir, nullptr);
            lx::RegWriteString(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora", u"", kInstallDir);
            const char16_t* names[] = {u"English (US)", u"Czech (QWERTZ)", u"German"};
            for (int slot = 1; slot <= 3; ++slot) {
                // Slot 1 gives n = "1" and key = "L1": the Active key gets the value "1" = "L1",
                // and Layouts\L1 gets the Text "English (US)".
                std::u16string n(1, char16_t(u'0' + slot)), key = u"L" + n;
                lx::RegWriteString(HKEY_CURRENT_USER, u"Software\\Talvero\\Lexora\\Active", n, key);
                lx::RegWriteString(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\Layouts\\" + key, u"Text",
                                   names[slot - 1]);
                char clsid[64];
                // The last two hex digits follow the slot: 0x1F + 1 is 0x20, so slot 1 ends in
                // 5020}, slot 2 in 5021} and slot 3 in 5022}.
                std::snprintf(clsid, sizeof clsid, "CLSID\\{9e4ec450-247f-11d2-9594-204c4f4f50%02x}", 0x1F + slot);
                // The text is plain ASCII, so widening it one char at a time gives correct UTF-16.
                std::u16string k(clsid, clsid + std::char_traits<char>::length(clsid));
                lx::RegWriteString(HKEY_CLASSES_ROOT, k, u"", u" Layout");
                lx::RegWriteString(HKEY_CLASSES_ROOT, k + u"\\InprocServer32", u"", u"lxkbd.dll");
                lx::RegWriteString(HKEY_CLASSES_ROOT, k + u"\\IsSIPInputMethod", u"", u"1");
            }
        });
        for (const char* m : {"lxintl.exe", "lxcpl.cpl", "lxkbd.dll"})
            (void)device_->Files().PutFile(modules / m, u"\\Windows\\" + std::u16string(m, m + std::strlen(m)), false);
        (void)device_->Files().PutFile(about, std::u16string(kInstallDir) + u"\\about.xht", false);
        device_->Start(u"\\Windows\\lxintl.exe", u"");
        device_->RunUntilIdle();
        // The window is looked up only after the device has gone idle, when the manager has had
        // its chance to create it. The handle doubles as the success flag that Ok() reads.
        Run([&] { window_ = FindWindowW(u"LexoraExeCls", nullptr); });
        if (!window_) state.SkipWithError("the manager did not start");
    }
    bool Ok() const { return window_ != nullptr; }
    lx::Device& Dev() { return *device_; }
    // Wraps fn as the body of a short-lived device process. Callers capture locals by reference
    // and read them as soon as this returns.
    void Run(const std::function<void()>& fn) {
        device_->RunInProcess(u"bench.exe", [&]() -> DWORD {
            fn();
            return 0;
        });
    }
    // Only queues the message; the caller follows with RunUntilIdle to let the manager handle it.
    void Post(UINT msg, WPARAM wp) {
        HWND w = window_;
        Run([&] { PostMessageW(w, msg, wp, 0); });
    }
    // The centre of the manager's orange icon in the taskbar.
    std::optional<POINT> Icon() {
        // Composing first brings the screen surface up to date before its pixels are read.
        lx::user::ComposeScreen(Dev());
        auto screen = lx::user::ScreenSurface(Dev());
        // Packing and unpacking rounds the colour to what the screen format can hold, so that the
        // exact comparison with GetPixel can match.
        COLORREF orange = screen->Unpack(screen->Pack(RGB(0xF0, 0x78, 0x10)));
        // Scans row by row from the top of the screen, within the taskbar's height; the point
        // returned lies 4 pixels right of and below the first match.
        for (int y = 0; y < lx::shell::TaskbarHeight(Dev()); ++y)
            for (int x = 0; x < screen->Width(); ++x)
                if (screen->GetPixel(x, y) == orange) return POINT{x + 4, y + 4};
        return std::nullopt;
    }
    // Reads the window text of the panel's first child. The result is empty when there is no panel
    // or no child, which then fails the caller's comparison.
    std::u16string PanelLabel() {
        std::u16string label;
        Run([&] {
            HWND panel = FindWindowW(u"SipWndClass", nullptr);
            HWND im = panel ? GetWindow(panel, GW_CHILD) : nullptr;
            WCHAR text[160] = {};
            if (im) GetWindowTextW(im, text, 160);
            label = text;
        });
        return label;
    }

  private:
    // Declared before device_, so it is destroyed after the device whose image lies in its folder.
    lxbench::BenchDevice scratch_;
    std::optional<lx::Device> device_;
    HWND window_ = nullptr;
};

// Returns seconds, the unit SetIterationTime takes.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void TapToMenu(benchmark::State& state) {
    Manager m(state);
    if (!m.Ok()) return;
    // Located once, before the loop; each round taps the same point.
    auto icon = m.Icon();
    if (!icon) return state.SkipWithError("no icon in the taskbar");
    for (auto _ : state) {
        auto start = Clock::now();
        lx::user::InjectPen(m.Dev(), icon->x, icon->y, lx::user::PenAction::Down);
        lx::user::InjectPen(m.Dev(), icon->x, icon->y, lx::user::PenAction::Up);
        m.Dev().RunUntilIdle(0);
        // With manual time only this span counts, so the check and the closing tap below are not
        // measured.
        state.SetIterationTime(Since(start));
        if (lx::user::OpenPopupMenus(m.Dev()).empty()) return state.SkipWithError("the menu did not open");
        // A tap beside the menu closes it.
        lx::user::InjectPen(m.Dev(), 4, 200, lx::user::PenAction::Down);
        lx::user::InjectPen(m.Dev(), 4, 200, lx::user::PenAction::Up);
        m.Dev().RunUntilIdle(0);
    }
}
BENCHMARK(TapToMenu)->UseManualTime()->Unit(benchmark::kMillisecond);

void LayoutToPanel(benchmark::State& state) {
    Manager m(state);
    if (!m.Ok()) return;
    int slot = 1;
    const char16_t* names[] = {u"English (US)", u"Czech (QWERTZ)", u"German"};
    for (auto _ : state) {
        // Cycles 2, 3, 1, 2 and so on, so each round asks for a different layout than the round
        // before.
        slot = slot % 3 + 1;
        auto start = Clock::now();
        // The command id is the slot number itself. Posting it through a bench.exe process falls
        // inside the timed span.
        m.Post(WM_COMMAND, WPARAM(slot));
        m.Dev().RunUntilIdle(0);
        state.SetIterationTime(Since(start));
        // These names must stay in the order the constructor registers them, since the label is
        // compared with the entry for the slot.
        if (m.PanelLabel() != names[slot - 1]) return state.SkipWithError("the panel does not show the layout");
    }
}
BENCHMARK(LayoutToPanel)->UseManualTime()->Unit(benchmark::kMillisecond);

void AboutShown(benchmark::State& state) {
    Manager m(state);
    if (!m.Ok()) return;
    for (auto _ : state) {
        auto start = Clock::now();
        m.Post(WM_COMMAND, 40001);
        m.Dev().RunUntilIdle(0);
        state.SetIterationTime(Since(start));
        HWND about = nullptr;
        m.Run([&] { about = FindWindowW(u"Dialog", u"About Lexora"); });
        if (!about) return state.SkipWithError("About did not come up");
        // Dismissing the dialog comes after the time is recorded, and the device runs idle again
        // before the next round starts.
        m.Run([&] { PostMessageW(about, WM_COMMAND, IDOK, 0); });
        m.Dev().RunUntilIdle(0);
    }
}
BENCHMARK(AboutShown)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
