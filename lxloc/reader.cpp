// The script reader (fields and lines in the mapped text), path building and the two run loops.
#include <optional>
#include <set>

#include "lx/crt.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "scan.h"
#include "script.h"

namespace lxloc {
namespace {

constexpr WCHAR kProductKey[] = u"SOFTWARE\\Talvero\\Lexora";
constexpr WCHAR kDefaultInstallDir[] = u"\\Program Files\\Talvero\\Lexora";
constexpr WCHAR kInstallDirToken[] = u"%installdir%";
// The terminator is taken off: 26 bytes make 13 units, which leaves 12 for the token.
constexpr size_t kInstallDirTokenLength = sizeof(kInstallDirToken) / sizeof(WCHAR) - 1;
// Shorter install-directory values are taken as damaged and reset.
constexpr size_t kMinInstallDirChars = 8;

// Looks at one unit without context, so a caller has to step over `#x` pairs first; otherwise an
// escaped `;` would end the field.
inline bool EndsField(WCHAR c) {
    return c == u';' || c == u'\r' || c == u'\n';
}

// The install-directory value, or nothing when it is missing or not a string.
std::optional<std::u16string> ReadInstallValue(HKEY key) {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, u"", nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::u16string value(bytes / sizeof(WCHAR), u'\0');
    // The first query gives the size, the second the data. An empty value skips the second and
    // comes back as empty text rather than as nothing; InstallDirectory replaces both.
    if (!value.empty() && RegQueryValueExW(key, u"", nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                                           &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(bytes / sizeof(WCHAR));
    // The stored size usually counts the terminator; the text ends at the first zero.
    size_t zero = value.find(u'\0');
    if (zero != std::u16string::npos) value.resize(zero);
    return value;
}

}  // namespace

ScriptContext::ScriptContext() {
    for (auto& buffer : work) buffer.reserve(kWorkBufferReserve);
    registryKey.subkey.reserve(kWorkBufferReserve);
}

ScriptContext::~ScriptContext() {
    ReleaseRegistryKey();
}

// Leaves the cached key empty, so a second call, such as the one from the destructor, closes
// nothing twice.
void ScriptContext::ReleaseRegistryKey() {
    if (registryKey.handle) RegCloseKey(registryKey.handle);
    registryKey.handle = nullptr;
    registryKey.root = nullptr;
    registryKey.subkey.clear();
}

// Counts raw units, with an escaped pair as two: `a#;b;c` gives 4, up to the second `;`. A lone
// `#` as the last unit of the text counts as one, which keeps the position from passing the end.
size_t RawFieldLength(const ScriptContext& ctx, const WCHAR* pos) {
    const WCHAR* end = ctx.reader.end;
    const WCHAR* p = pos;
    while (p < end && !EndsField(*p)) p += (*p == u'#' && end - p >= 2) ? 2 : 1;
    return size_t(p - pos);
}

// Reads a field with its escapes resolved and returns the position of its terminator, or of the
// end of the text. From `a#;b;c` it stores `a;b` and returns pos + 4. A null position or an
// overlong field gives null and leaves out empty.
const WCHAR* ReadFieldTo(const ScriptContext& ctx, const WCHAR* pos, std::u16string& out) {
    out.clear();
    if (pos == nullptr) return nullptr;
    const WCHAR* end = ctx.reader.end;
    // One pass: runs without an escape or terminator are copied whole, and the scan gives up as soon as
    // the raw field is longer than a field may be.
    const WCHAR* limit = end - pos > ptrdiff_t(kMaxFieldUnits) ? pos + kMaxFieldUnits + 1 : end;
    const WCHAR* p = pos;
    for (;;) {
        const WCHAR* run = p;
        p = FindFirstOf<u'#', u';', u'\r', u'\n'>(p, limit);
        out.append(run, size_t(p - run));
        if (p >= limit || *p != u'#') break;
        // An escape drops its `#` and keeps the next unit whatever it is, so `##` gives `#`. The
        // test uses end, not limit, because a pair may straddle the limit; a `#` that closes the
        // text stands for itself.
        if (end - p >= 2) ++p;
        out.push_back(*p++);
    }
    // The length is measured on the raw text, so each escape counts as two units even though it
    // yields one.
    if (size_t(p - pos) > kMaxFieldUnits) {
        out.clear();
        return nullptr;
    }
    return p;
}

bool ReadField(const ScriptContext& ctx, const WCHAR* pos, std::u16string& out) {
    return ReadFieldTo(ctx, pos, out) != nullptr;
}

// Takes the end returned by ReadFieldTo, which saves scanning the field again; the null of an
// overlong field gives false. In `a;;b` the empty middle field counts as a field, but a `;` right
// before the line end or the end of the text starts none. pos changes only on success.
bool NextFieldAt(const ScriptContext& ctx, const WCHAR* fieldEnd, const WCHAR*& pos) {
    const WCHAR* end = ctx.reader.end;
    const WCHAR* p = fieldEnd;
    if (p == nullptr || p >= end || *p != u';') return false;
    ++p;
    if (p >= end || *p == u'\r' || *p == u'\n') return false;
    pos = p;
    return true;
}

// Has no length limit, so it can also step over a field that ReadField turns down.
bool NextField(const ScriptContext& ctx, const WCHAR*& pos) {
    if (pos == nullptr) return false;
    // The same `#x` pairs the field reader resolves are stepped over, so `##;` ends a field here too.
    return NextFieldAt(ctx, pos + RawFieldLength(ctx, pos), pos);
}

// Moves from any position in a line to the start of the next. False means that the section is
// over: no CR LF follows, nothing comes after it, or the next line starts with `@`. pos then stays
// where it was.
bool NextLine(const ScriptContext& ctx, const WCHAR*& pos) {
    if (pos == nullptr) return false;
    const WCHAR* end = ctx.reader.end;
    const WCHAR* p = pos;
    if (p >= end) return false;
    // A position on a CR is taken as the end of its line, and the pair is skipped whole.
    if (*p == u'\r') {
        if (end - p < 2) return false;
        p += 2;
    } else {
        ++p;
        // The next CR LF: each CR is a candidate, checked for its LF.
        for (;;) {
            if (end - p < 2) return false;
            // The search stops one unit short of the end so that p[1] is still inside the text;
            // reaching that stop means no CR LF is left. A CR without LF is passed over and does
            // not end the line.
            p = FindFirstOf<u'\r'>(p, end - 1);
            if (p == end - 1) return false;
            if (p[1] == u'\n') break;
            ++p;
        }
        p += 2;
    }
    if (p >= end || *p == u'@') return false;
    pos = p;
    return true;
}

// False covers two cases: with no further field pos is unchanged, while with an overlong one pos
// has already moved to it and out is empty.
bool ReadNextField(const ScriptContext& ctx, const WCHAR*& pos, std::u16string& out) {
    return NextField(ctx, pos) && ReadField(ctx, pos, out);
}

// As with ReadNextField, an overlong first field gives false after pos has moved to the new line.
bool ReadNextLine(const ScriptContext& ctx, const WCHAR*& pos, std::u16string& out) {
    return NextLine(ctx, pos) && ReadField(ctx, pos, out);
}

bool IsBlankOrComment(const ScriptContext& ctx, const WCHAR* pos) {
    const WCHAR* end = ctx.reader.end;
    const WCHAR* p = pos;
    while (p < end && (*p == u' ' || *p == u'\t')) ++p;
    // Only blanks and tabs are skipped, so a line that starts with `;` is neither blank nor a
    // comment.
    if (p >= end || *p == u'\r' || *p == u'\n') return true;
    return end - p >= 2 && p[0] == u'/' && p[1] == u'/';
}

// Creates the product key if needed and repairs its default value: a missing, non-string or too
// short one, such as the 7 characters of `\Lexora`, is overwritten with the default and read back.
// If the key cannot be opened, the default is returned and nothing is stored.
std::u16string InstallDirectory() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return kDefaultInstallDir;
    std::optional<std::u16string> value = ReadInstallValue(key);
    if (!value || value->size() < kMinInstallDirChars) {
        RegSetValueExW(key, u"", 0, REG_SZ, reinterpret_cast<const BYTE*>(kDefaultInstallDir),
                       sizeof(kDefaultInstallDir));
        value = ReadInstallValue(key);
    }
    RegCloseKey(key);
    return value ? *value : std::u16string(kDefaultInstallDir);
}

// Puts one backslash at the seam: `\A` with `b`, `\A\` with `b` and `\A\` with `\b` all give
// `\A\b`. An empty base returns the part unchanged, and an empty part leaves the base ending in a
// backslash.
std::u16string JoinPath(std::u16string_view base, std::u16string_view part) {
    if (base.empty()) return std::u16string(part);
    std::u16string result(base);
    bool baseSlash = base.back() == u'\\';
    bool partSlash = !part.empty() && part.front() == u'\\';
    if (baseSlash && partSlash)
        part.remove_prefix(1);
    else if (!baseSlash && !partSlash)
        result.push_back(u'\\');
    result.append(part);
    return result;
}

// Replaces the first token, matched with exact case. `%installdir%\Loc\a.txt` leaves the rest
// `Loc\a.txt`, which is joined to the directory; a token with nothing or a single character after
// it gives the bare directory.
std::u16string& ExpandInstallDir(std::u16string& buffer) {
    size_t at = buffer.find(kInstallDirToken);
    if (at == std::u16string::npos) return buffer;
    std::u16string_view text(buffer);
    std::u16string_view rest = text.substr(at + kInstallDirTokenLength);
    // The character right after the token (normally the backslash) is dropped; the join puts one back.
    if (!rest.empty()) rest.remove_prefix(1);
    std::u16string dir = InstallDirectory();
    // Built in a separate string because text and rest are views into buffer, which must not
    // change until both have been used.
    std::u16string expanded(text.substr(0, at));
    expanded += rest.empty() ? dir : JoinPath(dir, rest);
    buffer.swap(expanded);
    return buffer;
}

bool PathsFit(ScriptContext& ctx, std::initializer_list<const std::u16string*> paths) {
    for (const std::u16string* path : paths) {
        if (PathFits(*path)) continue;
        ctx.log.WriteLine(u"PATH TOO LONG(%s) -> ERROR\r\n", path->c_str());
        // Set after the log call, so that nothing done while logging can replace the error the
        // caller will report.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

HRESULT HResultFromLastError() {
    DWORD error = GetLastError();
    // Wraps a plain system code, so 2 becomes 0x80070002; a code with the top bit set passes
    // unchanged. With no error set the result is 0, which reads as success, so callers that know
    // of a failure have to allow for that.
    if (LONG(error) > 0) return HRESULT(0x80070000u | (error & 0xFFFFu));
    return HRESULT(error);
}

// Maps one script into memory, runs its text and releases everything again. Failures to open or
// map it are returned; once the text has been run the result is 0, whatever became of its lines.
HRESULT RunScript(ScriptContext& ctx, int on, const WCHAR* path) {
    if (path == nullptr || lx_wcslen(path) > kMaxPathChars) {
        SetLastError(path ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_PARAMETER);
        return HResultFromLastError();
    }
    HANDLE file = CreateFileForMappingW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HResultFromLastError();
    HRESULT failure = 0;
    DWORD size = GetFileSize(file, nullptr);
    HANDLE mapping = nullptr;
    const void* view = nullptr;
    // The error value is also a possible low half of a real size, so the last error decides.
    if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        failure = HResultFromLastError();
    } else if ((mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr)) == nullptr) {
        failure = HResultFromLastError();
    } else if ((view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) == nullptr) {
        failure = HResultFromLastError();
    }
    if (failure != 0 || view == nullptr) {
        if (mapping) CloseHandle(mapping);
        CloseHandle(file);
        // E_FAIL covers a failed call that set no error, which would otherwise come back as 0.
        return failure != 0 ? failure : HRESULT(E_FAIL);
    }
    ctx.mapping = {view, static_cast<const BYTE*>(view) + size, file, mapping};
    // A last odd byte is half a code unit and is not part of the text.
    const WCHAR* begin = static_cast<const WCHAR*>(view);
    // Pointers into the text are valid only until the view is unmapped, which is why the context's
    // copies are cleared afterwards. A 7-byte file gives 3 units.
    RunScriptText(ctx, on, begin, begin + size / sizeof(WCHAR));
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    ctx.mapping = {};
    ctx.reader.begin = ctx.reader.end = nullptr;
    // These are the three roots that RootFromName can return.
    RegFlushKey(HKEY_CLASSES_ROOT);
    RegFlushKey(HKEY_CURRENT_USER);
    RegFlushKey(HKEY_LOCAL_MACHINE);
    return 0;
}

int RunScriptSet(ScriptContext& ctx, int on, const WCHAR* folder, const WCHAR* extension) {
    std::u16string folderText = folder ? folder : u"";
    std::u16string pattern = JoinPath(folderText, u"*." + std::u16string(extension ? extension : u""));
    // All names are gathered before the first run, so files that a script adds to the folder do
    // not join the set. The set also sorts them, which fixes the order of the runs.
    std::set<std::u16string> scripts;
    // A pattern that is too long finds no scripts, but the clean-up at the end is still done.
    if (PathFits(pattern)) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(pattern.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                found.cFileName[MAX_PATH - 1] = 0;
                scripts.insert(JoinPath(folderText, found.cFileName));
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
    }
    auto runOne = [&](const std::u16string& script) {
        ctx.log.Write("PROCESSING SCRIPT : ");
        ctx.log.Write(script);
        ctx.log.Write("\r\n\r\n");
        HRESULT result = RunScript(ctx, on, script.c_str());
        ctx.log.Write("PROCESSED SCRIPT : ");
        ctx.log.Write(script);
        ctx.log.Write(" RT(");
        ctx.log.WriteHex(DWORD(result));
        ctx.log.Write(")\r\n\r\n");
    };
    if (on) {
        for (auto it = scripts.begin(); it != scripts.end(); ++it) runOne(*it);
    } else {
        // Off runs go backwards, so that changes are undone in the reverse of the order in which
        // they were made: `a` then `b` for on, `b` then `a` for off.
        for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) runOne(*it);
    }
    // A device that has no task-switch entries has nothing to delete: the clean-up is done all the same.
    LONG deleted = RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Shell\\TaskSwitch");
    const bool cleared = deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
    ctx.log.WriteLine(u"Deleted TaskSwitch entries -> %s\r\n", cleared ? u"OK" : u"ERROR");
    return 0;
}

// Matches exact upper-case names; null tells the caller that the name is not a known root.
HKEY RootFromName(std::u16string_view name) {
    if (name == u"HKCU") return HKEY_CURRENT_USER;
    if (name == u"HKLM") return HKEY_LOCAL_MACHINE;
    if (name == u"HKCR") return HKEY_CLASSES_ROOT;
    return nullptr;
}

// The inverse of RootFromName, with empty text rather than null for any other handle, so the
// result can be used as text directly.
const WCHAR* RootName(HKEY root) {
    if (root == HKEY_CURRENT_USER) return u"HKCU";
    if (root == HKEY_LOCAL_MACHINE) return u"HKLM";
    if (root == HKEY_CLASSES_ROOT) return u"HKCR";
    return u"";
}

}  // namespace lxloc
