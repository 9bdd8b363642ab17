// Helpers of the window manager's tests: a message log that test windows write, and a fixture that runs
// programs with message loops on the device.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "tests/device_fixture.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "lx/kernel.h"
#include "lx/user.h"
#include "user/user.h"

namespace lx::test {

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Logged&) const = default;
};

// Written by the logging window procedure on device threads, read by the test once the device is idle.
inline std::vector<Logged>& MessageLog() {
    static std::vector<Logged> log;
    return log;
}

// Messages that every window sees in passing and that the sequences below leave out.
inline bool Noise(UINT msg) {
    return msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH || msg == WM_NCLBUTTONDOWN;
}

inline LRESULT LoggingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (!Noise(msg)) MessageLog().push_back(Logged{hwnd, msg, wp, lp});
    return DefWindowProcW(hwnd, msg, wp, lp);
}

inline ATOM RegisterLogging(const WCHAR* name, UINT style = 0, HBRUSH background = nullptr, int extra = 0) {
    WNDCLASSW wc{};
    wc.style = style;
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = name;
    wc.hbrBackground = background;
    wc.cbWndExtra = extra;
    return RegisterClassW(&wc);
}

// Handles everything the calling thread's queue holds, without waiting.
inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Runs the message loop for `ms` of device time.
inline void PumpFor(DWORD ms) {
    DWORD end = GetTickCount() + ms;
    MSG msg;
    while (GetTickCount() < end) {
        if (MsgWaitForMultipleObjectsEx(0, nullptr, end - GetTickCount(), QS_ALLINPUT, 0) == WAIT_TIMEOUT)
            break;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

inline int MessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}

inline std::string MessageName(UINT msg) {
    switch (msg) {
#define LX_NAME(m) \
    case m:        \
        return #m;
        LX_NAME(WM_CREATE)
            LX_NAME(WM_DESTROY) LX_NAME(WM_MOVE) LX_NAME(WM_SIZE) LX_NAME(WM_ACTIVATE) LX_NAME(WM_SETFOCUS)
                LX_NAME(WM_KILLFOCUS) LX_NAME(WM_PAINT) LX_NAME(WM_ERASEBKGND) LX_NAME(WM_SHOWWINDOW)
                    LX_NAME(WM_TIMER) LX_NAME(WM_KEYDOWN) LX_NAME(WM_KEYUP) LX_NAME(WM_CHAR)
                        LX_NAME(WM_DEADCHAR) LX_NAME(WM_SYSKEYDOWN) LX_NAME(WM_SYSKEYUP) LX_NAME(WM_SYSCHAR)
                            LX_NAME(WM_LBUTTONDOWN) LX_NAME(WM_LBUTTONUP) LX_NAME(WM_LBUTTONDBLCLK)
                                LX_NAME(WM_MOUSEMOVE) LX_NAME(WM_CAPTURECHANGED) LX_NAME(WM_STYLECHANGING)
                                    LX_NAME(WM_STYLECHANGED) LX_NAME(WM_VSCROLL) LX_NAME(WM_HSCROLL)
                                        LX_NAME(WM_SETTEXT) LX_NAME(WM_ENABLE) LX_NAME(WM_SETTINGCHANGE)
                                            LX_NAME(WM_CLOSE)
#undef LX_NAME
                                                default : return "0x" +
                                                          [](UINT m) {
                                                              char buf[16];
                                                              snprintf(buf, sizeof buf, "%x", m);
                                                              return std::string(buf);
                                                          }(msg);
    }
}

// A test name made of a case's description: letters and digits, words joined by underscores.
inline std::string CaseName(const char* description) {
    std::string out;
    bool gap = false;
    for (const char* p = description; *p; ++p) {
        if (isalnum(static_cast<unsigned char>(*p))) {
            if (gap && !out.empty()) out += '_';
            out += *p;
            gap = false;
        } else {
            gap = true;
        }
    }
    return out;
}

class UserTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        MessageLog().clear();
    }
    void TearDown() override {
        MessageLog().clear();
        DeviceTest::TearDown();
    }
    // Starts a device process that runs `setup` on its main thread and then its message loop.
    std::shared_ptr<Process> StartApp(std::function<void()> setup, const std::u16string& name = u"app.exe") {
        std::shared_ptr<Process> p;
        device_->Sched().WithDevice([&] {
            p = device_->Kern().StartProcess(name, u"", u"", [setup]() -> DWORD {
                setup();
                return DWORD(MessageLoop());
            });
        });
        device_->RunUntilIdle();
        return p;
    }
    void Idle() { device_->RunUntilIdle(); }
    // Moves the simulated clock on by `ms` while the rest of the device runs.
    void Advance(DWORD ms) {
        OnDevice([ms]() -> DWORD {
            Sleep(ms);
            return 0;
        });
    }
    void Tap(int x, int y) {
        user::InjectPen(*device_, x, y, user::PenAction::Down);
        user::InjectPen(*device_, x, y, user::PenAction::Up);
        Idle();
    }
    // The logged messages of the given windows, in order.
    static std::vector<Logged> LogOf(std::initializer_list<HWND> windows) {
        std::vector<Logged> out;
        for (auto& e : MessageLog())
            for (HWND w : windows)
                if (e.hwnd == w) out.push_back(e);
        return out;
    }    // A program window of class `cls` that logs its messages, in front and with the focus, at x, y with
    // the given size; the log starts empty after it.
    HWND StartTypingTarget(const char16_t* cls, int x, int y, int width, int height) {
        HWND target = nullptr;
        StartApp([&] {
            RegisterLogging(cls, 0, GetSysColorBrush(COLOR_WINDOW));
            target = CreateWindowExW(0, cls, u"target", WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                                     nullptr, nullptr);
            SetFocus(target);
        });
        MessageLog().clear();
        return target;
    }
    // The characters a logging window was sent or posted, in order.
    static std::vector<WPARAM> CharsOf(HWND window) {
        std::vector<WPARAM> out;
        for (auto& e : LogOf({window}))
            if (e.msg == WM_CHAR) out.push_back(e.wParam);
        return out;
    }
};

// An expected message: the window (by index into the test's window list), the message and, unless
// kAny, its wParam.
constexpr WPARAM kAny = WPARAM(-1);
struct Expect {
    int window;
    UINT msg;
    WPARAM wParam = kAny;
};

inline std::string Describe(const std::vector<Logged>& log, const std::vector<HWND>& windows) {
    std::string s;
    for (auto& e : log) {
        int index = -1;
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i] == e.hwnd) index = int(i);
        s += "  [" + std::to_string(index) + "] " + MessageName(e.msg) +
             " wParam=" + std::to_string(e.wParam) + "\n";
    }
    return s;
}

// Compares the log with a sequence; the messages of windows outside `windows` are ignored.
inline ::testing::AssertionResult SequenceIs(const std::vector<HWND>& windows,
                                             const std::vector<Expect>& want) {
    std::vector<Logged> got;
    for (auto& e : MessageLog())
        for (HWND w : windows)
            if (e.hwnd == w) got.push_back(e);
    bool ok = got.size() == want.size();
    for (size_t i = 0; ok && i < want.size(); ++i) {
        const Expect& x = want[i];
        ok = got[i].hwnd == windows[size_t(x.window)] && got[i].msg == x.msg &&
             (x.wParam == kAny || got[i].wParam == x.wParam);
    }
    if (ok) return ::testing::AssertionSuccess();
    std::string wantText;
    for (auto& x : want)
        wantText += "  [" + std::to_string(x.window) + "] " + MessageName(x.msg) +
                    (x.wParam == kAny ? std::string() : " wParam=" + std::to_string(x.wParam)) + "\n";
    return ::testing::AssertionFailure() << "expected\n" << wantText << "got\n" << Describe(got, windows);
}

}  // namespace lx::test
