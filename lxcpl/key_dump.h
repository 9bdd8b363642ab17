// Key dumps: a registry key with all its values and subkeys copied to a file and merged back.
//
// The file is a sequence of little-endian 32-bit numbers and UTF-16LE strings without terminators. One key
// is its values (name length in units, name, type, data length in bytes, data), 0xFFFFFFFF, its subkeys
// (name length, name, class length, class, the subkey's own dump), 0xFFFFFFFF. An empty key is eight 0xFF
// bytes. Names are at most 259 units, data at most 8192 bytes, classes at most 4095 units; keys nest at
// most kMaxDumpDepth deep.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lx/registry.h"

namespace lxcpl {

inline constexpr uint32_t kDumpEnd = 0xFFFFFFFFu;
inline constexpr uint32_t kMaxDumpName = 259;
inline constexpr uint32_t kMaxDumpData = 8192;
inline constexpr uint32_t kMaxDumpClass = 4095;
inline constexpr int kMaxDumpDepth = 32;

// Writes the dump of root\path (created when missing; an empty path is the root itself) to the device file
// `file`, replacing it: 1 on success. A key that cannot be opened, a value or name over the limits, a
// subkey that cannot be opened or nesting deeper than the limit fail with 0, and leave no dump behind.
int CplWriteKey(HKEY root, const char16_t* path, const char16_t* file);
// Merges the dump in the device file `file` into root\path: 1 on success. A short read, a name, data or
// class over the limits, nesting deeper than the limit or a value or key that cannot be set fail with 0;
// what was set before the failure stays.
int CplReadKey(HKEY root, const char16_t* path, const char16_t* file);

// The reader over bytes in memory, for the fuzz target: merges into `key` (null: the dump must be empty).
int ReadKeyDump(HKEY key, std::span<const uint8_t> bytes);

}  // namespace lxcpl
