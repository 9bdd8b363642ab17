// Fuzzes the RIFF/WAVE reader behind sndPlaySoundW and PlaySoundW: whole files as a file sound gives them,
// and the header check that sizes a sound played from memory. The bytes sit in a buffer of exactly their
// size, so a read past the end is caught.
// Build for libFuzzer (not part of the default build):
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Idevice -Idevice/api fuzz/wav_fuzz.cpp
//       device/shell/wav.cpp
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "shell/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> exact(data, data + size);
    auto sound = lx::shell::ParseWave(std::span<const uint8_t>(exact.data(), exact.size()));
    if (sound) {
        const auto& f = sound->format;
        if (f.channels < 1 || f.channels > 2) __builtin_trap();
        if (f.bitsPerSample != 8 && f.bitsPerSample != 16) __builtin_trap();
        if (sound->samples.size() > size || sound->samples.size() % f.BlockAlign() != 0) __builtin_trap();
        (void)sound->DurationMs();
    }
    if (size >= 12) {
        size_t claimed = lx::shell::WaveFileSize(exact.data());
        if (claimed > lx::shell::kMaxWaveBytes) __builtin_trap();
        // A memory sound is read only as far as its header claims; within the bytes there, it must parse
        // the same way as the file does.
        if (claimed != 0 && claimed <= size) {
            auto again = lx::shell::ParseWave(std::span<const uint8_t>(exact.data(), claimed));
            if (bool(again) != bool(sound)) __builtin_trap();
        }
    }
    return 0;
}
