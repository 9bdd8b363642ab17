/*
 * Converts registry keys and values to and from the text of .reg files. Reading goes from raw
 * bytes through encoding detection to UTF-8, then line by line through a parser that builds a
 * document of sections, or stops at the first error and gives its line. Writing appends to one
 * string and picks for each value the most readable form that still reads back to the same bytes.
 * The string forms used for writing are the ones the parser undoes, so a change to either side has
 * to be matched in the other. A separate group at the end turns type names and plainly typed data
 * into type numbers and bytes.
 */
#include "kernel/reg_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "kernel/text.h"

namespace lx {

namespace {

constexpr std::string_view kVersionLine = "Windows Registry Editor Version 5.00";
// The older editor's header: its files are 8-bit text in the ANSI code page, string data in hex included.
constexpr std::string_view kVersion4Line = "REGEDIT4";
// The format has no syntax for a key's class, so it travels in a comment line that other readers
// skip.
constexpr std::string_view kClassComment = ";Class=";
constexpr char kHexDigits[] = "0123456789abcdef";

// Both spellings are accepted when reading; writing uses only the full names, from RootName.
struct RootNames {
    RegRoot root;
    std::u16string_view full;
    std::u16string_view brief;
};
constexpr RootNames kRootNames[] = {
    {RegRoot::ClassesRoot, u"HKEY_CLASSES_ROOT", u"HKCR"},
    {RegRoot::CurrentUser, u"HKEY_CURRENT_USER", u"HKCU"},
    {RegRoot::LocalMachine, u"HKEY_LOCAL_MACHINE", u"HKLM"},
};

// '\n' is absent because lines are already split on it; '\r' is present so that CRLF and LF files
// give the same trimmed lines.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Only `s` is folded to lower case, so `prefix` must already be lower case or it can never match.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

// Returns -1 for anything but a hex digit; callers test the sign.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `"..."` starting at s[i] == '"', undoing the \\ and \" escapes; i ends past the closing quote.
bool ReadQuoted(std::string_view s, size_t& i, std::string& out) {
    out.clear();
    ++i;
    while (i < s.size()) {
        // Text up to the next backslash or quote is copied in one piece, then the special
        // character is handled by itself.
        size_t plain = s.find_first_of("\\\"", i);
        if (plain == std::string_view::npos) plain = s.size();
        out.append(s.substr(i, plain - i));
        i = plain;
        if (i >= s.size()) break;
        char c = s[i++];
        if (c == '"') return true;
        if (c == '\\') {
            // Only a backslash or a quote may follow a backslash. `"C:\Temp"` therefore fails, and
            // the path has to be written `"C:\\Temp"`.
            if (i >= s.size() || (s[i] != '\\' && s[i] != '"')) return false;
            c = s[i++];
        }
        out += c;
    }
    return false;
}

// One UTF-16 unit sequence as UTF-8 straight into the quoted form; `unit(i)` reads unit i of n. A lone
// surrogate becomes U+FFFD, as the text conversion makes it.
template <class Unit>
void AppendQuotedUnits(std::string& out, size_t n, Unit unit) {
    out += '"';
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = unit(i);
        if (c < 0x80) {
            if (c == '\\' || c == '"') out += '\\';
            out += char(c);
            continue;
        }
        // A high and a low surrogate join into one code point, and the extra ++i steps over the
        // low half: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, char32_t(c));
    }
    out += '"';
}

void AppendEscaped(std::string& out, std::u16string_view text) {
    AppendQuotedUnits(out, text.size(), [&](size_t i) { return uint32_t(text[i]); });
}

// Writes the low byte first by hand, so the stored data is little-endian whatever the host's byte
// order, and adds no terminator.
void AppendUtf16Le(std::vector<uint8_t>& out, std::u16string_view s) {
    size_t at = out.size();
    out.resize(at + s.size() * 2);
    for (char16_t c : s) {
        out[at++] = uint8_t(c & 0xFF);
        out[at++] = uint8_t(c >> 8);
    }
}

// Most text in a hive is ASCII: that widens byte by byte, the rest goes through the full conversion.
void AppendUtf8AsUtf16Le(std::vector<uint8_t>& out, std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8) ascii = ascii && (c & 0x80) == 0;
    if (!ascii) {
        AppendUtf16Le(out, FromUtf8(utf8));
        return;
    }
    size_t at = out.size();
    out.resize(at + utf8.size() * 2);
    for (char c : utf8) {
        out[at++] = uint8_t(c);
        out[at++] = 0;
    }
}

// Comma-separated hex bytes, as after `hex:`; a trailing comma is tolerated.
bool ParseByteList(std::string_view s, std::vector<uint8_t>& out) {
    // Empty input succeeds with no bytes, which is how an empty `hex:` value reads. After a
    // failure `out` may hold the bytes read so far, so callers must discard it.
    size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && (IsSpace(s[i]))) ++i;
    };
    skip();
    while (i < s.size()) {
        int hi = HexValue(s[i]);
        if (hi < 0) return false;
        ++i;
        int v = hi;
        // One digit is enough for a byte: `a,0b` gives 0A 0B. A third digit, or a space between
        // two digits, runs into the comma check below and fails.
        if (i < s.size() && HexValue(s[i]) >= 0) v = hi * 16 + HexValue(s[i++]);
        out.push_back(uint8_t(v));
        skip();
        if (i == s.size()) break;
        if (s[i] != ',') return false;
        ++i;
        skip();
    }
    return true;
}

std::optional<uint32_t> ParseHex32(std::string_view s) {
    // Eight digits are exactly 32 bits, so the limit also keeps the sum below from overflowing.
    if (s.empty() || s.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        int d = HexValue(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + uint32_t(d);
    }
    return v;
}

// Half a unit at the end would be dropped silently; ParseRegText rejects an odd length before
// calling this.
std::u16string ReadUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        auto a = uint8_t(bytes[2 * i]), b = uint8_t(bytes[2 * i + 1]);
        out[i] = bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
    }
    return out;
}

// Where the first byte that is not part of well-formed UTF-8 stands (no overlong forms, no surrogates,
// nothing past U+10FFFF), or npos when there is none.
size_t FirstInvalidUtf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        // Runs of ASCII are most of any file, so they are skipped eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t word;
            // memcpy allows any alignment. The mask tests the top bit of all eight bytes at once,
            // so byte order does not matter; a hit leaves the exact position to the code below.
            std::memcpy(&word, s.data() + i, sizeof word);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        auto b = uint8_t(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
        // C0 and C1 could only start overlong forms of ASCII, so two-byte sequences begin at C2.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            // E0 A0 starts at U+0800, the first code point that needs three bytes; ED 9F ends at
            // U+D7FF, just below the surrogates.
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            // F0 90 starts at U+10000, and F4 8F ends at U+10FFFF.
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return i;
        }
        // A sequence cut off by the end of the text is reported at its lead byte. The check also
        // keeps the reads of the following bytes in range.
        if (n - i < len) return i;
        auto second = uint8_t(s[i + 1]);
        if (second < lo || second > hi) return i;
        for (size_t k = 2; k < len; ++k)
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return i;
        i += len;
    }
    return std::string_view::npos;
}

// Turns an offset into a line number counted from 1 by counting the newlines before it; serves
// both bytes and UTF-16 units.
template <class Text>
size_t LineOf(const Text& text, size_t at) {
    return 1 + size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
}

// The first unit of an unpaired surrogate, or npos.
size_t FirstBrokenSurrogate(std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return i;
        }
    }
    return std::u16string_view::npos;
}

// How the file's text was stored, which decides how string data in hex of an old-format file reads.
enum class TextForm { Utf8, Utf16, Ansi };

// Whether REG_SZ data reads back byte for byte from the quoted form: one terminator at the very end and
// nothing in it that the quoted form cannot carry.
bool IsPlainString(std::span<const uint8_t> data) {
    // 41 00 00 00 is plain ("A" and its terminator). 41 00 00 00 00 00 is not, since the quoted
    // form would give back only one terminator.
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    size_t n = data.size() / 2;
    if (data[2 * n - 2] != 0 || data[2 * n - 1] != 0) return false;
    for (size_t i = 0; i + 1 < n; ++i) {
        char16_t c = char16_t(data[2 * i] | data[2 * i + 1] << 8);
        // A zero before the end could not be told from the terminator, and a line break would
        // split the quoted string over two lines of the file.
        if (c == 0 || c == u'\r' || c == u'\n') return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // The unit after this one is already the terminator, so the high surrogate has no
            // partner. Written quoted it would become U+FFFD and the data would change.
            if (i + 2 >= n) return false;
            char16_t d = char16_t(data[2 * i + 2] | data[2 * i + 3] << 8);
            if (d < 0xDC00 || d > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// Tries the readable forms first and falls back to hex, which can carry any bytes: an unusual
// REG_SZ becomes hex(1), a REG_DWORD that is not four bytes long hex(4). `lineStart` is the offset
// in `out` where the current line begins and matters only for wrapping.
void AppendValueData(std::string& out, size_t lineStart, uint32_t type, std::span<const uint8_t> data) {
    if (type == REG_SZ && IsPlainString(data)) {
        AppendQuotedUnits(out, data.size() / 2 - 1,
                          [&](size_t i) { return uint32_t(data[2 * i]) | uint32_t(data[2 * i + 1]) << 8; });
        return;
    }
    if (type == REG_DWORD && data.size() == 4) {
        uint32_t v =
            uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        out += "dword:";
        // Always eight digits, highest first: 0x1A is written dword:0000001a.
        for (int shift = 28; shift >= 0; shift -= 4) out += kHexDigits[(v >> shift) & 0xF];
        return;
    }
    if (type == REG_BINARY) {
        out += "hex:";
    } else {
        char buf[16];
        // The type is in hex too, so type 16 is written hex(10); ParseValueLine reads it with
        // ParseHex32.
        auto r = std::to_chars(buf, buf + sizeof buf, type, 16);
        out += "hex(";
        out.append(buf, r.ptr);
        out += "):";
    }
    // Wrapped as the platform's editor does, so long values stay readable in a text editor. Written into
    // room made at once: at most three characters a byte and five for each continuation.
    const size_t start = out.size();
    // A full continuation line holds 25 bytes, 75 characters, so dividing by 60 counts too many
    // breaks rather than too few. The extra 2 covers a first line that a long value name breaks
    // early. The surplus is cut off at the end.
    out.resize(start + data.size() * 3 + (data.size() * 3 / 60 + 2) * 5);
    // These pointers hold only while `out` is not resized, so the loop writes through `p` and
    // appends nothing to the string.
    char* p = out.data() + start;
    const char* lineBegin = out.data() + lineStart;
    for (size_t i = 0; i < data.size(); ++i) {
        *p++ = kHexDigits[data[i] >> 4];
        *p++ = kHexDigits[data[i] & 0xF];
        if (i + 1 < data.size()) {
            *p++ = ',';
            // Breaks come only after a comma, so a byte is never split and the last byte, which
            // has no comma, is not followed by an empty continuation.
            if (p - lineBegin >= 76) {
                for (char c : {'\\', '\r', '\n', ' ', ' '}) *p++ = c;
                // Stepping back 2 counts the indent just written as part of the new line's width.
                lineBegin = p - 2;
            }
        }
    }
    out.resize(size_t(p - out.data()));
}

void AppendValueLine(std::string& out, std::u16string_view name, uint32_t type,
                     std::span<const uint8_t> data) {
    // Taken before the name is written, so that the name counts towards the width at which hex
    // data wraps.
    size_t lineStart = out.size();
    if (name.empty()) {
        out += '@';
    } else {
        AppendEscaped(out, name);
    }
    out += '=';
    AppendValueData(out, lineStart, type, data);
}

// Parses text that is already UTF-8; `form` only remembers how the file was stored. Run pulls
// logical lines from NextLine and passes them to ParseKeyLine or ParseValueLine, which append to
// doc_ or leave a message through Error. A parser serves one Run, which moves doc_ out, and the
// text must outlive it.
class Parser {
  public:
    Parser(std::string_view text, TextForm form, uint32_t codePage)
        : text_(text), form_(form), codePage_(codePage) {}

    RegParseResult Run() {
        RegParseResult result;
        std::string_view line;
        bool sawVersion = false;
        while (NextLine(line)) {
            if (line.empty()) continue;
            if (line.front() == ';') {
                // Without an open key, before the first section or under a deleted one, such a
                // line is an ordinary comment. When a key has several, the last one wins.
                if (line.starts_with(kClassComment) && HaveOpenKey()) {
                    std::string cls;
                    size_t i = kClassComment.size();
                    if (i >= line.size() || line[i] != '"' || !ReadQuoted(line, i, cls) || i != line.size())
                        return Fail("malformed class comment");
                    std::u16string keyClass = FromUtf8(cls);
                    if (!IsWritableName(keyClass))
                        return Fail("class with a line break or a broken surrogate");
                    doc_.sections.back().keyClass = std::move(keyClass);
                }
                continue;
            }
            // Comments and blank lines may come before the header, but the first other line has to
            // be it.
            if (!sawVersion) {
                if (line == kVersion4Line) {
                    version4_ = true;
                } else if (line != kVersionLine) {
                    return Fail(std::string(kNoVersionLine));
                }
                sawVersion = true;
                continue;
            }
            bool ok = false;
            if (line.front() == '[') {
                ok = ParseKeyLine(line);
            } else if (line.front() == '"' || line.front() == '@') {
                // A value belongs to the section read last, so the order of lines in the file
                // carries meaning.
                if (doc_.sections.empty()) return Fail("value outside of any key");
                if (doc_.sections.back().remove) return Fail("value under a key being deleted");
                ok = ParseValueLine(line);
            } else {
                error_ = "unexpected text";
            }
            if (!ok) return Fail(error_);
        }
        // Reached with an empty file or one made only of comments.
        if (!sawVersion) return Fail(std::string(kNoVersionLine));
        result.document = std::move(doc_);
        return result;
    }

  private:
    bool HaveOpenKey() const { return !doc_.sections.empty() && !doc_.sections.back().remove; }

    // Returns a fresh result, so the sections read before the error are not handed out.
    RegParseResult Fail(std::string message) {
        RegParseResult r;
        r.error = RegTextError{lineNo_, std::move(message)};
        return r;
    }

    // The next logical line, trimmed, with `\` continuations joined; lineNo_ is that of its first line.
    bool NextLine(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        line = Physical();
        lineNo_ = physicalNo_;
        // Comments and key lines are never continued, so a comment that ends in a backslash does
        // not swallow the next line.
        if (line.empty() || line.front() == ';' || line.front() == '[' || line.back() != '\\') return true;
        joined_.assign(line.substr(0, line.size() - 1));
        while (pos_ < text_.size()) {
            std::string_view next = Physical();
            bool more = !next.empty() && next.back() == '\\';
            // `"a"=hex:01,\` followed by `  02` becomes `"a"=hex:01,02`, because Physical has
            // trimmed the indent. An empty line ends the continuation.
            joined_ += more ? next.substr(0, next.size() - 1) : next;
            if (!more) break;
        }
        // The view now points into joined_, so it is good only until the next call.
        line = joined_;
        return true;
    }

    std::string_view Physical() {
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string_view l = text_.substr(pos_, end - pos_);
        // After a last line without a newline this is one past the size, which the callers'
        // comparisons with text_.size() take as the end.
        pos_ = end + 1;
        ++physicalNo_;
        return Trim(l);
    }

    bool ParseKeyLine(std::string_view line) {
        // A lone `[` fails here too, so the line has at least two characters when 2 is subtracted
        // from its size below.
        if (line.back() != ']') return Error("key line does not end with ']'");
        std::string_view inner = line.substr(1, line.size() - 2);
        RegSection section;
        section.line = lineNo_;
        // A minus after the bracket, as in `[-HKLM\Software\Foo]`, marks the key for deletion.
        if (!inner.empty() && inner.front() == '-') {
            section.remove = true;
            inner.remove_prefix(1);
        }
        std::u16string path = FromUtf8(inner);
        std::u16string_view rest = path;
        size_t cut = rest.find(u'\\');
        // In `HKLM\Software\Foo` the cut is at 4: `HKLM` gives the root, and the loop below
        // collects `Software` and `Foo`. With no backslash the whole text is the root name.
        auto root = ParseRootName(rest.substr(0, cut));
        if (!root) return Error("unknown root key");
        section.root = *root;
        if (cut != std::u16string_view::npos) {
            rest.remove_prefix(cut + 1);
            section.path.reserve(size_t(std::count(rest.begin(), rest.end(), u'\\')) + 1);
            while (true) {
                size_t next = rest.find(u'\\');
                std::u16string_view part = rest.substr(0, next);
                // Catches doubled and trailing backslashes, which are errors here and not skipped.
                if (part.empty()) return Error("empty key name in the path");
                if (part.size() > kRegMaxKeyNameChars) return Error("key name longer than 255 characters");
                if (!IsWritableName(part)) return Error("key name with a line break or a broken surrogate");
                section.path.emplace_back(part);
                // Checked after adding, so a path of exactly kRegMaxDepth names still passes.
                if (section.path.size() > kRegMaxDepth) return Error("keys nested too deeply");
                if (next == std::u16string_view::npos) break;
                rest.remove_prefix(next + 1);
            }
        }
        if (section.remove && section.path.empty()) return Error("a root key cannot be deleted");
        doc_.sections.push_back(std::move(section));
        return true;
    }

    bool ParseValueLine(std::string_view line) {
        RegValueLine value;
        value.line = lineNo_;
        size_t i = 0;
        if (line.front() == '@') {
            i = 1;
        } else {
            if (!ReadQuoted(line, i, scratch_)) return Error("unterminated value name");
            value.name = FromUtf8(scratch_);
            // An empty name would mean the default value, which has its own spelling, so `""=` is
            // refused.
            if (value.name.empty()) return Error("empty value name (the default value is written @)");
            if (!IsWritableName(value.name))
                return Error("value name with a line break or a broken surrogate");
        }
        while (i < line.size() && IsSpace(line[i])) ++i;
        if (i >= line.size() || line[i] != '=') return Error("expected '=' after the value name");
        std::string_view data = Trim(line.substr(i + 1));
        // An unquoted minus deletes the value; a string holding a minus is written `"-"` and takes
        // the next branch.
        if (data == "-") {
            value.remove = true;
        } else if (!data.empty() && data.front() == '"') {
            size_t j = 0;
            if (!ReadQuoted(data, j, scratch_)) return Error("unterminated string");
            if (j != data.size()) return Error("text after the closing quote");
            value.type = REG_SZ;
            AppendUtf8AsUtf16Le(value.data, scratch_);
            // The stored string includes its terminator: `"x"` becomes 78 00 00 00.
            value.data.insert(value.data.end(), {0, 0});
        } else if (StartsWithNoCase(data, "dword:")) {
            auto v = ParseHex32(Trim(data.substr(6)));
            if (!v) return Error("dword needs 1 to 8 hex digits");
            value.type = REG_DWORD;
            // Stored lowest byte first: dword:1a becomes 1A 00 00 00.
            value.data = {uint8_t(*v), uint8_t(*v >> 8), uint8_t(*v >> 16), uint8_t(*v >> 24)};
        } else if (StartsWithNoCase(data, "hex")) {
            std::string_view rest = data.substr(3);
            value.type = REG_BINARY;
            if (!rest.empty() && rest.front() == '(') {
                size_t close = rest.find(')');
                if (close == std::string_view::npos) return Error("unterminated hex(type)");
                // With `(7)` the closing bracket is at 2, so one digit is taken from position 1.
                auto t = ParseHex32(rest.substr(1, close - 1));
                if (!t) return Error("hex(type) needs 1 to 8 hex digits");
                value.type = *t;
                rest.remove_prefix(close + 1);
            }
            if (rest.empty() || rest.front() != ':') return Error("expected ':' after hex");
            if (!ParseByteList(rest.substr(1), value.data)) return Error("malformed hex bytes");
            // Needs both the type and the bytes, so it runs last. The test is for "not UTF-16"
            // because an old-format file in pure ASCII is classed as Utf8, not Ansi.
            if (version4_ && form_ != TextForm::Utf16 && !WidenHexText(value)) return false;
        } else {
            return Error("unrecognised value data");
        }
        doc_.sections.back().values.push_back(std::move(value));
        return true;
    }

    // Returns false so that a parsing step can record its message and fail in one statement.
    bool Error(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // The string types in hex of an old-format 8-bit file hold code page text; they are stored as UTF-16
    // with a terminator, as the platform's editor stores them.
    bool WidenHexText(RegValueLine& value) {
        if (value.type != REG_SZ && value.type != REG_EXPAND_SZ && value.type != REG_MULTI_SZ) return true;
        if (value.data.empty()) return true;
        // Adding the zero before decoding lets the terminator be widened with the text: the single
        // byte 41 becomes 41 00, then 41 00 00 00.
        if (value.data.back() != 0) value.data.push_back(0);
        // This is a view into value.data, so the decoding has to come before the data is cleared.
        std::string_view bytes(reinterpret_cast<const char*>(value.data.data()), value.data.size());
        auto wide = DecodeCodePage(codePage_, bytes, true);
        if (!wide)
            return Error("hex(" + std::to_string(value.type) + ") text that is not in code page " +
                         std::to_string(ResolveCodePage(codePage_)));
        value.data.clear();
        AppendUtf16Le(value.data, *wide);
        return true;
    }

    static constexpr std::string_view kNoVersionLine =
        "the file does not start with \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"";

    std::string_view text_;
    TextForm form_;
    uint32_t codePage_;
    bool version4_ = false;
    size_t pos_ = 0;
    // Counts each line of the file, while lineNo_ stays at the start of a joined line, so an error
    // in a long hex value names the line where the value begins.
    size_t physicalNo_ = 0;
    size_t lineNo_ = 0;
    std::string joined_;
    std::string scratch_;
    std::string error_;
    RegDocument doc_;
};

}  // namespace

std::string_view RootName(RegRoot root) {
    switch (root) {
        case RegRoot::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
        case RegRoot::CurrentUser:
            return "HKEY_CURRENT_USER";
        case RegRoot::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
    }
    return "";
}

std::optional<RegRoot> ParseRootName(std::u16string_view name) {
    for (const auto& r : kRootNames)
        if (EqualsNoCase(name, r.full) || EqualsNoCase(name, r.brief)) return r.root;
    return std::nullopt;
}

// Drops one leading backslash and splits at the next: `\HKLM\Software\Foo` gives LocalMachine and
// `Software\Foo`. A root alone gives an empty rest, and the rest is not checked.
std::optional<std::pair<RegRoot, std::u16string>> SplitRootPath(std::u16string_view fullPath) {
    if (!fullPath.empty() && fullPath.front() == u'\\') fullPath.remove_prefix(1);
    size_t cut = fullPath.find(u'\\');
    auto root = ParseRootName(fullPath.substr(0, cut));
    if (!root) return std::nullopt;
    std::u16string rest;
    if (cut != std::u16string_view::npos) rest = fullPath.substr(cut + 1);
    return std::pair{*root, std::move(rest)};
}

// Accepts just what one line of text can carry and give back unchanged. An empty name passes, so
// callers that forbid it test for that themselves.
bool IsWritableName(std::u16string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c == u'\r' || c == u'\n' || c == 0) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

RegParseResult ParseRegText(std::string_view bytes, uint32_t ansiCodePage) {
    auto fail = [](size_t line, std::string message) {
        RegParseResult r;
        r.error = RegTextError{line, std::move(message)};
        return r;
    };
    // Owns the text that `bytes` is pointed at after a conversion, so it has to live until the
    // parser has run.
    std::string converted;
    TextForm form = TextForm::Utf8;
    auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
    if (starts("\xEF\xBB\xBF")) {
        // The mark says UTF-8; bytes that are not are damage, not another encoding.
        bytes.remove_prefix(3);
        if (size_t bad = FirstInvalidUtf8(bytes); bad != std::string_view::npos)
            return fail(LineOf(bytes, bad), "bytes that are not UTF-8 after a UTF-8 byte order mark");
    } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        bool big = bytes[0] == '\xFE';
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0) return fail(0, "UTF-16 text with an odd number of bytes");
        std::u16string units = ReadUtf16(bytes, big);
        // A lone surrogate has no UTF-8 form, and replacing it would make distinct names one.
        if (size_t bad = FirstBrokenSurrogate(units); bad != std::u16string::npos)
            return fail(LineOf(units, bad), "UTF-16 text with an unpaired surrogate");
        converted = ToUtf8(units);
        bytes = converted;
        form = TextForm::Utf16;
    } else if (FirstInvalidUtf8(bytes) != std::string_view::npos) {
        // 8-bit text that is not UTF-8 was saved in the ANSI code page, as the platform's editor reads it.
        const uint32_t codePage = ResolveCodePage(ansiCodePage);
        if (!IsKnownCodePage(codePage))
            return fail(0, "code page " + std::to_string(codePage) + " is not known");
        auto wide = DecodeCodePage(codePage, bytes, true);
        if (!wide) {
            // The failed decoding gives no position, so the lines are decoded one at a time until
            // one fails.
            size_t line = 1;
            for (std::string_view rest = bytes; !rest.empty(); ++line) {
                size_t cut = std::min(rest.find('\n'), rest.size());
                if (!DecodeCodePage(codePage, rest.substr(0, cut), true)) break;
                // The last line may have no newline to skip, and the minimum keeps the step within
                // the text.
                rest.remove_prefix(std::min(cut + 1, rest.size()));
            }
            return fail(line, "text that is neither UTF-8 nor in code page " + std::to_string(codePage));
        }
        converted = ToUtf8(*wide);
        bytes = converted;
        form = TextForm::Ansi;
    }
    // The code page is passed on even for UTF-8 text, since string data in hex of an old-format
    // file may still need it.
    return Parser(bytes, form, ansiCodePage).Run();
}

// The header is there from the start, so the text parses even if no key is ever added.
RegWriter::RegWriter() {
    text_ = kVersionLine;
    text_ += "\r\n";
}

// Names are written unescaped: a backslash in a part would read back as another level, and a line
// break would end the key line. Callers should pass only names that IsWritableName accepts. The
// class has to follow its key line directly, because the parser gives it to the section read last.
void RegWriter::BeginKey(RegRoot root, std::span<const std::u16string_view> path,
                         std::u16string_view keyClass) {
    text_ += "\r\n[";
    text_ += RootName(root);
    for (auto part : path) {
        text_ += '\\';
        text_ += ToUtf8(part);
    }
    text_ += "]\r\n";
    if (!keyClass.empty()) {
        text_ += kClassComment;
        AppendEscaped(text_, keyClass);
        text_ += "\r\n";
    }
    inKey_ = true;
}

// Empty parts are dropped, so `\Software\\Foo\` gives `Software` and `Foo`. The parts are views
// into the caller's path, used only during this call.
void RegWriter::BeginKey(RegRoot root, std::u16string_view path, std::u16string_view keyClass) {
    std::vector<std::u16string_view> parts;
    while (!path.empty()) {
        size_t cut = path.find(u'\\');
        if (cut != 0) parts.push_back(path.substr(0, cut));
        if (cut == std::u16string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    BeginKey(root, parts, keyClass);
}

// Has to follow a BeginKey, as the parser refuses a value outside of any key.
void RegWriter::Value(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) {
    AppendValueLine(text_, name, type, data);
    text_ += "\r\n";
}

std::string FormatValueLine(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) {
    std::string out;
    AppendValueLine(out, name, type, data);
    return out;
}

// Counts the line width from the data itself, so hex may wrap at other places than it does after a
// name in FormatValueLine.
std::string FormatValueData(uint32_t type, std::span<const uint8_t> data) {
    std::string out;
    AppendValueData(out, 0, type, data);
    return out;
}

// Puts the mark FF FE in front and stores each unit low byte first, a form that ParseRegText
// recognises; unit i starts at byte 2 + 2 * i.
std::string ToUtf16File(std::string_view utf8) {
    std::u16string text = FromUtf8(utf8);
    std::string out = "\xFF\xFE";
    out.resize(2 + text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        out[2 + 2 * i] = char(text[i] & 0xFF);
        out[3 + 2 * i] = char(text[i] >> 8);
    }
    return out;
}

namespace {
struct TypeNameEntry {
    std::string_view name;
    uint32_t type;
};
constexpr TypeNameEntry kTypeNames[] = {
    {"none", REG_NONE},     {"sz", REG_SZ},       {"expand_sz", REG_EXPAND_SZ},
    {"binary", REG_BINARY}, {"dword", REG_DWORD}, {"multi_sz", REG_MULTI_SZ},
    {"qword", REG_QWORD},
};
}  // namespace

// Takes `REG_SZ`, `sz` and `1` alike: case and the `reg_` prefix are dropped, then the table is
// tried, then a decimal number.
std::optional<uint32_t> ParseTypeName(std::string_view name) {
    std::string lower(name);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    std::string_view n = lower;
    if (n.starts_with("reg_")) n.remove_prefix(4);
    for (const auto& e : kTypeNames)
        if (n == e.name) return e.type;
    uint32_t v = 0;
    auto r = std::from_chars(n.data(), n.data() + n.size(), v);
    // The number must use up the whole text, so `7x` fails, as does one too large for 32 bits.
    if (n.empty() || r.ec != std::errc() || r.ptr != n.data() + n.size()) return std::nullopt;
    return v;
}

// A type without a name comes out in decimal, which ParseTypeName reads back.
std::string TypeName(uint32_t type) {
    for (const auto& e : kTypeNames)
        if (e.type == type) return std::string(e.name);
    return std::to_string(type);
}

std::optional<std::vector<uint8_t>> ParseTypedData(uint32_t type, std::string_view text) {
    std::vector<uint8_t> out;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Strings are taken as they stand, outer spaces included; only the other types are trimmed
        // further down.
        AppendUtf16Le(out, FromUtf8(text));
        // The length is given because a view made from the bare literal would stop at the zero and
        // be empty.
        AppendUtf16Le(out, std::u16string_view(u"\0", 1));
        return out;
    }
    if (type == REG_MULTI_SZ) {
        // One string per line, each with its terminator, and one more closes the list: "a" and "b"
        // give a 0 b 0 0. A newline at the very end adds no empty string, and empty text leaves
        // only the closing zero.
        while (!text.empty()) {
            size_t cut = text.find('\n');
            std::string_view item = text.substr(0, cut);
            if (!item.empty() && item.back() == '\r') item.remove_suffix(1);
            AppendUtf16Le(out, FromUtf8(item));
            AppendUtf16Le(out, std::u16string_view(u"\0", 1));
            if (cut == std::string_view::npos) break;
            text.remove_prefix(cut + 1);
        }
        AppendUtf16Le(out, std::u16string_view(u"\0", 1));
        return out;
    }
    text = Trim(text);
    if (type == REG_DWORD) {
        uint32_t v = 0;
        int base = 10;
        // from_chars does not take a 0x prefix itself, so it is removed here: `0x10` is 16, `10`
        // is ten.
        if (text.starts_with("0x") || text.starts_with("0X")) {
            text.remove_prefix(2);
            base = 16;
        }
        auto r = std::from_chars(text.data(), text.data() + text.size(), v, base);
        if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }
    // The remaining types are raw bytes in storage order. Outer blanks are already trimmed, so a
    // separator found now means a list of bytes and not one run of digits.
    if (text.find_first_of(", \t") != std::string_view::npos) {
        std::string list(text);
        for (auto& c : list)
            if (c == ' ' || c == '\t') c = ',';
        // Runs of separators become one, so "01, 02" and "01 02" both read as two bytes.
        std::string squeezed;
        for (char c : list)
            if (c != ',' || (!squeezed.empty() && squeezed.back() != ',')) squeezed += c;
        if (!ParseByteList(squeezed, out)) return std::nullopt;
        return out;
    }
    // Without separators each byte needs both digits: `0102` gives 01 02, while `102` could be
    // split two ways and is refused. Empty text gives no bytes.
    if (text.size() % 2 != 0) return std::nullopt;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(uint8_t(hi * 16 + lo));
    }
    return out;
}

}  // namespace lx
