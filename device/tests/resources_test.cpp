// The resource reader: .res images and module sections, look-ups with language preference, string
// tables over a module's chain, and version blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "kernel/resources.h"
#include "kernel/text.h"
#include "lx/errors.h"
#include "lx/modules.h"
#include "lx/resources.h"
#include "modules/resmod/resmod.h"

namespace lx {
namespace {

// These paths come from build macros, so the build must have produced both .res files and the
// module first. resmod.res and resmod.dll have to be built from the same resources, because one
// test compares their entries pairwise.
const std::filesystem::path kResFile = std::filesystem::path(LX_TEST_BUILD_DIR) / "resmod.res";
const std::filesystem::path kTranslationFile = std::filesystem::path(LX_TEST_BUILD_DIR) / "resmod_cs.res";
const std::filesystem::path kModuleFile = std::filesystem::path(LX_TEST_MODULE_DIR) / "resmod.dll";

// Plain ordinals for the resource types, since the reader's own look-ups take numbers here. The
// RT_ macros used by the API tests are the same kind of value dressed up as string pointers.
constexpr uint16_t kRcData = 10;
constexpr uint16_t kString = 6;
constexpr uint16_t kVersion = 16;
// A LANGID keeps the primary language in its low 10 bits and the sublanguage above them: 0x0409 is
// primary 0x09 with sublanguage 1.
constexpr LANGID kEnUs = 0x0409;
constexpr LANGID kCsCz = 0x0405;

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
    // A file that cannot be opened gives an empty vector and no error, so a caller has to check
    // the size before indexing into the result.
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Text(const ResourceEntry* e) {
    if (e == nullptr) return "<none>";
    return std::string(reinterpret_cast<const char*>(e->data.data()));
}

// Builds .res images entry by entry, for the damaged files no resource compiler writes.
class ResWriter {
  public:
    // Every image starts with an empty entry of type 0 and name 0, 32 bytes long. The parser takes
    // it as the mark of a .res file and refuses images without it.
    ResWriter() { Entry(0, 0, {}); }
    // Appends one entry with ordinal type and name. Its header is 32 bytes: 8 for the two sizes, 4
    // each for type and name, 16 for the fixed fields. The size field holds the unpadded length,
    // while the bytes are padded to a multiple of 4, so 4 bytes of data make a 36-byte entry.
    ResWriter& Entry(uint16_t type, uint16_t name, std::vector<uint8_t> data, uint16_t lang = 0x0409) {
        Put32(static_cast<uint32_t>(data.size()));
        Put32(32);
        // 0xFFFF says that an ordinal follows; any other first word would begin a UTF-16 name.
        Put16(0xFFFF), Put16(type), Put16(0xFFFF), Put16(name);
        Put32(0), Put16(0x1030), Put16(lang), Put32(0), Put32(0);
        bytes.insert(bytes.end(), data.begin(), data.end());
        while (bytes.size() % 4) bytes.push_back(0);
        return *this;
    }
    // Low byte first, as the format is little-endian; Put32 keeps the same order by writing the
    // low word first.
    void Put16(uint16_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void Put32(uint32_t v) { Put16(uint16_t(v)), Put16(uint16_t(v >> 16)); }
    // Overwrites a field already written, without changing the length. The four bytes from `at`
    // must exist, as nothing checks the range.
    void Poke32(size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, sizeof v); }
    std::vector<uint8_t> bytes;
};

class ResourcesTest : public ::testing::Test {
  protected:
    // A fatal failure here makes the test framework skip the test body, so the tests of this
    // fixture can dereference both sets without checking them again.
    void SetUp() override {
        res = ResourceSet::FromResFile(kResFile);
        translation = ResourceSet::FromResFile(kTranslationFile);
        ASSERT_TRUE(res) << kResFile;
        ASSERT_TRUE(translation) << kTranslationFile;
    }
    std::shared_ptr<const ResourceSet> res;
    std::shared_ptr<const ResourceSet> translation;
};

TEST_F(ResourcesTest, ModuleSectionHoldsTheCompiledResources) {
    // The same resources reach the reader by two routes, a .res file and a section of a module,
    // and must come out equal and in the same order, since entries are compared index by index.
    auto module = ResourceSet::FromModuleFile(kModuleFile);
    ASSERT_TRUE(module);
    EXPECT_TRUE(res->Complete());
    // This must be fatal: the loop below indexes both lists with one counter.
    ASSERT_EQ(module->Entries().size(), res->Entries().size());
    for (size_t i = 0; i < res->Entries().size(); ++i) {
        const ResourceEntry& a = res->Entries()[i];
        const ResourceEntry& b = module->Entries()[i];
        EXPECT_EQ(a.type.Key(), b.type.Key());
        EXPECT_EQ(a.name.Key(), b.name.Key());
        EXPECT_EQ(a.language, b.language);
        // The form of std::equal with four iterators also compares the lengths, so data that is
        // merely a prefix of the other does not pass.
        EXPECT_TRUE(std::equal(a.data.begin(), a.data.end(), b.data.begin(), b.data.end())) << i;
    }
    // FromFile tells modules and translated resource files apart by their contents.
    EXPECT_EQ(ResourceSet::FromFile(kModuleFile)->Entries().size(), res->Entries().size());
    EXPECT_EQ(ResourceSet::FromFile(kTranslationFile)->Entries().size(), translation->Entries().size());
}

TEST_F(ResourcesTest, FindsByOrdinalNameAndPlatformSpelling) {
    struct Case {
        const char16_t* type;
        const char16_t* name;
        std::string expected;
    };
    // Names match without regard to case but only as a whole, so "Skin" does not find "SkinData".
    // A "#" followed by digits is an ordinal. "#20x" still converts to an id, but one that matches
    // nothing, and the text "RCDATA" is an ordinary name unrelated to type 10.
    const Case cases[] = {
        {MAKEINTRESOURCE(kRcData), u"SkinData", "named"},
        {MAKEINTRESOURCE(kRcData), u"skindata", "named"},
        {u"#10", u"SKINDATA", "named"},
        {MAKEINTRESOURCE(kRcData), u"#201", "de-DE"},
        {u"#10", MAKEINTRESOURCE(IDR_TWO_LANGS), "de-DE"},
        {MAKEINTRESOURCE(kRcData), u"#20x", "<none>"},
        {MAKEINTRESOURCE(kRcData), u"Skin", "<none>"},
        {MAKEINTRESOURCE(kRcData), MAKEINTRESOURCE(999), "<none>"},
        {u"RCDATA", u"SkinData", "<none>"},
    };
    for (const Case& c : cases) {
        auto type = ResId::FromPlatform(c.type);
        auto name = ResId::FromPlatform(c.name);
        ASSERT_TRUE(type && name);
        // 0x0407 is German, which is why the resource with two languages answers "de-DE"; the
        // entries expected as "named" are found although German is asked for.
        EXPECT_EQ(Text(res->Find(*type, *name, 0x0407)), c.expected);
    }
    // A null pointer yields no id at all, unlike "#20x", which yields an id that is not found.
    EXPECT_FALSE(ResId::FromPlatform(nullptr));
    EXPECT_TRUE(res->HasType(kVersion));
    EXPECT_FALSE(res->HasType(ResId(u"RCDATA")));
}

TEST_F(ResourcesTest, LanguagePreference) {
    // With no better match the first entry of the file is taken; the resource compiler decides that order.
    auto firstInFile = [&](uint16_t name) {
        // Walks the entries in file order as an independent check on Find. The name is tested for
        // being an ordinal first because RCDATA also holds entries with text names.
        for (const ResourceEntry& e : res->Entries()) {
            if (e.type.Ordinal() == kRcData && e.name.IsOrdinal() && e.name.Ordinal() == name)
                return Text(&e);
        }
        return std::string("<none>");
    };
    struct Case {
        uint16_t name;
        LANGID preferred;
        std::string expected;  // empty: the first in the file
    };
    // The low 10 bits decide what counts as the same language. 0x0c09 is primary 9 with
    // sublanguage 3; no such entry exists, so the English entry with a neutral sublanguage wins
    // over en-US and en-GB. 0x1009 is primary 9 with sublanguage 4 and ends at sublanguage 1,
    // en-US. German has no relative in IDR_LANGS and gets the language-neutral entry.
    const Case cases[] = {
        {IDR_LANGS, kEnUs, "en-US"},       // exact
        {IDR_LANGS, 0x0809, "en-GB"},      // exact
        {IDR_LANGS, 0x0c09, "en"},         // same language, neutral sublanguage before the others
        {IDR_LANGS, 0x0407, "neutral"},    // no German: the neutral one
        {IDR_LANGS, 0, "neutral"},         // neutral asked for
        {IDR_ENGLISH, 0x1009, "en-US"},    // the default sublanguage first
        {IDR_ENGLISH, kCsCz, ""},          // nothing fits
        {IDR_TWO_LANGS, kCsCz, "cs-CZ"},   // exact
        {IDR_TWO_LANGS, 0x0407, "de-DE"},  // exact
        {IDR_TWO_LANGS, kEnUs, ""},        // nothing fits
    };
    for (const Case& c : cases) {
        // An empty expectation is worked out at run time, so the test does not depend on the order
        // in which the resource compiler wrote the languages.
        std::string expected = c.expected.empty() ? firstInFile(c.name) : c.expected;
        EXPECT_EQ(Text(res->Find(kRcData, c.name, c.preferred)), expected)
            << c.name << " for 0x" << std::hex << c.preferred;
    }
}

TEST_F(ResourcesTest, StringsOfBundles) {
    struct Case {
        uint32_t id;
        std::optional<std::u16string> expected;
    };
    // Strings are stored in bundles of 16: the bundle's name is id / 16 + 1 and the slot is id %
    // 16. Id 1 is therefore slot 1 of bundle 1, and adding 16 to an id keeps the slot but moves to
    // the next bundle. An empty slot gives an empty string; only a missing bundle gives no value.
    const Case cases[] = {
        {IDS_FIRST, u"first"},
        {IDS_LAST_OF_BUNDLE, u"last of bundle"},
        {IDS_NEXT_BUNDLE, u"next bundle"},
        {IDS_LONG, u"a somewhat longer string"},
        {IDS_LANG_CZECH, u"Czech"},
        {IDS_LANG_CZECH + 0x10000, u"Czech"},  // the platform reads the low word
        {IDS_EMPTY_SLOT, u""},                 // bundle present, slot empty
        {1, u""},
        {IDS_LANG_CZECH + 16, std::nullopt},  // no bundle
        {0xFFFF, std::nullopt},
    };
    for (const Case& c : cases) {
        auto text = res->String(c.id, 0);
        // Fatal, because the comparison below dereferences both optionals once the text is known
        // to exist.
        ASSERT_EQ(text.has_value(), c.expected.has_value()) << c.id;
        if (text) {
            EXPECT_EQ(std::u16string(*text), *c.expected) << c.id;
        }
    }
}

TEST_F(ResourcesTest, ChainLooksInTheTranslationFirstByWholeBundles) {
    // The order is the priority: the translation is asked before the module's own resources.
    const std::shared_ptr<const ResourceSet> chain[] = {translation, res};
    struct Case {
        uint32_t id;
        std::u16string expected;
        uint32_t error;
    };
    // The first set that has the bundle settles the answer, even when the slot in it is empty. An
    // untranslated string in a translated bundle thus comes back empty with error 0 and does not
    // fall back to the original. Falling back happens only when the whole bundle is absent, as for
    // IDS_UNTRANSLATED_BUNDLE.
    const Case cases[] = {
        {IDS_FIRST, u"první", 0},
        {IDS_NEXT_BUNDLE, u"další svazek", 0},
        {IDS_LAST_OF_BUNDLE, u"", 0},  // its bundle is translated, the slot is not
        {IDS_SHADOWED, u"", 0},
        {IDS_UNTRANSLATED_BUNDLE, u"untranslated", 0},
        {IDS_LANG_CZECH + 16, u"", ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const Case& c : cases) {
        ChainString s = StringInChain(chain, c.id, 0);
        EXPECT_EQ(std::u16string(s.text.value_or(u"")), c.expected) << c.id;
        EXPECT_EQ(s.error, c.error) << c.id;
    }

    ChainHit binary = FindInChain(chain, kRcData, IDR_BINARY, 0);
    ASSERT_NE(binary.entry, nullptr);
    // Ownership is by address: the entry found through the chain lies in exactly one of the two
    // sets, here the translation.
    EXPECT_TRUE(translation->Owns(binary.entry));
    EXPECT_FALSE(res->Owns(binary.entry));
    // This address is inside the set's storage but not at the start of an entry. Owns must reject
    // it, so a plain range check would not be enough.
    auto between = reinterpret_cast<const ResourceEntry*>(reinterpret_cast<uintptr_t>(binary.entry) + 8);
    EXPECT_FALSE(translation->Owns(between));
    EXPECT_EQ(binary.entry->data.size(), 2u);
    EXPECT_EQ(Text(FindInChain(chain, kRcData, IDR_TWO_LANGS, 0x0407).entry), "de-DE");
}

TEST_F(ResourcesTest, ChainErrorsFollowThePlatform) {
    // The error names the first level that is missing: no resources at all, then no such type,
    // then no such name. A chain without sets and a chain holding one empty set are reported
    // alike.
    const std::shared_ptr<const ResourceSet> empty[] = {ResourceSet::Empty()};
    const std::shared_ptr<const ResourceSet> one[] = {translation};
    EXPECT_EQ(FindInChain({}, kRcData, 1, 0).error, uint32_t{ERROR_RESOURCE_DATA_NOT_FOUND});
    EXPECT_EQ(FindInChain(empty, kRcData, 1, 0).error, uint32_t{ERROR_RESOURCE_DATA_NOT_FOUND});
    EXPECT_EQ(FindInChain(one, kVersion, 1, 0).error, uint32_t{ERROR_RESOURCE_TYPE_NOT_FOUND});
    EXPECT_EQ(FindInChain(one, kRcData, 1, 0).error, uint32_t{ERROR_RESOURCE_NAME_NOT_FOUND});
    EXPECT_EQ(StringInChain(empty, 1, 0).error, uint32_t{ERROR_RESOURCE_DATA_NOT_FOUND});
}

class VersionBlockTest : public ResourcesTest {
  protected:
    // The base fixture has to run first, since the block is taken from `res`. It is copied into a
    // vector of its own so that a test can damage the bytes while the set stays const.
    void SetUp() override {
        ResourcesTest::SetUp();
        const ResourceEntry* e = FindVersionResource(*res);
        ASSERT_NE(e, nullptr);
        block.assign(e->data.begin(), e->data.end());
    }
    std::u16string StringValue(std::span<const uint8_t> b, std::u16string_view path) {
        auto v = QueryVersionValue(b, path);
        if (!v) return u"<none>";
        std::u16string s(v->reportedLength, 0);
        std::memcpy(s.data(), b.data() + v->offset, v->bytes);
        return s;
    }
    std::vector<uint8_t> block;
};

TEST_F(VersionBlockTest, FixedInfoStringsAndTranslation) {
    auto fixed = QueryVersionValue(block, u"\\");
    ASSERT_TRUE(fixed);
    ASSERT_GE(fixed->bytes, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->offset % 4, 0u);
    VS_FIXEDFILEINFO info;
    // Copied out because the block is a plain byte vector and not an object of this type.
    std::memcpy(&info, block.data() + fixed->offset, sizeof info);
    EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
    // Each half packs two 16-bit parts with the more significant one on top, so 0x00010002 and
    // 0x00030004 together are version 1.2.3.4.
    EXPECT_EQ(info.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(info.dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(info.dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(info.dwFileOS, uint32_t{VOS_WINDOWSCE});
    EXPECT_EQ(info.dwFileType, uint32_t{VFT_DLL});
    EXPECT_EQ(info.dwFileFlags, uint32_t{VS_FF_PRERELEASE});

    // The explicit length 8 puts the terminator into the expected string, to match the length the
    // query reports.
    EXPECT_EQ(StringValue(block, u"\\StringFileInfo\\040904b0\\FileVersion"), std::u16string(u"1.2.3.4", 8));
    EXPECT_EQ(StringValue(block, u"\\stringfileinfo\\040904B0\\COMPANYNAME"),
              std::u16string(u"Resource Test", 14));
    // Paths compare without regard to case and work without the leading backslash or with a
    // trailing one. A string that is present but empty still has length 1, its terminator, which
    // tells it apart from a missing one.
    EXPECT_EQ(StringValue(block, u"StringFileInfo\\040904b0\\Comments\\"), std::u16string(u"", 1));
    EXPECT_EQ(StringValue(block, u"\\StringFileInfo\\040904b0\\ProductName"), u"<none>");
    // A key has to match as a whole: "File" is only the beginning of "FileVersion".
    EXPECT_EQ(StringValue(block, u"\\StringFileInfo\\040904b0\\File"), u"<none>");
    EXPECT_EQ(StringValue(block, u"\\StringFileInfo\\04090000\\FileVersion"), u"<none>");

    auto translationValue = QueryVersionValue(block, u"\\VarFileInfo\\Translation");
    ASSERT_TRUE(translationValue);
    // For a binary value the reported length is in bytes, so 4 means two 16-bit words. They are
    // language 0x0409 and code page 1200, which is 0x04B0, and together they spell the table key
    // 040904b0 used above.
    ASSERT_EQ(translationValue->reportedLength, 4u);
    uint16_t pair[2];
    std::memcpy(pair, block.data() + translationValue->offset, sizeof pair);
    EXPECT_EQ(pair[0], 0x0409);
    EXPECT_EQ(pair[1], 1200);
}

// A caller's short buffer gets a cut copy whose length field keeps every later query inside it.
TEST_F(VersionBlockTest, CutCopiesStayInsideTheirBuffer) {
    // Tries every buffer size up to the full block. Six bytes is the smallest that works because a
    // block opens with three 16-bit fields, the first of which is its length.
    for (size_t size = 0; size <= block.size(); ++size) {
        std::vector<uint8_t> dst(size);
        bool copied = CopyVersionBlock(block, dst);
        ASSERT_EQ(copied, size >= 6) << size;
        if (!copied) continue;
        uint16_t length;
        std::memcpy(&length, dst.data(), sizeof length);
        // The copy's length field must shrink with the buffer. Keeping the original length would
        // send later queries past the end of a short copy.
        ASSERT_LE(length, size);
        // Every query reads only inside dst (the sanitizers see any reach past it).
        std::span<const uint8_t> view(dst.data(), length);
        for (auto path : {u"\\", u"\\StringFileInfo\\040904b0\\FileVersion", u"\\VarFileInfo\\Translation"}) {
            // Whether a given cut still contains the value is left open; what matters is that a
            // value handed out ends within the copy.
            if (auto v = QueryVersionValue(view, path)) {
                EXPECT_LE(v->offset + v->bytes, size_t{length});
            }
        }
    }
    std::vector<uint8_t> whole(block.size());
    ASSERT_TRUE(CopyVersionBlock(block, whole));
    EXPECT_EQ(whole, block);
}

TEST_F(VersionBlockTest, DamagedTextValuesAreNotHandedOut) {
    auto v = QueryVersionValue(block, u"\\StringFileInfo\\040904b0\\FileVersion");
    ASSERT_TRUE(v);
    // Overwrite the terminator: a caller reading a C string would run off the value.
    block[v->offset + v->bytes - 2] = 'x';
    EXPECT_FALSE(QueryVersionValue(block, u"\\StringFileInfo\\040904b0\\FileVersion"));
    // Only the damaged value is refused; its neighbour in the same table can still be read.
    EXPECT_TRUE(QueryVersionValue(block, u"\\StringFileInfo\\040904b0\\CompanyName"));
    // A root length beyond the block refuses everything.
    uint16_t tooLong = static_cast<uint16_t>(block.size() + 4);
    // The first two bytes of the block are the root's own length. This goes last because the block
    // is not usable for queries afterwards.
    std::memcpy(block.data(), &tooLong, sizeof tooLong);
    EXPECT_FALSE(QueryVersionValue(block, u"\\"));
}

// Hostile .res images: each is exactly as long as its bytes, so any read past it is a sanitizer error.
TEST(ResParserTest, DamagedImagesAreRefusedOrCutShort) {
    // 68 bytes in all: the 32-byte marker, a 32-byte header and 4 bytes of data. The sizes and
    // offsets below are counted from this layout.
    const std::vector<uint8_t> good = ResWriter().Entry(kRcData, 1, {'a', 'b', 'c', 0}).bytes;
    auto parse = [](std::vector<uint8_t> bytes) { return ResourceSet::FromBytes(std::move(bytes)); };

    auto whole = parse(good);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->Complete());
    EXPECT_EQ(Text(whole->Find(kRcData, 1, 0)), "abc");

    EXPECT_FALSE(parse({}));
    // One byte short of the marker, so the image is refused outright. Damage after the marker
    // gives a set with the entries read so far instead.
    EXPECT_FALSE(parse(std::vector<uint8_t>(good.begin(), good.begin() + 31)));
    EXPECT_FALSE(parse(std::vector<uint8_t>(good.begin() + 32, good.end())));  // no marker entry

    // Every cut of the second entry leaves the marker-only set, flagged incomplete.
    for (size_t size = 33; size < good.size(); ++size) {
        // The sizes run from 33 to 67. At 32 the image would end exactly after the marker and
        // nothing would be cut, while 67 lacks only the last data byte and still loses the entry.
        // The marker itself does not count as a resource.
        auto cut = parse(std::vector<uint8_t>(good.begin(), good.begin() + size));
        ASSERT_TRUE(cut) << size;
        EXPECT_TRUE(cut->IsEmpty()) << size;
        EXPECT_FALSE(cut->Complete()) << size;
    }

    // Sizes of the second real entry (at 68: after the marker and the 36 bytes of the first) that reach
    // past the image or leave no room for the type, name and fixed fields.
    constexpr size_t kDataSize = 68, kHeaderSize = 72;
    struct Poke {
        size_t at;
        uint32_t value;
    };
    // The image is 104 bytes long. A data size of 5 would end at 68 + 32 + 5 = 105, one byte too
    // far, and the huge values would wrap in 32-bit sums. A header of 4 does not even cover the
    // two size fields, 12 ends after the type, and 24 leaves 8 of the 16 bytes of fixed fields.
    for (Poke p : {Poke{kDataSize, 0xFFFFFFFF}, Poke{kDataSize, 5}, Poke{kHeaderSize, 0xFFFFFFF0},
                   Poke{kHeaderSize, 4}, Poke{kHeaderSize, 12}, Poke{kHeaderSize, 24}}) {
        ResWriter w;
        w.Entry(kRcData, 1, {'a', 'b', 'c', 0}).Entry(kRcData, 2, {'d', 'e', 'f', 0});
        w.Poke32(p.at, p.value);
        auto set = parse(w.bytes);
        ASSERT_TRUE(set);
        EXPECT_FALSE(set->Complete()) << p.at << " " << p.value;
        // The intact entry in front stays usable: damage ends the reading but does not throw away
        // what came before.
        EXPECT_EQ(Text(set->Find(kRcData, 1, 0)), "abc");
        EXPECT_EQ(set->Find(kRcData, 2, 0), nullptr);
    }
}

// The format pads every header to whole DWORDs. A header of any other size would put the entry's data, and
// the UTF-16 text of a string bundle in it, at an address a char16_t cannot live at.
TEST(ResParserTest, HeadersThatAreNotWholeDwordsEndTheSet) {
    // One counted string: the length 2 as a 16-bit word, then "hi" in UTF-16. The other slots of
    // the bundle are simply not there.
    const std::vector<uint8_t> bundle = {2, 0, 'h', 0, 'i', 0};
    // Of these sizes only 32 is a multiple of 4; the others must stop the parser at this entry.
    for (uint32_t headerSize : {32u, 33u, 34u, 35u, 37u}) {
        ResWriter w;
        w.Entry(kRcData, 1, {'a', 'b', 'c', 0});
        // A string bundle entry written by hand: type, name and the fixed fields, then headerSize - 32
        // bytes of padding before its data.
        w.Put32(static_cast<uint32_t>(bundle.size()));
        w.Put32(headerSize);
        w.Put16(0xFFFF), w.Put16(kString), w.Put16(0xFFFF), w.Put16(1);
        w.Put32(0), w.Put16(0x1030), w.Put16(kEnUs), w.Put32(0), w.Put32(0);
        w.bytes.resize(w.bytes.size() + (headerSize - 32), 0);
        w.bytes.insert(w.bytes.end(), bundle.begin(), bundle.end());
        auto set = ResourceSet::FromBytes(w.bytes);
        ASSERT_TRUE(set) << headerSize;
        EXPECT_EQ(Text(set->Find(kRcData, 1, 0)), "abc") << headerSize;
        for (const ResourceEntry& e : set->Entries())
            EXPECT_EQ(reinterpret_cast<uintptr_t>(e.data.data()) % 4, 0u) << headerSize;
        // Id 0 is slot 0 of bundle 1, the name given to the entry above.
        auto text = set->String(0, 0);
        if (headerSize % 4 == 0) {
            // The 6 data bytes end the image without padding, and it still counts as complete: the
            // last entry need not be padded.
            EXPECT_TRUE(set->Complete());
            ASSERT_TRUE(text);
            EXPECT_EQ(std::u16string(*text), u"hi");
            EXPECT_EQ(reinterpret_cast<uintptr_t>(text->data()) % alignof(char16_t), 0u);
        } else {
            EXPECT_FALSE(set->Complete()) << headerSize;
            EXPECT_FALSE(text) << headerSize;
        }
    }
}

TEST(ResParserTest, UnterminatedNamesAndShortBundles) {
    // A string type name that runs to the end of its header.
    ResWriter w;
    // Data size 0 and header size 16, which leaves 8 bytes for the type name "ABCD" and none for a
    // terminator. The header ends where the image ends, so a search for the zero has to stop
    // there.
    std::vector<uint8_t> entry = {0, 0, 0, 0, 16, 0, 0, 0, 'A', 0, 'B', 0, 'C', 0, 'D', 0};
    w.bytes.insert(w.bytes.end(), entry.begin(), entry.end());
    auto set = ResourceSet::FromBytes(w.bytes);
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->IsEmpty());
    EXPECT_FALSE(set->Complete());

    // A string bundle cut inside its third string: the slots before it still read.
    std::vector<uint8_t> bundle = {1, 0, 'x', 0, 0, 0, 5, 0, 'y', 0};
    // Slot 0 is "x", slot 1 is empty, and slot 2 claims 5 characters with only one present. The
    // cut slot and those after it read as empty, not as missing, because the bundle itself exists.
    auto strings = ResourceSet::FromBytes(ResWriter().Entry(kString, 1, bundle).bytes);
    ASSERT_TRUE(strings);
    EXPECT_EQ(std::u16string(strings->String(0, 0).value()), u"x");
    EXPECT_EQ(std::u16string(strings->String(1, 0).value()), u"");
    EXPECT_EQ(std::u16string(strings->String(2, 0).value()), u"");
    EXPECT_EQ(std::u16string(strings->String(15, 0).value()), u"");
}

// Module files whose section headers point anywhere: the reader stays inside the image.
TEST(ModuleImageTest, HostileSectionHeaders) {
    const std::vector<uint8_t> good = ReadBytes(kModuleFile);
    // 64 bytes is the size of a 64-bit ELF header; the fixed offsets below lie within it.
    ASSERT_GT(good.size(), 64u);
    auto base = ResourceSet::FromModuleImage(good);
    ASSERT_TRUE(base);
    ASSERT_FALSE(base->IsEmpty());

    uint64_t shoff;
    // In that header the offset of the section table is at byte 40, the size of one section header
    // at 58, their number at 60 and the index of the section name table at 62.
    std::memcpy(&shoff, &good[40], sizeof shoff);
    uint16_t shnum, shstrndx;
    std::memcpy(&shnum, &good[60], sizeof shnum);
    std::memcpy(&shstrndx, &good[62], sizeof shstrndx);
    ASSERT_LT(shstrndx, shnum);
    // Offset and size fields of the string table's header.
    const size_t strtabHdr = shoff + size_t{shstrndx} * 64;

    struct Damage {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // The bytes are little-endian, so {0xFF, 0xFE} is 65279 sections, which at 64 bytes each need
    // about 4 MB. In a section header the offset field is at byte 24 and the size field at 32.
    const Damage cases[] = {
        {"section headers past the end", 40, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"section count overflowing the file", 60, {0xFF, 0xFE}},
        {"string table index out of range", 62, {0xFE, 0xFF}},
        {"header entries too small", 58, {0x10, 0}},
        {"string table past the end", strtabHdr + 24, {0, 0, 0, 0, 0, 0, 0, 0x40}},
        {"string table size past the end", strtabHdr + 32, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}},
    };
    for (const Damage& d : cases) {
        // A fresh copy for each case, so that one kind of damage cannot hide another.
        std::vector<uint8_t> image = good;
        ASSERT_LE(d.at + d.bytes.size(), image.size()) << d.what;
        std::memcpy(&image[d.at], d.bytes.data(), d.bytes.size());
        auto set = ResourceSet::FromModuleImage(image);
        // The ELF header is still acceptable, so the file counts as a module; it just has no
        // resources that can be found. A null result is kept for images that are not modules.
        ASSERT_TRUE(set) << d.what;
        EXPECT_TRUE(set->IsEmpty()) << d.what;
    }
    // Cutting the file anywhere never reads past the cut.
    for (size_t size : {size_t{0}, size_t{63}, size_t{64}, good.size() / 2, good.size() - 1}) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + size);
        auto set = ResourceSet::FromModuleImage(cut);
        // Only the header decides between null and a set, so 63 bytes fail and 64 pass. What the
        // longer cuts contain is not checked.
        EXPECT_EQ(set == nullptr, size < 64) << size;
    }
    std::vector<uint8_t> notElf = good;
    notElf[4] = 1;  // 32-bit class
    EXPECT_FALSE(ResourceSet::FromModuleImage(notElf));
}

TEST(ModuleImageTest, FilesWithoutResources) {
    // The test binary is an ELF file with no `.rsrc` section.
    auto self = ResourceSet::FromModuleFile("/proc/self/exe");
    // A module without resources gives an empty set, whereas a missing file or one of another
    // format gives null. Callers can tell the two apart.
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->IsEmpty());
    EXPECT_FALSE(ResourceSet::FromModuleFile(kResFile));  // not an ELF file
    EXPECT_FALSE(ResourceSet::FromModuleFile(std::filesystem::path(LX_TEST_BUILD_DIR) / "missing.dll"));
    EXPECT_FALSE(ResourceSet::FromResFile(kModuleFile));  // not a .res file
    EXPECT_FALSE(ResourceSet::FromFile(std::filesystem::path(LX_TEST_BUILD_DIR) / "missing.mui"));
}

}  // namespace
}  // namespace lx

// The exported functions, on a device with resmod.dll installed as a module of \Windows.

namespace lx {
namespace {

class ResourceApiTest : public test::DeviceTest {
  protected:
    // testlib.dll is installed beside resmod.dll as the module that has no resources. The
    // translation is left out here, so each test that needs it calls PutTranslation itself.
    void SetUp() override {
        DeviceTest::SetUp();
        Install("resmod.dll", u"\\Windows\\resmod.dll");
        Install("testlib.dll", u"\\Windows\\testlib.dll");
    }
    void PutTranslation(std::u16string_view devicePath) {
        auto r = Dev().Files().PutFile(kTranslationFile, devicePath, false);
        ASSERT_TRUE(r.Ok()) << r.Error();
    }
};

TEST_F(ResourceApiTest, LoadStringCopiesCutsAndPoints) {
    OnDeviceVoid([] {
        HMODULE mod = LoadLibraryW(u"resmod.dll");
        ASSERT_NE(mod, nullptr);
        struct Case {
            UINT id;
            int cch;
            std::u16string expected;
        };
        // The count includes the terminator but the return value does not: the 24 characters of
        // IDS_LONG fit whole at 25, lose one at 24, and leave only the terminator at 1.
        const Case cases[] = {
            {IDS_LONG, 100, u"a somewhat longer string"},
            {IDS_LONG, 25, u"a somewhat longer string"},  // exactly room for the terminator
            {IDS_LONG, 24, u"a somewhat longer strin"},
            {IDS_LONG, 3, u"a "},
            {IDS_LONG, 1, u""},
            {IDS_NEXT_BUNDLE, 100, u"next bundle"},
        };
        for (const Case& c : cases) {
            WCHAR buf[64];
            std::fill(std::begin(buf), std::end(buf), u'#');
            int n = LoadStringW(mod, c.id, buf, c.cch);
            EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.cch;
            EXPECT_EQ(std::u16string(buf), c.expected) << c.cch;
            // The buffer was filled with '#', so the character right after the terminator shows
            // whether the call wrote too much.
            EXPECT_EQ(buf[c.expected.size() + 1], u'#') << "wrote past the terminator, cch " << c.cch;
        }

        const WCHAR* direct = nullptr;
        // With a count of 0 the buffer argument is taken as the address of a pointer, which
        // receives the location of the string itself. Strings in a bundle have no terminator, so
        // the returned length has to be used with it.
        int n = LoadStringW(mod, IDS_LONG, reinterpret_cast<LPWSTR>(&direct), 0);
        ASSERT_EQ(n, 24);
        ASSERT_NE(direct, nullptr);
        EXPECT_EQ(std::u16string(direct, n), u"a somewhat longer string");

        // Filled beforehand so that the check of buf[0] proves a failed look-up writes an empty
        // string.
        WCHAR buf[8] = u"xxxxxxx";
        SetLastError(0);
        EXPECT_EQ(LoadStringW(mod, IDS_LANG_CZECH + 16, buf, 8), 0);
        EXPECT_EQ(GetLastError(), uint32_t{ERROR_RESOURCE_NAME_NOT_FOUND});
        EXPECT_EQ(buf[0], 0);
        EXPECT_EQ(LoadStringW(mod, IDS_FIRST, nullptr, 8), 0);
        EXPECT_EQ(GetLastError(), uint32_t{ERROR_INVALID_PARAMETER});

        HMODULE plain = LoadLibraryW(u"testlib.dll");
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(LoadStringW(plain, IDS_FIRST, buf, 8), 0);
        EXPECT_EQ(GetLastError(), uint32_t{ERROR_RESOURCE_DATA_NOT_FOUND});
        // A handle that belongs to no loaded module gives the same error as a module without
        // resources.
        EXPECT_EQ(LoadStringW(reinterpret_cast<HINSTANCE>(uintptr_t{0x7FF0}), IDS_FIRST, buf, 8), 0);
        EXPECT_EQ(GetLastError(), uint32_t{ERROR_RESOURCE_DATA_NOT_FOUND});
        FreeLibrary(plain);
        FreeLibrary(mod);
    });
}

TEST_F(ResourceApiTest, FindLoadAndSizeResources) {
    OnDeviceVoid([] {
        HMODULE mod = LoadLibraryW(u"resmod.dll");
        ASSERT_NE(mod, nullptr);
        HRSRC named = FindResourceW(mod, u"skindata", RT_RCDATA);
        ASSERT_NE(named, nullptr);
        // "named" and its terminating zero.
        EXPECT_EQ(SizeofResource(mod, named), 6u);
        HGLOBAL loaded = LoadResource(mod, named);
        ASSERT_NE(loaded, nullptr);
        EXPECT_STREQ(static_cast<const char*>(LockResource(loaded)), "named");
        EXPECT_TRUE(FreeResource(loaded));

        HRSRC binary = FindResourceW(mod, u"#300", u"#10");
        ASSERT_NE(binary, nullptr);
        ASSERT_EQ(SizeofResource(mod, binary), 8u);  // two words and a long
        uint16_t words[4];
        std::memcpy(words, LockResource(LoadResource(mod, binary)), sizeof words);
        EXPECT_EQ(words[0], 0x0201);
        EXPECT_EQ(words[1], 0x0403);
        EXPECT_EQ(words[2], 0x0605);
        EXPECT_EQ(FindResourceW(mod, MAKEINTRESOURCE(IDD_SAMPLE), RT_DIALOG) != nullptr, true);
        EXPECT_EQ(FindResourceW(mod, MAKEINTRESOURCE(IDM_SAMPLE), RT_MENU) != nullptr, true);

        EXPECT_EQ(FindResourceW(mod, MAKEINTRESOURCE(1), RT_BITMAP), nullptr);
        EXPECT_EQ(GetLastError(), uint32_t{ERROR_RESOURCE_TYPE_NOT_FOUND});
        EXPECT_EQ(FindResourceW(mod, MAKEINTRESOURCE(999), RT_RCDATA), nullptr);
        EXPECT_EQ(GetLastError(), uint32_t{ERROR_RESOURCE_NAME_NOT_FOUND});

        // Handles that name no resource of the module are refused, not read.
        HMODULE plain = LoadLibraryW(u"testlib.dll");
        ASSERT_NE(plain, nullptr);
        // `named` was found in resmod.dll, so another module must not accept it, although it is a
        // valid handle for its own.
        EXPECT_EQ(SizeofResource(plain, named), 0u);
        EXPECT_EQ(GetLastError(), uint32_t{ERROR_INVALID_HANDLE});
        EXPECT_EQ(LoadResource(plain, named), nullptr);
        // One byte off a valid handle, so it points into an entry but not at its start.
        HRSRC bogus = reinterpret_cast<HRSRC>(reinterpret_cast<uintptr_t>(named) + 1);
        EXPECT_EQ(LoadResource(mod, bogus), nullptr);
        EXPECT_EQ(SizeofResource(mod, nullptr), 0u);
        FreeLibrary(plain);
        FreeLibrary(mod);
    });
}

TEST_F(ResourceApiTest, TranslatedResourceFileLoadsAsADataFile) {
    PutTranslation(u"\\Windows\\resmod.dll.0405.mui");
    OnDeviceVoid([] {
        HMODULE mui = LoadLibraryExW(u"\\Windows\\resmod.dll.0405.mui", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(mui, nullptr);
        WCHAR buf[32];
        EXPECT_EQ(LoadStringW(mui, IDS_FIRST, buf, 32), 5);
        EXPECT_EQ(std::u16string(buf), u"první");
        // A file loaded by itself is searched alone: the bundle it lacks is not looked up in
        // resmod.dll, as it would be when the translation is found through the module.
        EXPECT_EQ(LoadStringW(mui, IDS_UNTRANSLATED_BUNDLE, buf, 32), 0);
        FreeLibrary(mui);
    });
}

class MuiApiTest : public ResourceApiTest {
    // Registry text that turns translations on and sets the current language to 0x0405, Czech.
    // That value has to agree with the "0405" in the name of the installed .mui file.
    std::string FactoryReg() override {
        return "[HKEY_LOCAL_MACHINE\\MUI]\n\"Enable\"=dword:00000001\n\n"
               "[HKEY_CURRENT_USER\\MUI]\n\"CurLang\"=dword:00000405\n\n";
    }
};

TEST_F(MuiApiTest, TranslationComesFirstAndOutlivesTheCall) {
    PutTranslation(u"\\Windows\\resmod.dll.0405.mui");
    OnDeviceVoid([] {
        HMODULE mod = LoadLibraryW(u"resmod.dll");
        ASSERT_NE(mod, nullptr);
        WCHAR buf[32];
        // Both strings here are 12 characters long, so the return value alone could not tell which
        // file answered; the text comparisons do.
        EXPECT_EQ(LoadStringW(mod, IDS_NEXT_BUNDLE, buf, 32), 12);
        EXPECT_EQ(std::u16string(buf), u"další svazek");
        EXPECT_EQ(LoadStringW(mod, IDS_UNTRANSLATED_BUNDLE, buf, 32), 12);
        EXPECT_EQ(std::u16string(buf), u"untranslated");

        // What the pointer form and resource handles give must stay valid while the module is loaded.
        const WCHAR* direct = nullptr;
        // The pointer is taken now and read only after further look-ups in the module, so that
        // storage freed or moved by them would show.
        ASSERT_EQ(LoadStringW(mod, IDS_FIRST, reinterpret_cast<LPWSTR>(&direct), 0), 5);
        HRSRC binary = FindResourceW(mod, MAKEINTRESOURCE(IDR_BINARY), RT_RCDATA);
        ASSERT_NE(binary, nullptr);
        EXPECT_EQ(SizeofResource(mod, binary), 2u);  // the translation's
        const void* data = LockResource(LoadResource(mod, binary));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::u16string(direct, 5), u"první");
        uint16_t word;
        std::memcpy(&word, data, sizeof word);
        EXPECT_EQ(word, 0x0a09);
        FreeLibrary(mod);
    });
}

TEST_F(ResourceApiTest, FileVersionInformation) {
    PutTranslation(u"\\Windows\\resmod.dll.0405.mui");
    OnDeviceVoid([] {
        // Starts at a nonzero value so that the zero the call stores can be seen.
        DWORD handle = 77;
        DWORD size = GetFileVersionInfoSizeW(u"resmod.dll", &handle);
        ASSERT_GT(size, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(handle, 0u);
        std::vector<uint8_t> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(u"\\Windows\\resmod.dll", handle, size, block.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT len = 0;
        // VerQueryValueW hands out pointers into the caller's block, so they last only as long as
        // `block` does.
        ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &len));
        ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, uint32_t{VS_FFI_SIGNATURE});
        EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 1);
        EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 4);

        WCHAR* text = nullptr;
        ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\FileVersion",
                                   reinterpret_cast<LPVOID*>(&text), &len));
        EXPECT_EQ(len, 8u);
        EXPECT_EQ(std::u16string(text), u"1.2.3.4");
        WORD* pairs = nullptr;
        ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation",
                                   reinterpret_cast<LPVOID*>(&pairs), &len));
        ASSERT_EQ(len, 4u);
        EXPECT_EQ(pairs[0], 0x0409);
        EXPECT_EQ(pairs[1], 1200);
        EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\Nothing",
                                    reinterpret_cast<LPVOID*>(&text), &len));
        EXPECT_EQ(GetLastError(), uint32_t{ERROR_RESOURCE_TYPE_NOT_FOUND});

        // A buffer that holds only the fixed part answers "\" and refuses what was cut off.
        std::vector<uint8_t> shortBlock(92);
        // 92 bytes is exactly the root's fixed part: 6 for the header, 32 for the key
        // "VS_VERSION_INFO" with its terminator, 2 of padding and 52 for VS_FIXEDFILEINFO.
        ASSERT_TRUE(
            GetFileVersionInfoW(u"resmod.dll", 0, static_cast<DWORD>(shortBlock.size()), shortBlock.data()));
        EXPECT_TRUE(VerQueryValueW(shortBlock.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &len));
        EXPECT_FALSE(VerQueryValueW(shortBlock.data(), u"\\VarFileInfo\\Translation",
                                    reinterpret_cast<LPVOID*>(&pairs), &len));

        struct Miss {
            const char16_t* file;
            DWORD error;
        };
        // A module with no resources at all is reported here as lacking the type, unlike
        // LoadStringW, which reports missing resource data for the same testlib.dll.
        for (Miss m : {Miss{u"testlib.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},
                       Miss{u"\\Windows\\resmod.dll.0405.mui", ERROR_RESOURCE_TYPE_NOT_FOUND},
                       Miss{u"nosuch.dll", ERROR_FILE_NOT_FOUND}}) {
            SetLastError(0);
            EXPECT_EQ(GetFileVersionInfoSizeW(m.file, nullptr), 0u);
            EXPECT_EQ(GetLastError(), m.error) << ToUtf8(m.file);
            EXPECT_FALSE(GetFileVersionInfoW(m.file, 0, size, block.data()));
            EXPECT_EQ(GetLastError(), m.error) << ToUtf8(m.file);
        }
    });
}

}  // namespace
}  // namespace lx
