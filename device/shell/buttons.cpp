// Hardware buttons: a press looks the button's key up in the shell's registry and does what it says, as the
// shell's hot-key handling does on a handheld.
#include "shell/buttons.h"

#include <cstdio>

#include "kernel/device.h"
#include "kernel/kernel.h"
#include "kernel/regutil.h"
#include "kernel/scheduler.h"
#include "kernel/text.h"
#include "lx/errors.h"
#include "lx/registry.h"
#include "lx/shell.h"
#include "lx/user.h"

#ifndef WM_HOTKEY
#define WM_HOTKEY 0x0312
#endif
#ifndef MOD_WIN
#define MOD_WIN 0x0008
#endif

namespace lx::shell {
namespace {

constexpr BYTE kVkApp1 = 0xC1;

bool ValidButton(int button) { return button >= 1 && button <= kHardwareButtons; }

// Splits a stored command into the program (quoted, or up to the first space) and its arguments.
bool SplitCommand(std::u16string_view text, std::u16string& program, std::u16string& args) {
    // Leading spaces are skipped first, so a blank value fails here. For example, "\My App\a.exe"
    // in quotes followed by two spaces and -x 1 gives the program \My App\a.exe and the arguments
    // -x 1.
    size_t start = text.find_first_not_of(u' ');
    if (start == std::u16string_view::npos) return false;
    text.remove_prefix(start);
    size_t end;
    if (text[0] == u'"') {
        end = text.find(u'"', 1);
        if (end == std::u16string_view::npos) return false;
        // The closing quote is at index end and the name starts at 1, hence the length end - 1.
        // Stepping past the quote keeps it out of the arguments.
        program = text.substr(1, end - 1);
        ++end;
    } else {
        // Without a space, find returns npos; min turns that into the text's length, so the whole
        // text is the program and the arguments come out empty.
        end = std::min(text.find(u' '), text.size());
        program = text.substr(0, end);
    }
    size_t a = text.find_first_not_of(u' ', end);
    args = a == std::u16string_view::npos ? u"" : std::u16string(text.substr(a));
    return !program.empty();
}

}  // namespace

std::u16string ButtonKeyPath(int button) {
    char hex[8];
    // Button 3 gives 0x40C1 + 2, which prints as 40C3.
    std::snprintf(hex, sizeof hex, "%X", unsigned(kFirstButtonCode + button - 1));
    return u"Software\\Microsoft\\Shell\\Keys\\" + FromUtf8(hex);
}

ButtonPress CarryOutButtonPress(int button) {
    ButtonPress press;
    if (!ValidButton(button)) return press;
    const std::u16string key = ButtonKeyPath(button);
    const DWORD code = kFirstButtonCode + DWORD(button - 1);
    // The modifier sits in the low word and the virtual key in the high word: button 2 gives
    // 0x00C20008.
    const LPARAM hotkey = LPARAM(MOD_WIN | (DWORD(kVkApp1 + button - 1) << 16));

    HWND target = nullptr;
    // The registry can still hold the handle of a window that has since closed, so it counts only
    // if IsWindow accepts it. Otherwise the class name gets its turn.
    if (auto wnd = RegReadDword(HKEY_LOCAL_MACHINE, key, u"BtnWnd"); wnd && *wnd != 0) {
        HWND h = reinterpret_cast<HWND>(uintptr_t(*wnd));
        if (IsWindow(h)) target = h;
    }
    auto cls = RegReadString(HKEY_LOCAL_MACHINE, key, u"WndCls");
    if (!target && cls && !cls->empty()) target = FindWindowW(cls->c_str(), nullptr);
    if (target) {
        WCHAR name[256] = {};
        GetClassNameW(target, name, 256);
        // Posting does not wait for the window's thread to handle the message, so a busy program
        // cannot stall the press.
        PostMessageW(target, WM_HOTKEY, WPARAM(code), hotkey);
        press.kind = ButtonPress::Kind::Sent;
        press.target = name;
        return press;
    }

    auto command = RegReadString(HKEY_LOCAL_MACHINE, key, u"");
    std::u16string program, args;
    // A missing value, a blank one, an unclosed quote or an empty quoted name all count as nothing
    // assigned.
    if (!command || !SplitCommand(*command, program, args)) {
        press.kind = ButtonPress::Kind::None;
        return press;
    }
    press.target = program;
    press.args = args;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    // The structure only points into program and args, so both strings must outlive the
    // ShellExecuteExW call.
    info.lpFile = program.c_str();
    info.lpParameters = args.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) {
        press.kind = ButtonPress::Kind::Started;
    } else {
        press.kind = ButtonPress::Kind::Failed;
        press.error = GetLastError();
    }
    return press;
}

bool PressButton(Device& device, int button) {
    if (!ValidButton(button)) return false;
    auto start = [&] {
        // The button is captured by value because the new process may run after PressButton has
        // returned. Its exit code is the number of the result's Kind, such as 3 for Sent.
        device.Kern().StartProcess(u"hwbutton.exe", u"", u"", [button]() -> DWORD {
            return DWORD(CarryOutButtonPress(button).kind);
        });
    };
    if (DevOrNull() == &device)
        start();
    else
        device.Sched().WithDevice(start);
    // True means only that the button exists and its process was requested; the outcome of the
    // press is not known here.
    return true;
}

std::string DescribeButtonPress(const ButtonPress& press) {
    switch (press.kind) {
        case ButtonPress::Kind::Unknown:
            return "no such button";
        case ButtonPress::Kind::None:
            return "nothing assigned";
        case ButtonPress::Kind::Started:
            return "started " + ToUtf8(press.target) + (press.args.empty() ? "" : " " + ToUtf8(press.args));
        case ButtonPress::Kind::Sent:
            return "sent to " + ToUtf8(press.target);
        case ButtonPress::Kind::Failed:
            return "cannot start " + ToUtf8(press.target) + " (error " + std::to_string(press.error) + ")";
    }
    return "";
}

}  // namespace lx::shell
