// A PNG file of an RGB picture, for the screenshot key: one IDAT of stored (uncompressed) deflate blocks,
// which every PNG reader takes and which costs nothing to make on the device.
#pragma once

#include <cstdint>
#include <string>

namespace lxkbd {

// `rgb` holds height rows of width pixels, three bytes (red, green, blue) each, top row first.
std::string EncodePng(uint32_t width, uint32_t height, const uint8_t* rgb);

}  // namespace lxkbd
