// Case-insensitive resolution of a device path in a big folder against a small one: the per-folder index
// should make the cost independent of the folder's size (goal: 10 000 files at most 3x 10 files). And a
// command's `fs put` into a folder of 100 000 files against one into a folder of 10, each in an image of
// its own, with the file system opened afresh as every command opens it (goal: at most 1.2x).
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
    const fs::path& Root() const { return root_; }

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

// What one `lxdev fs put` does with the files: open them, learn the storage in use, put one file.
void PutCommand(const fs::path& root, const fs::path& source, benchmark::State& state) {
    lx::FileSystem files(root);
    files.SetStorageLimits(32 << 20, 128 << 20);
    if (!files.PutFile(source, u"\\Program Files\\Lexora\\Loc\\New.0409", false).Ok())
        state.SkipWithError("the put failed");
}

// And what an `lxdev fs rm` of it does.
void RemoveCommand(const fs::path& root, benchmark::State& state) {
    lx::FileSystem files(root);
    files.SetStorageLimits(32 << 20, 128 << 20);
    if (!files.Delete(u"\\Program Files\\Lexora\\Loc\\New.0409").Ok()) state.SkipWithError("the rm failed");
}

// Commands one after another, each on the image as the last one left it.
void BM_CommandPutIntoFolder(benchmark::State& state) {
    int count = int(state.range(0));
    Image image(count);
    fs::path source = image.Root() / "source.txt";
    std::ofstream(source) << "a new script";
    PutCommand(image.Root(), source, state);  // the first command after the files were made outside
    RemoveCommand(image.Root(), state);
    for (auto _ : state) {
        PutCommand(image.Root(), source, state);
        state.PauseTiming();
        RemoveCommand(image.Root(), state);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CommandPutIntoFolder)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first command after the folder was changed outside the device: it reads the folder and counts the
// storage again.
void BM_CommandPutAfterOutsideChange(benchmark::State& state) {
    int count = int(state.range(0));
    Image image(count);
    fs::path source = image.Root() / "source.txt";
    std::ofstream(source) << "a new script";
    const fs::path folder = image.Root() / "ram" / "Program Files" / "Lexora" / "Loc";
    PutCommand(image.Root(), source, state);
    RemoveCommand(image.Root(), state);
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(folder / "Outside.0409") << "x";
        state.ResumeTiming();
        PutCommand(image.Root(), source, state);
        state.PauseTiming();
        RemoveCommand(image.Root(), state);
        fs::remove(folder / "Outside.0409");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CommandPutAfterOutsideChange)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
