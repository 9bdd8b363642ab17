// The script checker: the engine's own section search, keyword match, line walk and field reader, with a
// note for every line the engine would skip or read differently from what its author likely meant.
#include "lint.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "script.h"

namespace lxloc {
namespace {

// Walks a script as the dispatcher does, but checks each line instead of running its handler, and
// returns notes sorted by line number. LintScript builds a Linter over the caller's text; Run goes
// from one section start to the next and CheckSection judges the header, then hands the section's
// lines to CheckLine. Notes pass through Add, which turns a text position into a line number and
// drops repeats. Section search, keyword match and field reading are the engine's own functions,
// so a change there changes the checks too.
std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80)
            out.push_back(char(c));
        else if (c < 0x800) {
            // Two-byte UTF-8: 0x00E9 gives 0xC3 (0xC0 with the top bits, 3) and 0xA9 (0x80 with
            // the low six, 0x29).
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            // Surrogates are shown one by one; a listing need not join them.
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The fewest fields a line of the section needs before its handler acts; 0 when the count is free.
size_t MinFields(std::string_view keyword) {
    // Counts leave out an optional leading root name, which CheckLine adds. Keep the names equal
    // to the section table's keywords: a section not listed here gets 0 and no field count check.
    static constexpr std::pair<std::string_view, size_t> kMin[] = {
        {"renamepaths", 2},
        {"renameitems", 2},
        {"copyfiles", 2},
        {"renamefiles", 2},
        {"swapfiles", 3},
        {"templates", 5},
        {"registry", 4},
        {"registry_change_values", 2},
        {"registry_rename_values", 2},
        {"registry_rename_keys", 2},
        {"lcid", 1},
        {"abook", 2},
        {"pie", 1},
        {"movehelp", 1},
        {"setup", 4},
        {"kbdlayouts", 4},
        {"defaultskin", 2},
    };
    for (const auto& [name, count] : kMin)
        if (name == keyword) return count;
    return 0;
}

// Sections whose lines may start with a root name, which then counts as one more field.
bool TakesRoot(std::string_view keyword) {
    return keyword == "registry" || keyword == "setup" || keyword == "kbdlayouts";
}

class Linter {
  public:
    Linter(const char16_t* text, size_t units) {
        ctx_.reader.begin = text;
        ctx_.reader.end = text + units;
        // Line starts: the text after every CR LF.
        lineStarts_.push_back(0);
        // Only a CR LF pair starts a new line; a lone CR or LF does not. Testing i + 1 against
        // units avoids the wrap that units - 1 would have at zero.
        for (size_t i = 0; i + 1 < units; ++i)
            if (text[i] == u'\r' && text[i + 1] == u'\n') lineStarts_.push_back(i + 2);
    }

    std::vector<LintFinding> Run() {
        // The search resumes at the keyword, not after the section's lines, so an at-sign inside
        // those lines is found as a header of its own, as in RunScriptText.
        for (const WCHAR* keyword = FindSection(ctx_, ctx_.reader.begin); keyword;
             keyword = FindSection(ctx_, keyword))
            CheckSection(keyword);
        // A section's walk can note lines beyond an inner at-sign before that at-sign is visited,
        // so notes arise out of order. The stable sort keeps notes on the same line in the order
        // they were found.
        std::stable_sort(findings_.begin(), findings_.end(),
                         [](const LintFinding& a, const LintFinding& b) { return a.line < b.line; });
        return std::move(findings_);
    }

  private:
    size_t LineOf(const WCHAR* pos) const {
        size_t offset = size_t(pos - ctx_.reader.begin);
        // The number of line starts at or before the offset is the line number, counted from 1.
        // With starts 0 and 4, offset 3 gives 1 and offset 4 gives 2.
        return size_t(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) - lineStarts_.begin());
    }

    bool AtLineStart(const WCHAR* at) const {
        const WCHAR* begin = ctx_.reader.begin;
        // A byte-order mark before the first header is part of no line's text.
        if (at == begin || (at == begin + 1 && begin[0] == u'\xFEFF')) return true;
        return at - begin >= 2 && at[-1] == u'\n' && at[-2] == u'\r';
    }

    // The raw keyword text after `@`, up to `;`, CR, LF or the end.
    std::u16string_view KeywordText(const WCHAR* keyword) const {
        const WCHAR* p = keyword;
        while (p < ctx_.reader.end && *p != u';' && *p != u'\r' && *p != u'\n') ++p;
        return {keyword, size_t(p - keyword)};
    }

    // Repeats are judged by line and kind, not by message: of two overlong fields on one line only
    // the first is noted.
    void Add(const WCHAR* pos, LintKind kind, std::string message) {
        size_t line = LineOf(pos);
        // Lines after an `@` inside a line are walked twice by the engine; say things once.
        if (!seen_.insert({line, int(kind)}).second) return;
        findings_.push_back({line, kind, std::move(message)});
    }

    void CheckSection(const WCHAR* keyword) {
        const SectionEntry* entry = FindSectionEntry(ctx_, keyword);
        std::u16string_view raw = KeywordText(keyword);
        if (!AtLineStart(keyword - 1)) {
            Add(keyword, LintKind::UnescapedAt,
                entry ? "an unescaped @ inside a line starts section '" + std::string(entry->keyword) +
                            "' here; write #@ for an at-sign"
                      : "an unescaped @ inside a line is read as a section keyword ('" + Narrow(raw) +
                            "'); write #@ for an at-sign");
            // A known keyword after an inner at-sign still runs in the engine, so its lines are
            // checked like any other section's.
            if (!entry) return;
        } else if (!entry) {
            std::u16string_view trimmed = raw;
            while (!trimmed.empty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
                trimmed.remove_suffix(1);
            // The probe's text ends right after the last nonblank character, because
            // KeywordMatches accepts a keyword only at a semicolon, CR, LF or the end of the text.
            // For "wait" followed by two blanks the real lookup fails and the probe finds "wait".
            ScriptContext probe;
            probe.reader = {trimmed.data(), trimmed.data() + trimmed.size(), 1};
            const SectionEntry* near =
                trimmed.size() < raw.size() ? FindSectionEntry(probe, trimmed.data()) : nullptr;
            if (near)
                Add(keyword, LintKind::TrailingBlank,
                    "section keyword '" + Narrow(raw) +
                        "' has trailing blanks and matches nothing; the section "
                        "is skipped (did you mean '" +
                        near->keyword + "'?)");
            else
                Add(keyword, LintKind::UnknownSection,
                    "unknown section keyword '" + Narrow(raw) + "'; the section is skipped");
            return;
        }
        if (entry->wholeSection) return;
        const std::string_view name = entry->keyword;
        // The underscore keeps the plain registry section out: its lines carry their own root and
        // key, while these sections name them in the header.
        if (name.starts_with("registry_")) CheckPatternHeader(keyword, name);
        const WCHAR* pos = keyword;
        while (NextLine(ctx_, pos)) {
            if (IsBlankOrComment(ctx_, pos)) continue;
            // CheckLine gets a copy of the position, so the walk continues from the start of this
            // line however many fields were read.
            if (!CheckLine(pos, name)) break;
        }
    }

    void CheckPatternHeader(const WCHAR* keyword, std::string_view name) {
        const WCHAR* pos = keyword;
        std::u16string root, key;
        // The order matters: the key is read only after a root name was read and recognised, and
        // the first failure is enough for the note. The section's lines are still checked
        // afterwards.
        if (!ReadNextField(ctx_, pos, root) || !RootFromName(root) || !ReadNextField(ctx_, pos, key))
            Add(keyword, LintKind::TooFewFields,
                std::string(name) +
                    " header needs a root name (HKCU, HKLM or HKCR) and a key; its lines are "
                    "skipped");
    }

    // Checks one line as its handler reads it; false when the engine ends the section at this line.
    bool CheckLine(const WCHAR* line, std::string_view name) {
        size_t fields = 0;
        const WCHAR* pos = line;
        std::u16string first;
        // Even a line without a separator counts as one field, so the body runs before the first
        // NextField.
        do {
            ++fields;
            size_t raw = RawFieldLength(ctx_, pos);
            if (raw > kMaxFieldUnits)
                Add(line, LintKind::FieldTooLong,
                    "field " + std::to_string(fields) + " is " + std::to_string(raw) +
                        " units long (at most 1024); the line is skipped");
            if (fields == 1) ReadField(ctx_, pos, first);
            // The marker is looked for in the raw text, before any unescaping, and the length test
            // keeps pos[1] inside the text. A line with a single field never gets here and is
            // reported by the count below.
            if (fields == 2 && name == "copyfiles" &&
                !(ctx_.reader.end - pos >= 2 && pos[0] == u'#' && (pos[1] == u'>' || pos[1] == u'<')))
                Add(line, LintKind::MissingDirection,
                    "copyfiles destination has no direction marker (#> or #<); the line never runs");
        } while (NextField(ctx_, pos));
        size_t needed = MinFields(name);
        // A registry line needs 4 fields, or 5 when the first is a root name such as HKLM.
        if (needed && TakesRoot(name) && RootFromName(first)) ++needed;
        if (fields < needed) {
            bool ends = name == "renamepaths" || name == "renameitems";
            Add(line, ends ? LintKind::SectionEndedEarly : LintKind::TooFewFields,
                std::string(name) + " line has " + std::to_string(fields) + " field" +
                    (fields == 1 ? "" : "s") + ", needs " + std::to_string(needed) +
                    (ends ? "; it ends the section and the lines after it are not read"
                          : "; the line is skipped"));
            // Stops the walk in CheckSection, so lines the engine does not reach get no notes.
            if (ends) return false;
        }
        return true;
    }

    // Only the reader is set, and it points into the caller's text, which must outlive the Linter.
    ScriptContext ctx_;
    std::vector<size_t> lineStarts_;
    std::vector<LintFinding> findings_;
    // Kept for the whole run, because the repeats come from different sections walking the same
    // lines.
    std::set<std::pair<size_t, int>> seen_;
};

}  // namespace

std::vector<LintFinding> LintScript(const char16_t* text, size_t units) {
    if (text == nullptr || units == 0) return {};
    return Linter(text, units).Run();
}

const char* LintKindName(LintKind kind) {
    switch (kind) {
        case LintKind::UnknownSection:
            return "unknown-section";
        case LintKind::TrailingBlank:
            return "trailing-blank";
        case LintKind::TooFewFields:
            return "too-few-fields";
        case LintKind::MissingDirection:
            return "missing-direction";
        case LintKind::UnescapedAt:
            return "unescaped-at";
        case LintKind::FieldTooLong:
            return "field-too-long";
        case LintKind::SectionEndedEarly:
            return "section-ended-early";
    }
    // Reached only by a value that none of the cases names.
    return "unknown";
}

}  // namespace lxloc
