// Windows, messages, timers, painting, pen and key input, hooks, the clipboard, cursors and scroll bars.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/base.h"
#include "lx/errors.h"
#include "res/lxres.h"

// ---- Error codes of the window manager ----
#ifndef ERROR_INVALID_MENU_HANDLE
#define ERROR_INVALID_MENU_HANDLE 1401
#endif
#define ERROR_INVALID_CURSOR_HANDLE 1402
#define ERROR_INVALID_HOOK_HANDLE 1404
#define ERROR_TLW_WITH_WSCHILD 1406
#define ERROR_CANNOT_FIND_WND_CLASS 1407
#define ERROR_WINDOW_OF_OTHER_THREAD 1408
#define ERROR_CLASS_ALREADY_EXISTS 1410
#define ERROR_CLASS_DOES_NOT_EXIST 1411
#define ERROR_CLASS_HAS_WINDOWS 1412
#define ERROR_INVALID_INDEX 1413
#define ERROR_CLIPBOARD_NOT_OPEN 1418
#define ERROR_INVALID_HOOK_FILTER 1426
#define ERROR_HOOK_NEEDS_HMOD 1428
#define ERROR_INVALID_THREAD_ID 1444
#define ERROR_INVALID_SCROLLBAR_RANGE 1448

typedef WORD ATOM;
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef LRESULT (*HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
// Returning FALSE from the callback ends the enumeration early.
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);

// The DWORD cast comes before the widening, so a high word of 0x8000 or more is not sign-extended
// into the upper half of a 64-bit parameter.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// Signed coordinates out of a pen message's lParam.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
// The cast to short matters while the pen is captured and leaves the window: a high word of 0xFFFB
// is -5, where plain HIWORD would give 65531.
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// ---- Messages ----
#define WM_NULL 0x0000
// lParam points to the CREATESTRUCT. Returning -1 makes the creation fail, and CreateWindowEx then
// returns null.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
// A non-zero result says the background is done; zero leaves fErase set in the PAINTSTRUCT, so the
// painter has to do it.
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_WININICHANGE 0x001A
// The same number as WM_WININICHANGE, so a switch with a case for each of them does not compile.
#define WM_SETTINGCHANGE WM_WININICHANGE
#define WM_FONTCHANGE 0x001D
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_CANCELMODE 0x001F
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETDLGCODE 0x0087
#define WM_NCLBUTTONDOWN 0x00A1
// WM_KEYFIRST and WM_KEYLAST are the inclusive bounds for the filters of GetMessage and
// PeekMessage. WM_IME_STARTCOMPOSITION, 0x010D, lies outside them.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_KEYLAST 0x0108
#define WM_IME_STARTCOMPOSITION 0x010D
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUCHAR 0x0120
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_MOUSELAST 0x0209
#define WM_CAPTURECHANGED 0x0215
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_RENDERFORMAT 0x0305
#define WM_DESTROYCLIPBOARD 0x0307
// Numbers from WM_USER to 0x7FFF belong to the window class that defines them, so they mean
// nothing to a window of another class. Those from WM_APP to 0xBFFF are for the application, and
// RegisterWindowMessage hands out 0xC000 and up.
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_ACTIVATE's low word.
#define WA_INACTIVE 0
// Both non-zero values mean activation, so comparing the low word with WA_INACTIVE is enough
// unless the cause matters.
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SIZE's wParam.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Pen message wParam.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

// Hit-test codes carried by WM_NCLBUTTONDOWN.
#define HTCLIENT 1
#define HTHSCROLL 6
#define HTVSCROLL 7

// ---- Window styles ----
// WS_* and WS_EX_* come from res/lxres.h, which resource scripts share.

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
// Without this style the second tap of a pair arrives as another WM_LBUTTONDOWN, and
// WM_LBUTTONDBLCLK is not sent to the class.
#define CS_DBLCLKS 0x0008
#define CS_NOCLOSE 0x0200
#define CS_PARENTDC 0x0080
#define CS_IME 0x00010000

// The literal does not fit a signed int and is therefore unsigned; the cast turns it into the
// lowest int, which does not collide with a real coordinate.
#define CW_USEDEFAULT ((int)0x80000000)

#define HWND_DESKTOP ((HWND)0)
#define HWND_BROADCAST ((HWND)(uintptr_t)0xFFFF)
// Null again, like HWND_DESKTOP: what it means depends on the parameter. As hWndInsertAfter it is
// the top of the Z order, in MapWindowPoints it is the screen.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)(uintptr_t)1)
// Going through intptr_t first spreads the sign over the full width of a pointer, so -1 is all
// ones on a 64-bit host too.
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)

// Get/SetWindowLong indices; non-negative indices address the extra window bytes. Each 4-byte slot of the
// extra bytes holds a pointer-sized value, so a pointer stored in a 4-byte slot survives on this host.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
// Offsets into a dialog's extra bytes, one slot each. They stay 4 apart although each slot takes a
// whole pointer, so they must not be rescaled by the pointer size.
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8

#define GCL_MENUNAME (-8)
#define GCL_HBRBACKGROUND (-10)
#define GCL_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCL_WNDPROC (-24)
#define GCL_STYLE (-26)

// GetWindow.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_MAXIMIZE 3
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// SetWindowPos.
#define SWP_NOSIZE 0x0001
// The SWP_NO* bits switch parts of the call off, so flags of 0 apply position, size and Z order
// together. SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER is 7 and leaves all three as they were.
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
// Needed after a SetWindowLong that changes frame styles, because the cached frame is otherwise
// not worked out again.
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200

// ---- Records ----
typedef struct tagMSG {
    // Null for a message posted to a thread rather than a window; DispatchMessage has no procedure
    // to give it to, so the loop must handle it itself.
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Milliseconds that wrap after about 49.7 days, so compare two times by unsigned subtraction
    // and not with <.
    DWORD time;
    // In screen coordinates, whereas the lParam of a pen message is relative to the client area.
    POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    // Counted in bytes at 4 per slot: a class that keeps two pointers asks for 8 and reaches them
    // at indices 0 and 4.
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    // Null means no background brush, which is why a colour index is stored plus one:
    // COLOR_SCROLLBAR is 0 and would look like no brush. COLOR_WINDOW is stored as 6.
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW, WNDCLASS, *LPWNDCLASS;

typedef struct tagCREATESTRUCTW {
    // The lpParam of CreateWindowEx, the usual way to hand an object to the window procedure
    // during WM_CREATE.
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    // For a child window this slot holds the control's identifier instead of a menu.
    HMENU hMenu;
    HWND hwndParent;
    // cy stands before cx and y before x, so filling the record by position in the usual order
    // would swap them.
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW, CREATESTRUCT, *LPCREATESTRUCT;

// Passed by address with WM_STYLECHANGING and WM_STYLECHANGED. During the first the receiver may
// still edit styleNew; by the second the style has been applied.
typedef struct tagSTYLESTRUCT {
    DWORD styleOld;
    DWORD styleNew;
} STYLESTRUCT, *LPSTYLESTRUCT;

// Filled by BeginPaint and handed back unchanged to EndPaint; the device context in it must not be
// used after that.
typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

// The flags decide which fields count: with SWP_NOMOVE set x and y carry no news, with SWP_NOSIZE
// the same holds for cx and cy.
typedef struct tagWINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

// WM_COPYDATA's lParam; lpData is an address in the sender, readable by the receiver during the send.
typedef struct tagCOPYDATASTRUCT {
    ULONG_PTR dwData;
    // A size in bytes, not characters: a text of five UTF-16 units with its terminator needs 12.
    DWORD cbData;
    // The receiver must copy what it wants to keep. Pointers inside the data are not translated,
    // so the block has to be self-contained.
    PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

// ---- Classes and windows ----
LX_API ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
// Destroy the windows of the class first; while one exists the call fails with
// ERROR_CLASS_HAS_WINDOWS.
LX_API BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
LX_API BOOL GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass);
LX_API DWORD GetClassLongW(HWND hWnd, int nIndex);
LX_API int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
#define RegisterClass RegisterClassW
#define UnregisterClass UnregisterClassW
#define GetClassInfo GetClassInfoW
#define GetClassLong GetClassLongW
#define GetClassName GetClassNameW

// WM_CREATE runs before this returns, so a variable meant to take the result is not set yet while
// the procedure handles its first messages.
LX_API HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam);
#define CreateWindowEx CreateWindowExW
#define CreateWindowW(cls, name, style, x, y, w, h, parent, menu, inst, param) \
    CreateWindowExW(0, cls, name, style, x, y, w, h, parent, menu, inst, param)
#define CreateWindow CreateWindowW
// WM_DESTROY is delivered before the call returns, and child windows go with their parent. Only
// the thread that created the window may call it.
LX_API BOOL DestroyWindow(HWND hWnd);
// Handles can be reused, so a true result proves only that some window has this handle now.
LX_API BOOL IsWindow(HWND hWnd);
LX_API BOOL IsWindowVisible(HWND hWnd);
LX_API BOOL IsWindowEnabled(HWND hWnd);
// The result tells whether the window was disabled before, not whether the call succeeded.
// ShowWindow likewise returns the earlier visibility.
LX_API BOOL EnableWindow(HWND hWnd, BOOL bEnable);
LX_API BOOL IsChild(HWND hWndParent, HWND hWnd);
LX_API BOOL ShowWindow(HWND hWnd, int nCmdShow);
LX_API BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
LX_API BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
LX_API BOOL BringWindowToTop(HWND hWnd);
LX_API BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
LX_API BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
LX_API BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
LX_API BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
// A RECT can be mapped as two points by passing its address with cPoints 2.
LX_API int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
LX_API HWND WindowFromPoint(POINT Point);
LX_API HWND ChildWindowFromPoint(HWND hWndParent, POINT Point);
LX_API HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
#define FindWindow FindWindowW
LX_API HWND GetWindow(HWND hWnd, UINT uCmd);
LX_API HWND GetParent(HWND hWnd);
LX_API HWND SetParent(HWND hWndChild, HWND hWndNewParent);
LX_API HWND GetDesktopWindow(void);
LX_API BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
// The thread identifier is the return value; the process identifier comes through the pointer,
// which may be null.
LX_API DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
// Window longs are pointer-sized on this host (see GWL_* above).
LX_API LONG_PTR GetWindowLongW(HWND hWnd, int nIndex);
// Returns the earlier value, which a subclass must keep for CallWindowProc. Zero can be a real
// earlier value or a failure, so callers who care clear the last error first.
LX_API LONG_PTR SetWindowLongW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
#define GetWindowLong GetWindowLongW
#define SetWindowLong SetWindowLongW
// The Ptr names need no functions of their own, because the plain ones already take and return
// LONG_PTR.
#define GetWindowLongPtr GetWindowLongW
#define SetWindowLongPtr SetWindowLongW
#define GetWindowLongPtrW GetWindowLongW
#define SetWindowLongPtrW SetWindowLongW
LX_API BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// nMaxCount includes the terminator while the result does not: a text of 5 needs a buffer of 6 and
// returns 5.
LX_API int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
LX_API int GetWindowTextLengthW(HWND hWnd);
#define SetWindowText SetWindowTextW
#define GetWindowText GetWindowTextW
#define GetWindowTextLength GetWindowTextLengthW
LX_API int GetDlgCtrlID(HWND hWnd);
LX_API HWND GetDlgItem(HWND hDlg, int nIDDlgItem);

// ---- Focus, activation, capture ----
LX_API HWND GetFocus(void);
// WM_KILLFOCUS and WM_SETFOCUS are handled inside the call, so other code may have run, or even
// destroyed a window, by the time it returns.
LX_API HWND SetFocus(HWND hWnd);
LX_API HWND GetActiveWindow(void);
LX_API HWND SetActiveWindow(HWND hWnd);
LX_API HWND GetForegroundWindow(void);
LX_API BOOL SetForegroundWindow(HWND hWnd);
LX_API HWND GetCapture(void);
LX_API HWND SetCapture(HWND hWnd);
// The window that loses the capture gets WM_CAPTURECHANGED during this call, so it should settle
// its own drag state beforehand.
LX_API BOOL ReleaseCapture(void);

// ---- Messages ----
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// A procedure read with GetWindowLong is to be called through here and not directly, since the
// value need not be a plain function address.
LX_API LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LX_API LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Returns once the receiver has handled the message, so pointers to the caller's stack may be
// passed.
LX_API LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Waits like SendMessage for a window of the calling thread, but does not wait for one of another
// thread.
LX_API BOOL SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so anything lParam points to must outlive the call.
LX_API BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LX_API BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
LX_API void PostQuitMessage(int nExitCode);
// Zero means WM_QUIT and -1 an error, so a loop should test for a result above 0. Filters of 0 and
// 0 let everything through.
LX_API BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// The result says only whether a message was found. WM_QUIT counts as one, so the caller has to
// look for it in the record.
LX_API BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Leaves the record as it is and posts a separate WM_CHAR, so it belongs before DispatchMessage.
LX_API BOOL TranslateMessage(const MSG* lpMsg);
LX_API LRESULT DispatchMessageW(const MSG* lpMsg);
LX_API BOOL WaitMessage(void);
LX_API BOOL InSendMessage(void);
LX_API DWORD GetMessagePos(void);
LX_API LONG GetMessageTime(void);
// The same string yields the same number in every program. It is known only at run time and so
// cannot be a case label.
LX_API UINT RegisterWindowMessageW(LPCWSTR lpString);
#define CallWindowProc CallWindowProcW
#define DefWindowProc DefWindowProcW
#define SendMessage SendMessageW
#define SendNotifyMessage SendNotifyMessageW
#define PostMessage PostMessageW
#define PostThreadMessage PostThreadMessageW
#define GetMessage GetMessageW
#define PeekMessage PeekMessageW
#define DispatchMessage DispatchMessageW
#define RegisterWindowMessage RegisterWindowMessageW

// Waits for objects or for input in the thread's queue (QS_* masks; every kind of input counts).
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
// Adds up to 0x3F. QS_ALLINPUT is 0x7F; the one bit between them is QS_SENDMESSAGE.
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT)
#define QS_ALLINPUT \
    (QS_SENDMESSAGE | QS_PAINT | QS_TIMER | QS_POSTMESSAGE | QS_MOUSEBUTTON | QS_MOUSEMOVE | QS_KEY)
// Also wakes for input that was already seen in the queue but not removed; without it only newer
// input ends the wait.
#define MWMO_INPUTAVAILABLE 0x0004
// Input is reported as WAIT_OBJECT_0 + nCount: with two handles, 0 and 1 are the handles and 2
// means there are messages.
LX_API DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                         DWORD dwWakeMask, DWORD dwFlags);
#define MsgWaitForMultipleObjects(n, h, all, ms, mask) MsgWaitForMultipleObjectsEx(n, h, ms, mask, 0)

// ---- Timers ----
#define USER_TIMER_MINIMUM 0x0000000A
// With a window, an nIDEvent already in use replaces that timer. With a null window the identifier
// is newly made, and the return value is what KillTimer needs.
LX_API UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
// A WM_TIMER already in the queue is not taken out, so a handler may still see one afterwards.
LX_API BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// ---- Painting ----
LX_API BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
LX_API BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
LX_API BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
// Sends WM_PAINT straight to the procedure, past the queue, and does nothing when there is no area
// to update.
LX_API BOOL UpdateWindow(HWND hWnd);
LX_API HDC GetDC(HWND hWnd);
LX_API HDC GetWindowDC(HWND hWnd);
// The counterpart of GetDC and GetWindowDC; contexts from CreateCompatibleDC go to DeleteDC
// instead.
LX_API int ReleaseDC(HWND hWnd, HDC hDC);
// Marks the update area as valid. A WM_PAINT handler that skips it, and does not validate
// otherwise, is sent the message again and again.
LX_API HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
LX_API BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);

// System colours; a class brush of (HBRUSH)(COLOR_x + 1) paints the system colour x.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_STATIC 25
#define COLOR_STATICTEXT 26
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define SYS_COLOR_INDEX_FLAG 0x40000000
LX_API DWORD GetSysColor(int nIndex);
// The brush belongs to the system and must not be deleted by the caller.
LX_API HBRUSH GetSysColorBrush(int nIndex);

// ---- System metrics ----
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_DEBUG 22
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
LX_API int GetSystemMetrics(int nIndex);
LX_API UINT GetDoubleClickTime(void);

// ---- Cursors ----
#define IDC_ARROW MAKEINTRESOURCE(32512)
// The name is a number in a pointer's clothing, not a string, and must not be dereferenced. The
// standard shapes are loaded with a null hInstance.
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_APPSTARTING MAKEINTRESOURCE(32650)
#define IDC_HELP MAKEINTRESOURCE(32651)
LX_API HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
#define LoadCursor LoadCursorW
LX_API HCURSOR SetCursor(HCURSOR hCursor);
LX_API HCURSOR GetCursor(void);
// Moves a counter instead of setting a state: the cursor shows while it is 0 or more, so calls
// with FALSE and TRUE must balance.
LX_API int ShowCursor(BOOL bShow);
LX_API BOOL GetCursorPos(LPPOINT lpPoint);
LX_API BOOL SetCursorPos(int X, int Y);
LX_API BOOL GetClipCursor(LPRECT lpRect);
LX_API BOOL ClipCursor(const RECT* lpRect);

// ---- Scroll bars of a window (WS_VSCROLL / WS_HSCROLL) ----
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
#define SB_LINEUP 0
// Horizontal and vertical names share their numbers, so one handler can serve WM_HSCROLL and
// WM_VSCROLL alike.
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
// Equals 0x17. SIF_DISABLENOSCROLL is left out because it asks for behaviour and names no field.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
typedef struct tagSCROLLINFO {
    // Must hold sizeof(SCROLLINFO) before either call, and fMask must name the fields to be read
    // or written.
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    // The last reachable position is nMax - nPage + 1, because nMax is inclusive: a range of 0 to
    // 99 with a page of 10 stops at 90.
    UINT nPage;
    int nPos;
    // Filled in while the thumb is dragged and ignored by SetScrollInfo. It has the full 32 bits,
    // unlike the 16 carried by the scroll message.
    int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;
LX_API int SetScrollInfo(HWND hwnd, int fnBar, LPCSCROLLINFO lpsi, BOOL fRedraw);
LX_API BOOL GetScrollInfo(HWND hwnd, int fnBar, LPSCROLLINFO lpsi);
LX_API BOOL ShowScrollBar(HWND hwnd, int wBar, BOOL bShow);
LX_API int SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw);
LX_API int GetScrollPos(HWND hWnd, int nBar);
LX_API BOOL SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw);
LX_API BOOL GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos);

// ---- Keys ----
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
// Digits and letters have no names here: their codes equal the characters '0' to '9', 0x30 to
// 0x39, and 'A' to 'Z', 0x41 to 0x5A.
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
// The function keys are consecutive, so key n is VK_F1 + n - 1: F5 is 0x74.
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
// The sided codes are meant for GetKeyState and GetAsyncKeyState; key messages carry VK_SHIFT,
// VK_CONTROL and VK_MENU.
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_SEMICOLON 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_EQUAL 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_HYPHEN 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_SLASH 0xBF
#define VK_OEM_3 0xC0
#define VK_BACKQUOTE 0xC0
#define VK_OEM_4 0xDB
#define VK_LBRACKET 0xDB
#define VK_OEM_5 0xDC
#define VK_BACKSLASH 0xDC
#define VK_OEM_6 0xDD
#define VK_RBRACKET 0xDD
#define VK_OEM_7 0xDE
#define VK_APOSTROPHE 0xDE
#define VK_OEM_8 0xDF

// keybd_event flags.
#define KEYEVENTF_EXTENDEDKEY 0x0001
// Without this flag the event is a press, so a full keystroke takes two calls; leaving out the
// second keeps the key down.
#define KEYEVENTF_KEYUP 0x0002
#define KEYEVENTF_SILENT 0x0004
LX_API void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, DWORD dwExtraInfo);
// Negative while the key is down, with the low bit for a toggle such as Caps Lock. It follows the
// messages already retrieved, while GetAsyncKeyState reads the state at the moment of the call.
LX_API SHORT GetKeyState(int nVirtKey);
LX_API SHORT GetAsyncKeyState(int vKey);
LX_API UINT MapVirtualKeyW(UINT uCode, UINT uMapType);
#define MapVirtualKey MapVirtualKeyW

// PostKeybdMessage: each record's shift-state word and character; the record's message is WM_CHAR of the
// character, WM_DEADCHAR with KeyShiftDeadFlag, or with KeyShiftNoCharacterFlag WM_KEYDOWN / WM_KEYUP (by
// KeyStateDownFlag) of the virtual key held in the character slot.
typedef UINT KEY_STATE_FLAGS;
#define KeyStateToggledFlag 0x0001
#define KeyStateGetAsyncDownFlag 0x0002
#define KeyStatePrevDownFlag 0x0040
#define KeyStateDownFlag 0x0080
#define KeyShiftNoCharacterFlag 0x00010000
#define KeyShiftDeadFlag 0x00020000
#define KeyShiftRightAltFlag 0x00100000
#define KeyShiftRightShiftFlag 0x00200000
#define KeyShiftRightCtrlFlag 0x00400000
#define KeyShiftLeftAltFlag 0x01000000
#define KeyShiftLeftShiftFlag 0x02000000
#define KeyShiftLeftCtrlFlag 0x04000000
#define KeyShiftAnyAltFlag 0x10000000
#define KeyShiftAnyShiftFlag 0x20000000
#define KeyShiftAnyCtrlFlag 0x40000000
LX_API BOOL PostKeybdMessage(HWND hwnd, UINT VKey, KEY_STATE_FLAGS KeyStateFlags, UINT cCharacters,
                             UINT* pShiftStateBuffer, UINT* pCharacterBuffer);

// Resets the timer that would turn the device's backlight and power off.
LX_API void SystemIdleTimerReset(void);

// ---- Hooks ----
#define WH_JOURNALRECORD 0
#define WH_JOURNALPLAYBACK 1
#define WH_KEYBOARD_LL 20
#define HC_ACTION 0
#define HC_GETNEXT 1
#define HC_SKIP 2
#define HC_NOREMOVE 3
#define LLKHF_EXTENDED 0x00000001
#define LLKHF_INJECTED 0x00000010
#define LLKHF_ALTDOWN 0x00000020
#define LLKHF_UP 0x00000080
// The event record a low-level keyboard hook receives; a scan code of 0xFF marks an event made by software.
typedef struct tagKBDLLHOOKSTRUCT {
    DWORD vkCode;
    DWORD scanCode;
    DWORD flags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
} KBDLLHOOKSTRUCT, *PKBDLLHOOKSTRUCT, *LPKBDLLHOOKSTRUCT;
LX_API HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
// A hook passes negative codes on without acting on them. Returning non-zero from a keyboard hook,
// in place of this result, swallows the key.
LX_API LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
LX_API BOOL UnhookWindowsHookEx(HHOOK hhk);
#define SetWindowsHookEx SetWindowsHookExW

// ---- Clipboard ----
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_UNICODETEXT 13
LX_API BOOL OpenClipboard(HWND hWndNewOwner);
LX_API BOOL CloseClipboard(void);
// Makes the window given to OpenClipboard the owner, so it comes after opening and before
// SetClipboardData.
LX_API BOOL EmptyClipboard(void);
// On success the memory belongs to the clipboard and the caller must not free it. A null handle
// promises the data for later, to be supplied on WM_RENDERFORMAT.
LX_API HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
// The handle stays the clipboard's: copy the data before CloseClipboard and do not free it.
LX_API HANDLE GetClipboardData(UINT uFormat);
LX_API BOOL IsClipboardFormatAvailable(UINT format);
LX_API int CountClipboardFormats(void);
// Start with 0 and pass each result back in; 0 marks the end of the list.
LX_API UINT EnumClipboardFormats(UINT format);
LX_API HWND GetClipboardOwner(void);
LX_API HWND GetOpenClipboardWindow(void);
LX_API UINT RegisterClipboardFormatW(LPCWSTR lpszFormat);
#define RegisterClipboardFormat RegisterClipboardFormatW

// The dialog manager, the standard controls, menus and icons, each declared in its own part.
#include "lx/controls.h"
#include "lx/dialogs.h"
#include "lx/icons.h"
#include "lx/menus.h"
