// The plane-to-screen mappings: the four orientations on a portrait and a landscape window, round trips
// of pen points, boxes versus corner rectangles, and the pixel turn agreeing with the box mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "orientation.h"

namespace lxkfull {
namespace {

struct PointCase {
    int orientation;
    LONG W, H;
    POINT plane;
    POINT screen;
};

TEST(Orientation, PointsMapAsTheTableSaysAndPenPointsComeBack) {
    // Portrait 240 x 320 for the quarter turns, landscape 320 x 240 for 0 and 2.
    const PointCase cases[] = {
        {0, 320, 240, {10, 20}, {10, 20}},
        {1, 240, 320, {10, 20}, {20, 310}},
        {2, 320, 240, {10, 20}, {310, 220}},
        {3, 240, 320, {10, 20}, {220, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        POINT s = PlaneToScreen(c.orientation, c.plane, c.W, c.H);
        EXPECT_EQ(s.x, c.screen.x);
        EXPECT_EQ(s.y, c.screen.y);
        POINT back = ScreenToPlane(c.orientation, s, c.W, c.H);
        EXPECT_EQ(back.x, c.plane.x);
        EXPECT_EQ(back.y, c.plane.y);
    }
}

TEST(Orientation, BoxesTurnWithTheirSizeAndCornerRectanglesAreNormalised) {
    const Box plane{56, 4, 198, 40};
    struct Case {
        int orientation;
        Box expected;
    } cases[] = {
        {0, {56, 4, 198, 40}},
        {1, {4, 320 - 56 - 198, 40, 198}},
        {2, {240 - 198 - 56, 320 - 40 - 4, 198, 40}},
        {3, {240 - 4 - 40, 56, 40, 198}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        Box b = MapBox(c.orientation, plane, 240, 320);
        EXPECT_EQ(b.x, c.expected.x);
        EXPECT_EQ(b.y, c.expected.y);
        EXPECT_EQ(b.width, c.expected.width);
        EXPECT_EQ(b.height, c.expected.height);
        // Corner mapping covers the same area, shifted by at most the one pixel of the far corner.
        RECT r = MapRectCorners(c.orientation, {56, 4, 254, 44}, 240, 320);
        EXPECT_LE(r.left, r.right);
        EXPECT_LE(r.top, r.bottom);
        EXPECT_EQ(r.right - r.left, b.width);
        EXPECT_EQ(r.bottom - r.top, b.height);
    }
}

TEST(Orientation, PixelTurnPutsEveryPixelWhereItsBoxMaps) {
    const LONG pw = 5, ph = 3;
    std::vector<uint8_t> plane(pw * ph);
    for (LONG i = 0; i < pw * ph; ++i) plane[i] = static_cast<uint8_t>(i + 1);
    for (int o = 0; o < kOrientationCount; ++o) {
        SCOPED_TRACE(o);
        const LONG W = (o & 1) ? ph : pw, H = (o & 1) ? pw : ph;
        std::vector<uint8_t> window(W * H, 0);
        TurnPixels(o, plane.data(), pw, ph, pw, window.data(), W, 1);
        for (LONG y = 0; y < ph; ++y)
            for (LONG x = 0; x < pw; ++x) {
                RECT r = MapPixelRect(o, {x, y, x + 1, y + 1}, W, H);
                ASSERT_EQ(r.right - r.left, 1);
                ASSERT_EQ(r.bottom - r.top, 1);
                EXPECT_EQ(window[r.top * W + r.left], plane[y * pw + x]) << x << "," << y;
            }
    }
}

TEST(Orientation, PixelTurnOfEverySizeAndDepthMatchesTheBoxMapping) {
    // Sizes on both sides of the turn's tiles, padded rows, and every pixel size the callers use.
    const struct { LONG w, h; } sizes[] = {{1, 1}, {2, 1}, {31, 33}, {64, 64}, {70, 33}, {33, 97}};
    for (const auto& size : sizes)
        for (int bpp : {1, 2, 3, 4, 6})
            for (int o = 0; o < kOrientationCount; ++o) {
                SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " bpp " << bpp << " o " << o);
                const LONG pw = size.w, ph = size.h, pstride = pw * bpp + 5;
                const LONG W = (o & 1) ? ph : pw, H = (o & 1) ? pw : ph, wstride = W * bpp + 3;
                std::vector<uint8_t> plane(size_t(pstride) * ph);
                for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(i * 13 + 1);
                std::vector<uint8_t> window(size_t(wstride) * H, 0xEE), want(window);
                for (LONG y = 0; y < ph; ++y)
                    for (LONG x = 0; x < pw; ++x) {
                        RECT r = MapPixelRect(o, {x, y, x + 1, y + 1}, W, H);
                        std::memcpy(&want[size_t(r.top) * wstride + size_t(r.left) * bpp],
                                    &plane[size_t(y) * pstride + size_t(x) * bpp], size_t(bpp));
                    }
                TurnPixels(o, plane.data(), pw, ph, pstride, window.data(), wstride, bpp);
                // The padding past each window row stays untouched as well.
                ASSERT_EQ(window, want);
            }
}

}  // namespace
}  // namespace lxkfull
