// Small registry readers and writers over the platform calls, for device code running on a device thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lx/base.h"

namespace lx {

std::optional<DWORD> RegReadDword(HKEY root, std::u16string_view path, std::u16string_view name);
std::optional<std::u16string> RegReadString(HKEY root, std::u16string_view path, std::u16string_view name);
std::vector<std::u16string> RegReadMultiString(HKEY root, std::u16string_view path, std::u16string_view name);
bool RegWriteDword(HKEY root, std::u16string_view path, std::u16string_view name, DWORD value);
bool RegWriteString(HKEY root, std::u16string_view path, std::u16string_view name, std::u16string_view value);
bool RegWriteBinary(HKEY root, std::u16string_view path, std::u16string_view name, const void* data, size_t size);
std::optional<std::vector<BYTE>> RegReadBinary(HKEY root, std::u16string_view path, std::u16string_view name);
std::vector<std::u16string> RegSubkeys(HKEY root, std::u16string_view path);

// Four lower-case hexadecimal digits, as language identifiers are written in file names.
std::u16string Hex4(DWORD value);

}  // namespace lx
