// The Numeric Keyboard page of the settings sheet: the input panel's numeric keyboard (standard or large,
// phone order or not) and the calculator program its calculator key starts.
#include <memory>
#include <string>

#include "page_numeric.h"

#include "chooser.h"
#include "cpl_keys.h"
#include "lx/controls.h"
#include "lx/files.h"
#include "lx/strings.h"
#include "lxcpl_res.h"
#include "pages.h"
#include "pages68_res.h"

namespace lxcpl {

namespace {

// Fills the page's controls from the options key when the dialog starts, then serves its browse
// button. The page object made at that moment is handed to a page slot, and later messages find it
// again through the slot number. The keyboard type and phone order go back to the registry in
// Save, while a picked program is stored by Browse at once, which is why Save has no line for it.
constexpr const char16_t* kCalcFilter = u".exe,.lnk";

struct NumericPage : PageObject {
    using PageObject::PageObject;

    void Load() {
        CplKey options(HKEY_CURRENT_USER, kOptionsKey);
        DWORD type = options.DwordOr(u"NumType", 0);
        if (type > 1) type = 0;
        // The stored value is added to the first button's id: 0 marks standard and 1 marks large,
        // so the two ids must be consecutive. The check above turns a stored 7 into 0, which keeps
        // the sum within the pair.
        CheckRadioButton(dialog, IDC_NUM_STANDARD, IDC_NUM_LARGE, int(IDC_NUM_STANDARD + type));
        CheckDlgButton(dialog, IDC_NUM_PHONE, options.DwordOr(u"PhoneLay", 0) == 1 ? BST_CHECKED : BST_UNCHECKED);
        // Existence is tested, not content, so a stored empty path shows as empty and the default
        // appears only when the value is missing.
        const std::u16string calc = options.Exists(u"calc") ? options.String(u"calc") : DefaultCalculator();
        SetDlgItemTextW(dialog, IDC_NUM_CALC, calc.c_str());
    }

    void Save() override {
        CplKey options(HKEY_CURRENT_USER, kOptionsKey);
        // With neither button checked this gives false, so 0 is stored, which Load shows as
        // standard.
        const bool large = IsDlgButtonChecked(dialog, IDC_NUM_STANDARD) != BST_CHECKED &&
                           IsDlgButtonChecked(dialog, IDC_NUM_LARGE) == BST_CHECKED;
        options.SetDword(u"NumType", large ? 1 : 0);
        options.SetDword(u"PhoneLay", IsDlgButtonChecked(dialog, IDC_NUM_PHONE) == BST_CHECKED ? 1 : 0);
    }

    // The chooser over the page; a program it picks is stored at once, anything else changes nothing.
    void Browse() {
        auto params = std::make_unique<ChooserParams>();
        params->instance = instance;
        SetField(params->title, LoadText(IDS_CHOOSE_APP, 49));
        SetField(params->filter, kCalcFilter);
        params->chooseMode = 1;
        params->shortTree = 0;
        if (RunChooser(instance, GetParent(dialog), params.get()) != 1) return;
        std::u16string path = params->path;
        const size_t dot = path.rfind(u'.');
        if (dot == std::u16string::npos) return;
        // Only the text from the last dot on is lowered, in place, to the letter case of the
        // filter: Calc.EXE becomes Calc.exe.
        CharLowerW(path.data() + dot);
        if (!ExtensionListed(kCalcFilter, ExtensionOf(path))) return;
        WriteString(HKEY_CURRENT_USER, kOptionsKey, u"calc", path);
        SetDlgItemTextW(dialog, IDC_NUM_CALC, path.c_str());
    }
};

}  // namespace

std::u16string DefaultCalculator() {
    return GetFileAttributesW(u"\\windows\\calc.exe") != INVALID_FILE_ATTRIBUTES ? u"calc.exe"
                                                                               : u"MobileCalculator.exe";
}

BOOL NumericPageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            InitPageDialog(dialog);
            auto* page =
                static_cast<NumericPage*>(AttachPage(std::make_unique<NumericPage>(dialog, kPageNumeric)));
            DrawFrame(*page, IDB_HEADER3, IDC_NUM_TITLE, true);
            page->Load();
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            return FrameColorStatic(PageInSlot(kPageNumeric), wp, lp);
        case WM_COMMAND:
            if (LOWORD(wp) == IDC_NUM_BROWSE && HIWORD(wp) == BN_CLICKED) {
                if (auto* page = PageAs<NumericPage>(kPageNumeric)) page->Browse();
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace lxcpl
