// Loading pictures from files: the shell's image loader.
#pragma once

#include "lx/base.h"
#include "lx/gdi.h"

// Reads a PNG, GIF (first frame), JPEG or BMP file by device path into a new DIB section (24-bit, or 32-bit
// when the picture has transparency). NULL with the last error set when the file is missing
// (ERROR_FILE_NOT_FOUND), malformed (ERROR_BAD_FORMAT) or larger than 8192 pixels on a side or 32 megapixels.
LX_API HBITMAP SHLoadImageFile(LPCWSTR pszFileName);
// The same from memory, for pictures kept in resources.
LX_API HBITMAP SHLoadImageResource(HINSTANCE hinst, UINT uIdGif);
