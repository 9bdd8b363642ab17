// A device program for lxdev's session tests: a full-screen window of class LxTree holding a tree view whose
// items are written with blanks around them, as the file chooser writes its folders. The window's title
// is the selected item's text in brackets ("[ Windows]"), "[]" while none is selected.

#include "lx/commctrl.h"
#include "lx/kernel.h"
#include "lx/user.h"

namespace {

constexpr int kTreeId = 100;
constexpr int kTextMax = 128;

// The items in tree order: one with blanks on both sides stands before the same word written bare, and a
// folder has the chooser's leading blank.
const WCHAR* const kItems[] = {u" Beta ", u"Beta", u" Windows", u"Gamma "};

void ShowSelection(HWND hwnd, HWND tree, HTREEITEM item) {
    WCHAR title[kTextMax + 2] = u"[";
    WCHAR text[kTextMax] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = item;
    it.pszText = text;
    it.cchTextMax = kTextMax;
    int n = 1;
    if (item && TreeView_GetItem(tree, &it))
        for (const WCHAR* p = text; *p && n < kTextMax; ++p) title[n++] = *p;
    title[n++] = u']';
    title[n] = 0;
    SetWindowTextW(hwnd, title);
}

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_NOTIFY: {
            const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lp);
            if (nm->hdr.idFrom == kTreeId && nm->hdr.code == TVN_SELCHANGEDW)
                ShowSelection(hwnd, nm->hdr.hwndFrom, nm->itemNew.hItem);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace

LX_EXPORT int WinMain(HINSTANCE self, HINSTANCE, LPWSTR, int) {
    InitCommonControls();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = self;
    wc.lpszClassName = u"LxTree";
    if (!RegisterClassW(&wc)) return 1;
    HWND hwnd = CreateWindowExW(0, u"LxTree", u"[]", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, self, nullptr);
    if (!hwnd) return 2;
    RECT client{};
    GetClientRect(hwnd, &client);
    HWND tree =
        CreateWindowExW(0, WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASLINES, 0, 0,
                        client.right, client.bottom, hwnd, reinterpret_cast<HMENU>(kTreeId), self, nullptr);
    if (!tree) return 3;
    for (const WCHAR* text : kItems) {
        TVINSERTSTRUCTW in{};
        in.hParent = TVI_ROOT;
        in.hInsertAfter = TVI_LAST;
        in.item.mask = TVIF_TEXT;
        in.item.pszText = const_cast<WCHAR*>(text);
        TreeView_InsertItem(tree, &in);
    }
    SetFocus(tree);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}
