/*
 * Turns the bytes of a RIFF/WAVE file into PCM samples with their format, and works out a clip's
 * playing time and the size a header claims. ParseWave checks the outer header, then walks the
 * chunks, keeps the format it meets and returns at the first data chunk, so the format must come
 * first. Its failures pass through Fail, which gives an empty optional and, if wanted, a reason.
 * The samples are copied, so the input need not outlive the call.
 */
#include "shell/wav.h"

#include <cstring>

namespace lx::shell {
namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

std::optional<WaveSound> Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace

uint32_t WaveSound::DurationMs() const {
    uint32_t frame = format.BlockAlign();
    if (frame == 0 || format.sampleRate == 0) return 0;
    uint64_t frames = samples.size() / frame;
    // Rounds up, so that even one frame lasts: at 8000 Hz it gives (1000 + 7999) / 8000 = 1 ms,
    // not 0.
    return uint32_t((frames * 1000 + format.sampleRate - 1) / format.sampleRate);
}

size_t WaveFileSize(const uint8_t header[12]) {
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return 0;
    // Added in 64 bits, because a claimed size near the 32-bit limit would wrap to a small number
    // and pass the check below.
    uint64_t size = uint64_t(Le32(header + 4)) + 8;
    return size > kMaxWaveBytes ? 0 : size_t(size);
}

std::optional<WaveSound> ParseWave(std::span<const uint8_t> bytes, std::string* error) {
    if (bytes.size() < 12) return Fail(error, "shorter than a RIFF header");
    if (bytes.size() > kMaxWaveBytes) return Fail(error, "larger than the largest sound played");
    if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return Fail(error, "no RIFF/WAVE header");
    // The RIFF size may claim less than the file holds (trailing bytes are ignored) but not more.
    uint64_t riffEnd = uint64_t(Le32(bytes.data() + 4)) + 8;
    if (riffEnd > bytes.size()) return Fail(error, "RIFF size runs past the end of the data");
    if (riffEnd < 12) return Fail(error, "RIFF size too small");

    std::optional<SoundFormat> format;
    size_t pos = 12;
    while (pos + 8 <= riffEnd) {
        const uint8_t* chunk = bytes.data() + pos;
        uint64_t size = Le32(chunk + 4);
        uint64_t body = pos + 8;
        if (body + size > riffEnd) {
            // Writers that stream audio leave the data size too large; the samples that are there play.
            if (std::memcmp(chunk, "data", 4) != 0) return Fail(error, "chunk runs past the end of the file");
            // Only a data chunk gets here; it is shortened to the bytes that remain.
            size = riffEnd - body;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) return Fail(error, "format chunk too short");
            const uint8_t* f = bytes.data() + body;
            uint16_t tag = Le16(f);
            // The sub-format starts 24 bytes in, so the longer chunk is required before reading
            // it.
            if (tag == kWaveFormatExtensible && size >= 40) tag = Le16(f + 24);  // sub-format GUID's first word
            if (tag != kWaveFormatPcm) return Fail(error, "not PCM");
            SoundFormat fm;
            fm.channels = Le16(f + 2);
            fm.sampleRate = Le32(f + 4);
            fm.bitsPerSample = Le16(f + 14);
            if (fm.channels < 1 || fm.channels > 2) return Fail(error, "unsupported channel count");
            if (fm.bitsPerSample != 8 && fm.bitsPerSample != 16) return Fail(error, "unsupported sample size");
            if (fm.sampleRate < 1000 || fm.sampleRate > 192000) return Fail(error, "unsupported sample rate");
            if (Le16(f + 12) != fm.BlockAlign()) return Fail(error, "block alignment does not match the format");
            format = fm;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) return Fail(error, "data before the format chunk");
            WaveSound sound;
            sound.format = *format;
            // Cuts a partial frame: 1003 bytes of 16-bit stereo, 4 bytes a frame, become 1000.
            size_t whole = size_t(size - size % format->BlockAlign());
            sound.samples.assign(bytes.data() + body, bytes.data() + body + whole);
            return sound;
        }
        // A 5-byte chunk at 12 has its body at 20, and the next chunk starts at 26.
        pos = size_t(body + size + (size & 1));  // chunks are padded to even sizes
    }
    return Fail(error, format ? "no data chunk" : "no format chunk");
}

}  // namespace lx::shell
