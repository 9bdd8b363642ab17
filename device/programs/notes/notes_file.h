// The notes file: UTF-16LE text with a byte-order mark, as the platform's own programs write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace notes {

// Text of a notes file: UTF-16LE after its mark (a lone odd byte at the end is dropped), UTF-16BE after a
// big-endian mark, UTF-8 (with or without its mark) otherwise. Text stops at the first NUL unit.
std::u16string DecodeNotes(const uint8_t* data, size_t size);
// The bytes of a notes file: the UTF-16LE mark, then the text.
std::vector<uint8_t> EncodeNotes(const std::u16string& text);

}  // namespace notes
