// End-to-end of `lxdev thm`: a package made on the host, put into a fresh image and shown as the keyboard
// will see it.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

using LxdevRun = lxdevtest::LxdevResult;

using LxdevThm = lxdevtest::LxdevFixture;

TEST_F(LxdevThm, ShowsFolderFilesEntriesAndTheCleanUp) {
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    const fs::path package = dir_ / "night.lxt";
    // Python's zipfile stands in for a skin author's zip tool; one entry sits in a subfolder.
    const std::string make =
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); "
        "z.writestr('lxtheme.ini','[Head]\\nName=Night\\n# off\\n[Standard]\\nbackground=bg.png\\n1 = "
        "k.png\\n'); "
        "z.writestr('bg.png','x'*1234); z.writestr('pics/deep.png','d'); z.close()\" '" +
        package.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_EQ(Lxdev({"fs", "put", package.string(), "\\My Documents\\night.lxt"}).code, 0);

    LxdevRun r = Lxdev({"thm", "\\My Documents\\night.lxt"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string& out = r.out;
    ASSERT_TRUE(out.starts_with("folder: \\Temp\\LX")) << out;
    const std::string rest = out.substr(out.find('\n') + 1);
    EXPECT_EQ(rest,
              "files: 2\n"
              "        1234  bg.png\n"
              "          63  lxtheme.ini\n"
              "entries: 3\n"
              "  [Head] Name=Night\n"
              "  [Standard] background=bg.png\n"
              "  [Standard] 1 = k.png\n"
              "cleanup: folder removed\n");
}

TEST_F(LxdevThm, AMissingPackageIsReported) {
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    LxdevRun r = Lxdev({"thm", "\\My Documents\\none.lxt"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("lxdev: thm: no package")) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
