// Basic types, calling conventions and error codes of the device's platform calls.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __cplusplus
#define LX_EXTERN_C extern "C"
#else
#define LX_EXTERN_C
#endif

// Marks a function exported by a device module or by the device layer.
#define LX_EXPORT LX_EXTERN_C __attribute__((visibility("default")))
#define LX_API LX_EXTERN_C __attribute__((visibility("default")))

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDAPI LX_EXTERN_C HRESULT
#define IN
#define OUT
#define OPTIONAL

// BOOL is a plain int, so it can hold more than 0 and 1. Test it against zero, not against TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits through int32_t, because a 64-bit host may make long 64 bits wide and change
// the layout of the structs below.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
// As a typedef, this cannot be combined with unsigned; the unsigned 64-bit type here is ULONGLONG.
typedef int64_t __int64;
// char16_t is a type of its own, so the host's wchar_t string functions do not accept this text.
typedef char16_t WCHAR;
typedef WCHAR TCHAR;
typedef float FLOAT;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef UINT_PTR WPARAM;
// Wide enough for a pointer, which lets messages carry struct addresses. A detour through LONG or
// DWORD would cut the address on a 64-bit host.
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;
typedef DWORD LCID;
typedef WORD LANGID;
typedef DWORD COLORREF;
typedef DWORD ACCESS_MASK;
typedef DWORD REGSAM;

typedef BOOL* LPBOOL;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef const BYTE* LPCBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* LPLONG;
typedef LONG* PLONG;
typedef INT* LPINT;
typedef UINT* LPUINT;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef WCHAR* LPTSTR;
typedef const WCHAR* LPCTSTR;

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL nullptr
#endif

// Literals of the device's text type; `L"..."` would be 32-bit on this host.
#define TEXT(s) u##s
// The prefix is pasted onto the argument as written, so the argument must be a literal: _T(NAME)
// becomes the identifier uNAME.
#define _T(s) u##s

// Handles are small integers carried in pointer-sized types.
#define LX_DECLARE_HANDLE(name) \
    struct name##__ {           \
        int unused;             \
    };                          \
    typedef struct name##__* name
// Being void*, it accepts the typed handles below without a cast, but C++ needs a cast to go back.
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
LX_DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
LX_DECLARE_HANDLE(HKEY);
typedef HKEY* PHKEY;
LX_DECLARE_HANDLE(HWND);
LX_DECLARE_HANDLE(HRSRC);
LX_DECLARE_HANDLE(HMENU);
LX_DECLARE_HANDLE(HICON);
typedef HICON HCURSOR;
LX_DECLARE_HANDLE(HDC);
typedef HANDLE HGDIOBJ;
LX_DECLARE_HANDLE(HBITMAP);
LX_DECLARE_HANDLE(HBRUSH);
LX_DECLARE_HANDLE(HPEN);
LX_DECLARE_HANDLE(HFONT);
LX_DECLARE_HANDLE(HRGN);
LX_DECLARE_HANDLE(HPALETTE);
LX_DECLARE_HANDLE(HHOOK);
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef void (*FARPROC)();

// All bits set across the full pointer width. It is not null, so a null test does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
#define HIWORD(l) ((WORD)(((DWORD_PTR)(l) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w) & 0xff))
#define HIBYTE(w) ((BYTE)(((DWORD_PTR)(w) >> 8) & 0xff))
// The shift binds tighter than the OR, so b lands in the high byte: MAKEWORD(0x34, 0x12) is
// 0x1234.
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | ((WORD)((BYTE)(b))) << 8))
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
// The sublanguage sits above the ten bits of the primary language: MAKELANGID(9, 1) is 0x0409, and
// PRIMARYLANGID gives 9 back.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define MAKEINTRESOURCE(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
// A value below 0x10000 counts as an id, not a string address. Null passes this test too.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define MAX_PATH 260

// Geometry shared by windows and drawing.
typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

// Red is the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211. Each part is cut to a byte, so 256
// becomes 0.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

// Two 32-bit halves need only 4-byte alignment, so build the 64-bit value by shifting and joining
// them rather than by casting the address.
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    // Overlays both halves in u; on a little-endian host a QuadPart of 0x100000000 reads as
    // HighPart 1 and LowPart 0.
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
