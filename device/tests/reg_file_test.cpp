// The .reg text reader and writer on their own: syntax, refusals with line numbers, encodings, helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_fixture.h"
#include "kernel/reg_file.h"
#include "lx/system.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr std::string_view kHead = "Windows Registry Editor Version 5.00\r\n\r\n";

Bytes Utf16(std::u16string_view s, bool terminate = true) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    if (terminate) out.insert(out.end(), {0, 0});
    return out;
}

// The file bytes of a UTF-16 text, encoded here by hand so that the reader is checked against an independent
// encoder.
std::string Utf16File(std::u16string_view s, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : s) {
        char lo = char(c & 0xFF), hi = char(c >> 8);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

const lx::RegValueLine& OnlyValue(const lx::RegParseResult& r) {
    EXPECT_TRUE(r.Ok()) << (r.error ? r.error->message : "");
    EXPECT_EQ(r.document.sections.size(), 1u);
    EXPECT_EQ(r.document.sections.at(0).values.size(), 1u);
    return r.document.sections.at(0).values.at(0);
}

TEST(RegFileParse, ReadsSectionsValuesAndDeletions) {
    std::string text = std::string(kHead) +
                       "; a comment line\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Talvero]\n"
                       ";Class=\"Shell Folder\"\n"
                       "@=\"\\\\Program Files\\\\Lexora\"\n"
                       "\"Quote\\\"d\" = dword:0000000A\r\n"
                       "\"Gone\"=-\n"
                       "\n"
                       "[-HKCU\\Software\\Old]\n"
                       "[hkey_classes_root]\n"
                       "\"Mixed\"=HEX(7):61,00,00,00,\\\n"
                       "    00,00\n";
    auto r = lx::ParseRegText(text);
    ASSERT_TRUE(r.Ok()) << r.error->line << ": " << r.error->message;
    const auto& s = r.document.sections;
    ASSERT_EQ(s.size(), 3u);

    EXPECT_EQ(s[0].root, lx::RegRoot::LocalMachine);
    EXPECT_EQ(s[0].path, (std::vector<std::u16string>{u"Software", u"Talvero"}));
    EXPECT_EQ(s[0].keyClass, u"Shell Folder");
    EXPECT_EQ(s[0].line, 4u);
    ASSERT_EQ(s[0].values.size(), 3u);
    EXPECT_EQ(s[0].values[0].name, u"");
    EXPECT_EQ(s[0].values[0].type, uint32_t(REG_SZ));
    EXPECT_EQ(s[0].values[0].data, Utf16(u"\\Program Files\\Lexora"));
    EXPECT_EQ(s[0].values[1].name, u"Quote\"d");
    EXPECT_EQ(s[0].values[1].type, uint32_t(REG_DWORD));
    EXPECT_EQ(s[0].values[1].data, (Bytes{10, 0, 0, 0}));
    EXPECT_TRUE(s[0].values[2].remove);
    EXPECT_EQ(s[0].values[2].name, u"Gone");

    EXPECT_TRUE(s[1].remove);
    EXPECT_EQ(s[1].root, lx::RegRoot::CurrentUser);
    EXPECT_EQ(s[1].path, (std::vector<std::u16string>{u"Software", u"Old"}));

    EXPECT_EQ(s[2].root, lx::RegRoot::ClassesRoot);
    EXPECT_TRUE(s[2].path.empty());
    ASSERT_EQ(s[2].values.size(), 1u);
    EXPECT_EQ(s[2].values[0].type, uint32_t(REG_MULTI_SZ));
    EXPECT_EQ(s[2].values[0].data, (Bytes{0x61, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s[2].values[0].line, 12u);
}

struct FormatCase {
    const char16_t* name;
    uint32_t type;
    Bytes data;
    std::string line;
};

TEST(RegFileFormat, WritesEachTypeInItsForm) {
    const FormatCase cases[] = {
        {u"", REG_SZ, Utf16(u"x"), "@=\"x\""},
        {u"Path", REG_SZ, Utf16(u"C:\\a \"b\""), "\"Path\"=\"C:\\\\a \\\"b\\\"\""},
        {u"Ün", REG_SZ, Utf16(u"é"), "\"\xC3\x9Cn\"=\"\xC3\xA9\""},
        {u"\u010c", REG_SZ, Utf16(u"\u20ac\U0001F600"), "\"\xC4\x8C\"=\"\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {u"N", REG_DWORD, {0x0A, 0, 0, 0x80}, "\"N\"=dword:8000000a"},
        {u"B", REG_BINARY, {0x01, 0xFF}, "\"B\"=hex:01,ff"},
        {u"E", REG_BINARY, {}, "\"E\"=hex:"},
        {u"X", REG_EXPAND_SZ, Utf16(u"%a%"), "\"X\"=hex(2):25,00,61,00,25,00,00,00"},
        {u"M", REG_MULTI_SZ, {0x61, 0, 0, 0, 0, 0}, "\"M\"=hex(7):61,00,00,00,00,00"},
        {u"Z", REG_NONE, {}, "\"Z\"=hex(0):"},
        {u"Q", 0x1b, {1}, "\"Q\"=hex(1b):01"},
        // Strings that the quoted form would not give back byte for byte.
        {u"NoTerm", REG_SZ, Utf16(u"ab", false), "\"NoTerm\"=hex(1):61,00,62,00"},
        {u"Odd", REG_SZ, {0x61, 0, 0x62}, "\"Odd\"=hex(1):61,00,62"},
        {u"Inner", REG_SZ, Utf16(std::u16string_view(u"a\0b", 3)),
         "\"Inner\"=hex(1):61,00,00,00,62,00,00,00"},
        {u"Empty", REG_SZ, {}, "\"Empty\"=hex(1):"},
        {u"Crlf", REG_SZ, Utf16(u"\r\n"), "\"Crlf\"=hex(1):0d,00,0a,00,00,00"},
        {u"Short", REG_DWORD, {1, 2}, "\"Short\"=hex(4):01,02"},
    };
    for (const auto& c : cases) EXPECT_EQ(lx::FormatValueLine(c.name, c.type, c.data), c.line) << c.line;
}

TEST(RegFileFormat, EveryFormReadsBackByteForByte) {
    Bytes big(300);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    const std::pair<uint32_t, Bytes> cases[] = {
        {REG_SZ, Utf16(u"tab\there \"q\" \\ 😀")},
        {REG_SZ, Utf16(u"x", false)},
        {REG_SZ, {0x61}},
        {REG_SZ, Utf16(std::u16string(1, u'\xDC00'))},
        {REG_EXPAND_SZ, Utf16(u"%windir%")},
        {REG_MULTI_SZ, Utf16(std::u16string_view(u"a\0b\0", 4))},
        {REG_BINARY, big},
        {REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
        {REG_DWORD, {1, 2, 3, 4, 5}},
        {REG_NONE, {7}},
        {0xFFFFFFFFu, {}},
    };
    for (const auto& [type, data] : cases) {
        std::string line = lx::FormatValueLine(u"V", type, data);
        // Wrapped hex stays within the width the platform's editor uses.
        for (size_t at = 0, next; at < line.size(); at = next + 2) {
            next = line.find("\r\n", at);
            if (next == std::string::npos) next = line.size();
            EXPECT_LE(next - at, 80u) << line;
        }
        auto r = lx::ParseRegText(std::string(kHead) + "[HKEY_CURRENT_USER\\K]\r\n" + line + "\r\n");
        const auto& v = OnlyValue(r);
        EXPECT_EQ(v.type, type) << line;
        EXPECT_EQ(v.data, data) << line;
    }
    // A name longer than a line wraps the data after its first byte and still reads back.
    const std::u16string longName(120, u'n');
    std::string line = lx::FormatValueLine(longName, REG_BINARY, big);
    auto parsed = lx::ParseRegText(std::string(kHead) + "[HKEY_CURRENT_USER\\K]\r\n" + line + "\r\n");
    const auto& wrapped = OnlyValue(parsed);
    EXPECT_EQ(wrapped.name, longName);
    EXPECT_EQ(wrapped.data, big);
}

TEST(RegFileWriter, BuildsAFileTheReaderAccepts) {
    lx::RegWriter w;
    w.BeginKey(lx::RegRoot::LocalMachine, u"\\Drivers\\BuiltIn\\lxloc", u"");
    w.Value(u"Dll", REG_SZ, Utf16(u"lxloc.dll"));
    w.BeginKey(lx::RegRoot::ClassesRoot, u"CLSID", u"class \"x\"");
    std::string expected = std::string(kHead) +
                           "[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\lxloc]\r\n"
                           "\"Dll\"=\"lxloc.dll\"\r\n"
                           "\r\n"
                           "[HKEY_CLASSES_ROOT\\CLSID]\r\n"
                           ";Class=\"class \\\"x\\\"\"\r\n";
    EXPECT_EQ(w.Text(), expected);
    auto r = lx::ParseRegText(w.Text());
    ASSERT_TRUE(r.Ok());
    ASSERT_EQ(r.document.sections.size(), 2u);
    EXPECT_EQ(r.document.sections[1].keyClass, u"class \"x\"");
}

struct MalformedCase {
    std::string body;  // after the version line and a blank line, so body line 1 is file line 3
    size_t line;
};

TEST(RegFileParse, RefusesMalformedLinesWithTheirNumber) {
    const MalformedCase cases[] = {
        {"\"a\"=\"b\"\r\n", 3},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=\"b\"\r\n[HKEY_NOWHERE\\A]\r\n", 5},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=\"unterminated\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=\"tail\" x\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=\"bad \\q escape\"\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=dword:123456789\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=dword:\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=dword:12g4\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=hex:01,zz\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=hex:01,,02\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=hex:123\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=hex(1:00\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=hex(123456789):00\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=text\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\" \"b\"\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"\"=\"b\"\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\ngarbage\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A\\\\B]\r\n", 3},
        {"[HKEY_LOCAL_MACHINE\\A\\]\r\n", 3},
        {"[-HKEY_LOCAL_MACHINE]\r\n", 3},
        {"[HKEY_LOCAL_MACHINE\\A\r\n", 3},
        {"[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\r\n", 3},
        {"[-HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=-\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n;Class=\"open\r\n", 4},
        // A continued line is reported at its first line; later lines keep their own numbers.
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=hex:01,\\\r\n  zz\r\n", 4},
        {"[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=hex:01,\\\r\n  02\r\n\"b\"=dword:x\r\n", 6},
    };
    for (const auto& c : cases) {
        auto r = lx::ParseRegText(std::string(kHead) + c.body);
        ASSERT_FALSE(r.Ok()) << c.body;
        EXPECT_EQ(r.error->line, c.line) << c.body << r.error->message;
        EXPECT_FALSE(r.error->message.empty());
        EXPECT_TRUE(r.document.sections.empty());
    }
}

TEST(RegFileParse, RequiresTheVersionLine) {
    // Headers the platform's editor takes without importing anything are refused outright here.
    for (std::string_view text :
         {"[HKEY_LOCAL_MACHINE\\A]\r\n", "\r\n; only a comment\r\n", "", "regedit4\r\n", "Regedit4\r\n",
          "REGEDIT4 FOO\r\n", "REGEDIT4FOO\r\n", "REGEDIT 4\r\n", "REGEDIT\r\n", "REGEDIT5\r\n",
          "Windows Registry Editor Version 4.00\r\n", "WINDOWS REGISTRY EDITOR VERSION 5.00\r\n"}) {
        auto r = lx::ParseRegText(text);
        ASSERT_FALSE(r.Ok()) << text;
    }
    auto r = lx::ParseRegText("\r\nregedit4\r\n");
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.error->line, 2u);
}

TEST(RegFileParse, DetectsTheEncodingFromTheBom) {
    std::u16string text =
        u"Windows Registry Editor Version "
        u"5.00\r\n\r\n[HKEY_CURRENT_USER\\Sprache\\Größe]\r\n\"Wert\"=\"日本\"\r\n";
    for (const std::string& bytes : {Utf16File(text, false), Utf16File(text, true),
                                     "\xEF\xBB\xBF" + std::string(kHead) +
                                         "[HKEY_CURRENT_USER\\Sprache\\Gr\xC3\xB6\xC3\x9F\x65]\r\n\"Wert\"="
                                         "\"\xE6\x97\xA5\xE6\x9C\xAC\"\r\n"}) {
        auto r = lx::ParseRegText(bytes);
        const auto& v = OnlyValue(r);
        EXPECT_EQ(r.document.sections[0].path.at(1), u"Größe");
        EXPECT_EQ(v.data, Utf16(u"日本"));
    }
    auto odd = lx::ParseRegText(Utf16File(text, false) + "x");
    ASSERT_FALSE(odd.Ok());
    EXPECT_EQ(odd.error->line, 0u);
}

// What text means, decided for the whole file: UTF-8 when it is well-formed, the ANSI code page otherwise.
struct TextCase {
    std::string name;  // the bytes of a value name
    std::u16string expected;
};

TEST(RegFileParse, TextThatIsNotUtf8ReadsInTheAnsiCodePage) {
    const TextCase cases[] = {
        {"Gr\xC3\xB6\xC3\x9F\x65", u"Größe"},  // UTF-8 stays UTF-8
        {"\xF0\x9F\x98\x80", u"\U0001F600"},   // a four-byte sequence too
        {"\xC3\xA9", u"é"},                    // also valid 1252 text, but UTF-8 wins
        {"Gr\xF6\xDF\x65", u"Größe"},          // 1252
        {"\x80 \x81 \x9F", u"€ \u0081 Ÿ"},     // its C1 row, unassigned bytes as C1 controls
        {"\xC0\xA9", u"À©"},                   // overlong UTF-8 is not UTF-8
        {"\xED\xA0\x80", u"í\u00A0€"},         // nor is an encoded surrogate
        {"\xF4\x90\x80\x80", u"ô\u0090€€"},    // nor a code point past U+10FFFF
        {"abcdefgh\xC3", u"abcdefghÃ"},        // nor a sequence cut by the quote
    };
    for (const auto& c : cases) {
        std::string text = std::string(kHead) + "[HKEY_CURRENT_USER\\K]\r\n\"" + c.name + "\"=dword:1\r\n";
        auto r = lx::ParseRegText(text, 1252);
        EXPECT_EQ(OnlyValue(r).name, c.expected) << c.name;
        // Outside a device the platform's own default page applies.
        EXPECT_EQ(OnlyValue(lx::ParseRegText(text)).name, c.expected) << c.name;
    }
}

TEST(RegFileParse, AnsiNamesStayDistinctAndReadInTheirCodePage) {
    // Two names and a key that differ only in accented letters, as an 8-bit editor saves them.
    const std::string text = std::string(kHead) +
                             "[HKEY_CURRENT_USER\\Gr\xF6\xDF\x65]\r\n"
                             "\"Gr\xF6\xDF\x65\"=\"\xE8\"\r\n"
                             "\"Gr\xFC\xDF\x65\"=\"\xE9\x80\"\r\n";
    auto r = lx::ParseRegText(text, 1252);
    ASSERT_TRUE(r.Ok()) << r.error->message;
    const auto& s = r.document.sections.at(0);
    EXPECT_EQ(s.path, std::vector<std::u16string>{u"Größe"});
    ASSERT_EQ(s.values.size(), 2u);
    EXPECT_EQ(s.values[0].name, u"Größe");
    EXPECT_EQ(s.values[0].data, Utf16(u"è"));
    EXPECT_EQ(s.values[1].name, u"Grüße");
    EXPECT_EQ(s.values[1].data, Utf16(u"é€"));

    // The same bytes in the Central European page.
    auto cz = lx::ParseRegText(text, 1250);
    ASSERT_TRUE(cz.Ok()) << cz.error->message;
    EXPECT_EQ(cz.document.sections.at(0).values.at(0).data, Utf16(u"č"));

    // A double-byte page is decoded before the syntax is read: 0x5C after a lead byte is part of a
    // character, not an escape.
    auto sjis =
        lx::ParseRegText(std::string(kHead) + "[HKCU\\K]\r\n\"\x95\x5C\"=\"\x93\xFA\x96\x7B\"\r\n", 932);
    const auto& v = OnlyValue(sjis);
    EXPECT_EQ(v.name, u"表");
    EXPECT_EQ(v.data, Utf16(u"日本"));
}

TEST(RegFileParse, ReadsRegedit4Files) {
    // 8-bit text throughout: string data in hex is code page text, stored as UTF-16 with a terminator.
    const std::string text =
        " REGEDIT4\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Caf\xE9]\r\n"
        "@=\"D\xE9j\xE0 vu\"\r\n"
        "\"Path\"=hex(2):25,77,69,6e,25,5c,e9,00\r\n"
        "\"List\"=hex(7):61,00,e9,\\\r\n"
        "  00,00\r\n"
        "\"Open\"=hex(2):41\r\n"
        "\"Empty\"=hex(2):\r\n"
        "\"Sz\"=hex(1):e9,00\r\n"
        "\"Bin\"=hex:e9,00\r\n"
        "\"Other\"=hex(4):e9,00,00,00\r\n"
        "\"N\"=dword:00000010\r\n";
    auto r = lx::ParseRegText(text, 1252);
    ASSERT_TRUE(r.Ok()) << r.error->line << ": " << r.error->message;
    const auto& s = r.document.sections.at(0);
    EXPECT_EQ(s.path, (std::vector<std::u16string>{u"Software", u"Café"}));
    const std::vector<std::pair<uint32_t, Bytes>> expected = {
        {REG_SZ, Utf16(u"Déjà vu")},
        {REG_EXPAND_SZ, Utf16(u"%win%\\é")},
        {REG_MULTI_SZ, Utf16(std::u16string_view(u"a\0é\0", 4))},
        {REG_EXPAND_SZ, Utf16(u"A")},
        {REG_EXPAND_SZ, {}},
        {REG_SZ, Utf16(u"é")},
        {REG_BINARY, {0xE9, 0}},
        {REG_DWORD, {0xE9, 0, 0, 0}},
        {REG_DWORD, {0x10, 0, 0, 0}},
    };
    ASSERT_EQ(s.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(s.values[i].type, expected[i].first) << i;
        EXPECT_EQ(s.values[i].data, expected[i].second) << i;
    }

    // An ASCII file is UTF-8 as well, yet its hex text is still 8-bit, in the page asked for.
    const std::string ascii = "REGEDIT4\r\n[HKCU\\K]\r\n\"P\"=hex(2):e8,00\r\n";
    EXPECT_EQ(OnlyValue(lx::ParseRegText(ascii, 1252)).data, Utf16(u"è"));
    EXPECT_EQ(OnlyValue(lx::ParseRegText(ascii, 1250)).data, Utf16(u"č"));

    // In a UTF-16 file string data in hex is already UTF-16 and stays as written.
    auto wide = lx::ParseRegText(Utf16File(u"REGEDIT4\r\n[HKCU\\K]\r\n\"P\"=hex(2):e9,00,00,00\r\n", false));
    EXPECT_EQ(OnlyValue(wide).data, (Bytes{0xE9, 0, 0, 0}));

    // A version 5 file saved as 8-bit text keeps its hex as the UTF-16 bytes it names.
    auto v5 = lx::ParseRegText(std::string(kHead) + "[HKCU\\\xE9]\r\n\"P\"=hex(2):41,00,00,00\r\n", 1252);
    EXPECT_EQ(OnlyValue(v5).data, Utf16(u"A"));
}

struct EncodingFault {
    std::string bytes;
    uint32_t codePage;
    size_t line;
};

TEST(RegFileParse, RefusesTextNoEncodingExplains) {
    const std::u16string lone = u"[HKCU\\K]\r\n\"a\"=\"" + std::u16string(1, u'\xD800') + u"\"\r\n";
    const EncodingFault cases[] = {
        // A UTF-8 mark followed by bytes that are not UTF-8.
        {"\xEF\xBB\xBF" + std::string(kHead) + "[HKCU\\K]\r\n\"\xE9\"=dword:1\r\n", 1252, 4},
        // A UTF-16 unpaired surrogate would otherwise turn into U+FFFD.
        {Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n" + lone, false), 1252, 4},
        {Utf16File(u"Windows Registry Editor Version 5.00\r\n" + lone, true), 1252, 3},
        // A lead byte with no trail byte in a double-byte page.
        {std::string(kHead) + "[HKCU\\K]\r\n\"\x81\"=dword:1\r\n\"b\"=dword:2\r\n", 932, 4},
        // Files this system wrote itself take UTF-8 only.
        {std::string(kHead) + "\r\n[HKCU\\\xE9]\r\n", lx::kRegUtf8Only, 4},
        {std::string(kHead) + "[HKCU\\\xE9]\r\n", 12345, 0},
        // Hex text of an old-format file that the page cannot read.
        {"REGEDIT4\r\n[HKCU\\K]\r\n\"a\"=dword:1\r\n\"P\"=hex(2):81,00\r\n", 932, 4},
    };
    for (const auto& c : cases) {
        auto r = lx::ParseRegText(c.bytes, c.codePage);
        ASSERT_FALSE(r.Ok()) << c.bytes;
        EXPECT_EQ(r.error->line, c.line) << r.error->message;
        EXPECT_TRUE(r.document.sections.empty());
    }
    // A well-formed UTF-8 file reads the same whatever the page.
    auto utf8 =
        lx::ParseRegText(std::string(kHead) + "[HKCU\\K]\r\n\"\xC3\xA9\"=dword:1\r\n", lx::kRegUtf8Only);
    EXPECT_EQ(OnlyValue(utf8).name, u"é");
}

class RegFileOnDevice : public lx::test::DeviceTest {};

TEST_F(RegFileOnDevice, TheDefaultPageIsTheDevicesAnsiCodePage) {
    OnDeviceVoid([] {
        const std::string text = std::string(kHead) + "[HKCU\\K]\r\n\"\xE8\"=dword:1\r\n";
        EXPECT_EQ(OnlyValue(lx::ParseRegText(text)).name, u"è");
        ASSERT_TRUE(SetSystemDefaultLCID(0x405));
        EXPECT_EQ(OnlyValue(lx::ParseRegText(text)).name, u"č");
    });
}

TEST(RegFileParse, Utf16FileHelperWritesLittleEndianWithBom) {
    std::string bytes = lx::ToUtf16File("A\xC3\xA9");
    EXPECT_EQ(bytes, std::string("\xFF\xFE"
                                 "A\0\xE9\0",
                                 6));
}

TEST(RegFileHelpers, ParsesTypeNamesAndTypedData) {
    EXPECT_EQ(lx::ParseTypeName("sz"), uint32_t(REG_SZ));
    EXPECT_EQ(lx::ParseTypeName("REG_EXPAND_SZ"), uint32_t(REG_EXPAND_SZ));
    EXPECT_EQ(lx::ParseTypeName("Multi_Sz"), uint32_t(REG_MULTI_SZ));
    EXPECT_EQ(lx::ParseTypeName("dword"), uint32_t(REG_DWORD));
    EXPECT_EQ(lx::ParseTypeName("binary"), uint32_t(REG_BINARY));
    EXPECT_EQ(lx::ParseTypeName("none"), uint32_t(REG_NONE));
    EXPECT_EQ(lx::ParseTypeName("42"), 42u);
    EXPECT_EQ(lx::ParseTypeName("word"), std::nullopt);
    EXPECT_EQ(lx::ParseTypeName(""), std::nullopt);
    EXPECT_EQ(lx::TypeName(REG_MULTI_SZ), "multi_sz");
    EXPECT_EQ(lx::TypeName(42), "42");

    const std::tuple<uint32_t, std::string_view, std::optional<Bytes>> cases[] = {
        {REG_SZ, "h\xC3\xA9", Utf16(u"hé")},
        {REG_EXPAND_SZ, "", Utf16(u"")},
        {REG_MULTI_SZ, "a\nbc", Utf16(std::u16string_view(u"a\0bc\0", 5))},
        {REG_MULTI_SZ, "", Bytes{0, 0}},
        {REG_DWORD, "10", Bytes{10, 0, 0, 0}},
        {REG_DWORD, "0x1F", Bytes{0x1F, 0, 0, 0}},
        {REG_DWORD, "4294967295", Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
        {REG_DWORD, "4294967296", std::nullopt},
        {REG_DWORD, "-1", std::nullopt},
        {REG_DWORD, "12abc", std::nullopt},
        {REG_BINARY, "01,02,ff", Bytes{1, 2, 0xFF}},
        {REG_BINARY, "01 2 ff", Bytes{1, 2, 0xFF}},
        {REG_BINARY, "0102FF", Bytes{1, 2, 0xFF}},
        {REG_BINARY, "", Bytes{}},
        {REG_NONE, "010", std::nullopt},
        {REG_BINARY, "01,xy", std::nullopt},
    };
    for (const auto& [type, text, expected] : cases)
        EXPECT_EQ(lx::ParseTypedData(type, text), expected) << text;
}

TEST(RegFileHelpers, SplitsRootPaths) {
    auto p = lx::SplitRootPath(u"HKLM\\Software\\X");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->first, lx::RegRoot::LocalMachine);
    EXPECT_EQ(p->second, u"Software\\X");
    p = lx::SplitRootPath(u"\\hkey_current_user");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->first, lx::RegRoot::CurrentUser);
    EXPECT_EQ(p->second, u"");
    EXPECT_FALSE(lx::SplitRootPath(u"HKEY_USERS\\x"));
    EXPECT_FALSE(lx::SplitRootPath(u"Software\\X"));
}

}  // namespace
