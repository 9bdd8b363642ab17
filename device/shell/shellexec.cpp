// The shell's way of starting things: programs by name, documents by their file type, and shortcuts.
#include <algorithm>
#include <optional>
#include <string>

#include "kernel/kernel.h"
#include "kernel/process.h"
#include "kernel/regutil.h"
#include "kernel/text.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "lx/shell.h"

namespace lx {
namespace {

constexpr size_t kMaxShortcut = 1024;

std::optional<std::string> ReadSmallFile(std::u16string_view path) {
    std::u16string p(path);
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string data(kMaxShortcut, '\0');
    DWORD got = 0;
    BOOL ok = ReadFile(h, data.data(), DWORD(data.size()), &got, nullptr);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    data.resize(got);
    return data;
}

// Splits a command into its program (quoted or bare) and the arguments after it.
bool SplitCommand(std::u16string_view text, std::u16string& program, std::u16string& args) {
    size_t end;
    if (!text.empty() && text[0] == u'"') {
        end = text.find(u'"', 1);
        if (end == std::u16string_view::npos) return false;
        program = text.substr(1, end - 1);
        ++end;
    } else {
        end = text.find(u' ');
        if (end == std::u16string_view::npos) end = text.size();
        program = text.substr(0, end);
    }
    size_t a = text.find_first_not_of(u' ', end);
    args = a == std::u16string_view::npos ? u"" : text.substr(a);
    return !program.empty();
}

// A shortcut holds `N#target`, N being the length of what follows the `#`; the target is a quoted or bare
// path, then the arguments. Shortcut files are 8-bit text; this device writes them in UTF-8.
bool ParseShortcut(const std::string& bytes, std::u16string& target, std::u16string& args) {
    size_t hash = bytes.find('#');
    if (hash == std::string::npos || hash == 0 || hash > 9) return false;
    for (size_t i = 0; i < hash; ++i)
        if (bytes[i] < '0' || bytes[i] > '9') return false;
    std::string rest = bytes.substr(hash + 1);
    size_t n = std::stoul(bytes.substr(0, hash));
    if (n < rest.size()) rest.resize(n);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
    return SplitCommand(FromUtf8(rest), target, args);
}

std::u16string Extension(std::u16string_view path) {
    auto slash = path.find_last_of(u'\\');
    auto dot = path.find_last_of(u'.');
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return u"";
    return std::u16string(path.substr(dot));
}

constexpr char16_t kHelpViewer[] = u"\\Windows\\peghelp.exe";

// A URL scheme before the first colon: a letter, then letters, digits, '+', '-' or '.' ("http:", "file:").
// Device paths have no drive letters, so any such prefix names a scheme.
bool HasScheme(std::u16string_view s) {
    size_t colon = s.find(u':');
    if (colon == std::u16string_view::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        char16_t c = s[i];
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!letter && !(i > 0 && other)) return false;
    }
    return true;
}

bool Exists(const std::u16string& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != 0xFFFFFFFF && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

int StartHelp(const std::u16string& commandLine, HANDLE* process) {
    DWORD error = 0;
    auto caller = CurrentProcess();
    auto proc = StartProgram(caller.get(), kHelpViewer, commandLine, &error);
    if (!proc) return error == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : int(error);
    if (process) *process = Handles().Add(proc, CurrentPid());
    return 33;
}

// Help pages open in the help viewer with their topic: "file:NAME.htm#topic" names a page in \Windows, and
// a path to a .htm or .html file (with or without "#topic") is found like any document. The viewer takes
// its whole command line as the one target, spaces in the topic and all. Any other scheme fails with
// SE_ERR_NOASSOC; nullopt leaves the target to the rest of the shell.
std::optional<int> ExecuteHelp(const std::u16string& file, const std::u16string& dir, HANDLE* process) {
    if (file.size() >= 5 && EqualsNoCase(std::u16string_view(file).substr(0, 5), u"file:")) {
        std::u16string name = file.substr(5);
        name.resize(std::min(name.size(), name.find(u'#')));
        for (char16_t& c : name)
            if (c == u'/') c = u'\\';
        if (name.empty()) return SE_ERR_FNF;
        if (!Exists(name[0] == u'\\' ? name : u"\\Windows\\" + name)) return SE_ERR_FNF;
        return StartHelp(file, process);
    }
    // No other scheme has a program on this device (there is no web browser).
    if (HasScheme(file)) return SE_ERR_NOASSOC;
    size_t hash = file.find(u'#');
    std::u16string page = file.substr(0, hash);
    std::u16string ext = FoldCase(Extension(page));
    if (ext != u".htm" && ext != u".html") return std::nullopt;
    if (page.empty() || page[0] != u'\\') {
        std::u16string inDir = dir.empty() ? u"" : dir + (dir.back() == u'\\' ? u"" : u"\\") + page;
        page = !inDir.empty() && Exists(inDir) ? inDir : u"\\Windows\\" + page;
    }
    if (!Exists(page)) return SE_ERR_FNF;
    return StartHelp(hash == std::u16string::npos ? page : page + file.substr(hash), process);
}

int Execute(std::u16string file, std::u16string params, const std::u16string& dir, HANDLE* process,
            int depth) {
    if (depth > 8) return SE_ERR_FNF;  // a shortcut pointing at itself
    if (auto help = ExecuteHelp(file, dir, process)) return *help;
    if (!file.empty() && file[0] != u'\\' && !dir.empty()) {
        std::u16string candidate = dir + (dir.back() == u'\\' ? u"" : u"\\") + file;
        if (GetFileAttributesW(candidate.c_str()) != 0xFFFFFFFF) file = candidate;
    }
    std::u16string ext = FoldCase(Extension(file));
    if (ext == u".lnk") {
        auto bytes = ReadSmallFile(file);
        if (!bytes) return SE_ERR_FNF;
        std::u16string target, args;
        if (!ParseShortcut(*bytes, target, args)) return SE_ERR_FNF;
        if (!params.empty()) args += (args.empty() ? u"" : u" ") + params;
        return Execute(target, args, dir, process, depth + 1);
    }
    if (ext.empty() || ext == u".exe") {
        DWORD error = 0;
        auto caller = CurrentProcess();
        auto proc = StartProgram(caller.get(), file, params, &error);
        if (!proc) return error == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : int(error);
        if (process) *process = Handles().Add(proc, CurrentPid());
        return 33;
    }
    // A document opens with the program its type is registered to.
    if (GetFileAttributesW(file.c_str()) == 0xFFFFFFFF) return SE_ERR_FNF;
    auto progId = RegReadString(HKEY_CLASSES_ROOT, ext, u"");
    if (!progId || progId->empty()) return SE_ERR_NOASSOC;
    auto command = RegReadString(HKEY_CLASSES_ROOT, *progId + u"\\Shell\\Open\\Command", u"");
    if (!command || command->empty()) return SE_ERR_NOASSOC;
    std::u16string cmd = *command;
    if (auto pos = cmd.find(u"%1"); pos != std::u16string::npos)
        cmd.replace(pos, 2, file);
    else
        cmd += u" \"" + file + u"\"";
    std::u16string program, args;
    if (!SplitCommand(cmd, program, args)) return SE_ERR_NOASSOC;
    if (!params.empty()) args += (args.empty() ? u"" : u" ") + params;
    return Execute(program, args, dir, process, depth + 1);
}

}  // namespace
}  // namespace lx

using namespace lx;

LX_API BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info) {
    if (!info || !info->lpFile || !*info->lpFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (info->lpVerb && *info->lpVerb && !EqualsNoCase(info->lpVerb, u"open")) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(uintptr_t(SE_ERR_NOASSOC));
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }
    HANDLE process = nullptr;
    int code = Execute(info->lpFile, info->lpParameters ? info->lpParameters : u"",
                       info->lpDirectory ? info->lpDirectory : u"", &process, 0);
    info->hInstApp = reinterpret_cast<HINSTANCE>(uintptr_t(code));
    if (code <= 32) {
        SetLastError(code == SE_ERR_FNF       ? ERROR_FILE_NOT_FOUND
                     : code == SE_ERR_NOASSOC ? ERROR_NO_ASSOCIATION
                                              : DWORD(code));
        return FALSE;
    }
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = process;
    else if (process)
        CloseHandle(process);
    return TRUE;
}

LX_API BOOL SHCreateShortcutW(LPWSTR szShortcut, LPWSTR szTarget) {
    if (!szShortcut || !szTarget) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string target = ToUtf8(szTarget);
    std::string body = std::to_string(target.size()) + "#" + target + "\r\n";
    HANDLE h = CreateFileW(szShortcut, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    BOOL ok = WriteFile(h, body.data(), DWORD(body.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == body.size();
}

LX_API BOOL SHGetShortcutTargetW(LPCWSTR szShortcut, LPWSTR szTarget, int cbMax) {
    if (!szShortcut || !szTarget || cbMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto bytes = ReadSmallFile(szShortcut);
    if (!bytes) return FALSE;
    size_t hash = bytes->find('#');
    if (hash == std::string::npos) {
        SetLastError(ERROR_BAD_FORMAT);
        return FALSE;
    }
    std::string rest = bytes->substr(hash + 1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
    std::u16string text = FromUtf8(rest);
    size_t cap = size_t(cbMax) / sizeof(WCHAR);
    if (cap == 0) return FALSE;
    size_t n = std::min(text.size(), cap - 1);
    std::copy_n(text.data(), n, szTarget);
    szTarget[n] = 0;
    return TRUE;
}
