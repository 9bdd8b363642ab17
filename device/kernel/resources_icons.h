// Icon and cursor resources: the group directory (RT_GROUP_ICON, RT_GROUP_CURSOR) that lists the images
// of one icon, the choice of the image for a size, and the images themselves (RT_ICON, RT_CURSOR) as
// windres stores them: a DIB of twice the icon's height (colour rows, then the 1-bit AND mask) or a PNG.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "lx/base.h"

namespace lx {

class ResourceSet;

// The sets that a module's resource look-ups search, in order: the translated resource library set for it
// (SetModuleResourceLibrary), then the module's own chain (ModuleResourceChain). A null handle names the
// calling process's program.
std::vector<std::shared_ptr<const ResourceSet>> ResourceLookupChain(HMODULE module);

// Icons are at most 256 pixels on a side, as the group's one-byte sizes say (0 stands for 256).
constexpr int kMaxIconSide = 256;

struct IconGroupEntry {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    uint32_t bytes = 0;  // what the group says the image holds
    uint16_t id = 0;     // the RT_ICON (RT_CURSOR) name of the image
};

// The entries of a group directory; nullopt when the data is not a group of that kind (reserved word not
// 0, type not 1 for icons or 2 for cursors), has no entry, or its count runs past the data.
std::optional<std::vector<IconGroupEntry>> ParseIconGroup(std::span<const uint8_t> data, bool cursor = false);

// The index of the entry to draw at cx by cy pixels: the nearest size (the sum of both differences),
// the larger of two equally near, then the deepest colours. The entries must not be empty.
size_t ChooseIconEntry(std::span<const IconGroupEntry> entries, int cx, int cy);

// One decoded image: pixels as 0xAARRGGBB, top-down, and the AND mask (1 where the image lets what is
// beneath show through, XORed with the colour as the platform draws it). Icons with an alpha channel
// have `alpha` set and are blended by it; the mask then stands for fully transparent pixels.
struct IconImage {
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::vector<uint32_t> argb;
    std::vector<uint8_t> mask;
};

// Whether an image resource holds a PNG, which the picture decoder reads.
bool IsPngIconImage(std::span<const uint8_t> data);

// Decodes a DIB image of an icon (cursor images begin with their hot spot, which `cursor` skips):
// BI_RGB at 1, 4, 8, 24 or 32 bits, at most kMaxIconSide on a side. nullopt for a header, palette,
// colour rows or mask that do not fit the data, a zero or negative size, or another format.
std::optional<IconImage> DecodeIconImage(std::span<const uint8_t> data, bool cursor = false);

}  // namespace lx
