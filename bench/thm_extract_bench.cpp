// Skin package extraction in the device against Info-ZIP's `unzip -o -q` into a host folder, side by side on
// the same package: 40 large pictures (5 MiB in all), 400 small ones of 4 KiB and 4 000 tiny ones of 256
// bytes. Goal: the device takes at most as long as unzip (ratio at most 1.0) for each package, and its
// memory does not grow with the package (entries are streamed through one 8192-byte block, the package is
// read ahead through two 64 KiB blocks).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <zip.h>

#include "bench_device.h"
#include "kernel/device.h"
#include "kernel/files.h"
#include "lx/files.h"
#include "thm.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Pictures are compressed already, so their bytes barely deflate; a header in each keeps them honest.
void MakePackage(const fs::path& file, int pictures, size_t pictureSize) {
    zipFile zip = zipOpen64(file.string().c_str(), APPEND_STATUS_CREATE);
    std::mt19937 rng(42);
    std::string data(pictureSize, '\0');
    const std::string ini = "[Head]\nName=Bench\n[Standard]\nbackground=pic00.png\n";
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, "lxtheme.ini", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
    zipWriteInFileInZip(zip, ini.data(), unsigned(ini.size()));
    zipCloseFileInZip(zip);
    for (int i = 0; i < pictures; ++i) {
        for (size_t k = 0; k < data.size(); ++k) data[k] = char(k % 64 < 8 ? 0 : rng());
        char name[32];
        std::snprintf(name, sizeof name, "pic%04d.png", i);
        zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
        zipWriteInFileInZip(zip, data.data(), unsigned(data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

double RunUnzip(const fs::path& package, const fs::path& folder) {
    std::vector<std::string> words = {"unzip", "-o", "-q", package.string(), "-d", folder.string()};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "unzip", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long MaxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Arguments: the number of pictures and the size of each in bytes.
void BM_ThmExtractVsUnzip(benchmark::State& state) {
    lxbench::BenchDevice bench;
    lx::Device* device = &bench.Dev();
    const fs::path dir = bench.Folder();
    const fs::path package = dir / "skin.lxt";
    MakePackage(package, int(state.range(0)), size_t(state.range(1)));
    (void)device->Files().CreateFolder(u"\\Temp");
    (void)device->Files().PutFile(package, u"\\Temp\\skin.lxt", false);

    double unzipMs = 0, deviceMs = 0;
    int64_t rounds = 0;
    long rssBefore = 0;
    int result = 0;
    for (auto _ : state) {
        // Each side extracts into an empty folder, as the device does into its fresh extraction folder;
        // emptying them is not timed.
        std::error_code ec;
        fs::remove_all(dir / "host", ec);
        device->RunInProcess(u"bench.exe", [&]() -> DWORD {
            lx::thm::DeleteFolderFiles(u"\\Temp\\out\\");
            return 0;
        });
        const double u = RunUnzip(package, dir / "host");
        if (u < 0) {
            state.SkipWithError("unzip failed");
            break;
        }
        unzipMs += u;
        const auto start = Clock::now();
        device->RunInProcess(u"bench.exe", [&]() -> DWORD {
            CreateDirectoryW(u"\\Temp\\out", nullptr);
            result = lx::thm::ExtractPackageToFolder(u"\\Temp\\skin.lxt", u"\\Temp\\out\\");
            return 0;
        });
        deviceMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (result != 0) {
            state.SkipWithError("extraction failed");
            break;
        }
        // The first round settles the allocator; growth after it would mean a package held in memory.
        if (++rounds == 1) rssBefore = MaxRssKb();
    }
    if (rounds > 0) {
        state.counters["unzip_ms"] = unzipMs / double(rounds);
        state.counters["device_ms"] = deviceMs / double(rounds);
        state.counters["ratio"] = deviceMs / unzipMs;
        state.counters["rss_growth_kb"] = double(MaxRssKb() - rssBefore);
    }
}
BENCHMARK(BM_ThmExtractVsUnzip)
    ->ArgNames({"pictures", "bytes"})
    ->Args({40, 128 << 10})
    ->Args({400, 4 << 10})
    ->Args({4000, 256})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
