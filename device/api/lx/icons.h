// Icons, cursors and pictures from resources: LoadIconW, LoadImageW, DrawIconEx, SHGetFileInfo.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/user.h"

// The system's icons, named by number with a null instance.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
#define IDI_WINLOGO MAKEINTRESOURCE(32517)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

// LoadImageW.
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2

#define LR_DEFAULTCOLOR 0x0000
#define LR_MONOCHROME 0x0001
#define LR_COLOR 0x0002
#define LR_LOADFROMFILE 0x0010
#define LR_LOADTRANSPARENT 0x0020
#define LR_DEFAULTSIZE 0x0040
#define LR_LOADMAP3DCOLORS 0x1000
#define LR_CREATEDIBSECTION 0x2000
#define LR_SHARED 0x8000

// DrawIconEx.
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
#define DI_COMPAT 0x0004
#define DI_DEFAULTSIZE 0x0008

typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

// The icon of a group resource at the system's icon size (SM_CXICON); the same handle for every call,
// which DestroyIcon leaves alone. A null instance names the system's icons (IDI_*).
LX_API HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
#define LoadIcon LoadIconW
// An icon, cursor or bitmap resource. For icons and cursors the group's image nearest to cx by cy is
// chosen and scaled to that size; cx or cy 0 means the system's size with LR_DEFAULTSIZE, else the
// chosen image's own. LR_SHARED hands out one handle per resource and size. A damaged group or image
// (counts past its end, offsets out of range, zero size) gives NULL with ERROR_RESOURCE_DATA_NOT_FOUND.
// LR_LOADFROMFILE reads a bitmap (any picture SHLoadImageFile reads) from a device file.
LX_API HANDLE LoadImageW(HINSTANCE hinst, LPCWSTR lpszName, UINT uType, int cxDesired, int cyDesired,
                         UINT fuLoad);
#define LoadImage LoadImageW
LX_API HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
#define LoadBitmap LoadBitmapW

// Draws an icon at its own size (cxWidth and cyWidth 0), the system's (DI_DEFAULTSIZE) or the size
// given; DI_MASK draws the AND mask, DI_IMAGE the colours, DI_NORMAL both, as the platform combines them.
// Icons with an alpha channel are blended. istepIfAniCur and hbrFlickerFreeDraw are not used.
LX_API BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                       UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw, UINT diFlags);
LX_API BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
LX_API BOOL DestroyIcon(HICON hIcon);
LX_API BOOL DestroyCursor(HCURSOR hCursor);
// An icon from a colour bitmap and a mask bitmap of the same size (copied; the caller keeps both). A null
// hbmColor is refused: the device has no monochrome icons of twice the height.
LX_API HICON CreateIconIndirect(PICONINFO piconinfo);
// New colour and mask bitmaps of the icon (32-bit, the alpha channel kept), which the caller deletes.
LX_API BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo);
LX_API HICON CopyIcon(HICON hIcon);

// Icons of a program or library file: the nIconIndex-th icon group (a negative index names the group by
// its number, -id), nIcons of them, at the system's large and small icon sizes. With nIconIndex -1 and
// both arrays null, the number of icon groups in the file.
LX_API UINT ExtractIconExW(LPCWSTR lpszFile, int nIconIndex, HICON* phiconLarge, HICON* phiconSmall,
                           UINT nIcons);
#define ExtractIconEx ExtractIconExW

// ---- SHGetFileInfo ----
#define SHGFI_LARGEICON 0x00000000
#define SHGFI_SMALLICON 0x00000001
#define SHGFI_OPENICON 0x00000002
#define SHGFI_SHELLICONSIZE 0x00000004
#define SHGFI_PIDL 0x00000008
#define SHGFI_USEFILEATTRIBUTES 0x00000010
#define SHGFI_ICON 0x00000100
#define SHGFI_DISPLAYNAME 0x00000200
#define SHGFI_TYPENAME 0x00000400
#define SHGFI_ATTRIBUTES 0x00000800
#define SHGFI_ICONLOCATION 0x00001000
#define SHGFI_EXETYPE 0x00002000
#define SHGFI_SYSICONINDEX 0x00004000

typedef struct _SHFILEINFOW {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
} SHFILEINFOW, SHFILEINFO;

// What the shell shows of a file or folder. SHGFI_SYSICONINDEX returns the system's image list (small
// with SHGFI_SMALLICON, else large) and puts the file's index in it in iIcon; SHGFI_ICON puts a new icon
// in hIcon, which the caller destroys. Programs without an icon get the default program icon, other files
// their type's icon (HKEY_CLASSES_ROOT DefaultIcon) or the default document icon, folders the folder
// icon. SHGFI_USEFILEATTRIBUTES takes dwFileAttributes for a path that need not exist. 0 on failure.
LX_API DWORD_PTR SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo,
                                UINT uFlags);
#define SHGetFileInfo SHGetFileInfoW
