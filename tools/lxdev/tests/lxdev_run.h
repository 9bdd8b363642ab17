// Runs the built lxdev as a subprocess, the way a person uses it from a shell: shared by the end-to-end
// tests of every lxdev command.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace lxdevtest {

struct LxdevResult {
    int code = -1;
    std::string out;
    std::string err;
};

inline std::string ReadHostFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The environment lxdev is started with: the caller's without its LEXORA_ settings, $LEXORA_DEVICE = image,
// the build's factory profiles, then extraEnv's NAME=VALUE settings.
inline std::vector<std::string> LxdevEnvironment(const std::filesystem::path& image,
                                                 const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LEXORA_", 7) != 0) env.push_back(*e);
    env.push_back("LEXORA_DEVICE=" + image.string());
    env.push_back(std::string("LEXORA_FACTORY=") + LEXORA_FACTORY);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return env;
}

// The built lxdev's argument and environment arrays as posix_spawn takes them, pointing into strings kept
// here (so it is neither copied nor moved).
class LxdevSpawnArgs {
  public:
    LxdevSpawnArgs(const std::filesystem::path& image, std::vector<std::string> args,
                   const std::vector<std::string>& extraEnv)
        : env_(LxdevEnvironment(image, extraEnv)), args_(std::move(args)) {
        for (auto& e : env_) envp_.push_back(e.data());
        envp_.push_back(nullptr);
        argv_.push_back(exe_.data());
        for (auto& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
    }
    LxdevSpawnArgs(const LxdevSpawnArgs&) = delete;
    LxdevSpawnArgs& operator=(const LxdevSpawnArgs&) = delete;

    const std::string& Exe() const { return exe_; }
    char* const* Argv() const { return argv_.data(); }
    char* const* Envp() const { return envp_.data(); }

  private:
    std::string exe_ = LXDEV_EXE;
    std::vector<std::string> env_, args_;
    std::vector<char*> argv_, envp_;
};

// Runs lxdev with $LEXORA_DEVICE = image and the build's factory profiles, and no other LEXORA_ setting of
// the caller's environment; its output is captured in files under scratch.
// extraEnv adds NAME=VALUE settings (a package, the fault hook); interruptAfterMicros >= 0 sends the
// process SIGINT that long after it starts, as a Ctrl-C would.
inline LxdevResult RunLxdev(const std::filesystem::path& image, const std::filesystem::path& scratch,
                            std::vector<std::string> args, const std::vector<std::string>& extraEnv = {},
                            long interruptAfterMicros = -1) {
    const LxdevSpawnArgs spawn(image, std::move(args), extraEnv);
    const std::string outFile = (scratch / "stdout").string(), errFile = (scratch / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, spawn.Exe().c_str(), &actions, nullptr, spawn.Argv(), spawn.Envp());
    posix_spawn_file_actions_destroy(&actions);
    LxdevResult r;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << spawn.Exe() << ": " << std::strerror(spawned);
        return r;
    }
    int status = 0;
    if (interruptAfterMicros >= 0) {
        usleep(useconds_t(interruptAfterMicros));
        kill(pid, SIGINT);
    }
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadHostFile(outFile);
    r.err = ReadHostFile(errFile);
    return r;
}

}  // namespace lxdevtest
