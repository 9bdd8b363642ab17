// lxdev thm on packages whose descriptor gives the keyboard nothing: it says why, as a skin author needs.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_run.h"

namespace {

namespace fs = std::filesystem;
using lxdevtest::LxdevResult;

// Runs `lxdev thm` on zips built by Python snippets and checks the exit code, the zero entry count
// and the exact reason on stderr. Each case brings one snippet and its expected result. The
// fixture gives every test its own temporary folder, where the body creates an image, builds the
// zip, puts it on the device and only then runs the command.
struct DescriptorCase {
    const char* name;
    const char* python;  // makes the zip z's entries
    int code;
    const char* error;  // what stderr says after "lxdev: thm: ", empty when the command succeeds
};

class ThmDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lxdev-thmd-XXXXXX").string();
        // mkdtemp replaces the X's in tmpl itself, so dir_ may be taken from it only after this
        // call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        image_ = dir_ / "image";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    LxdevResult Lxdev(const std::vector<std::string>& args) { return lxdevtest::RunLxdev(image_, dir_, args); }

    fs::path dir_, image_;
};

TEST_P(ThmDescriptorTest, SaysWhyTheKeyboardGetsNoEntries) {
    const DescriptorCase& c = GetParam();
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    const fs::path package = dir_ / "skin.lxt";
    // The snippet lands inside a double-quoted shell argument, so it must quote with ' alone; a
    // \\n in a case reaches Python as \n and becomes a line break there.
    const std::string make = std::string("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',") +
                             "zipfile.ZIP_DEFLATED); z.writestr('bg.png','x'*10); " + c.python + "; z.close()\" '" +
                             package.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_EQ(Lxdev({"fs", "put", package.string(), "\\skin.lxt"}).code, 0);

    LxdevResult r = Lxdev({"thm", "\\skin.lxt"});
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    // Expected of failing cases too: the listing and the clean-up still come out when the exit
    // code is 1.
    EXPECT_NE(r.out.find("\nentries: 0\ncleanup: folder removed\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, *c.error ? std::string("lxdev: thm: the keyboard gets no descriptor entries from \\skin.lxt: ") +
                                    c.error + "\n"
                              : std::string());
}

// Each oversized case breaks one limit: 70000 lines of 4 bytes are about 280 KB but over 65536
// entries, while 1100 lines of 1003 bytes are 1103300 bytes, over 1 MiB (1048576), in few entries.
// Names become part of the test names, so they must be unique and without blanks.
INSTANTIATE_TEST_SUITE_P(
    Packages, ThmDescriptorTest,
    ::testing::Values(
        DescriptorCase{"TooManyEntries", "z.writestr('lxtheme.ini','[S]\\n'+'k=v\\n'*70000)", 1,
                       "lxtheme.ini has more than the reader's 65536 entries"},
        DescriptorCase{"TooLarge", "z.writestr('lxtheme.ini','[S]\\n'+('k='+'v'*1000+'\\n')*1100)", 1,
                       "lxtheme.ini is larger than the reader's 1 MiB of text (or its entries hold more than 4 "
                       "Mi characters with their section names)"},
        DescriptorCase{"Missing", "z.writestr('readme.txt','no descriptor')", 1,
                       "the package has no lxtheme.ini at its top level"},
        // A descriptor of comments only is read: there is nothing to explain.
        DescriptorCase{"OnlyComments", "z.writestr('lxtheme.ini','# none yet\\n[Head]\\n')", 0, ""}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) { return std::string(info.param.name); });

}  // namespace
