// Common controls: the treeview part of commctrl.h (declarations written for this project).
#pragma once

#include "lx/commctrl_listview.h"
#include "lx/user.h"

// Gives programs the constants, records and inline helpers for driving a tree view control by
// messages. A caller fills a TVITEMW, or a TVINSERTSTRUCTW around one, and a helper packs it into
// the two message parameters and casts the answer back. Items are known by opaque HTREEITEM
// handles, which the walking helpers exchange for neighbouring handles. News travels the other way
// as TVN_* notices, whose records carry the same TVITEMW. The helpers keep no state of their own,
// so the window handle passed in decides which tree is meant.
#define WC_TREEVIEWW u"SysTreeView32"
#define WC_TREEVIEW WC_TREEVIEWW

typedef struct _TREEITEM* HTREEITEM;

// The minus is applied before the cast, so these become addresses at the very top of the pointer
// range: with 32-bit pointers TVI_ROOT is 0xFFFF0000 and TVI_SORT 0xFFFF0003. They are markers to
// compare with and must not be dereferenced as items.
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)

// These bits go in TVITEMW's mask and say which fields take part in a call. A field whose bit is
// clear is to be treated as unset, whatever it holds.
#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040
#define TVIF_INTEGRAL 0x0080
#define TVIF_DI_SETITEM 0x1000

#define TVIS_SELECTED 0x0002
#define TVIS_CUT 0x0004
#define TVIS_DROPHILITED 0x0008
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVIS_EXPANDEDONCE 0x0040
#define TVIS_EXPANDPARTIAL 0x0080
// The two masks select four-bit numbers inside the state word, not single flags. State image 2 is
// stored as 2 << 12 = 0x2000, and overlay 1 as 1 << 8 = 0x0100.
#define TVIS_OVERLAYMASK 0x0F00
#define TVIS_STATEIMAGEMASK 0xF000
#define TVIS_USERMASK 0xF000

// Stands in cChildren instead of a count when the parent window is to be asked, through
// TVN_GETDISPINFO, whether the item has children.
#define I_CHILDRENCALLBACK (-1)

typedef struct tagTVITEMW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    // Names the bits of state that count, so one flag can be changed without disturbing the rest:
    // TVIS_BOLD here with state 0 clears bold alone.
    UINT stateMask;
    LPWSTR pszText;
    // The size in characters of the caller's buffer at pszText, needed when text is being read.
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
} TVITEMW, *LPTVITEMW, TVITEM, *LPTVITEM, TV_ITEM;

typedef struct tagTVINSERTSTRUCTW {
    HTREEITEM hParent;
    // Either an existing sibling or one of TVI_FIRST, TVI_LAST and TVI_SORT to choose the place by
    // rule.
    HTREEITEM hInsertAfter;
    TVITEMW item;
} TVINSERTSTRUCTW, *LPTVINSERTSTRUCTW, TVINSERTSTRUCT, *LPTVINSERTSTRUCT, TV_INSERTSTRUCT;

// The numbers are part of the message interface and are not listed in numeric order, so look
// through the whole block before taking an offset. TVM_SELECTITEM, for example, is 0x1100 + 11 =
// 0x110B.
#define TV_FIRST 0x1100
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETINDENT (TV_FIRST + 6)
#define TVM_SETINDENT (TV_FIRST + 7)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_GETVISIBLECOUNT (TV_FIRST + 16)
#define TVM_HITTEST (TV_FIRST + 17)
#define TVM_SORTCHILDREN (TV_FIRST + 19)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_SORTCHILDRENCB (TV_FIRST + 21)
#define TVM_SETITEMHEIGHT (TV_FIRST + 27)
#define TVM_GETITEMHEIGHT (TV_FIRST + 28)
#define TVM_SETBKCOLOR (TV_FIRST + 29)
#define TVM_SETTEXTCOLOR (TV_FIRST + 30)
#define TVM_GETBKCOLOR (TV_FIRST + 31)
#define TVM_GETTEXTCOLOR (TV_FIRST + 32)
#define TVM_GETITEMSTATE (TV_FIRST + 39)
#define TVM_INSERTITEMW (TV_FIRST + 50)
#define TVM_GETITEMW (TV_FIRST + 62)
#define TVM_GETEDITCONTROL (TV_FIRST + 15)
#define TVM_ENDEDITLABELNOW (TV_FIRST + 22)
#define TVM_EDITLABELW (TV_FIRST + 65)
#define TVM_EDITLABEL TVM_EDITLABELW
#define TVM_SETITEMW (TV_FIRST + 63)
#define TVM_INSERTITEM TVM_INSERTITEMW
#define TVM_GETITEM TVM_GETITEMW
#define TVM_SETITEM TVM_SETITEMW

#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
// Toggle has both the collapse and expand bits set, so compare the low bits as a value: testing
// 0x0003 against TVE_EXPAND alone would also succeed.
#define TVE_TOGGLE 0x0003
#define TVE_EXPANDPARTIAL 0x4000
#define TVE_COLLAPSERESET 0x8000

#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE 0x0008
#define TVGN_CARET 0x0009
#define TVGN_LASTVISIBLE 0x000A

#define TVSIL_NORMAL 0
#define TVSIL_STATE 2

#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMICON 0x0002
#define TVHT_ONITEMLABEL 0x0004
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVHT_ONITEMRIGHT 0x0020
#define TVHT_ONITEMSTATEICON 0x0040
// Works out to 0x0046. A hit on the expand button (0x0010), the indent or the space to the right
// therefore does not count as being on the item.
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)
#define TVHT_ABOVE 0x0100
#define TVHT_BELOW 0x0200
#define TVHT_TORIGHT 0x0400
#define TVHT_TOLEFT 0x0800

typedef struct tagTVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
} TVHITTESTINFO, *LPTVHITTESTINFO;

// Unsigned subtraction wraps, which puts the codes near the top of the UINT range: TVN_SELCHANGEDW
// is 0 - 451, or 0xFFFFFE3D. Keeping them unsigned lets them be compared with a UINT code without
// a sign mismatch.
#define TVN_FIRST (0U - 400U)
#define TVN_SELCHANGINGW (TVN_FIRST - 50)
#define TVN_SELCHANGEDW (TVN_FIRST - 51)
#define TVN_GETDISPINFOW (TVN_FIRST - 52)
#define TVN_BEGINLABELEDITW (TVN_FIRST - 59)
#define TVN_ENDLABELEDITW (TVN_FIRST - 60)
#define TVN_BEGINLABELEDIT TVN_BEGINLABELEDITW
#define TVN_ENDLABELEDIT TVN_ENDLABELEDITW
#define TVN_SETDISPINFOW (TVN_FIRST - 53)
#define TVN_ITEMEXPANDINGW (TVN_FIRST - 54)
#define TVN_ITEMEXPANDEDW (TVN_FIRST - 55)
#define TVN_BEGINDRAGW (TVN_FIRST - 56)
#define TVN_DELETEITEMW (TVN_FIRST - 58)
#define TVN_KEYDOWN (TVN_FIRST - 12)
#define TVN_SELCHANGING TVN_SELCHANGINGW
#define TVN_SELCHANGED TVN_SELCHANGEDW
#define TVN_GETDISPINFO TVN_GETDISPINFOW
#define TVN_ITEMEXPANDING TVN_ITEMEXPANDINGW
#define TVN_ITEMEXPANDED TVN_ITEMEXPANDEDW
#define TVN_DELETEITEM TVN_DELETEITEMW

// How a selection changed (NMTREEVIEW's action for TVN_SELCHANGING and TVN_SELCHANGED).
#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

// TVN_SELCHANGING/ED, TVN_ITEMEXPANDING/ED (action: TVE_*), TVN_DELETEITEM (itemOld).
typedef struct tagNMTREEVIEWW {
    // The header has to stay first, because a WM_NOTIFY handler reads the lParam as an NMHDR,
    // checks its code, and only then casts the same pointer to this larger record.
    NMHDR hdr;
    UINT action;
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
} NMTREEVIEWW, *LPNMTREEVIEWW, NMTREEVIEW, *LPNMTREEVIEW, NM_TREEVIEW;

typedef struct tagTVDISPINFOW {
    NMHDR hdr;
    // For TVN_GETDISPINFO the mask tells the parent which fields to fill in.
    TVITEMW item;
} NMTVDISPINFOW, *LPNMTVDISPINFOW, NMTVDISPINFO, TV_DISPINFO;

typedef struct tagTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
} NMTVKEYDOWN, *LPNMTVKEYDOWN, TV_KEYDOWN;

// Receives the lParam values of two items, not their handles, so items need a meaningful lParam
// before such a sort. A negative answer puts the first item ahead; lParamSort is the value from
// TVSORTCB.
typedef int(CALLBACK* PFNTVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
typedef struct tagTVSORTCB {
    HTREEITEM hParent;
    PFNTVCOMPARE lpfnCompare;
    LPARAM lParam;
} TVSORTCB, *LPTVSORTCB;

#ifdef __cplusplus
// The platform's TreeView_* helpers, as inline functions so that an unused answer is no warning.
inline HTREEITEM TreeView_InsertItem(HWND hwnd, const TVINSERTSTRUCTW* in) {
    return (HTREEITEM)SendMessageW(hwnd, TVM_INSERTITEMW, 0, (LPARAM)in);
}
inline BOOL TreeView_DeleteItem(HWND hwnd, HTREEITEM item) {
    return (BOOL)SendMessageW(hwnd, TVM_DELETEITEM, 0, (LPARAM)item);
}
inline BOOL TreeView_DeleteAllItems(HWND hwnd) {
    // The root marker takes the place of an item handle, making the whole tree the thing to
    // delete.
    return TreeView_DeleteItem(hwnd, TVI_ROOT);
}
inline BOOL TreeView_Expand(HWND hwnd, HTREEITEM item, UINT code) {
    return (BOOL)SendMessageW(hwnd, TVM_EXPAND, (WPARAM)code, (LPARAM)item);
}
inline HTREEITEM TreeView_GetNextItem(HWND hwnd, HTREEITEM item, UINT code) {
    // The relation travels in wParam and the starting item in lParam, the reverse of this helper's
    // argument order. A walk over one level starts with TreeView_GetChild or TreeView_GetRoot and
    // repeats TreeView_GetNextSibling until it gets null.
    return (HTREEITEM)SendMessageW(hwnd, TVM_GETNEXTITEM, (WPARAM)code, (LPARAM)item);
}
inline HTREEITEM TreeView_GetChild(HWND hwnd, HTREEITEM item) {
    return TreeView_GetNextItem(hwnd, item, TVGN_CHILD);
}
inline HTREEITEM TreeView_GetNextSibling(HWND hwnd, HTREEITEM item) {
    return TreeView_GetNextItem(hwnd, item, TVGN_NEXT);
}
inline HTREEITEM TreeView_GetPrevSibling(HWND hwnd, HTREEITEM item) {
    return TreeView_GetNextItem(hwnd, item, TVGN_PREVIOUS);
}
inline HTREEITEM TreeView_GetParent(HWND hwnd, HTREEITEM item) {
    return TreeView_GetNextItem(hwnd, item, TVGN_PARENT);
}
inline HTREEITEM TreeView_GetRoot(HWND hwnd) {
    return TreeView_GetNextItem(hwnd, nullptr, TVGN_ROOT);
}
inline HTREEITEM TreeView_GetSelection(HWND hwnd) {
    return TreeView_GetNextItem(hwnd, nullptr, TVGN_CARET);
}
inline HTREEITEM TreeView_GetFirstVisible(HWND hwnd) {
    return TreeView_GetNextItem(hwnd, nullptr, TVGN_FIRSTVISIBLE);
}
inline HTREEITEM TreeView_GetNextVisible(HWND hwnd, HTREEITEM item) {
    return TreeView_GetNextItem(hwnd, item, TVGN_NEXTVISIBLE);
}
inline HTREEITEM TreeView_GetPrevVisible(HWND hwnd, HTREEITEM item) {
    return TreeView_GetNextItem(hwnd, item, TVGN_PREVIOUSVISIBLE);
}
// The TVGN_* code decides what is set: TVGN_CARET moves the selection, while TVGN_FIRSTVISIBLE
// scrolls the item to the top.
inline BOOL TreeView_Select(HWND hwnd, HTREEITEM item, UINT code) {
    return (BOOL)SendMessageW(hwnd, TVM_SELECTITEM, (WPARAM)code, (LPARAM)item);
}
inline BOOL TreeView_SelectItem(HWND hwnd, HTREEITEM item) {
    return TreeView_Select(hwnd, item, TVGN_CARET);
}
inline BOOL TreeView_SelectSetFirstVisible(HWND hwnd, HTREEITEM item) {
    return TreeView_Select(hwnd, item, TVGN_FIRSTVISIBLE);
}
// The caller sets mask and hItem first, and also pszText and cchTextMax when asking for text.
inline BOOL TreeView_GetItem(HWND hwnd, TVITEMW* item) {
    return (BOOL)SendMessageW(hwnd, TVM_GETITEMW, 0, (LPARAM)item);
}
inline BOOL TreeView_SetItem(HWND hwnd, const TVITEMW* item) {
    return (BOOL)SendMessageW(hwnd, TVM_SETITEMW, 0, (LPARAM)item);
}
inline UINT TreeView_GetCount(HWND hwnd) {
    return (UINT)SendMessageW(hwnd, TVM_GETCOUNT, 0, 0);
}
inline UINT TreeView_GetVisibleCount(HWND hwnd) {
    return (UINT)SendMessageW(hwnd, TVM_GETVISIBLECOUNT, 0, 0);
}
inline UINT TreeView_GetItemState(HWND hwnd, HTREEITEM item, UINT mask) {
    // Here the item goes in wParam and the mask in lParam, unlike the other helpers that send an
    // item.
    return (UINT)SendMessageW(hwnd, TVM_GETITEMSTATE, (WPARAM)item, (LPARAM)mask);
}
// Takes and gives back the image list handle type of the caller's image lists.
template <class ImageList>
inline ImageList TreeView_SetImageList(HWND hwnd, ImageList list, int which) {
    // Going through void* lets the template accept any pointer type as the handle, so this header
    // need not name one.
    return (ImageList)(void*)SendMessageW(hwnd, TVM_SETIMAGELIST, (WPARAM)which, (LPARAM)(void*)list);
}
// Being a macro, it needs HIMAGELIST to be declared only where it is used.
#define TreeView_GetImageList(hwnd, which) \
    (HIMAGELIST)(void*) SendMessageW((hwnd), TVM_GETIMAGELIST, (WPARAM)(INT)(which), 0)
inline BOOL TreeView_EnsureVisible(HWND hwnd, HTREEITEM item) {
    return (BOOL)SendMessageW(hwnd, TVM_ENSUREVISIBLE, 0, (LPARAM)item);
}
// The caller sets pt, in the control's client coordinates; flags and hItem are filled in by the
// call.
inline HTREEITEM TreeView_HitTest(HWND hwnd, TVHITTESTINFO* info) {
    return (HTREEITEM)SendMessageW(hwnd, TVM_HITTEST, 0, (LPARAM)info);
}
// The item's rectangle (only its text when textOnly); FALSE when the item is not shown.
inline BOOL TreeView_GetItemRect(HWND hwnd, HTREEITEM item, RECT* rect, BOOL textOnly) {
    *(HTREEITEM*)rect = item;
    // The rectangle serves as both input and output: its first bytes carry the item handle in,
    // since wParam is taken by textOnly, and the answer overwrites them. Use the rectangle only
    // after a TRUE result.
    return (BOOL)SendMessageW(hwnd, TVM_GETITEMRECT, (WPARAM)textOnly, (LPARAM)rect);
}
inline BOOL TreeView_SortChildren(HWND hwnd, HTREEITEM item, BOOL recurse) {
    return (BOOL)SendMessageW(hwnd, TVM_SORTCHILDREN, (WPARAM)recurse, (LPARAM)item);
}
inline BOOL TreeView_SortChildrenCB(HWND hwnd, const TVSORTCB* sort, BOOL recurse) {
    // SendMessageW returns after the message is handled, so the sort record can be a local
    // variable of the caller.
    return (BOOL)SendMessageW(hwnd, TVM_SORTCHILDRENCB, (WPARAM)recurse, (LPARAM)sort);
}
inline UINT TreeView_GetIndent(HWND hwnd) {
    return (UINT)SendMessageW(hwnd, TVM_GETINDENT, 0, 0);
}
inline BOOL TreeView_SetIndent(HWND hwnd, int indent) {
    return (BOOL)SendMessageW(hwnd, TVM_SETINDENT, (WPARAM)indent, 0);
}
inline HWND TreeView_EditLabel(HWND hwnd, HTREEITEM item) {
    return (HWND)SendMessageW(hwnd, TVM_EDITLABELW, 0, (LPARAM)item);
}
inline HWND TreeView_GetEditControl(HWND hwnd) {
    return (HWND)SendMessageW(hwnd, TVM_GETEDITCONTROL, 0, 0);
}
// A non-zero cancel drops the typed text; zero keeps it.
inline BOOL TreeView_EndEditLabelNow(HWND hwnd, BOOL cancel) {
    return (BOOL)SendMessageW(hwnd, TVM_ENDEDITLABELNOW, (WPARAM)cancel, 0);
}
#endif
