// Case-insensitive resolution of a device path in a big folder against a small one: the per-folder index
// should make the cost independent of the folder's size (goal: 10 000 files at most 3x 10 files).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kernel/files.h"
#include "kernel/text.h"

namespace {

namespace fs = std::filesystem;

class Image {
  public:
    explicit Image(int fileCount) {
        std::string tmpl = (fs::temp_directory_path() / "lexora-bench-XXXXXX").string();
        root_ = mkdtemp(tmpl.data());
        fs::path folder = root_ / "ram" / "Program Files" / "Lexora" / "Loc";
        fs::create_directories(folder);
        fs::create_directories(root_ / "rom" / "Windows");
        for (int i = 0; i < fileCount; ++i) std::ofstream(folder / ("Script" + std::to_string(i) + ".0409"));
        files_ = std::make_unique<lx::FileSystem>(root_);
    }
    ~Image() {
        files_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    lx::FileSystem& Files() { return *files_; }

  private:
    fs::path root_;
    std::unique_ptr<lx::FileSystem> files_;
};

void BM_ResolveNoCase(benchmark::State& state) {
    int count = int(state.range(0));
    Image image(count);
    // The last file made, spelled in another case than on the host.
    std::u16string path =
        u"\\PROGRAM FILES\\lexora\\LOC\\script" + lx::FromUtf8(std::to_string(count - 1)) + u".0409";
    if (!image.Files().Resolve(path).Ok()) state.SkipWithError("the file does not resolve");
    for (auto _ : state) {
        auto resolved = image.Files().Resolve(path);
        benchmark::DoNotOptimize(resolved);
    }
}
BENCHMARK(BM_ResolveNoCase)->Arg(10)->Arg(10000);

}  // namespace
