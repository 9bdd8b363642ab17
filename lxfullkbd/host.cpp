// LXFullKbd.exe's logic: start and hand-over, the host window and its message routing, the module's load
// and unload, the edit cycle's text transfer, the input-panel notice and the T9 engine's modes.
#include "host.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lx/edit.h"
#include "lx/gdi.h"
#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/registry.h"
#include "lx/resources.h"
#include "lxfullkbd_res.h"
#include "lx/crt.h"

namespace lx::fullkbd {

namespace {

lx::PerProcess<HostProcess> gHost;

// The module's edit box, or null while MOD_Init has not named a real one.
HWND EditWindow(const ModuleBinding& binding) {
    return binding.edit == kEditPlaceholder ? nullptr : binding.edit;
}

// The input panel's window that hears the host's notices: the first child of the SipWndClass window.
void PostPanelNotice(WPARAM shown) {
    HWND panel = FindWindowW(kPanelClass, nullptr);
    HWND child = panel ? GetWindow(panel, GW_CHILD) : nullptr;
    // Without a panel the notice goes nowhere; a null window would make it a message of our own thread.
    if (child) PostMessageW(child, FULLKBD_DONE, shown, 0);
}

// Fills the module's edit box from the clipboard (which still holds the target's text), selects it all,
// and hands the clipboard back to the target empty.
void PrepareEditBox(const ModuleBinding& binding) {
    HWND edit = EditWindow(binding);
    if (edit) {
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
        SendMessageW(edit, WM_PASTE, 0, 0);
        SendMessageW(edit, EM_SETSEL, 0, -1);
    }
    if (OpenClipboard(binding.target)) {
        EmptyClipboard();
        CloseClipboard();
    }
    if (edit) SetFocus(edit);
}

// Puts the edited text (or, with `saved`, the saved text) on the clipboard and pastes it into the target;
// the saved text is empty afterwards.
void TransferText(ModuleBinding& binding, bool saved) {
    HWND edit = EditWindow(binding);
    if (OpenClipboard(edit)) {
        EmptyClipboard();
        CloseClipboard();
    }
    if (!saved) {
        if (edit) {
            SendMessageW(edit, EM_SETSEL, 0, -1);
            SendMessageW(edit, WM_COPY, 0, 0);
        }
    } else if (OpenClipboard(edit)) {
        size_t units = binding.saved.size();
        auto* mem = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (units + 2) * sizeof(WCHAR)));
        if (mem) {
            std::memcpy(mem, binding.saved.data(), units * sizeof(WCHAR));
            mem[units] = 0;
            mem[units + 1] = 0;
            // The clipboard owns the block once it is set; only a refused block is ours to free.
            if (!SetClipboardData(CF_UNICODETEXT, mem)) LocalFree(mem);
        }
        CloseClipboard();
    }
    if (binding.target) SendMessageW(binding.target, WM_PASTE, 0, 0);
    binding.saved.clear();
}

// Unloads the module after giving the target its text; no message reaches the module from the start.
void UnloadModule(ModuleBinding& binding, bool saved) {
    binding.windowProc = nullptr;
    if (!binding.module) return;
    TransferText(binding, saved);
    if (binding.deinit) binding.deinit();
    if (FreeLibrary(binding.module)) {
        binding.module = nullptr;
        binding.init = nullptr;
        binding.deinit = nullptr;
        binding.edit = kEditPlaceholder;
    }
}

template <class Fn>
Fn Entry(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(GetProcAddressA(module, name));
}

// Loads lxkfull.dll, lets it create its keyboard and edit box, and fills the edit box. A module that lacks
// one of the three entry points counts as not loaded: it is freed without being called.
void LoadModule(HostProcess& host) {
    ModuleBinding& binding = *host.binding;
    if (binding.module) UnloadModule(binding, true);
    HMODULE module = LoadLibraryW(kModuleName);
    if (!module) return;
    auto init = Entry<ModInitFn>(module, "MOD_Init");
    auto deinit = Entry<ModDeinitFn>(module, "MOD_Deinit");
    auto windowProc = Entry<ModWindowProcFn>(module, "MOD_WindowProc");
    if (!init || !deinit || !windowProc) {
        FreeLibrary(module);
        return;
    }
    binding.module = module;
    binding.init = init;
    binding.deinit = deinit;
    binding.windowProc = windowProc;
    binding.init(0, &host.moduleWord, &binding.edit, 0);
    PrepareEditBox(binding);
}

// FULLKBD_TARGET: the new target, the edit box filled again, and the sender's text read across processes
// as the new saved text. The length comes from another program's message: it is cut to kMaxTextUnits, and
// a read that fails leaves the saved text empty.
void ReceiveTarget(HostProcess& host, const HostWindow& window, HWND target, LPARAM length) {
    ModuleBinding& binding = *host.binding;
    binding.target = target && IsWindow(target) ? target : nullptr;
    PrepareEditBox(binding);
    // A hand-over replaces the cycle's text: the previous target's saved text must not reach this one.
    binding.saved.clear();
    if (length > 0) {
        size_t units = std::min(size_t(length), kMaxTextUnits);
        std::vector<WCHAR> buffer(units + 1, 0);
        SIZE_T got = 0;
        DWORD previous = SetProcPermissions(0xFFFFFFFFu);
        BOOL ok = ReadProcessMemory(window.senderProcess, window.senderText, buffer.data(),
                                    (units + 1) * sizeof(WCHAR), &got);
        SetProcPermissions(previous);
        if (ok) {
            buffer[units] = 0;
            binding.saved.assign(buffer.data(), std::char_traits<WCHAR>::length(buffer.data()));
        }
    }
    PostPanelNotice(kPanelShown);
}

// WM_ACTIVATE: while the host is active the T9 engine's modes are 0; they come back when it is not.
void SwitchT9(HostProcess& host, HWND hwnd, WPARAM state) {
    if (state == WA_ACTIVE) SHFullScreen(hwnd, kFullScreenState);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kT9Key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return;
    bool present =
        RegQueryValueExW(key, kT9TextInputMode, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    auto write = [key](const WCHAR* name, DWORD value) {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    };
    if (present && state == WA_ACTIVE) {
        auto read = [key](const WCHAR* name) {
            DWORD value = 0;
            DWORD size = sizeof value;
            if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
                ERROR_SUCCESS)
                return DWORD(0);
            return value;
        };
        host.savedT9.textInputMode = read(kT9TextInputMode);
        host.savedT9.contextAwareGlobal = read(kT9ContextAware);
        write(kT9TextInputMode, 0);
        write(kT9ContextAware, 0);
    } else if (present) {
        write(kT9TextInputMode, host.savedT9.textInputMode);
        write(kT9ContextAware, host.savedT9.contextAwareGlobal);
    }
    RegCloseKey(key);
}

// Draws string 3 centred in the client area while the module is not there yet.
void PaintInitializing(const HostProcess& host, HWND hwnd) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    WCHAR text[kInitializingUnits] = {};
    int length = LoadStringW(host.instance, IDS_INITIALIZING, text, kInitializingUnits);
    RECT client{};
    GetClientRect(hwnd, &client);
    if (length > 0) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        DrawTextW(dc, text, length, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    EndPaint(hwnd, &ps);
}

// Ends the window and the program's loop.
void EndHost(HostProcess& host, HWND hwnd) {
    DestroyWindow(hwnd);
    host.binding.reset();
    PostQuitMessage(0);
}

// The end of an edit cycle, asked for by the DONE flags.
void EndCycle(HostProcess& host, HWND hwnd, WPARAM flags) {
    if (!(flags & DONE_FINISH)) return;
    if (!(flags & DONE_QUIET)) PostPanelNotice(kPanelClosed);
    ModuleBinding& binding = *host.binding;
    bool saved = (flags & DONE_DISCARD) != 0;
    if (flags & DONE_EXIT) {
        if (binding.module)
            UnloadModule(binding, saved);
        else
            TransferText(binding, true);  // nothing was edited without a module: the target gets its own text
        DestroyWindow(hwnd);
        PostQuitMessage(0);
        return;
    }
    TransferText(binding, saved);
    ShowWindow(hwnd, SW_HIDE);
}

void OnCreate(HostProcess& host, HWND hwnd) {
    host.window.emplace();
    host.window->hwnd = hwnd;
    host.window->moduleActive = false;
    SetWindowLongW(hwnd, 0, reinterpret_cast<LONG_PTR>(&*host.window));

    SHINITDLGINFO info{SHIDIM_FLAGS, hwnd, SHIDIF_FULLSCREENNOMENUBAR};
    SHInitDialog(&info);
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    MoveWindow(hwnd, 0, 0, rect.right, rect.bottom, TRUE);
    SetForegroundWindow(hwnd);
    SHFullScreen(hwnd, kFullScreenState);
    UpdateWindow(hwnd);
}

void OnLoad(HostProcess& host, HostWindow& window, HWND hwnd) {
    if (host.binding) LoadModule(host);
    window.moduleActive = true;
    // The window may have nothing left to update by now; the keyboard must be drawn all the same.
    InvalidateRect(hwnd, nullptr, TRUE);
    SendMessageW(hwnd, WM_PAINT, 0, 0);
    PostPanelNotice(kPanelShown);
}

LRESULT Route(HostProcess& host, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        OnCreate(host, hwnd);
        return 0;
    }
    auto* window = reinterpret_cast<HostWindow*>(GetWindowLongW(hwnd, 0));
    if (!window) return DefWindowProcW(hwnd, message, wParam, lParam);
    ModuleBinding* binding = host.binding.get();
    ModWindowProcFn module = window->moduleActive && binding ? binding->windowProc : nullptr;

    switch (message) {
        case WM_COMMAND:
            if (module) {
                module(hwnd, &message, &wParam, &lParam);
                return 0;
            }
            if (wParam == kCommandOkAlias && lParam == 0) wParam = IDOK;
            if (wParam == IDOK) EndHost(host, hwnd);
            return 0;
        case WM_NOTIFY:
            if (module) module(hwnd, &message, &wParam, &lParam);
            return 0;
        case WM_TIMER:
            if (module) {
                lParam = 0;
                module(hwnd, &message, &wParam, &lParam);
            }
            return 0;
        case WM_INITMENUPOPUP:
            if (module) {
                lParam = LOWORD(lParam);
                module(hwnd, &message, &wParam, &lParam);
            }
            return 0;
        default:
            break;
    }

    if (module) module(hwnd, &message, &wParam, &lParam);
    switch (message) {
        case WM_ACTIVATE:
            SwitchT9(host, hwnd, wParam);
            break;
        case WM_PAINT:
            if (host.initializing && !window->moduleActive) {
                PaintInitializing(host, hwnd);
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            if (host.initializing) {
                host.initializing = false;
                PostMessageW(hwnd, FULLKBD_LOAD, 0, 0);
            }
            break;
        case FULLKBD_DONE:
            // Only without a module does the message arrive unchanged; the module would have made it a
            // WM_LBUTTONUP. The applet's and setup hook's requests still end the host then.
            if (binding && !binding->module) EndCycle(host, hwnd, wParam);
            return 0;
        case WM_LBUTTONUP:
            if (binding && binding->module) {
                EndCycle(host, hwnd, wParam);
                if (wParam & DONE_EXIT && wParam & DONE_FINISH) return 0;
            } else if (binding && window->moduleActive) {
                // Without a keyboard nothing else could close the full-screen window: a tap ends the host
                // and gives the target its text back.
                EndCycle(host, hwnd, DONE_FINISH | DONE_DISCARD | DONE_EXIT);
                return 0;
            }
            break;
        case FULLKBD_LOAD:
            OnLoad(host, *window, hwnd);
            return 0;
        case FULLKBD_SOURCE:
            window->senderProcess = reinterpret_cast<HANDLE>(wParam);
            window->senderText = reinterpret_cast<LPCVOID>(lParam);
            return 0;
        case FULLKBD_TARGET:
            if (binding) ReceiveTarget(host, *window, reinterpret_cast<HWND>(wParam), lParam);
            return 0;
        default:
            break;
    }

    LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_DESTROY) {
        SetWindowLongW(hwnd, 0, 0);
        host.window.reset();
        // A host without its window has nothing left to do, however the window went.
        PostQuitMessage(0);
    }
    return result;
}

}  // namespace

HostProcess& Host() {
    return gHost.Get();
}

HWND TargetFromCommandLine(const WCHAR* commandLine) {
    if (!commandLine) return nullptr;
    LONG value = wcstol(commandLine, nullptr, 10);
    return reinterpret_cast<HWND>(intptr_t(value));
}

std::u16string ReadClipboardText() {
    std::u16string text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE handle = GetClipboardData(CF_UNICODETEXT)) {
        // The block may lack its terminator; its size bounds the text as well.
        const auto* data = static_cast<const WCHAR*>(handle);
        size_t limit = std::min(kMaxTextUnits, size_t(LocalSize(handle) / sizeof(WCHAR)));
        size_t length = 0;
        while (length < limit && data[length]) ++length;
        text.assign(data, length);
    }
    CloseClipboard();
    return text;
}

void HandOver(HWND resident, HWND target, const std::u16string& text, HINSTANCE self) {
    ShowWindow(resident, SW_SHOWNORMAL);
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    SetForegroundWindow(resident);
    SHFullScreen(resident, kFullScreenState);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    SendMessageW(resident, FULLKBD_SOURCE, reinterpret_cast<WPARAM>(self),
                 reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(resident, FULLKBD_TARGET, reinterpret_cast<WPARAM>(target),
                 LPARAM(std::min(text.size(), kMaxTextUnits)));
}

HWND CreateHost(HINSTANCE instance, HWND target, std::u16string savedText) {
    HostProcess& host = Host();
    host.instance = instance;
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = HostWindowProc;
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kHostClass;
    if (!RegisterClassW(&wc)) return nullptr;

    host.binding = std::make_unique<ModuleBinding>();
    host.binding->target = target;
    if (savedText.size() > kMaxTextUnits) savedText.resize(kMaxTextUnits);
    host.binding->saved = std::move(savedText);
    HWND hwnd = CreateWindowExW(0, kHostClass, kHostTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!hwnd) {
        host.binding.reset();
        host.window.reset();
        UnregisterClassW(kHostClass, instance);
    }
    return hwnd;
}

LRESULT HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return Route(Host(), hwnd, message, wParam, lParam);
    } catch (...) {
        // Nothing escapes into the window manager: an allocation that failed just ends this message.
        return 0;
    }
}

int RunHost(HINSTANCE instance, const WCHAR* commandLine) noexcept {
    try {
        HWND target = TargetFromCommandLine(commandLine);
        // A number that names no window (65535 would be the broadcast handle) gets nothing sent to it.
        if (target && !IsWindow(target)) target = nullptr;
        std::u16string text = ReadClipboardText();
        if (target) SendMessageW(target, WM_CLEAR, 0, 0);

        if (HWND resident = FindWindowW(kHostClass, kHostTitle)) {
            HandOver(resident, target, text, instance);
            return 0;
        }
        // Without a window there is nothing to run a loop for.
        if (!CreateHost(instance, target, std::move(text))) return 0;

        MSG msg{};
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // A window that went another way leaves a module behind; it is released before the class goes.
        HostProcess& host = Host();
        if (host.binding && host.binding->module) {
            host.binding->windowProc = nullptr;
            if (host.binding->deinit) host.binding->deinit();
            FreeLibrary(host.binding->module);
            host.binding->module = nullptr;
        }
        UnregisterClassW(kHostClass, instance);
        return int(msg.wParam);
    } catch (...) {
        return 0;
    }
}

}  // namespace lx::fullkbd
