// `lxdev reg dump` and `lxdev reg undump`: a key carried out of one device image as a key dump and into
// another, and a damaged dump refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "device_fixture.h"

namespace {

class LxdevDumpTest : public ::testing::Test {
  protected:
    // Runs lxdev on the image `device` with the arguments; its exit status and what it printed.
    std::pair<int, std::string> Lxdev(const std::string& device, const std::string& args) {
        std::string out = (temp_.Path() / "out.txt").string();
        std::string cmd = "LEXORA_FACTORY='" LEXORA_FACTORY "' '" LXDEV_EXE "' --device '" +
                          (temp_.Path() / device).string() + "' " + args + " > '" + out + "' 2>&1";
        int status = std::system(cmd.c_str());
        std::ifstream in(out);
        std::ostringstream text;
        text << in.rdbuf();
        return {WEXITSTATUS(status), text.str()};
    }
    std::string Host(const std::string& name) { return (temp_.Path() / name).string(); }
    lx::test::TempDir temp_;
};

TEST_F(LxdevDumpTest, AKeyDumpedFromOneImageIsMergedIntoAnother) {
    for (const char* image : {"a", "b"}) ASSERT_EQ(Lxdev(image, "create").first, 0);
    ASSERT_EQ(Lxdev("a", "reg set 'HKCU\\Software\\Carry\\Sub' Name sz hello").first, 0);
    ASSERT_EQ(Lxdev("a", "reg set 'HKCU\\Software\\Carry' Count dword 7").first, 0);
    auto dumped = Lxdev("a", "reg dump 'HKCU\\Software\\Carry' '" + Host("carry.dmp") + "'");
    ASSERT_EQ(dumped.first, 0) << dumped.second;
    auto merged = Lxdev("b", "reg undump 'HKLM\\Software\\Landed' '" + Host("carry.dmp") + "'");
    ASSERT_EQ(merged.first, 0) << merged.second;
    auto shown = Lxdev("b", "reg export 'HKLM\\Software\\Landed' -");
    EXPECT_NE(shown.second.find("\"Count\"=dword:00000007"), std::string::npos) << shown.second;
    size_t sub = shown.second.find("[HKEY_LOCAL_MACHINE\\Software\\Landed\\Sub]");
    ASSERT_NE(sub, std::string::npos) << shown.second;
    EXPECT_NE(shown.second.find("\"Name\"=\"hello\"", sub), std::string::npos) << shown.second;

    // Cut in the middle: refused, and the command changes nothing.
    std::ifstream in(Host("carry.dmp"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(Host("cut.dmp"), std::ios::binary) << bytes.substr(0, 30);
    auto cut = Lxdev("b", "reg undump 'HKCU\\Software\\Cut' '" + Host("cut.dmp") + "'");
    EXPECT_NE(cut.first, 0);
    EXPECT_NE(cut.second.find("not a whole key dump"), std::string::npos) << cut.second;
    EXPECT_NE(Lxdev("b", "reg query 'HKCU\\Software\\Cut' Count").first, 0);

    auto missing = Lxdev("a", "reg dump 'HKCU\\Software\\Nowhere' '" + Host("x.dmp") + "'");
    EXPECT_NE(missing.first, 0);
    EXPECT_NE(missing.second.find("no key"), std::string::npos) << missing.second;
}

}  // namespace
