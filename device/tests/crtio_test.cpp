// The device runtime's streams over the device file system: modes, text-mode line ends, wide reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "kernel/files.h"
#include "lx/files.h"
#include "lx/crtio.h"

namespace lx {
namespace {

namespace fs = std::filesystem;

// Runs the streams straight on a FileSystem over a temporary host directory, without booting a
// device. Put and Bytes go around the streams, so a test can compare what a stream does with the
// exact bytes in the file. The directory is declared before the file system and therefore outlives
// it on destruction.
class CrtIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        image_ = temp_.Path() / "image";
        fs::create_directories(image_ / "rom");
        files_ = std::make_unique<FileSystem>(image_);
    }
    // Writes through the host descriptor, so no line end is translated, and replaces an existing
    // file. A failed ASSERT leaves just this helper; the calling test runs on.
    void Put(const std::u16string& path, const std::string& bytes) {
        auto f = files_->Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_TRUE(f.Ok());
        ASSERT_EQ(pwrite(f->fd.Get(), bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    std::string Bytes(const std::u16string& path) {
        auto host = files_->Resolve(path);
        // Distinct from the empty string, so a file that is not there can't pass for a truncated
        // one.
        if (!host) return "<missing>";
        std::ifstream in(host->hostPath, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    FILE* Open(const std::u16string& path, const std::u16string& mode) {
        return OpenCrtFile(*files_, path, mode);
    }
    // Reads until fgets returns null, which leaves the stream at its end. A line of size or more
    // characters comes back in several entries, as fgets stores at most size - 1 and a terminator.
    std::vector<std::string> Lines(FILE* f, int size) {
        std::vector<std::string> out;
        std::vector<char> buffer(static_cast<size_t>(size));
        while (fgets(buffer.data(), size, f)) out.emplace_back(buffer.data());
        return out;
    }

    test::TempDir temp_;
    fs::path image_;
    std::unique_ptr<FileSystem> files_;
};

struct TextCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters and
    // digits.
    const char* what;
    std::string bytes;
    std::vector<std::string> textLines, binaryLines;
};

class CrtTextReadTest : public CrtIoTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(CrtTextReadTest, TextModeReadsCrLfAsLf) {
    const TextCase& c = GetParam();
    Put(u"\\t.txt", c.bytes);
    FILE* text = Open(u"\\t.txt", u"rt");
    ASSERT_NE(text, nullptr);
    // The buffer is larger than the longest line in the table, 4097 bytes, so entries match whole
    // lines.
    EXPECT_EQ(Lines(text, 8192), c.textLines);
    EXPECT_TRUE(feof(text));
    // For "one\r\ntwo" the reader gets 7 characters, yet the position is 8.
    EXPECT_EQ(ftell(text), long(c.bytes.size()));  // positions count the bytes in the file
    EXPECT_EQ(fclose(text), 0);
    FILE* binary = Open(u"\\t.txt", u"rb");
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(Lines(binary, 8192), c.binaryLines);
    fclose(binary);
}

// A CR is dropped just when an LF follows directly: a lone one stays and CR CR LF loses one. In
// the last row the CR is byte 4096 and the LF byte 4097, so the stream has to look into its next
// buffer before it can decide about the CR.
INSTANTIATE_TEST_SUITE_P(
    Table, CrtTextReadTest,
    ::testing::Values(TextCase{"CrLf",
                               "[Standard]\r\nkey=value\r\n",
                               {"[Standard]\n", "key=value\n"},
                               {"[Standard]\r\n", "key=value\r\n"}},
                      TextCase{"LoneCrStays", "a\rb\n\r", {"a\rb\n", "\r"}, {"a\rb\n", "\r"}},
                      TextCase{"NoFinalLineEnd", "one\r\ntwo", {"one\n", "two"}, {"one\r\n", "two"}},
                      TextCase{"CrCrLf", "x\r\r\ny", {"x\r\n", "y"}, {"x\r\r\n", "y"}},
                      // The pair straddles the stream's 4096-byte buffer.
                      TextCase{"PairAcrossTheBuffer",
                               std::string(4095, 'a') + "\r\nz",
                               {std::string(4095, 'a') + "\n", "z"},
                               {std::string(4095, 'a') + "\r\n", "z"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CrtIoTest, TextModeWritesLfAsCrLfAndBinaryWritesAsIs) {
    FILE* text = Open(u"\\out.txt", u"w");  // text is the default
    ASSERT_NE(text, nullptr);
    EXPECT_GE(fputs("line 1\nline 2\n", text), 0);
    // The count is that of the items passed in, 3, although the added CR makes it 4 bytes in the
    // file.
    EXPECT_EQ(fwrite("a\nb", 1, 3, text), 3u);
    EXPECT_EQ(fputws(u"\n\u00E9\u4E2D", text), 0);  // one byte per character; none for U+4E2D
    // Closing writes out what is still buffered, so the file is compared only after it.
    EXPECT_EQ(fclose(text), 0);
    EXPECT_EQ(Bytes(u"\\out.txt"), "line 1\r\nline 2\r\na\r\nb\r\n\xE9?");

    FILE* binary = Open(u"\\out.bin", u"wb");
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(fputs("x\ny", binary), 0);
    // Binary mode writes each unit as two bytes, low byte first: the line feed becomes 0A 00 and
    // U+4E2D becomes 2D 4E.
    EXPECT_EQ(fputws(u"\n\u4E2D", binary), 0);
    fclose(binary);
    // 3 narrow bytes and 2 units make 7. The length is explicit because the text holds a zero
    // byte.
    EXPECT_EQ(Bytes(u"\\out.bin"), std::string("x\ny\n\0\x2D\x4E", 7));
}

TEST_F(CrtIoTest, WideReadsTakeBytesInTextModeAndUnitsInBinaryMode) {
    Put(u"\\ansi.ini", "[Sk\xE9]\r\nk=v\r\n");
    FILE* text = Open(u"\\ansi.ini", u"rt");
    ASSERT_NE(text, nullptr);
    WCHAR line[16];
    // Text mode widens one byte to one unit, E9 to U+00E9, and turns the CR LF into a line feed as
    // for narrow reads.
    ASSERT_NE(fgetws(line, 16, text), nullptr);
    EXPECT_EQ(std::u16string(line), u"[Sk\u00E9]\n");
    fclose(text);

    // "A\r\nB" in UTF-16LE: units come back as they are in binary mode.
    Put(u"\\wide.txt", std::string("A\0\r\0\n\0\x2D\x4E", 8));
    FILE* binary = Open(u"\\wide.txt", u"rb");
    ASSERT_NE(binary, nullptr);
    // The line ends at the line feed unit, and the CR before it is kept.
    ASSERT_NE(fgetws(line, 16, binary), nullptr);
    EXPECT_EQ(std::u16string(line), u"A\r\n");
    // The last line has no line feed; it is still returned, and the next call alone gives null.
    ASSERT_NE(fgetws(line, 16, binary), nullptr);
    EXPECT_EQ(std::u16string(line), u"\u4E2D");
    EXPECT_EQ(fgetws(line, 16, binary), nullptr);
    EXPECT_TRUE(feof(binary));
    fclose(binary);
}

TEST_F(CrtIoTest, LongLinesComeInPiecesOfTheBufferSize) {
    Put(u"\\long.ini", std::string(1500, 'k') + "\r\nnext\r\n");
    FILE* f = Open(u"\\long.ini", u"r");
    ASSERT_NE(f, nullptr);
    auto lines = Lines(f, 1024);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 1023u);
    // The first piece took 1023 of the 1500 characters, which leaves 477 and the line feed.
    EXPECT_EQ(lines[1], std::string(477, 'k') + "\n");
    EXPECT_EQ(lines[2], "next\n");
    fclose(f);
}

TEST_F(CrtIoTest, ModesOpenCreateTruncateAndAppend) {
    // A value other than the expected one, so the failed open must have set the error itself.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(Open(u"\\missing.txt", u"r"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(errno, ENOENT);
    // Here it is the folder that doesn't exist, which gives a different error from a missing file.
    EXPECT_EQ(Open(u"\\No\\x.txt", u"w"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // Both an unknown first letter and an unknown letter after a good one make the open fail.
    EXPECT_EQ(Open(u"\\x.txt", u"q"), nullptr);
    EXPECT_EQ(Open(u"\\x.txt", u"rz"), nullptr);

    Put(u"\\m.txt", "0123456789");
    FILE* w = Open(u"\\m.txt", u"wb");  // truncates
    ASSERT_NE(w, nullptr);
    fclose(w);
    EXPECT_EQ(Bytes(u"\\m.txt"), "");

    Put(u"\\m.txt", "0123456789");
    FILE* a = Open(u"\\m.txt", u"a+b");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(fseek(a, 2, SEEK_SET), 0);
    char two[3] = {};
    EXPECT_EQ(fread(two, 1, 2, a), 2u);
    EXPECT_STREQ(two, "23");
    EXPECT_EQ(fwrite("AB", 1, 2, a), 2u);  // appending ignores the position
    // The write went to the end, so the position is 10 + 2 and not 4 + 2.
    EXPECT_EQ(ftell(a), 12);
    fclose(a);
    EXPECT_EQ(Bytes(u"\\m.txt"), "0123456789AB");

    FILE* rw = Open(u"\\m.txt", u"r+b");
    ASSERT_NE(rw, nullptr);
    // Two before the end of 12 bytes is position 10, so the y replaces the A and the length stays.
    ASSERT_EQ(fseek(rw, -2, SEEK_END), 0);
    EXPECT_EQ(fputc('y', rw), 'y');
    // An update stream needs a seek between writing and reading.
    ASSERT_EQ(fseek(rw, 0, SEEK_SET), 0);
    EXPECT_EQ(fgetc(rw), '0');
    EXPECT_EQ(fseek(rw, -5, SEEK_SET), -1);
    // The refused seek did not move the stream: it still stands after the one character read.
    EXPECT_EQ(ftell(rw), 1);
    fclose(rw);
    EXPECT_EQ(Bytes(u"\\m.txt"), "0123456789yB");

    FILE* readOnly = Open(u"\\m.txt", u"rb");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(fputs("no", readOnly), EOF);
    EXPECT_TRUE(ferror(readOnly));
    // The error mark stays on the stream until it is cleared.
    clearerr(readOnly);
    EXPECT_FALSE(ferror(readOnly));
    fclose(readOnly);
}

TEST_F(CrtIoTest, StreamsObeyTheFileSystemRules) {
    ASSERT_TRUE(files_->CreateFolder(u"\\Windows").Ok());
    Put(u"\\Windows\\ro.txt", "ro");
    ASSERT_TRUE(files_->SetAttributes(u"\\Windows\\ro.txt", FILE_ATTRIBUTE_READONLY).Ok());
    // Names match without regard to case, so this is the read-only file; it can't be opened for
    // writing, but the read below works.
    EXPECT_EQ(Open(u"\\windows\\RO.TXT", u"w"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    FILE* r = Open(u"\\windows\\RO.TXT", u"r");
    ASSERT_NE(r, nullptr);
    // The stream shares reading and writing but not deletion.
    EXPECT_EQ(files_->SetAttributes(u"\\Windows\\ro.txt", 0).Ok(), true);
    // The read-only attribute was cleared first, so just the open stream can be the cause of this
    // refusal. Once it is closed the same call succeeds.
    EXPECT_EQ(files_->Delete(u"\\Windows\\ro.txt").Error(), DWORD(ERROR_SHARING_VIOLATION));
    fclose(r);
    EXPECT_TRUE(files_->Delete(u"\\Windows\\ro.txt").Ok());
}

class CrtApiTest : public test::DeviceTest {};

TEST_F(CrtApiTest, OpensDevicePathsByWideAndNarrowNames) {
    // These calls take no FileSystem, so they have to run on the device, whose files they then
    // use.
    OnDeviceVoid([] {
        FILE* w = _wfopen(u"\\Temp.txt", u"w");
        ASSERT_NE(w, nullptr);
        fputs("hi\n", w);
        fclose(w);
        // The narrow name, in another case, reaches the same file. Reading it in binary shows the
        // CR that the text-mode write added: 3 characters became 4 bytes.
        FILE* r = fopen("\\TEMP.TXT", "rb");
        ASSERT_NE(r, nullptr);
        char buffer[8] = {};
        EXPECT_EQ(fread(buffer, 1, sizeof buffer, r), 4u);
        EXPECT_STREQ(buffer, "hi\r\n");
        fclose(r);
    });
}

}  // namespace
}  // namespace lx
