// Hostile pictures through the device's picture loader and through the keyboard's skin: how long each takes
// to be decoded or refused and how much memory it costs at its peak (resident high-water mark, reset before
// each case), beside a plain skin picture for the normal path. Goal: the full-screen keyboard comes up with
// a skin made of any of them in well under a second, and no case costs more than the picture it may make.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_device.h"
#include "draw.h"
#include "gdi/pictures.h"
#include "kernel/device.h"
#include "kernel/files.h"
#include "lx/imaging.h"
#include "lx/user.h"
#include "skin_testpack.h"

namespace {

namespace fs = std::filesystem;
namespace tp = lxkfull::testpack;
using Bytes = std::vector<uint8_t>;

// ---- peak memory ----

// Resets the process's resident high-water mark, so that the next reading is this case's own peak.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

long StatusKb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size(), field) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Runs the measured loop and adds the peak growth of resident memory over its start, in MiB.
void WithPeak(benchmark::State& state, const std::function<void()>& loop) {
    bool reset = ResetPeak();
    long before = StatusKb("VmRSS");
    loop();
    long peak = StatusKb("VmHWM");
    if (reset && before >= 0 && peak >= 0) state.counters["peak_MiB"] = double(peak - before) / 1024.0;
}

// ---- hostile pictures, made here ----

void Be32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
void Le16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Le32(Bytes& out, uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}

uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PngChunk(Bytes& out, const char* type, const Bytes& body, uint32_t declared) {
    Be32(out, declared);
    size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    Be32(out, Crc32(out.data() + from, out.size() - from));
}

Bytes PngHeader(uint32_t w, uint32_t h) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Be32(ihdr, w);
    Be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    PngChunk(out, "IHDR", ihdr, 13);
    return out;
}

// 57 bytes: a 1 x 1 header and a text chunk that claims 2 GiB.
Bytes MakePngHugeText() {
    Bytes out = PngHeader(1, 1);
    PngChunk(out, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0}, 0x7FFFFFFFu);
    return out;
}

// A grey picture of the given size whose rows are all zero: a few kilobytes of deflate that expand to the
// whole picture, the largest that the limit lets through.
Bytes MakePngBomb(uint32_t w, uint32_t h) {
    Bytes out = PngHeader(w, h);
    // Fixed-Huffman deflate: literal 0 (code 00110000), then length-258 copies at distance 1, repeated.
    Bytes z = {0x78, 0x01};
    uint64_t total = uint64_t(w + 1) * h;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t v, int n) {  // LSB first
        acc |= v << bits;
        bits += n;
        while (bits >= 8) {
            z.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    auto putCode = [&](uint32_t code, int n) {  // Huffman codes go most significant bit first
        for (int i = n - 1; i >= 0; --i) put((code >> i) & 1, 1);
    };
    put(1, 1);         // final block
    put(1, 2);         // fixed Huffman
    putCode(0x30, 8);  // literal 0
    uint64_t written = 1;
    while (total - written >= 258) {
        putCode(0xC5, 8);  // length 258 is code 285: 11000101
        putCode(0, 5);     // distance 1
        written += 258;
    }
    while (written < total) {
        putCode(0x30, 8);
        ++written;
    }
    putCode(0, 7);  // end of block
    if (bits) z.push_back(uint8_t(acc));
    Be32(z, uint32_t(total % 65521) << 16 | 1);  // the Adler-32 of zeros: A stays 1, B counts the bytes
    PngChunk(out, "IDAT", z, uint32_t(z.size()));
    PngChunk(out, "IEND", {}, 0);
    return out;
}

// GIF's LZW as giflib writes it (see the picture tests).
Bytes GifLzw(const Bytes& pixels) {
    const int minBits = 8, clear = 256, end = 257;
    std::vector<int> table(4096 * 256, -1);
    int next = end + 1, width = minBits + 1;
    uint32_t acc = 0;
    int bits = 0;
    Bytes packed;
    auto emit = [&](int code) {
        acc |= uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
        if (next >= (1 << width) && code <= 4095 && width < 12) ++width;
    };
    emit(clear);
    int prefix = pixels.empty() ? 0 : pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        int& slot = table[size_t(prefix) * 256 + pixels[i]];
        if (slot >= 0) {
            prefix = slot;
            continue;
        }
        emit(prefix);
        if (next >= 4095) {
            emit(clear);
            std::fill(table.begin(), table.end(), -1);
            next = end + 1;
            width = minBits + 1;
        } else {
            slot = next++;
        }
        prefix = pixels[i];
    }
    emit(prefix);
    emit(end);
    if (bits > 0) packed.push_back(uint8_t(acc));
    Bytes out = {uint8_t(minBits)};
    for (size_t at = 0; at < packed.size(); at += 255) {
        size_t n = std::min<size_t>(255, packed.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), packed.begin() + long(at), packed.begin() + long(at + n));
    }
    out.push_back(0);
    return out;
}

// An animation of `frames` full-screen frames of one colour each.
Bytes MakeGifAnimation(int w, int h, int frames) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(out, uint32_t(w));
    Le16(out, uint32_t(h));
    out.insert(out.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i) out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(255 - i)});
    Bytes image = {0x2C, 0, 0, 0, 0};
    Le16(image, uint32_t(w));
    Le16(image, uint32_t(h));
    image.push_back(0);
    Bytes lzw = GifLzw(Bytes(size_t(w) * h, 7));
    image.insert(image.end(), lzw.begin(), lzw.end());
    for (int i = 0; i < frames; ++i) out.insert(out.end(), image.begin(), image.end());
    out.push_back(0x3B);
    return out;
}

// A grey progressive JPEG of `scans` scans without entropy data (see the picture tests).
Bytes MakeProgressiveJpeg(int w, int h, int scans) {
    Bytes out = {0xFF, 0xD8};
    out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
    out.insert(out.end(), 64, 1);
    out.insert(out.end(), {0xFF, 0xC2, 0x00, 0x0B, 0x08, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8),
                           uint8_t(w), 0x01, 0x01, 0x11, 0x00});
    for (uint8_t table : {0x00, 0x10}) {
        out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, table, 1});
        out.insert(out.end(), 15, 0);
        out.push_back(0x00);
    }
    for (int i = 0; i < scans; ++i) {
        uint8_t ss = i == 0 ? 0 : 1, se = i == 0 ? 0 : 63;
        out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, ss, se, 0x00});
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// A BMP header claiming 30000 x 30000 at 24 bits, with no pixels behind it.
Bytes MakeBmpHugeHeader() {
    Bytes out = {'B', 'M'};
    Le32(out, 54);
    Le32(out, 0);
    Le32(out, 54);
    Le32(out, 40);
    Le32(out, 30000);
    Le32(out, 30000);
    Le16(out, 1);
    Le16(out, 24);
    for (int i = 0; i < 6; ++i) Le32(out, 0);
    return out;
}

// ---- the cases ----

enum class Case {
    PlainSkinPicture,  // the normal path: one of the product skin's key pictures
    PngHugeTextChunk,
    PngDeflateBombAtLimit,
    Jpeg2000Scans,
    Jpeg20000Scans,
    Gif40Frames8192x4096,
    Gif40FramesAtLimit,
    BmpHugeHeader,
};

// The benchmark's screen is 480 x 640; sixteen screens are 2560 x 1920.
const Bytes& HostilePicture(Case c) {
    static std::map<Case, Bytes> made;
    auto found = made.find(c);
    if (found != made.end()) return found->second;
    Bytes bytes;
    switch (c) {
        case Case::PlainSkinPicture: {
            std::string key = tp::ReadFile(tp::ProductSkin("lxfkbdmblack192") / "key1.png");
            bytes.assign(key.begin(), key.end());
            break;
        }
        case Case::PngHugeTextChunk:
            bytes = MakePngHugeText();
            break;
        case Case::PngDeflateBombAtLimit:
            bytes = MakePngBomb(2560, 1920);
            break;
        case Case::Jpeg2000Scans:
            bytes = MakeProgressiveJpeg(2048, 2048, 2000);
            break;
        case Case::Jpeg20000Scans:
            bytes = MakeProgressiveJpeg(2048, 2048, 20000);
            break;
        case Case::Gif40Frames8192x4096:
            bytes = MakeGifAnimation(8192, 4096, 40);
            break;
        case Case::Gif40FramesAtLimit:
            bytes = MakeGifAnimation(2560, 1920, 40);
            break;
        case Case::BmpHugeHeader:
            bytes = MakeBmpHugeHeader();
            break;
    }
    return made.emplace(c, std::move(bytes)).first->second;
}

struct Bench {
    lxbench::BenchDevice device{lxbench::kVga};
    bool skinReader = false;

    Bench() {
        const fs::path reader = lxbench::BuildFolder() / "out" / "modules" / "lxthm.dll";
        skinReader =
            fs::exists(reader) && device.Dev().Files().PutFile(reader, u"\\Windows\\lxthm.dll", true).Ok();
        (void)device.Dev().Files().CreateFolder(u"\\Temp");
    }
    bool Put(const std::string& bytes, const std::u16string& devicePath) {
        const fs::path host = device.Folder() / "upload";
        tp::WriteFile(host, bytes);
        return device.Dev().Files().PutFile(host, devicePath, false).Ok();
    }
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

// One picture through SHLoadImageFile on the device, as a skin's picture is loaded.
void BM_LoadPicture(benchmark::State& state, Case c) {
    Bench& bench = TheBench();
    const Bytes& bytes = HostilePicture(c);
    if (!bench.Put(std::string(bytes.begin(), bytes.end()), u"\\Temp\\picture")) {
        state.SkipWithError("cannot copy the picture into the device");
        return;
    }
    bool loaded = false;
    bench.device.Run([&] {
        WithPeak(state, [&] {
            for (auto _ : state) {
                HBITMAP bm = SHLoadImageFile(u"\\Temp\\picture");
                loaded = bm != nullptr;
                if (bm) DeleteObject(bm);
            }
        });
    });
    state.counters["loaded"] = loaded ? 1 : 0;
    state.counters["file_KiB"] = double(bytes.size()) / 1024.0;
}
BENCHMARK_CAPTURE(BM_LoadPicture, plain_skin_picture, Case::PlainSkinPicture)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPicture, png_2gib_text_chunk, Case::PngHugeTextChunk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPicture, png_deflate_bomb_at_limit, Case::PngDeflateBombAtLimit)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPicture, jpeg_2000_scans, Case::Jpeg2000Scans)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPicture, jpeg_20000_scans, Case::Jpeg20000Scans)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPicture, gif_40_frames_8192x4096, Case::Gif40Frames8192x4096)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPicture, gif_40_frames_at_limit, Case::Gif40FramesAtLimit)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPicture, bmp_30000x30000_header, Case::BmpHugeHeader)->Unit(benchmark::kMillisecond);

// The same pictures decoded on a host thread, where no screen narrows the 64-megapixel cap.
void BM_DecodeOnHost(benchmark::State& state, Case c) {
    const Bytes& bytes = HostilePicture(c);
    bool loaded = false;
    WithPeak(state, [&] {
        for (auto _ : state) {
            auto p = lx::gdi::DecodePicture(bytes.data(), bytes.size());
            loaded = p.has_value();
            benchmark::DoNotOptimize(p);
        }
    });
    state.counters["loaded"] = loaded ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_DecodeOnHost, png_2gib_text_chunk, Case::PngHugeTextChunk)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeOnHost, jpeg_20000_scans, Case::Jpeg20000Scans)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeOnHost, gif_40_frames_8192x4096, Case::Gif40Frames8192x4096)
    ->Unit(benchmark::kMillisecond);

// The full-screen keyboard coming up with a skin whose every picture is the hostile one: reading the
// package, loading its 23 pictures and building the first view.
void BM_KeyboardWithSkinOf(benchmark::State& state, Case c) {
    using namespace lxkfull;
    Bench& bench = TheBench();
    if (!bench.skinReader) {
        state.SkipWithError("lxthm.dll is missing");
        return;
    }
    tp::Entries entries = tp::FolderEntries(tp::ProductSkin("lxfkbdmblack192"));
    const Bytes& bytes = HostilePicture(c);
    for (auto& [name, content] : entries)
        if (name != "lxtheme.ini") content.assign(bytes.begin(), bytes.end());
    if (!bench.Put(tp::StoredZip(entries), kSkinPackage)) {
        state.SkipWithError("cannot copy the skin into the device");
        return;
    }
    bench.device.Run([&] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = kHostClass;
        RegisterClassW(&wc);
        HWND host = CreateWindowExW(0, kHostClass, kHostTitle, WS_POPUP | WS_VISIBLE, 0, 0, 480, 640, nullptr,
                                    nullptr, nullptr, nullptr);
        WithPeak(state, [&] {
            for (auto _ : state) {
                ModuleState s;
                s.host = host;
                s.orientation = 1;
                GetClientRect(host, &s.client);
                s.longSide = 640;
                s.shortSide = 480;
                s.dpiX = s.dpiY = 192;
                ScaleGrid(s.layout.grid, s.longSide, s.shortSide);
                LoadSkin(s, kSkinPackage);
                MakeFonts(s);
                DrawKeyboard(s);
                DropViews(s);
                FreeFonts(s);
                FreeSkin(s.skin);
            }
        });
        DestroyWindow(host);
    });
}
BENCHMARK_CAPTURE(BM_KeyboardWithSkinOf, plain_skin_pictures, Case::PlainSkinPicture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_KeyboardWithSkinOf, png_2gib_text_chunk, Case::PngHugeTextChunk)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_KeyboardWithSkinOf, png_deflate_bomb_at_limit, Case::PngDeflateBombAtLimit)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_KeyboardWithSkinOf, jpeg_20000_scans, Case::Jpeg20000Scans)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_KeyboardWithSkinOf, gif_40_frames_8192x4096, Case::Gif40Frames8192x4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_KeyboardWithSkinOf, gif_40_frames_at_limit, Case::Gif40FramesAtLimit)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
