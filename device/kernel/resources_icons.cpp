/*
 * Turns raw icon and cursor resource bytes into pixels. ParseIconGroup checks and unpacks a group
 * directory, ChooseIconEntry picks one of its entries by size, and the id of that entry names the
 * image to load. DecodeIconImage then turns a DIB image into ARGB pixels and a mask, while
 * IsPngIconImage spots PNG images, which need another decoder. The functions keep no state, and
 * bytes that fail a check give nullopt rather than a partial result.
 */
#include "kernel/resources_icons.h"

#include <cstdlib>
#include <cstring>

namespace lx {
namespace {

constexpr size_t kGroupHeader = 6;
constexpr size_t kGroupEntry = 14;
constexpr size_t kInfoHeader = 40;

// Copying through memcpy lets a field sit at any address, aligned or not; the caller must have
// checked that the bytes exist.
uint16_t Read16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

std::optional<std::vector<IconGroupEntry>> ParseIconGroup(std::span<const uint8_t> data, bool cursor) {
    if (data.size() < kGroupHeader) return std::nullopt;
    const uint8_t* p = data.data();
    uint16_t count = Read16(p + 4);
    if (Read16(p) != 0 || Read16(p + 2) != (cursor ? 2 : 1) || count == 0) return std::nullopt;
    // A count that claims more entries than the data holds is a lie, and nothing of it is trusted.
    if ((data.size() - kGroupHeader) / kGroupEntry < count) return std::nullopt;
    std::vector<IconGroupEntry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Entry 2 begins at 6 + 2 * 14 = 34 and ends at 48, which the count check above has shown
        // to lie inside the data.
        const uint8_t* e = p + kGroupHeader + i * kGroupEntry;
        IconGroupEntry entry;
        if (cursor) {
            // Cursor groups keep word sizes, the height doubled as in the image's own header.
            entry.width = Read16(e);
            entry.height = Read16(e + 2) / 2;
        } else {
            entry.width = e[0] == 0 ? kMaxIconSide : e[0];
            entry.height = e[1] == 0 ? kMaxIconSide : e[1];
        }
        entry.bitCount = Read16(e + 6);
        entry.bytes = Read32(e + 8);
        entry.id = Read16(e + 12);
        entries.push_back(entry);
    }
    return entries;
}

// One pass keeps the best entry so far, and an entry must be strictly better to replace it, so
// full ties go to the earlier one. Asked for 40 by 40, sizes 32 and 48 are both 16 away, and 48
// wins.
size_t ChooseIconEntry(std::span<const IconGroupEntry> entries, int cx, int cy) {
    size_t best = 0;
    auto better = [&](const IconGroupEntry& a, const IconGroupEntry& b) {
        long da = std::labs(long(a.width) - cx) + std::labs(long(a.height) - cy);
        long db = std::labs(long(b.width) - cx) + std::labs(long(b.height) - cy);
        if (da != db) return da < db;
        // Of two equally near, the larger shrinks with less loss than the smaller grows.
        if (a.width * a.height != b.width * b.height) return a.width * a.height > b.width * b.height;
        return a.bitCount > b.bitCount;
    };
    for (size_t i = 1; i < entries.size(); ++i) {
        if (better(entries[i], entries[best])) best = i;
    }
    return best;
}

bool IsPngIconImage(std::span<const uint8_t> data) {
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return data.size() >= sizeof kSignature && std::memcmp(data.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<IconImage> DecodeIconImage(std::span<const uint8_t> data, bool cursor) {
    if (cursor) {
        if (data.size() < 4) return std::nullopt;
        data = data.subspan(4);
    }
    if (data.size() < kInfoHeader) return std::nullopt;
    const uint8_t* h = data.data();
    uint32_t headerSize = Read32(h);
    int32_t width = int32_t(Read32(h + 4));
    int32_t doubledHeight = int32_t(Read32(h + 8));
    uint16_t bpp = Read16(h + 14);
    uint32_t compression = Read32(h + 16);
    uint32_t colorsUsed = Read32(h + 32);
    if (headerSize < kInfoHeader || headerSize > data.size()) return std::nullopt;
    // The height counts the colour rows and the mask rows; icons are stored bottom-up.
    if (width <= 0 || doubledHeight <= 0 || doubledHeight % 2 != 0) return std::nullopt;
    int32_t height = doubledHeight / 2;
    if (width > kMaxIconSide || height > kMaxIconSide) return std::nullopt;
    if (compression != 0) return std::nullopt;  // BI_RGB only
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;

    size_t pos = headerSize;
    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        // Zero colours used means a full palette, 16 entries at 4 bits; a larger count than the
        // depth can index is refused.
        size_t count = colorsUsed != 0 ? colorsUsed : size_t{1} << bpp;
        if (count > (size_t{1} << bpp)) return std::nullopt;
        // Dividing the remaining bytes avoids an overflowing product, and `pos` is at most the
        // data size here, so the subtraction cannot wrap.
        if ((data.size() - pos) / 4 < count) return std::nullopt;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = h + pos + i * 4;
            palette.push_back(0xFF000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0]);
        }
        pos += count * 4;
    }
    // Rows are padded to whole DWORDs: 17 pixels at 4 bits are 68 bits, so 12 bytes, and their
    // mask row takes 4.
    const size_t colorStride = ((size_t(width) * bpp + 31) / 32) * 4;
    const size_t maskStride = ((size_t(width) + 31) / 32) * 4;
    if ((data.size() - pos) / colorStride < size_t(height)) return std::nullopt;
    const size_t colorAt = pos;
    const size_t maskAt = pos + colorStride * size_t(height);
    // Images with an alpha channel may leave the mask out; every other image needs it whole.
    const bool hasMask = (data.size() - maskAt) / maskStride >= size_t(height);
    if (!hasMask && bpp != 32) return std::nullopt;

    IconImage image;
    image.width = width;
    image.height = height;
    image.argb.resize(size_t(width) * size_t(height));
    image.mask.resize(image.argb.size());
    bool anyAlpha = false;
    for (int32_t y = 0; y < height; ++y) {
        // Row 0 of the output is the last one stored, which turns the bottom-up image top-down.
        const uint8_t* row = h + colorAt + colorStride * size_t(height - 1 - y);
        const uint8_t* maskRow = hasMask ? h + maskAt + maskStride * size_t(height - 1 - y) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v;
            if (bpp <= 8) {
                size_t bit = size_t(x) * bpp;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 2 is bit 8, so byte
                // 1 shifted by 4, and x = 3 is the same byte shifted by 0.
                uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A short palette can leave an index without a colour; it becomes opaque black.
                v = index < palette.size() ? palette[index] : 0xFF000000u;
            } else if (bpp == 24) {
                const uint8_t* q = row + size_t(x) * 3;
                v = 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
            } else {
                v = Read32(row + size_t(x) * 4);
                if ((v >> 24) != 0) anyAlpha = true;
            }
            size_t at = size_t(y) * size_t(width) + size_t(x);
            image.argb[at] = v;
            image.mask[at] = maskRow ? (maskRow[x / 8] >> (7 - x % 8)) & 1 : 0;
        }
    }
    if (bpp == 32) {
        // A 32-bit image whose fourth bytes are all zero has no alpha channel: the mask alone decides.
        image.alpha = anyAlpha;
        for (size_t i = 0; i < image.argb.size(); ++i) {
            if (!anyAlpha) {
                image.argb[i] |= 0xFF000000u;
            } else if (!hasMask) {
                // Without a stored mask, fully transparent pixels supply it; a stored mask is kept
                // as it is.
                image.mask[i] = (image.argb[i] >> 24) == 0 ? 1 : 0;
            }
        }
        // With neither alpha nor mask, nothing says which pixels are transparent.
        if (!anyAlpha && !hasMask) return std::nullopt;
    }
    return image;
}

}  // namespace lx
