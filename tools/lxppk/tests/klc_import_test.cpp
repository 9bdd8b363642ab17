// The Windows keyboard source importer: .klc files of the shipped English, Czech and German layouts must
// type what the shipped layouts type, key by key and composition by composition; the format's features
// on small made-up files; and damaged or hostile files refused with their line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "keygrid.h"
#include "klc_import.h"
#include "layout_reader.h"
#include "ppk_file.h"
#include "source.h"

namespace lxppk {
namespace {

// Opens in binary mode so that UTF-16 fixtures arrive byte for byte. A file that cannot be opened
// gives an empty string instead of an error, so callers must check the content themselves, as the
// shipped-layout test does with its size check.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The span only points into the string and copies nothing, so the string must outlive every use of
// the result.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Ends each warning with a newline, so one search over the joined text covers them all and a
// fragment cannot match across two warnings.
std::string Warnings(const KlcImportResult& result) {
    std::string all;
    for (const std::string& w : result.warnings) all += w + "\n";
    return all;
}

// The outcome of a source that went the whole way through compiler, writer and reader. The written
// bytes are kept beside the state so that two layouts can also be compared as files.
struct Loaded {
    lxkfull::LayoutState state;
    std::u16string identifier;
    std::u16string displayText;
    std::vector<uint8_t> bytes;
};

// Compiles a source and reads it into the module's state, failing the test when either step fails.
std::optional<Loaded> Load(const std::string& source) {
    CompileResult compiled = CompileSource(source);
    // ADD_FAILURE does not stop the function, so every diagnostic is reported before the missing
    // file ends the load below.
    for (const Diagnostic& d : compiled.errors) ADD_FAILURE() << FormatDiagnostic("source", d);
    if (!compiled.file) return std::nullopt;
    Loaded loaded;
    loaded.bytes = WritePpk(*compiled.file);
    loaded.identifier = compiled.file->names.at(0);
    loaded.displayText = compiled.file->names.at(1);
    // EXPECT, because the fatal ASSERT macros need a function returning void. A file the reader
    // refuses therefore marks the test as failed but still returns a value.
    EXPECT_TRUE(lxkfull::ReadLayoutFile(loaded.state, loaded.bytes).Ok());
    return loaded;
}

// The span made here refers to the caller's text, which lives until the import returns, even when
// the argument is a temporary.
KlcImportResult ImportText(const std::string& text, KlcImportOptions options = {}) {
    return ImportKlc(Bytes(text), options);
}

// Presses one key and returns what it types. `pending` carries the dead key from one press to the
// next: pass the same variable for a sequence such as ^ then e, and a fresh zero for an isolated
// press.
std::u16string Type(const lxkfull::LayoutState& state, lxkfull::KeyPos pos, uint32_t mods,
                    uint16_t& pending) {
    return lxkfull::CharacterOfKey(state, pos.row, pos.index, mods, pending, false);
}

// Indexed by slot number together with kSlotNames in the test below: entry s is the modifier state
// that reaches slot s. Both lists must keep the order normal, Shift, Caps, AltGr.
constexpr uint32_t kModifierStates[] = {0, lxkfull::kModShift, lxkfull::kModCaps, lxkfull::kModAltGr};

struct ShippedCase {
    const char* name;
    // False for German, where one slot is stored differently and so the files cannot be equal.
    bool sameBytes;  // compiles to the very file the shipped source gives
    // Slots whose stored value differs although the key types the same character: "key slot".
    std::set<std::string> storedDifferences;
    std::vector<const char*> reported;  // fragments the warnings must hold
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the
// parameter. Without it, the struct would be printed as raw bytes.
void PrintTo(const ShippedCase& c, std::ostream* os) {
    *os << c.name;
}

class KlcShippedLayouts : public testing::TestWithParam<ShippedCase> {};

// Compares the two layouts at several depths: names, file bytes where equality is expected, the
// character typed by each key and slot, the raw slot values, and the dead-key pairs. Typing must
// agree everywhere, while raw values may differ just where the case says so.
TEST_P(KlcShippedLayouts, TypeWhatTheShippedLayoutTypes) {
    const ShippedCase& c = GetParam();
    std::string klc = ReadAll(std::filesystem::path(LXPPK_KLC_DIR) / (std::string(c.name) + ".klc"));
    // Guards the index into the first byte below, and also catches a fixture that could not be
    // read.
    ASSERT_GE(klc.size(), 2u);
    // The cast matters because char may be signed, in which case the byte 0xFF would compare as
    // -1.
    ASSERT_EQ(static_cast<uint8_t>(klc[0]), 0xFF) << "the fixtures are UTF-16 with a byte-order mark";
    KlcImportResult imported = ImportText(klc);
    // The streamed part is evaluated only on failure, which is when `error` is expected to be set.
    // Stopping here also protects the dereference of `source` in the next step.
    ASSERT_TRUE(imported.source) << imported.error->line << ": " << imported.error->message;
    auto klcLoaded = Load(*imported.source);
    auto shippedLoaded =
        Load(ReadAll(std::filesystem::path(LXPPK_LAYOUTS_DIR) / (std::string(c.name) + ".layout")));
    ASSERT_TRUE(klcLoaded && shippedLoaded);
    EXPECT_EQ(klcLoaded->identifier, shippedLoaded->identifier);
    EXPECT_EQ(klcLoaded->displayText, shippedLoaded->displayText);
    if (c.sameBytes) {
        EXPECT_EQ(klcLoaded->bytes, shippedLoaded->bytes);
    }
    const lxkfull::LayoutState* fromKlc = &klcLoaded->state;
    const lxkfull::LayoutState* shipped = &shippedLoaded->state;

    const char* kSlotNames[] = {"normal", "shift", "caps", "altgr"};
    std::set<std::string> stored;
    for (lxkfull::KeyPos pos : lxkfull::CharacterKeys(shipped->grid)) {
        const lxkfull::Key& a = *fromKlc->grid.At(pos);
        const lxkfull::Key& b = *shipped->grid.At(pos);
        for (size_t s = 0; s < lxkfull::kSlotCount; ++s) {
            // Both start at 0 for each slot, so every press is judged alone and a dead key met in
            // one slot cannot compose with the next.
            uint16_t pa = 0, pb = 0;
            EXPECT_EQ(Type(*fromKlc, pos, kModifierStates[s], pa),
                      Type(*shipped, pos, kModifierStates[s], pb))
                << c.name << " key " << lxppk::Utf16ToUtf8(b.label) << " " << kSlotNames[s];
            // Equal characters are not enough: two dead keys could show the same accent yet
            // compose differently, and the pending id tells them apart.
            EXPECT_EQ(pa, pb);
            // Only collected here, not failed. For German, the j key's AltGr slot is unset on one
            // side and holds j on the other, which yields the entry "j altgr".
            if (a.slots[s] != b.slots[s]) stored.insert(Utf16ToUtf8(b.label) + " " + kSlotNames[s]);
        }
    }
    // Exact equality of the sets, so a new difference fails the test, and so does a listed one
    // that has disappeared.
    EXPECT_EQ(stored, c.storedDifferences);

    // Flattens the tables into a set of (dead key, base, result), which makes the comparison
    // independent of the order of tables and pairs.
    auto pairs = [](const lxkfull::LayoutState& state) {
        std::set<std::tuple<uint16_t, uint16_t, uint16_t>> all;
        for (const auto& table : state.tables) {
            for (const auto& [base, result] : table.pairs) all.insert({table.deadKey, base, result});
        }
        return all;
    };
    EXPECT_EQ(pairs(*fromKlc), pairs(*shipped));
    std::string warnings = Warnings(imported);
    for (const char* fragment : c.reported)
        EXPECT_NE(warnings.find(fragment), std::string::npos) << fragment << "\n" << warnings;
}

// The .klc files carry what a Windows file has and ours cannot: the Ctrl column, the space bar and the
// decimal key, key names, dead keys composed with space, and in Czech and German the 102nd key and the
// Czech Caps+Shift characters. German's j has nothing on AltGr: the XKB import leaves the slot unset
// and the .klc import fills it with j, which the keyboard types either way.
INSTANTIATE_TEST_SUITE_P(
    Shipped, KlcShippedLayouts,
    testing::Values(
        ShippedCase{"English",
                    true,
                    {},
                    {"scan code 39 (VK SPACE)", "shift state 2 (Ctrl) has no slot: 3", "14 KEYNAME"}},
        ShippedCase{"Czech",
                    true,
                    {},
                    {"scan code 56 (VK OEM_102)", "Caps Lock with Shift (SGCap) on 11 keys",
                     "DEADKEY 02C7: 1 pairs whose base no character key gives left out (0020)"}},
        ShippedCase{"German", false, {"j altgr"}, {"scan code 56 (VK OEM_102)", "DEADKEY 005E: 1 pairs"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A small file around the rows given, with the shift states 0 1 2 6 7.
std::string SmallKlc(const std::string& layoutRows, const std::string& tail = "",
                     const std::string& head = "") {
    return "KBD\tKBDTEST\t\"Test\"\r\n" + head +
           "LOCALENAME\t\"el-GR\"\n"
           "SHIFTSTATE\n0\n1\n2\n6\n7 // Shift+AltGr\n"
           "LAYOUT ; rows\n" +
           layoutRows + tail + "ENDKBD\n";
}

TEST(KlcImport, CapsColumnsDeadKeysAndLigatures) {
    // Scan codes map to grid positions by counting along a row: 10 is (3, 0), 13 is (3, 3) and 0d
    // is (2, 11). The row beginning with -1 -1 belongs to the SGCap row before it and supplies
    // that key's Caps characters.
    const std::string rows =
        "10\tQ\t1\tq\tQ\t-1\t0040\t2126 // Cap 1: Caps Lock as Shift; an Ohm sign on Shift+AltGr\n"
        "11\tW\t0\tw\t-1\t-1\t-1\t-1 // Cap 0, Shift empty: Caps and Shift give w\n"
        "12\tE\tSGCap\te\t2\t-1\t%%\t-1\n"
        "-1\t-1\t0\t00c9\n"
        "13\tR\t0\t%%\t005e@\t-1\t02f3@\t-1\n"
        "0d\tOEM_PLUS\t0\t00b4@\t00a8@\t-1\t-1\t-1\n";
    // The second field of a LIGATURE row is a column index, not a shift state: in the list 0 1 2 6
    // 7, index 3 is state 6, so "E 3 20ac" fills the AltGr %% of E. The pair 0077 00a8@ has a dead
    // key as its result, marked by the @.
    const std::string tail =
        "DEADKEY 005e\n0065 00ea\n0077 00a8@ // ^ then w chains to the diaeresis\n"
        "DEADKEY 00a8\n0065 00eb\n0078 1e8d // x is on no key\n"
        "DEADKEY 02f3\n0065 0119\n"
        "LIGATURE\nE 3 20ac\nR 0 0072 0072\n"
        "KEYNAME_DEAD\n02f3 \"OGONEK ABOVE\"\n";
    KlcImportResult r = ImportText(SmallKlc(rows, tail));
    ASSERT_TRUE(r.source) << r.error->line << ": " << r.error->message;
    auto loaded = Load(*r.source);
    ASSERT_TRUE(loaded);
    const lxkfull::LayoutState* state = &loaded->state;
    const lxkfull::KeyGrid& g = state->grid;
    using lxkfull::kSlotAltGr, lxkfull::kSlotCaps, lxkfull::kSlotNormal, lxkfull::kSlotShift;
    // Cap 1 makes Caps Lock give the Shift character. The W row below has Cap 0 and an empty
    // Shift, so its other slots fall back to w.
    EXPECT_EQ(g.At(3, 0)->slots[kSlotCaps], u'Q');
    EXPECT_EQ(g.At(3, 0)->slots[kSlotAltGr], u'@');
    EXPECT_EQ(g.At(3, 1)->slots[kSlotShift], u'w');
    EXPECT_EQ(g.At(3, 1)->slots[kSlotCaps], u'w');
    EXPECT_EQ(g.At(3, 1)->slots[kSlotAltGr], u'w');
    EXPECT_EQ(g.At(3, 2)->slots[kSlotNormal], u'e');  // a literal letter
    EXPECT_EQ(g.At(3, 2)->slots[kSlotCaps], u'É');    // the SGCap row
    EXPECT_EQ(g.At(3, 2)->slots[kSlotShift], u'2');   // a literal digit
    EXPECT_EQ(g.At(3, 2)->slots[kSlotAltGr], u'€');   // a one-character ligature
    EXPECT_EQ(g.At(3, 3)->slots[kSlotNormal], u'r');  // the two-character ligature left out: the label
    EXPECT_EQ(g.At(3, 3)->slots[kSlotShift], 4);      // Circumflex
    EXPECT_EQ(g.At(3, 3)->slots[kSlotAltGr], 10);     // an unknown mark named OGONEK: Ogonek
    EXPECT_EQ(g.At(2, 11)->slots[kSlotNormal], 2);    // ´ in a layout without Greek letters: Acute
    // The diaeresis, id 5. The same 00a8@ becomes id 14 in the Greek test below.
    EXPECT_EQ(g.At(2, 11)->slots[kSlotShift], 5);

    // One variable runs through all the presses below, so their order matters: each dead key
    // leaves its id here and the next press consumes it.
    uint16_t pending = 0;
    EXPECT_EQ(Type(*state, {3, 3}, lxkfull::kModShift, pending), u"^");
    EXPECT_EQ(Type(*state, {3, 2}, 0, pending), u"ê");
    EXPECT_EQ(Type(*state, {3, 3}, lxkfull::kModShift, pending), u"^");
    // ^ is pending, and its table maps w to 00a8@. The press shows the diaeresis and leaves that
    // dead key pending, so the following e gives ë rather than ê.
    EXPECT_EQ(Type(*state, {3, 1}, 0, pending), u"¨");  // a dead key as the result: chained
    EXPECT_EQ(pending, 5);
    EXPECT_EQ(Type(*state, {3, 2}, 0, pending), u"ë");
    // The file's mark is U+02F3, but what is typed is the ogonek U+02DB, since the key now holds
    // the Ogonek dead key.
    EXPECT_EQ(Type(*state, {3, 3}, lxkfull::kModAltGr, pending), u"˛");
    EXPECT_EQ(Type(*state, {3, 2}, 0, pending), u"ę");

    // What could not be carried over must be reported: the two-character ligature on R, the Ohm
    // sign in state 7, the pair for x, and a key without a row.
    std::string w = Warnings(r);
    for (const char* fragment :
         {"a ligature of 2 characters", "shift state 7 (Shift+Ctrl+Alt) has no slot: 1",
          "DEADKEY 00A8: 1 pairs whose base no character key gives left out (0078)",
          "key 1 has no LAYOUT row"})
        EXPECT_NE(w.find(fragment), std::string::npos) << fragment << "\n" << w;
}

TEST(KlcImport, GreekMarksAndTheNames) {
    // The same 00b4@ and 00a8@ as in the previous test, but now beside Greek letters. SmallKlc
    // gives both tests the locale el-GR, so the locale alone does not decide which dead keys are
    // chosen.
    const std::string rows =
        "1e\tA\t1\t03b1\t0391\t-1\t-1\t-1\n"
        "27\tOEM_1\t0\t00b4@\t00a8@\t-1\t0385@\t-1\n";
    const std::string tail =
        "DEADKEY 00b4\n03b1 03ac\nDESCRIPTIONS\n0408 Greek (test)\nLANGUAGENAMES\n0408 Greek\n";
    KlcImportResult r = ImportText(SmallKlc(rows, tail));
    ASSERT_TRUE(r.source) << r.error->message;
    auto loaded = Load(*r.source);
    ASSERT_TRUE(loaded);
    const lxkfull::LayoutState* state = &loaded->state;
    EXPECT_EQ(state->grid.At(4, 9)->slots[lxkfull::kSlotNormal], 15);  // Tonos
    EXPECT_EQ(state->grid.At(4, 9)->slots[lxkfull::kSlotShift], 14);   // Dialytika
    EXPECT_EQ(state->grid.At(4, 9)->slots[lxkfull::kSlotAltGr], 16);   // DialytikaTonos
    uint16_t pending = 0;
    // The typed character is ignored; the call is made to leave the tonos pending for the alpha
    // that follows.
    Type(*state, {4, 9}, 0, pending);
    EXPECT_EQ(Type(*state, {4, 0}, 0, pending), u"ά");
    EXPECT_EQ(loaded->identifier, u"Test");              // the KBD description
    EXPECT_EQ(loaded->displayText, u"El Greek (test)");  // the locale's language and the description
    EXPECT_NE(r.source->find("# language 0408: Greek"), std::string::npos);

    // Given names replace both the KBD description and the text built from the locale.
    KlcImportOptions named;
    named.id = "Mine";
    named.text = "Xx Mine";
    auto renamed = Load(*ImportText(SmallKlc(rows, tail), named).source);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->identifier, u"Mine");
    EXPECT_EQ(renamed->displayText, u"Xx Mine");
}

// Encodes the text with a byte-order mark in the chosen byte order. The input must be valid UTF-8,
// because the conversion result is dereferenced unchecked.
std::string Utf16(const std::string& utf8, bool little) {
    std::u16string units = *Utf8ToUtf16(utf8);
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : units) {
        char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        // Building the string from two chars keeps zero bytes: q is 71 00 in little-endian order,
        // and a C string would end at the 00.
        out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

TEST(KlcImport, EncodingsGiveTheSameSource) {
    const std::string text = SmallKlc("10\tQ\t1\tq\tQ\t-1\t0153\t-1 // œ\n1e\tA\t1\tä\tÄ\t-1\t-1\t-1\n");
    KlcImportResult utf8 = ImportText(text);
    ASSERT_TRUE(utf8.source);
    // Pins the reference output first, so the comparisons below cannot succeed merely because all
    // encodings are misread alike.
    EXPECT_NE(utf8.source->find("key a normal ä"), std::string::npos) << *utf8.source;
    // UTF-8 with a mark, then UTF-16 in both byte orders; the plain UTF-8 text above is the fourth
    // form.
    for (const std::string& other : {"\xEF\xBB\xBF" + text, Utf16(text, true), Utf16(text, false)}) {
        KlcImportResult r = ImportText(other);
        ASSERT_TRUE(r.source) << r.error->message;
        EXPECT_EQ(*r.source, *utf8.source);
    }
}

// `text` is a std::string so that it can hold NUL bytes, given with an explicit length. `line` is
// 1-based, with 0 for a fault of the whole file, such as an odd number of UTF-16 bytes.
struct RefusalCase {
    const char* name;
    std::string text;
    size_t line;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class KlcRefusals : public testing::TestWithParam<RefusalCase> {};

// A refusal must give an error and no source. The message is matched by fragment, the line
// exactly.
TEST_P(KlcRefusals, NamesTheLine) {
    const RefusalCase& c = GetParam();
    KlcImportResult r = ImportText(c.text);
    EXPECT_FALSE(r.source);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->line, c.line) << r.error->message;
    EXPECT_NE(r.error->message.find(c.message), std::string::npos) << r.error->message;
}

const std::string kRow = "10\tQ\t1\tq\tQ\t-1\t-1\t-1\n";

INSTANTIATE_TEST_SUITE_P(
    Malformed, KlcRefusals,
    testing::Values(
        RefusalCase{"BadScanCode", SmallKlc("1g\tQ\t1\tq\tQ\t-1\t-1\t-1\n"), 10,
                    "scan code \"1g\" is not hexadecimal"},
        RefusalCase{"LongScanCode", SmallKlc("10000\tQ\t1\tq\tQ\t-1\t-1\t-1\n"), 10, "1 to 4 digits"},
        RefusalCase{"BadCharacter", SmallKlc("10\tQ\t1\t00g1\tQ\t-1\t-1\t-1\n"), 10,
                    "\"00g1\" is not -1, %%"},
        RefusalCase{"FiveHexDigits", SmallKlc("10\tQ\t1\t1f600\tQ\t-1\t-1\t-1\n"), 10, "\"1f600\""},
        RefusalCase{"FieldCount", SmallKlc("10\tQ\t1\tq\tQ\n"), 10, "this one has 5 fields"},
        RefusalCase{"BadCap", SmallKlc("10\tQ\t9\tq\tQ\t-1\t-1\t-1\n"), 10, "Cap value \"9\""},
        RefusalCase{"TwiceTheScanCode", SmallKlc(kRow + kRow), 11, "has a second LAYOUT row"},
        RefusalCase{"SgCapAlone", SmallKlc("10\tQ\tSGCap\tq\tQ\t-1\t-1\t-1\n" + kRow), 11,
                    "after an SGCap row"},
        RefusalCase{"LigatureMissing", SmallKlc("10\tQ\t1\t%%\tQ\t-1\t-1\t-1\n"), 10, "has no LIGATURE row"},
        RefusalCase{"DeadBaseTwice", SmallKlc(kRow, "DEADKEY 005e\n0061 00e2\n0061 00e3\n"), 13,
                    "composed twice"},
        RefusalCase{"DeadTableTwice", SmallKlc(kRow, "DEADKEY 005e\nDEADKEY 005E\n"), 12,
                    "a second DEADKEY table"},
        RefusalCase{"UnknownStatement", "KBD X \"x\"\nFROBNICATE 1\n", 2, "unknown statement \"FROBNICATE\""},
        RefusalCase{"NoKbdFirst", "SHIFTSTATE\n0\nKBD X \"x\"\n", 1, "must begin with a KBD line"},
        RefusalCase{"LayoutFirst", "KBD X \"x\"\nLAYOUT\n", 2, "LAYOUT before SHIFTSTATE"},
        RefusalCase{"ShiftStateRange", "KBD X \"x\"\nSHIFTSTATE\n0\n16\n", 4, "from 0 to 15"},
        RefusalCase{"ShiftStateTwice", "KBD X \"x\"\nSHIFTSTATE\n1\n1\n", 4, "listed twice"},
        RefusalCase{"NoStateZero", "KBD X \"x\"\nSHIFTSTATE\n1\nLAYOUT\n10 Q 1 Q\nENDKBD\n", 2,
                    "lacks state 0"},
        RefusalCase{"OpenQuote", "KBD X \"x\nENDKBD\n", 1, "without its closing quote"},
        RefusalCase{"BadLanguageId", SmallKlc(kRow, "DESCRIPTIONS\nxyz Test\n"), 12, "language id \"xyz\""},
        RefusalCase{"CutShort", SmallKlc(kRow).substr(0, SmallKlc(kRow).size() - 7), 11,
                    "ends without ENDKBD"},
        RefusalCase{"NotUtf8", "KBD X \"x\"\n\xC3\x28\n", 2, "not UTF-8"},
        RefusalCase{"OddUtf16", std::string("\xFF\xFEK\0B", 5), 0, "odd number of bytes"},
        RefusalCase{"LoneSurrogate", std::string("\xFF\xFEK\0\n\0\x00\xDC", 8), 2, "low surrogate"},
        RefusalCase{"NulCharacter", std::string("KBD X \"x\"\nSHIFT\0STATE\n", 22), 2, "NUL"},
        RefusalCase{"LongLine", "KBD X \"x\"\n" + std::string(5000, 'A') + "\n", 2, "longer than 4096"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KlcRefusals, LimitsOnSizeAndCounts) {
    // The padding alone is as large as the limit, so the small file in front of it pushes the
    // total over.
    KlcImportResult huge = ImportText(SmallKlc(kRow) + std::string(kMaxKlcBytes, ' '));
    ASSERT_TRUE(huge.error);
    EXPECT_EQ(huge.error->line, 0u);
    EXPECT_NE(huge.error->message.find("larger than 1024 KiB"), std::string::npos) << huge.error->message;

    std::string tables;
    // `<=` writes one table more than allowed. The codes count up from 0x100 and are all
    // different, so the check for a repeated table cannot fire first.
    for (unsigned i = 0; i <= kMaxKlcDeadKeyTables; ++i) {
        char line[32];
        snprintf(line, sizeof line, "DEADKEY %04x\n", 0x100 + i);
        tables += line;
    }
    KlcImportResult many = ImportText(SmallKlc(kRow, tables));
    ASSERT_TRUE(many.error);
    EXPECT_EQ(many.error->line, 11 + kMaxKlcDeadKeyTables);
    EXPECT_NE(many.error->message.find("more than 256 DEADKEY tables"), std::string::npos);

    std::string pairs = "DEADKEY 005e\n";
    // Again one too many, with distinct bases so that "composed twice" is not the error reported.
    // The shared result 00e2 does no harm, since only bases must be unique.
    for (unsigned i = 0; i <= kMaxKlcPairsPerTable; ++i) {
        char line[32];
        snprintf(line, sizeof line, "%04x 00e2\n", 0x100 + i);
        pairs += line;
    }
    KlcImportResult long_ = ImportText(SmallKlc(kRow, pairs));
    ASSERT_TRUE(long_.error);
    EXPECT_NE(long_.error->message.find("more than 2048 pairs"), std::string::npos);
}

// A shipped fixture cut anywhere is refused, never imported as half a layout.
TEST(KlcRefusals, TruncatedFilesAreRefused) {
    std::string czech = ReadAll(std::filesystem::path(LXPPK_KLC_DIR) / "Czech.klc");
    // The fixture is UTF-16, so 1 byte is half a byte-order mark, 3 bytes are the mark and half a
    // unit, and dropping 20 bytes removes ten units from the end. The size_t casts give the braced
    // list a single type.
    for (size_t cut : {size_t(1), size_t(3), czech.size() / 3, czech.size() / 2 + 1, czech.size() - 20}) {
        KlcImportResult r = ImportText(czech.substr(0, cut));
        EXPECT_FALSE(r.source) << cut;
        EXPECT_TRUE(r.error) << cut;
    }
}

TEST(KlcTool, PrintsTheSourceOrTheFileAndLine) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lxppk_klc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(dir / "bad.klc") << SmallKlc("10\tQ\t1\tq\tQQ\t-1\t-1\t-1\n");
    const std::string exe = LXPPK_EXE;
    // Runs the tool through the shell with its output and error streams in separate files,
    // overwritten by each run. The returned status is only compared with zero, as its other values
    // depend on the platform.
    auto run = [&](const std::string& args) {
        std::string command =
            exe + " import-klc " + args + " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
        return std::system(command.c_str());
    };
    EXPECT_NE(run((dir / "bad.klc").string()), 0);
    EXPECT_NE(ReadAll(dir / "err").find((dir / "bad.klc").string() + ":10: character field \"QQ\""),
              std::string::npos)
        << ReadAll(dir / "err");
    // On a refusal, standard output stays empty, so redirecting it to a file cannot leave part of
    // a layout there.
    EXPECT_EQ(ReadAll(dir / "out"), "");

    // Warnings alone do not make the run fail: the status is 0 and they go to the error stream,
    // which leaves standard output a source that compiles as it is.
    ASSERT_EQ(run(std::string(LXPPK_KLC_DIR) + "/German.klc"), 0);
    EXPECT_NE(ReadAll(dir / "err").find("lxppk: warning: scan code 56 (VK OEM_102)"), std::string::npos);
    EXPECT_TRUE(CompileSource(ReadAll(dir / "out")).file);

    // Exceeds the size limit by ten bytes, to check that the tool itself reports an oversized file
    // and fails.
    std::ofstream(dir / "huge.klc") << std::string(kMaxKlcBytes + 10, ' ');
    EXPECT_NE(run((dir / "huge.klc").string()), 0);
    EXPECT_NE(ReadAll(dir / "err").find("larger than 1024 KiB"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lxppk
