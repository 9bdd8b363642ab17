// Fuzzes the reader of menu templates behind LoadMenuW: MENU and MENUEX data as modules carry it. The bytes
// sit in a buffer of exactly their size, so a read past the end is caught; an accepted template keeps the
// reader's limits and reads back the same after being written out again in the extended form.
// Build for libFuzzer (not part of the default build):
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Idevice -Idevice/api fuzz/menu_fuzz.cpp
//       device/user/menu.cpp ... (link the device library)
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "user/menu.h"

namespace {

using lx::user::MenuTemplateItem;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Writes items as a MENUEX menu does.
void WriteEx(std::vector<uint8_t>& out, const std::vector<MenuTemplateItem>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuTemplateItem& item = items[i];
        Put32(out, item.type);
        Put32(out, item.state);
        Put32(out, item.id);
        Put16(out, (item.popup ? 1u : 0u) | (i + 1 == items.size() ? 0x80u : 0u));
        for (char16_t c : item.text) Put16(out, c);
        Put16(out, 0);
        while (out.size() % 4) out.push_back(0);
        if (item.popup) {
            Put32(out, 0);
            WriteEx(out, item.children);
        }
    }
}

size_t Check(const std::vector<MenuTemplateItem>& items, int depth, size_t size) {
    if (items.empty() || depth > lx::user::kMaxMenuDepth) __builtin_trap();
    size_t total = 0;
    for (const MenuTemplateItem& item : items) {
        if (item.text.size() * 2 > size) __builtin_trap();
        if (!item.popup && !item.children.empty()) __builtin_trap();
        total += 1 + (item.popup ? Check(item.children, depth + 1, size) : 0);
    }
    return total;
}

bool Same(const std::vector<MenuTemplateItem>& a, const std::vector<MenuTemplateItem>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const MenuTemplateItem &x = a[i], &y = b[i];
        // The extended form keeps no popup bit in the type, so it is compared without it.
        if ((x.type & ~0x10u) != y.type || x.state != y.state || x.id != y.id || x.popup != y.popup ||
            x.text != y.text || !Same(x.children, y.children))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> exact(data, data + size);
    auto items = lx::user::ParseMenuTemplate(std::span<const uint8_t>(exact.data(), exact.size()));
    if (!items) return 0;
    if (Check(*items, 1, size) > lx::user::kMaxMenuItems) __builtin_trap();
    std::vector<uint8_t> again;
    Put16(again, 1);
    Put16(again, 4);
    Put32(again, 0);
    WriteEx(again, *items);
    auto reread = lx::user::ParseMenuTemplate(again);
    if (!reread || !Same(*items, *reread)) __builtin_trap();
    return 0;
}
