// Fuzz target for the notes file reader and the edit control's line layout and word rules: any bytes
// decode to a text that encodes back to itself, and the layout of that text covers it in order.
//
// libFuzzer: clang++ -fsanitize=fuzzer,address,undefined with notes_file.cpp and the device library.

#include <cstdint>
#include <cstring>
#include <string>
#include "notes_file.h"
#include "user/edit.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text = notes::DecodeNotes(data, size);
    auto bytes = notes::EncodeNotes(text);
    if (notes::DecodeNotes(bytes.data(), bytes.size()) != text) __builtin_trap();
    int width = size ? data[0] % 64 : 0;
    auto lines = lx::user::LayoutLines(text, width, [&](size_t i, int x) {
        return text[i] == u'\t' ? (x / 16 + 1) * 16 - x : int(text[i] % 13);
    });
    size_t prev = 0;
    for (auto& l : lines) {
        if (l.start != prev || l.end < l.start || l.next < l.end || l.next > text.size()) __builtin_trap();
        prev = l.next;
    }
    if (prev != text.size() || lines.empty()) __builtin_trap();
    for (size_t i = 0; i <= text.size(); i += 1 + text.size() / 16) {
        auto [a, b] = lx::user::WordAt(text, i);
        if (a > b || b > text.size()) __builtin_trap();
        if (lx::user::WordStartBefore(text, i) > i ||
            lx::user::NextWordStart(text, i) < std::min(i, text.size()))
            __builtin_trap();
    }
    return 0;
}
