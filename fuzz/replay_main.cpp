// Runs a fuzz target without libFuzzer: every file named on the command line, then (with --mutate N) N
// inputs made by mutating the seed files, from a fixed seed so that a failure repeats (--seed S picks
// another one for longer runs that explore further).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> Mutate(std::vector<uint8_t> d, const std::vector<std::vector<uint8_t>>& seeds, std::mt19937& rng) {
    int steps = 1 + int(rng() % 8);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 5) {
            case 0:  // flip a byte
                if (!d.empty()) d[rng() % d.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:  // set a byte to an interesting value
                if (!d.empty()) {
                    static const uint8_t values[] = {0, 0xFF, 0x7F, 0x80, '%', '\\', '"', '\n', '\r', ';', '#', '@'};
                    d[rng() % d.size()] = values[rng() % sizeof(values)];
                }
                break;
            case 2:  // cut
                if (!d.empty()) d.resize(rng() % d.size());
                break;
            case 3: {  // insert random bytes
                size_t at = d.empty() ? 0 : rng() % d.size();
                size_t n = 1 + rng() % 16;
                for (size_t i = 0; i < n; ++i) d.insert(d.begin() + long(at), uint8_t(rng()));
                break;
            }
            default: {  // splice a piece of another seed
                const auto& other = seeds[rng() % seeds.size()];
                if (other.empty()) break;
                size_t from = rng() % other.size();
                size_t n = 1 + rng() % (other.size() - from);
                size_t at = d.empty() ? 0 : rng() % d.size();
                d.insert(d.begin() + long(at), other.begin() + long(from), other.begin() + long(from + n));
            }
        }
    }
    return d;
}
}  // namespace

int main(int argc, char** argv) {
    long mutations = 0;
    unsigned long rngSeed = 12345;
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--mutate" && i + 1 < argc) {
            mutations = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        if (arg == "--seed" && i + 1 < argc) {
            rngSeed = std::strtoul(argv[++i], nullptr, 10);
            continue;
        }
        seeds.push_back(ReadFile(argv[i]));
        LLVMFuzzerTestOneInput(seeds.back().data(), seeds.back().size());
    }
    if (seeds.empty()) seeds.emplace_back();
    std::mt19937 rng(static_cast<std::mt19937::result_type>(rngSeed));
    for (long n = 0; n < mutations; ++n) {
        auto input = Mutate(seeds[rng() % seeds.size()], seeds, rng);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds, %ld mutated inputs (seed %lu): no fault\n", seeds.size(), mutations, rngSeed);
    return 0;
}
