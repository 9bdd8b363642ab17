// The handheld shell's window calls: full-screen windows, shell dialogs and menu bars.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/base.h"
#include "lx/errors.h"
#include "lx/msgbox.h"

// SHFullScreen: each pair hides or shows one part of the shell while the window is in front.
#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008
#define SHFS_SHOWSTARTICON 0x0010
#define SHFS_HIDESTARTICON 0x0020

LX_API BOOL SHFullScreen(HWND hwndRequester, DWORD dwState);

// SHInitDialog.
#define SHIDIM_FLAGS 0x0001

#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010
#define SHIDIF_EMPTYMENU 0x0020
#define SHIDIF_WANTSCROLLBAR 0x0040

typedef struct tagSHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;

// Sizes a dialog (any top-level window) for the handheld's screen: SHIDIF_SIZEDLG and
// SHIDIF_SIZEDLGFULLSCREEN fill the work area above the menu bar, SHIDIF_FULLSCREENNOMENUBAR the whole work
// area; SHIDIF_DONEBUTTON puts the Done ("ok") button in the taskbar while the window is in front;
// SHIDIF_EMPTYMENU gives it an empty menu bar.
LX_API BOOL SHInitDialog(PSHINITDLGINFO pshidi);

// SHCreateMenuBar.
#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010

typedef struct tagSHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
    COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

// Creates the menu bar of a window: a strip at the bottom of the screen, owned by hwndParent, returned in
// hwndMB. Menus of a toolbar resource are not drawn yet; every bar is an empty bar.
LX_API BOOL SHCreateMenuBar(PSHMENUBARINFO pmbi);
// The menu bar of a window, or null.
LX_API HWND SHFindMenuBar(HWND hwnd);

// Makes the shell's extra controls available to the calling process; TRUE when they are.
LX_API BOOL SHInitExtraControls(void);
