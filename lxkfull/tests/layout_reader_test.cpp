// Layout files applied to the key grid, and the character rule with dead keys and compositions.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/tests/device_fixture.h"
#include "lx/files.h"
#include "lx/kernel.h"
#include "lxkfull/layout_reader.h"

namespace {

using namespace lxkfull;
using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

// A layout file assembled a record at a time, little-endian.
struct FileBytes {
    // The builder methods append here and return the object, so calls can be chained. The order of
    // the calls is the order in the file.
    std::vector<uint8_t> bytes;

    FileBytes& Word(uint32_t w) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return *this;
    }
    // The count word includes the header word, hence size + 1. The header has the kind in its low
    // half and the flags in its high half, and an entry packs its pair the same way. Record(20, 2,
    // {{'Q', 0x263A}}) writes the words 2, 0x00020014 and 0x263A0051.
    FileBytes& Record(uint16_t kind, uint16_t flags, const Pairs& entries) {
        Word(static_cast<uint32_t>(entries.size() + 1));
        Word(kind | static_cast<uint32_t>(flags) << 16);
        for (auto [first, second] : entries) Word(first | static_cast<uint32_t>(second) << 16);
        return *this;
    }
    // A composition table has the same form as an assignment record. Its kind field holds the dead
    // key's id instead of 20 to 23.
    FileBytes& Table(uint16_t deadKey, const Pairs& pairs) { return Record(deadKey, 0, pairs); }
    // A count of zero ends the records. The bytes after it follow the end word and aren't needed
    // for a successful read: a file of just Word(0) loads too.
    FileBytes& End() {
        Word(0);
        bytes.insert(bytes.end(), {2, 'i', 0, 'd', 0, 1, 't', 0});
        return *this;
    }
};

// Ids of dead keys. A value from 1 to 18 in a slot or as the result of a composition means a dead
// key, not a character.
constexpr uint16_t kAcute = 2;
constexpr uint16_t kDiaeresis = 5;
constexpr KeyPos kKeyQ{3, 0};
constexpr KeyPos kKeyE{3, 2};
constexpr KeyPos kKeyO{3, 8};
constexpr KeyPos kKeyU{3, 6};
constexpr KeyPos kKeyX{5, 1};
constexpr KeyPos kKey1{2, 0};
constexpr KeyPos kKeyEquals{2, 11};

class LayoutTest : public ::testing::Test {
  protected:
    // Reads into the fixture's one state, so a second Load in a test starts from what the first
    // left behind. The reset tests depend on this.
    LayoutReadResult Load(const FileBytes& f) { return ReadLayoutFile(state_, f.bytes); }
    const std::array<uint16_t, kSlotCount>& Slots(KeyPos pos) { return state_.grid.At(pos)->slots; }
    // pending_ is updated by the call, so a dead key from one Press acts on the next Press of the
    // same test.
    std::u16string Press(KeyPos pos, uint32_t modifiers = 0, bool capital = false) {
        return CharacterOfKey(state_, pos.row, pos.index, modifiers, pending_, capital);
    }
    // The slots of a fresh grid come from the labels, which makes it the reference for a state
    // that has been reset.
    void ExpectAllKeysOnTheirLabels() {
        const KeyGrid fresh = MakeKeyGrid();
        for (KeyPos pos : CharacterKeys(fresh)) EXPECT_EQ(Slots(pos), fresh.At(pos)->slots);
        EXPECT_TRUE(state_.tables.empty());
    }

    LayoutState state_;
    // The dead key waiting for its next character, 0 when there is none.
    uint16_t pending_ = 0;
};

TEST_F(LayoutTest, WithoutLayoutShiftAndCapsBothGiveTheSecondLabel) {
    EXPECT_EQ(Press(kKey1), u"1");
    EXPECT_EQ(Press(kKey1, kModShift), u"!");
    EXPECT_EQ(Press(kKey1, kModCaps), u"!");
    EXPECT_EQ(Press(kKey1, 0, true), u"!");
    // The AltGr slot is empty and falls back to the label.
    EXPECT_EQ(Press(kKey1, kModAltGr), u"1");
    EXPECT_EQ(pending_, 0);
}

// Slots set to distinct values show which one each modifier state picks.
struct SlotCase {
    uint32_t modifiers;
    bool capital;
    char16_t expected;
};

class LayoutSlotChoice : public LayoutTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(LayoutSlotChoice, ShiftBeforeCapsBeforeAltGrBeforeNormal) {
    FileBytes f;
    // The four records reach the same key by different routes: kinds 20 and 22 match the label
    // "q", kind 21 the second label "Q", and kind 23 the virtual key 'Q'.
    f.Record(20, 0, {{'q', u'n'}}).Record(21, 0, {{'Q', u'S'}}).Record(22, 0, {{'q', u'C'}});
    f.Record(23, 0, {{'Q', u'G'}}).End();
    ASSERT_TRUE(Load(f).Ok());
    EXPECT_EQ(Press(kKeyQ, GetParam().modifiers, GetParam().capital), std::u16string(1, GetParam().expected));
}

// The capital argument acts like kModCaps, so it too yields to Shift and wins over AltGr. Ctrl
// with Alt isn't taken for AltGr and gives the normal slot.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutSlotChoice,
                         ::testing::Values(SlotCase{0, false, u'n'}, SlotCase{kModShift, false, u'S'},
                                           SlotCase{kModCaps, false, u'C'}, SlotCase{0, true, u'C'},
                                           SlotCase{kModAltGr, false, u'G'},
                                           SlotCase{kModShift | kModCaps, false, u'S'},
                                           SlotCase{kModShift | kModAltGr, true, u'S'},
                                           SlotCase{kModCaps | kModAltGr, false, u'C'},
                                           SlotCase{kModAltGr, true, u'C'},
                                           SlotCase{kModCtrl | kModAlt, false, u'n'}));

struct MatchCase {
    const char* name;
    uint16_t kind;
    uint16_t flags;
    uint16_t match;
    std::optional<KeyPos> changed;  // the key whose slot of the kind changes, none = ignored
};

class LayoutMatch : public LayoutTest, public ::testing::WithParamInterface<MatchCase> {};

// The whole grid is compared with a fresh one, slot by slot and function keys included, so a stray
// change anywhere fails the test.
TEST_P(LayoutMatch, EntryChangesOnlyTheFirstMatchingCharacterKey) {
    const MatchCase& c = GetParam();
    FileBytes f;
    f.Record(c.kind, c.flags, {{c.match, 0x263A}}).End();
    ASSERT_TRUE(Load(f).Ok());
    const KeyGrid fresh = MakeKeyGrid();
    // Kinds 20, 21, 22 and 23 fill the slots 0 to 3: normal, Shift, Caps and AltGr.
    const size_t slot = c.kind - 20u;
    for (size_t r = 0; r < kRowCount; ++r) {
        for (size_t k = 0; k < fresh.rows[r].size(); ++k) {
            const KeyPos pos{static_cast<int>(r), static_cast<int>(k)};
            const bool isChanged = c.changed && *c.changed == pos;
            for (size_t s = 0; s < kSlotCount; ++s) {
                const uint16_t want = isChanged && s == slot ? 0x263A : fresh.At(pos)->slots[s];
                EXPECT_EQ(Slots(pos)[s], want) << "key " << r << "," << k << " slot " << s;
            }
        }
    }
}

// Flag 2 switches kinds 20 to 22 from labels to virtual keys; kind 23 uses the virtual key without
// it. The last three cases guard against near misses: 0x20 is the space bar's virtual key, 'E' is
// the first letter of "Esc", and 0x0145 has the low byte of 'E' (0x45).
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutMatch,
    ::testing::Values(MatchCase{"NormalByLabel", 20, 0, 'q', kKeyQ},
                      MatchCase{"NormalByVirtualKey", 20, 2, 'Q', kKeyQ},
                      MatchCase{"NormalNotBySecondLabel", 20, 0, 'Q', std::nullopt},
                      MatchCase{"NormalByVirtualKeyOnlyWithFlag", 20, 2, 'q', std::nullopt},
                      MatchCase{"ShiftBySecondLabel", 21, 0, '!', kKey1},
                      MatchCase{"ShiftNotByLabel", 21, 0, '1', std::nullopt},
                      MatchCase{"ShiftByVirtualKey", 21, 2, 0xBB, kKeyEquals},
                      MatchCase{"CapsByLabel", 22, 0, 'e', kKeyE},
                      MatchCase{"CapsByVirtualKey", 22, 2, 'E', kKeyE},
                      MatchCase{"AltGrByVirtualKeyWithoutFlag", 23, 0, 'E', kKeyE},
                      MatchCase{"AltGrNeverByLabel", 23, 0, 'e', std::nullopt},
                      MatchCase{"FunctionKeysNeverMatchByVirtualKey", 20, 2, 0x20, std::nullopt},
                      MatchCase{"FunctionKeysNeverMatchByLabel", 20, 0, 'E', std::nullopt},
                      MatchCase{"VirtualKeyIsCompared16Bit", 23, 0, 0x0145, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, OnlyTheFirstOfTwoMatchingKeysChanges) {
    state_.grid.At(kKeyX)->label = u"q";  // a second key labelled "q", later in the grid
    FileBytes f;
    f.Record(20, 0, {{'q', u'\u0161'}}).End();
    ASSERT_TRUE(Load(f).Ok());
    EXPECT_EQ(Slots(kKeyQ)[kSlotNormal], 0x0161);
    // The slot holds 'q', not the usual 'x', because a read resets slots from the labels the grid
    // has now, and the label was changed above.
    EXPECT_EQ(Slots(kKeyX)[kSlotNormal], 'q');
}

// An empty label excludes a key even from kind 23, which matches by virtual key, so the search
// goes on to the later key.
TEST_F(LayoutTest, KeyWithoutLabelIsPassedOver) {
    state_.grid.At(kKeyQ)->label.clear();
    state_.grid.At(kKeyX)->flags = 'Q';  // the same virtual key on a later key
    FileBytes f;
    f.Record(23, 0, {{'Q', u'@'}}).End();
    ASSERT_TRUE(Load(f).Ok());
    EXPECT_EQ(Slots(kKeyQ)[kSlotAltGr], 0);
    EXPECT_EQ(Slots(kKeyX)[kSlotAltGr], '@');
}

TEST_F(LayoutTest, FileOfOnlyTheEndWordAndStringsKeepsTheLabels) {
    FileBytes f;
    f.End();
    const LayoutReadResult r = Load(f);
    EXPECT_TRUE(r.Ok());
    // The end word isn't counted as a record.
    EXPECT_EQ(r.records, 0u);
    ExpectAllKeysOnTheirLabels();
}

TEST_F(LayoutTest, EveryReadStartsFromTheLabels) {
    FileBytes layout;
    layout.Record(20, 0, {{'q', u'\u00FC'}}).Table(kAcute, {{'e', u'\u00E9'}}).End();
    ASSERT_TRUE(Load(layout).Ok());
    ASSERT_EQ(state_.tables.size(), 1u);
    // A file whose first record has n = 0 loads and leaves every key on its labels.
    FileBytes empty;
    empty.Word(0);
    EXPECT_TRUE(Load(empty).Ok());
    ExpectAllKeysOnTheirLabels();
    // A file that cannot be read at all still resets.
    ASSERT_TRUE(Load(layout).Ok());
    // With no bytes at all even the first count word is missing, so this is a short read.
    EXPECT_EQ(Load(FileBytes{}).status, LayoutReadStatus::kShortRead);
    ExpectAllKeysOnTheirLabels();
}

TEST_F(LayoutTest, RecordOf64WordsStopsReadingAndEarlierRecordsStay) {
    FileBytes f;
    f.Record(20, 0, {{'q', u'1'}}).Table(kAcute, {{'e', u'\u00E9'}});
    // 63 entries and the header make 64 words, one more than the limit. 'w' must keep its label,
    // so the long record isn't applied in part, and 'e' must too, so reading doesn't resume after
    // it.
    f.Record(20, 0, Pairs(63, {'w', u'2'}));  // n = 64
    f.Record(20, 0, {{'e', u'3'}}).End();
    const LayoutReadResult r = Load(f);
    EXPECT_EQ(r.status, LayoutReadStatus::kRecordTooLong);
    EXPECT_EQ(r.records, 2u);
    EXPECT_EQ(Slots(kKeyQ)[kSlotNormal], '1');
    EXPECT_EQ(state_.tables.size(), 1u);
    EXPECT_EQ(Slots({3, 1})[kSlotNormal], 'w');
    EXPECT_EQ(Slots(kKeyE)[kSlotNormal], 'e');
}

TEST_F(LayoutTest, RecordOf63WordsIsRead) {
    // 62 entries and the header make 63 words, the longest record accepted. The fillers assign 'z'
    // to itself, and the one visible change sits in the last entry, which proves the record is
    // read to its end.
    Pairs entries(62, {'z', u'z'});
    entries.back() = {'w', u'\u0175'};
    FileBytes f;
    f.Record(20, 0, entries).End();
    EXPECT_TRUE(Load(f).Ok());
    EXPECT_EQ(Slots({3, 1})[kSlotNormal], 0x0175);
}

TEST_F(LayoutTest, TwentyThreeTablesAreKeptAndTheTwentyFourthFails) {
    FileBytes f;
    // Ids run from 1 to 18 and then start again at 1. Repeated ids still take a place each, since
    // tables aren't merged.
    for (uint16_t i = 0; i < 23; ++i)
        f.Table(static_cast<uint16_t>(1 + i % 18), {{'a', static_cast<uint16_t>(0x100 + i)}});
    // Assignment records in any number do not count against the tables.
    for (int i = 0; i < 40; ++i) f.Record(20, 0, {{'q', u'Q'}});
    // The file is ended on a copy, because f itself goes on to receive the table that is one too
    // many.
    FileBytes ok = f;
    ok.End();
    EXPECT_TRUE(Load(ok).Ok());
    EXPECT_EQ(state_.tables.size(), 23u);

    f.Table(kAcute, {{'e', u'\u00E9'}}).Record(20, 0, {{'w', u'!'}}).End();
    const LayoutReadResult r = Load(f);
    EXPECT_EQ(r.status, LayoutReadStatus::kTooManyTables);
    // 23 tables and 40 assignments were read before the failure. The last table kept is the one
    // with i = 22, hence the value 0x116, and the 'w' record after the failing table has no
    // effect.
    EXPECT_EQ(r.records, 63u);
    ASSERT_EQ(state_.tables.size(), 23u);
    EXPECT_EQ(state_.tables.back().pairs, (Pairs{{'a', 0x116}}));
    EXPECT_EQ(Slots({3, 1})[kSlotNormal], 'w');
}

TEST_F(LayoutTest, TablesKeepTheirHeaderAndPairsInOrder) {
    FileBytes f;
    // The first table has no pairs, so its words are 1 and 0. The zero header doesn't end the
    // file, since the end is told by the count word. Neither 0 nor 40000 is a displayable dead key
    // id, yet both are stored as they stand.
    f.Table(0, {}).Table(40000, {{'a', 'b'}, {'c', 'd'}}).End();
    ASSERT_TRUE(Load(f).Ok());
    ASSERT_EQ(state_.tables.size(), 2u);
    EXPECT_EQ(state_.tables[0].deadKey, 0);
    EXPECT_TRUE(state_.tables[0].pairs.empty());
    EXPECT_EQ(state_.tables[1].deadKey, 40000);
    EXPECT_EQ(state_.tables[1].pairs, (Pairs{{'a', 'b'}, {'c', 'd'}}));
}

// Every truncation of a good file fails with a short read and keeps exactly the whole records before the cut.
TEST_F(LayoutTest, TruncatedFileKeepsTheWholeRecordsBeforeTheCut) {
    // The records take 12, 16 and 12 bytes, so they end at 12, 28 and 40, and the end word brings
    // the file to 44. A cut at 30 keeps two records: 'q' is changed and one table is there, but
    // 'W' isn't changed.
    FileBytes f;
    f.Record(20, 0, {{'q', u'1'}});
    const size_t end1 = f.bytes.size();
    f.Table(kAcute, {{'e', u'\u00E9'}, {'a', u'\u00E1'}});
    const size_t end2 = f.bytes.size();
    f.Record(21, 0, {{'W', u'2'}});
    const size_t end3 = f.bytes.size();
    f.Word(0);
    // The full size is left out of the loop, as that file would load. Sizes 40 to 43 hold the
    // three records but lack a whole end word, which is still a short read.
    for (size_t size = 0; size < f.bytes.size(); ++size) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> cut(f.bytes.begin(), f.bytes.begin() + static_cast<ptrdiff_t>(size));
        const LayoutReadResult r = ReadLayoutFile(state_, cut);
        EXPECT_EQ(r.status, LayoutReadStatus::kShortRead);
        EXPECT_EQ(r.records, size >= end3 ? 3u : size >= end2 ? 2u : size >= end1 ? 1u : 0u);
        EXPECT_EQ(Slots(kKeyQ)[kSlotNormal], size >= end1 ? '1' : 'q');
        EXPECT_EQ(state_.tables.size(), size >= end2 ? 1u : 0u);
        EXPECT_EQ(Slots({3, 1})[kSlotShift], size >= end3 ? '2' : 'W');
    }
}

// A layout with acute on "=", diaeresis on Shift+"=", and compositions.
class DeadKeyTest : public LayoutTest {
  protected:
    void SetUp() override {
        FileBytes f;
        // 0xBB is the virtual key of the "=" key, and flag 2 makes both records match by it.
        f.Record(20, 2, {{0xBB, kAcute}}).Record(21, 2, {{0xBB, kDiaeresis}});
        // The pair for 'o' gives a dead key id instead of a character, for the test of chained
        // dead keys.
        f.Table(kAcute, {{'e', u'\u00E9'}, {'E', u'\u00C9'}, {'o', kDiaeresis}});
        f.Table(kDiaeresis, {{'u', u'\u00FC'}, {'o', u'\u00F6'}});
        // The 'X' for 'e' shows up if the tables are searched in the wrong order. The pair for 'u'
        // exists in no earlier acute table.
        f.Table(kAcute, {{'e', u'X'}, {'u', u'\u00FA'}});  // a later table for the same dead key
        f.End();
        ASSERT_TRUE(Load(f).Ok());
    }
};

// A dead key returns its display character at once and becomes pending. The next character key is
// looked up in the tables and clears it, so the third press gives a plain "e".
TEST_F(DeadKeyTest, AcuteThenEComposes) {
    EXPECT_EQ(Press(kKeyEquals), u"\u00B4");
    EXPECT_EQ(pending_, kAcute);
    EXPECT_EQ(Press(kKeyE), u"\u00E9");
    EXPECT_EQ(pending_, 0);
    EXPECT_EQ(Press(kKeyE), u"e");
}

// The slot is chosen first and its character is then looked up, so with Shift the pair for 'E'
// applies, not the one for 'e'.
TEST_F(DeadKeyTest, CompositionUsesTheChosenSlot) {
    Press(kKeyEquals);
    EXPECT_EQ(Press(kKeyE, kModShift), u"\u00C9");
}

TEST_F(DeadKeyTest, KeyWithoutAPairGivesItsOwnCharacter) {
    Press(kKeyEquals);
    EXPECT_EQ(Press(kKeyX), u"x");
    EXPECT_EQ(pending_, 0);
}

TEST_F(DeadKeyTest, ResultBelow19MakesTheNextDeadKeyPending) {
    Press(kKeyEquals);
    // The acute table turns 'o' into 5, which is below 19, so the press shows the diaeresis and
    // leaves it pending. The 'u' that follows is then looked up in the diaeresis table.
    EXPECT_EQ(Press(kKeyO), u"\u00A8");
    EXPECT_EQ(pending_, kDiaeresis);
    EXPECT_EQ(Press(kKeyU), u"\u00FC");
    EXPECT_EQ(pending_, 0);
}

// A table for the right dead key that lacks the pair doesn't end the search; later tables with the
// same id are tried as well.
TEST_F(DeadKeyTest, TablesAreSearchedInLoadOrder) {
    Press(kKeyEquals);
    EXPECT_EQ(Press(kKeyE), u"\u00E9");  // the first table's pair, not the later one's
    Press(kKeyEquals);
    EXPECT_EQ(Press(kKeyU), u"\u00FA");  // found only in the later table
}

TEST_F(DeadKeyTest, ASecondDeadKeyReplacesThePendingOne) {
    Press(kKeyEquals);
    EXPECT_EQ(Press(kKeyEquals, kModShift), u"\u00A8");
    EXPECT_EQ(pending_, kDiaeresis);
    EXPECT_EQ(Press(kKeyO), u"\u00F6");
}

// Even space doesn't complete or cancel a dead key. Positions outside the grid, row 9 and index 12
// of a twelve-key row, give an empty string and leave it pending too.
TEST_F(DeadKeyTest, FunctionKeysGiveTheirLabelAndLeaveTheDeadKeyPending) {
    Press(kKeyEquals);
    EXPECT_EQ(Press({1, 0}), u"Tab");
    EXPECT_EQ(Press({6, 2}, kModShift), u" ");
    EXPECT_EQ(pending_, kAcute);
    EXPECT_EQ(Press({9, 0}), u"");
    EXPECT_EQ(Press({2, 12}), u"");
    EXPECT_EQ(pending_, kAcute);
}

TEST_F(LayoutTest, EmptySlotFallsBackToTheLabelNotTheSecondLabel) {
    FileBytes f;
    // The value 0 empties the Shift slot, which held 'Q' from the second label.
    f.Record(21, 0, {{'Q', 0}}).End();
    ASSERT_TRUE(Load(f).Ok());
    EXPECT_EQ(Press(kKeyQ, kModShift), u"q");
}

TEST_F(LayoutTest, DeadKeyIdsShowTheirDisplayCharacters) {
    const char16_t display[19] = {u' ',      u'\u02C7', u'\u00B4', u'\u0060', u'\u005E', u'\u00A8', u'\u007E',
                                  u'\u00B0', u'\u00B8', u'\u02DD', u'\u02DB', u'\u002D', u'\u02D8', u'\u02D9',
                                  u'\u00A8', u'\u0384', u'\u0385', u'\u02C9', u' '};
    for (uint16_t id = 1; id < 19; ++id) {
        // The slot is written directly, without a layout file. The pending id is cleared for every
        // round so that the previous dead key can't affect this one.
        state_.grid.At(kKeyQ)->slots[kSlotAltGr] = id;
        pending_ = 0;
        EXPECT_EQ(Press(kKeyQ, kModAltGr), std::u16string(1, display[id])) << "id " << id;
        EXPECT_EQ(pending_, id);
    }
    // A slot holding 19 is a plain character.
    state_.grid.At(kKeyQ)->slots[kSlotAltGr] = 19;
    // 19 is the first value treated as a character, one past the last dead key id.
    EXPECT_EQ(Press(kKeyQ, kModAltGr), std::u16string(1, char16_t{19}));
    EXPECT_EQ(pending_, 0);
    EXPECT_EQ(DeadKeyDisplayChar(0), u' ');
}

class LayoutOnDevice : public lx::test::DeviceTest {};

TEST_F(LayoutOnDevice, ReadsADeviceFileAndResetsWhenItIsMissing) {
    FileBytes f;
    f.Record(20, 0, {{'q', u'\u0161'}}).Table(kAcute, {{'e', u'\u00E9'}}).End();
    const std::vector<uint8_t> bytes = f.bytes;
    OnDeviceVoid([&] {
        HANDLE w = CreateFileW(u"\\cz.ppk", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(w, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(w, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        // The file was opened for writing without sharing, so it must be closed before it can be
        // opened again below.
        CloseHandle(w);

        LayoutState state;
        // This handle stays open during the read and shares reading alone. The reader's own open
        // must therefore ask for read access and allow other readers, or it would fail.
        HANDLE other =
            CreateFileW(u"\\cz.ppk", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(ReadLayoutFileFromPath(state, u"\\cz.ppk").Ok());
        CloseHandle(other);
        EXPECT_EQ(state.grid.At(kKeyQ)->slots[kSlotNormal], 0x0161);
        EXPECT_EQ(state.tables.size(), 1u);

        // The state still holds the layout read above, so this shows that a failed open resets the
        // slots and drops the tables as well.
        EXPECT_EQ(ReadLayoutFileFromPath(state, u"\\missing.ppk").status, LayoutReadStatus::kCannotOpen);
        EXPECT_EQ(state.grid.At(kKeyQ)->slots[kSlotNormal], 'q');
        EXPECT_TRUE(state.tables.empty());
    });
}

}  // namespace
