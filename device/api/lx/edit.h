// The standard edit control ("Edit" class: styles, messages, notices) and the caret.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/base.h"
#include "lx/user.h"
#include "res/lxres.h"

// The edit control styles (ES_*) come from res/lxres.h, which resource scripts share.

// ---- Notices to the parent (WM_COMMAND, high word of wParam) ----
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define EN_HSCROLL 0x0601
#define EN_VSCROLL 0x0602

// ---- Messages ----
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_GETRECT 0x00B2
#define EM_SETRECT 0x00B3
#define EM_SETRECTNP 0x00B4
#define EM_SCROLL 0x00B5
#define EM_LINESCROLL 0x00B6
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
#define EM_SETHANDLE 0x00BC
#define EM_GETHANDLE 0x00BD
#define EM_GETTHUMB 0x00BE
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_FMTLINES 0x00C8
#define EM_LINEFROMCHAR 0x00C9
#define EM_SETTABSTOPS 0x00CB
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_SETMARGINS 0x00D3
#define EM_GETMARGINS 0x00D4
#define EM_GETLIMITTEXT 0x00D5
#define EM_POSFROMCHAR 0x00D6
#define EM_CHARFROMPOS 0x00D7

// EM_SETMARGINS flags.
#define EC_LEFTMARGIN 0x0001
#define EC_RIGHTMARGIN 0x0002
#define EC_USEFONTINFO 0xFFFF

// WM_GETDLGCODE answers (the dialog manager asks a control which keys it handles itself).
#ifndef DLGC_WANTARROWS
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#endif

// The class name every process can create edit controls with (compared without regard to case).
// Resource scripts name the class in narrow text; device code passes the device's wide text.
#undef WC_EDIT
#define WC_EDIT u"Edit"

// ---- The caret: one per thread, owned by a window of that thread ----
// A bitmap of (HBITMAP)1 asks for a grey caret; like a null bitmap it is drawn by inverting its rectangle.
LX_API BOOL CreateCaret(HWND hWnd, HBITMAP hBitmap, int nWidth, int nHeight);
LX_API BOOL DestroyCaret(void);
LX_API BOOL ShowCaret(HWND hWnd);
LX_API BOOL HideCaret(HWND hWnd);
LX_API BOOL SetCaretPos(int X, int Y);
LX_API BOOL GetCaretPos(LPPOINT lpPoint);
LX_API BOOL SetCaretBlinkTime(UINT uMSeconds);
LX_API UINT GetCaretBlinkTime(void);
