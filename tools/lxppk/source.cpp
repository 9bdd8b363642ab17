/*
 * Compiles layout source text into a PpkFile and prints a PpkFile back as source. CompileSource
 * splits the text into lines, Tokenize splits a line into words, and ParseValue and
 * FindCharacterKey turn words into codes and keys. Checked lines are gathered with their line
 * numbers and grouped into records at the end, so one run can report many errors and yields a file
 * only when there are none. PrintSource goes the other way through FormatUnit, QuoteText and
 * MatchedKey, and writes what the language can't express as comments.
 */
#include "source.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>

#include "keygrid.h"
#include "layout_format.h"

namespace lxppk {
namespace {

// The position is the dead key's id: Caron is 1, Macron 17. Index 0 is null and must not be passed
// to Fold, so searches start at kFirstDeadKey.
constexpr std::array<const char*, kLastDeadKey + 1> kDeadKeyNames{
    nullptr, "Caron",    "Acute",     "Grave",       "Circumflex",     "Diaeresis",
    "Tilde", "Ring",     "Cedilla",   "DoubleAcute", "Ogonek",         "Stroke",
    "Breve", "DotAbove", "Dialytika", "Tonos",       "DialytikaTonos", "Macron"};

// The order is part of the format: CompileSource adds the index to kKindNormal to get a record's
// kind, and PrintSource subtracts it again.
constexpr std::array<const char*, lxkfull::kSlotCount> kSlotNames{"normal", "shift", "caps", "altgr"};

// Makes names compare without regard to case, hyphens or underscores: Double-Acute and
// double_acute both become doubleacute. The cast to unsigned char is needed because tolower is
// undefined for negative values, which bytes above 0x7F can be.
std::string Fold(std::string_view word) {
    std::string folded;
    for (char c : word) {
        if (c == '-' || c == '_') continue;
        folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return folded;
}

// Picks the shortest form for the code: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
// Surrogates are not checked here, so callers have to keep them out.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes UTF-8 strictly into code points (no overlongs, no surrogates, nothing above U+10FFFF).
std::optional<std::u32string> DecodeUtf8(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow; 9 marks a byte that can't begin a character.
        size_t extra = b < 0x80             ? 0
                       : (b & 0xE0) == 0xC0 ? 1
                       : (b & 0xF0) == 0xE0 ? 2
                       : (b & 0xF8) == 0xF0 ? 3
                                            : 9;
        if (extra == 9 || text.size() - i - 1 < extra) return std::nullopt;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k <= extra; ++k) {
            auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            c = c << 6 | (cont & 0x3F);
        }
        // The smallest code each length may carry. The bytes C0 AF decode to 0x2F with one
        // continuation byte, below 0x80, and are refused as overlong.
        constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        out.push_back(c);
        i += 1 + extra;
    }
    return out;
}

// Tells whether a character can stand bare in a source line and be seen there. '#' and '"' would
// begin a comment or a quoted text; marks, format characters and unassigned codes would be
// invisible or cling to their neighbour, so callers write those as codes.
bool IsPrintable(char32_t c) {
    if (c == '#' || c == '"') return false;
    if (!u_isgraph(static_cast<UChar32>(c))) return false;
    auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    return type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK && type != U_FORMAT_CHAR &&
           type != U_PRIVATE_USE_CHAR && type != U_UNASSIGNED && type != U_SURROGATE;
}

// Pads to at least four digits and grows beyond that: 0xE9 gives U+00E9, 0x1F600 gives U+1F600.
// Callers cut off the first two characters when they need the bare digits.
std::string Hex4(uint32_t value) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "U+%04X", value);
    return buffer;
}

// One word of a line: the text and whether it was written in double quotes.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words; '#' outside quotes begins a comment. Inside quotes \" \\ and \uXXXX are
// escapes. An error message when the line is malformed.
std::optional<std::string> Tokenize(std::string_view line, std::vector<Token>& tokens) {
    // An empty result means success. On an error, tokens may already hold the words before it, so
    // the caller has to drop the line.
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // '\r' counts as a blank, so lines ending in CRLF need no other handling.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token token{"", true};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    token.text.push_back(d);
                    continue;
                }
                if (i >= line.size()) return "a backslash ends the line inside quotes";
                char e = line[i++];
                if (e == '"' || e == '\\') {
                    token.text.push_back(e);
                } else if (e == 'u') {
                    uint32_t value = 0;
                    auto [end, ec] = std::from_chars(line.data() + i,
                                                     line.data() + std::min(line.size(), i + 4), value, 16);
                    if (ec != std::errc() || end != line.data() + i + 4) return "\\u needs four hex digits";
                    // Two surrogate escapes are not joined into one character, so a character
                    // above U+FFFF has to be written as itself.
                    if (value >= 0xD800 && value <= 0xDFFF)
                        return "\\u" + Hex4(value).substr(2) + " is a surrogate, not a character";
                    AppendUtf8(token.text, value);
                    i += 4;
                } else {
                    return std::string("unknown escape \\") + e + " (use \\\", \\\\ or \\uXXXX)";
                }
            }
            if (!closed) return "a quoted text is not closed";
            tokens.push_back(std::move(token));
        } else {
            size_t start = i;
            // '#' and '"' end a bare word even without a blank: ab"cd" gives two words, and a '#'
            // as a value has to be quoted.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '#' && line[i] != '"') {
                ++i;
            }
            tokens.push_back({std::string(line.substr(start, i - start)), false});
        }
    }
    return std::nullopt;
}

// When value is empty, error says why; otherwise error is empty.
struct ValueOrError {
    std::optional<uint16_t> value;
    std::string error;
};

// A character or dead key written as U+XXXX, a single character (bare or quoted) or a dead-key name.
ValueOrError ParseValue(const Token& token, bool deadKeys, std::string_view what) {
    const std::string& t = token.text;
    std::u32string codes;
    // A quoted \"U+20AC\" is taken as text, not as a code. The limit of 8 characters leaves room
    // for six digits, and the range is checked further down.
    if (!token.quoted && t.size() > 2 && (t[0] == 'U' || t[0] == 'u') && t[1] == '+') {
        uint32_t value = 0;
        auto [end, ec] = std::from_chars(t.data() + 2, t.data() + t.size(), value, 16);
        if (ec != std::errc() || end != t.data() + t.size() || t.size() > 8) {
            return {std::nullopt, "\"" + t + "\" is not a U+XXXX code"};
        }
        codes.push_back(value);
    } else {
        auto decoded = DecodeUtf8(t);
        if (!decoded) return {std::nullopt, std::string(what) + " is not valid UTF-8"};
        codes = *decoded;
        if (codes.size() != 1) {
            // Names are tried after the single-character reading has failed, and just for bare
            // words where the caller allows dead keys. The id returns at once, since it would not
            // pass the kDeadKeyLimit check below.
            if (!token.quoted && deadKeys) {
                if (auto id = DeadKeyByName(t)) return {*id, ""};
                return {std::nullopt, "unknown dead key or character \"" + t + "\""};
            }
            return {std::nullopt, std::string(what) + " \"" + t + "\" is not one character"};
        }
    }
    char32_t c = codes[0];
    if (c > 0xFFFF)
        return {std::nullopt, Hex4(c) + " lies outside 16 bits, which a layout file cannot carry"};
    if (c >= 0xD800 && c <= 0xDFFF) return {std::nullopt, Hex4(c) + " is a surrogate, not a character"};
    // Characters and dead-key ids share one 16-bit field, and the low range belongs to the ids.
    // Without this check, U+0002 would silently become Acute.
    if (c < lxkfull::kDeadKeyLimit) {
        return {std::nullopt,
                Hex4(c) + " would be read as a dead key or no character; name dead keys instead"};
    }
    return {static_cast<uint16_t>(c), ""};
}

// A checked key line. slot indexes kSlotNames, and line is kept so that a limit passed later can
// still be reported at its source.
struct Assignment {
    size_t line;
    size_t slot;
    uint8_t virtualKey;
    uint16_t value;
};

// A checked compose line. result may itself be a dead-key id, which lets one composition lead into
// another; base may not.
struct Composition {
    size_t line;
    uint16_t deadKey;
    uint16_t base;
    uint16_t result;
};

struct NameLine {
    size_t line = 0;
    std::u16string text;
};

// Finds a key by virtual key when the bare word starts with 0x, otherwise by either of its labels;
// the first match in grid order wins. Malformed hex is refused without falling back to labels, and
// a quoted word is compared as a label.
std::optional<lxkfull::KeyPos> FindCharacterKey(const lxkfull::KeyGrid& grid, const Token& token) {
    const std::string& t = token.text;
    std::optional<uint8_t> vk;
    if (!token.quoted && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(t.data() + 2, t.data() + t.size(), value, 16);
        if (ec != std::errc() || end != t.data() + t.size() || value > 0xFF) return std::nullopt;
        vk = static_cast<uint8_t>(value);
    }
    // Text that is not valid UTF-8 leaves this empty, and then no label matches.
    auto label = Utf8ToUtf16(t);
    for (const lxkfull::KeyPos& pos : lxkfull::CharacterKeys(grid)) {
        const lxkfull::Key& key = *grid.At(pos);
        if (vk ? key.VirtualKey() == *vk : (label && (key.label == *label || key.secondLabel == *label))) {
            return pos;
        }
    }
    return std::nullopt;
}

// Splits entries into records of at most kMaxEntriesPerRecord; lines holds each entry's source line.
template <typename Entry>
void AddRecords(std::vector<PpkRecord>& records, std::vector<size_t>& firstLines, uint16_t kind,
                uint16_t flags, const std::vector<Entry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        // Starts a record at each full multiple, so an empty list adds none. At 62 entries per
        // record, 63 entries make records of 62 and 1. firstLines grows in step with records, so
        // one index serves both.
        if (i % kMaxEntriesPerRecord == 0) {
            records.push_back({kind, flags, {}});
            firstLines.push_back(entries[i].line);
        }
        records.back().entries.push_back(entries[i].pair);
    }
}

struct Entry {
    size_t line;
    std::pair<uint16_t, uint16_t> pair;
};

}  // namespace

// Null for anything outside the dead-key range, which callers use as the test for whether a number
// is a dead key.
const char* DeadKeyName(uint16_t id) {
    return id >= kFirstDeadKey && id <= kLastDeadKey ? kDeadKeyNames[id] : nullptr;
}

std::optional<uint16_t> DeadKeyByName(std::string_view name) {
    std::string folded = Fold(name);
    for (uint16_t id = kFirstDeadKey; id <= kLastDeadKey; ++id) {
        if (Fold(kDeadKeyNames[id]) == folded) return id;
    }
    return std::nullopt;
}

std::string FormatDiagnostic(std::string_view fileName, const Diagnostic& diagnostic) {
    return std::string(fileName) + ":" + std::to_string(diagnostic.line) + ": " + diagnostic.message;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    auto codes = DecodeUtf8(text);
    if (!codes) return std::nullopt;
    std::u16string out;
    for (char32_t c : *codes) {
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // For U+1F600 the offset is 0xF600: its upper bits 0x3D give D83D and its lower ten
            // bits 0x200 give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The ++i consumes the second half of the pair. A surrogate without its partner takes
            // the next branch and becomes U+FFFD, which keeps the output valid UTF-8 but loses the
            // original unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Writes a unit in a form ParseValue reads: a dead-key name if asked for, the character itself
// where it is visible, otherwise its code. U+00E9 prints as the letter, the combining U+0301 as
// U+0301.
std::string FormatUnit(uint16_t unit, bool deadKeyNames) {
    if (deadKeyNames && DeadKeyName(unit)) return DeadKeyName(unit);
    if (unit == '#') return "\"#\"";
    if (unit == '"') return "\"\\\"\"";
    if (unit >= lxkfull::kDeadKeyLimit && IsPrintable(unit) && !(unit >= 0xD800 && unit <= 0xDFFF)) {
        std::string out;
        AppendUtf8(out, unit);
        return out;
    }
    return Hex4(unit);
}

// Reads all lines before building records, and a bad line is reported and skipped, so later lines
// are still checked. The caller gets either a file or a list of errors in line order.
CompileResult CompileSource(std::string_view text) {
    CompileResult result;
    const lxkfull::KeyGrid grid = lxkfull::MakeKeyGrid();
    auto error = [&](size_t line, std::string message) {
        result.errors.push_back({line, std::move(message)});
    };

    NameLine identifier;
    NameLine displayText;
    std::vector<Assignment> assignments;
    std::vector<Composition> compositions;
    // These two maps catch duplicates and remember the line that came first, for the message.
    std::map<std::pair<size_t, uint8_t>, size_t> assigned;     // (slot, vk) -> line
    std::map<std::pair<uint16_t, uint16_t>, size_t> composed;  // (dead key, base) -> line

    size_t lineNo = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        // A text that ends in a newline leaves one empty piece behind it, which is no line to
        // parse but has been counted: after one line and its newline, lineNo is 2.
        if (end == text.size() && line.empty()) break;

        std::vector<Token> tokens;
        if (auto problem = Tokenize(line, tokens)) {
            error(lineNo, *problem);
            continue;
        }
        if (tokens.empty()) continue;
        // A quoted first word becomes a keyword that matches nothing, so \"id\" in quotes is an
        // unknown line.
        std::string keyword = tokens[0].quoted ? "\"" : Fold(tokens[0].text);
        // The count includes the keyword itself.
        auto expect = [&](size_t count, const char* usage) {
            if (tokens.size() == count) return true;
            error(lineNo, std::string("expected: ") + usage);
            return false;
        };

        if (keyword == "id" || keyword == "text") {
            if (!expect(2, keyword == "id" ? "id \"IDENTIFIER\"" : "text \"DISPLAY TEXT\"")) continue;
            NameLine& target = keyword == "id" ? identifier : displayText;
            if (!tokens[1].quoted) {
                error(lineNo, "the " + keyword + " must be written in double quotes");
                continue;
            }
            if (target.line != 0) {
                error(lineNo, "a second " + keyword + " line (the first is on line " +
                                  std::to_string(target.line) + ")");
                continue;
            }
            // Set before the text is checked, so an id that fails below still counts as present
            // and draws no second error about a missing id line.
            target.line = lineNo;
            auto value = Utf8ToUtf16(tokens[1].text);
            if (!value) {
                error(lineNo, "the " + keyword + " is not valid UTF-8");
                continue;
            }
            // Every reader wants both strings, so each must be shorter than their 64-character buffers;
            // that also keeps the (2 * L) mod 256 skip over the identifier exact.
            if (value->size() >= lxlayout::kMaxNameChars) {
                error(lineNo, "the " + keyword + " has " + std::to_string(value->size()) +
                                  " UTF-16 characters; the name readers refuse 64 or more");
                continue;
            }
            if (keyword == "id" && value->empty()) {
                error(lineNo, "the id must not be empty: it names the layout's registry key");
                continue;
            }
            if (keyword == "id" && value->find(u'\\') != std::u16string::npos) {
                error(lineNo, "the id must not hold a backslash: it names a single registry key");
                continue;
            }
            target.text = std::move(*value);
        } else if (keyword == "key") {
            if (!expect(4, "key KEY normal|shift|caps|altgr CHARACTER")) continue;
            auto pos = FindCharacterKey(grid, tokens[1]);
            if (!pos) {
                error(lineNo,
                      "unknown key \"" + tokens[1].text +
                          "\" (name a character key by its label, e.g. 2, q, [, or its virtual key 0xNN)");
                continue;
            }
            // Folded like the keywords, so Alt_Gr names the slot altgr.
            std::string slotName = Fold(tokens[2].text);
            auto slotIt = std::find(kSlotNames.begin(), kSlotNames.end(), slotName);
            if (tokens[2].quoted || slotIt == kSlotNames.end()) {
                error(lineNo, "unknown slot \"" + tokens[2].text + "\" (normal, shift, caps or altgr)");
                continue;
            }
            auto value = ParseValue(tokens[3], true, "the character");
            if (!value.value) {
                error(lineNo, value.error);
                continue;
            }
            size_t slot = static_cast<size_t>(slotIt - kSlotNames.begin());
            // Taken from the grid and not from the word, so naming the same key once by label and
            // once by virtual key is found as a duplicate.
            uint8_t vk = grid.At(*pos)->VirtualKey();
            // emplace leaves an existing entry alone, so the message can name the first line. It
            // comes after the value has parsed, so a line with a bad value does not block a later
            // correct one.
            auto [it, fresh] = assigned.emplace(std::make_pair(slot, vk), lineNo);
            if (!fresh) {
                error(lineNo, "key " + tokens[1].text + " " + slotName + " is already set on line " +
                                  std::to_string(it->second));
                continue;
            }
            assignments.push_back({lineNo, slot, vk, *value.value});
        } else if (keyword == "compose") {
            if (!expect(4, "compose DEADKEY BASE RESULT")) continue;
            auto dead = tokens[1].quoted ? std::nullopt : DeadKeyByName(tokens[1].text);
            if (!dead) {
                error(lineNo, "unknown dead key \"" + tokens[1].text + "\" (Caron, Acute, ... Macron)");
                continue;
            }
            auto base = ParseValue(tokens[2], false, "the base");
            // A dead-key name is accepted for the result but not for the base. If both fail, just
            // the base is reported.
            auto composedValue = ParseValue(tokens[3], true, "the result");
            if (!base.value || !composedValue.value) {
                error(lineNo, base.value ? composedValue.error : base.error);
                continue;
            }
            auto [it, fresh] = composed.emplace(std::make_pair(*dead, *base.value), lineNo);
            if (!fresh) {
                error(lineNo, std::string(DeadKeyName(*dead)) + " with " + tokens[2].text +
                                  " is already composed on line " + std::to_string(it->second));
                continue;
            }
            compositions.push_back({lineNo, *dead, *base.value, *composedValue.value});
        } else {
            error(lineNo, "unknown line \"" + tokens[0].text + "\" (id, text, key or compose)");
        }
    }
    // An absent line has no place of its own, so the error is put at the end of the text.
    size_t lastLine = std::max<size_t>(lineNo, 1);
    if (identifier.line == 0) error(lastLine, "no id line: every layout needs its identifier");
    if (displayText.line == 0) error(lastLine, "no text line: every layout needs its display text");

    PpkFile file;
    std::vector<size_t> firstLines;
    // Records come out by slot, whatever the order of the lines; within a slot the entries keep
    // their source order.
    for (size_t slot = 0; slot < lxkfull::kSlotCount; ++slot) {
        std::vector<Entry> entries;
        for (const Assignment& a : assignments) {
            if (a.slot == slot) entries.push_back({a.line, {a.virtualKey, a.value}});
        }
        AddRecords(file.records, firstLines, static_cast<uint16_t>(lxlayout::kKindNormal + slot),
                   lxlayout::kFlagMatchVirtualKey, entries);
    }
    // Marks where compositions begin in both file.records and firstLines; the limit check below
    // relies on it to find the right line.
    size_t assignmentRecords = file.records.size();
    // Tables follow the order in which dead keys first appear, and compose lines of one dead key
    // are gathered even when others stand between them.
    std::vector<uint16_t> deadOrder;
    for (const Composition& c : compositions) {
        if (std::find(deadOrder.begin(), deadOrder.end(), c.deadKey) == deadOrder.end())
            deadOrder.push_back(c.deadKey);
    }
    for (uint16_t dead : deadOrder) {
        std::vector<Entry> entries;
        for (const Composition& c : compositions) {
            if (c.deadKey == dead) entries.push_back({c.line, {c.base, c.result}});
        }
        AddRecords(file.records, firstLines, dead, 0, entries);
    }
    size_t tables = file.records.size() - assignmentRecords;
    if (tables > lxlayout::kMaxCompositionTables) {
        // The index is that of the first table over the limit: with 25 tables and a limit of 23,
        // the error lands on the line that begins table 24.
        error(firstLines[assignmentRecords + lxlayout::kMaxCompositionTables],
              "this pair begins composition table " + std::to_string(lxlayout::kMaxCompositionTables + 1) +
                  " of " + std::to_string(tables) + "; the keyboard keeps at most 23 (62 pairs per table)");
    } else if (file.records.size() > lxlayout::kMaxNameRecords) {
        // Reached when the tables alone fit but the total does not, for example 2 assignment
        // records and 23 tables against a limit of 24.
        error(firstLines[lxlayout::kMaxNameRecords],
              "this line begins record " + std::to_string(lxlayout::kMaxNameRecords + 1) + " of " +
                  std::to_string(file.records.size()) + "; the name readers accept at most 24 records");
    }
    if (!result.errors.empty()) {
        // Errors found after the last line can belong to earlier ones, so they are sorted;
        // stability keeps those of one line in the order they were found.
        std::stable_sort(result.errors.begin(), result.errors.end(),
                         [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
        return result;
    }
    file.names = {identifier.text, displayText.text};
    result.file = std::move(file);
    return result;
}

std::string QuoteText(std::u16string_view name) {
    std::string out = "\"";
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
                    name[i + 1] <= 0xDFFF;
        if (pair) {
            out += Utf16ToUtf8(name.substr(i, 2));
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == ' ' || c == '#' || (IsPrintable(c) && !(c >= 0xD800 && c <= 0xDFFF))) {
            // A blank and '#' are harmless inside quotes, so they are let through although
            // IsPrintable refuses them.
            out += Utf16ToUtf8(name.substr(i, 1));
        } else {
            out += "\\u" + Hex4(c).substr(2);
        }
    }
    return out + "\"";
}

namespace {

// The key an assignment entry reaches, as the keyboard module matches it.
const lxkfull::Key* MatchedKey(const lxkfull::KeyGrid& grid, const PpkRecord& record, uint16_t match) {
    // AltGr records go by virtual key whatever their flags; for other kinds the flags must equal
    // kFlagMatchVirtualKey exactly, or the label is used.
    bool byVirtualKey = record.flags == lxlayout::kFlagMatchVirtualKey || record.kind == lxlayout::kKindAltGr;
    for (const lxkfull::KeyPos& pos : lxkfull::CharacterKeys(grid)) {
        const lxkfull::Key* key = grid.At(pos);
        if (byVirtualKey) {
            if (key->VirtualKey() == match) return key;
            continue;
        }
        // Shift compares with the second label, other slots with the first, and just the first
        // UTF-16 unit counts. The conditional makes a temporary string, which the reference keeps
        // alive to the end of the loop body.
        const std::u16string& label =
            record.kind == lxlayout::kKindShift ? key->secondLabel.value_or(u"") : key->label;
        if (!label.empty() && label[0] == match) return key;
    }
    return nullptr;
}

}  // namespace

// Prints names first and then the records in file order, each under a comment with its number from
// 1. Compiling the text again gives assignment records matched by virtual key, even where the file
// matched by label, because CompileSource writes that flag for all of them.
std::string PrintSource(const PpkFile& file) {
    const lxkfull::KeyGrid grid = lxkfull::MakeKeyGrid();
    std::string out;
    for (size_t i = 0; i < file.names.size(); ++i) {
        if (i == lxlayout::kNameIdentifier) {
            out += "id " + QuoteText(file.names[i]) + "\n";
        } else if (i == lxlayout::kNameDisplayText) {
            out += "text " + QuoteText(file.names[i]) + "\n";
        } else {
            out += "# further name " + QuoteText(file.names[i]) + " (not read by anyone)\n";
        }
    }
    for (size_t r = 0; r < file.records.size(); ++r) {
        const PpkRecord& record = file.records[r];
        out += "\n";
        if (lxlayout::IsAssignmentKind(record.kind)) {
            // The index stays in range as long as IsAssignmentKind accepts just the kinds that
            // kSlotNames covers, counted from kKindNormal.
            const char* slot = kSlotNames[record.kind - lxlayout::kKindNormal];
            bool byVirtualKey = record.flags == lxlayout::kFlagMatchVirtualKey;
            out += "# record " + std::to_string(r + 1) + ": " + slot + " slot, keys matched by " +
                   (byVirtualKey || record.kind == lxlayout::kKindAltGr ? "virtual key" : "label") +
                   (record.flags == lxlayout::kFlagMatchVirtualKey || record.flags == 0
                        ? ""
                        : ", flags " + std::to_string(record.flags)) +
                   "\n";
            for (const auto& [match, value] : record.entries) {
                const lxkfull::Key* key = MatchedKey(grid, record, match);
                if (!key) {
                    // An entry without a key can't be written as a key line, so it becomes a
                    // comment that keeps its numbers in view.
                    out += "# (matches no key: " + FormatUnit(match, false) + " " + slot + " " +
                           FormatUnit(value, true) + ")\n";
                    continue;
                }
                out += "key " + Utf16ToUtf8(key->label) + " " + slot + " " + FormatUnit(value, true) + "\n";
            }
        } else if (const char* dead = DeadKeyName(record.kind)) {
            out += "# record " + std::to_string(r + 1) + ": composition table of " + dead +
                   (record.flags ? ", flags " + std::to_string(record.flags) : "") + "\n";
            for (const auto& [base, value] : record.entries) {
                // The base is printed without dead-key names, because a compose line takes none
                // there; a low value appears as a code such as U+0002.
                out += std::string("compose ") + dead + " " + FormatUnit(base, false) + " " +
                       FormatUnit(value, true) + "\n";
            }
        } else {
            // No compose line can name such a table, so its pairs are printed as comments.
            out += "# record " + std::to_string(r + 1) + ": composition table of kind " +
                   std::to_string(record.kind) + ", which no dead key has:\n";
            for (const auto& [base, value] : record.entries) {
                out += "#   " + FormatUnit(base, false) + " " + FormatUnit(value, true) + "\n";
            }
        }
    }
    return out;
}

}  // namespace lxppk
