// Registry speed: look-ups deep in a large hive, enumeration by index, and loading and flushing the hive.
// Goals: enumerating 100 000 values costs at most 12x 10 000; parsing a hive and flushing it at least
// 50 MB/s (release). A large hive opens through its index: one value of a hive of 1 450 000 values (about
// 50 MB of text) read from a fresh registry in at most 50 ms (BM_QueryOneValueLargeHive, the command adds
// its start-up: bench/lxdev_start.py --reg-values 1450000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel/registry.h"
#include "kernel/text.h"

namespace {

namespace fs = std::filesystem;
using lx::RegRoot;

// LeafPath pads numbers to five digits, so this is the largest count that gives distinct paths;
// number 100000 would come out as 00000 again and share leaf 0.
constexpr int kLeafKeys = 100000;

// Splits each UTF-16 unit into bytes, low byte first, and ends with a two-byte zero, so "A"
// becomes 41 00 00 00.
std::vector<uint8_t> Utf16z(std::u16string_view s) {
    std::vector<uint8_t> out;
    for (char16_t c : s) out.insert(out.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
    out.insert(out.end(), {0, 0});
    return out;
}

// Bench\d\d\d\d\KeyNNNNN: 100 000 leaves at depth 6 below 11 111 inner keys, each leaf with two values.
std::u16string LeafPath(int n) {
    // Adding 100000 and dropping the leading 1 keeps the zeros in front: 42 becomes 100042, then
    // 00042, and the path is Bench\D0\D0\D0\D4\Key00042. The last digit picks no folder, so ten
    // neighbouring leaves share one parent.
    std::string digits = std::to_string(100000 + n).substr(1);
    std::string path = "Bench";
    for (int i = 0; i < 4; ++i) path += std::string("\\D") + digits[size_t(i)];
    path += "\\Key" + digits;
    return lx::FromUtf8(path);
}

struct Hive {
    fs::path dir;
    std::unique_ptr<lx::Registry> reg;
    size_t bytes = 0;

    Hive() {
        // The process id keeps runs at the same time apart, and the removal below clears what an
        // earlier process with the same id may have left.
        dir = fs::temp_directory_path() / ("lxreg_bench_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        reg = std::make_unique<lx::Registry>(dir);
        for (int n = 0; n < kLeafKeys; ++n) {
            std::u16string path = LeafPath(n);
            uint32_t v = uint32_t(n);
            reg->SetValue(RegRoot::LocalMachine, path, u"Index", REG_DWORD,
                          std::span(reinterpret_cast<const uint8_t*>(&v), 4));
            reg->SetValue(RegRoot::LocalMachine, path, u"Text", REG_SZ, Utf16z(u"some text for key " + path));
        }
        // The flush has to come before the size is read, because file_size throws when the file
        // does not exist.
        reg->Flush(RegRoot::LocalMachine, true);
        bytes = fs::file_size(dir / "HKLM.reg");
    }
    ~Hive() {
        // The registry is destroyed while its folder still exists; as a plain member it would
        // outlive this body. The error code keeps a failed removal from throwing out of the
        // destructor.
        reg.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built on first use and kept until exit, so the library can call a benchmark repeatedly without
// filling the hive again. Its users share one registry and must leave its contents as they found
// them.
Hive& SharedHive() {
    static Hive hive;
    return hive;
}

void BM_OpenQueryDepth6(benchmark::State& state) {
    lx::Registry& reg = *SharedHive().reg;
    // The fixed seed gives the same 1024 paths on every run, and building them here keeps the
    // string work out of the timing.
    std::mt19937 random(7);
    std::vector<std::u16string> paths;
    for (int i = 0; i < 1024; ++i) paths.push_back(LeafPath(int(random() % kLeafKeys)));
    size_t i = 0;
    for (auto _ : state) {
        auto key = reg.OpenKey(HKEY_LOCAL_MACHINE, paths[i++ % paths.size()]);
        auto value = reg.QueryValue(*key, u"Index");
        benchmark::DoNotOptimize(value->data.data());
        // Closed in every iteration, so that open handles do not pile up as the iteration count
        // grows.
        reg.CloseKey(*key);
    }
}
BENCHMARK(BM_OpenQueryDepth6);

void BM_EnumValuesByIndex(benchmark::State& state) {
    const auto count = uint32_t(state.range(0));
    lx::Registry reg;
    auto key = reg.CreateKey(HKEY_CURRENT_USER, u"Values", u"");
    for (uint32_t n = 0; n < count; ++n)
        reg.SetValue(key->key, u"Value" + lx::FromUtf8(std::to_string(n)), REG_DWORD,
                     std::span(reinterpret_cast<const uint8_t*>(&n), 4));
    for (auto _ : state) {
        // One iteration is a full pass. With a constant cost per index, 100 000 values take about
        // 10x as long as 10 000; a scan from the start for each index would take about 100x.
        for (uint32_t n = 0; n < count; ++n) {
            auto v = reg.EnumValue(key->key, n);
            benchmark::DoNotOptimize(v->data.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_EnumValuesByIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_EnumSubkeysByIndex(benchmark::State& state) {
    lx::Registry& reg = *SharedHive().reg;
    // This key has ten subkeys, D0 to D9, so a pass makes eleven EnumKey calls, the last of which
    // fails and ends the loop.
    auto key = reg.OpenKey(HKEY_LOCAL_MACHINE, u"Bench\\D1\\D2");
    for (auto _ : state) {
        for (uint32_t n = 0;; ++n) {
            auto k = reg.EnumKey(*key, n);
            if (!k.Ok()) break;
            benchmark::DoNotOptimize(k->name.data());
        }
    }
    reg.CloseKey(*key);
}
BENCHMARK(BM_EnumSubkeysByIndex);

// The hive's text parsed, without the index beside it.
void BM_LoadHiveText(benchmark::State& state) {
    Hive& hive = SharedHive();
    // A sibling of the hive's folder, which Hive's destructor does not remove, so this function
    // deletes it itself.
    fs::path textOnly = hive.dir.string() + "_text";
    fs::create_directories(textOnly);
    fs::copy_file(hive.dir / "HKLM.reg", textOnly / "HKLM.reg", fs::copy_options::overwrite_existing);
    for (auto _ : state) {
        lx::Registry reg(textOnly);
        auto err = reg.Load();
        if (err) state.SkipWithError(err->message.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * hive.bytes));
    fs::remove_all(textOnly);
}
BENCHMARK(BM_LoadHiveText)->Unit(benchmark::kMillisecond);

// The same hive through its index: opened, and one value read.
void BM_LoadHiveIndexed(benchmark::State& state) {
    Hive& hive = SharedHive();
    // After SkipWithError the timed loop does not run, so a load without the index is not reported
    // as an indexed one.
    if (!fs::exists(hive.dir / "HKLM.index")) state.SkipWithError("the hive got no index");
    for (auto _ : state) {
        lx::Registry reg(hive.dir);
        auto err = reg.Load();
        if (err) state.SkipWithError(err->message.c_str());
        auto v = reg.QueryValue(RegRoot::LocalMachine, LeafPath(4321), u"Index");
        benchmark::DoNotOptimize(v.Ok());
    }
    // Counts the whole text file although one value is read, which makes the rate comparable with
    // that of BM_LoadHiveText.
    state.SetBytesProcessed(int64_t(state.iterations() * hive.bytes));
}
BENCHMARK(BM_LoadHiveIndexed)->Unit(benchmark::kMillisecond);

// 1 450 000 values, four to a key below one key, as a large image's hive: a fresh registry reads one.
void BM_QueryOneValueLargeHive(benchmark::State& state) {
    fs::path dir = fs::temp_directory_path() / ("lxreg_bench_large_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    size_t bytes = 0;
    {
        // This registry lives only in the inner block, so it is gone before the timed loop opens
        // the folder afresh.
        lx::Registry reg(dir);
        for (uint32_t n = 0; n < 1450000; ++n) {
            // Keys run from K1000000 to K1362499, all seven digits wide.
            std::u16string key = u"Big\\K" + lx::FromUtf8(std::to_string(1000000 + n / 4));
            std::u16string name = u"Value" + lx::FromUtf8(std::to_string(n % 4));
            reg.SetValue(RegRoot::LocalMachine, key, name, REG_DWORD,
                         std::span(reinterpret_cast<const uint8_t*>(&n), 4));
        }
        reg.Flush(RegRoot::LocalMachine, true);
        bytes = fs::file_size(dir / "HKLM.reg");
    }
    for (auto _ : state) {
        lx::Registry reg(dir);
        auto err = reg.Load();
        if (err) state.SkipWithError(err->message.c_str());
        // Written for n = 938271: 938271 / 4 is 234567, and the remainder 3 gives Value3.
        auto v = reg.QueryValue(RegRoot::LocalMachine, u"Big\\K1234567", u"Value3");
        if (!v.Ok()) state.SkipWithError("value not found");
    }
    state.counters["hive_MB"] = double(bytes) / 1e6;
    fs::remove_all(dir);
}
BENCHMARK(BM_QueryOneValueLargeHive)->Unit(benchmark::kMillisecond);

void BM_FlushHive(benchmark::State& state) {
    Hive& hive = SharedHive();
    for (auto _ : state) {
        if (hive.reg->Flush(RegRoot::LocalMachine, true) != ERROR_SUCCESS)
            state.SkipWithError("flush failed");
    }
    // Each flush is counted as the text file's size measured when the hive was built, which holds
    // because nothing changes the values in between.
    state.SetBytesProcessed(int64_t(state.iterations() * hive.bytes));
}
BENCHMARK(BM_FlushHive)->Unit(benchmark::kMillisecond);

}  // namespace
