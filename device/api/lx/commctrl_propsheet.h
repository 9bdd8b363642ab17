// Common controls: the propsheet part of commctrl.h (declarations written for this project).
// A property sheet shows one page at a time above a strip of tabs at the bottom of the screen; each page is a
// dialog made from its template the first time it is shown, with the sheet as its parent.
#pragma once

#include "lx/user.h"
#include "lx/dialogs.h"
#include "lx/commctrl_listview.h"  // NMHDR

#define MAXPROPPAGES 100

struct _PSP;
typedef struct _PSP* HPROPSHEETPAGE;

struct _PROPSHEETPAGEW;
// Page callbacks: PSPCB_CREATE just before the page's dialog is made (0 keeps the page from being made),
// PSPCB_RELEASE when the page is destroyed. hwnd is null for both; ppsp is the sheet's copy of the page.
typedef UINT (*LPFNPSPCALLBACKW)(HWND hwnd, UINT uMsg, struct _PROPSHEETPAGEW* ppsp);
#define LPFNPSPCALLBACK LPFNPSPCALLBACKW

#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400

#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

// A page as the program describes it. The sheet keeps a copy of dwSize bytes (a program may append its own
// data after the record); the page's WM_INITDIALOG lParam and its callbacks point at that copy.
typedef struct _PROPSHEETPAGEW {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    union {
        LPCWSTR pszTemplate;       // a resource name or MAKEINTRESOURCE number of hInstance
        LPCDLGTEMPLATE pResource;  // with PSP_DLGINDIRECT
    };
    union {
        HICON hIcon;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszTitle;  // with PSP_USETITLE: the tab's text, or MAKEINTRESOURCE of a string of hInstance
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKW pfnCallback;
    UINT* pcRefParent;
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;
#define PROPSHEETPAGE PROPSHEETPAGEW
#define LPPROPSHEETPAGE LPPROPSHEETPAGEW
#define LPCPROPSHEETPAGE LPCPROPSHEETPAGEW

// The sheet callback: PSCB_GETVERSION (hwnd null) asks which version of the controls the program was written
// for (programs of this system answer COMCTL32_VERSION), PSCB_PRECREATE (hwnd null) hands over the sheet's
// own template before its window is made, PSCB_INITIALIZED comes once the sheet's window exists.
typedef int (*PFNPROPSHEETCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam);

#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2
#define PSCB_GETVERSION 3
#define COMCTL32_VERSION 0x020E

#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_RTLREADING 0x00000800
// The sheet fills the screen below the taskbar (above the menu bar, when the sheet has one).
#define PSH_MAXIMIZE 0x00002000

typedef struct _PROPSHEETHEADERW {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    union {
        HICON hIcon;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszCaption;  // the sheet's window text: programs find their sheet by it
    UINT nPages;
    union {
        UINT nStartPage;
        LPCWSTR pStartPage;  // with PSH_USEPSTARTPAGE: the title of the page to start on
    };
    union {
        LPCPROPSHEETPAGEW ppsp;  // with PSH_PROPSHEETPAGE: records one after the other, each dwSize long
        HPROPSHEETPAGE* phpage;
    };
    PFNPROPSHEETCALLBACK pfnCallback;
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;
#define PROPSHEETHEADER PROPSHEETHEADERW
#define LPPROPSHEETHEADER LPPROPSHEETHEADERW
#define LPCPROPSHEETHEADER LPCPROPSHEETHEADERW

// Null with ERROR_INVALID_PARAMETER for a record that is too short (or implausibly long).
LX_API HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW lppsp);
// Calls the page's PSPCB_RELEASE and frees the page; FALSE with ERROR_INVALID_HANDLE for no page.
LX_API BOOL DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage);
// Runs the sheet modally and returns 1 when it was closed by Done, 0 when cancelled. -1 when no sheet could
// be made (a bad header or page handle, no pages): the pages are then left to the caller. Once the sheet is
// up, every page handed to it is released when it closes, in page-table order, shown or not, while the pages'
// dialogs still exist.
LX_API INT_PTR PropertySheetW(LPCPROPSHEETHEADERW lppsph);
#define CreatePropertySheetPage CreatePropertySheetPageW
#define PropertySheet PropertySheetW

// Notices the sheet sends its pages (WM_NOTIFY with a PSHNOTIFY; hwndFrom is the sheet).
#define PSN_FIRST (0U - 200U)
#define PSN_LAST (0U - 299U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)

typedef struct _PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;  // PSN_APPLY: TRUE when the sheet is closing
} PSHNOTIFY, *LPPSHNOTIFY;

// Answers to PSN_APPLY (through DWL_MSGRESULT): a page that is not valid keeps the sheet open.
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
// The device's own, not the platform's: the registered message (RegisterWindowMessageW of this name) a sheet
// answers with where its tab wParam lies and what it says, for tools that choose tabs by their text
// (lParam: LXPSHEETTAB*, filled; `valid` stays 0 past the last tab).
#define LXPSHEETTAB_MESSAGE u"LexoraSheetTab"
typedef struct tagLXPSHEETTAB {
    int valid;
    RECT rect;  // in the sheet's client coordinates; empty when scrolled out of sight
    WCHAR title[80];
} LXPSHEETTAB;

#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5

#define PropSheet_SetCurSel(hDlg, hpage, index) \
    (BOOL) SendMessageW((hDlg), PSM_SETCURSEL, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_AddPage(hDlg, hpage) (BOOL) SendMessageW((hDlg), PSM_ADDPAGE, 0, (LPARAM)(hpage))
#define PropSheet_RemovePage(hDlg, index, hpage) \
    (void)SendMessageW((hDlg), PSM_REMOVEPAGE, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_SetCurSelByID(hDlg, id) (BOOL) SendMessageW((hDlg), PSM_SETCURSELID, 0, (LPARAM)(id))
#define PropSheet_Changed(hDlg, hwnd) (BOOL) SendMessageW((hDlg), PSM_CHANGED, (WPARAM)(hwnd), 0)
#define PropSheet_UnChanged(hDlg, hwnd) (BOOL) SendMessageW((hDlg), PSM_UNCHANGED, (WPARAM)(hwnd), 0)
#define PropSheet_CancelToClose(hDlg) (BOOL) PostMessageW((hDlg), PSM_CANCELTOCLOSE, 0, 0)
#define PropSheet_QuerySiblings(hDlg, wParam, lParam) \
    (int)SendMessageW((hDlg), PSM_QUERYSIBLINGS, (WPARAM)(wParam), (LPARAM)(lParam))
#define PropSheet_Apply(hDlg) (BOOL) SendMessageW((hDlg), PSM_APPLY, 0, 0)
#define PropSheet_PressButton(hDlg, iButton) \
    (BOOL) PostMessageW((hDlg), PSM_PRESSBUTTON, (WPARAM)(iButton), 0)
#define PropSheet_GetTabControl(hDlg) (HWND) SendMessageW((hDlg), PSM_GETTABCONTROL, 0, 0)
#define PropSheet_IsDialogMessage(hDlg, pMsg) \
    (BOOL) SendMessageW((hDlg), PSM_ISDIALOGMESSAGE, 0, (LPARAM)(pMsg))
#define PropSheet_GetCurrentPageHwnd(hDlg) (HWND) SendMessageW((hDlg), PSM_GETCURRENTPAGEHWND, 0, 0)
