// Resources of modules and data files: string tables, raw resources and version information.
#pragma once

#include "lx/base.h"
#include "res/lxres.h"

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_FONTDIR MAKEINTRESOURCE(7)
#define RT_FONT MAKEINTRESOURCE(8)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)
#define RT_HTML MAKEINTRESOURCE(23)

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;  // VS_FFI_SIGNATURE
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// Copies string `uID` into lpBuffer, cut to cchBufferMax - 1 characters and terminated, and returns the
// characters copied; 0 when the string is missing or empty. With cchBufferMax 0, lpBuffer receives a
// read-only pointer to the (unterminated) string itself and the result is its length.
LX_API int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
// lpName and lpType are MAKEINTRESOURCE ordinals, "#123" ordinals or names (case-insensitive).
LX_API HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
LX_API HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LX_API DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
// Resources are read-only and live as long as their module, so locking only hands the data out.
LX_API LPVOID LockResource(HGLOBAL hResData);
LX_API BOOL FreeResource(HGLOBAL hResData);

LX_API DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
LX_API BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// lpSubBlock "\\" gives the VS_FIXEDFILEINFO, "\\StringFileInfo\\<lang><codepage>\\<name>" a string
// (length in characters, terminator included), "\\VarFileInfo\\Translation" the language pairs (bytes).
LX_API BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);

#define LoadString LoadStringW
#define FindResource FindResourceW
#define GetFileVersionInfoSize GetFileVersionInfoSizeW
#define GetFileVersionInfo GetFileVersionInfoW
#define VerQueryValue VerQueryValueW
