// End-to-end of `lxdev thm`: a package made on the host, put into a fresh image and shown as the keyboard
// will see it.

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

class LxdevThm : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lxdev-thm-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    LxdevRun Lxdev(std::vector<std::string> words) {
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
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const std::string outFile = (dir_ / "out").string(), errFile = (dir_ / "err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        LxdevRun r;
        int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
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
