// Starting programs and documents the way the shell does, and the shell's shortcut files.
#pragma once

#include "lx/base.h"
#include "lx/errors.h"

#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

typedef struct _SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    LPVOID lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW, SHELLEXECUTEINFO, *LPSHELLEXECUTEINFO;

LX_API BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW lpExecInfo);
#define ShellExecuteEx ShellExecuteExW

// Shortcut files in the platform's text form: `N#"target" arguments`.
LX_API BOOL SHCreateShortcutW(LPWSTR szShortcut, LPWSTR szTarget);
LX_API BOOL SHGetShortcutTargetW(LPCWSTR szShortcut, LPWSTR szTarget, int cbMax);
#define SHCreateShortcut SHCreateShortcutW
#define SHGetShortcutTarget SHGetShortcutTargetW

// ---- Taskbar icons ----
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004

typedef struct _NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[64];
} NOTIFYICONDATAW, *PNOTIFYICONDATAW, NOTIFYICONDATA, *PNOTIFYICONDATA;

// Adds, changes or removes an icon of the taskbar's notification area, named by its window and uID. The
// taskbar keeps its own copy of hIcon and draws it at the small icon size. A tap on the icon sends (posts)
// uCallbackMessage to hWnd with uID in wParam and WM_LBUTTONDOWN, then WM_LBUTTONUP, in lParam. Adding an
// icon that exists, or changing or removing one that does not, fails.
LX_API BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData);
#define Shell_NotifyIcon Shell_NotifyIconW

// ---- Readiness of the system's API sets ----
#define SH_GDI 16
#define SH_WMGR 17
#define SH_COMM 19
#define SH_FILESYS_APIS 20
#define SH_SHELL 21
#define SH_DEVMGR_APIS 22

// Whether an API set can be called yet: SH_SHELL once the desktop and the taskbar exist; the window
// manager, drawing, file system and device manager from the start; any other set never.
LX_API BOOL IsAPIReady(DWORD hAPI);

// ---- Special folders ----
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_CONTROLS 0x0003
#define CSIDL_PERSONAL 0x0005
#define CSIDL_FAVORITES 0x0006
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_STARTMENU 0x000B
#define CSIDL_MYMUSIC 0x000D
#define CSIDL_MYVIDEO 0x000E
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_FONTS 0x0014
#define CSIDL_APPDATA 0x001A
#define CSIDL_WINDOWS 0x0024
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027

// Copies the device path of a special folder into lpszPath (MAX_PATH characters); with fCreate the
// folder is made when it is missing. FALSE for a folder number the device does not have, or when the
// folder is missing (and not made).
LX_API BOOL SHGetSpecialFolderPath(HWND hwndOwner, LPWSTR lpszPath, int nFolder, BOOL fCreate);
#define SHGetSpecialFolderPathW SHGetSpecialFolderPath

// The documents folder of a volume (ceshell): "\My Documents" for the object store "\", the volume's
// own folder for a storage card. pszDocs holds MAX_PATH characters. E_INVALIDARG for a path that is no
// volume, or null arguments.
LX_API HRESULT SHGetDocumentsFolder(LPCWSTR pszVolume, LPWSTR pszDocs);
