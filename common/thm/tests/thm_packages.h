// Skin packages made for the tests: by minizip's zip side, by Python's zipfile and by Info-ZIP zip, plus
// surgery on the bytes of a finished archive for damaged and lying entries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zip.h>

namespace lx::thm::test {

struct ZipItem {
    std::string name;
    std::string data;
    bool stored = false;
};

inline std::string ReadHostFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteHostFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes the items in order with minizip's zip side.
inline void WriteZip(const std::filesystem::path& file, const std::vector<ZipItem>& items) {
    zipFile zip = zipOpen64(file.string().c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr) << file;
    for (const ZipItem& item : items) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        item.stored ? 0 : Z_DEFLATED, item.stored ? 0 : Z_DEFAULT_COMPRESSION,
                                        item.data.size() >= 0xFFFFFFFFu),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, item.data.data(), unsigned(item.data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Runs a shell command that makes a fixture; fails the test when it does not succeed.
inline void Shell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline uint32_t Get32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
inline uint16_t Get16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
inline void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Gives an archive without a comment the comment, which may hold any bytes.
inline std::string WithComment(std::string zip, const std::string& comment) {
    const size_t at = zip.size() - 22;
    EXPECT_EQ(Get32(zip, at), 0x06054b50u) << "no end record";
    zip[at + 20] = char(comment.size() & 0xFF);
    zip[at + 21] = char(comment.size() >> 8);
    return zip + comment;
}

// Appends a little-endian field of the given width.
inline void Add(std::string& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
}

// A stored entry written byte by byte, for headers no zip maker writes for small files: sizes moved into
// the central header's ZIP64 field, a declared size or CRC that lies, a flag.
struct RawEntry {
    std::string name;
    std::string data;
    bool zip64Uncompressed = false;  // central uncompressed size is the marker, the value in the ZIP64 field
    bool zip64Compressed = false;    // the same for the compressed size
    std::optional<uint64_t> declared = std::nullopt;  // uncompressed size to declare instead of the data's
    std::optional<uint32_t> crc = std::nullopt;       // CRC-32 to declare instead of the data's
    uint16_t flags = 0;
};

inline std::string RawZip(const std::vector<RawEntry>& entries) {
    constexpr uint32_t kMarker = 0xFFFFFFFFu;
    std::string out, central;
    for (const RawEntry& e : entries) {
        const uint64_t usize = e.declared.value_or(e.data.size()), csize = e.data.size();
        const uint32_t crc = e.crc.value_or(
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size()))));
        const bool zip64 = e.zip64Uncompressed || e.zip64Compressed;
        const uint64_t offset = out.size();
        // The local header of a ZIP64 entry holds both sizes in its field and the marker in both places.
        Add(out, 0x04034b50, 4), Add(out, zip64 ? 45 : 20, 2), Add(out, e.flags, 2), Add(out, 0, 2);
        Add(out, 0, 2), Add(out, 0x5A21, 2), Add(out, crc, 4);
        Add(out, zip64 ? kMarker : csize, 4), Add(out, zip64 ? kMarker : usize, 4);
        Add(out, e.name.size(), 2), Add(out, zip64 ? 20 : 0, 2);
        out += e.name;
        if (zip64) Add(out, 1, 2), Add(out, 16, 2), Add(out, usize, 8), Add(out, csize, 8);
        out += e.data;

        std::string extra;
        if (zip64) {
            std::string fields;
            if (e.zip64Uncompressed) Add(fields, usize, 8);
            if (e.zip64Compressed) Add(fields, csize, 8);
            Add(extra, 1, 2), Add(extra, fields.size(), 2);
            extra += fields;
        }
        Add(central, 0x02014b50, 4), Add(central, zip64 ? 45 : 20, 2), Add(central, zip64 ? 45 : 20, 2);
        Add(central, e.flags, 2), Add(central, 0, 2), Add(central, 0, 2), Add(central, 0x5A21, 2);
        Add(central, crc, 4), Add(central, e.zip64Compressed ? kMarker : csize, 4);
        Add(central, e.zip64Uncompressed ? kMarker : usize, 4);
        Add(central, e.name.size(), 2), Add(central, extra.size(), 2), Add(central, 0, 2);
        Add(central, 0, 2), Add(central, 0, 2), Add(central, 0, 4), Add(central, offset, 4);
        central += e.name + extra;
    }
    const uint64_t centralAt = out.size();
    out += central;
    Add(out, 0x06054b50, 4), Add(out, 0, 2), Add(out, 0, 2), Add(out, entries.size(), 2);
    Add(out, entries.size(), 2), Add(out, central.size(), 4), Add(out, centralAt, 4), Add(out, 0, 2);
    return out;
}

// Offsets of one entry's central and local headers in an archive without a comment or ZIP64 records.
struct EntryHeaders {
    size_t central = 0;
    size_t local = 0;
};
inline EntryHeaders FindEntry(const std::string& zip, int index) {
    const size_t end = zip.size() - 22;
    EXPECT_EQ(Get32(zip, end), 0x06054b50u) << "no end record";
    size_t at = Get32(zip, end + 16);
    for (int i = 0; i < index; ++i)
        at += 46 + Get16(zip, at + 28) + Get16(zip, at + 30) + Get16(zip, at + 32);
    EXPECT_EQ(Get32(zip, at), 0x02014b50u) << "no central header " << index;
    return {at, Get32(zip, at + 42)};
}

// Declares an entry's uncompressed size as given, in both of its headers.
inline void SetDeclaredSize(std::string& zip, int index, uint32_t size) {
    EntryHeaders h = FindEntry(zip, index);
    Put32(zip, h.central + 24, size);
    Put32(zip, h.local + 22, size);
}

// Flips one byte of an entry's data, so that its CRC no longer matches.
inline void DamageData(std::string& zip, int index) {
    EntryHeaders h = FindEntry(zip, index);
    size_t data = h.local + 30 + Get16(zip, h.local + 26) + Get16(zip, h.local + 28);
    zip[data] = char(zip[data] ^ 0x5A);
}

}  // namespace lx::thm::test
