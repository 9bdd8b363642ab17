// Fuzzes the readers of icon and cursor resources: the group directories of a .res image, the choice of an
// image for a size and the images the group names (DIBs and PNGs), and both readers over the raw input.
// Build (not part of the default build): the fuzz preset (scripts/fuzz) links it with libFuzzer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gdi/pictures.h"
#include "kernel/resources.h"
#include "kernel/resources_icons.h"

namespace {

constexpr uint16_t kRtCursor = 1, kRtIcon = 3, kRtGroupCursor = 12, kRtGroupIcon = 14;

void CheckImage(const std::optional<lx::IconImage>& image) {
    if (!image) return;
    if (image->width <= 0 || image->height <= 0 || image->width > lx::kMaxIconSide ||
        image->height > lx::kMaxIconSide ||
        image->argb.size() != size_t(image->width) * size_t(image->height) ||
        image->mask.size() != image->argb.size())
        __builtin_trap();
    volatile uint32_t sink = 0;
    for (size_t i = 0; i < image->argb.size(); ++i) sink = sink ^ image->argb[i] ^ image->mask[i];
}

// What the icon loader does with a group: choose for the sizes programs ask for, then read the image from
// the set that holds the group.
void Exercise(const lx::ResourceSet& set) {
    for (const lx::ResourceEntry& e : set.Entries()) {
        if (!e.type.IsOrdinal()) continue;
        bool cursor = e.type.Ordinal() == kRtGroupCursor;
        if (!cursor && e.type.Ordinal() != kRtGroupIcon) continue;
        auto entries = lx::ParseIconGroup(e.data, cursor);
        if (!entries) continue;
        if (entries->empty()) __builtin_trap();
        for (int size : {16, 24, 32, 48, 64, 256}) {
            size_t pick = lx::ChooseIconEntry(*entries, size, size);
            if (pick >= entries->size()) __builtin_trap();
            const lx::ResourceEntry* image = set.Find(cursor ? kRtCursor : kRtIcon, (*entries)[pick].id, 0);
            if (!image) continue;
            if (lx::IsPngIconImage(image->data)) {
                lx::gdi::PictureLimits limits;
                limits.maxPixels = int64_t(lx::kMaxIconSide) * lx::kMaxIconSide;
                auto p = lx::gdi::DecodePng(image->data.data(), image->data.size(), limits);
                if (p && int64_t(p->width) * p->height > limits.maxPixels) __builtin_trap();
            } else {
                CheckImage(lx::DecodeIconImage(image->data, cursor));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    if (auto set = lx::ResourceSet::FromBytes(std::vector<uint8_t>(input.begin(), input.end())))
        Exercise(*set);
    // Each reader on its own, over the raw input.
    for (bool cursor : {false, true}) {
        if (auto entries = lx::ParseIconGroup(input, cursor)) {
            if (entries->empty() || lx::ChooseIconEntry(*entries, 32, 32) >= entries->size())
                __builtin_trap();
        }
        CheckImage(lx::DecodeIconImage(input, cursor));
    }
    return 0;
}
