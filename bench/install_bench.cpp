// `lxdev install` of the product package into a fresh image (booted once) against `gcab -x` of the same
// cabinet into a fresh folder, interleaved run by run (goal: the install at most 1.5x the extraction,
// medians). The copy of the image and the emptied folder are not timed. Runs the lxdev and the package beside
// this program
// ($LEXORA_LXDEV, $LEXORA_PACKAGE and $LEXORA_GCAB name others): taskset -c 2,3 .../install_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path Beside(const char* env, const fs::path& relative) {
    if (const char* v = std::getenv(env); v && *v) return v;
    return fs::read_symlink("/proc/self/exe").parent_path() / relative;
}

// Runs a program with its output thrown away; the seconds it took, or a negative number when it failed.
double Timed(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_InstallBesideGcab(benchmark::State& state) {
    const fs::path lxdev = Beside("LEXORA_LXDEV", "lxdev");
    const fs::path package = Beside("LEXORA_PACKAGE", fs::path("..") / "package" / "Lexora.cab");
    const fs::path gcab = Beside("LEXORA_GCAB", "/usr/bin/gcab");
    if (!fs::exists(lxdev) || !fs::exists(package) || !fs::exists(gcab)) {
        state.SkipWithError("needs the build's lxdev and package (targets lxdev, lxpackage) and gcab");
        return;
    }
    std::string tmpl = (fs::temp_directory_path() / "lexora-bench-XXXXXX").string();
    const fs::path folder = mkdtemp(tmpl.data());
    const fs::path fresh = folder / "fresh", image = folder / "device", out = folder / "extracted";
    // A device that has booted once, as a person's device has: its first start (the registry made from
    // the factory's, the first files) is no part of an install.
    if (Timed({lxdev.string(), "--device", fresh.string(), "create"}) < 0 ||
        Timed({lxdev.string(), "--device", fresh.string(), "reset"}) < 0) {
        state.SkipWithError("lxdev create failed");
        return;
    }
    std::vector<double> installs, extractions;
    for (auto _ : state) {
        fs::remove_all(image);
        fs::copy(fresh, image, fs::copy_options::recursive);
        double install = Timed({lxdev.string(), "--device", image.string(), "install", package.string()});
        fs::remove_all(out);
        fs::create_directories(out);
        double extraction = Timed({gcab.string(), "-x", "-C", out.string(), package.string()});
        if (install < 0 || extraction < 0) {
            state.SkipWithError("the install or the extraction failed");
            break;
        }
        state.SetIterationTime(install);
        installs.push_back(install);
        extractions.push_back(extraction);
    }
    state.counters["install_ms"] = Median(installs) * 1000;
    state.counters["gcab_ms"] = Median(extractions) * 1000;
    state.counters["ratio"] = Median(installs) / std::max(Median(extractions), 1e-9);
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_InstallBesideGcab)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// The product's whole life as a person runs it: `install --restart` (through the setup library, its restart
// question answered Yes, the boot that localizes the device), `uninstall`, and the `reset` that deletes what
// was in use (goal: the cycle at most 2 s wall on two cores). Each round starts from a copy of the booted
// image; the copy is not timed.
void BM_InstallResetRemoveReset(benchmark::State& state) {
    const fs::path lxdev = Beside("LEXORA_LXDEV", "lxdev");
    const fs::path package = Beside("LEXORA_PACKAGE", fs::path("..") / "package" / "Lexora.cab");
    if (!fs::exists(lxdev) || !fs::exists(package)) {
        state.SkipWithError("needs the build's lxdev and package (targets lxdev, lxpackage)");
        return;
    }
    std::string tmpl = (fs::temp_directory_path() / "lexora-bench-XXXXXX").string();
    const fs::path folder = mkdtemp(tmpl.data());
    const fs::path fresh = folder / "fresh", image = folder / "device";
    if (Timed({lxdev.string(), "--device", fresh.string(), "create"}) < 0 ||
        Timed({lxdev.string(), "--device", fresh.string(), "reset"}) < 0) {
        state.SkipWithError("lxdev create failed");
        return;
    }
    const std::string device = image.string();
    for (auto _ : state) {
        fs::remove_all(image);
        fs::copy(fresh, image, fs::copy_options::recursive);
        const double steps[] = {
            Timed({lxdev.string(), "--device", device, "install", "--restart", package.string()}),
            Timed({lxdev.string(), "--device", device, "uninstall", "Talvero", "Lexora"}),
            Timed({lxdev.string(), "--device", device, "reset"})};
        if (std::any_of(std::begin(steps), std::end(steps), [](double t) { return t < 0; })) {
            state.SkipWithError("a command of the cycle failed");
            break;
        }
        state.SetIterationTime(steps[0] + steps[1] + steps[2]);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_InstallResetRemoveReset)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
