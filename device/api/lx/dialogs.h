// Dialogs and the dialog manager: templates, DialogBoxParamW, CreateDialogParamW, the Dlg* calls.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/user.h"
#include "lx/edit.h"

// A dialog procedure answers TRUE for a message it handled (the result then is DWL_MSGRESULT, except for
// WM_INITDIALOG and the WM_CTLCOLOR* messages, whose answer is the procedure's own return value).
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define WM_NEXTDLGCTL 0x0028
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B
// Bytes a dialog class reserves for DWL_MSGRESULT, DWL_DLGPROC and DWL_USER.
#define DLGWINDOWEXTRA 12

// The DLGC_* answers to WM_GETDLGCODE come with lx/edit.h.

// Templates in memory: the first record of both forms, as resource compilers lay them out (WORD aligned;
// items start on DWORD boundaries). A DLGTEMPLATEEX begins with the version 1 and the signature 0xFFFF.
#pragma pack(push, 2)
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEW, *LPDLGTEMPLATE;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATE;
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
} DLGITEMTEMPLATE, *PDLGITEMTEMPLATE, *LPDLGITEMTEMPLATE;
#pragma pack(pop)

// The dialog window class; FindWindow(L"Dialog", title) finds dialogs by title.
#define WC_DIALOG u"Dialog"

// Modal dialogs run their own message loop until EndDialog and return its result, or -1 when the dialog
// could not be made (a missing or damaged template: ERROR_RESOURCE_DATA_NOT_FOUND; a control of a missing
// class: ERROR_CANNOT_FIND_WND_CLASS). The owner is disabled while the dialog is up.
LX_API int DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                           LPARAM dwInitParam);
LX_API int DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                   DLGPROC lpDialogFunc, LPARAM dwInitParam);
// A template in memory belongs to its caller and is read up to its last item; one from resources is read
// only within the resource's size. Either is copied, so the dialog outlives the memory or module it came
// from. Modeless dialogs; the caller's loop passes messages through IsDialogMessageW.
LX_API HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam);
LX_API HWND CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam);
#define DialogBoxParam DialogBoxParamW
#define DialogBoxIndirectParam DialogBoxIndirectParamW
#define DialogBoxW(inst, tmpl, parent, proc) DialogBoxParamW(inst, tmpl, parent, proc, 0)
#define DialogBox DialogBoxW
#define DialogBoxIndirectW(inst, tmpl, parent, proc) DialogBoxIndirectParamW(inst, tmpl, parent, proc, 0)
#define DialogBoxIndirect DialogBoxIndirectW
#define CreateDialogParam CreateDialogParamW
#define CreateDialogIndirectParam CreateDialogIndirectParamW
#define CreateDialogW(inst, tmpl, parent, proc) CreateDialogParamW(inst, tmpl, parent, proc, 0)
#define CreateDialog CreateDialogW
#define CreateDialogIndirectW(inst, tmpl, parent, proc) \
    CreateDialogIndirectParamW(inst, tmpl, parent, proc, 0)
#define CreateDialogIndirect CreateDialogIndirectW

LX_API BOOL EndDialog(HWND hDlg, int nResult);
LX_API LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// Handles the dialog's keyboard (Tab, arrows, Enter for the default button, Escape for IDCANCEL) and
// dispatches any other message of the dialog or its controls; FALSE for a message of another window.
LX_API BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
#define DefDlgProc DefDlgProcW
#define IsDialogMessage IsDialogMessageW

LX_API UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int nMaxCount);
LX_API BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
LX_API UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
LX_API BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
LX_API BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
LX_API UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
LX_API BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
LX_API LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
// Dialog units to pixels by the dialog's font: x * average width / 4, y * height / 8.
LX_API BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);
LX_API HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
LX_API HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// The system font's dialog base units: average width in the low word, height in the high word.
LX_API LONG GetDialogBaseUnits(void);
#define GetDlgItemText GetDlgItemTextW
#define SetDlgItemText SetDlgItemTextW
#define SendDlgItemMessage SendDlgItemMessageW
