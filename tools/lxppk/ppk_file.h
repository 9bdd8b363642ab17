// The binary layout file as a list of records and name strings, written and read without interpretation;
// the compiler builds one, the dump prints one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace lxppk {

struct PpkRecord {
    uint16_t kind = 0;
    uint16_t flags = 0;
    std::vector<std::pair<uint16_t, uint16_t>> entries;  // (match or base, character or result)
};

struct PpkFile {
    std::vector<PpkRecord> records;
    std::vector<std::u16string> names;  // 0 identifier, 1 display text, any further ones kept as they are
};

// The file's bytes: each record, the word 0, then every name as an 8-bit length and UTF-16LE text.
// Records of 64 words or more and names longer than 255 units are the caller's error and are not checked.
std::vector<uint8_t> WritePpk(const PpkFile& file);

// How far a structural read got: the parts that parsed and, when it stopped early, why and where.
struct PpkParse {
    PpkFile file;
    bool runEnded = false;     // the word 0 was found
    std::string problem;       // empty when the record run and the names parsed to the end
    size_t problemOffset = 0;  // byte offset of the problem
    size_t trailingBytes = 0;  // bytes after the last whole name string
};

// Reads the record run and every whole name string after it. Records of any length are taken as long
// as the bytes last, so a file the readers reject can still be shown.
PpkParse ParsePpk(std::span<const uint8_t> bytes);

}  // namespace lxppk
