#include "applets.h"

#include <algorithm>
#include <utility>

#include "lx/kernel.h"
#include "lx/modules.h"
#include "lx/resources.h"
#include "platform_calls.h"

namespace ctlpnl {
namespace {

constexpr size_t kMaxLibraryName = MAX_PATH - 1;
// Applet numbers and start pages are small; more digits than this is not a number a caller meant.
constexpr size_t kMaxDigits = 6;

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
    return s;
}

std::optional<int> SmallNumber(std::u16string_view s) {
    s = Trim(s);
    if (s.empty() || s.size() > kMaxDigits) return std::nullopt;
    int v = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// The text of a fixed field an applet filled, up to its first NUL or the field's end.
template <size_t N>
std::u16string FieldText(const WCHAR (&field)[N]) {
    return std::u16string(field, std::find(field, field + N, u'\0'));
}

// "\Windows\Foo.cpl" -> "Foo": the name an applet that does not describe itself is listed under.
std::u16string BaseName(const std::u16string& path) {
    size_t slash = path.find_last_of(u"\\/");
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(std::u16string_view text) {
    text = Trim(text);
    CommandLine out;
    if (text.empty()) return out;
    std::u16string_view rest;
    if (text.front() == u'"') {
        size_t close = text.find(u'"', 1);
        if (close == std::u16string_view::npos) return std::nullopt;
        out.library = std::u16string(text.substr(1, close - 1));
        rest = Trim(text.substr(close + 1));
        if (!rest.empty() && rest.front() != u',') return std::nullopt;
    } else {
        size_t comma = text.find(u',');
        out.library = std::u16string(Trim(text.substr(0, comma)));
        if (comma != std::u16string_view::npos) rest = text.substr(comma);
    }
    if (out.library.empty() || out.library.size() > kMaxLibraryName) return std::nullopt;
    // rest is empty or ",applet[,page]".
    int* fields[] = {&out.applet, &out.startPage};
    for (int* field : fields) {
        if (rest.empty()) break;
        rest.remove_prefix(1);  // the comma
        size_t comma = rest.find(u',');
        auto n = SmallNumber(rest.substr(0, comma));
        if (!n) return std::nullopt;
        *field = *n;
        rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma);
    }
    if (!rest.empty()) return std::nullopt;
    return out;
}

std::optional<AppletLibrary> AppletLibrary::Start(const std::u16string& path, HWND window, ExitCode* why) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
        *why = kExitNoLibrary;
        return std::nullopt;
    }
    auto proc = reinterpret_cast<APPLET_PROC>(GetProcAddressW(module, u"CPlApplet"));
    if (!proc) {
        FreeLibrary(module);
        *why = kExitNoLibrary;
        return std::nullopt;
    }
    // A library that refuses to start gets no further message, not even CPL_EXIT.
    if (proc(window, CPL_INIT, 0, 0) == 0) {
        FreeLibrary(module);
        *why = kExitInitRefused;
        return std::nullopt;
    }
    return AppletLibrary(path, module, proc, window);
}

AppletLibrary::AppletLibrary(AppletLibrary&& other) noexcept
    : path_(std::move(other.path_)),
      module_(std::exchange(other.module_, nullptr)),
      proc_(std::exchange(other.proc_, nullptr)),
      window_(other.window_) {}

AppletLibrary::~AppletLibrary() {
    End();
}

void AppletLibrary::End() {
    if (!module_) return;
    proc_(window_, CPL_EXIT, 0, 0);
    FreeLibrary(std::exchange(module_, nullptr));
}

int AppletLibrary::Count() {
    LONG n = proc_(window_, CPL_GETCOUNT, 0, 0);
    return int(std::clamp<LONG>(n, 0, kMaxAppletsPerLibrary));
}

AppletInfo AppletLibrary::Describe(int applet) {
    AppletInfo out;
    out.number = applet;
    NEWCPLINFOW record{};
    proc_(window_, CPL_NEWINQUIRE, applet, reinterpret_cast<LPARAM>(&record));
    // Applets here are built against our record, whichever size they state; the platform's 32-bit size is
    // what applets written for the platform put there.
    if (record.dwSize == sizeof record || record.dwSize == NEWCPLINFO_PLATFORM_SIZE) {
        out.lData = record.lData;
        out.icon = record.hIcon;
        out.name = FieldText(record.szName);
        out.info = FieldText(record.szInfo);
    } else {
        // No usable new-style record: the old description names the library's own resources.
        CPLINFO old{};
        proc_(window_, CPL_INQUIRE, applet, reinterpret_cast<LPARAM>(&old));
        out.lData = old.lData;
        WCHAR text[64] = {};
        if (old.idName != CPL_DYNAMIC_RES && LoadStringW(module_, UINT(old.idName), text, 32) > 0)
            out.name = text;
        if (old.idInfo != CPL_DYNAMIC_RES && LoadStringW(module_, UINT(old.idInfo), text, 64) > 0)
            out.info = text;
        if (old.idIcon != CPL_DYNAMIC_RES) out.icon = LoadIconIfAvailable(module_, old.idIcon);
    }
    if (out.name.empty()) out.name = BaseName(path_);
    return out;
}

LONG AppletLibrary::Open(const AppletInfo& applet, int startPage) {
    return proc_(window_, CPL_DBLCLK, startPage, applet.lData);
}

}  // namespace ctlpnl
