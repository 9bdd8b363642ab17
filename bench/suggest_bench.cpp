// The panel keyboard's word suggestions: the words for a prefix looked up in a dictionary of 100 000 words
// (the most a shipped dictionary holds), as the keyboard does after each letter. Goal: at most 1 ms a
// look-up, the words turned to UTF-16 for the row included.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "suggest_dict.h"

namespace {

void Le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// 100 000 distinct lower-case words of 2 to 12 letters, in a dictionary file as the generator writes it.
const std::string& Dictionary() {
    static const std::string file = [] {
        std::mt19937 rng(17);
        std::set<std::string> words;
        while (words.size() < 100000) {
            std::string w(2 + rng() % 11, 'a');
            for (char& c : w) c = char('a' + rng() % 26);
            words.insert(w);
        }
        std::string index, offsets, text;
        uint32_t entries = 0, i = 0;
        char last = 0;
        for (const std::string& w : words) {
            if (w[0] != last) {
                Le32(index, uint8_t(w[0]));
                Le32(index, i);
                ++entries;
                last = w[0];
            }
            Le32(offsets, uint32_t(text.size()));
            text += w;
            ++i;
        }
        Le32(offsets, uint32_t(text.size()));
        std::string out = "suggdict;1;1252;100000;Bench;\r\nLXSW";
        Le32(out, 1);
        Le32(out, uint32_t(words.size()));
        Le32(out, entries);
        Le32(out, uint32_t(text.size()));
        return out + index + offsets + text;
    }();
    return file;
}

// Prefixes of one to four letters, upper and lower case, as typed.
std::vector<std::u16string> Prefixes() {
    std::mt19937 rng(3);
    std::vector<std::u16string> out;
    for (int n = 0; n < 256; ++n) {
        std::u16string p(1 + rng() % 4, u'a');
        for (char16_t& c : p) c = char16_t((rng() % 2 ? u'a' : u'A') + rng() % 26);
        out.push_back(p);
    }
    return out;
}

void BM_SuggestThirteenWords(benchmark::State& state) {
    lxkbd::SuggestDict dict;
    if (!dict.Load(Dictionary()) || dict.Count() != 100000) {
        state.SkipWithError("dictionary not loaded");
        return;
    }
    const auto prefixes = Prefixes();
    size_t i = 0, found = 0;
    for (auto _ : state) {
        auto words = dict.Suggest(prefixes[i++ % prefixes.size()], 13);
        found += words.size();
        benchmark::DoNotOptimize(words);
    }
    state.counters["words_per_lookup"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_SuggestThirteenWords)->Unit(benchmark::kMicrosecond);

void BM_PrefixRange(benchmark::State& state) {
    lxkbd::SuggestDict dict;
    if (!dict.Load(Dictionary())) {
        state.SkipWithError("dictionary not loaded");
        return;
    }
    const auto prefixes = Prefixes();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(dict.Range(prefixes[i++ % prefixes.size()]));
}
BENCHMARK(BM_PrefixRange)->Unit(benchmark::kMicrosecond);

// Reading the file whole and checking it, as the keyboard does when a layout is shown.
void BM_LoadAndCheck(benchmark::State& state) {
    for (auto _ : state) {
        lxkbd::SuggestDict dict;
        benchmark::DoNotOptimize(dict.Load(Dictionary()));
    }
}
BENCHMARK(BM_LoadAndCheck)->Unit(benchmark::kMillisecond);

}  // namespace
