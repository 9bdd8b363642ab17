// The General page: localization on and off, the language, language support, keyboard panels and the
// default keyboard.
#include "cpl_keys.h"
#include "lxcpl_res.h"
#include "pages.h"

namespace lxcpl {

struct GeneralPage : PageObject {
    using PageObject::PageObject;
};

BOOL GeneralPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            InitPageDialog(dialog);
            PageObject* page = AttachPage(std::make_unique<GeneralPage>(dialog, kPageGeneral));
            DrawFrame(*page, IDB_HEADER0, IDC_GEN_TITLE, true);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            return FrameColorStatic(PageInSlot(kPageGeneral), wp, lp);
        default:
            return FALSE;
    }
}

}  // namespace lxcpl
