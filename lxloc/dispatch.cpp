// The section table and the dispatcher: finding headers, matching keywords, the line walk and the hooks.
#include "script.h"

#include "lx/crt.h"
#include "scan.h"

#include "sections_regional.h"

namespace lxloc {
namespace {

constexpr SectionEntry kSections[] = {
    {"renamepaths", 0, SectionRenamepaths},
    {"renameitems", 0, SectionRenameitems},
    {"copyfiles", 0, SectionCopyfiles},
    {"renamefiles", 0, SectionRenamefiles},
    {"swapfiles", 0, SectionSwapfiles},
    {"templates", 0, SectionTemplates},
    {"wait", 1, SectionWait},
    {"registry", 0, SectionRegistry},
    {"registry_change_values", 0, SectionRegistryChangeValues},
    {"registry_rename_values", 0, SectionRegistryRenameValues},
    {"registry_rename_keys", 0, SectionRegistryRenameKeys},
    {"lcid", 0, SectionLcid},
    {"abook", 0, SectionAbook},
    {"pie", 0, SectionPie},
    {"tzone", 0, SectionTzone},
    {"clock", 0, SectionClock},
    {"dialing", 0, SectionDialing},
    {"movehelp", 0, SectionMovehelp},
    {"setup", 0, SectionSetup},
    {"kbdlayouts", 0, SectionKbdlayouts},
    {"defaultskin", 0, SectionDefaultskin},
};

// Keywords are ASCII; other characters compare by their own value.
inline WCHAR FoldAscii(WCHAR c) {
    return (c >= u'A' && c <= u'Z') ? WCHAR(c + 32) : c;
}

inline bool EndsKeyword(WCHAR c) {
    return c == u';' || c == u'\r' || c == u'\n';
}

// The lines of one section handed to its handler; false when the handler ended the section early.
bool HandleLines(ScriptContext& ctx, const SectionEntry& entry, const WCHAR* keyword) {
    const WCHAR* pos = keyword;
    while (NextLine(ctx, pos)) {
        if (IsBlankOrComment(ctx, pos)) continue;
        if (entry.handler(ctx, keyword, &pos) == 0) return false;
        // A handler may move the position anywhere in the text, but never outside it.
        if (pos < ctx.reader.begin || pos > ctx.reader.end) return false;
    }
    return true;
}

// The per-line walk of one section (the header's keyword at keyword).
void WalkLines(ScriptContext& ctx, const SectionEntry& entry, const WCHAR* keyword) {
    if (ctx.preCallback) ctx.preCallback(ctx, keyword);
    bool finished = HandleLines(ctx, entry, keyword);
    // A key kept open across the section's lines goes with the section, before any hook sees the registry.
    ctx.ReleaseRegistryKey();
    if (finished && ctx.postCallback) ctx.postCallback(ctx, keyword);
}

}  // namespace

std::span<const SectionEntry> SectionTable() {
    return kSections;
}

bool KeywordMatches(const ScriptContext& ctx, const WCHAR* pos, const char* tableKeyword) {
    const WCHAR* end = ctx.reader.end;
    const char* t = tableKeyword;
    for (;;) {
        bool scriptEnded = pos >= end || EndsKeyword(*pos);
        if (!scriptEnded && *pos == u'#') {
            // The escaped character compares literally; a lone `#` at the end of the text ends nothing.
            if (pos + 1 >= end) return false;
            ++pos;
            if (*t == 0 || WCHAR(static_cast<unsigned char>(*t)) != *pos) return false;
            ++pos;
            ++t;
            continue;
        }
        if (scriptEnded || *t == 0) return scriptEnded && *t == 0;
        if (FoldAscii(*pos) != FoldAscii(WCHAR(static_cast<unsigned char>(*t)))) return false;
        ++pos;
        ++t;
    }
}

const SectionEntry* FindSectionEntry(const ScriptContext& ctx, const WCHAR* pos) {
    for (const SectionEntry& e : kSections)
        if (KeywordMatches(ctx, pos, e.keyword)) return &e;
    return nullptr;
}

const WCHAR* FindSection(const ScriptContext& ctx, const WCHAR* from) {
    const WCHAR* begin = ctx.reader.begin;
    const WCHAR* end = ctx.reader.end;
    if (from < begin) from = begin;
    for (const WCHAR* p = FindFirstOf<u'@'>(from, end); p < end; p = FindFirstOf<u'@'>(p + 1, end))
        if (p == begin || p[-1] != u'#') return p + 1;
    return nullptr;
}

void RunScriptText(ScriptContext& ctx, int on, const WCHAR* begin, const WCHAR* end) {
    ctx.reader.begin = begin;
    ctx.reader.end = end;
    ctx.on = on;
    ctx.pathRenames.clear();
    for (const WCHAR* keyword = FindSection(ctx, begin); keyword; keyword = FindSection(ctx, keyword)) {
        const SectionEntry* entry = FindSectionEntry(ctx, keyword);
        if (!entry) continue;
        ctx.log.Write("PROCESSING SECTION: ");
        ctx.log.Write(entry->keyword);
        ctx.log.Write("\r\n");
        if (entry->wholeSection) {
            if (ctx.preCallback) ctx.preCallback(ctx, keyword);
            const WCHAR* none = nullptr;
            entry->handler(ctx, keyword, &none);
            if (ctx.postCallback) ctx.postCallback(ctx, keyword);
        } else {
            WalkLines(ctx, *entry, keyword);
        }
        ctx.log.Write("\r\n");
        // Each finished section is in the file before the next begins, so a run cut short keeps its log.
        ctx.log.Flush();
    }
    // Work a hook still owes (the folder moves of renamepaths) is done before the script ends.
    if (ctx.preCallback) ctx.preCallback(ctx, nullptr);
    if (ctx.postCallback) ctx.postCallback(ctx, nullptr);
}

}  // namespace lxloc
