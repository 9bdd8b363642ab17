// Writes the ROM's sounds: short 16-bit mono PCM WAV files made of sine tones (the system sounds) and a key
// click (the full-screen keyboard's), generated at build time so that no binary files live in the source
// tree.
//
// Usage: lxwavgen OUTDIR   (writes Default.wav, Startup.wav, Infbeg.wav and hwandsw.wav into OUTDIR)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSampleRate = 22050;

struct Tone {
    double hz;  // 0 is a rest
    int ms;
};

void PutLe(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xff);
}

// Renders tones one after another with a short fade at both ends of each, so they do not click.
std::vector<int16_t> Render(const std::vector<Tone>& tones) {
    std::vector<int16_t> samples;
    for (const Tone& t : tones) {
        size_t n = size_t(kSampleRate) * size_t(t.ms) / 1000;
        size_t fade = std::min<size_t>(n / 4, kSampleRate / 200);
        for (size_t i = 0; i < n; ++i) {
            double gain = 1.0;
            if (fade > 0 && i < fade) gain = double(i) / double(fade);
            if (fade > 0 && n - i <= fade) gain = double(n - i - 1) / double(fade);
            double v = t.hz > 0 ? std::sin(2 * std::numbers::pi * t.hz * double(i) / kSampleRate) : 0.0;
            samples.push_back(int16_t(std::lround(v * gain * 12000.0)));
        }
    }
    return samples;
}

// A key click: a bright tone mixed with a noise burst, with a fast attack and an exponential decay, so it
// sounds like a tap rather than a beep and stays short enough to follow fast typing.
std::vector<int16_t> RenderClick() {
    constexpr int kMs = 14;
    constexpr double kHz = 2400.0, kDecayMs = 2.4, kAttackMs = 0.3;
    const size_t n = size_t(kSampleRate) * kMs / 1000;
    std::vector<int16_t> samples;
    uint32_t noise = 0x2545F491u;  // fixed seed: the same bytes on every build
    for (size_t i = 0; i < n; ++i) {
        const double ms = 1000.0 * double(i) / kSampleRate;
        noise = noise * 1664525u + 1013904223u;
        const double white = double(int32_t(noise)) / 2147483648.0;
        const double tone = std::sin(2 * std::numbers::pi * kHz * double(i) / kSampleRate);
        const double gain = std::min(1.0, ms / kAttackMs) * std::exp(-ms / kDecayMs);
        samples.push_back(int16_t(std::lround((0.6 * tone + 0.4 * white) * gain * 16000.0)));
    }
    return samples;
}

std::string Wav(const std::vector<int16_t>& samples) {
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::string out;
    out += "RIFF";
    PutLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);  // size of the format chunk
    PutLe(out, 1, 2);   // PCM
    PutLe(out, 1, 2);   // mono
    PutLe(out, kSampleRate, 4);
    PutLe(out, kSampleRate * 2, 4);  // bytes per second
    PutLe(out, 2, 2);                // block align
    PutLe(out, 16, 2);               // bits per sample
    out += "data";
    PutLe(out, dataBytes, 4);
    for (int16_t s : samples) PutLe(out, uint16_t(s), 2);
    return out;
}

bool WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    // Written beside the target and renamed, so an interrupted build never leaves a cut sound behind.
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), std::streamsize(bytes.size()))) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lxwavgen OUTDIR\n");
        return 1;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const struct {
        const char* name;
        std::vector<int16_t> samples;
    } sounds[] = {
        {"Default.wav", Render({{880, 120}})},
        {"Startup.wav", Render({{523.25, 110}, {659.25, 110}, {783.99, 110}, {1046.5, 220}})},
        {"Infbeg.wav", Render({{1318.5, 60}, {0, 30}, {1318.5, 60}})},
        {"hwandsw.wav", RenderClick()},
    };
    for (const auto& s : sounds) {
        if (!WriteFile(dir / s.name, Wav(s.samples))) {
            std::fprintf(stderr, "lxwavgen: cannot write %s\n", (dir / s.name).c_str());
            return 1;
        }
    }
    return 0;
}
