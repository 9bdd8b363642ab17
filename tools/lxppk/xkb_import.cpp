/*
 * Turns an XKB keyboard description into source text for the layout compiler. ImportXkb checks the
 * layout name, loads the keysym table, reads the symbols section with its includes through
 * SymbolsReader and then reads the Compose file; a failure in one of these ends the import with an
 * error. It then goes through the keys in a fixed order, picks a value for each slot and notes
 * which characters and dead keys the layout gives. Those two sets decide which compositions are
 * kept, so the keys have to be done first. The compositions are cut to the readers' limits, and
 * the finished text is compiled once as a check. What a layout file cannot carry is left out with
 * a warning.
 */
#include "xkb_import.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

#include "keygrid.h"
#include "layout_format.h"
#include "source.h"

namespace lxppk {
namespace {

// Keyboard description files are small; anything larger (a device, a huge file named by an include) is
// not read at all.
constexpr std::uintmax_t kMaxXkbFileBytes = 4u << 20;

// Gives nothing for a missing file, a folder, a device, a file over the limit or one that cannot
// be opened; callers cannot tell these apart.
std::optional<std::string> ReadText(const std::filesystem::path& path) {
    std::error_code ec;
    // The type is checked before the size, as a device has no useful size, and both before
    // opening. If file_size fails it returns the largest value of its type, which the comparison
    // also refuses.
    if (!std::filesystem::is_regular_file(path, ec) ||
        std::filesystem::file_size(path, ec) > kMaxXkbFileBytes || ec)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes bare digits without 0x, and the whole text must be hexadecimal: 15f gives 0x15F, 15g gives
// nothing. At most eight digits are accepted, which always fit 32 bits.
std::optional<uint32_t> ParseHex(std::string_view digits) {
    uint32_t value = 0;
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::string HexCode(char32_t c) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast matters for bytes above 0x7F: where char is signed they are negative, which tolower
    // does not accept.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Tokens of an XKB file: names and numbers, strings (without their quotes, marked by a leading '"'),
// key names (with their angle brackets) and single punctuation characters.
std::vector<std::string> TokenizeXkb(std::string_view text) {
    // For example, key <AE01> { [ 1, exclam ] }; becomes key, <AE01>, {, [, 1, a comma, exclam, ],
    // } and ;. No token is ever empty, and the parsing code relies on that when it looks at the
    // first character of a token without a check.
    std::vector<std::string> tokens;
    size_t i = 0;
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            // A block comment that is not closed swallows the rest of the text.
            size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else if (c == '"') {
            // The leading quote tells a string from a word of the same spelling. Because of it, a
            // string that holds a brace or a semicolon is not taken for punctuation later on.
            std::string token = "\"";
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // A backslash makes the next character part of the string, so an escaped quote
                // does not end it.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                token.push_back(text[i]);
            }
            // Steps over the closing quote. In a string that is not closed this moves past the end
            // of the text, which the loop condition allows for.
            ++i;
            tokens.push_back(std::move(token));
        } else if (c == '<') {
            size_t end = text.find('>', i);
            // A key name that is not closed takes the rest of the text as one token.
            if (end == std::string_view::npos) end = text.size() - 1;
            tokens.emplace_back(text.substr(i, end - i + 1));
            i = end + 1;
        } else if (isWord(c)) {
            size_t start = i;
            while (i < text.size() && isWord(text[i])) ++i;
            tokens.emplace_back(text.substr(start, i - start));
        } else {
            tokens.emplace_back(1, c);
            ++i;
        }
    }
    return tokens;
}

// How a later definition meets an earlier one. With the levels 1, exclam in place and 2, at
// arriving, override gives 2, at, while augment leaves 1, exclam and would fill empty levels
// alone. Replace drops the old key as a whole, including levels the new one does not have.
enum class Merge { kOverride, kAugment, kReplace };

void MergeKey(XkbKey& into, const XkbKey& from, Merge mode) {
    if (mode == Merge::kReplace) {
        into = from;
        return;
    }
    // Grows the list but does not shorten it, so a later definition with fewer levels leaves the
    // higher ones in place. New levels start out empty and count as unset for augment.
    if (from.levels.size() > into.levels.size()) into.levels.resize(from.levels.size());
    for (size_t i = 0; i < from.levels.size(); ++i) {
        // NoSymbol in a later definition leaves the level as it was, as the X keymap compiler does.
        if (!from.levels[i].empty() && (mode == Merge::kOverride || into.levels[i].empty())) {
            into.levels[i] = from.levels[i];
        }
    }
    // The type follows the same rule as a level: an empty one changes nothing, and augment does
    // not displace one that is set.
    if (!from.type.empty() && (mode == Merge::kOverride || into.type.empty())) into.type = from.type;
}

void MergeSymbols(XkbSymbols& into, const XkbSymbols& from, Merge mode) {
    // A key that is not there yet is created empty by the lookup, so any of the three modes then
    // copies what the new definition sets.
    for (const auto& [name, key] : from.keys) MergeKey(into.keys[name], key, mode);
    // The first name found is kept, whatever the mode. ReadBody lets a section's own name take the
    // place of an included one.
    if (into.name.empty()) into.name = from.name;
}

// Both positions are indices into the token list of the file, with end not part of the body. They
// are meaningful with that list alone.
struct Section {
    std::string name;
    bool isDefault = false;
    size_t begin = 0;  // first token of the body
    size_t end = 0;    // the closing brace
};

// Reads one section into a merged set of keys. Read finds the section, ReadBody goes through its
// statements, and Include calls Read again for the files they name. error_ refers to the caller's
// string, which must outlive the reader and be empty at the start, since Fail does not overwrite a
// message.
class SymbolsReader {
  public:
    SymbolsReader(std::filesystem::path dir, std::string& error) : dir_(std::move(dir)), error_(error) {}

    // Without a variant the first section marked default is taken, and the first section of the
    // file if none is marked. A variant that is given must match a section name exactly.
    std::optional<XkbSymbols> Read(const std::string& file, const std::string& variant, int depth) {
        // The limit also ends a cycle: a file that includes itself would otherwise recurse without
        // end.
        if (depth > 16) return Fail("includes nest deeper than 16 at " + file + "(" + variant + ")");
        // An include names a file of the symbols folder, never a path that leaves it.
        if (file.empty() || file[0] == '/' || file.find("..") != std::string::npos)
            return Fail("include of " + file + " leaves the symbols folder");
        // The check above has to come before this join, because an absolute path on the right of /
        // would replace dir_.
        auto text = ReadText(dir_ / file);
        if (!text) return Fail("cannot read symbols file " + (dir_ / file).string());
        std::vector<std::string> tokens = TokenizeXkb(*text);
        std::vector<Section> sections = FindSections(tokens);
        const Section* chosen = nullptr;
        for (const Section& s : sections) {
            if (variant.empty() ? s.isDefault : s.name == variant) {
                chosen = &s;
                break;
            }
        }
        // Applies when no variant was asked for. A variant that is not found stays an error, so a
        // misspelt one does not silently import another section.
        if (!chosen && variant.empty() && !sections.empty()) chosen = &sections.front();
        if (!chosen) return Fail("symbols file " + file + " has no section \"" + variant + "\"");
        return ReadBody(tokens, *chosen, depth);
    }

  private:
    // Keeps the first message, which names the innermost cause. The empty result lets callers
    // report and return in one statement.
    std::optional<XkbSymbols> Fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return std::nullopt;
    }

    // Finds sections by the word xkb_symbols. A default mark before it is remembered across other
    // flags, as in default partial alphanumeric_keys xkb_symbols.
    static std::vector<Section> FindSections(const std::vector<std::string>& t) {
        std::vector<Section> sections;
        bool isDefault = false;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == "default") isDefault = true;
            if (t[i] != "xkb_symbols") continue;
            Section s;
            s.isDefault = isDefault;
            // Cleared at once, so that the mark does not carry over to the next section.
            isDefault = false;
            // The name is optional; without one the section keeps an empty name and can be reached
            // as default or first section.
            if (i + 1 < t.size() && t[i + 1][0] == '"') s.name = t[++i].substr(1);
            while (i < t.size() && t[i] != "{") ++i;
            s.begin = i + 1;
            // Counts nested braces, so the section ends at the brace that matches its own opening
            // one and not at the end of its first key.
            int depth = 0;
            for (; i < t.size(); ++i) {
                if (t[i] == "{") ++depth;
                if (t[i] == "}" && --depth == 0) break;
            }
            // A section that is not closed runs to the end of the tokens. If the opening brace is
            // missing too, begin lies past end and the loop in ReadBody does not run.
            s.end = std::min(i, t.size());
            sections.push_back(s);
        }
        return sections;
    }

    // The index just past the statement that starts at i (its ';' at depth 0, or the body's end).
    static size_t SkipStatement(const std::vector<std::string>& t, size_t i, size_t end) {
        int depth = 0;
        for (; i < end; ++i) {
            const std::string& w = t[i];
            if (w == "{" || w == "[" || w == "(") ++depth;
            if (w == "}" || w == "]" || w == ")") --depth;
            // The depth may be below zero here: ReadBody also calls this with i on the closing
            // brace of a key body, which counts down from 0 to -1 before the semicolon is reached.
            if (w == ";" && depth <= 0) return i + 1;
        }
        return end;
    }

    // Splits an include such as us+cz(qwerty):2|level3(ralt). The first part is merged in the mode
    // of the statement, the second is dropped because it goes to group 2, and the third only fills
    // gaps. One part that cannot be read fails the whole include.
    bool Include(XkbSymbols& into, std::string_view spec, Merge mode, int depth) {
        size_t i = 0;
        while (i < spec.size()) {
            // The search starts one past i because each part after the first begins with its own
            // separator, which would otherwise be found again.
            size_t next = spec.find_first_of("+|", i + 1);
            std::string_view part =
                spec.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
            Merge partMode = mode;
            // The separator in front of a part decides its mode, + for override and | for augment,
            // in place of the mode of the statement.
            if (i > 0) partMode = spec[i] == '|' ? Merge::kAugment : Merge::kOverride;
            if (!part.empty() && (part[0] == '+' || part[0] == '|')) part.remove_prefix(1);
            // Moved on before the checks below, since their continue would otherwise come back to
            // the same part for ever.
            i = next == std::string_view::npos ? spec.size() : next;
            std::string file(part);
            std::string variant;
            if (size_t colon = file.find(':'); colon != std::string::npos) {
                // A part placed into another group does not reach group 1.
                if (file.substr(colon + 1) != "1") continue;
                file.erase(colon);
            }
            if (size_t open = file.find('('); open != std::string::npos) {
                // For cz(qwerty) the parenthesis is at 2 and its partner at 9, so 9 - 2 - 1 = 6
                // characters are taken as the variant and cz remains as the file.
                variant = file.substr(open + 1, file.find(')', open) - open - 1);
                file.erase(open);
            }
            if (file.empty()) continue;
            // The part is read into a set of its own and merged afterwards, so augment or replace
            // inside the included file acts on that file's keys and not on those gathered here.
            auto included = Read(file, variant, depth + 1);
            if (!included) return false;
            MergeSymbols(into, *included, partMode);
        }
        return true;
    }

    // Reads the tokens between the braces of one key. The levels come either as a bare list or as
    // symbols[Group1] = [...]; just the first group is kept, and items of other kinds are skipped.
    static XkbKey ParseKeyBody(const std::vector<std::string>& t, size_t begin, size_t end,
                               const std::string& defaultType) {
        XkbKey key;
        // Bare lists stand for groups in order, so in { [ a, A ], [ b, B ] } the second list is
        // read past and dropped.
        int bracketLists = 0;
        size_t i = begin;
        // Expects j on the opening bracket and leaves it just past the closing one, or at end if
        // there is none.
        auto parseList = [&](size_t& j) {
            std::vector<std::string> levels;
            ++j;  // '['
            std::string current;
            int depth = 0;
            bool multiple = false;
            for (; j < end; ++j) {
                const std::string& w = t[j];
                if (w == "{") {
                    ++depth;
                    multiple = true;
                } else if (w == "}") {
                    --depth;
                } else if ((w == "," && depth == 0) || w == "]") {
                    // An empty string marks a level without a value. A level that lists several
                    // keysyms in braces is treated the same, as one slot cannot hold them: [ a, {
                    // b, c }, NoSymbol ] gives a and two empty levels.
                    levels.push_back(multiple || Lower(current) == "nosymbol" ? "" : current);
                    current.clear();
                    multiple = false;
                    if (w == "]") {
                        ++j;
                        break;
                    }
                } else if (depth == 0) {
                    current += w;
                }
            }
            return levels;
        };
        while (i < end) {
            const std::string& w = t[i];
            if (w == "[") {
                auto levels = parseList(i);
                if (++bracketLists == 1) key.levels = std::move(levels);
            } else if (Lower(w) == "symbols" || Lower(w) == "type") {
                bool isType = Lower(w) == "type";
                std::string group;
                ++i;
                if (i < end && t[i] == "[") {
                    // Collects the group index in lower case, so that [Group1] and [1] both count
                    // as the first group. No index at all counts as the first group too.
                    for (++i; i < end && t[i] != "]"; ++i) group += Lower(t[i]);
                    ++i;
                }
                bool first = group.empty() || group == "group1" || group == "1";
                if (i < end && t[i] == "=") ++i;
                if (isType) {
                    if (i < end && t[i][0] == '"' && first) key.type = t[i].substr(1);
                    ++i;
                } else if (i < end && t[i] == "[") {
                    auto levels = parseList(i);
                    if (first) key.levels = std::move(levels);
                }
            } else {
                ++i;
            }
            // Skip to the next item of the key's body.
            int depth = 0;
            // Commas inside brackets or braces do not end an item. After an item that was read
            // completely, i is already on the comma or at the end and the loop does nothing.
            while (i < end && !(t[i] == "," && depth == 0)) {
                if (t[i] == "[" || t[i] == "{") ++depth;
                if (t[i] == "]" || t[i] == "}") --depth;
                ++i;
            }
            if (i < end) ++i;
        }
        // A type given in the key itself wins over the default in force at this point of the
        // section.
        if (key.type.empty()) key.type = defaultType;
        return key;
    }

    // Handles the body statement by statement, in order, because a later statement changes what
    // earlier ones set. Each branch must move i forward; statements it does not know are skipped
    // to their semicolon.
    std::optional<XkbSymbols> ReadBody(const std::vector<std::string>& t, const Section& section, int depth) {
        XkbSymbols symbols;
        std::string defaultType;
        bool ownName = false;
        for (size_t i = section.begin; i < section.end;) {
            std::string w = Lower(t[i]);
            Merge mode = Merge::kOverride;
            if (w == "augment" || w == "override" || w == "replace" || w == "include") {
                // Before a string these words include another section in that mode; before
                // anything else they set the mode of the one statement that follows. A plain
                // include overrides.
                mode = w == "augment" ? Merge::kAugment : w == "replace" ? Merge::kReplace : Merge::kOverride;
                if (i + 1 < section.end && t[i + 1][0] == '"') {
                    if (!Include(symbols, std::string_view(t[i + 1]).substr(1), mode, depth))
                        return std::nullopt;
                    i += 2;
                    // The semicolon after an include is optional.
                    if (i < section.end && t[i] == ";") ++i;
                    continue;
                }
                ++i;
                w = i < section.end ? Lower(t[i]) : "";
            }
            if (w == "name") {
                size_t j = i;
                while (j < section.end && t[j] != ";" && t[j][0] != '"') ++j;
                // The section's first own name replaces one that came with an include. Once it is
                // set, further name statements, such as those for other groups, do not change it.
                if (j < section.end && t[j][0] == '"' && (!ownName || symbols.name.empty())) {
                    symbols.name = t[j].substr(1);
                    ownName = true;
                }
                i = SkipStatement(t, i, section.end);
            } else if (w == "key" && i + 1 < section.end && t[i + 1] == ".") {
                size_t j = i;
                while (j < section.end && t[j] != ";" && t[j][0] != '"') ++j;
                // Matches key.type[...] = "...", which sets the type for the keys after it in this
                // section. Keys already read keep theirs, and an included section starts without a
                // default.
                if (j < section.end && t[j][0] == '"' && i + 2 < section.end && Lower(t[i + 2]) == "type") {
                    defaultType = t[j].substr(1);
                }
                i = SkipStatement(t, i, section.end);
            } else if (w == "key" && i + 2 < section.end && t[i + 1].front() == '<' && t[i + 2] == "{") {
                // Drops the angle brackets: <AE01> has 6 characters, and the 4 after the first are
                // AE01.
                std::string name = t[i + 1].substr(1, t[i + 1].size() - 2);
                size_t bodyBegin = i + 3;
                size_t j = bodyBegin;
                // Starts at 1 for the brace that was already matched, so the loop stops with j on
                // the closing brace of the key.
                for (int d = 1; j < section.end; ++j) {
                    if (t[j] == "{") ++d;
                    if (t[j] == "}" && --d == 0) break;
                }
                XkbKey key = ParseKeyBody(t, bodyBegin, j, defaultType);
                MergeKey(symbols.keys[name], key, mode);
                i = SkipStatement(t, j, section.end);
            } else {
                i = SkipStatement(t, i, section.end);
            }
        }
        return symbols;
    }

    std::filesystem::path dir_;
    std::string& error_;
};

}  // namespace

// Fills two maps, name to keysym value and value to character. Two are needed because the value
// often differs from the code: ecaron is 0x01ec but stands for U+011B. Returns false if no
// definition was found, so that a wrong file counts as a failure.
bool KeysymTable::Load(const std::filesystem::path& header) {
    auto text = ReadText(header);
    if (!text) return false;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("#define XK_", 0) != 0) continue;
        // 11 is the length of "#define XK_"; the search for the code below skips the same prefix
        // and the name.
        std::istringstream words(line.substr(11));
        std::string name;
        std::string value;
        words >> name >> value;
        if (value.rfind("0x", 0) != 0) continue;
        auto number = ParseHex(std::string_view(value).substr(2));
        if (!number) continue;
        // emplace keeps the first entry, so neither a repeated name nor a second name for the same
        // value changes what is stored.
        byName_.emplace(name, *number);
        size_t u = line.find("U+", 11 + name.size());
        if (u != std::string::npos) {
            size_t end = u + 2;
            while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
            if (auto code = ParseHex(std::string_view(line).substr(u + 2, end - u - 2))) {
                unicodeByValue_.emplace(*number, *code);
            }
        } else if ((*number >= 0x20 && *number <= 0x7E) || (*number >= 0xA0 && *number <= 0xFF)) {
            // Without a code in the comment, a value in the printable Latin-1 ranges is its own
            // character. Other values, such as those of dead keys, get no character.
            unicodeByValue_.emplace(*number, *number);
        }
    }
    return !byName_.empty();
}

// Returns nothing for unknown names and for keysyms that stand for no character. Names and plain
// numbers need a loaded table.
std::optional<char32_t> KeysymTable::Character(std::string_view keysym) const {
    std::optional<uint32_t> value;
    // U and four to six hexadecimal digits give the code directly. A name such as Uacute also has
    // this length, but its rest is not hexadecimal, so it goes on to the lookup by name.
    if (keysym.size() >= 5 && keysym[0] == 'U' && keysym.size() <= 7) {
        if (auto code = ParseHex(keysym.substr(1)); code && *code <= 0x10FFFF) return *code;
    }
    if (keysym.size() > 2 && keysym[0] == '0' && (keysym[1] == 'x' || keysym[1] == 'X')) {
        value = ParseHex(keysym.substr(2));
    } else if (auto it = byName_.find(keysym); it != byName_.end()) {
        value = it->second;
    }
    if (!value) return std::nullopt;
    // Values from 0x01000000 hold the Unicode code as an offset: 0x100015f gives 0x15F. The others
    // need the table.
    if (*value >= 0x01000000 && *value <= 0x0110FFFF) return *value - 0x01000000;
    if (auto it = unicodeByValue_.find(*value); it != unicodeByValue_.end()) return it->second;
    return std::nullopt;
}

// Maps an X dead key to the id used in layout files, or to nothing if there is no counterpart, as
// for dead_belowdot. The layout's keys and the Compose pairs must be mapped with the same greek
// flag, or the pairs would be filed under ids that no key gives.
std::optional<uint16_t> DeadKeyOfKeysym(std::string_view keysym, bool greek) {
    static const std::map<std::string_view, uint16_t> kIds{
        {"dead_caron", 1},       {"dead_acute", 2},   {"dead_grave", 3},     {"dead_circumflex", 4},
        {"dead_diaeresis", 5},   {"dead_tilde", 6},   {"dead_abovering", 7}, {"dead_cedilla", 8},
        {"dead_doubleacute", 9}, {"dead_ogonek", 10}, {"dead_stroke", 11},   {"dead_breve", 12},
        {"dead_abovedot", 13},   {"dead_macron", 17}};
    // Tested before the table, which holds the ids 2 and 5 for the same two names.
    if (greek && keysym == "dead_acute") return 15;
    if (greek && keysym == "dead_diaeresis") return 14;
    auto it = kIds.find(keysym);
    if (it == kIds.end()) return std::nullopt;
    return it->second;
}

// error should be empty on entry, because a message already in it would be kept instead of the new
// one.
std::optional<XkbSymbols> ReadXkbSymbols(const std::filesystem::path& dir, const std::string& layout,
                                         const std::string& variant, std::string& error) {
    SymbolsReader reader(dir, error);
    return reader.Read(layout, variant, 0);
}

// Keeps the lines that consist of exactly two keys, the first a dead key, with a result in quotes.
// Other lines are passed over without an error; only a file that cannot be read fails.
std::optional<std::vector<ComposePair>> ReadDeadKeyCompose(const std::filesystem::path& file,
                                                           std::string& error) {
    auto text = ReadText(file);
    if (!text) {
        error = "cannot read Compose file " + file.string();
        return std::nullopt;
    }
    std::vector<ComposePair> pairs;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> events;
        size_t i = 0;
        // Collects the names in angle brackets at the start of the line and stops at the first
        // other character. Blank lines and comments thus give no events, and i is left just behind
        // the last one.
        while (true) {
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            if (i >= line.size() || line[i] != '<') break;
            size_t end = line.find('>', i);
            if (end == std::string::npos) break;
            events.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        }
        if (events.size() != 2 || events[0].rfind("dead_", 0) != 0) continue;
        size_t colon = line.find(':', i);
        // The quote is looked for after the colon; a line without a colon or without a quoted
        // result is skipped.
        size_t open = colon == std::string::npos ? colon : line.find('"', colon);
        if (open == std::string::npos) continue;
        std::string result;
        bool closed = false;
        for (size_t j = open + 1; j < line.size(); ++j) {
            if (line[j] == '"') {
                closed = true;
                break;
            }
            // A backslash takes the next character as it is, so a result that is itself a quote
            // can be read.
            if (line[j] == '\\' && j + 1 < line.size()) ++j;
            result.push_back(line[j]);
        }
        if (!closed) continue;
        auto utf16 = Utf8ToUtf16(result);
        if (!utf16) continue;
        std::u32string codes;
        for (size_t k = 0; k < utf16->size(); ++k) {
            char32_t c = (*utf16)[k];
            // Joins a surrogate pair into one code: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600. The number of codes then tells the caller whether the result is a single
            // character.
            if (c >= 0xD800 && c < 0xDC00 && k + 1 < utf16->size())
                c = 0x10000 + ((c - 0xD800) << 10) + ((*utf16)[++k] - 0xDC00);
            codes.push_back(c);
        }
        pairs.push_back({events[0], events[1], codes});
    }
    return pairs;
}

// Ties XKB key names to rows and indices of the key grid. The list is built on the first call and
// kept, so the reference stays valid. Its order is also the order of keys in the imported source.
const std::vector<XkbKeyPlace>& XkbKeyPlaces() {
    static const std::vector<XkbKeyPlace> kPlaces = [] {
        static const char* const kNames[] = {
            "AE01", "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09", "AE10", "AE11", "AE12",
            "AD01", "AD02", "AD03", "AD04", "AD05", "AD06", "AD07", "AD08", "AD09", "AD10", "AD11", "AD12",
            "AC01", "AC02", "AC03", "AC04", "AC05", "AC06", "AC07", "AC08", "AC09", "AC10", "AC11", "AB01",
            "AB02", "AB03", "AB04", "AB05", "AB06", "AB07", "AB08", "AB09", "AB10", "TLDE", "BKSL"};
        std::vector<XkbKeyPlace> places;
        // Keys in the grid rows 2 to 5. The sum, 47, must equal the number of names above, because
        // n runs through them across all rows; the name at 45, TLDE, lands in row 5 at index 10.
        const int counts[] = {12, 12, 11, 12};
        size_t n = 0;
        for (int row = 0; row < 4; ++row) {
            for (int k = 0; k < counts[row]; ++k) places.push_back({kNames[n++], row + 2, k});
        }
        return places;
    }();
    return kPlaces;
}

// Sets source on success alone. On failure error says why, and warnings may already hold entries.
ImportResult ImportXkb(const ImportOptions& options) {
    ImportResult result;
    std::string file = options.layout;
    std::string variant;
    if (size_t open = file.find('('); open != std::string::npos) {
        // The closing parenthesis must be the last character. For cz(qwerty), 10 characters with
        // the opening one at 2, the variant is the 10 - 2 - 2 = 6 characters between them.
        if (file.back() != ')') {
            result.error = "layout \"" + options.layout + "\" is not LAYOUT or LAYOUT(VARIANT)";
            return result;
        }
        variant = file.substr(open + 1, file.size() - open - 2);
        file.erase(open);
    }
    // Checked after the variant is cut off, so that (basic) without a file name is refused as
    // well.
    if (file.empty() || file.find('/') != std::string::npos || file.find("..") != std::string::npos) {
        result.error = "layout \"" + options.layout + "\" is not a symbols file name";
        return result;
    }
    KeysymTable keysyms;
    if (!keysyms.Load(options.keysymHeader)) {
        result.error = "cannot read keysyms from " + options.keysymHeader.string();
        return result;
    }
    auto symbols = ReadXkbSymbols(options.symbolsDir, file, variant, result.error);
    if (!symbols) return result;
    auto compose = ReadDeadKeyCompose(options.composeFile, result.error);
    if (!compose) return result;

    auto warn = [&](std::string message) { result.warnings.push_back(std::move(message)); };
    const lxkfull::KeyGrid grid = lxkfull::MakeKeyGrid();

    // Has to be known before any dead key is mapped. The first two levels alone are examined, so
    // Greek letters on AltGr do not make a layout Greek.
    bool greek = false;
    for (const auto& [name, key] : symbols->keys) {
        for (size_t level = 0; level < std::min<size_t>(2, key.levels.size()); ++level) {
            auto c = keysyms.Character(key.levels[level]);
            if (c && *c >= 0x0370 && *c <= 0x03FF) greek = true;
        }
    }

    // The value of one level: a character, a dead-key id, or nothing (with a warning when something
    // was there that a layout file cannot carry).
    auto levelValue = [&](const XkbKeyPlace& place, const XkbKey& key,
                          size_t level) -> std::optional<uint16_t> {
        // A level that is absent or NoSymbol is no loss and gives no warning.
        if (level >= key.levels.size() || key.levels[level].empty()) return std::nullopt;
        const std::string& sym = key.levels[level];
        std::string where =
            std::string("<") + place.xkbName + "> level " + std::to_string(level + 1) + " " + sym;
        // Dead keys are handled before the character lookup, which would find nothing and give the
        // wrong warning. Ids and characters share one number space: below kDeadKeyLimit is a dead
        // key, anything else a character.
        if (sym.rfind("dead_", 0) == 0) {
            if (auto id = DeadKeyOfKeysym(sym, greek)) return *id;
            warn(where + ": no dead key of the layout file stands for it; left out");
            return std::nullopt;
        }
        auto c = keysyms.Character(sym);
        if (!c) {
            // VoidSymbol says that the level gives nothing, so leaving it out needs no warning.
            if (sym != "VoidSymbol") warn(where + ": no Unicode character; left out");
            return std::nullopt;
        }
        if (*c > 0xFFFF) {
            warn(where + ": " + HexCode(*c) + " lies outside 16 bits; left out");
            return std::nullopt;
        }
        // A character below the limit would be read back as a dead key, and half of a surrogate
        // pair is no character by itself.
        if (*c < lxkfull::kDeadKeyLimit || (*c >= 0xD800 && *c <= 0xDFFF)) {
            warn(where + ": a control character the layout file cannot carry; left out");
            return std::nullopt;
        }
        return static_cast<uint16_t>(*c);
    };

    // One key line of the source, kept apart from the text until all keys are done.
    struct Line {
        std::string key;
        size_t slot;
        uint16_t value;
    };
    // keyComments and keyLines run in parallel, one entry per key place. Both are extended before
    // the key is looked up, so an undefined key keeps its comment and has no lines.
    std::vector<std::string> keyComments;
    std::vector<std::vector<Line>> keyLines;
    // Characters that some key gives; a composition whose base is not among them could not be
    // typed.
    std::set<uint16_t> reachable;
    std::set<uint16_t> deadKeys;
    for (const XkbKeyPlace& place : XkbKeyPlaces()) {
        const lxkfull::Key* gridKey = grid.At(place.row, place.index);
        std::string label = Utf16ToUtf8(gridKey->label);
        keyComments.push_back(std::string("# <") + place.xkbName + "> -> key " + label);
        keyLines.emplace_back();
        auto it = symbols->keys.find(place.xkbName);
        if (it == symbols->keys.end()) {
            warn(std::string("<") + place.xkbName + "> is not defined; key " + label + " keeps its labels");
            continue;
        }
        const XkbKey& key = it->second;
        auto normal = levelValue(place, key, 0);
        auto shift = levelValue(place, key, 1);
        auto altGr = levelValue(place, key, 2);
        // Caps Lock gives a letter's capital: the second level of an alphabetic key type, else the
        // capital of the first level (as X capitalizes a keysym that the key type leaves alone), and
        // the fifth level of a key whose type has one for Lock; any other key gives its first level.
        std::optional<uint16_t> caps = normal;
        const std::string& type = key.type;
        // The case functions below apply to characters, and a dead-key id would be mistaken for
        // one.
        bool isCharacter = normal && *normal >= lxkfull::kDeadKeyLimit;
        // X gives a key without a type the alphabetic one when its second level is the capital of
        // the first, as in [ q, Q ].
        bool automaticAlphabetic = type.empty() && isCharacter && shift && u_islower(*normal) &&
                                   u_toupper(*normal) == static_cast<UChar32>(*shift);
        std::optional<uint16_t> locked;
        // Index 4 is the fifth level. For [ ssharp, question, backslash, questiondown, U1E9E ]
        // Caps Lock gives ẞ; without a usable fifth level the rules below apply.
        if (type == "FOUR_LEVEL_PLUS_LOCK") locked = levelValue(place, key, 4);
        if (locked) {
            caps = locked;
        } else if (type.find("ALPHABETIC") != std::string::npos || automaticAlphabetic) {
            caps = shift;
        } else if (isCharacter && u_islower(*normal) && u_toupper(*normal) != static_cast<UChar32>(*normal) &&
                   u_toupper(*normal) <= 0xFFFF) {
            // Reached by keys such as [ ecaron, 2, at ], where Shift gives a digit but Caps Lock
            // should give Ě.
            caps = static_cast<uint16_t>(u_toupper(*normal));
        }
        // A key without a Shift or AltGr level gives its first level there, as the X key types do.
        bool hasShift = key.levels.size() > 1 && !key.levels[1].empty();
        bool hasAltGr = key.levels.size() > 2 && !key.levels[2].empty();
        if (!hasShift) shift = normal;
        if (!hasAltGr) altGr = normal;
        // The order must match the slot numbers and the words in kSlots below, since the index is
        // used for both.
        const std::optional<uint16_t> values[] = {normal, shift, caps, altGr};
        for (size_t slot = 0; slot < lxkfull::kSlotCount; ++slot) {
            if (!values[slot]) continue;
            keyLines.back().push_back({label, slot, *values[slot]});
            // Sorts each value into one of the two sets that the selection of compositions relies
            // on.
            if (*values[slot] < lxkfull::kDeadKeyLimit) {
                deadKeys.insert(*values[slot]);
            } else {
                reachable.insert(*values[slot]);
            }
        }
    }

    // Compositions for the layout's dead keys whose base a key of the layout gives.
    std::map<uint16_t, std::vector<std::pair<uint16_t, uint16_t>>> pairsByDead;
    // Remembers the order in which dead keys first gain a pair, because the map sorts them by id.
    // Both must hold the same dead keys.
    std::vector<uint16_t> deadOrder;
    std::set<std::pair<uint16_t, uint16_t>> seen;
    for (const ComposePair& pair : *compose) {
        auto dead = DeadKeyOfKeysym(pair.deadKeysym, greek);
        if (!dead || !deadKeys.count(*dead)) continue;
        auto base = keysyms.Character(pair.baseKeysym);
        // Pairs out of the layout's reach are dropped without a warning, as nobody could type
        // them. A base that is itself a dead key has no character and goes the same way.
        if (!base || *base > 0xFFFF || !reachable.count(static_cast<uint16_t>(*base))) continue;
        std::string where = "Compose <" + pair.deadKeysym + "> <" + pair.baseKeysym + ">";
        if (pair.result.size() != 1) {
            warn(where + ": the result is not one character; left out");
            continue;
        }
        char32_t r = pair.result[0];
        if (r > 0xFFFF || r < lxkfull::kDeadKeyLimit || (r >= 0xD800 && r <= 0xDFFF)) {
            warn(where + ": the result " + HexCode(r) + " cannot be carried; left out");
            continue;
        }
        // The first usable result for a dead key and base wins; a second one would be refused by
        // the compiler. A pair dropped above was not recorded, so it does not block a later usable
        // one.
        if (!seen.insert({*dead, static_cast<uint16_t>(*base)}).second) continue;
        if (!pairsByDead.count(*dead)) deadOrder.push_back(*dead);
        pairsByDead[*dead].emplace_back(static_cast<uint16_t>(*base), static_cast<uint16_t>(r));
    }

    // Keep within the readers' limits: 24 records in all, 23 tables; the largest tables give way first,
    // letters before other characters.
    size_t assignmentRecords = 0;
    // A slot costs one record as soon as any key uses it, so there are at most four assignment
    // records. With all four in use, 24 - 4 = 20 tables remain.
    for (size_t slot = 0; slot < lxkfull::kSlotCount; ++slot) {
        bool any = false;
        for (const auto& lines : keyLines) {
            for (const Line& l : lines) any = any || l.slot == slot;
        }
        assignmentRecords += any ? 1 : 0;
    }
    size_t budget = std::min(lxlayout::kMaxCompositionTables, lxlayout::kMaxNameRecords - assignmentRecords);
    // Rounds up for each dead key by itself, since a table belongs to one dead key. With 62 pairs
    // to a record, 62 pairs need one table and 63 need two.
    auto tablesNeeded = [&] {
        size_t n = 0;
        for (const auto& [dead, pairs] : pairsByDead)
            n += (pairs.size() + kMaxEntriesPerRecord - 1) / kMaxEntriesPerRecord;
        return n;
    };
    // Each pass frees exactly one table, so the loop ends. With 62 to a table, 130 pairs are cut
    // to 124, then 62, then none.
    while (tablesNeeded() > budget) {
        auto largest =
            std::max_element(pairsByDead.begin(), pairsByDead.end(),
                             [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
        auto& pairs = largest->second;
        // Moves letters to the front because the cut below takes pairs from the end. The stable
        // form keeps the Compose order within both groups.
        std::stable_partition(pairs.begin(), pairs.end(),
                              [](const auto& p) { return u_isalpha(p.first) != 0; });
        // Cuts back to the next lower multiple of a full table. The list is not empty here, as
        // empty ones are erased below, so the subtraction cannot wrap around.
        size_t keep = ((pairs.size() - 1) / kMaxEntriesPerRecord) * kMaxEntriesPerRecord;
        warn(std::string("dead key ") + DeadKeyName(largest->first) + ": " +
             std::to_string(pairs.size() - keep) + " compositions left out to stay within 24 records");
        pairs.resize(keep);
        // The dead key must leave both containers, or the output would still print a heading for
        // it.
        if (pairs.empty()) {
            deadOrder.erase(std::find(deadOrder.begin(), deadOrder.end(), largest->first));
            pairsByDead.erase(largest);
        }
    }

    std::string out;
    // Falls back to the layout name as it was given, with the variant, if no section had a name.
    std::string title = symbols->name.empty() ? options.layout : symbols->name;
    out += "# " + title + ": imported from xkb-data symbols/" + file +
           (variant.empty() ? "" : "(" + variant + ")") + " and the Compose table " +
           options.composeFile.filename().string() + ".\n";
    out += "# Made by `lxppk import-xkb`; edit the import, not this file (see regenerate.sh).\n";
    // An id or text from the options takes precedence over the title. A string beyond the
    // compiler's length limit is not shortened here; it makes the check at the end fail.
    auto name = [&](const std::optional<std::string>& given, const char* keyword) {
        auto text = Utf8ToUtf16(given.value_or(title));
        out += std::string(keyword) + " " + QuoteText(text.value_or(u"")) + "\n";
    };
    name(options.id, "id");
    name(options.text, "text");
    const char* kSlots[] = {"normal", "shift", "caps", "altgr"};
    for (size_t k = 0; k < keyLines.size(); ++k) {
        out += "\n" + keyComments[k] + "\n";
        for (const Line& l : keyLines[k]) {
            out += "key " + l.key + " " + kSlots[l.slot] + " " + FormatUnit(l.value, true) + "\n";
        }
    }
    // Written after all keys, in the order the dead keys came up in the Compose file.
    for (uint16_t dead : deadOrder) {
        out += std::string("\n# ") + DeadKeyName(dead) + "\n";
        for (const auto& [base, composed] : pairsByDead[dead]) {
            out += std::string("compose ") + DeadKeyName(dead) + " " + FormatUnit(base, false) + " " +
                   FormatUnit(composed, true) + "\n";
        }
    }
    // Compiles the text before handing it out, so that whatever the compiler refuses becomes an
    // import error with the first diagnostic.
    CompileResult check = CompileSource(out);
    if (!check.file) {
        result.error =
            "the imported source does not compile: " + FormatDiagnostic("<import>", check.errors.front());
        return result;
    }
    result.source = std::move(out);
    return result;
}

}  // namespace lxppk
