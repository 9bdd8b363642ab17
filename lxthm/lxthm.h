// The theme package reader's exports, as callers look them up by name after loading lxthm.dll.
#pragma once

#include "lx/base.h"

// Receives one descriptor entry; the strings belong to the reader and live until LXTHM_GetIni returns.
typedef void (*LXTHM_ENTRYPROC)(LPCWSTR section, LPCWSTR key, LPCWSTR value);

// Extracts the package (at most 259 characters) into a fresh folder under the temporary folder and writes
// that folder's path with a trailing backslash into folder (at least 260 characters). Always 0.
typedef int (*PFN_LXTHM_EXTRACT)(LPCWSTR package, LPWSTR folder);
// Hands every entry of the extracted lxtheme.ini to proc, in file order. Always 0.
typedef int (*PFN_LXTHM_GETINI)(LXTHM_ENTRYPROC proc);
// Deletes the extracted files and the folder. Always 0.
typedef int (*PFN_LXTHM_CLEANUP)(void);

LX_EXPORT int LXTHM_Extract(LPCWSTR package, LPWSTR folder) noexcept;
LX_EXPORT int LXTHM_GetIni(LXTHM_ENTRYPROC proc) noexcept;
LX_EXPORT int LXTHM_CleanUp(void) noexcept;
