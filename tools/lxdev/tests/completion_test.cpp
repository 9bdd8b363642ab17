// End-to-end test of `lxdev completion bash`: the script is loaded into bash and asked, as bash asks it
// when Tab is pressed, for every command and subcommand `lxdev --help` lists and every option each
// command's own help shows, so that the completion cannot fall behind the commands.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

bool Lower(const std::string& word) {
    return !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz|-") == std::string::npos &&
           word[0] != '-' && word[0] != '|';
}

class CompletionTest : public lxdevtest::LxdevFixture {
  protected:
    void SetUp() override {
        LxdevFixture::SetUp();
        fs::create_directory(dir_ / "cwd");
        // A host file for the completions that offer files, so that "no completion" is told apart.
        lxdevtest::WriteHostFile(dir_ / "cwd" / "hostfile.txt", "x");
    }
    // What the completion offers for each command line (its last word being completed), asked in one bash.
    std::map<std::string, std::set<std::string>> Complete(const std::vector<std::string>& lines) {
        std::string driver = "cd '" + (dir_ / "cwd").string() + "' || exit 1\nsource '" +
                             (dir_ / "lxdev.bash").string() + "' || exit 1\n";
        for (const std::string& line : lines) {
            driver += "COMP_WORDS=(" + line + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));";
            // A line ending in a blank completes an empty word.
            if (line.ends_with(" ")) driver += " COMP_WORDS+=(\"\"); COMP_CWORD=$((COMP_CWORD + 1));";
            driver += " COMPREPLY=(); _lxdev; echo '== " + line + "'; printf '%s\\n' \"${COMPREPLY[@]}\"\n";
        }
        lxdevtest::WriteHostFile(dir_ / "driver.sh", driver);
        std::map<std::string, std::set<std::string>> offered;
        std::string cmd = "bash '" + (dir_ / "driver.sh").string() + "' 2>&1";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
            pclose(p);
        }
        std::string at;
        for (const std::string& l : Split(out, '\n')) {
            if (l.starts_with("== "))
                offered[at = l.substr(3)];
            else if (!at.empty() && !l.empty())
                offered[at].insert(l);
            else if (at.empty())
                ADD_FAILURE() << "bash said: " << l;
        }
        return offered;
    }
};

TEST_F(CompletionTest, OffersEveryCommandSubcommandAndOptionTheHelpShows) {
    lxdevtest::LxdevResult script = Lxdev({"completion", "bash"});
    ASSERT_EQ(script.code, 0) << script.err;
    lxdevtest::WriteHostFile(dir_ / "lxdev.bash", script.out);
    lxdevtest::LxdevResult help = Lxdev({"--help"});
    ASSERT_EQ(help.code, 0) << help.err;

    // The command list: "  reg query|set|delete|export|import ...   the device's registry", and
    // "  loc lint SCRIPT | loc plan SCRIPT|FOLDER ..." with its alternatives.
    std::map<std::string, std::set<std::string>> subcommands;
    bool inList = false;
    for (const std::string& line : Split(help.out, '\n')) {
        if (line == "commands:") {
            inList = true;
            continue;
        }
        if (!inList || !line.starts_with("  ")) {
            inList = inList && !line.empty();
            continue;
        }
        // The synopsis ends where the summary starts, after a wider gap when it is short.
        std::string synopsis = line.substr(2, line.find("  ", 2) - 2);
        const std::string name = Words(synopsis)[0];
        subcommands[name];
        for (size_t cut; (cut = synopsis.find(" | ")) != std::string::npos;) synopsis.replace(cut, 3, "\n");
        for (const std::string& part : Split(synopsis, '\n')) {
            std::vector<std::string> words = Words(part);
            if (words.size() > 1 && words[0] == name && Lower(words[1]))
                for (const std::string& sub : Split(words[1], '|')) subcommands[name].insert(sub);
        }
    }
    ASSERT_GT(subcommands.size(), 30u) << help.out;
    ASSERT_TRUE(subcommands["reg"].count("export") && subcommands["loc"].count("plan") &&
                subcommands["snapshot"].count("delete"))
        << help.out;

    std::vector<std::string> lines = {"lxdev ", "lxdev --device /tmp/x ", "lxdev help ",
                                      "lxdev create --profile ", "lxdev window --scale ",
                                      "lxdev --device ", "lxdev demo --out /tmp --p"};
    std::map<std::string, std::set<std::string>> options;
    for (const auto& [name, subs] : subcommands) {
        lines.push_back("lxdev " + name + " ");
        lines.push_back("lxdev " + name + " --");
        // Each command's options as its own help shows them.
        lxdevtest::LxdevResult own = Lxdev({name, "--help"});
        EXPECT_EQ(own.code, 0) << name << ": " << own.err;
        for (const std::string& word : Words(own.out)) {
            size_t start = word.find("--");
            if (start == std::string::npos) continue;
            std::string option = word.substr(start);
            size_t end = option.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", 2);
            option = option.substr(0, end);
            if (option.size() > 2 && std::islower(static_cast<unsigned char>(option[2])))
                options[name].insert(option);
        }
    }
    auto offered = Complete(lines);

    for (const auto& [name, subs] : subcommands) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(offered["lxdev "].count(name));
        // The global option's value is passed over on the way to the command.
        EXPECT_TRUE(offered["lxdev --device /tmp/x "].count(name));
        EXPECT_TRUE(offered["lxdev help "].count(name));
        for (const std::string& sub : subs) EXPECT_TRUE(offered["lxdev " + name + " "].count(sub)) << sub;
        for (const std::string& option : options[name])
            EXPECT_TRUE(offered["lxdev " + name + " --"].count(option)) << option;
    }
    EXPECT_TRUE(offered["lxdev "].count("--version"));
    // Values: profiles after --profile, nothing after a number, folders after --device, options after a
    // folder value.
    EXPECT_TRUE(offered["lxdev create --profile "].count("qvga"));
    EXPECT_TRUE(offered["lxdev create --profile "].count("vga"));
    EXPECT_EQ(offered["lxdev window --scale "], std::set<std::string>{});
    EXPECT_FALSE(offered["lxdev --device "].count("hostfile.txt"));
    EXPECT_EQ(offered["lxdev demo --out /tmp --p"], (std::set<std::string>{"--package", "--profile"}));
    // Elsewhere host files are offered.
    EXPECT_TRUE(offered["lxdev install "].count("hostfile.txt"));
}

}  // namespace
