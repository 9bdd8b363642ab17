// A program whose command line says what to do:
//   "window"      a window of class LxUserTestWnd titled "UserProg" that answers messages until WM_CLOSE;
//   "clip TEXT"   puts TEXT on the clipboard from a window of its own, then ends;
//   "holdclip"    opens the clipboard and waits in its message loop without closing it.
#include "lx/kernel.h"
#include "lx/user.h"

namespace {
constexpr UINT kAdd = WM_USER + 1;  // returns wParam * 2 + lParam
constexpr UINT kCallBack =
    WM_USER + 2;  // sends kAdd (lParam, 1) to the window in wParam, returns its result + 1
constexpr UINT kThreadId = WM_USER + 3;  // returns the thread that runs the procedure

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case kAdd:
            return LRESULT(wp * 2) + lp;
        case kCallBack:
            return SendMessageW(reinterpret_cast<HWND>(wp), kAdd, WPARAM(lp), 1) + 1;
        case kThreadId:
            return LRESULT(GetCurrentThreadId());
        case WM_DESTROY:
            PostQuitMessage(7);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

bool StartsWith(const WCHAR* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (*s != char16_t(*prefix)) return false;
    return true;
}

HWND MakeWindow(HINSTANCE self, DWORD style) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = self;
    wc.lpszClassName = u"LxUserTestWnd";
    if (!RegisterClassW(&wc)) return nullptr;
    return CreateWindowExW(0, u"LxUserTestWnd", u"UserProg", style, 0, 0, 100, 100, nullptr, nullptr, self,
                           nullptr);
}

int Loop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}
}  // namespace

LX_EXPORT int WinMain(HINSTANCE self, HINSTANCE, LPWSTR cmd, int) {
    if (StartsWith(cmd, "window")) {
        if (!MakeWindow(self, WS_VISIBLE)) return 1;
        return Loop();
    }
    if (StartsWith(cmd, "clip ")) {
        HWND hwnd = MakeWindow(self, 0);
        const WCHAR* text = cmd + 5;
        SIZE_T n = 0;
        while (text[n]) ++n;
        if (!OpenClipboard(hwnd) || !EmptyClipboard()) return 2;
        auto* mem = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (n + 1) * sizeof(WCHAR)));
        for (SIZE_T i = 0; i <= n; ++i) mem[i] = text[i];
        if (!SetClipboardData(CF_UNICODETEXT, mem)) return 3;
        CloseClipboard();
        DestroyWindow(hwnd);
        return 0;
    }
    if (StartsWith(cmd, "holdclip")) {
        if (!OpenClipboard(nullptr)) return 4;
        return Loop();
    }
    return 100;
}
