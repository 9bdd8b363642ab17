// skinpack: packing a folder and checking packages against what the reader extracts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unzip.h>

#include "skinpack_core.h"
#include "thm_packages.h"

namespace {

namespace fs = std::filesystem;
using lx::thm::test::WriteHostFile;
using lx::thm::test::ZipItem;

// Runs the packer, the checker and the built command-line tool against real files in a temporary
// folder that every test gets fresh. Packages come either from Pack itself or from hand-written
// zips holding entries the reader must refuse, and results are compared with the entry list, the
// findings or the exit code. This descriptor is the complete one: its picture keys name just
// bg.png and k.png, so a folder with those two files checks without findings.
const char kGoodIni[] =
    "[Head]\nName=Good\n[Standard]\nbackground=bg.png\ndisplay=bg.png\nsym=bg.png\n1=k.png\n2=k.png\n3=k."
    "png\n"
    "4=k.png\n5=k.png\n6=k.png\n7=k.png\n8=k.png\nmore=k.png\n[Standard_Colors]\nfont=0\nfont_push=255\n";

class Skinpack : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "skinpack-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer; dir_
        // takes the path only once the folder exists.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Entry names of an archive in order, with their compression methods.
std::vector<std::string> Entries(const fs::path& package) {
    std::vector<std::string> out;
    unzFile zip = unzOpen64(package.string().c_str());
    // A marker entry instead of an empty list makes a failed comparison say that the archive did
    // not open.
    if (!zip) return {"<not a zip>"};
    // Ends at the first result other than UNZ_OK, which is normally the end of the list.
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[256] = {};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        out.push_back(std::string(name) + (info.compression_method == Z_DEFLATED ? " deflated" : " stored"));
    }
    unzClose(zip);
    return out;
}

TEST_F(Skinpack, PackPutsTheDescriptorFirstAndLeavesSubfoldersOut) {
    const fs::path src = dir_ / "src";
    fs::create_directories(src / "sub");
    WriteHostFile(src / "a.png", "a");
    WriteHostFile(src / "lxtheme.ini", kGoodIni);
    WriteHostFile(src / "k.png", "k");
    WriteHostFile(src / "bg.png", "b");
    WriteHostFile(src / "sub" / "x.png", "x");
    skinpack::PackResult r = skinpack::Pack(src, dir_ / "out.lxt");
    ASSERT_TRUE(r.ok) << ::testing::PrintToString(r.messages);
    // a.png sorts before lxtheme.ini and was written first, so this order shows the descriptor
    // being moved to the front while the rest go by name.
    EXPECT_EQ(Entries(dir_ / "out.lxt"), (std::vector<std::string>{"lxtheme.ini deflated", "a.png deflated",
                                                                   "bg.png deflated", "k.png deflated"}));
    EXPECT_EQ(r.messages.size(), 1u);
    // What the packer makes, the checker passes.
    skinpack::CheckResult c = skinpack::Check(dir_ / "out.lxt");
    EXPECT_TRUE(c.opened);
    EXPECT_EQ(c.findings, std::vector<std::string>{});
}

TEST_F(Skinpack, PackRefusesAFolderWithoutDescriptorAndNamesTheReaderSkips) {
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    WriteHostFile(src / "k.png", "k");
    EXPECT_FALSE(skinpack::Pack(src, dir_ / "a.lxt").ok);
    // With the descriptor in place the first reason for refusal is gone, so the next failure comes
    // from bad:name.png.
    WriteHostFile(src / "lxtheme.ini", kGoodIni);
    WriteHostFile(src / "bad:name.png", "x");
    EXPECT_FALSE(skinpack::Pack(src, dir_ / "b.lxt").ok);
    // A refused pack must not leave a package behind, nor a partial .part file.
    EXPECT_FALSE(fs::exists(dir_ / "a.lxt") || fs::exists(dir_ / "b.lxt") || fs::exists(dir_ / "b.lxt.part"));
}

TEST_F(Skinpack, CheckListsWhatTheReaderSkipsAndWhatTheSkinLacks) {
    lx::thm::test::WriteZip(dir_ / "bad.lxt",
                            {{"lxtheme.ini", "[Head]\nName=Bad\n[Standard]\nbackground=gone.png\n"},
                             {"pics/x.png", "x"},
                             {"../evil.png", "e"},
                             {"ok.png", "o"}});
    skinpack::CheckResult c = skinpack::Check(dir_ / "bad.lxt");
    ASSERT_TRUE(c.opened);
    EXPECT_EQ(c.extracted, (std::vector<std::string>{"lxtheme.ini", "ok.png"}));
    // Matches by prefix, so the text after the given start may change without breaking these
    // checks.
    auto has = [&](const std::string& start) {
        for (const auto& f : c.findings)
            if (f.starts_with(start)) return true;
        return false;
    };
    EXPECT_TRUE(has("skipped pics/x.png: inside a folder")) << ::testing::PrintToString(c.findings);
    EXPECT_TRUE(has("skipped ../evil.png: name could point outside"));
    EXPECT_TRUE(has("missing key [Standard] display"));
    EXPECT_TRUE(has("missing key [Standard_Colors] font_push"));
    // The background key is present, but no entry is called gone.png; that is reported differently
    // from a missing key.
    EXPECT_TRUE(has("missing picture [Standard] background=gone.png"));
    EXPECT_FALSE(has("missing key [Head] Name"));

    // A damaged third entry: the check says where the reader stops; no descriptor at all is reported too.
    std::string zip;
    lx::thm::test::WriteZip(dir_ / "crc.lxt",
                            {{"a.png", "a"}, {"b.png", "b"}, {"c.png", "cccccccc", true}, {"d.png", "d"}});
    zip = lx::thm::test::ReadHostFile(dir_ / "crc.lxt");
    // The index counts from zero, so 2 is c.png.
    lx::thm::test::DamageData(zip, 2);
    WriteHostFile(dir_ / "crc.lxt", zip);
    c = skinpack::Check(dir_ / "crc.lxt");
    // The full list is compared: a.png and b.png precede the damage and give no finding, and
    // without a descriptor there is one line for it rather than one per missing key.
    EXPECT_EQ(c.findings, (std::vector<std::string>{
                              "stops at c.png: CRC mismatch (error -105); nothing after it is extracted",
                              "not reached d.png: extraction stopped at an earlier entry",
                              "missing lxtheme.ini: the keyboard gets no descriptor entries"}));
}

TEST_F(Skinpack, CommandLineExitCodes) {
    const std::string exe = SKINPACK_EXE;
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    // Enough for pack, which succeeds without the other keys, but not for check, which must exit
    // with 1 on the same package.
    WriteHostFile(src / "lxtheme.ini", "[Head]\nName=Half\n");
    EXPECT_EQ(
        std::system(
            (exe + " pack '" + src.string() + "' '" + (dir_ / "h.lxt").string() + "' >/dev/null").c_str()),
        0);
    // std::system returns a wait status, not the exit code, so nonzero codes have to be unpacked
    // with WEXITSTATUS; the check also needs the h.lxt packed just above.
    EXPECT_EQ(
        WEXITSTATUS(std::system((exe + " check '" + (dir_ / "h.lxt").string() + "' >/dev/null").c_str())), 1);
    EXPECT_EQ(
        WEXITSTATUS(std::system((exe + " check '" + (dir_ / "none.lxt").string() + "' 2>/dev/null").c_str())),
        1);
    // An unknown command exits with 2, distinct from the 1 that check gives for findings or a
    // package that does not exist.
    EXPECT_EQ(WEXITSTATUS(std::system((exe + " frobnicate 2>/dev/null").c_str())), 2);
}

}  // namespace
