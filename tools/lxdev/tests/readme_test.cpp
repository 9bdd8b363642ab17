// The README shows every option that lxdev's help shows: each option of a usage line of `lxdev --help` and of
// `lxdev COMMAND --help` must be on a README line that names the same command, so that the two cannot drift.

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace fs = std::filesystem;

namespace {

// The help's usage lines: "usage: lxdev ..." and the lines that begin with "lxdev ", indented or not.
std::vector<std::string> UsageLines(const std::string& help) {
    std::vector<std::string> lines;
    std::istringstream in(help);
    std::string line;
    static const std::regex usage(R"(^\s*lxdev\s.*)");
    while (std::getline(in, line))
        if (line.starts_with("usage:") || std::regex_match(line, usage)) lines.push_back(line);
    return lines;
}

std::set<std::string> Options(const std::vector<std::string>& lines) {
    std::set<std::string> options;
    static const std::regex option(R"(--[a-z][a-z0-9-]*)");
    for (const std::string& line : lines)
        for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it)
            options.insert(it->str());
    return options;
}

class ReadmeTest : public lxdevtest::LxdevFixture {
  protected:
    void SetUp() override {
        LxdevFixture::SetUp();
        readme_ = lxdevtest::ReadHostFile(fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
                                          "README.md");
        ASSERT_FALSE(readme_.empty()) << "README.md not found beside the sources";
    }
    std::string Help(std::vector<std::string> args) {
        auto r = Lxdev(std::move(args));
        EXPECT_EQ(r.code, 0) << r.err;
        return r.out;
    }
    // True when a README line names `lxdev WORDS` and the option.
    bool ReadmeShows(const std::string& words, const std::string& opt) const {
        std::istringstream in(readme_);
        std::string line;
        const std::string command = "lxdev " + words;
        static const std::regex wordEnd(R"([A-Za-z0-9_-])");
        while (std::getline(in, line)) {
            for (size_t at = line.find(command); at != std::string::npos; at = line.find(command, at + 1)) {
                size_t end = at + command.size();
                bool whole = end == line.size() || !std::regex_match(std::string(1, line[end]), wordEnd);
                if (whole && line.find(opt, end) != std::string::npos) return true;
            }
        }
        return false;
    }
    std::string readme_;
};

TEST_F(ReadmeTest, EveryOptionOfTheHelpIsInTheReadme) {
    const std::string main = Help({"--help"});
    std::vector<std::string> commands;
    bool inList = false;
    std::istringstream in(main);
    for (std::string line; std::getline(in, line);) {
        if (line == "commands:") {
            inList = true;
        } else if (inList && line.empty()) {
            inList = false;
        } else if (inList && line.starts_with("  ") && line.size() > 2 && line[2] != ' ') {
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    ASSERT_GT(commands.size(), 20u) << main;
    for (const std::string& opt : Options(UsageLines(main)))
        EXPECT_NE(readme_.find(opt), std::string::npos) << "lxdev " << opt << " is not in the README";

    size_t checked = 0;
    for (const std::string& command : commands) {
        const std::string help = Help({command, "--help"});
        std::vector<std::string> usage = UsageLines(help);
        EXPECT_FALSE(usage.empty()) << "lxdev " << command << " --help has no usage line:\n" << help;
        for (const std::string& opt : Options(usage)) {
            ++checked;
            EXPECT_TRUE(ReadmeShows(command, opt))
                << "the README has no line with `lxdev " << command << "` and " << opt;
        }
    }
    // create, reset, reg, fs, demo, window, loc, ... have options of their own.
    EXPECT_GT(checked, 15u);
}

}  // namespace
