// End-to-end tests of `lxdev loc lint`: the built lxdev checks scripts given as host files or device paths.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct LxdevRun {
    int code = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines as a UTF-16LE script with CR LF line ends.
std::string Utf16Script(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines)
        for (char c : line + "\r\n") bytes += {c, '\0'};
    return bytes;
}

class LxdevLoc : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lxdev-loc-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path WriteScript(const std::string& name, const std::string& bytes) {
        fs::path file = dir_ / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    LxdevRun Lxdev(std::vector<std::string> args) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LEXORA_DEVICE=", 14) != 0 && std::strncmp(*e, "LEXORA_FACTORY=", 15) != 0)
                env.push_back(*e);
        env.push_back("LEXORA_DEVICE=" + (dir_ / "device").string());
        env.push_back(std::string("LEXORA_FACTORY=") + LEXORA_FACTORY);
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = LXDEV_EXE;
        argv.push_back(exe.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string outFile = (dir_ / "stdout").string(), errFile = (dir_ / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        LxdevRun r;
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << exe;
            return r;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = Slurp(outFile);
        r.err = Slurp(errFile);
        return r;
    }

    fs::path dir_;
};

TEST_F(LxdevLoc, CleanScriptPassesSilently) {
    fs::path script =
        WriteScript("clean.0405",
                    Utf16Script({"@copyfiles", "// help index", "%installdir%\\Loc\\a.htm;#>\\Windows\\a.htm",
                                 "@registry", "HKCU;Software\\X;Caption;old;nov#@home"}));
    LxdevRun r = Lxdev({"loc", "lint", script.string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(LxdevLoc, FindingsAreListedWithLineNumbersAndFail) {
    fs::path script =
        WriteScript("bad.0405", Utf16Script({"@copyfiles", "a;\\Windows\\a", "@registy", "x", "@renamepaths",
                                             "\\a;\\b", "\\c", "@registry", "HKCU;k;Mail;;me@example.com"}));
    LxdevRun r = Lxdev({"loc", "lint", script.string()});
    EXPECT_EQ(r.code, 1) << r.err;
    const std::string s = script.string();
    EXPECT_EQ(
        r.out,
        s +
            ":2: missing-direction: copyfiles destination has no direction marker (#> or #<); the line "
            "never runs\n" +
            s + ":3: unknown-section: unknown section keyword 'registy'; the section is skipped\n" + s +
            ":7: section-ended-early: renamepaths line has 1 field, needs 2; it ends the section and the "
            "lines after it are not read\n" +
            s +
            ":9: unescaped-at: an unescaped @ inside a line is read as a section keyword "
            "('example.com'); write #@ for an at-sign\n");
}

TEST_F(LxdevLoc, ReadsADevicePath) {
    fs::path script = WriteScript("dev.0405", Utf16Script({"@copyfiles ", "a;#>b"}));
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    ASSERT_EQ(Lxdev({"fs", "put", script.string(), "\\Temp\\dev.0405"}).code, 0);
    LxdevRun r = Lxdev({"loc", "lint", "--device-path", "\\Temp\\dev.0405"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(r.out.starts_with("\\Temp\\dev.0405:1: trailing-blank: ")) << r.out;
    LxdevRun missing = Lxdev({"loc", "lint", "--device-path", "\\Temp\\none.0405"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.starts_with("lxdev: ")) << missing.err;
}

TEST_F(LxdevLoc, UsageErrors) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"loc"},
                                                 {"loc", "frob"},
                                                 {"loc", "lint"},
                                                 {"loc", "lint", (dir_ / "none").string()}}) {
        LxdevRun r = Lxdev(args);
        EXPECT_EQ(r.code, 1) << args.back();
        EXPECT_TRUE(r.err.starts_with("lxdev: ")) << r.err;
    }
}

}  // namespace
