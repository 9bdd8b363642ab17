// The device C runtime's stream functions over device paths, as the platform's runtime has them: text
// mode turns CR LF into LF on reading and LF into CR LF on writing; in text mode the wide functions read
// and write one byte per character, in binary mode one UTF-16LE code unit.
//
// The names are mapped onto the host's by macros, so include this header after the C++ standard headers
// (it includes the standard headers that declare the same names itself first, so that they come before
// the macros in any order of inclusion).
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>

#include "lx/base.h"

typedef struct LxFile LxFile;

LX_API LxFile* lx__wfopen(const WCHAR* path, const WCHAR* mode);
LX_API LxFile* lx_fopen(const char* path, const char* mode);  // the path's bytes are Latin-1 characters
LX_API int lx_fclose(LxFile* stream);
LX_API int lx_fflush(LxFile* stream);
LX_API size_t lx_fread(void* buffer, size_t size, size_t count, LxFile* stream);
LX_API size_t lx_fwrite(const void* buffer, size_t size, size_t count, LxFile* stream);
LX_API char* lx_fgets(char* buffer, int count, LxFile* stream);
LX_API WCHAR* lx_fgetws(WCHAR* buffer, int count, LxFile* stream);
LX_API int lx_fputs(const char* text, LxFile* stream);
LX_API int lx_fputws(const WCHAR* text, LxFile* stream);
LX_API int lx_fgetc(LxFile* stream);
LX_API int lx_fputc(int c, LxFile* stream);
LX_API int lx_fseek(LxFile* stream, long offset, int origin);
LX_API long lx_ftell(LxFile* stream);
LX_API void lx_rewind(LxFile* stream);
LX_API int lx_feof(LxFile* stream);
LX_API int lx_ferror(LxFile* stream);
LX_API void lx_clearerr(LxFile* stream);

#define FILE LxFile
#define _wfopen lx__wfopen
#define fopen lx_fopen
#define fclose lx_fclose
#define fflush lx_fflush
#define fread lx_fread
#define fwrite lx_fwrite
#define fgets lx_fgets
#define fgetws lx_fgetws
#define fputs lx_fputs
#define fputws lx_fputws
#undef fgetc
#define fgetc lx_fgetc
#undef getc
#define getc lx_fgetc
#undef fputc
#define fputc lx_fputc
#undef putc
#define putc lx_fputc
#define fseek lx_fseek
#define ftell lx_ftell
#define rewind lx_rewind
#undef feof
#define feof lx_feof
#undef ferror
#define ferror lx_ferror
#undef clearerr
#define clearerr lx_clearerr
