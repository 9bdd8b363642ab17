// The file sections: copyfiles, renamefiles, swapfiles, templates, renamepaths with renameitems and their
// hooks, movehelp and wait, with the copy, delete, move and attribute operations they share.
#include <optional>
#include <vector>

#include "lx/crt.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lx/registry.h"
#include "script.h"

namespace lxloc {
namespace {

// The texts are wide because the `%s` of WriteLine takes a wide string.
const WCHAR* Result(bool ok) {
    return ok ? u"OK" : u"ERROR";
}

// Carries the closing CR LF, because a handler starts its log line with a bare label: swapfiles
// gives "fnSwapFile: <path> DOES NOT EXIST!".
void ReportMissing(ScriptContext& ctx, const std::u16string& path) {
    ctx.log.Write(path);
    ctx.log.Write(" DOES NOT EXIST!\r\n");
}

// Marks the run as failed for whoever looks later: a move did not succeed in four attempts.
void MarkFailed(ScriptContext& ctx) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Talvero\\Lexora\\LxLoc", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) == ERROR_SUCCESS) {
        // The stored value is the direction of the run, so a failed off run stores 0. The presence
        // of the value, not its being nonzero, is the sign of a failure.
        DWORD direction = DWORD(ctx.on);
        RegSetValueExW(key, u"LxlocFailed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&direction),
                       sizeof(direction));
        RegCloseKey(key);
    }
    ctx.log.Write("MARKED LxlocFailed\r\n");
}

// Tries the move up to four times and logs each attempt with its number. An empty path or two
// equal paths are logged as skipped, and a path over the platform's size is logged as an error of
// attempt 0. Both return before the loop, so only four real failures reach MarkFailed.
void MoveWithRetry(ScriptContext& ctx, const std::u16string& source, const std::u16string& destination) {
    if (source == destination || source.empty() || destination.empty()) {
        ctx.log.WriteLine(u"MoveFile Skipped(%s,%s)\r\n", source.c_str(), destination.c_str());
        return;
    }
    if (!PathFits(source) || !PathFits(destination)) {
        ctx.log.WriteLine(u"MoveFile(%i,%s,%s) -> %s\r\n", 0, source.c_str(), destination.c_str(),
                          Result(false));
        return;
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        // MoveFileW does not replace an existing file, so a target that is still there makes every
        // attempt fail. Callers have to clear the place first, as swapfiles does.
        bool ok = MoveFileW(source.c_str(), destination.c_str()) != 0;
        ctx.log.WriteLine(u"MoveFile(%i,%s,%s) -> %s\r\n", attempt, source.c_str(), destination.c_str(),
                          Result(ok));
        if (ok) return;
        // The pause grows with the attempt number: 0, 1, 2 and 3 ms, so the retries add about 6 ms
        // at the least.
        Sleep(DWORD(attempt));
    }
    MarkFailed(ctx);
}

// normal (0x80) with the letters A, H, R and S ORed in; other characters count for nothing.
DWORD AttributesFromLetters(std::u16string_view letters) {
    // Starts from normal, so an empty letters field still gives a usable value. "RH" gives 0x80 |
    // 0x01 | 0x02 = 0x83.
    DWORD value = FILE_ATTRIBUTE_NORMAL;
    for (WCHAR c : letters) {
        switch (c) {
            case u'A':
            case u'a':
                value |= FILE_ATTRIBUTE_ARCHIVE;
                break;
            case u'H':
            case u'h':
                value |= FILE_ATTRIBUTE_HIDDEN;
                break;
            case u'R':
            case u'r':
                value |= FILE_ATTRIBUTE_READONLY;
                break;
            case u'S':
            case u's':
                value |= FILE_ATTRIBUTE_SYSTEM;
                break;
            default:
                break;
        }
    }
    return value;
}

// A path that does not fit never reaches the platform, but the log line is written all the same,
// with ERROR as its result.
void ApplyAttributes(ScriptContext& ctx, const std::u16string& path, std::u16string_view letters) {
    DWORD value = AttributesFromLetters(letters);
    bool ok = PathFits(path) && SetFileAttributesW(path.c_str(), value) != 0;
    ctx.log.WriteLine(u"SetFileAttributes(%s,%x) -> %s\r\n", path.c_str(), value, Result(ok));
}

void SetNormal(const std::u16string& path) {
    if (PathFits(path)) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The on hook of renamepaths: after renameitems (or at the end of the script) the folders move.
int RenamePathsPostHook(ScriptContext& ctx, const WCHAR* keyword) {
    // A null keyword marks the end of the script and lets the moves run. Any other section returns
    // here with the hook still installed and the list untouched, so the moves stay pending.
    if (keyword && !KeywordMatches(ctx, keyword, "renameitems")) {
        ctx.log.Write("SKIPPING POST CALLBACK\r\n");
        return 0;
    }
    // Walks the list in the order the script declared it, so a later entry may build on an earlier
    // one. One bad entry is logged and passed over without stopping the rest.
    for (const PathRename& entry : ctx.pathRenames) {
        if (!entry.from.empty() && !entry.to.empty() && entry.from != entry.to) {
            ctx.log.Write("fnRenamPathsPostCallback : ");
            if (!PathsFit(ctx, {&entry.from, &entry.to})) continue;
            if (PathExists(entry.from))
                MoveWithRetry(ctx, entry.from, entry.to);
            else
                ReportMissing(ctx, entry.from);
        } else {
            ctx.log.Write("fnRenamPathsPostCallback : szFrom(");
            ctx.log.Write(entry.from);
            ctx.log.Write(") szTo(");
            ctx.log.Write(entry.to);
            ctx.log.Write(")INVALID INPUT\r\n");
        }
    }
    // The folders no longer carry their `from` names, so the entries have served. Left in place,
    // they would be moved again when a later renamepaths line installs the hook anew.
    ctx.pathRenames.clear();
    ctx.log.Write("Path Dicrectory Cleared\r\n");
    ctx.postCallback = nullptr;
    return 1;
}

// The off hook of renamepaths: before renameitems (or at the end) the folders get their old names back.
int RenamePathsPreHook(ScriptContext& ctx, const WCHAR* keyword) {
    if (keyword && !KeywordMatches(ctx, keyword, "renameitems")) {
        ctx.log.Write("SKIPPING PRE CALLBACK\r\n");
        return 0;
    }
    // Goes backwards to undo the moves in reverse order: after A to B and then B to C, the off run
    // must do C to B before B to A. The test comes before the decrement, so an empty list does no
    // pass and the unsigned index is never used after wrapping.
    for (size_t i = ctx.pathRenames.size(); i-- > 0;) {
        const PathRename& entry = ctx.pathRenames[i];
        if (!entry.from.empty() && !entry.to.empty() && entry.from != entry.to) {
            ctx.log.Write("fnRenamPathsPreCallback : ");
            if (!PathsFit(ctx, {&entry.from, &entry.to})) continue;
            // The roles are swapped against the on hook: the folder is expected under `to` and
            // goes back to `from`.
            if (PathExists(entry.to))
                MoveWithRetry(ctx, entry.to, entry.from);
            else
                ReportMissing(ctx, entry.to);
        } else {
            ctx.log.Write("fnRenamPathsPreCallback : szFrom(");
            ctx.log.Write(entry.from);
            ctx.log.Write(") szTo(");
            ctx.log.Write(entry.to);
            ctx.log.Write(")INVALID INPUT\r\n");
        }
    }
    // Only the hook is cleared. The list must stay, because the renameitems lines that follow look
    // for their items under each entry's `from` folder.
    ctx.preCallback = nullptr;
    return 1;
}

// The names in a folder that a pattern finds, taken before anything in the folder changes.
std::vector<std::u16string> ListFiles(const std::u16string& pattern) {
    std::vector<std::u16string> names;
    if (!PathFits(pattern)) return names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        // In a do-while loop `continue` goes to the condition, so the search still advances past a
        // directory.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // Forces a terminator into the last slot, so that building the string below cannot read
        // past the array.
        found.cFileName[MAX_PATH - 1] = 0;
        names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// The help file's place in \Windows: its name without the last five characters (the language suffix).
// A name that short has nothing left to name a file, so it has no place.
constexpr size_t kHelpSuffixChars = 5;
// "notes.htm_0409" has 14 characters, so the first 9 are kept and the result is
// "\Windows\notes.htm". A name of five characters or fewer gives nullopt, and callers must test
// for it before using the path.
std::optional<std::u16string> WindowsHelpPath(const std::u16string& name) {
    if (name.size() <= kHelpSuffixChars) return std::nullopt;
    return u"\\Windows\\" + name.substr(0, name.size() - kHelpSuffixChars);
}

}  // namespace

// A path over the platform's size counts as absent. Callers that want it logged as too long have
// to check the size themselves.
bool PathExists(const std::u16string& path) {
    return PathFits(path) && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CopyLogged(ScriptContext& ctx, const std::u16string& source, const std::u16string& destination) {
    bool ok = false;
    if (PathFits(source) && PathFits(destination)) {
        // CopyFileW refuses to overwrite a hidden or read-only file, so the attributes are reset
        // first. The result is ignored because the destination may not exist yet.
        SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
        ok = CopyFileW(source.c_str(), destination.c_str(), FALSE) != 0;
    }
    ctx.log.WriteLine(u"CopyFile(%s,%s) -> %s\r\n", source.c_str(), destination.c_str(), Result(ok));
    return ok;
}

bool DeleteLogged(ScriptContext& ctx, const std::u16string& path) {
    bool ok = false;
    if (PathFits(path)) {
        // DeleteFileW fails on a read-only file, such as those templates leaves behind, so the
        // attribute has to go first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ok = DeleteFileW(path.c_str()) != 0;
    }
    ctx.log.WriteLine(u"DeleteFile(%s) -> %s\r\n", path.c_str(), Result(ok));
    return ok;
}

// Copies one file per line, or deletes the destination when the source field is empty. With
// `\a.txt;#>\b.txt;RH` the on run copies a to b and sets 0x83, while the off run finds `>` where
// it wants `<` and passes over the line. Each early return gives 1, so a line that cannot be used
// does not end the section.
int SectionCopyfiles(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    std::u16string& source = ctx.work[0];
    std::u16string& destination = ctx.work[1];
    std::u16string& letters = ctx.work[2];
    const WCHAR* pos = *line;
    if (!ReadField(ctx, pos, source)) return 1;
    const WCHAR* second = pos;
    if (!NextField(ctx, second)) return 1;
    // The first two characters of the destination field are the direction marker.
    if (ctx.reader.end - second < 2 || second[0] != u'#' || second[1] != (ctx.on ? u'>' : u'<')) return 1;
    if (!ReadField(ctx, second + 2, destination)) return 1;
    ctx.log.Write("fnCopyFile: ");
    ExpandInstallDir(source);
    ExpandInstallDir(destination);
    if (!PathsFit(ctx, {&source, &destination})) return 1;
    SetNormal(destination);
    if (source.empty())
        DeleteLogged(ctx, destination);
    else
        CopyLogged(ctx, source, destination);
    const WCHAR* third = second;
    // The letters come after the copy, since CopyFileW brings the source's attributes along and
    // would undo them. Without a third field no attributes are set here.
    if (NextField(ctx, third) && ReadField(ctx, third, letters)) ApplyAttributes(ctx, destination, letters);
    return 1;
}

// Moves old to new in the on run and new to old in the off run, unless a marker limits the line to
// one direction. An empty old path selects the delete form instead, which returns before any move
// or attribute change.
int SectionRenamefiles(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    std::u16string& oldPath = ctx.work[0];
    std::u16string& newPath = ctx.work[1];
    std::u16string& letters = ctx.work[2];
    const WCHAR* pos = *line;
    if (!ReadField(ctx, pos, oldPath)) return 1;
    const WCHAR* second = pos;
    if (!NextField(ctx, second)) return 1;
    const WCHAR* end = ctx.reader.end;
    const bool markerDirection = end - second >= 2 && second[0] == u'#';
    if (oldPath.empty()) {
        // The delete form: a two-character prefix (not `#`, then `>` or `<`) says which run it serves.
        if (!ReadField(ctx, second, newPath)) return 1;
        ExpandInstallDir(newPath);
        ctx.log.Write("fnRenameFile(Delete): ");
        const WCHAR wanted = ctx.on ? u'>' : u'<';
        // With `;x>\old.txt` the on run deletes \old.txt, while the off run wants `<` and only
        // logs the field.
        if (end - second >= 2 && second[0] != u'#' && second[1] == wanted) {
            std::u16string& target = ctx.work[3];
            if (!ReadField(ctx, second + 2, target)) return 1;
            ExpandInstallDir(target);
            if (PathsFit(ctx, {&target})) DeleteLogged(ctx, target);
        } else {
            ctx.log.WriteLine(u"(%s) INVALID input", newPath.c_str());
        }
        return 1;
    }
    // A marked new path (`#>` or `#<`) serves one direction only; the marker is not part of the path.
    if (!ReadField(ctx, markerDirection && (second[1] == u'>' || second[1] == u'<') ? second + 2 : second,
                   newPath))
        return 1;
    ExpandInstallDir(oldPath);
    ExpandInstallDir(newPath);
    ctx.log.Write("fnRenameFile: ");
    if (!PathsFit(ctx, {&oldPath, &newPath})) return 1;
    if (ctx.on) {
        // An unmarked new path moves in both runs. One marked `#>` passes here and is held back by
        // the matching test of the off branch.
        if (!(markerDirection && second[1] != u'>')) {
            if (PathExists(oldPath))
                MoveWithRetry(ctx, oldPath, newPath);
            else
                ReportMissing(ctx, oldPath);
        }
    } else {
        if (!(markerDirection && second[1] != u'<')) {
            if (PathExists(newPath))
                MoveWithRetry(ctx, newPath, oldPath);
            else
                ReportMissing(ctx, newPath);
        }
    }
    const WCHAR* third = second;
    if (NextField(ctx, third) && ReadField(ctx, third, letters)) ApplyAttributes(ctx, newPath, letters);
    return 1;
}

// Puts the localized file in the live place when on and the backed-up one when off. Each run
// leaves the displaced file where the opposite run looks for it.
int SectionSwapfiles(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    std::u16string& live = ctx.work[0];
    std::u16string& backup = ctx.work[1];
    std::u16string& localized = ctx.work[2];
    const WCHAR* pos = *line;
    if (!ReadField(ctx, pos, live) || !ReadNextField(ctx, pos, backup) || !ReadNextField(ctx, pos, localized))
        return 1;
    ExpandInstallDir(live);
    ExpandInstallDir(backup);
    ExpandInstallDir(localized);
    ctx.log.Write("fnSwapFile: ");
    if (!PathsFit(ctx, {&live, &backup, &localized})) return 1;
    // This is the file about to become live. It is checked before anything moves, so a missing one
    // leaves the live file in its place. A second on run stops here, because the first moved the
    // localized file away.
    const std::u16string& other = ctx.on ? localized : backup;
    if (!PathExists(live)) {
        ReportMissing(ctx, live);
    } else if (!PathExists(other)) {
        ReportMissing(ctx, other);
    } else if (ctx.on) {
        // The live file has to leave first, since MoveFileW will not move onto an existing name.
        MoveWithRetry(ctx, live, backup);
        MoveWithRetry(ctx, localized, live);
    } else {
        MoveWithRetry(ctx, live, localized);
        MoveWithRetry(ctx, backup, live);
    }
    return 1;
}

// Exchanges one template in a folder for another: the on run removes the base name and copies the
// local source in under the local name, and the off run does the reverse. It fills all five work
// buffers, so none is free for another use here.
int SectionTemplates(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    std::u16string& folder = ctx.work[0];
    std::u16string& baseSource = ctx.work[1];
    std::u16string& baseName = ctx.work[2];
    std::u16string& localSource = ctx.work[3];
    std::u16string& localName = ctx.work[4];
    const WCHAR* pos = *line;
    if (!ReadField(ctx, pos, folder) || !ReadNextField(ctx, pos, baseSource) ||
        !ReadNextField(ctx, pos, baseName) || !ReadNextField(ctx, pos, localSource) ||
        !ReadNextField(ctx, pos, localName))
        return 1;
    ExpandInstallDir(localSource);
    ctx.log.Write("fnTemplates: ");
    std::u16string removeTarget = JoinPath(folder, ctx.on ? baseName : localName);
    std::u16string copyTarget = JoinPath(folder, ctx.on ? localName : baseName);
    const std::u16string& copySource = ctx.on ? localSource : baseSource;
    if (!PathsFit(ctx, {&removeTarget, &copyTarget, &copySource})) return 1;
    // A missing old template is only logged. The copy below goes ahead regardless.
    if (PathExists(removeTarget))
        DeleteLogged(ctx, removeTarget);
    else
        ReportMissing(ctx, removeTarget);
    if (PathExists(copySource))
        CopyLogged(ctx, copySource, copyTarget);
    else
        ReportMissing(ctx, copySource);
    // These three make 0x01 | 0x02 | 0x20 = 0x23. A later run can still replace or delete the
    // file, because CopyLogged and DeleteLogged reset the attributes first.
    bool ok = SetFileAttributesW(copyTarget.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                         FILE_ATTRIBUTE_ARCHIVE) != 0;
    ctx.log.WriteLine(u"SetFileAttributes(%s) -> %s\r\n", copyTarget.c_str(), Result(ok));
    return 1;
}

// Moves nothing itself: it stores the folder pair and installs the hook that does the move later.
// Unlike the file handlers, it returns 0 for a line without two readable fields, which ends the
// section.
int SectionRenamepaths(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    std::u16string& from = ctx.work[0];
    std::u16string& to = ctx.work[1];
    std::u16string& extra = ctx.work[2];
    const WCHAR* pos = *line;
    if (!ReadField(ctx, pos, from) || !ReadNextField(ctx, pos, to)) return 0;
    // The third field is optional. The work buffers are shared between handlers, so without the
    // clear an earlier line's text could be stored as this entry's extra.
    if (!ReadNextField(ctx, pos, extra)) extra.clear();
    ctx.pathRenames.push_back({from, to, extra});
    ctx.log.WriteLine(u"fnRenamePaths Add(%s,%s,%s) -> OK\r\n", from.c_str(), to.c_str(), extra.c_str());
    if (ctx.on)
        ctx.postCallback = RenamePathsPostHook;
    else
        ctx.preCallback = RenamePathsPreHook;
    return 1;
}

// Applies one old and new name to every declared folder, always under `from`. For folder \A to \B
// and item x to y, the on run does \A\x to \A\y before its hook moves \A to \B, and the off run's
// hook restores \A before \A\y becomes \A\x. With no declared folders the line does nothing.
int SectionRenameitems(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    std::u16string& oldName = ctx.work[0];
    std::u16string& newName = ctx.work[1];
    const WCHAR* pos = *line;
    if (!ReadField(ctx, pos, oldName) || !ReadNextField(ctx, pos, newName)) return 0;
    for (const PathRename& entry : ctx.pathRenames) {
        std::u16string oldPath = JoinPath(entry.from, oldName);
        std::u16string newPath = JoinPath(entry.from, newName);
        const std::u16string& source = ctx.on ? oldPath : newPath;
        const std::u16string& target = ctx.on ? newPath : oldPath;
        // An item absent from this folder is normal and passed over without a log line. A source
        // that is too long must not take this exit, as PathExists would call it missing and
        // PathsFit below could not log it.
        if (PathFits(source) && !PathExists(source)) continue;
        ctx.log.Write("fnRenameItems : ");
        if (PathsFit(ctx, {&source, &target})) MoveWithRetry(ctx, source, target);
    }
    return 1;
}

// The on run copies a language's help files to \Windows under shortened names and leaves a marker
// with the full name for each. The off run works from the markers, because the suffix cut from the
// name cannot be recovered from the file in \Windows.
int SectionMovehelp(ScriptContext& ctx, const WCHAR*, const WCHAR** line) {
    std::u16string& language = ctx.work[0];
    if (!ReadField(ctx, *line, language)) return 1;
    const std::u16string dir = InstallDirectory();
    // Ends in a backslash, so names are appended to it directly, while markerFolder needs one
    // added.
    const std::u16string helpFolder = JoinPath(dir, u"Help\\" + language + u"\\");
    const std::u16string markerFolder = JoinPath(dir, u"hph");
    if (ctx.on) {
        for (const std::u16string& name : ListFiles(helpFolder + u"*")) {
            std::optional<std::u16string> target = WindowsHelpPath(name);
            if (!target) continue;
            const std::u16string source = helpFolder + name;
            const std::u16string marker = markerFolder + u"\\" + name;
            if (!PathsFit(ctx, {&source, &*target, &marker})) continue;
            // The original stays where it is unless its copy is in place.
            if (!CopyFileW(source.c_str(), target->c_str(), FALSE)) continue;
            DeleteFileW(source.c_str());
            // Fails harmlessly for each file after the first, when the folder already exists.
            CreateDirectoryW(markerFolder.c_str(), nullptr);
            // The marker stays empty, since its name is all the off run reads.
            HANDLE h = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        return 1;
    }
    if (!PathFits(markerFolder)) {
        // Called only for its log line, as the size test above has already failed.
        PathsFit(ctx, {&markerFolder});
        return 1;
    }
    for (const std::u16string& name : ListFiles(markerFolder + u"\\*")) {
        const std::u16string marker = markerFolder + u"\\" + name;
        std::optional<std::u16string> target = WindowsHelpPath(name);
        const std::u16string back = helpFolder + name;
        bool keepMarker = false;
        if (target && PathsFit(ctx, {&*target, &back})) {
            DWORD attributes = GetFileAttributesW(target->c_str());
            // A file that is part of the ROM image is neither copied back nor deleted, and its
            // marker is dropped like that of a missing file.
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_INROM)) {
                // A help file whose copy back failed keeps its marker, so a later run can try again.
                if (CopyFileW(target->c_str(), back.c_str(), FALSE))
                    DeleteFileW(target->c_str());
                else
                    keepMarker = true;
            }
        }
        if (!keepMarker && PathFits(marker)) DeleteFileW(marker.c_str());
    }
    // RemoveDirectoryW removes only an empty folder, so any marker kept above also keeps the
    // folder for the next off run.
    RemoveDirectoryW(markerFolder.c_str());
    return 1;
}

// The count is the field that follows the keyword itself, so reading starts at `keyword` and the
// line position is not used. A header without that field waits for nothing.
int SectionWait(ScriptContext& ctx, const WCHAR* keyword, const WCHAR**) {
    std::u16string& field = ctx.work[0];
    const WCHAR* pos = keyword;
    if (!ReadNextField(ctx, pos, field)) return 1;
    LONG ms = lx_wcstol(field.c_str(), nullptr, 10);
    // The log so far is in the file while the run waits (a reset may come meanwhile).
    ctx.log.Flush();
    // A negative count would be the platform's endless wait; it waits nothing.
    Sleep(ms > 0 ? DWORD(ms) : 0);
    ctx.log.WriteLine(u"Waiting %s msec...\r\n", field.c_str());
    return 1;
}

}  // namespace lxloc
