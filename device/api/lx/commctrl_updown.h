// Common controls: the updown part of commctrl.h (declarations written for this project). The UDS_* styles
// come from res/lxres.h, which resource scripts share.
#pragma once

#include "lx/commctrl_listview.h"
#include "lx/user.h"

#define UPDOWN_CLASSW u"msctls_updown32"
#define UPDOWN_CLASS UPDOWN_CLASSW

#define UD_MAXVAL 0x7fff
#define UD_MINVAL (-UD_MAXVAL)

// One step of the acceleration table: after nSec seconds of holding an arrow, each repeat moves by nInc.
typedef struct _UDACCEL {
    UINT nSec;
    UINT nInc;
} UDACCEL, *LPUDACCEL;

// Messages. UDM_SETRANGE takes MAKELONG(upper, lower) and UDM_GETRANGE returns it the same way; UDM_SETPOS
// takes the position in the low word of lParam; UDM_GETPOS returns the position in the low word and a
// non-zero high word when the buddy holds no valid number in the range.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETACCEL (WM_USER + 107)
#define UDM_GETACCEL (WM_USER + 108)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)

// UDN_DELTAPOS: sent before the position changes; a non-zero answer refuses the change, and the parent may
// change iDelta.
#define UDN_FIRST (0U - 721U)
#define UDN_LAST (0U - 740U)
#define UDN_DELTAPOS (UDN_FIRST - 1)

typedef struct _NM_UPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
} NMUPDOWN, *LPNMUPDOWN;
typedef NMUPDOWN NM_UPDOWN;
typedef LPNMUPDOWN LPNM_UPDOWN;

// Creates an up-down control with its buddy, range and position in one call.
LX_API HWND CreateUpDownControl(DWORD dwStyle, int x, int y, int cx, int cy, HWND hParent, int nID,
                                HINSTANCE hInst, HWND hBuddy, int nUpper, int nLower, int nPos);
