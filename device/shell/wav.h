// RIFF/WAVE reading for the device's sound calls: PCM only, every size checked against the bytes there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lx::shell {

struct SoundFormat {
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;  // 8 (unsigned) or 16 (signed little-endian)
    uint16_t BlockAlign() const { return uint16_t(channels * (bitsPerSample / 8)); }
};

struct WaveSound {
    SoundFormat format;
    std::vector<uint8_t> samples;  // the `data` chunk, cut to whole sample frames
    uint32_t DurationMs() const;
};

// Files larger than this are refused; the platform's sounds are short clips.
inline constexpr size_t kMaxWaveBytes = 16 * 1024 * 1024;

// Parses a whole RIFF/WAVE file. A malformed or non-PCM file gives nullopt and, when error is given, why.
std::optional<WaveSound> ParseWave(std::span<const uint8_t> bytes, std::string* error = nullptr);

// The byte count a RIFF file at `bytes` claims (its RIFF size + 8) after checking the 12-byte header, or 0
// when the header is no RIFF/WAVE header; sounds played from memory come without their size.
size_t WaveFileSize(const uint8_t header[12]);

}  // namespace lx::shell
