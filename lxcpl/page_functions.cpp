// The Keyboard functions page of the settings sheet: the input panel's screenshot key, the folder its
// screenshots go to and the delay before one is taken.
#include <memory>
#include <string>

#include "page_functions.h"

#include "chooser.h"
#include "cpl_keys.h"
#include "lx/commctrl.h"
#include "lx/commctrl_updown.h"
#include "lx/controls.h"
#include "lx/shell.h"
#include "lxcpl_res.h"
#include "pages.h"
#include "pages68_res.h"

namespace lxcpl {

namespace {

constexpr DWORD kDefaultTimeout = 3;

struct FunctionsPage : PageObject {
    using PageObject::PageObject;

    HWND UpDown() const { return GetDlgItem(dialog, IDC_FN_UPDOWN); }

    // The up-down control at the right edge of the number box, which it then owns.
    void MakeUpDown() {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_UPDOWN_CLASS};
        InitCommonControlsEx(&controls);
        HWND box = GetDlgItem(dialog, IDC_FN_TIMEOUT);
        RECT r{};
        GetWindowRect(box, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        HWND updown = CreateWindowExW(0, UPDOWN_CLASSW, u"",
                                      WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS,
                                      r.right, r.top, 0, r.bottom - r.top, dialog,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_FN_UPDOWN)), instance,
                                      nullptr);
        if (!updown) return;
        SendMessageW(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(box), 0);
        SetWindowPos(updown, box, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }

    void Load() {
        CplKey options(HKEY_CURRENT_USER, kOptionsKey);
        DWORD shot = options.DwordOr(u"Screenshot", 1);
        if (shot > 1) shot = 1;
        CheckRadioButton(dialog, IDC_FN_DISABLE, IDC_FN_ENABLE, int(IDC_FN_DISABLE + shot));
        std::u16string folder;
        if (options.Exists(u"Screenshot_path")) {
            folder = options.String(u"Screenshot_path");
        } else {
            char16_t docs[MAX_PATH] = {};
            if (SHGetDocumentsFolder(u"\\", docs) == S_OK) folder = docs;
        }
        SetDlgItemTextW(dialog, IDC_FN_PATH, folder.c_str());
        const DWORD timeout =
            ShownTimeout(options.Exists(u"Screenshot_timeout"), options.Dword(u"Screenshot_timeout"));
        SendMessageW(UpDown(), UDM_SETPOS, 0, MAKELONG(WORD(timeout), 0));
    }

    void Save() override {
        CplKey options(HKEY_CURRENT_USER, kOptionsKey);
        options.SetDword(u"Screenshot", IsDlgButtonChecked(dialog, IDC_FN_DISABLE) == BST_CHECKED ? 0 : 1);
        // The position query as it stands: an edit without a valid number keeps the control's error flag in
        // the high word, which the keyboard reads as no delay set.
        options.SetDword(u"Screenshot_timeout", DWORD(SendMessageW(UpDown(), UDM_GETPOS, 0, 0)));
    }

    void Browse() {
        auto params = std::make_unique<ChooserParams>();
        params->instance = instance;
        SetField(params->title, LoadText(IDS_CHOOSE_DIR, 49));
        params->chooseMode = 1;
        params->shortTree = 0;
        if (RunChooser(instance, GetParent(dialog), params.get()) != 1) return;
        const std::u16string path = params->path;
        WriteString(HKEY_CURRENT_USER, kOptionsKey, u"Screenshot_path", path);
        SetDlgItemTextW(dialog, IDC_FN_PATH, path.c_str());
    }
};

}  // namespace

DWORD ShownTimeout(bool exists, DWORD stored) {
    // The keyboard reads a stored delay the same way, so the page shows the delay that is in use.
    return exists && stored >= 1 && stored <= 10 ? stored : kDefaultTimeout;
}

BOOL FunctionsPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            InitPageDialog(dialog);
            auto* page =
                static_cast<FunctionsPage*>(AttachPage(std::make_unique<FunctionsPage>(dialog, kPageFunctions)));
            DrawFrame(*page, IDB_HEADER3, IDC_FN_TITLE, true);
            page->MakeUpDown();
            SendMessageW(page->UpDown(), UDM_SETRANGE, 0, MAKELONG(10, 1));
            page->Load();
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            return FrameColorStatic(PageInSlot(kPageFunctions), wp, lp);
        case WM_COMMAND:
            if (LOWORD(wp) == IDC_FN_BROWSE && HIWORD(wp) == BN_CLICKED) {
                if (auto* page = PageAs<FunctionsPage>(kPageFunctions)) page->Browse();
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace lxcpl
