// The bytes of a page's source and the UTF-8 text the layout engine reads, both ways: notices hand the
// parent the bytes of an href or a title as they stand in the source, so every byte must come back.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lx::html {

class SourceCodec {
  public:
    // Source that is valid UTF-8 is read as UTF-8; any other is read byte by byte in the device's ANSI code
    // page, a byte the code page leaves undefined becoming a private-use character that maps back to it.
    static SourceCodec For(std::string_view source);
    // A codec that reads UTF-8 only (source that came as UTF-16).
    static SourceCodec Utf8();

    std::string ToUtf8(std::string_view source) const;
    // Back to source bytes; a character the source could not have held (one an entity made) is written in
    // the code page's best fit, or '?'.
    std::string ToSource(std::string_view utf8) const;
    bool IsUtf8() const { return utf8_; }

  private:
    bool utf8_ = true;
    std::array<char32_t, 128> high_{};  // bytes 0x80..0xFF
    std::unordered_map<char32_t, unsigned char> back_;
};

bool IsValidUtf8(std::string_view s);

}  // namespace lx::html
