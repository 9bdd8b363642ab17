// The settings pages' skin list: 50 skin packages of the product's own kind (a descriptor and 22 pictures)
// read by their descriptors and put into a sorted drop-down list, and a prefix look-up in the product's
// largest dictionaries. Goals: the list of 50 packages filled in at most 50 ms (each package's central
// directory read once); a prefix look-up in 100 000 words under 1 ms.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_device.h"
#include "dicts.h"
#include "kernel/files.h"
#include "lx/controls.h"
#include "lx/files.h"
#include "lx/user.h"
#include "page_skins.h"

namespace {

namespace fs = std::filesystem;

std::string ReadHost(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void SkinList50(benchmark::State& state) {
    const fs::path skin = lxbench::BuildFolder() / "product" / "skins" / "lxkbdblack96.lxt";
    if (!fs::exists(skin)) {
        state.SkipWithError("build the lxskins target first");
        return;
    }
    lxbench::BenchDevice device;
    (void)device.Dev().Files().CreateFolder(u"\\skins");
    for (int i = 0; i < 50; ++i) {
        const std::u16string name = u"\\skins\\skin" + std::u16string(1, char16_t(u'A' + i / 10)) +
                                    std::u16string(1, char16_t(u'0' + i % 10)) + u"96.lxt";
        (void)device.Dev().Files().PutFile(skin, name, false);
    }
    device.Run([&] {
        HWND list = CreateWindowExW(0, u"COMBOBOX", u"", WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT, 0, 0, 200,
                                    100, nullptr, nullptr, nullptr, nullptr);
        for (auto _ : state) {
            SendMessageW(list, CB_RESETCONTENT, 0, 0);
            const int added = lxcpl::FillSkinList(list, u"\\skins", false, u"skinC496.lxt");
            if (added != 50) state.SkipWithError("not every package was listed");
        }
        DestroyWindow(list);
    });
}
BENCHMARK(SkinList50)->Unit(benchmark::kMillisecond);

void DictPrefix(benchmark::State& state) {
    const std::string bytes = ReadHost(lxbench::BuildFolder() / "product" / "suggest" / "German.dict");
    lxcpl::DictWords words;
    if (!words.Load(bytes)) {
        state.SkipWithError("build the lxdicts target first");
        return;
    }
    const std::u16string prefixes[] = {u"s", u"sch", u"Stra", u"\u00FCber", u"zw", u"a"};
    size_t found = 0;
    for (auto _ : state) {
        for (const auto& p : prefixes) {
            const auto range = words.PrefixRange(p);
            found += range.second - range.first;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(int64_t(state.iterations()) * 6);
    state.counters["words"] = words.Count();
}
BENCHMARK(DictPrefix)->Unit(benchmark::kMicrosecond);

}  // namespace
