// The localization engine's spine: the script context of one run, the script log, the field routines every
// section handler uses, path building and the two run loops.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lx/base.h"
#include "lx/registry.h"

namespace lxloc {

// A raw field longer than this many code units cannot be read.
inline constexpr size_t kMaxFieldUnits = 1024;
// Work buffers are reserved at the platform's path size up front.
inline constexpr size_t kWorkBufferReserve = MAX_PATH;
// The longest path the engine hands to the platform: the path size without the terminator.
inline constexpr size_t kMaxPathChars = MAX_PATH - 1;
// Formatted log lines are built in a buffer of this many characters; longer output is cut.
inline constexpr size_t kLogLineChars = 1024;
inline constexpr int kWorkBufferCount = 5;

struct ScriptContext;

// A hook installed by a handler; called with the keyword position of a section, or null at the end of
// the script. It clears itself when it has done its work.
using ScriptHook = int (*)(ScriptContext& ctx, const WCHAR* keyword);

// A section handler: per-line handlers return 1 to go on and 0 to end the section; `line` points at the
// current line position, which the handler may advance.
using SectionHandler = int (*)(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);

struct SectionEntry {
    const char* keyword;
    int wholeSection;
    SectionHandler handler;
};

// The script text as UTF-16 code units: [begin, end). Keywords and patterns compare without case.
struct ScriptReader {
    const WCHAR* begin = nullptr;
    const WCHAR* end = nullptr;
    int ignoreCase = 1;
};

// The read-only mapping of the script file.
struct ScriptMapping {
    const void* view = nullptr;
    const void* viewEnd = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
};

// The run's log: UTF-8 text, no byte-order mark; every write does nothing while no file is open.
class ScriptLog {
  public:
    ScriptLog() = default;
    ~ScriptLog() { Close(); }
    ScriptLog(const ScriptLog&) = delete;
    ScriptLog& operator=(const ScriptLog&) = delete;

    // Creates or truncates the file (shared for reading); false with the thread's last error set.
    bool Open(const WCHAR* path);
    void Close();
    bool IsOpen() const { return file != INVALID_HANDLE_VALUE; }
    // Writes what is gathered to the file now: a reader of the log, or a run cut short by a reset, then
    // has every line written so far.
    void Flush();

    // An 8-bit text byte for byte.
    void Write(const char* text);
    // A wide text converted to UTF-8.
    void Write(const WCHAR* text);
    void Write(std::u16string_view text);
    // An integer as lower-case hexadecimal without prefix.
    void WriteHex(DWORD value);
    // A printf-style wide line (%s takes a wide string), cut at kLogLineChars characters.
    void WriteLine(const WCHAR* format, ...);
    // The pieces joined into one line, exactly as WriteLine writes a format of %s only: each piece ends at
    // its first zero and the line is cut at kLogLineChars characters. The hot log lines skip the general
    // format engine this way.
    void WriteLineParts(std::initializer_list<std::u16string_view> parts);

    HANDLE file = INVALID_HANDLE_VALUE;
    UINT codePage = 65001;

  private:
    void WriteBytes(const char* bytes, size_t count);
    std::string utf8_;  // reused conversion buffer
};

// One declared folder move of `renamepaths`.
struct PathRename {
    std::u16string from;
    std::u16string to;
    std::u16string extra;
};

// The key of the last `registry` line, kept open while the following lines name the same root and subkey,
// so a run of lines into one key opens it once. Closed when the path changes and at the end of the section.
struct RegistryKeyCache {
    HKEY root = nullptr;
    std::u16string subkey;
    HKEY handle = nullptr;
};

struct ScriptContext {
    ScriptContext();
    ~ScriptContext();
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // Closes the key a `registry` section keeps open; nothing to do when none is.
    void ReleaseRegistryKey();

    int on = 0;
    HKEY registryRoot = nullptr;
    ScriptReader reader;
    ScriptMapping mapping;
    ScriptLog log;
    std::vector<PathRename> pathRenames;
    std::u16string work[kWorkBufferCount];
    const WCHAR* pattern = nullptr;
    const WCHAR* replacement = nullptr;
    ScriptHook preCallback = nullptr;
    ScriptHook postCallback = nullptr;
    RegistryKeyCache registryKey;
};

// ---- field routines (pure: they read the text between ctx.reader.begin and ctx.reader.end) ----

// Copies the field at pos into out, turning each `#x` into `x`; false when the raw field is longer than
// kMaxFieldUnits (out is then left empty).
bool ReadField(const ScriptContext& ctx, const WCHAR* pos, std::u16string& out);
// Advances pos to the next field of the line; false (pos unchanged) when there is none.
bool NextField(const ScriptContext& ctx, const WCHAR*& pos);
// ReadField in one pass that also gives where the raw field ends (its terminator or the end of the text),
// or null when it cannot be read.
const WCHAR* ReadFieldTo(const ScriptContext& ctx, const WCHAR* pos, std::u16string& out);
// NextField for a field whose raw end ReadFieldTo gave: false (pos unchanged) when no field follows.
bool NextFieldAt(const ScriptContext& ctx, const WCHAR* fieldEnd, const WCHAR*& pos);
// Advances pos to the next line; false (pos unchanged) at the end of the text or before a line that
// begins with `@`.
bool NextLine(const ScriptContext& ctx, const WCHAR*& pos);
bool ReadNextField(const ScriptContext& ctx, const WCHAR*& pos, std::u16string& out);
bool ReadNextLine(const ScriptContext& ctx, const WCHAR*& pos, std::u16string& out);

// The raw length of the field at pos up to its terminator (`;`, CR, LF or the end), `#x` counting two.
size_t RawFieldLength(const ScriptContext& ctx, const WCHAR* pos);
// True when the line at pos holds only blanks or is a `//` comment.
bool IsBlankOrComment(const ScriptContext& ctx, const WCHAR* pos);
// The position just after the next section header's `@` at or after from, or null when there is none.
const WCHAR* FindSection(const ScriptContext& ctx, const WCHAR* from);
// Compares the script keyword at pos with a table keyword as the dispatcher does.
bool KeywordMatches(const ScriptContext& ctx, const WCHAR* pos, const char* tableKeyword);
// The section table, in dispatch order.
std::span<const SectionEntry> SectionTable();
// The table row whose keyword matches the one at pos, or null.
const SectionEntry* FindSectionEntry(const ScriptContext& ctx, const WCHAR* pos);

// ---- paths ----

// The install directory, reset to the default first when the value is missing or too short.
std::u16string InstallDirectory();
// Replaces the first "%installdir%" in buffer (in place) by the install directory.
std::u16string& ExpandInstallDir(std::u16string& buffer);
// base and part joined by exactly one backslash.
std::u16string JoinPath(std::u16string_view base, std::u16string_view part);
// True when the path fits the platform's path size.
inline bool PathFits(std::u16string_view path) {
    return path.size() <= kMaxPathChars;
}
// Logs "PATH TOO LONG(<path>) -> ERROR" for the first path that does not fit; true when all fit.
bool PathsFit(ScriptContext& ctx, std::initializer_list<const std::u16string*> paths);

// ---- run loops ----

HRESULT HResultFromLastError();
// Runs the sections of one script file; 0 when it could be opened and mapped.
HRESULT RunScript(ScriptContext& ctx, int on, const WCHAR* path);
// Runs every script `folder\*.extension`, in name order when on and in reverse when off; always 0.
int RunScriptSet(ScriptContext& ctx, int on, const WCHAR* folder, const WCHAR* extension);
// The section walk of RunScript over text already in memory (no mapping and no registry flush); the
// text must stay valid during the call.
void RunScriptText(ScriptContext& ctx, int on, const WCHAR* begin, const WCHAR* end);

// ---- registry helpers shared by the registry and regional sections ----

// The root for a root name ("HKCU", "HKLM", "HKCR", case-sensitive), or null.
HKEY RootFromName(std::u16string_view name);
// "HKCU", "HKLM", "HKCR", or "" when none is set.
const WCHAR* RootName(HKEY root);
// The typed value line of `setup` and `kbdlayouts`; always 1.
int TypedValueLine(ScriptContext& ctx, const WCHAR* line, const char* logPrefix, bool setMode);

// ---- shared file operations (Part of the file sections, used by other sections as well) ----

// Sets normal attributes, copies with overwrite and logs "CopyFile(%s,%s) -> %s".
bool CopyLogged(ScriptContext& ctx, const std::u16string& source, const std::u16string& destination);
// Sets normal attributes, deletes and logs "DeleteFile(%s) -> %s".
bool DeleteLogged(ScriptContext& ctx, const std::u16string& path);
// True when the platform reports attributes for the path.
bool PathExists(const std::u16string& path);

// ---- the handlers of the file and registry sections ----

int SectionRenamepaths(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionRenameitems(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionCopyfiles(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionRenamefiles(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionSwapfiles(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionTemplates(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionWait(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionMovehelp(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionRegistry(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionRegistryChangeValues(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionRegistryRenameValues(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);
int SectionRegistryRenameKeys(ScriptContext& ctx, const WCHAR* keyword, const WCHAR** line);

}  // namespace lxloc
