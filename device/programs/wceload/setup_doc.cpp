/*
 * Reads a package's setup XML into a checked SetupDoc, or returns the reason it cannot be
 * accepted. Expat's callbacks first gather raw folders, files and registry keys in a ParseState,
 * tracking the open elements on a stack. ParseSetupDoc then expands macros, checks names and
 * paths, and converts registry values to bytes; this waits for the end of the document because the
 * install folder may be declared after the entries that use it. CheckSources runs afterwards, once
 * the names in the cabinet are known.
 */
#include "setup_doc.h"

#include <expat.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>

namespace wceload {

namespace {

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
    std::u16string out(folder);
    if (out.empty() || out.back() != u'\\') out += u'\\';
    out += name;
    return out;
}

char16_t FoldAscii(char16_t c) {
    // Folds ASCII letters only, so comparisons do not depend on a locale.
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

std::u16string Lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = FoldAscii(c);
    return out;
}

// The platform's folder macros that packages use; anything else between percent signs is refused.
struct Macro {
    std::u16string_view name;  // lower case, without the percent signs
    std::u16string_view path;
};
// Names must be lower case here, because Expand lowers the text between the percent signs before
// it searches.
constexpr Macro kMacros[] = {
    {u"ce1", u"\\Program Files"},
    {u"ce2", u"\\Windows"},
    {u"ce4", u"\\Windows\\StartUp"},
    {u"ce5", u"\\My Documents"},
    {u"ce11", u"\\Windows\\Start Menu\\Programs"},
    {u"ce17", u"\\Windows\\Start Menu"},
};

// Expands %InstallDir% and the folder macros; nullopt for an unknown macro or a lone percent sign.
std::optional<std::u16string> Expand(std::u16string_view text, const std::u16string& installDir,
                                     bool allowInstallDir) {
    // Works from left to right and never rescans what it inserted: %CE2%\Demo becomes
    // \Windows\Demo. Two adjacent percent signs form an empty name, which matches no macro, so
    // they are refused and not read as an escaped percent.
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find(u'%', i);
        if (open == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        size_t close = text.find(u'%', open + 1);
        if (close == std::u16string_view::npos) return std::nullopt;
        std::u16string name = Lower(text.substr(open + 1, close - open - 1));
        if (name == u"installdir" && allowInstallDir) {
            out += installDir;
        } else {
            auto m = std::find_if(std::begin(kMacros), std::end(kMacros),
                                  [&](const Macro& macro) { return macro.name == name; });
            if (m == std::end(kMacros)) return std::nullopt;
            out.append(m->path);
        }
        i = close + 1;
    }
    return out;
}

bool BadNameChar(char16_t c) {
    // The backslash is left out because it separates the parts of a path; IsSafeFileName refuses
    // it separately. The control range includes the null character, which would end a name early
    // in calls that take C strings.
    return c < 0x20 || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
           c == u'>' || c == u'|';
}

// Writes the low byte first and adds a two-byte terminator, the form of registry string data: "A"
// becomes 41 00 00 00.
void AppendUtf16Bytes(std::vector<uint8_t>& out, std::u16string_view s) {
    for (char16_t c : s) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

std::optional<int> HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return std::nullopt;
}

// One <characteristic> or <parm> on the way down, with the attributes the document uses.
struct Element {
    std::string tag;
    std::u16string type, name, value, datatype;
    // hasName tells a missing name from an empty one: a registry parm with name="" is accepted,
    // one without the attribute is refused.
    bool hasName = false, hasValue = false;
};

// Raw shape of the document, before macros are expanded.
struct RawFile {
    // The source stays empty until a Source parm inside Extract fills it; ParseSetupDoc refuses a
    // file that never got one.
    std::u16string name, source;
};
struct RawFolder {
    std::u16string type;
    std::vector<RawFile> files;
};
struct RawValue {
    std::u16string name, value, datatype;
};
struct RawKey {
    std::u16string type;
    std::vector<RawValue> values;
};

// The callbacks' shared state, handed to them as expat's user data. The stack holds the open
// elements from the root down, and the raw lists grow in document order, so their last entry is
// the one being filled.
struct ParseState {
    XML_Parser parser = nullptr;
    std::vector<Element> stack;
    std::optional<std::string> error;
    bool sawRoot = false;
    std::u16string appName, installDir, setupDll;
    std::vector<RawFolder> folders;
    std::vector<RawKey> keys;

    // Keeps only the first message, since expat may still deliver some callbacks after the stop.
    // The stop cannot be resumed and makes XML_Parse fail, which ends the loop in ParseSetupDoc.
    void Fail(std::string message) {
        if (!error) error = std::move(message);
        XML_StopParser(parser, XML_FALSE);
    }
    // The type attribute of the characteristic `up` levels above the current element (0: itself).
    const std::u16string* TypeAbove(size_t up) const {
        // Gives null for a level that does not exist or that is a parm, so callers compare through
        // Is, which accepts null.
        if (stack.size() < up + 1) return nullptr;
        const Element& e = stack[stack.size() - 1 - up];
        return e.tag == "characteristic" ? &e.type : nullptr;
    }
};

bool Is(const std::u16string* type, std::u16string_view name) {
    return type && EqualsNoCase(*type, name);
}

// Checks each element against its depth and stores what the sections need. Depth 0 is the root, 1
// a section, 2 a folder, registry key or Install parm, 3 a file or registry value, 4 Extract and 5
// its parms.
void OnStart(void* data, const XML_Char* tag, const XML_Char** attrs) {
    auto& st = *static_cast<ParseState*>(data);
    if (st.error) return;
    Element e;
    e.tag = tag;
    // Expat passes names and values alternately, ended by a null name. Attributes other than these
    // four are ignored.
    for (size_t i = 0; attrs[i]; i += 2) {
        std::string_view key = attrs[i];
        std::u16string value = Utf8ToUtf16(attrs[i + 1]);
        if (key == "type")
            e.type = std::move(value);
        else if (key == "name")
            e.name = std::move(value), e.hasName = true;
        else if (key == "value")
            e.value = std::move(value), e.hasValue = true;
        else if (key == "datatype")
            e.datatype = std::move(value);
    }
    const size_t depth = st.stack.size();  // depth of the new element's parent chain
    if (depth == 0) {
        if (e.tag != "wap-provisioningdoc") return st.Fail("the root element is not wap-provisioningdoc");
        st.sawRoot = true;
    } else if (e.tag != "characteristic" && e.tag != "parm") {
        return st.Fail("unknown element <" + e.tag + ">");
    } else if (depth > 16) {
        return st.Fail("elements nested too deeply");
    }
    // Pushed before the section rules run, so TypeAbove(0) means this element. The reference below
    // stays valid because nothing else is pushed during this call.
    st.stack.push_back(std::move(e));
    const Element& cur = st.stack.back();

    // Level 1: the sections; level 2 and down: their contents.
    if (depth == 0) return;
    if (depth == 1) {
        if (cur.tag != "characteristic") return st.Fail("a parm outside any characteristic");
        return;  // unknown sections are skipped, as the platform ignores what it does not handle
    }
    // Index 1 exists from depth 2 on, and it is a characteristic because a parm at depth 1 was
    // refused.
    const std::u16string* section = &st.stack[1].type;
    // Only direct parms of the section count, and a repeated name overwrites the earlier value.
    // Other content of Install matches no later branch and is ignored.
    if (EqualsNoCase(*section, u"Install") && depth == 2 && cur.tag == "parm") {
        if (EqualsNoCase(cur.name, u"AppName"))
            st.appName = cur.value;
        else if (EqualsNoCase(cur.name, u"InstallDir"))
            st.installDir = cur.value;
        else if (EqualsNoCase(cur.name, u"SetupDLL"))
            st.setupDll = cur.value;
        return;
    }
    if (EqualsNoCase(*section, u"FileOperation")) {
        if (depth == 2) {
            if (cur.tag != "characteristic" || cur.type.empty())
                return st.Fail("a FileOperation entry without a folder");
            // Every deeper element lies inside an entry that was pushed here, so folders.back() is
            // valid at depth 3 and below and is the enclosing folder.
            st.folders.push_back({cur.type, {}});
        } else if (depth == 3) {
            if (cur.tag != "characteristic") return st.Fail("a parm directly in a folder");
            // MakeDir adds no file: the folder entry alone is enough for PlanInstall to list the
            // folder. Any other type is taken as the destination file name, and an empty one is
            // refused later by IsSafeFileName.
            if (!EqualsNoCase(cur.type, u"MakeDir")) st.folders.back().files.push_back({cur.type, {}});
        } else if (depth == 4) {
            // One level up is the file or MakeDir entry. What a MakeDir entry holds is not
            // examined, while a file entry may hold only Extract.
            if (!Is(st.TypeAbove(1), u"MakeDir") &&
                !(cur.tag == "characteristic" && Is(&cur.type, u"Extract")))
                return st.Fail("a file entry holds something other than Extract");
        } else if (depth == 5 && cur.tag == "parm" && Is(st.TypeAbove(1), u"Extract") &&
                   !Is(st.TypeAbove(2), u"MakeDir") && EqualsNoCase(cur.name, u"Source")) {
            // For a parm at depth 5, one level up is Extract and two levels up is the file entry.
            // Without the MakeDir test, a Source inside MakeDir would overwrite the source of the
            // file listed before it.
            if (!st.folders.back().files.empty()) st.folders.back().files.back().source = cur.value;
        }
        return;
    }
    if (EqualsNoCase(*section, u"Registry")) {
        if (depth == 2) {
            if (cur.tag != "characteristic" || cur.type.empty())
                return st.Fail("a Registry entry without a key");
            st.keys.push_back({cur.type, {}});
        } else if (depth == 3) {
            if (cur.tag != "parm" || !cur.hasName)
                return st.Fail("a registry key holds something other than a named parm");
            // A missing value or datatype arrives as an empty string; BuildValue treats the empty
            // datatype as a plain string.
            st.keys.back().values.push_back({cur.name, cur.value, cur.datatype});
        } else {
            return st.Fail("registry entries nested too deeply");
        }
    }
}

void OnEnd(void* data, const XML_Char*) {
    auto& st = *static_cast<ParseState*>(data);
    // After a failure an element may have been started without being pushed, and expat can still
    // report its end, so the stack may be empty here.
    if (!st.stack.empty()) st.stack.pop_back();
}

// A document type declaration could define entities; the installer's documents never have one.
void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<ParseState*>(data)->Fail("a document type declaration is not allowed");
}

// Documents written by 8-bit tools declare their code page (windows-1252, iso-8859-2, ...); expat knows
// only UTF-8, UTF-16, ISO-8859-1 and US-ASCII, so other single-byte code pages are mapped through ICU.
int OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    // Fills expat's table of 256 entries by converting each byte on its own, which is possible
    // only for code pages with one byte per character. In windows-1252, byte 0x80 maps to 0x20AC,
    // the euro sign.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(name, &status), &ucnv_close);
    if (U_FAILURE(status) || !conv) return XML_STATUS_ERROR;
    if (ucnv_getMinCharSize(conv.get()) != 1 || ucnv_getMaxCharSize(conv.get()) != 1) return XML_STATUS_ERROR;
    // By default ICU puts a substitute character in place of an undefined byte. Stopping with an
    // error lets the loop mark that byte as invalid.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return XML_STATUS_ERROR;
    for (int b = 0; b < 256; ++b) {
        const char in = char(b);
        UChar out[4] = {};
        status = U_ZERO_ERROR;
        // Clears what a failed conversion may have left in the converter, so one bad byte does not
        // affect the next.
        ucnv_reset(conv.get());
        int32_t n = ucnv_toUChars(conv.get(), out, 4, &in, 1, &status);
        // A byte the code page leaves undefined is not a character of the document.
        info->map[b] = U_SUCCESS(status) && n == 1 && !U16_IS_SURROGATE(out[0]) ? int(out[0]) : -1;
    }
    info->data = nullptr;
    // No entry announces a sequence of several bytes, so expat needs no conversion function, and
    // there is no data to release.
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// Refused is for a document that was read in full but asks for something unacceptable. Failures
// during parsing, including those raised by Fail, are reported as Malformed.
SetupDocError Refuse(std::string message) {
    return {SetupDocError::Refused, std::move(message)};
}

struct RootName {
    std::u16string_view longName, shortName;
    HKEY root;
};
// Both spellings are accepted in a document, and the short one is what ParseSetupDoc stores as the
// key's rootName.
const RootName kRoots[] = {
    {u"HKEY_CURRENT_USER", u"HKCU", HKEY_CURRENT_USER},
    {u"HKEY_LOCAL_MACHINE", u"HKLM", HKEY_LOCAL_MACHINE},
    {u"HKEY_CLASSES_ROOT", u"HKCR", HKEY_CLASSES_ROOT},
};

std::optional<SetupDocError> BuildValue(const RawValue& raw, const std::u16string& installDir,
                                        SetupRegValue& out) {
    out.name = raw.name;
    std::u16string type = Lower(raw.datatype);
    // Only the string types use the expanded text and check that it exists. Integer and binary
    // read the raw value, where a percent sign fails as a digit.
    auto expanded = Expand(raw.value, installDir, true);
    if (type.empty() || type == u"string" || type == u"expandstring") {
        if (!expanded) return Refuse("a registry value uses an unknown macro");
        out.type = type == u"expandstring" ? REG_EXPAND_SZ : REG_SZ;
        AppendUtf16Bytes(out.data, *expanded);
    } else if (type == u"integer") {
        // Wider than the result, so the range test after each digit sees the true number: at most
        // 0xFFFFFFFF * 16 + 15 is reached before it refuses.
        uint64_t n = 0;
        std::u16string_view v = raw.value;
        int base = 10;
        // The prefix needs at least one character after it. "0x" alone stays decimal and is
        // refused at the x.
        if (v.size() > 2 && v[0] == u'0' && (v[1] == u'x' || v[1] == u'X')) v.remove_prefix(2), base = 16;
        if (v.empty()) return Refuse("an integer registry value without digits");
        for (char16_t c : v) {
            auto d = HexDigit(c);
            // HexDigit also accepts letters, so the base test is what refuses "1F" without a
            // prefix. A minus sign is no digit, which rules out negative numbers.
            if (!d || *d >= base) return Refuse("an integer registry value that is not a number");
            n = n * uint64_t(base) + uint64_t(*d);
            if (n > 0xFFFFFFFFu) return Refuse("an integer registry value out of range");
        }
        out.type = REG_DWORD;
        // Stores the low byte first: 0x1F becomes 1F 00 00 00.
        for (int i = 0; i < 4; ++i) out.data.push_back(uint8_t(n >> (8 * i)));
    } else if (type == u"multiplestring") {
        // Items are separated by the platform's "&#xF000;" separator character.
        if (!expanded) return Refuse("a registry value uses an unknown macro");
        out.type = REG_MULTI_SZ;
        size_t start = 0;
        // Runs one step past the last character so that the final item is written without a
        // separator after it.
        for (size_t i = 0; i <= expanded->size(); ++i) {
            if (i == expanded->size() || (*expanded)[i] == u'\xF000') {
                // Empty items are skipped, because an empty string inside the data would mark the
                // end of the list.
                if (i > start)
                    AppendUtf16Bytes(out.data, std::u16string_view(*expanded).substr(start, i - start));
                start = i + 1;
            }
        }
        // The list ends with one more null character after the last item's own. A value without
        // items consists of these two bytes alone.
        out.data.push_back(0);
        out.data.push_back(0);
    } else if (type == u"binary") {
        out.type = REG_BINARY;
        // Holds the first digit of a pair until the second arrives. Spaces and commas are skipped
        // anywhere, even within a pair, so "1F,A0" and "1 FA0" both give 1F A0.
        std::optional<int> high;
        for (char16_t c : raw.value) {
            if (c == u' ' || c == u',') continue;
            auto d = HexDigit(c);
            if (!d) return Refuse("a binary registry value with a character that is not hexadecimal");
            if (high) {
                out.data.push_back(uint8_t(*high * 16 + *d));
                high.reset();
            } else {
                high = *d;
            }
        }
        if (high) return Refuse("a binary registry value with an odd number of digits");
    } else {
        return Refuse("a registry value of the unknown datatype " + Utf16ToUtf8(raw.datatype));
    }
    return std::nullopt;
}

}  // namespace

// Equal lengths are required first, which keeps the index valid for both strings. Only ASCII
// letters match across case.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The defaults cover bad input: a replacement character is written and one byte is
        // consumed, so decoding resumes at the next byte.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else {
            // The lead byte's high bits give the sequence length; 0 marks a stray continuation
            // byte or an impossible lead byte.
            size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            if (need && i + need <= s.size()) {
                // The shift leaves only the payload bits of the lead byte. E2 82 AC needs three
                // bytes: E2 gives 2, the next byte makes 0x82 and the last makes 0x20AC.
                uint32_t v = c & (0xFF >> (need + 1));
                bool ok = true;
                for (size_t k = 1; k < need; ++k) {
                    unsigned char cc = static_cast<unsigned char>(s[i + k]);
                    if ((cc & 0xC0) != 0x80) ok = false;
                    v = (v << 6) | (cc & 0x3F);
                }
                // Smallest code point for each length, indexed by need. It refuses overlong forms
                // such as C0 80, which would otherwise decode to a null character.
                const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
                if (ok && v >= minimum[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                    len = need;
                }
            }
        }
        // Characters above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, which splits into
        // D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // A high surrogate counts only with a low one right after it, and both are consumed. A
        // surrogate without its partner becomes U+FFFD, so the output is always valid UTF-8.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool IsSafeFileName(std::u16string_view name) {
    if (name.empty() || name.size() >= MAX_PATH || name == u"." || name == u"..") return false;
    // A name of dots only or with trailing blanks would alias another name on the platform.
    if (name.back() == u' ' || name.back() == u'.') return false;
    // Refusing the backslash keeps the name a single path component, so joining it to a folder
    // cannot lead elsewhere.
    return std::none_of(name.begin(), name.end(), [](char16_t c) { return c == u'\\' || BadNameChar(c); });
}

// Accepts an absolute path whose every part passes IsSafeFileName, so \Windows\..\x is refused for
// its ".." part. The root alone is accepted.
bool IsSafeDevicePath(std::u16string_view path) {
    if (path.empty() || path[0] != u'\\' || path.size() >= MAX_PATH) return false;
    if (path == u"\\") return true;
    // Only one trailing backslash is forgiven. A second one leaves an empty last part, which the
    // loop still visits because it runs while start equals the size.
    if (path.back() == u'\\') path.remove_suffix(1);
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        if (!IsSafeFileName(path.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

std::string TooLargeMessage(uint64_t size) {
    return "the document is too large: " + std::to_string(size) + " bytes, the limit is " +
           std::to_string(kMaxSetupDocSize) + " bytes (" + std::to_string(kMaxSetupDocSize >> 20) + " MiB)";
}

SetupDocResult ParseSetupDoc(std::string_view xml) {
    if (xml.size() > kMaxSetupDocSize)
        return SetupDocError{SetupDocError::Malformed, TooLargeMessage(xml.size())};
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) return SetupDocError{SetupDocError::Malformed, "out of memory"};
    ParseState st;
    // Must be set before parsing starts, because Fail stops the parser through this pointer.
    st.parser = parser.get();
    XML_SetUserData(parser.get(), &st);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
    // Without a declaration (or a byte order mark) the document is UTF-8; a declared encoding is honoured.
    XML_SetUnknownEncodingHandler(parser.get(), OnUnknownEncoding, nullptr);
    // The document is parsed in slices: expat takes an int length.
    constexpr size_t kSlice = 1 << 20;
    bool ok = true;
    // The body runs at least once, so an empty document also reaches expat as a final slice and is
    // reported as an error.
    do {
        size_t n = std::min(xml.size(), kSlice);
        // Taken before the prefix is removed. A document of exactly one slice is therefore sent
        // once, already marked as the last.
        bool last = n == xml.size();
        if (XML_Parse(parser.get(), xml.data(), int(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            ok = false;
        xml.remove_prefix(n);
    } while (ok && !xml.empty());
    // Comes before the expat error, because after a stop expat only reports that parsing was
    // aborted, while this message says why.
    if (st.error) return SetupDocError{SetupDocError::Malformed, *st.error};
    if (!ok) {
        return SetupDocError{SetupDocError::Malformed,
                             std::string("line ") + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                                 ": " + XML_ErrorString(XML_GetErrorCode(parser.get()))};
    }
    if (!st.sawRoot) return SetupDocError{SetupDocError::Malformed, "no document"};

    SetupDoc doc;
    doc.appName = st.appName;
    // The AppName later becomes the file name of the kept setup library in PlanInstall, so it must
    // be a single valid name.
    if (doc.appName.empty() || !IsSafeFileName(doc.appName))
        return Refuse("the AppName is missing or not a valid name");
    if (st.installDir.empty()) return Refuse("the InstallDir is missing");
    // InstallDir may use the folder macros but not %InstallDir%, which has no value yet.
    auto dir = Expand(st.installDir, {}, false);
    if (!dir || !IsSafeDevicePath(*dir))
        return Refuse("the InstallDir is not a device folder: " + Utf16ToUtf8(st.installDir));
    // Trailing backslashes are dropped, except for the root, because %InstallDir%\Data would
    // otherwise expand to a path with an empty part and be refused.
    doc.installDir = *dir;
    while (doc.installDir.size() > 1 && doc.installDir.back() == u'\\') doc.installDir.pop_back();
    doc.setupDll = st.setupDll;

    for (const RawFolder& raw : st.folders) {
        // Paths are checked after expansion, so the test covers the real destination and not the
        // macro text.
        auto path = Expand(raw.type, doc.installDir, true);
        if (!path || !IsSafeDevicePath(*path))
            return Refuse("a destination outside the device's folders: " + Utf16ToUtf8(raw.type));
        SetupFolder folder{*path, {}};
        while (folder.path.size() > 1 && folder.path.back() == u'\\') folder.path.pop_back();
        for (const RawFile& f : raw.files) {
            if (!IsSafeFileName(f.name))
                return Refuse("a destination file name that is not valid: " + Utf16ToUtf8(f.name));
            if (f.source.empty()) return Refuse("the file " + Utf16ToUtf8(f.name) + " names no Source");
            // Folder and name are each within the limit by now, but their sum may not be; the 1
            // stands for the backslash between them.
            if (folder.path.size() + 1 + f.name.size() >= MAX_PATH)
                return Refuse("a destination path that is too long: " + Utf16ToUtf8(f.name));
            folder.files.push_back({f.source, f.name});
        }
        doc.folders.push_back(std::move(folder));
    }
    // Two entries writing one destination would leave the result to the order of the copy, and a file
    // where the document also makes a folder cannot be placed at all.
    std::set<std::u16string> targets, folderPaths;
    auto addFolderPaths = [&](const std::u16string& path) {
        // Records the path and each folder above it: \a\b adds \a, then \a\b when no further
        // backslash is found.
        for (size_t end = path.find(u'\\', 1);; end = path.find(u'\\', end + 1)) {
            folderPaths.insert(Lower(path.substr(0, end)));
            if (end == std::u16string::npos) break;
        }
    };
    addFolderPaths(doc.installDir);
    for (const SetupFolder& folder : doc.folders) addFolderPaths(folder.path);
    // Runs after the paths of all folders are collected, so a clash is found whichever entry comes
    // first in the document.
    for (const SetupFolder& folder : doc.folders) {
        for (const SetupFile& f : folder.files) {
            const std::u16string target = Join(folder.path, f.name);
            // Compared in lower case, so A.exe and a.exe in one folder count as the same
            // destination.
            if (!targets.insert(Lower(target)).second)
                return Refuse("two files are installed as " + Utf16ToUtf8(target));
            if (folderPaths.count(Lower(target)))
                return Refuse("a file is installed where the document makes a folder: " +
                              Utf16ToUtf8(target));
        }
    }

    for (const RawKey& raw : st.keys) {
        SetupRegKey key;
        size_t slash = raw.type.find(u'\\');
        // HKLM\Software\Demo splits into the root HKLM and the path Software\Demo. Without a
        // backslash the whole text is the root word and the path stays empty, which is refused
        // below.
        std::u16string rootWord = raw.type.substr(0, slash);
        auto root = std::find_if(std::begin(kRoots), std::end(kRoots), [&](const RootName& r) {
            return EqualsNoCase(rootWord, r.longName) || EqualsNoCase(rootWord, r.shortName);
        });
        if (root == std::end(kRoots))
            return Refuse("a registry key under an unknown root: " + Utf16ToUtf8(raw.type));
        key.root = root->root;
        key.rootName = std::u16string(root->shortName);
        key.path = slash == std::u16string::npos ? u"" : raw.type.substr(slash + 1);
        if (key.path.empty() || key.path.size() >= 255 || key.path.find(u"\\\\") != std::u16string::npos ||
            key.path.back() == u'\\')
            return Refuse("a registry key path that is not valid: " + Utf16ToUtf8(raw.type));
        for (const RawValue& v : raw.values) {
            SetupRegValue value;
            // The first bad value refuses the whole document, so a caller never receives a
            // SetupDoc with some of its values left out.
            if (auto e = BuildValue(v, doc.installDir, value)) return *e;
            key.values.push_back(std::move(value));
        }
        doc.keys.push_back(std::move(key));
    }
    return doc;
}

// Confirms that the setup library, if one is named, and the source of each file exist in the
// cabinet. It stops at the first missing name; cabinet files that the document does not mention
// are not reported.
std::optional<SetupDocError> CheckSources(const SetupDoc& doc,
                                          const std::vector<std::u16string>& cabinetNames) {
    std::set<std::u16string> names;
    // Both sides are lowered, so a Source may differ from the cabinet's spelling in ASCII case.
    for (const auto& n : cabinetNames) names.insert(Lower(n));
    auto missing = [&](const std::u16string& source) { return !names.count(Lower(source)); };
    if (!doc.setupDll.empty() && missing(doc.setupDll))
        return Refuse("the setup library " + Utf16ToUtf8(doc.setupDll) + " is not in the cabinet");
    for (const SetupFolder& folder : doc.folders)
        for (const SetupFile& f : folder.files)
            if (missing(f.source))
                return Refuse("the file " + Utf16ToUtf8(f.source) + " is not in the cabinet");
    return std::nullopt;
}

}  // namespace wceload
