// The wait dialog: an empty window over the whole screen with the wait cursor while the engine runs.
#include "lxcpl_res.h"
#include "pages.h"

namespace lxcpl {

BOOL WaitDlgProc(HWND dialog, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            // The cursor that was showing is kept in the dialog itself, for WM_DESTROY to put
            // back.
            SetWindowLongW(dialog, DWL_USER, reinterpret_cast<LONG_PTR>(previous));
            RECT clip{};
            GetClipCursor(&clip);
            // While the cursor is not confined, its clip rectangle is the whole screen. An empty
            // one leaves the dialog at its template's size.
            if (clip.right > clip.left && clip.bottom > clip.top)
                MoveWindow(dialog, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, TRUE);
            return TRUE;
        }
        case WM_DESTROY:
            SetCursor(reinterpret_cast<HCURSOR>(GetWindowLongW(dialog, DWL_USER)));
            return TRUE;
        default:
            return FALSE;
    }
}

// The dialog is modeless, so the caller must end it with CloseWaitDialog. UpdateWindow paints it
// at once, without waiting for the message loop.
HWND ShowWaitDialog(HWND over) {
    HWND wait = CreateDialogParamW(State().instance, MAKEINTRESOURCE(IDD_WAIT), over, WaitDlgProc, 0);
    if (wait) {
        ShowWindow(wait, SW_SHOW);
        UpdateWindow(wait);
    }
    return wait;
}

void CloseWaitDialog(HWND wait) {
    if (!wait) return;
    ShowWindow(wait, SW_HIDE);
    DestroyWindow(wait);
}

}  // namespace lxcpl
