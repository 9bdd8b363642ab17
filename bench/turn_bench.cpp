// Turning the full-screen keyboard's plane picture into the window's: the blocked turn side by side with a
// copy of one pixel at a time through memcpy, on a 480 x 640 picture of 2, 3 and 4 bytes a pixel.
// Goal: a turn well below the pixel-at-a-time copy of the same picture in the same run (BM_Turn against
// BM_TurnOnePixelAtATime), within a few times the upright copy of its rows (BM_RowCopy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "orientation.h"

namespace {

constexpr LONG kWidth = 480, kHeight = 640;

struct Pictures {
    std::vector<uint8_t> plane, window;
    LONG planeStride, windowStride;
    explicit Pictures(int bpp, int orientation)
        : planeStride(((kWidth * bpp) + 3) & ~3),
          windowStride(((((orientation & 1) ? kHeight : kWidth) * bpp) + 3) & ~3) {
        plane.resize(size_t(planeStride) * kHeight);
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(i * 7);
        window.resize(size_t(windowStride) * ((orientation & 1) ? kWidth : kHeight));
    }
};

// The copy the turn replaced: one memcpy of a pixel at a time, its place worked out for each.
void TurnOnePixelAtATime(int orientation, const uint8_t* plane, LONG pw, LONG ph, LONG ps, uint8_t* window,
                         LONG ws, int bytesPerPixel) {
    const size_t bpp = size_t(bytesPerPixel);
    const LONG W = (orientation & 1) ? ph : pw, H = (orientation & 1) ? pw : ph;
    for (LONG y = 0; y < ph; ++y) {
        const uint8_t* src = plane + size_t(y) * ps;
        for (LONG x = 0; x < pw; ++x, src += bpp) {
            LONG wx, wy;
            switch (orientation) {
                case 1:
                    wx = y;
                    wy = H - 1 - x;
                    break;
                case 2:
                    wx = W - 1 - x;
                    wy = H - 1 - y;
                    break;
                default:
                    wx = W - 1 - y;
                    wy = x;
                    break;
            }
            std::memcpy(window + size_t(wy) * ws + size_t(wx) * bpp, src, bpp);
        }
    }
}

void BM_Turn(benchmark::State& state) {
    const int orientation = int(state.range(0)), bpp = int(state.range(1));
    Pictures p(bpp, orientation);
    for (auto _ : state) {
        lxkfull::TurnPixels(orientation, p.plane.data(), kWidth, kHeight, p.planeStride, p.window.data(),
                            p.windowStride, bpp);
        benchmark::DoNotOptimize(p.window.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * bpp);
}
BENCHMARK(BM_Turn)->ArgsProduct({{1, 2, 3}, {2, 3, 4}})->ArgNames({"orientation", "bpp"});

void BM_TurnOnePixelAtATime(benchmark::State& state) {
    const int orientation = int(state.range(0)), bpp = int(state.range(1));
    Pictures p(bpp, orientation);
    for (auto _ : state) {
        TurnOnePixelAtATime(orientation, p.plane.data(), kWidth, kHeight, p.planeStride, p.window.data(),
                            p.windowStride, bpp);
        benchmark::DoNotOptimize(p.window.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * bpp);
}
BENCHMARK(BM_TurnOnePixelAtATime)->ArgsProduct({{1, 2, 3}, {2, 3, 4}})->ArgNames({"orientation", "bpp"});

void BM_RowCopy(benchmark::State& state) {
    const int bpp = int(state.range(0));
    Pictures p(bpp, 0);
    for (auto _ : state) {
        lxkfull::TurnPixels(0, p.plane.data(), kWidth, kHeight, p.planeStride, p.window.data(),
                            p.windowStride, bpp);
        benchmark::DoNotOptimize(p.window.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * bpp);
}
BENCHMARK(BM_RowCopy)->Arg(2)->Arg(3)->Arg(4)->ArgName("bpp");

}  // namespace
