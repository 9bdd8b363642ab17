// The shell's way of starting things: programs by name, documents by their file type, and shortcuts.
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

int Execute(std::u16string file, std::u16string params, const std::u16string& dir, HANDLE* process, int depth) {
    if (depth > 8) return SE_ERR_FNF;  // a shortcut pointing at itself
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
        SetLastError(code == SE_ERR_FNF ? ERROR_FILE_NOT_FOUND : DWORD(code));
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
