// `lxppk dump`: a layout file printed back as source, then what each reader of layout files makes of it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace lxppk {

std::string DumpPpk(std::span<const uint8_t> bytes);

}  // namespace lxppk
