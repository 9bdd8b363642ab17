// The HTML view control (htmlview): DISPLAYCLASS, InitHTMLControl and its messages and notices.
// Declarations here are written for this project from what its code needs of the platform.
#pragma once

#include "lx/user.h"

// The view's window class, registered for the calling process by InitHTMLControl.
#define DISPLAYCLASS u"DISPLAYCLASS"
#define WC_HTML DISPLAYCLASS

// Styles of the view (the low word of its window style). The view has no selection and always draws text
// smoothed, so both are accepted and change nothing.
#define HS_CLEARTYPE 0x0004
#define HS_NOSELECTION 0x0200

// ---- Messages ----
// wParam FALSE: lParam is 8-bit HTML source to append; TRUE: plain text shown as it stands.
#define DTM_ADDTEXT (WM_USER + 101)
// The same with UTF-16 source in lParam.
#define DTM_ADDTEXTW (WM_USER + 102)
// The whole source has been added: the page is laid out, the title notice sent and the view repainted.
#define DTM_ENDOFSOURCE (WM_USER + 104)
// Scrolls the element whose id or name is lParam (8-bit) to the top; FALSE when the page has none.
#define DTM_ANCHOR (WM_USER + 105)
#define DTM_ANCHORW (WM_USER + 106)
// Drops the page, ready for new source.
#define DTM_CLEAR (WM_USER + 113)

// ---- Notices (WM_NOTIFY to the parent, lParam an NM_HTMLVIEW) ----
// A link was tapped: szTarget is its href. A parent that answers 0 to a link to "#name" lets the view
// scroll to that anchor itself.
#define NM_HOTSPOT (WM_USER + 101)
// The page's <title>, in szTarget, once the source has ended.
#define NM_TITLE (WM_USER + 104)

// The notice record. Its header is laid out as NMHDR (window, id, code) so that a handler may read either.
// The strings are the 8-bit bytes as they stand in the page's source, zero-terminated.
typedef struct tagNM_HTMLVIEW {
    struct {
        HWND hwndFrom;
        UINT_PTR idFrom;
        UINT code;
    } hdr;
    LPCSTR szTarget;
    LPCSTR szData;
    DWORD_PTR dwCookie;
} NM_HTMLVIEW, *PNM_HTMLVIEW, *LPNM_HTMLVIEW;

// Registers DISPLAYCLASS for the calling process (hinst is the caller's module); TRUE when it is there.
LX_API BOOL InitHTMLControl(HINSTANCE hinst);
