// Skin packages made for the tests: by minizip's zip side, by Python's zipfile and by Info-ZIP zip, plus
// surgery on the bytes of a finished archive for damaged and lying entries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
