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
