// The name readers of layout files: they skip the record run and read one of the name strings after it
// (string 0 the layout identifier, string 1 the display text), with the limits the engine's layouts hook
// and the applet's layout scan apply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "layout_format.h"
#include "lx/base.h"

namespace lxlayout {

// A source of file bytes read like ReadFile: returns the count read, 0 at the end of the file or on an error.
using ByteReader = std::function<size_t(void* buffer, size_t size)>;

// A ByteReader over bytes in memory that never reads past their end.
ByteReader SpanReader(std::span<const uint8_t> file);
// A ByteReader over an open device file, through ReadFile; the caller keeps and closes the handle.
ByteReader HandleReader(HANDLE file);

// Reads name string `index` (0 = layout identifier, 1 = display text) exactly as the name readers do;
// std::nullopt when the file is unusable to them.
std::optional<std::u16string> ReadLayoutName(const ByteReader& read, unsigned index);
std::optional<std::u16string> ReadLayoutName(std::span<const uint8_t> file, unsigned index);

// The same into a caller's buffer of 64 WCHARs, always zero-terminated (empty on failure).
bool ReadLayoutName(const ByteReader& read, unsigned index, char16_t (&out)[kMaxNameChars]);

// Opens a device file shared for reading through the device's CreateFileW/ReadFile and reads the string;
// runs inside a device process. Used by the localization engine and the control panel.
std::optional<std::u16string> ReadLayoutNameFromFile(const char16_t* devicePath, unsigned index);
bool ReadLayoutNameFromFile(const char16_t* devicePath, unsigned index, char16_t (&out)[kMaxNameChars]);

}  // namespace lxlayout
