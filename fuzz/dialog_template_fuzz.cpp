// Fuzzes the reader of dialog templates (both forms) as modules anyone can put on the device carry them:
// whatever the bytes, the reader stays inside them and what it hands back holds together.
#include <cstddef>
#include <cstdint>
#include <span>

#include "user/dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    auto t = lx::user::ParseDialogTemplate(input);
    if (!t) return 0;
    if (t->size > size) __builtin_trap();
    // Each item takes bytes of its own, so no template holds more items than bytes.
    if (t->items.size() > size) __builtin_trap();
    volatile size_t sink = t->title.size() + t->face.size();
    for (const auto& item : t->items) {
        if (item.cls.Empty()) __builtin_trap();
        // The creation data starts with its own size word.
        if (!item.data.empty() && size_t(item.data[0] | (item.data[1] << 8)) + 2 != item.data.size())
            __builtin_trap();
        sink = sink + item.text.name.size() + lx::user::ClassOfOrdinal(item.cls.ordinal).size();
    }
    (void)sink;
    return 0;
}
