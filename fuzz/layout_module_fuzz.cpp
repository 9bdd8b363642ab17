// Fuzzes the keyboard module's layout reader: the record run applied to the key grid and the composition
// tables, then the character rule over every key and modifier state with the dead keys the file made.
// Build (not part of the default build):
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Ilxkfull -Icommon/layout -Idevice/api
//       fuzz/layout_module_fuzz.cpp lxkfull/keygrid.cpp lxkfull/layout_reader.cpp
//       common/layout/layout_names.cpp -Lbuild/dev/out/lib -llxdevice
#include <cstddef>
#include <cstdint>
#include <span>

#include "layout_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lxkfull::LayoutState state;
    const lxkfull::LayoutReadResult result =
        lxkfull::ReadLayoutFile(state, std::span<const uint8_t>(data, size));
    if (state.tables.size() > lxlayout::kMaxCompositionTables) __builtin_trap();
    for (const lxkfull::CompositionTable& table : state.tables)
        if (table.pairs.size() >= lxlayout::kMaxRecordWords) __builtin_trap();
    if (result.records * 8 > size) __builtin_trap();  // every record applied took at least 8 bytes

    const uint32_t states[] = {0, lxkfull::kModShift, lxkfull::kModCaps, lxkfull::kModAltGr,
                               lxkfull::kModShift | lxkfull::kModAltGr};
    uint16_t pending = 0;
    // Two rounds so that dead keys left pending by one key meet every other key.
    for (int round = 0; round < 2; ++round) {
        for (int row = -1; row <= static_cast<int>(lxkfull::kRowCount); ++row) {
            for (int key = -1; key <= static_cast<int>(lxkfull::kMaxKeysPerRow); ++key) {
                for (uint32_t modifiers : states) {
                    const lxkfull::Key* k = state.grid.At(row, key);
                    const std::u16string text =
                        lxkfull::CharacterOfKey(state, row, key, modifiers, pending, round == 1);
                    if (k == nullptr && !text.empty()) __builtin_trap();
                    if (k != nullptr && !k->IsFunction() && text.size() != 1) __builtin_trap();
                    if (pending >= lxkfull::kDeadKeyLimit) __builtin_trap();
                }
            }
        }
    }
    return 0;
}
