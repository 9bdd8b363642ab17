// Control panel applets: the CPL_* messages and NEWCPLINFOW.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/user.h"

// Messages the control panel sends to an applet library's CPlApplet export, in the order of one run:
// CPL_INIT, CPL_GETCOUNT, CPL_NEWINQUIRE per applet, CPL_DBLCLK for the applet opened, CPL_EXIT.
#define CPL_DYNAMIC_RES 0
#define CPL_INIT 1
#define CPL_GETCOUNT 2
#define CPL_INQUIRE 3
#define CPL_SELECT 4
#define CPL_DBLCLK 5
#define CPL_STOP 6
#define CPL_EXIT 7
#define CPL_NEWINQUIRE 8
#define CPL_STARTWPARMSA 9
#define CPL_STARTWPARMSW 10
#define CPL_STARTWPARMS CPL_STARTWPARMSW
#define CPL_SETUP 200

// The applet's description by resource numbers of its library (the answer to CPL_INQUIRE).
typedef struct tagCPLINFO {
    int idIcon;
    int idName;
    int idInfo;
    LONG_PTR lData;
} CPLINFO, *LPCPLINFO;

// The applet's description by value (the answer to CPL_NEWINQUIRE). lData and hIcon are pointer-sized
// here, so sizeof(NEWCPLINFOW) is larger than on the platform; applets written for the platform put the
// platform's size, NEWCPLINFO_PLATFORM_SIZE, into dwSize, and the control panel takes either.
typedef struct tagNEWCPLINFOW {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHelpContext;
    LONG_PTR lData;
    HICON hIcon;
    WCHAR szName[32];
    WCHAR szInfo[64];
    WCHAR szHelpFile[128];
} NEWCPLINFOW, *LPNEWCPLINFOW, NEWCPLINFO, *LPNEWCPLINFO;

// dwSize of a NEWCPLINFOW with 32-bit fields, as the platform's applets fill it in.
#define NEWCPLINFO_PLATFORM_SIZE 468

// CPlApplet(control-panel window, message, first parameter, second parameter).
typedef LONG (*APPLET_PROC)(HWND hwndCPl, UINT msg, LPARAM lParam1, LPARAM lParam2);
