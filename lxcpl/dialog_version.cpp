// The version info dialog: file versions of the product's modules and the translation libraries.
#include "lxcpl_res.h"
#include "pages.h"

namespace lxcpl {

BOOL VersionInfoDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

}  // namespace lxcpl
