// Extraction of skin packages into device folders: what lands, what is skipped, where it stops, and that
// nothing is ever written outside the folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "thm.h"
#include "thm_packages.h"

namespace lx::thm {
namespace {

using test::ZipItem;

std::string Noise(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

class ThmExtract : public lx::test::DeviceTest {
  protected:
    // Puts a package made of the items into the device at the given path.
    void PutZip(const std::vector<ZipItem>& items, const std::u16string& devicePath = u"\\Temp\\skin.lxt") {
        const auto host = temp_.Path() / "made.lxt";
        test::WriteZip(host, items);
        PutHost(host, devicePath);
    }
    void PutBytes(const std::string& bytes, const std::u16string& devicePath = u"\\Temp\\skin.lxt") {
        const auto host = temp_.Path() / "bytes.lxt";
        test::WriteHostFile(host, bytes);
        PutHost(host, devicePath);
    }
    void PutHost(const std::filesystem::path& host, const std::u16string& devicePath) {
        for (size_t pos = devicePath.find(u'\\', 1); pos != std::u16string::npos;
             pos = devicePath.find(u'\\', pos + 1))
            (void)Dev().Files().CreateFolder(devicePath.substr(0, pos));
        auto r = Dev().Files().PutFile(host, devicePath, false);
        ASSERT_TRUE(r.Ok()) << r.Error();
    }
    std::string MadeZip(const std::vector<ZipItem>& items) {
        const auto host = temp_.Path() / "made.lxt";
        test::WriteZip(host, items);
        return test::ReadHostFile(host);
    }
    // Extracts into \Temp\out\ and returns the zip layer's result.
    int ExtractTo(const std::u16string& package = u"\\Temp\\skin.lxt",
                  const std::u16string& folder = u"\\Temp\\out\\") {
        int result = 1;
        OnDeviceVoid([&] {
            CreateDirectoryW(u"\\Temp", nullptr);
            CreateDirectoryW(folder.substr(0, folder.size() - 1).c_str(), nullptr);
            result = ExtractPackageToFolder(package.c_str(), folder);
        });
        return result;
    }
    // "name size" of each entry of a device folder, folders marked with a trailing backslash.
    std::vector<std::string> Listing(const std::u16string& folder = u"\\Temp\\out") {
        std::vector<std::string> out;
        auto list = Dev().Files().List(folder);
        if (!list) return {"<no folder>"};
        for (const auto& f : *list)
            out.push_back(ToUtf8(f.name) +
                          ((f.attributes & FILE_ATTRIBUTE_DIRECTORY) ? "\\" : " " + std::to_string(f.size)));
        return out;
    }
    std::string DeviceBytes(const std::u16string& path) {
        const auto host = temp_.Path() / "got.bin";
        std::filesystem::remove(host);
        if (!Dev().Files().GetFile(path, host).Ok()) return "<missing>";
        return test::ReadHostFile(host);
    }
    // Every file the device holds whose name contains the word, wherever it is.
    std::vector<std::string> FilesNamed(const std::string& word, const std::u16string& folder = u"\\") {
        std::vector<std::string> hits;
        auto list = Dev().Files().List(folder);
        if (!list) return hits;
        for (const auto& f : *list) {
            std::u16string path = (folder == u"\\" ? u"" : folder) + u"\\" + f.name;
            if (ToUtf8(f.name).find(word) != std::string::npos) hits.push_back(ToUtf8(path));
            if (f.attributes & FILE_ATTRIBUTE_DIRECTORY) {
                auto more = FilesNamed(word, path);
                hits.insert(hits.end(), more.begin(), more.end());
            }
        }
        return hits;
    }
};

TEST_F(ThmExtract, TopLevelEntriesLandAndSubfolderEntriesAreSkipped) {
    PutZip({{"lxtheme.ini", "[Head]\nName=Night\n"},
            {"key.png", "PNG1"},
            {"pics/", ""},
            {"pics/deep.png", "PNG2"},
            {"last.png", "PNG3"}});
    EXPECT_EQ(ExtractTo(), UNZ_OK);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"key.png 4", "last.png 4", "lxtheme.ini 18"}));
}

TEST_F(ThmExtract, StoredAndDeflatedEntriesStreamOutByteForByte) {
    // Both are many transfer blocks long and not a multiple of one.
    const std::string a = Noise(5 * kTransferSize + 123, 1), b = std::string(70000, 'x') + Noise(9000, 2);
    PutZip({{"stored.bin", a, true}, {"deflated.bin", b, false}});
    EXPECT_EQ(ExtractTo(), UNZ_OK);
    EXPECT_EQ(DeviceBytes(u"\\Temp\\out\\stored.bin"), a);
    EXPECT_EQ(DeviceBytes(u"\\Temp\\out\\deflated.bin"), b);
}

TEST_F(ThmExtract, EntriesAcrossTheReadAheadBlocksComeOutWhole) {
    // Sizes on either side of the 64 KiB blocks the reader reads ahead in, stored and deflated, among
    // enough small entries that the central directory itself is longer than a block, so the reader jumps
    // between the directory and the entries' data all the way.
    std::vector<ZipItem> items;
    std::vector<std::pair<std::string, std::string>> expected;
    const size_t kBlock = 64 * 1024;
    int seed = 10;
    for (size_t size : {kBlock - 1, kBlock, kBlock + 1, size_t(1), 2 * kBlock + 7, kBlock - 30}) {
        for (bool stored : {true, false}) {
            std::string name = "big" + std::to_string(size) + (stored ? "s" : "d") + ".bin";
            std::string data = Noise(size, seed++);
            items.push_back({name, data, stored});
            expected.push_back({name, data});
        }
    }
    for (int i = 0; i < 1400; ++i) {
        std::string name = "tiny_entry_with_a_long_name_" + std::to_string(i) + ".png";
        std::string data = "PNG" + std::to_string(i * 7919);
        items.push_back({name, data, i % 2 == 0});
        if (i % 97 == 0) expected.push_back({name, data});
    }
    PutZip(items);
    EXPECT_EQ(ExtractTo(), UNZ_OK);
    EXPECT_EQ(Listing().size(), items.size());
    for (const auto& [name, data] : expected)
        EXPECT_EQ(DeviceBytes(u"\\Temp\\out\\" + FromUtf8(name)), data) << name;
}

TEST_F(ThmExtract, AWrongCrcStopsAtThatEntryAndKeepsTheEarlierOnes) {
    std::string zip = MadeZip({{"one.png", "1111"},
                               {"two.png", "2222"},
                               {"three.png", Noise(20000, 3), true},
                               {"four.png", "4444"},
                               {"five.png", "5555"}});
    test::DamageData(zip, 2);
    PutBytes(zip);
    EXPECT_EQ(ExtractTo(), UNZ_CRCERROR);
    // The damaged entry's own file is removed too: a corrupt picture is never left for the keyboard.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"one.png 4", "two.png 4"}));
}

TEST_F(ThmExtract, ADeclaredSizeTheDataDoesNotDeliverIsAnError) {
    // Longer than the data: the zip layer would stop quietly without checking the CRC.
    std::string zip = MadeZip({{"one.png", "1111"}, {"short.png", "abcdef", true}, {"after.png", "x"}});
    test::SetDeclaredSize(zip, 1, 600);
    PutBytes(zip);
    EXPECT_EQ(ExtractTo(), UNZ_BADZIPFILE);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"one.png 4"}));

    // Shorter than the data: it is cut there, and the CRC of the cut data does not match.
    zip = MadeZip({{"one.png", "1111"}, {"long.png", Noise(3000, 4)}, {"after.png", "x"}});
    test::SetDeclaredSize(zip, 1, 100);
    PutBytes(zip, u"\\Temp\\second.lxt");
    EXPECT_EQ(ExtractTo(u"\\Temp\\second.lxt", u"\\Temp\\out2\\"), UNZ_CRCERROR);
    EXPECT_EQ(Listing(u"\\Temp\\out2"), (std::vector<std::string>{"one.png 4"}));
}

TEST_F(ThmExtract, EntriesOverTheSizeLimitAreRefusedBeforeAnythingIsWritten) {
    // 17 MiB of zeros deflate to a few kilobytes: a bomb by its declared size.
    PutZip({{"a.png", "a"}, {"bomb.png", std::string(kMaxEntrySize + (1u << 20), '\0')}, {"c.png", "c"}});
    EXPECT_EQ(ExtractTo(), UNZ_BADZIPFILE);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a.png 1"}));

    // The same entry declared small: the delivered data is cut at the declared size and fails its CRC.
    std::string zip = MadeZip({{"bomb.png", std::string(kMaxEntrySize + (1u << 20), '\0')}});
    test::SetDeclaredSize(zip, 0, 1000);
    PutBytes(zip, u"\\Temp\\liar.lxt");
    EXPECT_EQ(ExtractTo(u"\\Temp\\liar.lxt", u"\\Temp\\out2\\"), UNZ_CRCERROR);
    EXPECT_EQ(Listing(u"\\Temp\\out2"), std::vector<std::string>{});
}

TEST_F(ThmExtract, NamesThatCouldEscapeAreSkippedAndNothingLandsOutside) {
    PutZip({{"../evil1.png", "x"},
            {"..\\evil2.png", "x"},
            {"/evil3.png", "x"},
            {"\\Temp\\evil4.png", "x"},
            {"C:evil5.png", "x"},
            {"sub/../../evil6.png", "x"},
            {"..", "x"},
            {"good.png", "ok"}});
    EXPECT_EQ(ExtractTo(), UNZ_OK);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"good.png 2"}));
    EXPECT_EQ(FilesNamed("evil"), std::vector<std::string>{});
}

TEST_F(ThmExtract, LongNamesAreSkippedWhenThePathWouldNotFit) {
    // \Temp\out\ is 10 characters: 249 more fit the 259 of a path, 250 do not; 256 bytes is no entry name.
    const std::string fits(249, 'f'), over(250, 'o'), huge(256, 'h');
    PutZip({{over, "1"}, {huge, "2"}, {fits, "3"}, {"after.png", "4"}});
    EXPECT_EQ(ExtractTo(), UNZ_OK);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"after.png 1", fits + " 1"}));
}

TEST_F(ThmExtract, PathsKeepTheirCharactersEndToEnd) {
    const std::u16string package = u"\\My Documents\\Skins \u00DCn\u00EF \u2713\\night.lxt";
    const std::u16string folder = u"\\Temp\\T\u00EBst \u2713\\";
    PutZip({{"lxtheme.ini", "[S]\nk=v\n"}, {"na\xC3\xAFve.png", "n"}}, package);
    EXPECT_EQ(ExtractTo(package, folder), UNZ_OK);
    EXPECT_EQ(Listing(folder.substr(0, folder.size() - 1)),
              (std::vector<std::string>{"lxtheme.ini 8", "na\xC3\xAFve.png 1"}));
}

TEST_F(ThmExtract, PackagesOfOtherZipMakersExtractAlike) {
    const auto src = temp_.Path() / "src";
    std::filesystem::create_directories(src / "pics");
    test::WriteHostFile(src / "lxtheme.ini", "[Head]\nName=Peer\n");
    test::WriteHostFile(src / "key.png", Noise(30000, 5));
    test::WriteHostFile(src / "pics" / "deep.png", "deep");
    const std::string dir = src.string();
    // Info-ZIP: folder entries of its own, one deflated and one stored package.
    test::Shell("cd '" + dir +
                "' && zip -q -r ../infozip.lxt lxtheme.ini key.png pics && zip -q -0 -r ../stored.lxt .");
    // Info-ZIP with ZIP64 forced: the central header's uncompressed size is the marker, the size is in the
    // ZIP64 field (the zip layer leaves the marker in place).
    test::Shell("cd '" + dir +
                "' && zip -q -fz ../zip64.lxt lxtheme.ini key.png && zip -q -0 -fz ../zip64s.lxt lxtheme.ini "
                "key.png");
    // Python's ZIP64 form for streamed entries: the field only in the local header.
    test::Shell(
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
        "f=z.open('lxtheme.ini','w',force_zip64=True); "
        "f.write(open(sys.argv[2]+'/lxtheme.ini','rb').read()); "
        "f.close(); z.write(sys.argv[2]+'/key.png','key.png',zipfile.ZIP_DEFLATED); z.close()\" '" +
        (temp_.Path() / "python64.lxt").string() + "' '" + dir + "'");
    // Python's zipfile: a UTF-8 flagged name and mixed methods.
    test::Shell(
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
        "z.write(sys.argv[2]+'/lxtheme.ini','lxtheme.ini',zipfile.ZIP_STORED); "
        "z.write(sys.argv[2]+'/key.png','k\\u00e9y.png',zipfile.ZIP_DEFLATED); "
        "z.write(sys.argv[2]+'/pics/deep.png','pics/deep.png'); z.close()\" '" +
        (temp_.Path() / "python.lxt").string() + "' '" + dir + "'");
    struct Case {
        const char* file;
        std::vector<std::string> listing;
    } cases[] = {
        {"infozip.lxt", {"key.png 30000", "lxtheme.ini 17"}},
        {"stored.lxt", {"key.png 30000", "lxtheme.ini 17"}},
        {"python.lxt", {"k\xC3\xA9y.png 30000", "lxtheme.ini 17"}},
        {"zip64.lxt", {"key.png 30000", "lxtheme.ini 17"}},
        {"zip64s.lxt", {"key.png 30000", "lxtheme.ini 17"}},
        {"python64.lxt", {"key.png 30000", "lxtheme.ini 17"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::u16string package = u"\\Temp\\" + FromUtf8(c.file);
        const std::u16string folder = u"\\Temp\\peer" + FromUtf8(std::to_string(n++)) + u"\\";
        PutHost(temp_.Path() / c.file, package);
        EXPECT_EQ(ExtractTo(package, folder), UNZ_OK);
        EXPECT_EQ(Listing(folder.substr(0, folder.size() - 1)), c.listing);
    }
}

TEST_F(ThmExtract, TruncatedArchivesNeverCrashOrWriteOutside) {
    const std::string zip =
        MadeZip({{"lxtheme.ini", "[S]\nk=v\n"}, {"key.png", Noise(5000, 6)}, {"z.png", Noise(300, 7), true}});
    for (size_t cut = 0; cut < zip.size(); cut += 97) {
        SCOPED_TRACE(cut);
        PutBytes(zip.substr(0, cut), u"\\Temp\\cut.lxt");
        const int r = ExtractTo(u"\\Temp\\cut.lxt", u"\\Temp\\cut\\");
        EXPECT_LE(r, 0);
        auto temp = Listing(u"\\Temp");
        ASSERT_EQ(temp.size(), 2u);
        EXPECT_EQ(temp[0], "cut\\");
        EXPECT_TRUE(temp[1].starts_with("cut.lxt ")) << temp[1];
    }
}

TEST_F(ThmExtract, AMissingPackageOrAMissingFolderWritesNothing) {
    EXPECT_EQ(ExtractTo(u"\\Temp\\none.lxt"), UNZ_ERRNO);
    EXPECT_EQ(Listing(), std::vector<std::string>{});
    // A folder that does not exist: every file creation fails, so every entry is skipped.
    PutZip({{"key.png", "k"}});
    int r = 1;
    OnDeviceVoid([&] { r = ExtractPackageToFolder(u"\\Temp\\skin.lxt", u"\\Temp\\nowhere\\"); });
    EXPECT_EQ(r, UNZ_OK);
    EXPECT_EQ(Listing(u"\\Temp\\nowhere"), std::vector<std::string>{"<no folder>"});
}

// ---- the reader's outcome of each entry, on host files through the stdio file functions

// Collects what the reader delivers, in memory.
class MemorySink : public EntrySink {
  public:
    size_t FolderLength() const override { return 10; }
    bool Create(const std::u16string& name) override {
        name_ = ToUtf8(name);
        data_.clear();
        return true;
    }
    bool Write(const void* data, size_t size) override {
        data_.append(static_cast<const char*>(data), size);
        return true;
    }
    void Close(bool keep) override {
        if (keep) files.emplace_back(name_, data_);
    }
    std::vector<std::pair<std::string, std::string>> files;

  private:
    std::string name_, data_;
};

struct Outcome {
    bool opened = false;
    std::vector<EntryResult> entries;  // up to and including the first that stops the extraction
    std::vector<std::pair<std::string, std::string>> files;
};

Outcome ReadHostPackage(const std::filesystem::path& file) {
    Outcome out;
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    const std::string name = file.string();
    unzFile zip = OpenArchive(name.c_str(), functions);
    if (!zip) return out;
    out.opened = true;
    MemorySink sink;
    uint64_t budget = kMaxPackageSize;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        out.entries.push_back(ExtractCurrentEntry(zip, sink, &budget));
        if (out.entries.back().code != UNZ_OK) break;
    }
    unzClose(zip);
    out.files = sink.files;
    return out;
}

class HostPackage : public ::testing::Test {
  protected:
    std::filesystem::path Write(const std::string& bytes) {
        const auto file = dir_.Path() / ("p" + std::to_string(n_++) + ".lxt");
        test::WriteHostFile(file, bytes);
        return file;
    }
    lx::test::TempDir dir_;
    int n_ = 0;
};

using test::RawEntry;

struct RefusalCase {
    const char* what;
    std::vector<RawEntry> entries;
    int code;           // of the last entry read
    Refusal refusal;    // of the last entry read
    uint64_t declared;  // of the last entry read
    std::vector<std::string> files;
};

class EntryRefusals : public HostPackage, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EntryRefusals, StopAtTheEntryWithTheTrueReason) {
    const RefusalCase& c = GetParam();
    std::vector<RawEntry> entries = {{.name = "first.png", .data = "1111"}};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    entries.push_back({.name = "after.png", .data = "after"});
    Outcome out = ReadHostPackage(Write(test::RawZip(entries)));
    ASSERT_TRUE(out.opened);
    ASSERT_FALSE(out.entries.empty());
    const EntryResult& last = out.entries.back();
    EXPECT_EQ(last.code, c.code);
    EXPECT_EQ(last.refusal, c.refusal) << DescribeRefusal(last.refusal);
    EXPECT_EQ(last.declared, c.declared);
    std::vector<std::string> names;
    for (const auto& [name, data] : out.files) names.push_back(name + " " + std::to_string(data.size()));
    EXPECT_EQ(names, c.files);
}

const std::string k36(36, 'z');

INSTANTIATE_TEST_SUITE_P(
    Table, EntryRefusals,
    ::testing::Values(
        RefusalCase{"plain entries all land",
                    {{.name = "mid.png", .data = k36}},
                    UNZ_OK,
                    Refusal::None,
                    5,
                    {"first.png 4", "mid.png 36", "after.png 5"}},
        RefusalCase{"ZIP64 uncompressed size only: read, with its size from the field",
                    {{.name = "mid.png", .data = k36, .zip64Uncompressed = true}},
                    UNZ_OK,
                    Refusal::None,
                    5,
                    {"first.png 4", "mid.png 36", "after.png 5"}},
        RefusalCase{"ZIP64 compressed size: refused as such, with its true size, not as too large",
                    {{.name = "mid.png", .data = k36, .zip64Uncompressed = true, .zip64Compressed = true}},
                    UNZ_BADZIPFILE,
                    Refusal::Zip64Unreadable,
                    36,
                    {"first.png 4"}},
        RefusalCase{"ZIP64 with a CRC that lies: the reader checks what the layer does not",
                    {{.name = "mid.png", .data = k36, .zip64Uncompressed = true, .crc = 0x12345678u}},
                    UNZ_CRCERROR,
                    Refusal::CrcMismatch,
                    36,
                    {"first.png 4"}},
        RefusalCase{"ZIP64 size longer than the data",
                    {{.name = "mid.png", .data = k36, .zip64Uncompressed = true, .declared = 40}},
                    UNZ_BADZIPFILE,
                    Refusal::SizeMismatch,
                    40,
                    {"first.png 4"}},
        RefusalCase{"ZIP64 size past the entry limit",
                    {{.name = "mid.png", .data = k36, .zip64Uncompressed = true, .declared = 17u << 20}},
                    UNZ_BADZIPFILE,
                    Refusal::TooLarge,
                    17u << 20,
                    {"first.png 4"}},
        RefusalCase{"a 32-bit size past the entry limit",
                    {{.name = "mid.png", .data = k36, .declared = 17u << 20}},
                    UNZ_BADZIPFILE,
                    Refusal::TooLarge,
                    17u << 20,
                    {"first.png 4"}},
        RefusalCase{"a CRC that lies",
                    {{.name = "mid.png", .data = k36, .crc = 1u}},
                    UNZ_CRCERROR,
                    Refusal::CrcMismatch,
                    36,
                    {"first.png 4"}},
        RefusalCase{"encrypted",
                    {{.name = "mid.png", .data = k36, .flags = 1}},
                    UNZ_BADZIPFILE,
                    Refusal::Encrypted,
                    36,
                    {"first.png 4"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(HostPackage, LongCommentsUpToTheFormatsLimitAreOpened) {
    // The zip layer finds the end record within its last 65535 bytes only; 65513 is the longest comment it
    // reaches by itself. A record inside a comment is text, not the archive's end.
    const std::string fake = "PK\x05\x06" + std::string(16, '\0') + "\x10\x00";
    const auto made = dir_.Path() / "made.lxt";
    test::WriteZip(made, {{"lxtheme.ini", "[S]\nk=v\n"}, {"key.png", "PNG"}});
    const std::string zip = test::ReadHostFile(made);
    const std::string comments[] = {std::string(100, 'c'),
                                    std::string(65513, 'c'),
                                    std::string(65514, 'c'),
                                    std::string(65535, 'c'),
                                    fake + std::string(65535 - fake.size(), 'c'),
                                    std::string(65519, 'c') + fake.substr(0, 16)};
    for (const std::string& comment : comments) {
        SCOPED_TRACE(comment.size());
        Outcome out = ReadHostPackage(Write(test::WithComment(zip, comment)));
        ASSERT_TRUE(out.opened);
        EXPECT_EQ(out.files, (std::vector<std::pair<std::string, std::string>>{{"lxtheme.ini", "[S]\nk=v\n"},
                                                                               {"key.png", "PNG"}}));
    }
    // A comment cut short no longer runs to the end: that record is not taken, and none other is.
    const std::string cut = test::WithComment(zip, std::string(65535, 'c'));
    EXPECT_FALSE(ReadHostPackage(Write(cut.substr(0, cut.size() - 1))).opened);
}

TEST_F(ThmExtract, APackageWithTheLongestCommentExtractsInTheDevice) {
    PutBytes(test::WithComment(MadeZip({{"lxtheme.ini", "[S]\nk=v\n"}, {"key.png", "PNG"}}),
                               std::string(65535, 'c')));
    EXPECT_EQ(ExtractTo(), UNZ_OK);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"key.png 3", "lxtheme.ini 8"}));
}

}  // namespace
}  // namespace lx::thm
