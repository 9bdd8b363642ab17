// The product's whole life on a device as a person runs it with lxdev: `install --restart` (the install
// through the setup library, its restart question answered Yes, the boot that localizes the device), then
// `uninstall` and the `reset` that deletes what was in use. Goal: the whole cycle at most 2 s wall on two
// cores. Each round starts from a copy of one freshly created image; the copy is not timed.
//
// Runs the lxdev and the package beside this program ($LEXORA_LXDEV and $LEXORA_PACKAGE name others), so
// measure the release build: taskset -c 2,3 build/speed-rel/out/bin/install_cycle_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path Beside(const char* env, const fs::path& relative) {
    if (const char* v = std::getenv(env); v && *v) return v;
    return fs::read_symlink("/proc/self/exe").parent_path() / relative;
}

// Runs lxdev with the arguments on the image, its output thrown away; false when it fails.
bool Lxdev(const fs::path& lxdev, const fs::path& image, const std::vector<std::string>& args) {
    std::vector<std::string> words = {lxdev.string(), "--device", image.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_InstallResetRemoveReset(benchmark::State& state) {
    const fs::path lxdev = Beside("LEXORA_LXDEV", "lxdev");
    const fs::path package = Beside("LEXORA_PACKAGE", fs::path("..") / "package" / "Lexora.cab");
    if (!fs::exists(lxdev) || !fs::exists(package)) {
        state.SkipWithError("needs the lxdev and the package of the build (targets lxdev and lxpackage)");
        return;
    }
    std::string tmpl = (fs::temp_directory_path() / "lexora-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
    const fs::path folder = tmpl, fresh = folder / "fresh", image = folder / "device";
    if (!Lxdev(lxdev, fresh, {"create"}) || !Lxdev(lxdev, fresh, {"reset"})) {
        state.SkipWithError("lxdev create failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(image);
        fs::copy(fresh, image, fs::copy_options::recursive);
        state.ResumeTiming();
        bool ok = Lxdev(lxdev, image, {"install", "--restart", package.string()}) &&
                  Lxdev(lxdev, image, {"uninstall", "Talvero", "Lexora"}) && Lxdev(lxdev, image, {"reset"});
        if (!ok) {
            state.SkipWithError("a command of the cycle failed");
            break;
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_InstallResetRemoveReset)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
