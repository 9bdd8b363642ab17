// Common controls: the listview part of commctrl.h (declarations written for this project), with the notice
// header every common control sends its parent.
#pragma once

#include "lx/user.h"

// ---- Notices of the common controls: WM_NOTIFY with lParam pointing at a record that starts with NMHDR ----
#ifndef LX_NMHDR_DECLARED
#define LX_NMHDR_DECLARED
// The guard lets another header declare this struct first, in which case this copy is skipped; the
// two must keep the same layout. A handler reads code through this header before it casts lParam
// to the larger record that code implies.
typedef struct tagNMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;
#endif

// The codes count down from zero in unsigned arithmetic to match the UINT field code: NM_CLICK is
// 0U - 2, which is 0xFFFFFFFE.
#define NM_FIRST (0U - 0U)
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_RDBLCLK (NM_FIRST - 6)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)

// A marker in place of a string address, meaning that the text is asked for with LVN_GETDISPINFO.
// Compare pszText with it before reading through the pointer.
#define LPSTR_TEXTCALLBACKW ((LPWSTR)(intptr_t)-1)
#define LPSTR_TEXTCALLBACK LPSTR_TEXTCALLBACKW
// Both image markers are negative, so they cannot be mistaken for an image index, which starts at
// 0.
#define I_IMAGECALLBACK (-1)
#define I_IMAGENONE (-2)

// ---- List view ----
#define WC_LISTVIEWW u"SysListView32"
#define WC_LISTVIEW WC_LISTVIEWW

// Extended styles (LVM_SETEXTENDEDLISTVIEWSTYLE).
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_SUBITEMIMAGES 0x00000002
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_TRACKSELECT 0x00000008
#define LVS_EX_HEADERDRAGDROP 0x00000010
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_ONECLICKACTIVATE 0x00000040
#define LVS_EX_TWOCLICKACTIVATE 0x00000080

// Messages are offsets from this base, so LVM_GETITEMW is 0x1000 + 75 = 0x104B. The offsets are
// the platform's numbers and must not be renumbered to close gaps.
#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_ARRANGE (LVM_FIRST + 22)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSUBITEMRECT (LVM_FIRST + 56)
#define LVM_SUBITEMHITTEST (LVM_FIRST + 57)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_SORTITEMSEX (LVM_FIRST + 81)
#define LVM_FINDITEMW (LVM_FIRST + 83)
#define LVM_GETSTRINGWIDTHW (LVM_FIRST + 87)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)
#define LVM_GETEDITCONTROL (LVM_FIRST + 24)
#define LVM_EDITLABELW (LVM_FIRST + 118)
#define LVM_EDITLABEL LVM_EDITLABELW
#define LVM_CANCELEDITLABEL (LVM_FIRST + 179)
// The names without a suffix map straight to the W messages, as text here is 16-bit only.
#define LVM_GETITEM LVM_GETITEMW
#define LVM_SETITEM LVM_SETITEMW
#define LVM_INSERTITEM LVM_INSERTITEMW
#define LVM_FINDITEM LVM_FINDITEMW
#define LVM_GETSTRINGWIDTH LVM_GETSTRINGWIDTHW
#define LVM_GETCOLUMN LVM_GETCOLUMNW
#define LVM_SETCOLUMN LVM_SETCOLUMNW
#define LVM_INSERTCOLUMN LVM_INSERTCOLUMNW
#define LVM_GETITEMTEXT LVM_GETITEMTEXTW
#define LVM_SETITEMTEXT LVM_SETITEMTEXTW

// Starts 100 below zero, clear of the NM_ codes above: LVN_FIRST is 0xFFFFFF9C and
// LVN_ITEMCHANGED, one lower, is 0xFFFFFF9B.
#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_BEGINDRAG (LVN_FIRST - 9)
#define LVN_ITEMACTIVATE (LVN_FIRST - 14)
#define LVN_GETDISPINFOW (LVN_FIRST - 77)
#define LVN_BEGINLABELEDITW (LVN_FIRST - 75)
#define LVN_ENDLABELEDITW (LVN_FIRST - 76)
#define LVN_BEGINLABELEDIT LVN_BEGINLABELEDITW
#define LVN_ENDLABELEDIT LVN_ENDLABELEDITW
#define LVN_GETDISPINFO LVN_GETDISPINFOW
#define LVN_KEYDOWN (LVN_FIRST - 55)

#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIF_INDENT 0x0010
#define LVIF_NORECOMPUTE 0x0800
#define LVIF_DI_SETITEM 0x1000

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
#define LVIS_OVERLAYMASK 0x0F00
// Four bits of the item state hold a one-based state image index, with 0 meaning no image. The
// check boxes are stored here.
#define LVIS_STATEIMAGEMASK 0xF000
// Moves an index into LVIS_STATEIMAGEMASK: 2 becomes 0x2000. The largest index that fits is 15; 16
// would give 0x10000, outside the mask.
#define INDEXTOSTATEIMAGEMASK(i) ((UINT)(i) << 12)

// Zero sets no condition, so it cannot be tested for with &. The low byte of these flags filters
// by state, and the bits from 0x0100 up choose a direction.
#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVNI_CUT 0x0004
#define LVNI_DROPHILITED 0x0008
#define LVNI_ABOVE 0x0100
#define LVNI_BELOW 0x0200
#define LVNI_TOLEFT 0x0400
#define LVNI_TORIGHT 0x0800

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCF_IMAGE 0x0010
#define LVCF_ORDER 0x0020
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
// LVCFMT_LEFT is 0, so mask fmt with this and compare the result; a bit test for left would never
// succeed.
#define LVCFMT_JUSTIFYMASK 0x0003

// These stand in for a width in LVM_SETCOLUMNWIDTH and are negative so that no real width collides
// with them.
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEMSTATEICON 0x0008
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
// Shares the value 0x0008 with LVHT_ONITEMSTATEICON, so a point above the rows also matches
// LVHT_ONITEM. Check iItem as well, which is -1 when no row was hit.
#define LVHT_ABOVE 0x0008
#define LVHT_BELOW 0x0010
#define LVHT_TORIGHT 0x0020
#define LVHT_TOLEFT 0x0040

// These codes travel to the control in the left field of the rectangle that receives the answer;
// see ListView_GetItemRect.
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3

#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_PARTIAL 0x0008
#define LVFI_WRAP 0x0020

typedef struct tagLVITEMW {
    // LVIF_ bits naming the fields that count in this call. A field whose bit is missing is
    // ignored, even if it has been filled in.
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    // Selects which bits of state are meant, so one flag can change while the others keep their
    // values.
    UINT stateMask;
    // Works in both directions: the text to store when setting, or the caller's buffer when
    // getting. In the second case cchTextMax must give the buffer's size in characters, not bytes.
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
} LVITEMW, *LPLVITEMW, LVITEM, *LPLVITEM, LV_ITEM;

typedef struct tagLVCOLUMNW {
    // LVCF_ bits, not the LVIF_ bits of an item: the two sets give different meanings to the same
    // values, such as 0x0001.
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
} LVCOLUMNW, *LPLVCOLUMNW, LVCOLUMN, *LPLVCOLUMN, LV_COLUMN;

typedef struct tagLVHITTESTINFO {
    // The caller fills in this point, in client coordinates of the list; the fields after it are
    // the control's answer.
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
} LVHITTESTINFO, *LPLVHITTESTINFO;

typedef struct tagLVFINDINFOW {
    // Chooses what is compared: LVFI_PARAM uses lParam, while LVFI_STRING and LVFI_PARTIAL use
    // psz.
    UINT flags;
    LPCWSTR psz;
    LPARAM lParam;
    POINT pt;
    UINT vkDirection;
} LVFINDINFOW, *LPLVFINDINFOW, LVFINDINFO;

// LVN_ITEMCHANGING, LVN_ITEMCHANGED, LVN_INSERTITEM, LVN_DELETEITEM, LVN_DELETEALLITEMS, LVN_COLUMNCLICK.
typedef struct tagNMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    // Compare with uOldState to see what changed. A row was just selected when LVIS_SELECTED is
    // set here and clear there.
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW, NM_LISTVIEW;

// NM_CLICK, NM_DBLCLK and LVN_ITEMACTIVATE of a list view.
typedef struct tagNMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    // The fields before this one match NMLISTVIEW in type and order; this one is added at the end,
    // so keep both structs in step.
    UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;

typedef struct tagLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
} NMLVKEYDOWN, *LPNMLVKEYDOWN, LV_KEYDOWN;

typedef struct tagLVDISPINFOW {
    NMHDR hdr;
    // Here item.mask states what the control is asking for, and the handler puts its answer into
    // the same record.
    LVITEMW item;
} NMLVDISPINFOW, *LPNMLVDISPINFOW, NMLVDISPINFO, LV_DISPINFO;

// LVM_SORTITEMS calls it with the two items' lParam values; LVM_SORTITEMSEX with their indexes.
typedef int(CALLBACK* PFNLVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

#ifdef __cplusplus
// The platform's ListView_* helpers, as inline functions so that an unused answer is no warning.
inline int ListView_GetItemCount(HWND hwnd) {
    return (int)SendMessageW(hwnd, LVM_GETITEMCOUNT, 0, 0);
}
inline int ListView_InsertItem(HWND hwnd, const LVITEMW* item) {
    // SendMessageW returns only after the control has handled the message, so the item may live on
    // the caller's stack. The answer is the new row's index, or -1 on failure.
    return (int)SendMessageW(hwnd, LVM_INSERTITEMW, 0, (LPARAM)item);
}
inline BOOL ListView_SetItem(HWND hwnd, const LVITEMW* item) {
    return (BOOL)SendMessageW(hwnd, LVM_SETITEMW, 0, (LPARAM)item);
}
inline BOOL ListView_GetItem(HWND hwnd, LVITEMW* item) {
    return (BOOL)SendMessageW(hwnd, LVM_GETITEMW, 0, (LPARAM)item);
}
inline BOOL ListView_DeleteItem(HWND hwnd, int i) {
    return (BOOL)SendMessageW(hwnd, LVM_DELETEITEM, (WPARAM)i, 0);
}
inline BOOL ListView_DeleteAllItems(HWND hwnd) {
    return (BOOL)SendMessageW(hwnd, LVM_DELETEALLITEMS, 0, 0);
}
inline int ListView_GetNextItem(HWND hwnd, int i, UINT flags) {
    // The search starts after row i, so -1 starts at the top. To walk the selected rows, pass each
    // answer back in with LVNI_SELECTED until -1 comes back.
    return (int)SendMessageW(hwnd, LVM_GETNEXTITEM, (WPARAM)i, MAKELPARAM(flags, 0));
}
inline int ListView_InsertColumn(HWND hwnd, int i, const LVCOLUMNW* col) {
    return (int)SendMessageW(hwnd, LVM_INSERTCOLUMNW, (WPARAM)i, (LPARAM)col);
}
inline BOOL ListView_SetColumnWidth(HWND hwnd, int i, int cx) {
    // The width is packed into the low 16 bits, so LVSCW_AUTOSIZE (-1) travels as 0xFFFF and has
    // to be read back as a signed word.
    return (BOOL)SendMessageW(hwnd, LVM_SETCOLUMNWIDTH, (WPARAM)i, MAKELPARAM(cx, 0));
}
inline int ListView_GetColumnWidth(HWND hwnd, int i) {
    return (int)SendMessageW(hwnd, LVM_GETCOLUMNWIDTH, (WPARAM)i, 0);
}
// Takes and gives back the image list handle type of the caller's image lists.
template <class ImageList>
inline ImageList ListView_SetImageList(HWND hwnd, ImageList list, int which) {
    // Going through void* lets any pointer-like handle type fit, so this header need not know
    // HIMAGELIST. The answer is the list that was set before, in the caller's own type.
    return (ImageList)(void*)SendMessageW(hwnd, LVM_SETIMAGELIST, (WPARAM)which, (LPARAM)(void*)list);
}
// As a macro, it needs HIMAGELIST only where it is used; code that calls it must have
// commctrl_imagelist.h included.
#define ListView_GetImageList(hwnd, which) \
    (HIMAGELIST)(void*) SendMessageW((hwnd), LVM_GETIMAGELIST, (WPARAM)(INT)(which), 0)
inline DWORD ListView_SetExtendedListViewStyle(HWND hwnd, DWORD ex) {
    // A zero wParam means no mask, so ex replaces the whole set of extended styles and any style
    // left out is switched off.
    return (DWORD)SendMessageW(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, (LPARAM)ex);
}
inline DWORD ListView_SetExtendedListViewStyleEx(HWND hwnd, DWORD mask, DWORD ex) {
    // Only bits in mask change. With mask 0x20, an ex of 0x20 turns on full row selection and an
    // ex of 0 turns it off; the other styles stay.
    return (DWORD)SendMessageW(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, (WPARAM)mask, (LPARAM)ex);
}
inline DWORD ListView_GetExtendedListViewStyle(HWND hwnd) {
    return (DWORD)SendMessageW(hwnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
}
inline BOOL ListView_SetItemState(HWND hwnd, int i, UINT state, UINT mask) {
    // The row goes in wParam, and this message looks only at state and stateMask, so mask and
    // iItem can stay zero. An i of -1 applies the change to every row.
    LVITEMW item = {};
    item.state = state;
    item.stateMask = mask;
    return (BOOL)SendMessageW(hwnd, LVM_SETITEMSTATE, (WPARAM)i, (LPARAM)&item);
}
inline UINT ListView_GetItemState(HWND hwnd, int i, UINT mask) {
    return (UINT)SendMessageW(hwnd, LVM_GETITEMSTATE, (WPARAM)i, (LPARAM)mask);
}
inline BOOL ListView_SetCheckState(HWND hwnd, int i, BOOL check) {
    // State image 1 is the empty box and 2 the ticked one, so this writes 0x1000 or 0x2000. The
    // mask keeps selection and focus as they were.
    return ListView_SetItemState(hwnd, i, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}
// 1 when row i is checked, 0 when not (and -1 for a row without a check box).
inline BOOL ListView_GetCheckState(HWND hwnd, int i) {
    // A ticked row gives 0x2000 >> 12 = 2, less 1 = 1; an empty box gives 0. Without a state
    // image, 0 - 1 wraps and the cast makes it -1, which counts as true in an if, so compare with
    // 1.
    return (BOOL)((ListView_GetItemState(hwnd, i, LVIS_STATEIMAGEMASK) >> 12) - 1);
}
inline BOOL ListView_SetItemText(HWND hwnd, int i, int sub, LPCWSTR text) {
    LVITEMW item = {};
    item.iSubItem = sub;
    // The cast drops const because the struct also serves for reading text; when setting, the
    // control only reads the string.
    item.pszText = (LPWSTR)text;
    return (BOOL)SendMessageW(hwnd, LVM_SETITEMTEXTW, (WPARAM)i, (LPARAM)&item);
}
inline int ListView_GetItemText(HWND hwnd, int i, int sub, LPWSTR text, int max) {
    LVITEMW item = {};
    item.iSubItem = sub;
    item.pszText = text;
    // Counts characters including the closing null, so a buffer of 64 WCHARs passes 64, not its
    // size in bytes.
    item.cchTextMax = max;
    return (int)SendMessageW(hwnd, LVM_GETITEMTEXTW, (WPARAM)i, (LPARAM)&item);
}
inline BOOL ListView_SortItems(HWND hwnd, PFNLVCOMPARE compare, LPARAM lp) {
    // The parameters swap places: lp goes in wParam and reaches the callback as lParamSort, while
    // the function's address goes in lParam. The callback sees the rows' lParam values, so rows
    // need a useful lParam before sorting.
    return (BOOL)SendMessageW(hwnd, LVM_SORTITEMS, (WPARAM)lp, (LPARAM)compare);
}
inline BOOL ListView_EnsureVisible(HWND hwnd, int i, BOOL partialOk) {
    // With partialOk TRUE, a row that is partly in view is good enough and the list does not
    // scroll.
    return (BOOL)SendMessageW(hwnd, LVM_ENSUREVISIBLE, (WPARAM)i, MAKELPARAM(partialOk, 0));
}
inline BOOL ListView_Scroll(HWND hwnd, int dx, int dy) {
    // Each distance has a whole parameter to itself instead of a packed 16-bit half, so negative
    // values keep their sign.
    return (BOOL)SendMessageW(hwnd, LVM_SCROLL, (WPARAM)dx, (LPARAM)dy);
}
inline int ListView_GetTopIndex(HWND hwnd) {
    return (int)SendMessageW(hwnd, LVM_GETTOPINDEX, 0, 0);
}
inline int ListView_GetCountPerPage(HWND hwnd) {
    return (int)SendMessageW(hwnd, LVM_GETCOUNTPERPAGE, 0, 0);
}
inline int ListView_GetSelectionMark(HWND hwnd) {
    return (int)SendMessageW(hwnd, LVM_GETSELECTIONMARK, 0, 0);
}
inline int ListView_SetSelectionMark(HWND hwnd, int i) {
    // The index goes in lParam here, unlike most row messages, and the answer is the previous
    // mark.
    return (int)SendMessageW(hwnd, LVM_SETSELECTIONMARK, 0, (LPARAM)i);
}
inline UINT ListView_GetSelectedCount(HWND hwnd) {
    return (UINT)SendMessageW(hwnd, LVM_GETSELECTEDCOUNT, 0, 0);
}
inline int ListView_HitTest(HWND hwnd, LVHITTESTINFO* info) {
    return (int)SendMessageW(hwnd, LVM_HITTEST, 0, (LPARAM)info);
}
inline BOOL ListView_GetItemRect(HWND hwnd, int i, RECT* rect, int code) {
    // This field carries the LVIR_ code in and the left edge out, so it must be set before the
    // send. The caller's old value is lost, and a reused rectangle needs the code again for each
    // call.
    rect->left = code;
    return (BOOL)SendMessageW(hwnd, LVM_GETITEMRECT, (WPARAM)i, (LPARAM)rect);
}
inline int ListView_FindItem(HWND hwnd, int start, const LVFINDINFOW* find) {
    // Looks at the rows after start, so -1 includes row 0. To find the next match, pass the last
    // answer as start.
    return (int)SendMessageW(hwnd, LVM_FINDITEMW, (WPARAM)start, (LPARAM)find);
}
inline HWND ListView_EditLabel(HWND hwnd, int i) {
    // LRESULT is as wide as a pointer, so the edit window's handle comes back whole; null means
    // that no edit began.
    return (HWND)SendMessageW(hwnd, LVM_EDITLABELW, (WPARAM)i, 0);
}
inline HWND ListView_GetEditControl(HWND hwnd) {
    return (HWND)SendMessageW(hwnd, LVM_GETEDITCONTROL, 0, 0);
}
#endif
