// The device's file system: layers, protections, sharing, names and attributes, on the FileSystem class in
// a temporary image, and the exported calls on a device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "kernel/files.h"
#include "kernel/text.h"
#include "lx/files.h"
#include "lx/kernel.h"

namespace lx {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Reads in binary, so the bytes come back unchanged. A file that can't be opened yields an empty
// string, the same as an empty file, so comparing with non-empty content also proves that the file
// is there.
std::string ReadHost(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Goes past FileSystem straight to the host, which lets a test place ROM files or change the image
// behind the device's back. The stream is a temporary that ends with its statement, so the content
// is flushed and the file closed before the caller goes on. An existing file is replaced.
void WriteHost(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Gives each test its own image with a small ROM layer and an empty RAM layer. Device paths start
// with a backslash, and the layers are the host folders "rom" and "ram" below image_, which tests
// inspect directly to see where a change landed.
class FileSystemTest : public ::testing::Test {
  protected:
    // The ROM files are laid down through the host, since writes through the device land in RAM.
    // Both layers are in place before Reopen builds the FileSystem on them.
    void SetUp() override {
        image_ = temp_.Path() / "image";
        WriteHost(image_ / "rom" / "Windows" / "a.txt", "rom a");
        WriteHost(image_ / "rom" / "Windows" / "Fonts" / "tahoma.ttf", "font");
        WriteHost(image_ / "rom" / "Windows" / "Only.dll", "rom dll");
        fs::create_directories(image_ / "ram");
        Reopen();
    }

  public:
    // The old FileSystem is destroyed before the new one is built; assigning alone would have both
    // alive on the same image for a moment. What a test sees afterwards can come only from the
    // image. Public because the lambdas of ShadowCase work on the fixture from outside the class.
    void Reopen() {
        files_.reset();
        files_ = std::make_unique<FileSystem>(image_);
    }

    // Writes a whole device file as CreateFile with CREATE_ALWAYS would; returns the error or 0.
    DWORD Write(std::u16string_view path, const std::string& content, DWORD disposition = CREATE_ALWAYS) {
        // Opens with no sharing and lets go on return, so later calls meet no conflict from here.
        // pwrite at offset 0 does not shorten the file: with OPEN_EXISTING only the leading bytes
        // change, and "X" over "rom a" leaves "Xom a".
        auto f = files_->Open(path, GENERIC_WRITE, 0, disposition);
        if (!f) return f.Error();
        EXPECT_EQ(pwrite(f->fd.Get(), content.data(), content.size(), 0), ssize_t(content.size()));
        return 0;
    }
    // Returns a failure as text, such as "<error 2>", so that a failed comparison shows the code.
    // It shares reading and writing to get along with other opens, and returns at most the first
    // 4096 bytes, so test contents must stay shorter than that.
    std::string Read(std::u16string_view path) {
        auto f = files_->Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        if (!f) return "<error " + std::to_string(f.Error()) + ">";
        std::string out(4096, '\0');
        ssize_t n = pread(f->fd.Get(), out.data(), out.size(), 0);
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }
    // Turns a failure into INVALID_FILE_ATTRIBUTES, which has all bits set. A test that masks out
    // one bit and expects zero therefore fails for a missing file too, instead of passing by
    // accident.
    DWORD Attributes(std::u16string_view path) {
        auto a = files_->GetAttributes(path);
        return a ? *a : INVALID_FILE_ATTRIBUTES;
    }
    // Keeps the order in which List returns the entries, so expected vectors check the order as
    // well: "a.txt" before "Fonts" shows that sorting ignores case. A failed listing gives an
    // empty vector but also records a test failure, so it can't pass as an empty folder.
    std::vector<std::string> Names(std::u16string_view folder) {
        std::vector<std::string> out;
        auto list = files_->List(folder);
        EXPECT_TRUE(list.Ok()) << list.Error();
        if (list) {
            for (const FileInfo& f : *list) out.push_back(ToUtf8(f.name));
        }
        return out;
    }

    // Members are destroyed in reverse order, so files_ goes first and temp_ last. Keep temp_ at
    // the top, or the file system would outlive the object that owns its folder.
    TempDir temp_;
    fs::path image_;
    std::unique_ptr<FileSystem> files_;
};

// --- layers

struct ShadowCase {
    // Also becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores and must be unique in the suite.
    const char* what;
    // Does the write and returns its error, 0 for success. It takes the fixture as an argument
    // because the parameter values are built before any fixture exists.
    std::function<DWORD(FileSystemTest&)> write;
    std::string expected;  // content of the RAM file that now shadows the ROM one
};

// Uses WithParamInterface rather than TestWithParam, because FileSystemTest already derives from
// ::testing::Test and a second such base would make the class ambiguous.
class ShadowTest : public FileSystemTest, public ::testing::WithParamInterface<ShadowCase> {};

// Runs each way of writing to a name that exists only in ROM. The write must land in a RAM copy
// and leave the ROM file as it was; deleting the copy must bring the ROM file back. Names are
// spelled in varying case throughout, so each lookup also has to ignore case.
TEST_P(ShadowTest, RamFileShadowsRomFileUntilDeleted) {
    const ShadowCase& c = GetParam();
    ASSERT_EQ(c.write(*this), 0u);
    EXPECT_EQ(Read(u"\\windows\\A.TXT"), c.expected);
    auto resolved = files_->Resolve(u"\\WINDOWS\\a.txt");
    ASSERT_TRUE(resolved.Ok());
    EXPECT_FALSE(resolved->inRom);
    EXPECT_EQ(resolved->devicePath, u"\\Windows\\a.txt");  // the RAM copy keeps the factory file's case
    EXPECT_EQ(Attributes(u"\\Windows\\a.txt") & FILE_ATTRIBUTE_INROM, 0u);
    EXPECT_EQ(ReadHost(image_ / "rom" / "Windows" / "a.txt"), "rom a");
    // Both layers now hold a.txt, but the merged listing shows it once.
    EXPECT_EQ(Names(u"\\Windows"), (std::vector<std::string>{"a.txt", "Fonts", "Only.dll"}));

    // Delete succeeds because it removes the RAM copy. With no RAM copy the same call is refused,
    // as RomFilesCannotBeChanged shows, so here the name still resolves afterwards, now to ROM.
    ASSERT_TRUE(files_->Delete(u"\\Windows\\a.txt").Ok());
    EXPECT_EQ(Read(u"\\Windows\\a.txt"), "rom a");
    EXPECT_TRUE(files_->Resolve(u"\\Windows\\a.txt")->inRom);
    EXPECT_EQ(Attributes(u"\\Windows\\a.txt"), DWORD(FILE_ATTRIBUTE_INROM));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ShadowTest,
    ::testing::Values(
        ShadowCase{"CreateAlways", [](FileSystemTest& t) { return t.Write(u"\\Windows\\a.txt", "new"); },
                   "new"},
        ShadowCase{"OpenAlwaysCopiesRom",
                   [](FileSystemTest& t) {
                       // Nothing is written here: opening for writing is enough to make the RAM
                       // copy, which then holds the ROM content "rom a". The file counts as
                       // existing although only ROM had it.
                       auto f = t.files_->Open(u"\\windows\\a.txt", GENERIC_WRITE, 0, OPEN_ALWAYS);
                       EXPECT_TRUE(f.Ok() && f->existed);
                       return f ? 0u : f.Error();
                   },
                   "rom a"},
        ShadowCase{"OpenExistingForWriteCopiesRom",
                   [](FileSystemTest& t) { return t.Write(u"\\Windows\\a.txt", "X", OPEN_EXISTING); },
                   "Xom a"},
        ShadowCase{"CopyOnto",
                   [](FileSystemTest& t) {
                       EXPECT_EQ(t.Write(u"\\src.txt", "copied"), 0u);
                       // The last argument is false, so an existing target is replaced; with true,
                       // Copy fails with ERROR_FILE_EXISTS. The source has to exist first, hence
                       // the Write above.
                       auto r = t.files_->Copy(u"\\src.txt", u"\\Windows\\A.TXT", false);
                       return r ? 0u : r.Error();
                   },
                   "copied"}),
    [](const auto& info) { return std::string(info.param.what); });

// The RAM layer starts out without a Windows folder, so the first write below a ROM folder has to
// create the matching folders in RAM. If they took the caller's spelling, a host that tells case
// apart would hold "WINDOWS" beside the ROM's "Windows".
TEST_F(FileSystemTest, FoldersOfBothLayersMergeAndRamFoldersTakeTheRomCase) {
    ASSERT_EQ(Write(u"\\WINDOWS\\FONTS\\new.ttf", "n"), 0u);
    EXPECT_TRUE(fs::is_directory(image_ / "ram" / "Windows" / "Fonts"));  // not "WINDOWS"
    EXPECT_EQ(Names(u"\\windows\\fonts"), (std::vector<std::string>{"new.ttf", "tahoma.ttf"}));
    EXPECT_EQ(Names(u"\\"), (std::vector<std::string>{"Windows"}));
    // The ROM folder keeps the merged folder alive and cannot be removed.
    EXPECT_EQ(files_->RemoveFolder(u"\\Windows\\Fonts").Error(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(files_->CreateFolder(u"\\windows").Error(), DWORD(ERROR_ALREADY_EXISTS));
}

TEST_F(FileSystemTest, ListingsAndSearchesNeverReturnDotEntries) {
    ASSERT_TRUE(files_->CreateFolder(u"\\Empty").Ok());
    // A name that merely starts with a dot must still be listed; only the entries "." and ".."
    // themselves are left out.
    ASSERT_EQ(Write(u"\\Empty\\.hidden", "x"), 0u);
    for (std::u16string_view pattern : {u"\\*.*", u"\\*", u"\\Empty\\*", u"\\Empty\\*.*", u"\\Windows\\*"}) {
        auto found = files_->Find(pattern);
        ASSERT_TRUE(found.Ok()) << ToUtf8(pattern);
        for (const FileInfo& f : *found) {
            EXPECT_NE(f.name, u".");
            EXPECT_NE(f.name, u"..");
        }
    }
    EXPECT_EQ(Names(u"\\Empty"), (std::vector<std::string>{".hidden"}));
    ASSERT_TRUE(files_->Delete(u"\\Empty\\.hidden").Ok());
    EXPECT_TRUE(Names(u"\\Empty").empty());
    // An empty folder lists successfully with no entries, but a search in it fails, because there
    // are no dot entries that "*.*" could match.
    EXPECT_EQ(files_->Find(u"\\Empty\\*.*").Error(), DWORD(ERROR_FILE_NOT_FOUND));
}

// --- protections

TEST_F(FileSystemTest, RomFilesCannotBeChanged) {
    // The calls are kept as functions and run in the loop below, so the checks after the loop see
    // the state that all the refused calls left behind. Note the truncate case: TRUNCATE_EXISTING
    // is refused on a ROM file, while OPEN_EXISTING for writing makes a RAM copy, as ShadowTest
    // shows.
    struct Case {
        const char* what;
        std::function<DWORD()> act;
    };
    auto err = [](const FsResult<void>& r) { return r.Error(); };
    std::vector<Case> cases = {
        {"delete", [&] { return err(files_->Delete(u"\\Windows\\a.txt")); }},
        {"move", [&] { return err(files_->Move(u"\\Windows\\a.txt", u"\\b.txt")); }},
        {"move folder", [&] { return err(files_->Move(u"\\Windows\\Fonts", u"\\Fonts")); }},
        {"attributes",
         [&] { return err(files_->SetAttributes(u"\\Windows\\a.txt", FILE_ATTRIBUTE_HIDDEN)); }},
        {"truncate",
         [&] { return files_->Open(u"\\Windows\\a.txt", GENERIC_WRITE, 0, TRUNCATE_EXISTING).Error(); }},
        {"remove folder", [&] { return err(files_->RemoveFolder(u"\\Windows\\Fonts")); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.act(), DWORD(ERROR_ACCESS_DENIED)) << c.what;
    EXPECT_EQ(Read(u"\\Windows\\a.txt"), "rom a");
    EXPECT_EQ(Attributes(u"\\Windows\\a.txt"), DWORD(FILE_ATTRIBUTE_INROM));
    EXPECT_EQ(Attributes(u"\\Windows\\Fonts"), DWORD(FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(files_->Resolve(u"\\Windows\\a.txt")->inRom);
}

// The refusal has to come before anything is emptied or replaced, so the content is checked at the
// end. The whole attribute value is compared: SetAttributes replaces the set instead of adding to
// it, which is why the archive bit of a newly written file is gone here.
TEST_F(FileSystemTest, ReadOnlyFileIsNeitherOverwrittenNorDeleted) {
    ASSERT_EQ(Write(u"\\ro.txt", "keep"), 0u);
    ASSERT_EQ(Write(u"\\other.txt", "other"), 0u);
    ASSERT_TRUE(files_->SetAttributes(u"\\ro.txt", FILE_ATTRIBUTE_READONLY).Ok());
    EXPECT_EQ(Attributes(u"\\ro.txt"), DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Write(u"\\ro.txt", "x"), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Write(u"\\ro.txt", "x", OPEN_EXISTING), DWORD(ERROR_ACCESS_DENIED));
    // Asks for read access only, yet must fail, because CREATE_ALWAYS would empty the file
    // whatever the access.
    EXPECT_EQ(files_->Open(u"\\ro.txt", GENERIC_READ, 0, CREATE_ALWAYS).Error(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(files_->Copy(u"\\other.txt", u"\\ro.txt", false).Error(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(files_->Delete(u"\\ro.txt").Error(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Read(u"\\ro.txt"), "keep");
    // Once the attribute is cleared it goes like any file.
    ASSERT_TRUE(files_->SetAttributes(u"\\ro.txt", FILE_ATTRIBUTE_NORMAL).Ok());
    // FILE_ATTRIBUTE_NORMAL stands for "no other attribute": it is reported when none is set.
    EXPECT_EQ(Attributes(u"\\ro.txt"), DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(files_->Delete(u"\\ro.txt").Ok());
}

// --- sharing

struct ShareCase {
    // Access and sharing of two opens of one file, and whether the second may succeed while the
    // first is held.
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool allowed;
};

class SharingTest : public FileSystemTest, public ::testing::WithParamInterface<ShareCase> {};

// The rule works both ways: the first open's sharing must permit the second's access, and the
// second's sharing must permit the first's access. The second open spells the name in another
// case, so the conflict must hang on the file and not on the text of the path.
TEST_P(SharingTest, SecondOpenFollowsTheSharingRules) {
    const ShareCase& c = GetParam();
    ASSERT_EQ(Write(u"\\s.txt", "abc"), 0u);
    auto first = files_->Open(u"\\s.txt", c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_TRUE(first.Ok());
    auto second = files_->Open(u"\\S.TXT", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second.Ok(), c.allowed);
    if (!c.allowed) {
        EXPECT_EQ(second.Error(), DWORD(ERROR_SHARING_VIOLATION));
    }
    // Closing the opens lifts any conflict.
    first->share.Reset();
    // A refused open has no share to release. The last open below uses the same access and sharing
    // as the second, so its success shows that only the held shares stood in the way.
    if (second) second->share.Reset();
    EXPECT_TRUE(files_->Open(u"\\s.txt", c.secondAccess, c.secondShare, OPEN_EXISTING).Ok());
}

// Short names keep the matrix readable: R and W are the access asked for, SR and SW what the open
// lets others do.
constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
// For example {W, SR, R, SR} fails although the first open shares reading, because the second does
// not share the writing that the first already holds; with SR | SW it passes. An open with access
// 0 takes no part in the conflict: {0, 0, R | W, 0} is allowed although neither side shares
// anything.
INSTANTIATE_TEST_SUITE_P(Matrix, SharingTest,
                         ::testing::Values(ShareCase{R, SR, R, SR, true}, ShareCase{R, SR, W, SR, false},
                                           ShareCase{R, SR | SW, W, SR, true},
                                           ShareCase{R, SR | SW, W, 0, false}, ShareCase{W, SR, R, SR, false},
                                           ShareCase{W, SR, R, SR | SW, true},
                                           ShareCase{R | W, SR | SW, R | W, SR | SW, true},
                                           ShareCase{R, 0, R, SR, false}, ShareCase{0, 0, R | W, 0, true},
                                           ShareCase{R, SR, 0, 0, true}));

TEST_F(FileSystemTest, OpenOrPinnedFileCannotBeDeletedButCanBeMoved) {
    ASSERT_EQ(Write(u"\\open.txt", "o"), 0u);
    {
        // The inner block ends this open. Until then the delete is refused, because the open
        // shares only reading. The hold belongs to the file and not to its name, so it is still
        // there after the move to \moved.txt.
        auto f = files_->Open(u"\\open.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(f.Ok());
        EXPECT_EQ(files_->Delete(u"\\open.txt").Error(), DWORD(ERROR_SHARING_VIOLATION));
        ASSERT_TRUE(files_->Move(u"\\open.txt", u"\\moved.txt").Ok());
        EXPECT_EQ(files_->Delete(u"\\moved.txt").Error(), DWORD(ERROR_SHARING_VIOLATION));
    }
    EXPECT_TRUE(files_->Delete(u"\\moved.txt").Ok());

    ASSERT_EQ(Write(u"\\shared.txt", "s"), 0u);
    // FILE_SHARE_DELETE makes the difference: the delete succeeds while this open is still held.
    auto shared =
        files_->Open(u"\\shared.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
    EXPECT_TRUE(files_->Delete(u"\\shared.txt").Ok());

    // The module is written to RAM on purpose. A ROM file can't be deleted even without a pin, so
    // it would show nothing about pinning.
    ASSERT_EQ(Write(u"\\Windows\\mod.dll", "module"), 0u);
    auto host = files_->Resolve(u"\\Windows\\mod.dll")->hostPath;
    // PinModule takes the host path, hence the Resolve before it, and returns what Unpin needs
    // later. While pinned, the file can't be deleted, written or replaced by a copy, but it can
    // still be opened for reading and moved. The pin goes along to old.dll.
    auto pin = files_->PinModule(host);
    ASSERT_TRUE(pin.Ok());
    EXPECT_EQ(files_->Delete(u"\\Windows\\mod.dll").Error(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Write(u"\\Windows\\mod.dll", "x", OPEN_EXISTING), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(files_->Copy(u"\\Windows\\a.txt", u"\\Windows\\mod.dll", false).Error(),
              DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(files_->Open(u"\\Windows\\mod.dll", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING).Ok());
    ASSERT_TRUE(files_->Move(u"\\Windows\\mod.dll", u"\\Windows\\old.dll").Ok());
    EXPECT_EQ(files_->Delete(u"\\Windows\\old.dll").Error(), DWORD(ERROR_SHARING_VIOLATION));
    files_->Unpin(*pin);
    EXPECT_TRUE(files_->Delete(u"\\Windows\\old.dll").Ok());
}

TEST_F(FileSystemTest, CopyOntoItselfIsASharingViolation) {
    ASSERT_EQ(Write(u"\\self.txt", "self"), 0u);
    // The target is spelled in another case, so comparing the two paths as plain text would miss
    // that they are one file. The read afterwards shows that the target was not emptied before the
    // copy was refused.
    EXPECT_EQ(files_->Copy(u"\\self.txt", u"\\SELF.txt", false).Error(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Read(u"\\self.txt"), "self");
}

// --- moving

TEST_F(FileSystemTest, MoveThatOnlyChangesCaseRenamesInPlace) {
    // Since lookups ignore case, the new name already "exists" as the source itself. Move must not
    // take that for a clash, and must still change the spelling on the host. The attributes have
    // to follow and be found under either spelling.
    ASSERT_EQ(Write(u"\\readme.txt", "r"), 0u);
    ASSERT_TRUE(files_->SetAttributes(u"\\readme.txt", FILE_ATTRIBUTE_HIDDEN).Ok());
    ASSERT_TRUE(files_->Move(u"\\readme.txt", u"\\ReadMe.TXT").Ok());
    EXPECT_EQ(Names(u"\\"), (std::vector<std::string>{"ReadMe.TXT", "Windows"}));
    EXPECT_TRUE(fs::exists(image_ / "ram" / "ReadMe.TXT"));
    EXPECT_FALSE(fs::exists(image_ / "ram" / "readme.txt"));
    EXPECT_EQ(Attributes(u"\\readme.txt"), DWORD(FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(FileSystemTest, MoveOntoAnExistingNameFails) {
    ASSERT_EQ(Write(u"\\one.txt", "1"), 0u);
    ASSERT_EQ(Write(u"\\two.txt", "2"), 0u);
    // Unlike Copy, Move has no way to replace a target. It fails for a RAM file, a ROM file and a
    // folder alike, and both files keep their content.
    EXPECT_EQ(files_->Move(u"\\one.txt", u"\\TWO.txt").Error(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(files_->Move(u"\\one.txt", u"\\Windows\\A.txt").Error(), DWORD(ERROR_ALREADY_EXISTS));  // ROM
    EXPECT_EQ(files_->Move(u"\\one.txt", u"\\Windows").Error(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Read(u"\\one.txt"), "1");
    EXPECT_EQ(Read(u"\\two.txt"), "2");
}

TEST_F(FileSystemTest, MovedFolderTakesItsContentsAndAttributes) {
    ASSERT_TRUE(files_->CreateFolder(u"\\Dir").Ok());
    ASSERT_TRUE(files_->CreateFolder(u"\\Dir\\Sub").Ok());
    ASSERT_EQ(Write(u"\\Dir\\Sub\\f.txt", "f"), 0u);
    ASSERT_TRUE(files_->SetAttributes(u"\\Dir\\Sub\\f.txt", FILE_ATTRIBUTE_SYSTEM).Ok());
    ASSERT_EQ(Read(u"\\dir\\sub\\F.TXT"), "f");  // indexes of the old place are in use
    // The target's parent is a ROM folder, so the moved tree lands in the RAM side of \Windows.
    // Everything remembered by path for the subtree, down to the attributes of f.txt two levels
    // below, must move with it.
    ASSERT_TRUE(files_->Move(u"\\Dir", u"\\Windows\\Moved").Ok());
    // The error is ERROR_PATH_NOT_FOUND and not ERROR_FILE_NOT_FOUND, because the folders leading
    // to the file are gone as well.
    EXPECT_EQ(files_->Resolve(u"\\Dir\\Sub\\f.txt").Error(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(Read(u"\\windows\\moved\\sub\\f.txt"), "f");
    EXPECT_EQ(Attributes(u"\\Windows\\Moved\\Sub\\f.txt"), DWORD(FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(files_->Move(u"\\Windows\\Moved", u"\\Windows\\Moved\\Sub\\In").Error(),
              DWORD(ERROR_INVALID_PARAMETER));
}

// --- names

struct WildcardCase {
    const char16_t* name;
    const char16_t* pattern;
    bool matches;
};

class WildcardTest : public ::testing::TestWithParam<WildcardCase> {};

// Calls MatchesWildcard directly, without a file system. A failure prints the name and the
// pattern.
TEST_P(WildcardTest, MatchesAsThePlatform) {
    const WildcardCase& c = GetParam();
    EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches) << ToUtf8(c.name) << " ~ " << ToUtf8(c.pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WildcardTest,
    ::testing::Values(WildcardCase{u"readme.txt", u"*.*", true}, WildcardCase{u"README", u"*.*", true},
                      WildcardCase{u"a.b.c", u"*.*", true}, WildcardCase{u"x", u"*", true},
                      WildcardCase{u"Notes.TXT", u"*.txt", true},
                      WildcardCase{u"notes.txt2", u"*.txt", false}, WildcardCase{u"ab.txt", u"?b.txt", true},
                      WildcardCase{u"b.txt", u"?b.txt", false},
                      WildcardCase{u"lxloc.0409", u"lxloc.????", true},
                      WildcardCase{u"lxloc.409", u"lxloc.????", false}, WildcardCase{u"abc", u"a*.*", true},
                      WildcardCase{u"abc", u"a*c", true}, WildcardCase{u"abcd", u"a*c", false},
                      WildcardCase{u"Makefile", u"*.", true}, WildcardCase{u"make.txt", u"*.", false},
                      WildcardCase{u"\u00C4PFEL.ini", u"\u00E4pfel.*", true},
                      WildcardCase{u"aXbXc", u"a*b*c", true}, WildcardCase{u"", u"?", false}));

// A path may have at most MAX_PATH - 1 characters, which leaves room for the terminator. The last
// check uses a path of only 101 characters that still fails: each euro sign takes three bytes in
// UTF-8, so the name needs 300 bytes, more than the 255 that common Linux file systems allow.
TEST_F(FileSystemTest, PathsAtTheLimitWorkAndLongerOnesFailWith206) {
    std::u16string folder = u"\\" + std::u16string(100, u'd') + u"\\" + std::u16string(100, u'e');
    // The first 101 characters are the backslash and the 100 letters d, that is the parent, which
    // must exist before the inner folder can be made.
    ASSERT_TRUE(files_->CreateFolder(folder.substr(0, 101)).Ok());
    ASSERT_TRUE(files_->CreateFolder(folder).Ok());
    // The folder has 1 + 100 + 1 + 100 = 202 characters. With a MAX_PATH of 260 the name gets 260
    // - 1 - 202 - 1 = 56, and the whole path 202 + 1 + 56 = 259.
    std::u16string longest = folder + u"\\" + std::u16string(MAX_PATH - 1 - folder.size() - 1, u'f');
    ASSERT_EQ(longest.size(), size_t(MAX_PATH - 1));
    EXPECT_EQ(Write(longest, "edge"), 0u);
    EXPECT_EQ(Read(longest), "edge");
    std::u16string tooLong = longest + u"g";
    EXPECT_EQ(Write(tooLong, "x"), DWORD(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(files_->GetAttributes(tooLong).Error(), DWORD(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(files_->CreateFolder(tooLong).Error(), DWORD(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(files_->Find(tooLong + u"\\*").Error(), DWORD(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(files_->Move(longest, tooLong).Error(), DWORD(ERROR_FILENAME_EXCED_RANGE));
    // One name longer than the host allows is refused the same way.
    EXPECT_EQ(Write(u"\\" + std::u16string(100, u'\u20AC'), "x"), DWORD(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(FileSystemTest, ErrorsCarryThePlatformCodes) {
    ASSERT_EQ(Write(u"\\f.txt", "f"), 0u);
    ASSERT_TRUE(files_->CreateFolder(u"\\Full").Ok());
    ASSERT_EQ(Write(u"\\Full\\x", "x"), 0u);
    // Generic, because Open, Copy, GetAttributes and Find return results of different types.
    auto err = [](const auto& r) { return r.Error(); };
    // Holds the error itself and not a function, so all calls run in order while the table is
    // built and the loop only compares. Each refused call must leave \f.txt, \Full and \Full\x in
    // place, since later rows rely on them.
    struct Case {
        const char* what;
        DWORD got, expected;
    };
    // Two distinctions run through the table. A missing last name gives ERROR_FILE_NOT_FOUND,
    // while a missing folder before it, or a file in a folder's place, gives ERROR_PATH_NOT_FOUND.
    // Creating a file over an existing name gives ERROR_FILE_EXISTS, but creating a folder there
    // gives ERROR_ALREADY_EXISTS.
    std::vector<Case> cases = {
        {"open missing file", err(files_->Open(u"\\nope.txt", GENERIC_READ, 0, OPEN_EXISTING)),
         ERROR_FILE_NOT_FOUND},
        {"open in missing folder", err(files_->Open(u"\\No\\f.txt", GENERIC_READ, 0, OPEN_ALWAYS)),
         ERROR_PATH_NOT_FOUND},
        {"create under a file", err(files_->Open(u"\\f.txt\\g", GENERIC_WRITE, 0, CREATE_NEW)),
         ERROR_PATH_NOT_FOUND},
        {"create new over existing", err(files_->Open(u"\\F.TXT", GENERIC_WRITE, 0, CREATE_NEW)),
         ERROR_FILE_EXISTS},
        {"create new over rom", err(files_->Open(u"\\Windows\\a.txt", GENERIC_WRITE, 0, CREATE_NEW)),
         ERROR_FILE_EXISTS},
        {"copy fail if exists", err(files_->Copy(u"\\Windows\\a.txt", u"\\f.txt", true)), ERROR_FILE_EXISTS},
        {"copy missing", err(files_->Copy(u"\\nope", u"\\g.txt", false)), ERROR_FILE_NOT_FOUND},
        {"folder exists", err(files_->CreateFolder(u"\\full")), ERROR_ALREADY_EXISTS},
        {"folder over file", err(files_->CreateFolder(u"\\f.txt")), ERROR_ALREADY_EXISTS},
        {"folder not empty", err(files_->RemoveFolder(u"\\Full")), ERROR_DIR_NOT_EMPTY},
        {"remove missing folder", err(files_->RemoveFolder(u"\\Gone")), ERROR_FILE_NOT_FOUND},
        {"remove a file as folder", err(files_->RemoveFolder(u"\\f.txt")), ERROR_DIRECTORY},
        {"delete folder", err(files_->Delete(u"\\Full")), ERROR_ACCESS_DENIED},
        {"delete missing", err(files_->Delete(u"\\Full\\nope")), ERROR_FILE_NOT_FOUND},
        {"delete in missing folder", err(files_->Delete(u"\\No\\nope")), ERROR_PATH_NOT_FOUND},
        {"attributes missing", err(files_->GetAttributes(u"\\nope")), ERROR_FILE_NOT_FOUND},
        {"open a folder", err(files_->Open(u"\\Full", GENERIC_READ, 0, OPEN_EXISTING)), ERROR_ACCESS_DENIED},
        {"bad name", err(files_->Open(u"\\a<b", GENERIC_WRITE, 0, CREATE_NEW)), ERROR_INVALID_NAME},
        {"search missing folder", err(files_->Find(u"\\No\\*.*")), ERROR_PATH_NOT_FOUND},
        {"search no match", err(files_->Find(u"\\*.zip")), ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

    // OPEN_ALWAYS succeeds either way, so the existed flag is the only sign of whether the file
    // was there before.
    auto again = files_->Open(u"\\f.txt", GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_TRUE(again.Ok());
    EXPECT_TRUE(again->existed);
    auto fresh = files_->Open(u"\\new.txt", GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_TRUE(fresh.Ok());
    EXPECT_FALSE(fresh->existed);
}

TEST_F(FileSystemTest, ResolvesNamesOfFilesMadeBeforeAndAfterTheIndex) {
    // Written through the host after the FileSystem was built, so the lookup below must find files
    // it had no part in creating.
    WriteHost(image_ / "ram" / "Program Files" / "Talvero" / "Lexora" / "Loc" / "Std.0409", "script");
    EXPECT_EQ(Read(u"\\program files\\TALVERO\\lexora\\loc\\std.0409"), "script");
    // Only works out the path: existing folders get their real case, the new last name keeps the
    // caller's, and no file is made. That is why the Resolve after it must fail.
    auto host = files_->HostPathForNew(u"\\PROGRAM FILES\\Talvero\\Lexora\\Loc\\New.0407");
    ASSERT_TRUE(host.Ok());
    EXPECT_EQ(*host, image_ / "ram" / "Program Files" / "Talvero" / "Lexora" / "Loc" / "New.0407");
    EXPECT_EQ(files_->Resolve(u"\\Program Files\\Talvero\\Lexora\\Loc\\new.0407").Error(),
              DWORD(ERROR_FILE_NOT_FOUND));  // not made yet
    // The same folder has already been searched for this name without success. Neither that miss
    // nor an older index of the folder may hide the file once the caller has made it.
    WriteHost(*host, "made by the caller");
    EXPECT_EQ(Read(u"\\program files\\talvero\\lexora\\loc\\NEW.0407"), "made by the caller");
    // A ROM name's case is kept for the RAM file that will shadow it.
    EXPECT_EQ(files_->HostPathForNew(u"\\windows\\ONLY.DLL")->filename(), "Only.dll");
    // Forward slashes, "." and ".." are resolved as well: "fonts/.." cancels out, which leaves
    // \Windows\a.txt in the ROM's spelling.
    EXPECT_EQ(files_->Resolve(u"/windows/./fonts/../A.TXT")->devicePath, u"\\Windows\\a.txt");
}

// --- persistence

TEST_F(FileSystemTest, AttributesPersistInTheImage) {
    ASSERT_EQ(Write(u"\\hidden.txt", "h"), 0u);
    ASSERT_TRUE(files_->SetAttributes(u"\\hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY).Ok());
    ASSERT_TRUE(files_->Open(u"\\sys.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_SYSTEM).Ok());
    ASSERT_TRUE(files_->CreateFolder(u"\\Folder").Ok());
    ASSERT_TRUE(files_->SetAttributes(u"\\Folder", FILE_ATTRIBUTE_HIDDEN).Ok());
    ASSERT_EQ(Write(u"\\plain.txt", "p"), 0u);
    ASSERT_EQ(Write(u"\\gone.txt", "g"), 0u);
    ASSERT_TRUE(files_->SetAttributes(u"\\gone.txt", FILE_ATTRIBUTE_HIDDEN).Ok());
    // Deleting must drop the stored attributes along with the file; otherwise the file written
    // under this name after the reopening would come back hidden.
    ASSERT_TRUE(files_->Delete(u"\\gone.txt").Ok());
    auto factory = temp_.Path() / "factory.dll";
    WriteHost(factory, "module");
    // The argument true puts the file into the ROM layer. FILE_ATTRIBUTE_INROM is not passed in,
    // yet it is reported later, because it follows from the layer.
    ASSERT_TRUE(files_
                    ->PutFile(factory, u"\\Windows\\factory.dll", true,
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ROMMODULE)
                    .Ok());

    // From here on the attributes can come only from what was stored in the image.
    Reopen();
    EXPECT_EQ(Attributes(u"\\HIDDEN.TXT"), DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    // A file created with attributes gets the archive bit added, whereas SetAttributes stores just
    // what it is given: \hidden.txt above reads back without it.
    EXPECT_EQ(Attributes(u"\\sys.txt"), DWORD(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(Attributes(u"\\folder"), DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(Attributes(u"\\plain.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(Attributes(u"\\Windows\\FACTORY.DLL"),
              DWORD(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ROMMODULE | FILE_ATTRIBUTE_INROM));
    EXPECT_EQ(Read(u"\\Windows\\factory.dll"), "module");
    // A new file of a deleted one's name starts afresh.
    ASSERT_EQ(Write(u"\\gone.txt", "again"), 0u);
    EXPECT_EQ(Attributes(u"\\gone.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_FALSE(fs::exists(image_ / "ram.attributes.tmp"));
}

TEST_F(FileSystemTest, HostTransfersFollowTheDeviceRules) {
    auto source = temp_.Path() / "in.txt";
    WriteHost(source, "from host");
    // PutFile does not create missing folders; \Docs has to exist first.
    ASSERT_TRUE(files_->PutFile(source, u"\\Docs\\in.txt", false).Error() == ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(files_->PutFile(source, u"\\Windows\\a.txt", false).Ok());  // shadows the ROM file
    EXPECT_EQ(ReadHost(image_ / "ram" / "Windows" / "a.txt"), "from host");
    auto out = temp_.Path() / "out.txt";
    // Reads through the merged layers, so a ROM file can be fetched too, under any spelling.
    ASSERT_TRUE(files_->GetFile(u"\\windows\\fonts\\TAHOMA.ttf", out).Ok());
    EXPECT_EQ(ReadHost(out), "font");
    EXPECT_EQ(files_->GetFile(u"\\nope", out).Error(), DWORD(ERROR_FILE_NOT_FOUND));
}

// --- the exported calls on a device

class FileApiTest : public test::DeviceTest {};

TEST_F(FileApiTest, CreateFileReportsAnExistingFileAndSharing) {
    OnDeviceVoid([] {
        HANDLE h =
            CreateFileW(u"\\api.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, "hello", 5, &written, nullptr));
        EXPECT_EQ(written, 5u);
        // A value that no call here is expected to set. If a call left the last error untouched,
        // the check after it would see this value and fail, instead of passing on a leftover code.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(
            CreateFileW(u"\\API.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(DeleteFileW(u"\\api.txt"));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        ASSERT_TRUE(CloseHandle(h));

        // The order matters: OPEN_ALWAYS comes first and still finds the 5 bytes of "hello", then
        // CREATE_ALWAYS empties the file. Both succeed and yet report ERROR_ALREADY_EXISTS, so a
        // caller can't take a non-zero last error for a failure.
        for (DWORD disposition : {DWORD(OPEN_ALWAYS), DWORD(CREATE_ALWAYS)}) {
            SetLastError(0xdeadbeef);
            HANDLE again = CreateFileW(u"\\api.txt", GENERIC_READ, 0, nullptr, disposition, 0, nullptr);
            ASSERT_NE(again, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS)) << disposition;
            EXPECT_EQ(GetFileSize(again, nullptr), disposition == CREATE_ALWAYS ? 0u : 5u);
            CloseHandle(again);
        }
        SetLastError(0xdeadbeef);
        HANDLE fresh = CreateFileW(u"\\fresh.txt", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        // A newly made file must clear the last error, so that callers can tell it from an
        // existing one.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
        CloseHandle(fresh);

        std::u16string tooLong = u"\\" + std::u16string(MAX_PATH, u'x');
        EXPECT_EQ(CreateFileW(tooLong.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));
        EXPECT_EQ(GetFileAttributesW(u"\\missing"), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    });
}

TEST_F(FileApiTest, FilePointerMovesAndRefusesNegativePositions) {
    OnDeviceVoid([] {
        HANDLE h =
            CreateFileW(u"\\p.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
        // Four back from the end of 10 bytes is position 6. The read then asks for 8 bytes and
        // gets the 4 that are left.
        EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
        char buffer[8] = {};
        ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
        EXPECT_EQ(std::string(buffer, n), "6789");
        ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));  // at the end: success, nothing read
        EXPECT_EQ(n, 0u);
        SetLastError(0xdeadbeef);
        // The position is 10 after the reads, so -11 would lead to -1.
        EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
        LONG high = 1;  // 4 GB + 2: the high part counts
        // The high part goes in and comes out through the pointer, while the return value carries
        // only the low part, here 2.
        EXPECT_EQ(SetFilePointer(h, 2, &high, FILE_BEGIN), 2u);
        EXPECT_EQ(high, 1);
        high = 0;
        // Moves back to position 3 before SetEndOfFile, which cuts the file at the current
        // position. Without this step the file would be extended to over 4 GB.
        EXPECT_EQ(SetFilePointer(h, 3, &high, FILE_BEGIN), 3u);
        ASSERT_TRUE(SetEndOfFile(h));
        // Starts at 7 so that the check below proves GetFileSize really writes the high part.
        DWORD sizeHigh = 7;
        EXPECT_EQ(GetFileSize(h, &sizeHigh), 3u);
        EXPECT_EQ(sizeHigh, 0u);
        CloseHandle(h);
        EXPECT_FALSE(ReadFile(h, buffer, 1, &n, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    });
}

TEST_F(FileApiTest, MappingShowsTheFileAndAnEmptyFileCannotBeMapped) {
    OnDeviceVoid([] {
        HANDLE empty =
            CreateFileW(u"\\empty.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(empty, INVALID_HANDLE_VALUE);
        SetLastError(0xdeadbeef);
        // Size 0, 0 means "as large as the file", which leaves nothing to map for an empty file.
        EXPECT_EQ(CreateFileMappingW(empty, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_INVALID));
        CloseHandle(empty);

        HANDLE file = CreateFileForMappingW(u"\\map.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                            nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n;
        ASSERT_TRUE(WriteFile(file, "mapped text", 11, &n, nullptr));
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
        ASSERT_NE(mapping, nullptr);
        CloseHandle(file);  // the mapping keeps the file
        EXPECT_FALSE(DeleteFileW(u"\\map.txt"));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        // A length of 0 maps everything from the offset to the end. The view is opened for writing
        // but is read through as well.
        auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        CloseHandle(mapping);  // the view keeps the mapping
        EXPECT_EQ(std::string(view, 11), "mapped text");
        // Changes the file through memory alone. The ReadFile after the unmapping must see the
        // capital M.
        view[0] = 'M';
        auto* readView = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        EXPECT_EQ(readView, nullptr);  // the handle is gone
        ASSERT_TRUE(UnmapViewOfFile(view));
        EXPECT_FALSE(UnmapViewOfFile(view));
        HANDLE check =
            CreateFileW(u"\\map.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char buffer[11];
        ASSERT_TRUE(ReadFile(check, buffer, 11, &n, nullptr));
        EXPECT_EQ(std::string(buffer, n), "Mapped text");
        // The view's access may not exceed the mapping's protection, so a view for writing is
        // refused on a PAGE_READONLY mapping.
        HANDLE readOnly = CreateFileMappingW(check, nullptr, PAGE_READONLY, 0, 0, nullptr);
        ASSERT_NE(readOnly, nullptr);
        EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        CloseHandle(readOnly);
        CloseHandle(check);
        // Succeeds only because every handle and view on the file has been closed by now; the
        // earlier attempt failed while the mapping was open.
        EXPECT_TRUE(DeleteFileW(u"\\map.txt"));

        // A named mapping of memory only is shared by name.
        HANDLE a = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"LxShared");
        ASSERT_NE(a, nullptr);
        // Still returns a valid handle, to the mapping that already exists; only the last error
        // tells. A byte written through one view must therefore show in the other.
        HANDLE b = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"LxShared");
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
        auto* va = static_cast<char*>(MapViewOfFile(a, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        auto* vb = static_cast<char*>(MapViewOfFile(b, FILE_MAP_READ, 0, 0, 0));
        ASSERT_TRUE(va && vb);
        va[100] = 42;
        EXPECT_EQ(vb[100], 42);
        UnmapViewOfFile(va);
        UnmapViewOfFile(vb);
        CloseHandle(a);
        CloseHandle(b);
    });
}

TEST_F(FileApiTest, SearchesFolderListingsAndTempPath) {
    OnDeviceVoid([] {
        ASSERT_TRUE(CreateDirectoryW(u"\\Loc", nullptr));
        // Made in an order other than the sorted one expected below, so the search has to do the
        // sorting. "readme" has no dot and must still match "*.*".
        for (const char16_t* name : {u"\\Loc\\b.0409", u"\\Loc\\A.0407", u"\\Loc\\readme"}) {
            CloseHandle(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        }
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(u"\\loc\\*.*", &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        // FindFirstFileW already delivers the first entry, so it is taken before the loop;
        // starting with FindNextFileW would lose it.
        std::vector<std::u16string> names{data.cFileName};
        while (FindNextFileW(find, &data)) names.emplace_back(data.cFileName);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        EXPECT_EQ(names, (std::vector<std::u16string>{u"A.0407", u"b.0409", u"readme"}));
        EXPECT_TRUE(FindClose(find));
        EXPECT_FALSE(FindNextFileW(find, &data));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

        HANDLE file =
            CreateFileW(u"\\Loc\\readme", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_FALSE(FindClose(file));  // only search handles are closed here
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        // The refused FindClose must leave the file handle usable.
        EXPECT_EQ(GetFileSize(file, nullptr), 0u);
        CloseHandle(file);

        EXPECT_EQ(FindFirstFileW(u"\\Loc\\*.zip", &data), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
        EXPECT_FALSE(RemoveDirectoryW(u"\\Loc"));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));

        WCHAR temp[MAX_PATH];
        EXPECT_EQ(GetTempPathW(3, temp), 7u);  // too small: the size needed, terminator included
        // On success the count leaves out the terminator: "\Temp\" has 6 characters, while the
        // call before reported 6 + 1 = 7 as the size needed.
        EXPECT_EQ(GetTempPathW(MAX_PATH, temp), 6u);
        EXPECT_EQ(std::u16string(temp), u"\\Temp\\");
        EXPECT_EQ(GetFileAttributesW(u"\\Temp"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    });
}

}  // namespace
}  // namespace lx
