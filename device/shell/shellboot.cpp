// The shell's start at boot: its state, its system classes, its threads in the system process, and the
// layout of its strips for the current screen size.
#include <algorithm>

#include "image/profile.h"
#include "kernel/kernel.h"
#include "kernel/regutil.h"
#include "kernel/scheduler.h"
#include "lx/aygshell.h"
#include "lx/display.h"
#include "lx/registry.h"
#include "lx/sound.h"
#include "lx/user.h"
#include "shell/shell.h"
#include "shell/sip.h"
#include "user/user.h"

namespace lx::shell {
namespace {

// The key of the shell's state in the kernel's part table.
const char kPartKey = 0;

ATOM RegisterOne(Device& device, const char16_t* name, WNDPROC proc, HBRUSH background) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    wc.hbrBackground = background;
    return user::RegisterSystemClass(device, wc);
}

}  // namespace

void ServiceMessageLoop(Device&) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool MessageBoxState::Has(int id) const {
    return std::find(buttons.begin(), buttons.end(), id) != buttons.end();
}

ShellState& StateOf(Device& device) {
    auto& slot = device.Kern().PartState(&kPartKey);
    if (!slot) {
        auto state = std::make_shared<ShellState>();
        ShellState* raw = state.get();
        slot = state;
        // A process that ends inside MessageBox leaves no box behind for AnswerNextMessageBox to answer.
        device.Kern().OnProcessEnd([raw](uint32_t pid) {
            auto& boxes = raw->boxes;
            boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [pid](auto& b) { return b->pid == pid; }),
                        boxes.end());
        });
    }
    return *static_cast<ShellState*>(slot.get());
}

void WithDeviceHeld(Device& device, const std::function<void()>& f) {
    if (DevOrNull() == &device)
        f();
    else
        device.Sched().WithDevice(f);
}

int Scaled(Device& device, int pixels96) {
    return pixels96 * device.Prof().dpi / 96;
}

int TaskbarHeight(Device& device) {
    return Scaled(device, 26);
}

int MenuBarHeight(Device& device) {
    return Scaled(device, 26);
}

void Changed(Device& device) {
    WithDeviceHeld(device, [&] { ++StateOf(device).generation; });
}

void RegisterShellClasses(Device& device) {
    ShellState& s = StateOf(device);
    if (s.classesRegistered) return;
    s.classesRegistered = true;
    RegisterOne(device, kDesktopClass, DesktopProc, nullptr);
    RegisterOne(device, kTaskbarClass, TaskbarProc, nullptr);
    RegisterOne(device, kWaitCursorClass, WaitCursorProc, nullptr);
    RegisterOne(device, kMenuBarClass, MenuBarProc, nullptr);
}

void LayOut(Device& device) {
    ShellState& s = StateOf(device);
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    int bar = TaskbarHeight(device);
    RECT work{0, bar, width, height};
    user::SetWorkArea(device, work);
    if (IsWindow(s.taskbar))
        SetWindowPos(s.taskbar, nullptr, 0, 0, width, bar, SWP_NOZORDER | SWP_NOACTIVATE);
    if (IsWindow(s.desktop))
        SetWindowPos(s.desktop, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    int menu = MenuBarHeight(device);
    for (auto& [owner, bar] : s.menuBars)
        if (IsWindow(bar))
            SetWindowPos(bar, nullptr, 0, height - menu, width, menu, SWP_NOZORDER | SWP_NOACTIVATE);
    if (IsWindow(s.waitCursor)) {
        RECT r;
        GetWindowRect(s.waitCursor, &r);
        int cx = r.right - r.left, cy = r.bottom - r.top;
        SetWindowPos(s.waitCursor, nullptr, (width - cx) / 2, (height - cy) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void StartShell(Device& device) {
    ShellState& s = StateOf(device);
    // What belonged to the windows of the last boot went with them; the display keeps its orientation.
    s.desktop = s.taskbar = s.waitCursor = nullptr;
    s.desktopReady = s.taskbarReady = false;
    s.fullScreen.clear();
    s.dialogFlags.clear();
    s.menuBars.clear();
    s.boxes.clear();
    s.answers.clear();
    ++s.generation;
    if (s.naturalWidth == 0) {
        s.naturalWidth = device.Prof().width;
        s.naturalHeight = device.Prof().height;
    }
    RegisterShellClasses(device);
    // An orientation kept in the registry (CDS_UPDATEREGISTRY) applies from the boot on.
    DWORD angle = RegReadDword(HKEY_LOCAL_MACHINE, u"System\\GDI\\Rotation", u"Angle").value_or(0);
    DWORD stored = angle == 90 ? DMDO_90 : angle == 180 ? DMDO_180 : angle == 270 ? DMDO_270 : DMDO_0;
    if (stored != s.orientation) ApplyOrientation(device, stored, false);
    LayOut(device);

    auto system = user::SystemProcess(device);
    Device* dev = &device;
    device.Kern().StartThread(system, [dev] { return DesktopMain(*dev); });
    device.Kern().StartThread(system, [dev] { return TaskbarMain(*dev); });
    device.Kern().StartThread(system, [dev] { return WatcherMain(*dev); });
    ShellState* raw = &s;
    device.Sched().Block([raw] { return raw->desktopReady && raw->taskbarReady; }, nullptr, std::nullopt,
                         WaitKind::Object, "shell start-up");
    // The input panel with the current input method, before any start-up program may ask for it.
    StartSip(device);
    // The handheld greets every boot with its start-up sound, when its ROM has one.
    sndPlaySoundW(u"\\Windows\\Startup.wav", SND_ASYNC | SND_NODEFAULT);
}

}  // namespace lx::shell
