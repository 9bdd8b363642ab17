/*
 * Turns the bytes of a KLC keyboard layout source into the text of this tool's own layout source,
 * with warnings for what could not be carried over. ImportKlc runs three passes: DecodeLines makes
 * lines of code points, Parse checks them and fills a Klc, and Import maps that Klc to grid keys,
 * slots and dead-key ids and writes the source. Malformed input throws a Refusal, which ends the
 * import with an error; content that is well formed but has no place in the layout file only adds
 * a warning. The finished text goes through CompileSource before it is returned.
 */
#include "klc_import.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "keygrid.h"
#include "layout_format.h"
#include "xkb_import.h"

namespace lxppk {
namespace {

// A scan code as the file writes it: two digits, four for the extended ones.
std::string ScanCodeText(uint32_t sc) {
    // Sixteen bytes hold the longest result, eight hex digits and the terminator. 0x1E gives "1e"
    // and 0xE01D gives "e01d".
    char buffer[16];
    snprintf(buffer, sizeof buffer, sc > 0xFF ? "%04x" : "%02x", static_cast<unsigned>(sc));
    return buffer;
}

std::string Hex4(char32_t c) {
    // Four digits are the least, not the most: U+00B4 gives "00B4", while a code point above 16
    // bits such as U+1F600 gives five digits, "1F600".
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(c));
    return buffer;
}

// Does no range check of its own. Its input comes from tokens, and DecodeLines has already refused
// lone surrogates and values above 0x10FFFF. U+20AC takes the three-byte branch and gives E2 82
// AC.
std::string ToUtf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The reader's failure: thrown inside this file only and turned into the result's error at the edge.
struct Refusal {
    // Counted from 1; 0 means that the failure belongs to no single line.
    size_t line;
    std::string message;
};

// Being noreturn, it lets callers go on after a failed check as if the check had passed, for
// instance to read an optional right after testing it.
[[noreturn]] void Refuse(size_t line, std::string message) {
    throw Refusal{line, std::move(message)};
}

// The file as lines of code points. A byte-order mark picks UTF-16 (either order) or UTF-8; without
// one the text must be UTF-8, since UTF-16 without a mark cannot be told apart reliably.
std::vector<std::u32string> DecodeLines(std::span<const uint8_t> bytes) {
    std::u32string text;
    size_t line = 1;
    // Decoding counts line feeds as it goes, so a bad sequence can be reported with its line
    // before the text is split into lines.
    auto push = [&](char32_t c) {
        text.push_back(c);
        if (c == U'\n') ++line;
    };
    if (bytes.size() >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        // An even size is also what lets unit() read bytes i and i + 1 for each even i below the
        // size.
        if (bytes.size() % 2 != 0) Refuse(0, "UTF-16 text of an odd number of bytes (cut short?)");
        auto unit = [&](size_t i) -> char16_t {
            return little ? static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8))
                          : static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]);
        };
        for (size_t i = 2; i < bytes.size(); i += 2) {
            char32_t c = unit(i);
            if (c >= 0xD800 && c < 0xDC00) {
                if (i + 2 >= bytes.size()) Refuse(line, "a UTF-16 high surrogate without its low half");
                char32_t low = unit(i + 2);
                if (low < 0xDC00 || low > 0xDFFF)
                    Refuse(line, "a UTF-16 high surrogate without its low half");
                // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra step of i then passes over the low half, which would
                // otherwise be refused as a lone one on the next turn.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                Refuse(line, "a UTF-16 low surrogate without its high half");
            }
            push(c);
        }
    } else {
        // Starts behind the three bytes of a UTF-8 mark, so that the mark does not become part of
        // the first keyword.
        size_t i = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
        while (i < bytes.size()) {
            uint8_t b = bytes[i];
            // The lead byte's high bits give the length of the sequence; 0 marks a byte that
            // cannot start one, such as a continuation byte.
            size_t length = b < 0x80             ? 1
                            : (b & 0xE0) == 0xC0 ? 2
                            : (b & 0xF0) == 0xE0 ? 3
                            : (b & 0xF8) == 0xF0 ? 4
                                                 : 0;
            if (length == 0 || i + length > bytes.size())
                Refuse(line, "text that is not UTF-8 (and no UTF-16 byte-order mark)");
            // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for
            // lengths 2, 3 and 4. For E2 82 AC, c goes from 2 to 0x82 to 0x20AC.
            char32_t c = length == 1 ? b : b & (0x7F >> length);
            for (size_t k = 1; k < length; ++k) {
                if ((bytes[i + k] & 0xC0) != 0x80)
                    Refuse(line, "text that is not UTF-8 (and no UTF-16 byte-order mark)");
                c = (c << 6) | (bytes[i + k] & 0x3F);
            }
            // Indexed by length: the smallest code point that needs that many bytes. Anything
            // lower is an overlong form, such as C0 80, which decodes to 0 and is refused because
            // two bytes start at 0x80.
            static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                Refuse(line, "text that is not UTF-8 (and no UTF-16 byte-order mark)");
            push(c);
            i += length;
        }
    }
    std::vector<std::u32string> lines;
    size_t start = 0;
    // With <= the text after the last line feed counts as a line even when it is empty. Empty
    // input therefore gives one empty line, and Parse has a last line number of at least 1 to
    // report.
    while (start <= text.size()) {
        size_t end = text.find(U'\n', start);
        if (end == std::u32string::npos) end = text.size();
        std::u32string one = text.substr(start, end - start);
        // Dropped before the length check, so files with CR LF and with LF alone have the same
        // limit.
        if (!one.empty() && one.back() == U'\r') one.pop_back();
        if (one.size() > kMaxKlcLineChars)
            Refuse(lines.size() + 1,
                   "a line longer than " + std::to_string(kMaxKlcLineChars) + " characters");
        // Text in UTF-16 without a mark can pass as UTF-8 when its characters are ASCII, because
        // the zero bytes are valid there. The zeros give it away here.
        if (one.find(U'\0') != std::u32string::npos)
            Refuse(lines.size() + 1, "a NUL character in the text (UTF-16 without its byte-order mark?)");
        lines.push_back(std::move(one));
        start = end + 1;
    }
    return lines;
}

// The quoted flag outlives the quotes themselves, because several fields may not be quoted and a
// quoted word does not count as a keyword.
struct Token {
    std::u32string text;
    bool quoted = false;
};

// Splits a line at blanks; "//" anywhere and ";" at the start of a field begin a comment, and double
// quotes hold a field with blanks.
std::vector<Token> Tokenize(const std::u32string& line, size_t lineNumber) {
    // A line such as `1e A 1 0061 0041 // a` gives five tokens. A blank line or one with only a
    // comment gives none, and Parse skips it.
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char32_t c = line[i];
        if (c == U' ' || c == U'\t') {
            ++i;
        } else if (c == U';' || (c == U'/' && i + 1 < line.size() && line[i + 1] == U'/')) {
            break;
        } else if (c == U'"') {
            // There is no escape: the next double quote closes the field. Comment signs between
            // the quotes are plain text, and "" gives an empty quoted token.
            size_t end = line.find(U'"', i + 1);
            if (end == std::u32string::npos) Refuse(lineNumber, "a quoted text without its closing quote");
            tokens.push_back({line.substr(i + 1, end - i - 1), true});
            i = end + 1;
        } else {
            size_t start = i;
            // The branches above have ruled out a blank and "//" at this position, so the loop
            // takes at least one character and the outer loop moves on. A semicolon or a double
            // quote inside the field is an ordinary character here.
            while (i < line.size() && line[i] != U' ' && line[i] != U'\t' &&
                   !(line[i] == U'/' && i + 1 < line.size() && line[i + 1] == U'/'))
                ++i;
            tokens.push_back({line.substr(start, i - start), false});
        }
    }
    return tokens;
}

std::string Show(const Token& t) {
    return "\"" + ToUtf8(t.text) + "\"";
}

// Empty text, text that is too long or a foreign character gives nullopt. maxDigits must not
// exceed 8, or the value would overflow its 32 bits; the callers here pass 4.
std::optional<uint32_t> ParseHexField(std::u32string_view text, size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    uint32_t value = 0;
    for (char32_t c : text) {
        int digit = c >= U'0' && c <= U'9'   ? int(c - U'0')
                    : c >= U'a' && c <= U'f' ? int(c - U'a' + 10)
                    : c >= U'A' && c <= U'F' ? int(c - U'A' + 10)
                                             : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

uint32_t Hex(const Token& t, size_t maxDigits, size_t line, const char* what) {
    // A quoted number is refused as well, whatever it holds.
    auto value = t.quoted ? std::nullopt : ParseHexField(t.text, maxDigits);
    if (!value)
        Refuse(line, std::string(what) + " " + Show(t) + " is not hexadecimal of 1 to " +
                         std::to_string(maxDigits) + " digits");
    return *value;
}

std::optional<uint32_t> Decimal(const Token& t) {
    // Four digits at most keep the value at 9999 or less, so the sum below cannot overflow.
    if (t.quoted || t.text.empty() || t.text.size() > 4) return std::nullopt;
    uint32_t value = 0;
    for (char32_t c : t.text) {
        if (c < U'0' || c > U'9') return std::nullopt;
        value = value * 10 + (c - U'0');
    }
    return value;
}

// One character field of LAYOUT, DEADKEY or LIGATURE.
struct Field {
    // value and dead have a meaning for kChar only. A kLigature field gets its characters from the
    // Ligature with the same virtual key and column.
    enum Kind { kNone, kChar, kLigature } kind = kNone;
    char32_t value = 0;
    bool dead = false;
};

// "-1" nothing, "%%" a ligature, four hex digits or one character itself, either with a trailing '@'
// for a dead key.
Field ParseField(const Token& t, size_t line) {
    std::u32string_view text = t.text;
    // Declared to return a Field only for its form: Refuse throws, so the code after a call to
    // bad() does not run.
    auto bad = [&]() -> Field {
        Refuse(line, "character field " + Show(t) + " is not -1, %%, 4 hex digits or one character");
    };
    if (t.quoted) bad();
    if (text == U"-1") return {};
    if (text == U"%%") return {Field::kLigature, 0, false};
    Field f{Field::kChar, 0, false};
    // The length test keeps a lone '@' as the character itself, while "@@" is '@' as a dead key.
    if (text.size() > 1 && text.back() == U'@') {
        f.dead = true;
        text.remove_suffix(1);
    }
    // The length decides between character and number: "5" is the digit itself, U+0035, and only
    // exactly four characters are read as hex. Import, not this function, drops values that a slot
    // cannot hold, such as surrogate halves.
    if (text.size() == 1) {
        f.value = text[0];
    } else if (text.size() == 4 && ParseHexField(text, 4)) {
        f.value = *ParseHexField(text, 4);
    } else {
        bad();
    }
    return f;
}

// One key of the LAYOUT section, in the file's own terms. columns runs parallel to
// Klc::shiftStates: columns[c] is what the key gives in state shiftStates[c], and Parse ensures
// that both have the same length.
struct LayoutRow {
    size_t line = 0;
    uint32_t scanCode = 0;
    std::string vk;
    // A bit set: Import reads bit 1 as Caps Lock acting like Shift, and bit 4 as Caps Lock
    // affecting AltGr. It stays 0 in an SGCap row.
    uint32_t cap = 0;
    bool sgCap = false;
    std::vector<Field> columns;
    std::vector<Field> sgCapColumns;  // the row after an SGCap row: Caps Lock's values of the first columns
};

// Parse lets base be a plain character only, but result may be marked dead, which chains to
// another dead key.
struct Pair {
    size_t line;
    Field base;
    Field result;
};

struct DeadTable {
    size_t line = 0;
    // The character from the DEADKEY line, not yet a dead-key id. It is unique in the file, yet
    // two different characters may later map to the same id.
    char32_t dead = 0;
    std::vector<Pair> pairs;
};

struct Ligature {
    size_t line = 0;
    std::string vk;
    // An index into Klc::shiftStates, not a shift state: with the states 0, 1, 2, 6 the column of
    // state 6 is 3.
    uint32_t column = 0;
    std::vector<char32_t> chars;
};

// What Parse found, still in the file's terms: scan codes, shift states and characters. Grid keys,
// slots and dead-key ids come in only with Import.
struct Klc {
    std::string kbdName;
    std::string kbdDescription;
    std::string localeName;
    std::vector<std::string> headerComments;  // COPYRIGHT, COMPANY, ... for the source's header
    // Complete before the first LAYOUT row, since LAYOUT is refused without states and a second
    // SHIFTSTATE section is refused too. The column indexes therefore stay valid.
    std::vector<uint32_t> shiftStates;        // one per column
    // Also tells whether the section was seen, as line numbers start at 1 and 0 means not yet.
    size_t shiftStateLine = 0;
    std::vector<LayoutRow> rows;
    std::vector<DeadTable> deadTables;
    std::vector<Ligature> ligatures;
    std::map<char32_t, std::string> deadNames;  // KEYNAME_DEAD
    size_t keyNames = 0;                        // KEYNAME and KEYNAME_EXT rows
    // Language id and text in the order of the file; Import takes the first one as the description
    // of the layout.
    std::vector<std::pair<uint32_t, std::string>> descriptions;
    std::vector<std::pair<uint32_t, std::string>> languageNames;
    bool shiftLock = false;
};

// Tells Parse how to read a line that does not start with a keyword.
enum class Section {
    kNone,
    kShiftState,
    kLayout,
    kDeadKey,
    kLigature,
    kKeyName,
    kKeyNameDead,
    kDescriptions,
    kLanguageNames,
    kAttributes
};

// Lets a name be written with or without quotes. The fields are joined with one blank, so wider
// gaps and the quotes themselves are lost.
std::string RestOfLine(const std::vector<Token>& tokens, size_t from) {
    std::string out;
    for (size_t i = from; i < tokens.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += ToUtf8(tokens[i].text);
    }
    return out;
}

// A quoted field gives an empty word, so a quoted "LAYOUT" starts no section and a quoted virtual
// key fails the name check.
std::string Word(const Token& t) {
    return t.quoted ? std::string() : ToUtf8(t.text);
}

// Walks the lines as a state machine. The first word is tried as a keyword before the line counts
// as a row of the open section, so a new section needs no end mark for the last one. The first
// violation throws; a Klc that is returned has one KBD line, one LAYOUT section and a column for
// state 0.
Klc Parse(const std::vector<std::u32string>& lines) {
    Klc klc;
    Section section = Section::kNone;
    bool sawKbd = false;
    bool sawLayout = false;
    bool ended = false;
    // Set by an SGCap row and cleared by the row after it. While it is set, any keyword line is
    // refused, so the pair cannot be torn apart by a new section.
    bool pendingSgCap = false;
    std::set<uint32_t> scanCodes;
    std::set<char32_t> deadChars;
    // One count for all the name sections together, so kMaxKlcNames limits their sum.
    size_t names = 0;
    for (size_t n = 0; n < lines.size() && !ended; ++n) {
        const size_t line = n + 1;
        std::vector<Token> t = Tokenize(lines[n], line);
        if (t.empty()) continue;
        const std::string keyword = Word(t[0]);
        auto needKbd = [&] {
            if (!sawKbd) Refuse(line, "the file must begin with a KBD line");
        };
        auto noSgCapPending = [&] {
            if (pendingSgCap)
                Refuse(line, "an SGCap row must be followed by its Caps Lock row (-1 -1 0 ...)");
        };
        if (keyword == "KBD") {
            if (sawKbd) Refuse(line, "a second KBD line");
            if (t.size() < 2 || t[1].quoted)
                Refuse(line, "KBD needs a layout name (KBD NAME \"DESCRIPTION\")");
            if (t.size() > 3) Refuse(line, "KBD takes a name and a quoted description");
            sawKbd = true;
            klc.kbdName = Word(t[1]);
            if (t.size() == 3) klc.kbdDescription = ToUtf8(t[2].text);
            // Closes the open section: a row right after a header statement is refused as unknown
            // instead of joining the section before it.
            section = Section::kNone;
            continue;
        }
        if (keyword == "COPYRIGHT" || keyword == "COMPANY" || keyword == "LOCALENAME" ||
            keyword == "LOCALEID" || keyword == "VERSION") {
            needKbd();
            noSgCapPending();
            if (t.size() != 2) Refuse(line, keyword + " takes one value");
            if (keyword == "LOCALENAME") klc.localeName = ToUtf8(t[1].text);
            // LOCALENAME is kept twice, as the source of the two-letter code in Import and as a
            // header comment.
            klc.headerComments.push_back(keyword + " " + ToUtf8(t[1].text));
            section = Section::kNone;
            continue;
        }
        static const std::map<std::string, Section> kSections{{"SHIFTSTATE", Section::kShiftState},
                                                              {"LAYOUT", Section::kLayout},
                                                              {"DEADKEY", Section::kDeadKey},
                                                              {"LIGATURE", Section::kLigature},
                                                              {"KEYNAME", Section::kKeyName},
                                                              {"KEYNAME_EXT", Section::kKeyName},
                                                              {"KEYNAME_DEAD", Section::kKeyNameDead},
                                                              {"DESCRIPTIONS", Section::kDescriptions},
                                                              {"LANGUAGENAMES", Section::kLanguageNames},
                                                              {"ATTRIBUTES", Section::kAttributes}};
        if (keyword == "ENDKBD") {
            needKbd();
            noSgCapPending();
            // Stops the loop, so the lines after ENDKBD are not even split into fields.
            ended = true;
            continue;
        }
        if (auto it = kSections.find(keyword); it != kSections.end()) {
            needKbd();
            noSgCapPending();
            section = it->second;
            // The one section keyword with a value of its own. It leaves by its own continue,
            // because the check below allows nothing else on a keyword's line.
            if (section == Section::kDeadKey) {
                if (t.size() != 2) Refuse(line, "DEADKEY takes the dead key's character in 4 hex digits");
                Field dead = ParseField(t[1], line);
                if (dead.kind != Field::kChar || dead.dead)
                    Refuse(line, "DEADKEY takes the dead key's character");
                if (!deadChars.insert(dead.value).second)
                    Refuse(line, "a second DEADKEY table for " + Hex4(dead.value));
                if (klc.deadTables.size() >= kMaxKlcDeadKeyTables)
                    Refuse(line, "more than " + std::to_string(kMaxKlcDeadKeyTables) + " DEADKEY tables");
                klc.deadTables.push_back({line, dead.value, {}});
                continue;
            }
            if (t.size() != 1) Refuse(line, keyword + " takes nothing on its own line");
            if (section == Section::kShiftState) {
                if (klc.shiftStateLine) Refuse(line, "a second SHIFTSTATE section");
                klc.shiftStateLine = line;
            }
            if (section == Section::kLayout) {
                if (sawLayout) Refuse(line, "a second LAYOUT section");
                // The number of states sets how many fields a LAYOUT row must have, so it has to
                // be known before the first row.
                if (klc.shiftStates.empty())
                    Refuse(line, "LAYOUT before SHIFTSTATE: its columns are not known");
                sawLayout = true;
            }
            continue;
        }
        needKbd();
        switch (section) {
            case Section::kNone:
                Refuse(line, "unknown statement \"" + ToUtf8(t[0].text) + "\"");
            case Section::kShiftState: {
                auto state = t.size() == 1 ? Decimal(t[0]) : std::nullopt;
                // Four bits, as StateName spells them out: Shift 1, Ctrl 2, Alt 4 and Kana 8.
                if (!state || *state > 15) Refuse(line, "a shift state is one number from 0 to 15");
                if (std::find(klc.shiftStates.begin(), klc.shiftStates.end(), *state) !=
                    klc.shiftStates.end())
                    Refuse(line, "shift state " + std::to_string(*state) + " listed twice");
                klc.shiftStates.push_back(*state);
                break;
            }
            case Section::kLayout: {
                // Must come before the ordinary row checks, because this row has -1 where they
                // want a scan code. It may hold fewer characters than there are states: with two
                // states it has four or five fields. The characters go to the row just stored.
                if (pendingSgCap) {
                    pendingSgCap = false;
                    if (t.size() < 4 || t.size() > 3 + klc.shiftStates.size() || Word(t[0]) != "-1" ||
                        Word(t[1]) != "-1" || Word(t[2]) != "0")
                        Refuse(line,
                               "the row after an SGCap row must be -1 -1 0 and its Caps Lock characters");
                    for (size_t i = 3; i < t.size(); ++i)
                        klc.rows.back().sgCapColumns.push_back(ParseField(t[i], line));
                    break;
                }
                if (klc.rows.size() >= kMaxKlcLayoutRows)
                    Refuse(line, "more than " + std::to_string(kMaxKlcLayoutRows) + " LAYOUT rows");
                if (t.size() != 3 + klc.shiftStates.size())
                    Refuse(line, "a LAYOUT row has a scan code, a virtual key, a Cap value and " +
                                     std::to_string(klc.shiftStates.size()) +
                                     " characters (one per shift state); this one has " +
                                     std::to_string(t.size()) + " fields");
                LayoutRow row;
                row.line = line;
                row.scanCode = Hex(t[0], 4, line, "scan code");
                // Compared as numbers, so "1e" and "1E" are the same key. Uniqueness here also
                // means that no grid key is filled twice, since PlaceOfScanCode gives different
                // codes different places.
                if (!scanCodes.insert(row.scanCode).second)
                    Refuse(line, "scan code " + ToUtf8(t[0].text) + " has a second LAYOUT row");
                row.vk = Word(t[1]);
                // Empty also stands for a quoted field, because Word turns that into an empty
                // string.
                if (row.vk.empty() || row.vk.size() > 16 ||
                    !std::all_of(row.vk.begin(), row.vk.end(), [](char c) {
                        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '_';
                    }))
                    Refuse(line, "virtual key " + Show(t[1]) + " is not a VK name");
                std::string cap = Word(t[2]);
                // Makes the SGCap mark match in any mix of upper and lower case.
                for (char& c : cap) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (cap == "SGCAP") {
                    row.sgCap = true;
                    pendingSgCap = true;
                } else {
                    auto value = Decimal(t[2]);
                    if (!value || *value > 7)
                        Refuse(line, "Cap value " + Show(t[2]) + " is not 0 to 7 or SGCap");
                    row.cap = *value;
                }
                for (size_t i = 3; i < t.size(); ++i) row.columns.push_back(ParseField(t[i], line));
                klc.rows.push_back(std::move(row));
                break;
            }
            case Section::kDeadKey: {
                if (t.size() != 2) Refuse(line, "a DEADKEY row is a base character and its result");
                // There is at least one table here: the section becomes kDeadKey only on a DEADKEY
                // line, which adds its table before any row is read.
                DeadTable& table = klc.deadTables.back();
                if (table.pairs.size() >= kMaxKlcPairsPerTable)
                    Refuse(line, "more than " + std::to_string(kMaxKlcPairsPerTable) +
                                     " pairs in one DEADKEY table");
                Pair pair{line, ParseField(t[0], line), ParseField(t[1], line)};
                if (pair.base.kind != Field::kChar || pair.base.dead)
                    Refuse(line, "a DEADKEY base is one character");
                if (pair.result.kind != Field::kChar) Refuse(line, "a DEADKEY result is one character");
                // A plain search is enough, as kMaxKlcPairsPerTable limits the table.
                for (const Pair& p : table.pairs) {
                    if (p.base.value == pair.base.value)
                        Refuse(line, "base " + Hex4(pair.base.value) + " composed twice in DEADKEY " +
                                         Hex4(table.dead));
                }
                table.pairs.push_back(pair);
                break;
            }
            case Section::kLigature: {
                if (t.size() < 3)
                    Refuse(line, "a LIGATURE row is a virtual key, a shift-state column and its characters");
                if (klc.ligatures.size() >= kMaxKlcLigatures)
                    Refuse(line, "more than " + std::to_string(kMaxKlcLigatures) + " LIGATURE rows");
                if (t.size() > 3 + 16) Refuse(line, "a ligature of more than 16 characters");
                Ligature lig;
                lig.line = line;
                lig.vk = Word(t[0]);
                auto column = Decimal(t[1]);
                if (!column) Refuse(line, "LIGATURE column " + Show(t[1]) + " is not a number");
                lig.column = *column;
                for (size_t i = 2; i < t.size(); ++i) {
                    Field f = ParseField(t[i], line);
                    if (f.kind != Field::kChar || f.dead) Refuse(line, "a ligature holds plain characters");
                    lig.chars.push_back(f.value);
                }
                klc.ligatures.push_back(std::move(lig));
                break;
            }
            case Section::kKeyName:
            case Section::kKeyNameDead:
            case Section::kDescriptions:
            case Section::kLanguageNames: {
                if (t.size() < 2) Refuse(line, "a name row is a code and a name");
                if (++names > kMaxKlcNames)
                    Refuse(line, "more than " + std::to_string(kMaxKlcNames) + " name rows");
                if (section == Section::kKeyName) {
                    // Called for its check alone. The names are not kept, just counted for one
                    // warning in Import.
                    Hex(t[0], 4, line, "scan code");
                    ++klc.keyNames;
                } else if (section == Section::kKeyNameDead) {
                    Field dead = ParseField(t[0], line);
                    if (dead.kind != Field::kChar || dead.dead)
                        Refuse(line, "KEYNAME_DEAD names a dead key's character");
                    // A later row for the same character replaces the earlier name.
                    klc.deadNames[dead.value] = RestOfLine(t, 1);
                } else {
                    uint32_t lcid = Hex(t[0], 4, line, "language id");
                    auto& list = section == Section::kDescriptions ? klc.descriptions : klc.languageNames;
                    list.emplace_back(lcid, RestOfLine(t, 1));
                }
                break;
            }
            case Section::kAttributes: {
                std::string attribute = Word(t[0]);
                if (t.size() != 1 || (attribute != "ALTGR" && attribute != "SHIFTLOCK" &&
                                      attribute != "LRM_RLM" && attribute != "KLLF_ALTGR" &&
                                      attribute != "KLLF_SHIFTLOCK" && attribute != "KLLF_LRM_RLM"))
                    Refuse(line, "unknown attribute " + Show(t[0]));
                // The one attribute with an effect here, in either spelling. ALTGR needs none, as
                // Import looks for shift state 6 instead.
                if (attribute.find("SHIFTLOCK") != std::string::npos) klc.shiftLock = true;
                break;
            }
        }
    }
    if (!sawKbd) Refuse(lines.size(), "no KBD line");
    if (!ended) Refuse(lines.size(), "the file ends without ENDKBD (cut short?)");
    if (pendingSgCap) Refuse(lines.size(), "an SGCap row without its Caps Lock row");
    if (!sawLayout) Refuse(lines.size(), "no LAYOUT section");
    // Import reads through normalColumn without a test in several places and relies on this check.
    if (std::find(klc.shiftStates.begin(), klc.shiftStates.end(), 0u) == klc.shiftStates.end())
        Refuse(klc.shiftStateLine, "SHIFTSTATE lacks state 0, the keys' unshifted characters");
    // Waits until all lines are read, because the LIGATURE rows may come after the LAYOUT rows
    // that use them.
    for (const LayoutRow& row : klc.rows) {
        for (size_t c = 0; c < row.columns.size(); ++c) {
            if (row.columns[c].kind != Field::kLigature) continue;
            bool found = std::any_of(klc.ligatures.begin(), klc.ligatures.end(),
                                     [&](const Ligature& l) { return l.vk == row.vk && l.column == c; });
            if (!found)
                Refuse(row.line,
                       "%% in column " + std::to_string(c) + " of VK " + row.vk + " has no LIGATURE row");
        }
    }
    return klc;
}

// The grid key of a scan code of the typewriter block, as the XKB import places its keys.
std::optional<size_t> PlaceOfScanCode(uint32_t sc) {
    // Four rows of 12, 12, 11 and 10 keys, then two single keys, fill the places 0 to 46 without
    // overlap. 0x1E, the first of the third row, gives 24. The result indexes XkbKeyPlaces, so the
    // numbers must follow its order.
    if (sc >= 0x02 && sc <= 0x0D) return sc - 0x02;
    if (sc >= 0x10 && sc <= 0x1B) return 12 + (sc - 0x10);
    if (sc >= 0x1E && sc <= 0x28) return 24 + (sc - 0x1E);
    if (sc >= 0x2C && sc <= 0x35) return 35 + (sc - 0x2C);
    if (sc == 0x29) return 45;
    if (sc == 0x2B) return 46;
    return std::nullopt;
}

std::string StateName(uint32_t state) {
    std::string name;
    if (state & 1) name += "Shift+";
    if (state & 2) name += "Ctrl+";
    if (state & 4) name += "Alt+";
    if (state & 8) name += "Kana+";
    if (name.empty()) return "none";
    // Drops the last plus sign: state 6 builds "Ctrl+Alt+" and returns "Ctrl+Alt".
    name.pop_back();
    return name;
}

// The dead-key id for a dead key's character: the marks the keyboard shows, the ASCII stand-ins that
// layouts use for them, the Greek meanings of ´ and ¨, then the words of its KEYNAME_DEAD name.
std::optional<uint16_t> DeadKeyOfChar(char32_t c, bool greek, const std::map<char32_t, std::string>& names) {
    // Must come before the table, which gives the same two characters other ids, 2 and 5.
    if (greek && c == 0x00B4) return 15;
    if (greek && c == 0x00A8) return 14;
    // Several characters may share an id: U+00B4 and the apostrophe both give 2. Import has to
    // expect two DEADKEY tables for one id because of this.
    static const std::map<char32_t, uint16_t> kIds{
        {0x02C7, 1},  {0x00B4, 2},  {0x0027, 2},  {0x0060, 3},  {0x02CB, 3},  {0x005E, 4},
        {0x02C6, 4},  {0x00A8, 5},  {0x0022, 5},  {0x007E, 6},  {0x02DC, 6},  {0x00B0, 7},
        {0x02DA, 7},  {0x00B8, 8},  {0x02DD, 9},  {0x02DB, 10}, {0x002D, 11}, {0x02D8, 12},
        {0x02D9, 13}, {0x0384, 15}, {0x0385, 16}, {0x00AF, 17}, {0x02C9, 17}};
    if (auto it = kIds.find(c); it != kIds.end()) return it->second;
    auto name = names.find(c);
    if (name == names.end()) return std::nullopt;
    std::vector<std::string> words;
    std::string word;
    // The added blank closes the last word, which would otherwise be left in word and lost.
    for (char ch : name->second + " ") {
        if (ch == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(ch);
        }
    }
    // Tries longer runs of words first, so that a specific name wins over a single word in it.
    // "CIRCUMFLEX ACCENT" is looked up as "CIRCUMFLEXACCENT", then "CIRCUMFLEX", then "ACCENT". A
    // name without words skips the loop.
    for (size_t take = std::min<size_t>(3, words.size()); take > 0; --take) {
        for (size_t from = 0; from + take <= words.size(); ++from) {
            std::string joined;
            for (size_t k = 0; k < take; ++k) joined += words[from + k];
            if (auto id = DeadKeyByName(joined)) return id;
        }
    }
    return std::nullopt;
}

// Works in a fixed order: the keys first, which also collects the characters and dead keys that
// some slot gives; then the compositions, which are filtered by those two sets; then the cut to
// the record limit; and last the text. Moving the compositions ahead of the keys would drop them
// all.
KlcImportResult Import(const Klc& klc, const KlcImportOptions& options) {
    KlcImportResult result;
    auto warn = [&](std::string message) { result.warnings.push_back(std::move(message)); };
    const lxkfull::KeyGrid grid = lxkfull::MakeKeyGrid();
    const auto& places = XkbKeyPlaces();

    auto columnOf = [&](uint32_t state) -> std::optional<size_t> {
        auto it = std::find(klc.shiftStates.begin(), klc.shiftStates.end(), state);
        if (it == klc.shiftStates.end()) return std::nullopt;
        return static_cast<size_t>(it - klc.shiftStates.begin());
    };
    // The states that have a slot: none, Shift, and Ctrl with Alt, which is AltGr. The last two
    // may be missing from the file; state 0 is there because Parse demands it.
    const std::optional<size_t> normalColumn = columnOf(0), shiftColumn = columnOf(1),
                                altGrColumn = columnOf(6);

    // Settled before any dead key is looked up, since the ids of ´ and ¨ depend on it. One
    // character from U+0370 to U+03FF, unshifted or shifted, is enough.
    bool greek = false;
    for (const LayoutRow& row : klc.rows) {
        for (auto column : {normalColumn, shiftColumn}) {
            if (!column) continue;
            const Field& f = row.columns[*column];
            if (f.kind == Field::kChar && f.value >= 0x0370 && f.value <= 0x03FF) greek = true;
        }
    }

    // Shared by the keys and the composition tables, so an unknown dead key is reported once, at
    // the first place that needs it.
    std::set<char32_t> warnedDead;
    auto deadId = [&](char32_t c, const std::string& where) -> std::optional<uint16_t> {
        auto id = DeadKeyOfChar(c, greek, klc.deadNames);
        if (!id && warnedDead.insert(c).second)
            warn(where + ": dead key " + Hex4(c) + " has no dead key of the layout file; left out");
        return id;
    };
    // The slot value of one field: a character, a dead-key id, or nothing (with a warning when the field
    // held something a layout file cannot carry).
    auto valueOf = [&](const LayoutRow& row, const Field& f, size_t column) -> std::optional<uint16_t> {
        std::string where = "scan code " + ScanCodeText(row.scanCode) + " (VK " + row.vk + ") shift state " +
                            std::to_string(klc.shiftStates[column]);
        char32_t c = f.value;
        if (f.kind == Field::kNone) return std::nullopt;
        if (f.kind == Field::kLigature) {
            auto lig = std::find_if(klc.ligatures.begin(), klc.ligatures.end(),
                                    [&](const Ligature& l) { return l.vk == row.vk && l.column == column; });
            // A ligature of exactly one character is just that character and goes on to the same
            // checks as a plain one.
            if (lig->chars.size() != 1) {
                warn(where + ": a ligature of " + std::to_string(lig->chars.size()) +
                     " characters, which a key of the layout file cannot type; left out");
                return std::nullopt;
            }
            c = lig->chars[0];
        } else if (f.dead) {
            return deadId(c, where);
        }
        if (c > 0xFFFF) {
            warn(where + ": U+" + Hex4(c) + " lies outside 16 bits; left out");
            return std::nullopt;
        }
        // Slot values below kDeadKeyLimit stand for dead-key ids, so a character in that range
        // would be taken for a dead key. Surrogate halves are no characters on their own.
        if (c < lxkfull::kDeadKeyLimit || (c >= 0xD800 && c <= 0xDFFF)) {
            warn(where + ": U+" + Hex4(c) + " is a character the layout file cannot carry; left out");
            return std::nullopt;
        }
        return static_cast<uint16_t>(c);
    };

    // One "key" statement of the source to come; slot indexes kSlots further down.
    struct Line {
        std::string key;
        size_t slot;
        uint16_t value;
    };
    // These three vectors run in parallel, with one entry for each LAYOUT row that has a grid key.
    // They must grow together, because the output step uses one index for all three.
    std::vector<std::string> keyComments;
    std::vector<std::vector<Line>> keyLines;
    std::vector<size_t> keyPlaces;
    // The plain characters that some slot gives. A composition is kept only if its base is in
    // here, as the base could not be typed otherwise.
    std::set<uint16_t> reachable;
    std::set<uint16_t> deadKeys;
    std::map<uint32_t, size_t> droppedByState;
    size_t capsShiftKeys = 0, capsAltGrKeys = 0;
    std::set<size_t> placed;
    for (const LayoutRow& row : klc.rows) {
        auto place = PlaceOfScanCode(row.scanCode);
        if (!place) {
            // A row without any character is skipped silently; only a loss of content earns a
            // warning.
            bool any = std::any_of(row.columns.begin(), row.columns.end(),
                                   [](const Field& f) { return f.kind != Field::kNone; });
            if (any)
                warn("scan code " + ScanCodeText(row.scanCode) + " (VK " + row.vk +
                     ") is no character key of the grid; left out");
            continue;
        }
        placed.insert(*place);
        const XkbKeyPlace& p = places[*place];
        std::string label = Utf16ToUtf8(grid.At(p.row, p.index)->label);
        keyComments.push_back("# scan code " + ScanCodeText(row.scanCode) + " (VK " + row.vk + ") -> key " +
                              label);
        keyLines.emplace_back();
        keyPlaces.push_back(*place);
        for (size_t c = 0; c < row.columns.size(); ++c) {
            // A column that the file lacks is an empty optional, which equals no index, so the
            // comparison is right for it too.
            if (c == normalColumn || c == shiftColumn || c == altGrColumn) continue;
            if (row.columns[c].kind != Field::kNone) ++droppedByState[klc.shiftStates[c]];
        }
        auto get = [&](std::optional<size_t> column) -> std::optional<uint16_t> {
            if (!column) return std::nullopt;
            return valueOf(row, row.columns[*column], *column);
        };
        std::optional<uint16_t> normal = get(normalColumn);
        std::optional<uint16_t> shift = get(shiftColumn);
        std::optional<uint16_t> altGr = get(altGrColumn);
        // Only for a field that is really empty. A value that was there but had to be dropped is a
        // matter for the warnings of valueOf and deadId.
        if (!normal && row.columns[*normalColumn].kind == Field::kNone)
            warn("scan code " + ScanCodeText(row.scanCode) + " gives nothing unshifted; key " + label +
                 " keeps its label there");
        // A state the row leaves empty gives the unshifted character, as the XKB import does for a key
        // without that level.
        if (!shift) shift = normal;
        if (!altGr) altGr = normal;
        // Caps Lock: the row after SGCap gives its own character; Cap bit 1 makes it act as Shift.
        std::optional<uint16_t> caps = normal;
        if (row.sgCap) {
            if (!row.sgCapColumns.empty() && row.sgCapColumns[0].kind != Field::kNone)
                caps = valueOf(row, row.sgCapColumns[0], *normalColumn);
            // Starts at 1 because the first value has just been used for the caps slot. The break
            // counts a key once, however many further values it has.
            for (size_t c = 1; c < row.sgCapColumns.size(); ++c) {
                if (row.sgCapColumns[c].kind != Field::kNone) {
                    ++capsShiftKeys;
                    break;
                }
            }
        } else if (row.cap & 1) {
            caps = shift;
        }
        if (row.cap & 4) ++capsAltGrKeys;
        // In the order of the slot numbers, the same as in kSlots; the two arrays must be changed
        // together.
        const std::optional<uint16_t> values[] = {normal, shift, caps, altGr};
        for (size_t slot = 0; slot < lxkfull::kSlotCount; ++slot) {
            if (!values[slot]) continue;
            keyLines.back().push_back({label, slot, *values[slot]});
            // The same boundary as in valueOf tells dead-key ids from characters.
            if (*values[slot] < lxkfull::kDeadKeyLimit) {
                deadKeys.insert(*values[slot]);
            } else {
                reachable.insert(*values[slot]);
            }
        }
    }
    for (const auto& [state, count] : droppedByState)
        warn("shift state " + std::to_string(state) + " (" + StateName(state) +
             ") has no slot: " + std::to_string(count) + " characters left out");
    if (capsShiftKeys)
        warn("Caps Lock with Shift (SGCap) on " + std::to_string(capsShiftKeys) +
             " keys has no slot (Shift wins over Caps Lock here); left out");
    if (capsAltGrKeys)
        warn("Caps Lock with AltGr (Cap 4) on " + std::to_string(capsAltGrKeys) +
             " keys has no slot; left out");
    if (klc.shiftLock) warn("SHIFTLOCK: Caps Lock works as Caps Lock here, not as Shift Lock");
    if (klc.keyNames)
        warn(std::to_string(klc.keyNames) +
             " KEYNAME/KEYNAME_EXT names left out: the keyboard labels its function keys itself");
    for (size_t i = 0; i < places.size(); ++i) {
        if (!placed.count(i)) {
            const XkbKeyPlace& p = places[i];
            warn("key " + Utf16ToUtf8(grid.At(p.row, p.index)->label) +
                 " has no LAYOUT row; it keeps its labels");
        }
    }

    // Compositions of the dead keys that some slot gives, for bases that some slot gives.
    std::map<uint16_t, std::vector<std::pair<uint16_t, uint16_t>>> pairsByDead;
    std::vector<uint16_t> deadOrder;
    std::set<std::pair<uint16_t, uint16_t>> seen;
    for (const DeadTable& table : klc.deadTables) {
        std::string where = "DEADKEY " + Hex4(table.dead);
        auto dead = deadId(table.dead, where);
        if (!dead) continue;
        // The test is on the id: a table for the apostrophe is kept when a key gives ´ as a dead
        // key, if both map to the same id.
        if (!deadKeys.count(*dead)) {
            warn(where + " is on no key of the grid; its " + std::to_string(table.pairs.size()) +
                 " pairs left out");
            continue;
        }
        std::vector<std::string> unreachable;
        for (const Pair& pair : table.pairs) {
            char32_t base = pair.base.value;
            if (base > 0xFFFF || !reachable.count(static_cast<uint16_t>(base))) {
                unreachable.push_back(Hex4(base));
                continue;
            }
            uint16_t value = 0;
            // A chained result is stored as the id of the next dead key, below kDeadKeyLimit,
            // where a finished character would be refused.
            if (pair.result.dead) {
                auto chained = deadId(pair.result.value, where + " base " + Hex4(base));
                if (!chained) continue;
                value = *chained;
            } else {
                char32_t r = pair.result.value;
                if (r > 0xFFFF || r < lxkfull::kDeadKeyLimit || (r >= 0xD800 && r <= 0xDFFF)) {
                    warn(where + " base " + Hex4(base) + ": the result U+" + Hex4(r) +
                         " cannot be carried; left out");
                    continue;
                }
                value = static_cast<uint16_t>(r);
            }
            // Comes after the checks of the result, so a pair that was dropped does not block a
            // usable one for the same base in a later table. Among usable pairs the first table
            // wins.
            if (!seen.insert({*dead, static_cast<uint16_t>(base)}).second) {
                warn(where + " base " + Hex4(base) + ": another table of dead key " + DeadKeyName(*dead) +
                     " composes it already; left out");
                continue;
            }
            // Must precede the next line, whose [] creates the entry and would make this test fail
            // for a new id.
            if (!pairsByDead.count(*dead)) deadOrder.push_back(*dead);
            pairsByDead[*dead].emplace_back(static_cast<uint16_t>(base), value);
        }
        if (!unreachable.empty()) {
            std::string list;
            // Names at most eight bases to keep the warning short; the count in the message covers
            // them all.
            for (size_t i = 0; i < unreachable.size() && i < 8; ++i) list += (i ? " " : "") + unreachable[i];
            if (unreachable.size() > 8) list += " ...";
            warn(where + ": " + std::to_string(unreachable.size()) +
                 " pairs whose base no character key gives left out (" + list + ")");
        }
    }

    // Keep within the readers' limits: 24 records in all, 23 tables; the largest tables give way first,
    // letters before other characters.
    size_t assignmentRecords = 0;
    // A slot costs one record as soon as any key uses it, however many keys do.
    for (size_t slot = 0; slot < lxkfull::kSlotCount; ++slot) {
        bool any = false;
        for (const auto& lines : keyLines) {
            for (const Line& l : lines) any = any || l.slot == slot;
        }
        assignmentRecords += any ? 1 : 0;
    }
    // With the limits named above and all four slots in use, 24 - 4 = 20 records are left for
    // tables, which is below the 23 allowed.
    size_t budget = std::min(lxlayout::kMaxCompositionTables, lxlayout::kMaxNameRecords - assignmentRecords);
    auto tablesNeeded = [&] {
        size_t n = 0;
        for (const auto& [dead, pairs] : pairsByDead)
            n += (pairs.size() + kMaxEntriesPerRecord - 1) / kMaxEntriesPerRecord;
        return n;
    };
    // Each turn takes exactly one record from the largest table, so the loop ends. The map is not
    // empty inside it, because without tables the need is 0 and cannot exceed the budget.
    while (tablesNeeded() > budget) {
        auto largest =
            std::max_element(pairsByDead.begin(), pairsByDead.end(),
                             [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
        auto& pairs = largest->second;
        // Puts the pairs with a letter as base in front, so that the cut below hits the others
        // first. Being stable, it keeps the order within both groups.
        std::stable_partition(pairs.begin(), pairs.end(),
                              [](const auto& p) { return u_isalpha(p.first) != 0; });
        // The largest multiple of kMaxEntriesPerRecord below the present size. A table one entry
        // over a full record loses that entry; one of exactly one full record goes down to 0 and
        // is removed.
        size_t keep = ((pairs.size() - 1) / kMaxEntriesPerRecord) * kMaxEntriesPerRecord;
        warn(std::string("dead key ") + DeadKeyName(largest->first) + ": " +
             std::to_string(pairs.size() - keep) + " compositions left out to stay within 24 records");
        pairs.resize(keep);
        if (pairs.empty()) {
            // Needs largest->first, so it must run before the map entry is erased. Both containers
            // have to name the same dead keys for the output step.
            deadOrder.erase(std::find(deadOrder.begin(), deadOrder.end(), largest->first));
            pairsByDead.erase(largest);
        }
    }

    std::string description = !klc.descriptions.empty()     ? klc.descriptions.front().second
                              : !klc.kbdDescription.empty() ? klc.kbdDescription
                                                            : klc.kbdName;
    // Unlike the description, the id does not look at DESCRIPTIONS: without an option it is the
    // text of the KBD line, or its name if there is no text.
    std::string id = options.id.value_or(klc.kbdDescription.empty() ? klc.kbdName : klc.kbdDescription);
    std::string text = description;
    // The display text's first two characters label the layout key: the language's code, when the file
    // names its locale.
    if (klc.localeName.size() >= 2 && std::isalpha(static_cast<unsigned char>(klc.localeName[0])) &&
        std::isalpha(static_cast<unsigned char>(klc.localeName[1]))) {
        // The locale name "de-DE" with the description "German" gives "De German". A text option
        // replaces the whole, code included.
        text =
            std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(klc.localeName[0])))) +
            static_cast<char>(std::tolower(static_cast<unsigned char>(klc.localeName[1]))) + " " +
            description;
    }
    text = options.text.value_or(text);

    std::string out =
        "# " + description + ": imported from " + options.fileName + " (KBD " + klc.kbdName + ").\n";
    out += "# Made by `lxppk import-klc`.\n";
    for (const std::string& c : klc.headerComments) out += "# " + c + "\n";
    for (const auto& [lcid, name] : klc.languageNames) out += "# language " + Hex4(lcid) + ": " + name + "\n";
    auto name = [&](const std::string& value, const char* keyword) {
        // If the conversion yields nothing, an empty text is written, and CompileSource below
        // decides whether the source can stand with it.
        auto utf16 = Utf8ToUtf16(value);
        out += std::string(keyword) + " " + QuoteText(utf16.value_or(u"")) + "\n";
    };
    name(id, "id");
    name(text, "text");
    const char* kSlots[] = {"normal", "shift", "caps", "altgr"};
    // Keys in grid order, whatever order the file lists its scan codes in, so that the same layout
    // compiles to the same file.
    std::vector<size_t> order(keyLines.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    // No two entries share a place, so the order is fully determined even though std::sort is not
    // stable.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keyPlaces[a] < keyPlaces[b]; });
    for (size_t k : order) {
        out += "\n" + keyComments[k] + "\n";
        for (const Line& l : keyLines[k]) {
            // A bare # would begin a comment in the source and cut the statement off, so this one
            // label is quoted.
            std::string key = l.key == "#" ? "\"#\"" : l.key;
            out += "key " + key + " " + kSlots[l.slot] + " " + FormatUnit(l.value, true) + "\n";
        }
    }
    for (uint16_t dead : deadOrder) {
        out += std::string("\n# ") + DeadKeyName(dead) + "\n";
        for (const auto& [base, composed] : pairsByDead[dead]) {
            // The flag is true where the value may be a dead-key id, as for slots and results. A
            // base comes from reachable and is therefore a plain character.
            out += std::string("compose ") + DeadKeyName(dead) + " " + FormatUnit(base, false) + " " +
                   FormatUnit(composed, true) + "\n";
        }
    }
    // The generated text has to pass the same compiler as a source written by hand, so a failure
    // shows here and not when the user compiles the result.
    CompileResult check = CompileSource(out);
    if (!check.file) {
        const Diagnostic& d = check.errors.front();
        result.error =
            Diagnostic{0, "the imported source does not compile (line " + std::to_string(d.line) +
                              " of the source: " + d.message + "); --id and --text can name the layout"};
        return result;
    }
    result.source = std::move(out);
    return result;
}

}  // namespace

KlcImportResult ImportKlc(std::span<const uint8_t> bytes, const KlcImportOptions& options) {
    KlcImportResult result;
    // Checked before decoding, which makes a copy of four bytes for each character.
    if (bytes.size() > kMaxKlcBytes) {
        result.error = Diagnostic{0, "larger than " + std::to_string(kMaxKlcBytes >> 10) +
                                         " KiB, the limit for a keyboard layout source"};
        return result;
    }
    try {
        return Import(Parse(DecodeLines(bytes)), options);
    } catch (const Refusal& refusal) {
        result.error = Diagnostic{refusal.line, refusal.message};
    } catch (const std::exception& e) {
        result.error = Diagnostic{0, std::string("cannot be read: ") + e.what()};
    }
    return result;
}

}  // namespace lxppk
