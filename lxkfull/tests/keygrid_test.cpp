// The compiled-in key grid, its named keys and sticky list, scaling and hit testing.
#include <gtest/gtest.h>

#include <set>

#include "lxkfull/keygrid.h"

namespace {

using namespace lxkfull;

// Rows 2 to 5 are the four rows of twelve that hold the character keys. Rows 0, 1, 6 and 7 hold
// function keys of differing widths.
TEST(KeyGrid, RowsHoldTheirKeyCounts) {
    const KeyGrid grid = MakeKeyGrid();
    const uint16_t expected[kRowCount] = {5, 3, 12, 12, 12, 12, 4, 5};
    for (int r = 0; r < static_cast<int>(kRowCount); ++r) {
        EXPECT_EQ(grid.KeyCount(r), expected[r]) << "row " << r;
        EXPECT_LE(grid.KeyCount(r), kMaxKeysPerRow);
    }
    // Positions outside the grid give a count of 0 or a null key instead of an out-of-range
    // access. Row 8 is one past the last row, index 5 is one past the five keys of row 0, and both
    // numbers are signed, so negatives are tried too.
    EXPECT_EQ(grid.KeyCount(8), 0);
    EXPECT_EQ(grid.At(8, 0), nullptr);
    EXPECT_EQ(grid.At(0, 5), nullptr);
    EXPECT_EQ(grid.At(-1, 0), nullptr);
    EXPECT_EQ(grid.At(2, -1), nullptr);
}

// The character keys: one-character labels, nothing but the virtual key in the flags, 26 x 35 at
// x = 4 + 26 * key, and a virtual key of their own so that tools can name them by it.
TEST(KeyGrid, CharacterKeysFollowTheirRowPattern) {
    const KeyGrid grid = MakeKeyGrid();
    const int32_t rowY[] = {50, 85, 120, 155};
    std::set<uint8_t> virtualKeys;
    for (KeyPos pos : CharacterKeys(grid)) {
        const Key& key = *grid.At(pos);
        SCOPED_TRACE(testing::Message() << "key " << pos.row << "," << pos.index);
        // The row is asserted, not just expected, because it indexes rowY below: row 1 would read
        // before the array and row 6 past its end.
        ASSERT_GE(pos.row, 2);
        ASSERT_LE(pos.row, 5);
        EXPECT_EQ(key.label.size(), 1u);
        ASSERT_TRUE(key.secondLabel.has_value());
        EXPECT_EQ(key.secondLabel->size(), 1u);
        // No bit outside the virtual key may be set. The "1" key, for example, has flags of
        // exactly 0x31, while Esc carries 0x41 in its top byte.
        EXPECT_EQ(key.flags, key.VirtualKey());
        EXPECT_EQ(key.design.x, 4 + 26 * pos.index);
        EXPECT_EQ(key.design.y, rowY[pos.row - 2]);
        EXPECT_EQ(key.design.width, 26);
        EXPECT_EQ(key.design.height, 35);
        // The key at {2, 11} is the one exception. {5, 11} stands in the same column but keeps
        // style 3.
        EXPECT_EQ(key.pictureStyle, pos.row == 2 && pos.index == 11 ? 4 : 3);
        EXPECT_TRUE(virtualKeys.insert(key.VirtualKey()).second);
    }
    // Four rows of twelve make 48, less {4, 11}, which has virtual key 0x0D and no character. The
    // insert above fails on a repeated virtual key.
    EXPECT_EQ(virtualKeys.size(), 47u);
}

struct KeySpot {
    KeyPos pos;
    const char16_t* label;
    // An empty string differs from nullptr here: u"" expects a second label that is present but
    // empty, nullptr expects the optional to hold nothing.
    const char16_t* secondLabel;  // nullptr = none
    uint32_t flags;
    DesignBox box;
    uint16_t style;
    uint16_t icon;
};

// Spot checks of keys whose data is irregular.
TEST(KeyGrid, IrregularKeysCarryTheirData) {
    const KeySpot spots[] = {
        {{0, 0}, u"Esc", nullptr, 0x4100001B, {4, 4, 26, 20}, 1, 0},
        {{0, 1}, u"", u"", 0x4A000025, {30, 4, 26, 20}, 2, 3},
        {{0, 2}, u"", u"", 0x70000000, {254, 4, 10, 40}, 11, 0},
        {{0, 4}, u"", u"", 0x41000008, {290, 4, 26, 40}, 8, 5},
        {{1, 2}, u"", u"", 0x4A000028, {264, 24, 26, 20}, 2, 1},
        {{2, 0}, u"1", u"!", 0x31, {4, 50, 26, 35}, 3, 0},
        {{4, 10}, u"'", u"\"", 0xDE, {264, 120, 26, 35}, 3, 0},
        {{4, 11}, u"", u"", 0x4200000D, {290, 120, 26, 35}, 4, 6},
        {{5, 11}, u"\\", u"|", 0xDC, {290, 155, 26, 35}, 3, 0},
        {{6, 1}, u"Caps", nullptr, 0x71004014, {43, 196, 39, 20}, 5, 0},
        {{6, 2}, u" ", nullptr, 0x42000020, {82, 196, 156, 40}, 7, 0},
        {{6, 3}, u"Send", nullptr, 0x41000000, {238, 196, 78, 20}, 6, 0},
        {{7, 2}, u"Cs", nullptr, 0x41000800, {56, 216, 26, 20}, 1, 0},
        {{7, 3}, u"AltGr", nullptr, 0x610080A5, {238, 216, 39, 20}, 5, 0},
    };
    const KeyGrid grid = MakeKeyGrid();
    for (const KeySpot& s : spots) {
        SCOPED_TRACE(testing::Message() << "key " << s.pos.row << "," << s.pos.index);
        const Key* key = grid.At(s.pos);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->label, s.label);
        EXPECT_EQ(key->secondLabel.has_value(), s.secondLabel != nullptr);
        // The presence check above doesn't stop the test, so both sides are tested again before
        // the optional is dereferenced.
        if (s.secondLabel && key->secondLabel) {
            EXPECT_EQ(*key->secondLabel, s.secondLabel);
        }
        EXPECT_EQ(key->flags, s.flags);
        EXPECT_EQ(key->design.x, s.box.x);
        EXPECT_EQ(key->design.y, s.box.y);
        EXPECT_EQ(key->design.width, s.box.width);
        EXPECT_EQ(key->design.height, s.box.height);
        EXPECT_EQ(key->pictureStyle, s.style);
        EXPECT_EQ(key->icon, s.icon);
    }
}

TEST(KeyGrid, NamedKeysLeadToTheirKeys) {
    // The order is that of the name indexes. 0xA0 stands twice, so a virtual key doesn't identify
    // one name.
    const uint8_t virtualKeys[kNamedKeyCount] = {0x0D, 0x20, 0x08, 0xA0, 0xA0, 0x09, 0x26, 0x28, 0x25, 0x27};
    const KeyGrid grid = MakeKeyGrid();
    for (size_t name = 0; name < kNamedKeyCount; ++name) {
        auto pos = NamedKey(name);
        ASSERT_TRUE(pos.has_value());
        ASSERT_NE(grid.At(*pos), nullptr);
        EXPECT_EQ(grid.At(*pos)->VirtualKey(), virtualKeys[name]) << "name " << name;
    }
    EXPECT_EQ(NamedKey(kNamedKeyCount), std::nullopt);
    // The largest size_t catches a bounds check that adds one to the name, which would wrap round
    // to 0 and pass.
    EXPECT_EQ(NamedKey(static_cast<size_t>(-1)), std::nullopt);
}

TEST(KeyGrid, StickyListHoldsTheUnlockedModifiers) {
    // The list runs in grid order, by row and then by key. Caps at {6, 1} carries a modifier's
    // role too but is left out, so the list jumps from {6, 0} to {7, 0}.
    const std::vector<KeyPos> expected = {{6, 0}, {7, 0}, {7, 1}, {7, 3}};
    EXPECT_EQ(BuildStickyList(MakeKeyGrid()), expected);
}

TEST(KeyGrid, StickyListStopsAtTen) {
    KeyGrid grid = MakeKeyGrid();
    // This makes the twelve keys of row 3 candidates, ahead of the four usual ones in rows 6 and
    // 7. The first ten fill the list, so {3, 10}, {3, 11} and the later rows are dropped.
    for (Key& key : grid.rows[3]) key.flags |= kKeyModifier;
    const std::vector<KeyPos> sticky = BuildStickyList(grid);
    // Asserted because front() and back() are undefined on an empty vector.
    ASSERT_EQ(sticky.size(), kMaxStickyKeys);
    EXPECT_EQ(sticky.front(), (KeyPos{3, 0}));
    EXPECT_EQ(sticky.back(), (KeyPos{3, 9}));
}

struct ScaleCase {
    int32_t longSide, shortSide;
    KeyPos pos;
    RECT expected;
};

class KeyGridScale : public ::testing::TestWithParam<ScaleCase> {};

// Horizontal values scale by longSide / 320 and vertical ones by shortSide / 240. Right and bottom
// are sums of two scaled values: for {0, 4} at 640 x 480, left is 290 * 2 = 580 and right is 580 +
// 26 * 2 = 632.
TEST_P(KeyGridScale, EachProductIsTruncatedOnItsOwn) {
    const ScaleCase& c = GetParam();
    KeyGrid grid = MakeKeyGrid();
    ScaleGrid(grid, c.longSide, c.shortSide);
    const RECT& r = grid.At(c.pos)->rect;
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyGridScale,
    ::testing::Values(ScaleCase{320, 240, {6, 2}, {82, 196, 238, 236}},
                      ScaleCase{640, 480, {0, 4}, {580, 8, 632, 88}},
                      // 30 * 400 / 320 = 37.5 and 26 * 400 / 320 = 32.5: the right edge is 69, not 70.
                      ScaleCase{400, 240, {0, 1}, {37, 4, 69, 24}},
                      // 50 * 300 / 240 = 62.5 and 35 * 300 / 240 = 43.75: the bottom is 105, not 106.
                      ScaleCase{320, 300, {2, 0}, {4, 62, 30, 105}},
                      ScaleCase{320, 240, {0, 2}, {254, 4, 264, 44}}));

struct PointCase {
    int32_t x, y;
    std::optional<KeyPos> expected;
};

class KeyGridHit : public ::testing::TestWithParam<PointCase> {};

TEST_P(KeyGridHit, FirstKeyContainingThePointEdgesIncluded) {
    KeyGrid grid = MakeKeyGrid();
    // At 320 x 240 the scale is 1, so the rectangles equal the design boxes and the points below
    // can be read straight from the key data.
    ScaleGrid(grid, 320, 240);
    const PointCase& c = GetParam();
    EXPECT_EQ(KeyAtPoint(grid, c.x, c.y), c.expected);
}

// Edges belong to the key on both sides, so neighbours overlap by one line and grid order decides.
// At {238, 216} space ends, Send ends and AltGr begins; space, at {6, 2}, comes first.
INSTANTIATE_TEST_SUITE_P(Cases, KeyGridHit,
                         ::testing::Values(PointCase{4, 50, KeyPos{2, 0}},   // top-left corner
                                           PointCase{30, 70, KeyPos{2, 0}},  // shared edge: the earlier key
                                           PointCase{31, 70, KeyPos{2, 1}},
                                           PointCase{10, 85, KeyPos{2, 0}},    // shared row edge
                                           PointCase{238, 216, KeyPos{6, 2}},  // corner of space, Send, AltGr
                                           PointCase{258, 30, KeyPos{0, 2}},   // the tall display key
                                           PointCase{316, 236, KeyPos{7, 4}},  // bottom-right corner
                                           PointCase{317, 236, std::nullopt},
                                           PointCase{150, 30, std::nullopt},  // gap beside the edit box
                                           PointCase{3, 50, std::nullopt}, PointCase{-5, -5, std::nullopt}));

TEST(KeyGrid, KeysAreFoundByVirtualKeyAndLabel) {
    const KeyGrid grid = MakeKeyGrid();
    EXPECT_EQ(FindKeyByVirtualKey(grid, 'A'), (KeyPos{4, 0}));
    EXPECT_EQ(FindKeyByVirtualKey(grid, 0xDC), (KeyPos{5, 11}));
    // 0x71 is the top byte of the flags of Caps (0x71004014), whose virtual key is the low byte,
    // 0x14. A search over the wrong byte would find it.
    EXPECT_EQ(FindKeyByVirtualKey(grid, 0x71), std::nullopt);
    EXPECT_EQ(FindKeyByLabel(grid, u"Q"), (KeyPos{3, 0}));
    // The second label counts as well: this key's first label is a backslash. Labels are compared
    // whole, so "Esc" can be found too.
    EXPECT_EQ(FindKeyByLabel(grid, u"|"), (KeyPos{5, 11}));
    EXPECT_EQ(FindKeyByLabel(grid, u"Esc"), (KeyPos{0, 0}));
    EXPECT_EQ(FindKeyByLabel(grid, u"\u00E9"), std::nullopt);
}

}  // namespace
