// Skin packages for the keyboard's tests and benchmarks, made without a zip library: stored (uncompressed)
// entries with their CRC-32, small BMP pictures of plain colours, and the product's skin folders read from
// the source tree.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lxkfull::testpack {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline uint32_t Crc32(const std::string& data) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

inline void Put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A zip archive of the entries in order, every one stored.
inline std::string StoredZip(const Entries& entries) {
    std::string out, central;
    for (const auto& [name, data] : entries) {
        const uint32_t offset = uint32_t(out.size()), crc = Crc32(data), size = uint32_t(data.size());
        Put32(out, 0x04034b50u);
        Put16(out, 20);    // version needed
        Put16(out, 0);     // flags
        Put16(out, 0);     // stored
        Put16(out, 0);     // time
        Put16(out, 0x21);  // 1980-01-01
        Put32(out, crc);
        Put32(out, size);
        Put32(out, size);
        Put16(out, uint32_t(name.size()));
        Put16(out, 0);
        out += name;
        out += data;

        Put32(central, 0x02014b50u);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0x21);
        Put32(central, crc);
        Put32(central, size);
        Put32(central, size);
        Put16(central, uint32_t(name.size()));
        Put16(central, 0);  // extra
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, 0);  // external attributes
        Put32(central, offset);
        central += name;
    }
    const uint32_t centralOffset = uint32_t(out.size());
    out += central;
    Put32(out, 0x06054b50u);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint32_t(entries.size()));
    Put16(out, uint32_t(entries.size()));
    Put32(out, uint32_t(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

// A 24-bit BMP whose pixel (x, y) (top-down) has the colour reference pixel(x, y) (red in the low byte).
inline std::string Bmp(int width, int height, const std::function<uint32_t(int, int)>& pixel) {
    const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u, bytes = stride * uint32_t(height);
    std::string out = "BM";
    Put32(out, 54 + bytes);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));  // bottom-up
    Put16(out, 1);
    Put16(out, 24);
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixel(x, y);
            row += char((c >> 16) & 0xFF);
            row += char((c >> 8) & 0xFF);
            row += char(c & 0xFF);
        }
        row.resize(stride, '\0');
        out += row;
    }
    return out;
}

inline std::string SolidBmp(int width, int height, uint32_t color) {
    return Bmp(width, height, [color](int, int) { return color; });
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The product's skin folders (product/skins/<name>), found from this header's place in the tree.
inline std::filesystem::path ProductSkin(const std::string& name) {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "product" / "skins" / name;
}

// A skin folder's top-level files as package entries, the descriptor first.
inline Entries FolderEntries(const std::filesystem::path& folder) {
    Entries entries;
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        if (item.is_regular_file()) files.push_back(item.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        auto entry = std::make_pair(file.filename().string(), ReadFile(file));
        if (entry.first == "lxtheme.ini")
            entries.insert(entries.begin(), std::move(entry));
        else
            entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace lxkfull::testpack
