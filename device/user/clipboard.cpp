// The clipboard: one thread at a time has it open; its data is local memory that the clipboard owns once
// set, so it outlives the window and the process that set it.
#include "lx/kernel.h"
#include "user/wm.h"

using namespace lx;
using namespace lx::user;

namespace {
bool OpenedByCaller(UserState& s) {
    uint32_t tid = CurrentTid();
    if (tid != 0 && s.clipboard.openTid == tid) return true;
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return false;
}
}  // namespace

LX_API BOOL OpenClipboard(HWND owner) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        uint32_t tid = CurrentTid();
        // Another thread holding it open makes the call fail; the holder itself may open it again.
        if (s.clipboard.openTid && s.clipboard.openTid != tid) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (owner && !Find(s, owner)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        s.clipboard.openTid = tid;
        s.clipboard.openPid = CurrentPid();
        s.clipboard.openWindow = owner;
        return TRUE;
    });
}

LX_API BOOL CloseClipboard(void) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        if (!OpenedByCaller(s)) return FALSE;
        s.clipboard.openTid = 0;
        s.clipboard.openPid = 0;
        s.clipboard.openWindow = nullptr;
        return TRUE;
    });
}

LX_API BOOL EmptyClipboard(void) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL {
        UserState& s = State();
        if (!OpenedByCaller(s)) return FALSE;
        HWND oldOwner = s.clipboard.owner;
        for (auto& [format, data] : s.clipboard.data)
            if (data) LocalFree(data);
        s.clipboard.data.clear();
        // Whoever empties the clipboard owns it from then on.
        s.clipboard.owner = s.clipboard.openWindow;
        if (oldOwner && Find(s, oldOwner)) SendNotify(s, oldOwner, WM_DESTROYCLIPBOARD, 0, 0);
        return TRUE;
    });
}

LX_API HANDLE SetClipboardData(UINT format, HANDLE data) {
    return Edge<HANDLE>(nullptr, [&]() -> HANDLE {
        UserState& s = State();
        if (!OpenedByCaller(s)) return nullptr;
        if (format == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto it = s.clipboard.data.find(format);
        if (it != s.clipboard.data.end() && it->second && it->second != data) LocalFree(it->second);
        s.clipboard.data[format] = data;
        return data;
    });
}

LX_API HANDLE GetClipboardData(UINT format) {
    return Edge<HANDLE>(nullptr, [&]() -> HANDLE {
        UserState& s = State();
        if (!OpenedByCaller(s)) return nullptr;
        auto it = s.clipboard.data.find(format);
        return it == s.clipboard.data.end() ? nullptr : it->second;
    });
}

LX_API BOOL IsClipboardFormatAvailable(UINT format) {
    return Edge<BOOL>(FALSE, [&]() -> BOOL { return State().clipboard.data.count(format) ? TRUE : FALSE; });
}

LX_API int CountClipboardFormats(void) {
    return Edge<int>(0, [&] { return int(State().clipboard.data.size()); });
}

LX_API UINT EnumClipboardFormats(UINT format) {
    return Edge<UINT>(0, [&]() -> UINT {
        auto& data = State().clipboard.data;
        auto it = data.upper_bound(format);
        return it == data.end() ? 0 : it->first;
    });
}

LX_API HWND GetClipboardOwner(void) {
    return Edge<HWND>(nullptr, [&]() -> HWND {
        UserState& s = State();
        return Find(s, s.clipboard.owner) ? s.clipboard.owner : nullptr;
    });
}

LX_API HWND GetOpenClipboardWindow(void) {
    return Edge<HWND>(nullptr, [&]() -> HWND {
        UserState& s = State();
        return s.clipboard.openTid ? s.clipboard.openWindow : nullptr;
    });
}

LX_API UINT RegisterClipboardFormatW(LPCWSTR name) {
    // Clipboard formats and window messages share one table of registered names, as on the platform.
    return RegisterWindowMessageW(name);
}
