// Runs a fuzz target without libFuzzer: every file named on the command line and every file under a folder
// named there (a corpus, in path order), then (with --mutate N) N inputs made by mutating the seed files,
// from a fixed seed so that a failure repeats (--seed S picks another one for longer runs that explore
// further).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
namespace fs = std::filesystem;

// The file's bytes, or nothing (with a message) when it cannot be read whole.
std::optional<std::vector<uint8_t>> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    try {
        // The file buffer throws on a failed read rather than setting the stream's state.
        std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        if (!in.bad()) return bytes;
        std::fprintf(stderr, "cannot read %s: a read failed\n", path.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), e.what());
    }
    return std::nullopt;
}

// The inputs an argument names: the file itself, or every file under a folder (a corpus, subfolders
// included) in path order, so that a run over a corpus repeats. False, with a message, when it names
// nothing that can be listed.
bool InputsOf(const fs::path& arg, std::vector<fs::path>& files) {
    std::error_code ec;
    fs::file_status st = fs::status(arg, ec);
    if (ec) {
        std::fprintf(stderr, "cannot read %s: %s\n", arg.c_str(), ec.message().c_str());
        return false;
    }
    if (!fs::is_directory(st)) {
        files.push_back(arg);
        return true;
    }
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(arg, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_directory(typeError)) found.push_back(it->path());
    }
    if (ec) {
        std::fprintf(stderr, "cannot list %s: %s\n", arg.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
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
    std::vector<fs::path> files;
    bool unreadable = false;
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
        if (!InputsOf(argv[i], files)) unreadable = true;
    }
    for (const fs::path& file : files) {
        std::optional<std::vector<uint8_t>> bytes = ReadFile(file);
        if (!bytes) {
            unreadable = true;
            continue;
        }
        seeds.push_back(std::move(*bytes));
        LLVMFuzzerTestOneInput(seeds.back().data(), seeds.back().size());
    }
    // A run that could not read what it was given has not tested it.
    if (unreadable) return 2;
    if (seeds.empty()) seeds.emplace_back();
    std::mt19937 rng(static_cast<std::mt19937::result_type>(rngSeed));
    for (long n = 0; n < mutations; ++n) {
        auto input = Mutate(seeds[rng() % seeds.size()], seeds, rng);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds, %ld mutated inputs (seed %lu): no fault\n", seeds.size(), mutations, rngSeed);
    return 0;
}
